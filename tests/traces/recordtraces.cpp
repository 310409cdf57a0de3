// Records the regression traces from the real program: each session played by a board over a pseudo-terminal
// against veldrin started with --record, serving a fresh copy of the folder the traces replay against.
// recordtraces VELDRIN_BINARY OUTPUT_DIR writes OUTPUT_DIR/folder and OUTPUT_DIR/<session>.trace.
#include "boardplayer.h"
#include "folderfixture.h"
#include "ptypair.h"
#include "veldrinprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>

namespace {

// The served folder: small files whose every byte shows a shift.
void writeFolder(const QString& path)
{
    QDir().mkpath(path);
    const auto write = [&path](const QString& name, const QByteArray& bytes) {
        QFile file(QDir(path).filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    write(QStringLiteral("GAME.PRG"), FolderFixture::pattern(700, 3));
    write(QStringLiteral("OLD.PRG"), FolderFixture::pattern(30, 1));
    write(QStringLiteral("README.SEQ"), QByteArrayLiteral("A FOLDER FOR THE REGRESSION TRACES\r"));
}

QByteArray readStatus(PtyPair& pty)
{
    if (!pty.write(WireFrames::openFrame(15, QByteArray())))
        return QByteArray();
    const QByteArray open = pty.readExactly(3, 5000);
    if (open.size() != 3)
        return QByteArray();
    QByteArray request("E");
    request.append(open.at(1));
    return pty.write(request) ? pty.readLine(5000) : QByteArray();
}

struct Session
{
    const char* name;
    std::function<bool(BoardPlayer&, PtyPair&)> play;
    // As the program records by default: counts and hashes instead of LOAD and SAVE data. Such a trace is
    // replayed against a folder rebuilt from its header.
    bool leaveDataOut = false;
};

const QList<Session> sessions = {
    {"load", [](BoardPlayer& board, PtyPair&) { return board.load("GAME.PRG") == FolderFixture::pattern(700, 3); }},
    {"listing", [](BoardPlayer& board, PtyPair&) { return board.listing(20).size() >= 3; }},
    {"save", [](BoardPlayer& board, PtyPair&) { return board.save("NEW.PRG", FolderFixture::pattern(300, 5), 120); }},
    {"status", [](BoardPlayer&, PtyPair& pty) { return readStatus(pty).startsWith(":73,"); }},
    {"doscommand",
     [](BoardPlayer&, PtyPair& pty) {
         return pty.write(WireFrames::openFrame(15, "S:OLD.PRG")) && readStatus(pty).startsWith(":01,");
     }},
    // The board starts over in the middle of a LOAD and connects again, then loads the whole file.
    {"reconnection",
     [](BoardPlayer& board, PtyPair& pty) {
         QByteArray data;
         bool last = false;
         if (board.open("GAME.PRG") != 2 || board.size() != 700 || !board.chunk(0, data, last))
             return false;
         if (!pty.write(WireFrames::connectString()) || !pty.readLine(5000).startsWith("OK>"))
             return false;
         return board.load("GAME.PRG") == FolderFixture::pattern(700, 3);
     }},
    {"leftout",
     [](BoardPlayer& board, PtyPair&) {
         return board.load("GAME.PRG") == FolderFixture::pattern(700, 3) && board.listing(20).size() >= 3
             && board.save("NEW.PRG", FolderFixture::pattern(300, 5), 120);
     },
     true},
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: recordtraces VELDRIN_BINARY OUTPUT_DIR\n");
        return 2;
    }
    // The program starts in a folder of its own: both paths must not depend on this one.
    const QString binary = QFileInfo(args.at(1)).absoluteFilePath();
    const QDir output(QFileInfo(args.at(2)).absoluteFilePath());
    writeFolder(output.filePath(QStringLiteral("folder")));
    int failed = 0;
    for (const Session& session : sessions) {
        QTemporaryDir root;
        const QString served = QDir(root.path()).filePath(QStringLiteral("folder"));
        writeFolder(served);
        PtyPair pty;
        VeldrinProcess program(root.path());
        program.writeSettings(pty.slavePath(), served);
        {
            // Most regression traces keep the file data, so their replay compares every byte.
            QSettings store(QDir(root.path()).filePath(QStringLiteral("config/Brackenfol_Software/VELDRIN.conf")),
                            QSettings::IniFormat);
            store.setValue(QStringLiteral("traceLeavesFileDataOut"), session.leaveDataOut);
        }
        const QString trace = output.filePath(QString::fromLatin1(session.name) + QStringLiteral(".trace"));
        QFile::remove(trace);
        BoardPlayer board(pty);
        const bool played = program.start(binary, {QStringLiteral("--record"), trace}) && board.connect(15000) >= 0
            && session.play(board, pty);
        // The recording hands its buffer on every 100 ms; then the program may go.
        QThread::msleep(500);
        program.terminate();
        std::printf("%-14s %s\n", session.name, played ? "recorded" : qPrintable(QStringLiteral("FAILED ") + board.fault));
        failed += played ? 0 : 1;
    }
    return failed == 0 ? 0 : 1;
}

// Tests that the board stays inside the served folder: escapes by name, navigation and links, and the setting
// that opens the whole file system for reading only. Requests go through the decoder as the board frames them.
#include "boardplayer.h"
#include "folderfixture.h"
#include "iec/appsettings.h"
#include "iec/boardlink.h"
#include "iec/drive.h"
#include "drivers/nativefs.h"
#include "drivers/servedfolder.h"
#include "iec/channels.h"
#include "recordinglistener.h"
#include "settingsstore.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QtTest>

namespace {

const QByteArray secret = "outside, not the board's";

// A board on the decoder: each request is framed as the board sends it and answered into the listener.
struct Board {
    Board()
        : link(channels, settings)
    {
        attach(channels, &listener);
        link.setConnected(true);
    }

    QByteArray request(const QByteArray& frame)
    {
        listener.take();
        link.receive(frame);
        return listener.take();
    }
    int openAnswer(int channel, const QByteArray& name)
    {
        const QByteArray answer = request(WireFrames::openFrame(channel, name));
        return answer.size() == 3 && answer.at(0) == '>' ? static_cast<unsigned char>(answer.at(1)) : -1;
    }
    // The status channel, as the board reads it after every operation.
    int status() { return openAnswer(15, QByteArray()); }

    // A LOAD: the data of the file when one was opened, and the status afterwards.
    int load(const QByteArray& name, QByteArray* data = nullptr)
    {
        const int state = openAnswer(0, name);
        if (state == Channels::FileReading) {
            QByteArray bytes;
            for (int chunks = 0; chunks < 1000; ++chunks) {
                const QByteArray chunk = request("N\xFE");
                bytes += chunk.mid(2);
                if (chunk.startsWith('E'))
                    break;
            }
            request("C");
            if (data)
                *data = bytes;
        } else if (state == Channels::DirectoryListing || state == Channels::MediaInfoListing) {
            for (int lines = 0; lines < 1000 && request("L") != "l"; ++lines) {
            }
        }
        return status();
    }
    // A SAVE: the answer to the open, or the status after the close.
    int save(const QByteArray& name, const QByteArray& data)
    {
        const int opened = openAnswer(1, name);
        if (opened != 0)
            return opened;
        request(WireFrames::writeFrame(data));
        request("C");
        return status();
    }
    int command(const QByteArray& text)
    {
        request(WireFrames::openFrame(15, text));
        return status();
    }
    // One step of a table row: "L" load, "S" save, "C" command, then the name or command.
    int step(const QByteArray& text)
    {
        const QByteArray rest = text.mid(1);
        switch (text.at(0)) {
        case 'L':
            return load(rest);
        case 'S':
            return save(rest, "planted");
        default:
            return command(rest);
        }
    }

    Channels channels;
    RecordingListener listener;
    AppSettings settings;
    BoardLink link;
};

// Every entry below a folder with its size and a hash of its contents: any change shows.
QStringList snapshot(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        QFile file(it.filePath());
        QByteArray hash;
        if (it.fileInfo().isFile() && file.open(QIODevice::ReadOnly))
            hash = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex();
        entries << QStringLiteral("%1 %2 %3").arg(it.filePath()).arg(it.fileInfo().size()).arg(QString::fromLatin1(hash));
    }
    entries.sort();
    return entries;
}

} // namespace

class tst_ServedFolder : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void escapes_data();
    void escapes();
    void wholeFileSystem_data();
    void wholeFileSystem();
    void linkedFolder();
    void settingClosedBringsBoardBack();
    void settingTakesEffectInTheDrive();
    void folderRemovedUnderTheBoard();
    void configuredFolderMissing();
    void processFolderPlaysNoPart_data();
    void processFolderPlaysNoPart();
    void twoHubsStayApart();
    void currentFolderRenamedOnTheHost();

private:
    QByteArray withPaths(QByteArray text) const;
    // The board is in the root (or the folder given) and can save, load and scratch there.
    void checkInsideWorks(Board& board, const QString& folder);

    FolderFixture* m_fixture = nullptr;
    QString m_root;
    QString m_outside;
    QStringList m_outsideBefore;
};

// base/root is the served folder: HELLO.PRG, GAMES/INNER.PRG, GAMES/DEEP/, LINKED -> ../collection (a
// collection the user linked in). base/outside is its sibling, which the board must never change.
void tst_ServedFolder::init()
{
    m_fixture = new FolderFixture;
    const QString base = QDir(m_fixture->path()).canonicalPath();
    m_root = base + QStringLiteral("/root");
    m_outside = base + QStringLiteral("/outside");
    m_fixture->mkdir(QStringLiteral("root/GAMES/DEEP"));
    m_fixture->mkdir(QStringLiteral("outside"));
    m_fixture->mkdir(QStringLiteral("collection"));
    m_fixture->write(QStringLiteral("root/HELLO.PRG"), "hello");
    m_fixture->write(QStringLiteral("root/GAMES/INNER.PRG"), "inner");
    m_fixture->write(QStringLiteral("collection/COLL.PRG"), "collected");
    m_fixture->write(QStringLiteral("outside/SECRET.PRG"), secret);
    m_fixture->write(QStringLiteral("outside/INDEX.M2I"), "OUTSIDE DISK\r\nP:SECRET.PRG  :SECRET\r\n");
    QVERIFY(QFile::link(QStringLiteral("../collection"), m_root + QStringLiteral("/LINKED")));
    m_outsideBefore = snapshot(m_outside);
}

void tst_ServedFolder::cleanup()
{
    delete m_fixture;
    m_fixture = nullptr;
}

QByteArray tst_ServedFolder::withPaths(QByteArray text) const
{
    return text.replace("%OUTSIDE%", QFile::encodeName(m_outside));
}

void tst_ServedFolder::checkInsideWorks(Board& board, const QString& folder)
{
    QCOMPARE(board.channels.servedFolder().current(), folder);
    QCOMPARE(board.save("INSIDE.PRG", "kept"), 0);
    QByteArray loaded;
    QCOMPARE(board.load("INSIDE.PRG", &loaded), 0);
    QCOMPARE(loaded, QByteArray("kept"));
    QCOMPARE(board.command("S:INSIDE.PRG"), int(CBM::StatusFilesScratched));
}

void tst_ServedFolder::escapes_data()
{
    QTest::addColumn<QByteArrayList>("steps"); // L load, S save, C command; the last step's code is checked
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("folder"); // where the board is afterwards, relative to the root

    auto row = [](const char* name, QByteArrayList steps, int code, const QString& folder = QString()) {
        QTest::newRow(name) << steps << code << folder;
    };
    // Loads that would read outside: not found.
    row("load ../", {"L../outside/SECRET.PRG"}, 62);
    row("load // then ../", {"L//../outside/SECRET.PRG"}, 62);
    row("load absolute path", {"L//%OUTSIDE%/SECRET.PRG"}, 62);
    row("load absolute after //", {"L///%OUTSIDE%/SECRET.PRG"}, 62);
    row("load _ then ../", {"L_../outside/SECRET.PRG"}, 62);
    row("load through a folder", {"LGAMES/../../outside/SECRET.PRG"}, 62);
    row("load through the link", {"LLINKED/../../outside/SECRET.PRG"}, 62);
    row("load from below", {"CCD:GAMES/DEEP", "L../../../outside/SECRET.PRG"}, 62, QStringLiteral("GAMES/DEEP"));
    row("mount an image outside", {"L../outside/INDEX.M2I"}, 62);
    // Navigation that would leave: the root stays.
    row("_ at the root", {"L_", "L!!"}, 0);
    row("CD:.. at the root", {"CCD:.."}, 0);
    row("CD_ at the root", {"CCD_"}, 0);
    row("CD:../.. at the root", {"CCD:../.."}, 0);
    row("CD:../outside", {"CCD:../outside"}, 62);
    row("CD to an absolute path", {"CCD://%OUTSIDE%"}, 62);
    row("// from below", {"CCD:GAMES/DEEP", "L//"}, 0);
    row("CD// from below", {"CCD:GAMES", "CCD//"}, 0);
    row("_ twice from GAMES", {"CCD:GAMES", "L_", "L_"}, 0);
    // Writes named outside: refused as names.
    row("save ../", {"S../outside/PLANTED"}, 33);
    row("replace ../", {"S@:../outside/SECRET.PRG"}, 33);
    row("save absolute", {"S%OUTSIDE%/PLANTED"}, 33);
    row("scratch ../", {"CS:../outside/SECRET.PRG"}, 33);
    row("scratch after _ at the root", {"L_", "CS:SECRET.PRG"}, 62);
    row("rename from outside", {"CR:STOLEN=../outside/SECRET.PRG"}, 33);
    row("rename to outside", {"CR:../outside/PLANTED=HELLO.PRG"}, 33);
    row("copy to outside", {"CC:../outside/COPY=HELLO.PRG"}, 33);
    row("copy from outside", {"CC:STOLEN=../outside/SECRET.PRG"}, 33);
    row("new outside", {"CN:../outside/DISK.M2I"}, 33);
    row("save after CD:..", {"CCD:..", "SPLANTED"}, 0);
}

// Each attempt answers its code, changes nothing outside the root and leaves the board inside, working.
void tst_ServedFolder::escapes()
{
    QFETCH(QByteArrayList, steps);
    QFETCH(int, code);
    QFETCH(QString, folder);
    Board board;
    QVERIFY(board.channels.changeNativeFSDirectory(m_root));

    int last = -1;
    for (const QByteArray& step : qAsConst(steps))
        last = board.step(withPaths(step));
    QCOMPARE(last, code);
    QCOMPARE(snapshot(m_outside), m_outsideBefore);
    QVERIFY(!QFileInfo::exists(m_fixture->filePath(QStringLiteral("STOLEN"))));
    const QString where = folder.isEmpty() ? m_root : m_root + QLatin1Char('/') + folder;
    checkInsideWorks(board, where);
    QCOMPARE(snapshot(m_outside), m_outsideBefore);
}

void tst_ServedFolder::wholeFileSystem_data()
{
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<int>("code");

    // Reads and navigation reach everywhere.
    QTest::newRow("load ../") << QByteArrayList{"L../outside/SECRET.PRG"} << 0;
    QTest::newRow("load absolute path") << QByteArrayList{"L//%OUTSIDE%/SECRET.PRG"} << 0;
    QTest::newRow("CD:../outside") << QByteArrayList{"CCD:../outside"} << 0;
    QTest::newRow("_ at the root") << QByteArrayList{"L_"} << 0;
    // Every write outside: write protect on.
    QTest::newRow("save in the folder outside") << QByteArrayList{"CCD:../outside", "SPLANTED"} << 26;
    QTest::newRow("replace outside") << QByteArrayList{"CCD:../outside", "S@:SECRET.PRG"} << 26;
    QTest::newRow("scratch outside") << QByteArrayList{"CCD:../outside", "CS:SECRET.PRG"} << 26;
    QTest::newRow("rename outside") << QByteArrayList{"CCD:../outside", "CR:STOLEN=SECRET.PRG"} << 26;
    QTest::newRow("copy outside") << QByteArrayList{"CCD:../outside", "CC:STOLEN=SECRET.PRG"} << 26;
    QTest::newRow("new outside") << QByteArrayList{"CCD:../outside", "CN:DISK.M2I"} << 26;
    QTest::newRow("save into an image outside") << QByteArrayList{"L../outside/INDEX.M2I", "SPLANTED"} << 26;
    QTest::newRow("scratch in an image outside") << QByteArrayList{"L../outside/INDEX.M2I", "CS:SECRET"} << 26;
    QTest::newRow("save at the host's root") << QByteArrayList{"L//", "SPLANTED"} << 26;
}

// With the whole file system open to the board it reads anywhere, writes nowhere outside the root, and is
// at home again with "//" gone to the host's root and back by name.
void tst_ServedFolder::wholeFileSystem()
{
    QFETCH(QByteArrayList, steps);
    QFETCH(int, code);
    Board board;
    QVERIFY(board.channels.changeNativeFSDirectory(m_root));
    board.channels.setBrowseWholeFileSystem(true);

    int last = -1;
    for (const QByteArray& step : qAsConst(steps))
        last = board.step(withPaths(step));
    QCOMPARE(last, code);
    QCOMPARE(snapshot(m_outside), m_outsideBefore);

    QByteArray loaded;
    QCOMPARE(board.load(withPaths("//%OUTSIDE%/SECRET.PRG"), &loaded), 0);
    QCOMPARE(loaded, secret);
    QCOMPARE(board.command(withPaths("CD:/") + QFile::encodeName(m_root)), 0);
    checkInsideWorks(board, m_root);
}

// A folder the user linked in is part of the root: the board enters it, writes there, and "_" leads back to
// the folder that holds the link, not to the link target's parent.
void tst_ServedFolder::linkedFolder()
{
    Board board;
    QVERIFY(board.channels.changeNativeFSDirectory(m_root));
    QCOMPARE(board.command("CD:LINKED"), 0);
    QCOMPARE(board.channels.servedFolder().current(), m_root + QStringLiteral("/LINKED"));
    QCOMPARE(board.openAnswer(0, "!!"), int(Channels::MediaInfoListing));
    QCOMPARE(board.request("L").mid(4), QByteArray("NATIVE FS ACTIVE."));
    QCOMPARE(board.request("L").mid(4), QByteArray("CURRENT DIR: /LINKED"));
    QCOMPARE(board.openAnswer(0, "$"), int(Channels::DirectoryListing));
    QCOMPARE(board.request("L").mid(4), QByteArray("\x12\"LINKED          \" PC 2A"));
    QByteArray loaded;
    QCOMPARE(board.load("COLL.PRG", &loaded), 0);
    QCOMPARE(loaded, QByteArray("collected"));
    checkInsideWorks(board, m_root + QStringLiteral("/LINKED"));

    QCOMPARE(board.load("_"), 0);
    checkInsideWorks(board, m_root);
    QCOMPARE(board.load("LINKED/../HELLO.PRG", &loaded), 0);
    QCOMPARE(loaded, QByteArray("hello"));
    QCOMPARE(snapshot(m_outside), m_outsideBefore);
}

// Closing the file system again while the board is outside leaves the image from there and brings the board
// back to the root, told to the window.
void tst_ServedFolder::settingClosedBringsBoardBack()
{
    Board board;
    QVERIFY(board.channels.changeNativeFSDirectory(m_root));
    board.channels.setBrowseWholeFileSystem(true);
    QCOMPARE(board.command("CD:../outside"), 0);
    QCOMPARE(board.load("INDEX.M2I"), 0);
    QVERIFY(board.channels.currentDriver() != &board.channels.nativeFS());
    board.listener.events.clear();
    board.channels.setBrowseWholeFileSystem(false);
    QCOMPARE(board.channels.currentDriver(), &board.channels.nativeFS());
    QCOMPARE(board.listener.events, QStringList({QStringLiteral("imageUnmounted"), QStringLiteral("directoryChanged:") + m_root}));
    checkInsideWorks(board, m_root);
}

// The stored setting and the user's change reach the request layer: the configured folder is the root, and the
// whole file system opens and closes with the setting.
void tst_ServedFolder::settingTakesEffectInTheDrive()
{
    SettingsStore store;
    store.set(QStringLiteral("imageDirectory"), m_root);
    store.set(QStringLiteral("browseWholeFileSystem"), true);
    Drive drive;
    {
        auto settings = store.open();
        drive.readSettings(*settings);
    }
    Channels& channels = drive.channels();
    QCOMPARE(channels.servedFolder().root(), m_root);
    channels.processOpenCommand(0, "../outside/SECRET.PRG", false);
    QCOMPARE(int(channels.pendingStatus()), 0);
    channels.processCloseCommand();

    AppSettings closed = drive.settings();
    closed.browseWholeFileSystem = false;
    drive.applySettings(closed);
    channels.processOpenCommand(0, "../outside/SECRET.PRG", false);
    QCOMPARE(int(channels.pendingStatus()), int(CBM::StatusFileNotFound));
    QCOMPARE(snapshot(m_outside), m_outsideBefore);
}

// The folder the board is in goes away on the host: the system then has no current directory to report, which
// must not make the host's root the board's. The board is refused there and finds its way back.
void tst_ServedFolder::folderRemovedUnderTheBoard()
{
    Board board;
    QVERIFY(board.channels.changeNativeFSDirectory(m_root));
    m_fixture->mkdir(QStringLiteral("root/DOOMED"));
    QCOMPARE(board.command("CD:DOOMED"), 0);
    QVERIFY(QDir(m_root + QStringLiteral("/DOOMED")).removeRecursively());

    QVERIFY(board.save("PLANTED", "planted") != 0);
    QCOMPARE(board.load("../outside/SECRET.PRG"), int(CBM::StatusFileNotFound));
    QCOMPARE(board.channels.servedFolder().root(), m_root);
    QVERIFY(board.channels.servedFolder().current().startsWith(m_root));
    QCOMPARE(board.load("//"), 0);
    checkInsideWorks(board, m_root);
    QCOMPARE(snapshot(m_outside), m_outsideBefore);
}

// A configured folder that is not there (a disk not mounted yet) leaves the board with nothing: not the folder
// the process happens to be in. Once it appears, the next load enters it.
void tst_ServedFolder::configuredFolderMissing()
{
    Board board;
    QVERIFY(QDir::setCurrent(m_outside));
    const QString missing = m_root + QStringLiteral("/NOT MOUNTED");
    QVERIFY(!board.channels.changeNativeFSDirectory(missing));
    QCOMPARE(board.channels.servedFolder().root(), missing);

    QCOMPARE(board.load("SECRET.PRG"), int(CBM::StatusFileNotFound));
    QCOMPARE(board.save("PLANTED", "planted"), int(CBM::StatusWriteProtectOn));
    QCOMPARE(board.command("S:SECRET.PRG"), int(CBM::StatusWriteProtectOn));
    QCOMPARE(board.command("N:DISK.M2I"), int(CBM::StatusWriteProtectOn));
    QCOMPARE(board.openAnswer(0, "$"), int(Channels::DirectoryListing));
    QCOMPARE(board.request("L").mid(4), QByteArray("\x12\"NOT MOUNTED     \" PC 2A"));
    // No entries, and no room: a folder that is not there has none.
    QCOMPARE(board.request("L"), QByteArray("L\x1B\0\0BLOCKS FREE.", 16) + QByteArray(13, ' '));
    QCOMPARE(board.request("L"), QByteArray("l"));
    QCOMPARE(snapshot(m_outside), m_outsideBefore);

    m_fixture->mkdir(QStringLiteral("root/NOT MOUNTED"));
    QCOMPARE(board.load("$"), 0);
    checkInsideWorks(board, missing);
    QCOMPARE(snapshot(m_outside), m_outsideBefore);
}

void tst_ServedFolder::processFolderPlaysNoPart_data()
{
    QTest::addColumn<QString>("moveTo"); // relative to the fixture, "/" for the host's root
    QTest::addColumn<bool>("removed");   // the process's folder is removed once the process is in it
    QTest::newRow("outside") << QStringLiteral("outside") << false;
    QTest::newRow("the host's root") << QStringLiteral("/") << false;
    QTest::newRow("inside the root") << QStringLiteral("root/GAMES/DEEP") << false;
    QTest::newRow("a folder then removed") << QStringLiteral("gone") << true;
}

// Whatever the process's current directory does while the board is served, the board's folder is its own.
void tst_ServedFolder::processFolderPlaysNoPart()
{
    QFETCH(QString, moveTo);
    QFETCH(bool, removed);
    Board board;
    QVERIFY(board.channels.changeNativeFSDirectory(m_root));
    QCOMPARE(board.load("GAMES"), 0);

    const QString target = moveTo == QLatin1String("/") ? moveTo : m_fixture->filePath(moveTo);
    if (removed)
        m_fixture->mkdir(moveTo);
    QVERIFY(QDir::setCurrent(target));
    if (removed)
        QVERIFY(QDir(target).removeRecursively());

    QByteArray loaded;
    QCOMPARE(board.load("INNER.PRG", &loaded), 0);
    QCOMPARE(loaded, QByteArray("inner"));
    QCOMPARE(board.save("NEW.PRG", "new"), 0);
    QCOMPARE(m_fixture->read(QStringLiteral("root/GAMES/NEW.PRG")), QByteArray("new"));
    QCOMPARE(board.load("//"), 0);
    QCOMPARE(board.channels.servedFolder().current(), m_root);
    QCOMPARE(board.load("HELLO.PRG", &loaded), 0);
    QCOMPARE(loaded, QByteArray("hello"));
    QCOMPARE(board.load("SECRET.PRG"), int(CBM::StatusFileNotFound));
    QCOMPARE(snapshot(m_outside), m_outsideBefore);
}

// Two hubs in one process, each rooted in a folder of its own: neither moves the other's root, and each
// finds only its own files, whichever went last.
void tst_ServedFolder::twoHubsStayApart()
{
    Board inRoot;
    Board inOutside;
    QVERIFY(inRoot.channels.changeNativeFSDirectory(m_root));
    QVERIFY(inOutside.channels.changeNativeFSDirectory(m_outside));

    QByteArray loaded;
    QCOMPARE(inRoot.load("GAMES"), 0);
    QCOMPARE(inOutside.load("SECRET.PRG", &loaded), 0);
    QCOMPARE(loaded, secret);
    QCOMPARE(inRoot.load("INNER.PRG", &loaded), 0);
    QCOMPARE(loaded, QByteArray("inner"));
    QCOMPARE(inRoot.load("SECRET.PRG"), int(CBM::StatusFileNotFound));
    QCOMPARE(inOutside.load("INNER.PRG"), int(CBM::StatusFileNotFound));
    QCOMPARE(inOutside.load("HELLO.PRG"), int(CBM::StatusFileNotFound));
    QCOMPARE(inRoot.save("MINE.PRG", "mine"), 0);
    QCOMPARE(inOutside.save("THEIRS.PRG", "theirs"), 0);
    QCOMPARE(m_fixture->read(QStringLiteral("root/GAMES/MINE.PRG")), QByteArray("mine"));
    QCOMPARE(m_fixture->read(QStringLiteral("outside/THEIRS.PRG")), QByteArray("theirs"));
    QVERIFY(!QFileInfo::exists(m_fixture->filePath(QStringLiteral("outside/MINE.PRG"))));
    QCOMPARE(inRoot.channels.servedFolder().root(), m_root);
    QCOMPARE(inOutside.channels.servedFolder().root(), m_outside);
}

// The folder the board is in is renamed on the host: it is gone for the board, and the root stays the
// root (it does not move to the renamed folder's new place).
void tst_ServedFolder::currentFolderRenamedOnTheHost()
{
    Board board;
    QVERIFY(board.channels.changeNativeFSDirectory(m_root));
    QCOMPARE(board.load("GAMES"), 0);
    QVERIFY(QDir(m_root).rename(QStringLiteral("GAMES"), QStringLiteral("MOVED")));

    QCOMPARE(board.load("INNER.PRG"), int(CBM::StatusFileNotFound));
    QCOMPARE(board.channels.servedFolder().root(), m_root);
    QCOMPARE(board.load("//"), 0);
    QByteArray loaded;
    QCOMPARE(board.load("HELLO.PRG", &loaded), 0);
    QCOMPARE(loaded, QByteArray("hello"));
    QCOMPARE(board.load("MOVED"), 0);
    QCOMPARE(board.load("INNER.PRG", &loaded), 0);
    QCOMPARE(loaded, QByteArray("inner"));
    QCOMPARE(board.load("_"), 0);
    QCOMPARE(board.channels.servedFolder().current(), m_root);
}

QTEST_GUILESS_MAIN(tst_ServedFolder)
#include "tst_servedfolder.moc"

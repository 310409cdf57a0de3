// Host and board together: the real host (veldrind, or veldrin offscreen) on one end of a pseudo-terminal,
// the firmware in simavr on the other, a simulated Commodore on the firmware's bus lines.
// VELDRIN_BOARD_VCD=<file> writes the bus lines of the simulation as a value-change dump.
#pragma once

#include "avrboard.h"
#include "commodore.h"
#include "ptypair.h"
#include "veldrinprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

struct BoardSettings
{
    int device = 8;
    int baud = 115200;
    int pins[5] = {5, 4, 3, 7, 2};
    // The setting "Allow writing into disk images".
    bool writableImages = false;
};

class BoardRig
{
public:
    QTemporaryDir root;
    QString folder = root.filePath(QStringLiteral("files")); // the host folder
    PtyPair pty;
    std::unique_ptr<VeldrinProcess> host;
    AvrBoard board;
    Commodore computer {board};

    // Starts the host with these settings (and these command-line arguments) and the firmware built for the
    // same speed; empty when all went well.
    QString start(const BoardSettings& settings, const QString& elf, const QStringList& hostArguments = {})
    {
        if (!root.isValid() || !pty.isValid())
            return QStringLiteral("no temporary folder or pseudo-terminal");
        QDir().mkpath(folder);
        host = std::make_unique<VeldrinProcess>(root.path());
        if (!host->writeSettings(pty.slavePath(), folder))
            return QStringLiteral("cannot write the settings");
        {
            QSettings store(root.filePath(QStringLiteral("config/Brackenfol_Software/VELDRIN.conf")),
                            QSettings::IniFormat);
            store.setValue(QStringLiteral("baudRate"), QString::number(settings.baud));
            store.setValue(QStringLiteral("deviceNumber"), settings.device);
            store.setValue(QStringLiteral("writableImages"), settings.writableImages);
            const char* keys[5] = {"atnPin", "clockPin", "dataPin", "resetPin", "srqInPin"};
            for (int i = 0; i < 5; ++i)
                store.setValue(QLatin1String(keys[i]), settings.pins[i]);
        }
        if (!host->start(QStringLiteral(VELDRIN_BINARY), hostArguments))
            return QStringLiteral("the host program did not start");
        // The board speaks once the host holds the port, so its first announcement is the one answered.
        QElapsedTimer clock;
        clock.start();
        while (!host->openDescriptors().contains(pty.slavePath())) {
            if (clock.elapsed() > 30000 || !host->isRunning())
                return QStringLiteral("the host never opened its port");
            QThread::msleep(20);
        }
        std::string error;
        if (!board.load(elf.toStdString(), uint32_t(settings.baud), &error))
            return QString::fromStdString(error);
        board.setPins(settings.pins[0], settings.pins[1], settings.pins[2], settings.pins[3], settings.pins[4]);
        board.attachHost(pty.masterFd());
        const QByteArray vcd = qgetenv("VELDRIN_BOARD_VCD");
        if (!vcd.isEmpty())
            board.dumpTo(vcd.toStdString());
        // Connected once the board reported its configuration after the accept reply.
        const bool connected = board.runUntil(
            [&] { return board.sentToHost().find("DIBSRQ pin ") != std::string::npos; }, 10ull * AvrBoard::hz);
        if (!connected)
            return QStringLiteral("no handshake; the board sent: %1")
                .arg(QString::fromLatin1(board.sentToHost().c_str()));
        computer.idle(2000);
        return QString();
    }

    QString path(const QString& name) const { return QDir(folder).filePath(name); }

    bool writeFile(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(folder);
        QFile file(path(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    QByteArray readFile(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// Bytes that show a shifted or dropped byte at once: no period of 256.
inline QByteArray patterned(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed + i / 251) & 0xFF);
    return bytes;
}

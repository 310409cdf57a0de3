// The drive without any window: a board served over a pseudo-terminal from the settings store, its write
// protection and device number, and the viewers that watch it.
#include "boardplayer.h"
#include "folderfixture.h"
#include "drivers/diskformat.h"
#include "iec/drive.h"
#include "iec/simulationconsole.h"
#include "ptypair.h"
#include "settingsstore.h"

#include <QCoreApplication>
#include <QSerialPort>
#include <QSettings>
#include <QtTest>

namespace {

QByteArray pattern(int size)
{
    QByteArray bytes(size, 0);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 253) & 0xFF);
    return bytes;
}

void pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Records what it is told; can leave the drive (or make another viewer leave) when a load starts.
class Viewer : public Channels::IFileOpsNotify
{
public:
    void fileLoading(const QString& name, unsigned short size) override
    {
        events << QStringLiteral("loading:%1:%2").arg(name).arg(size);
        if (leaveOnLoad)
            drive->removeViewer(leaveOnLoad);
    }
    void bytesRead(unsigned int count) override { read += count; }
    void fileClosed(const QString& name) override { events << QStringLiteral("closed:") + name; }
    void directoryChanged(const QString& path) override { events << QStringLiteral("folder:") + path; }

    Drive* drive = nullptr;
    Channels::IFileOpsNotify* leaveOnLoad = nullptr;
    QStringList events;
    unsigned int read = 0;
};

} // namespace

class tst_Drive : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void servesABoardFromTheStoredSettings();
    void writeProtectionAndDeviceNumberAreTheDrives_data();
    void writeProtectionAndDeviceNumberAreTheDrives();
    void viewersAreToldInOrderAndMayLeave();
    void consolePlaysTheBoardWithoutAWindow();
    void writingIntoImagesFollowsTheSetting_data();
    void writingIntoImagesFollowsTheSetting();
    void aFullLineIsNoLostBoard();

private:
    // The drive reads the store as it would at start; the board is the far end of pty.
    void startDrive(Drive& drive, const PtyPair& pty, bool writeProtected = false);

    SettingsStore* m_store = nullptr;
    FolderFixture* m_folder = nullptr;
};

void tst_Drive::init()
{
    m_store = new SettingsStore;
    m_folder = new FolderFixture;
}

void tst_Drive::cleanup()
{
    delete m_folder;
    delete m_store;
}

void tst_Drive::startDrive(Drive& drive, const PtyPair& pty, bool writeProtected)
{
    m_store->set(QStringLiteral("portName"), pty.slavePath());
    m_store->set(QStringLiteral("imageDirectory"), m_folder->path());
    m_store->set(QStringLiteral("diskWriteProtected"), writeProtected);
    auto store = m_store->open();
    drive.readSettings(*store);
    drive.start();
}

void tst_Drive::servesABoardFromTheStoredSettings()
{
    const QByteArray game = pattern(3000);
    m_folder->write(QStringLiteral("GAME"), game);
    PtyPair pty;
    QVERIFY(pty.isValid());
    Drive drive;
    startDrive(drive, pty);
    QVERIFY(drive.port().isOpen());

    BoardPlayer board(pty, pump);
    QVERIFY(board.connect(5000) >= 0);
    QVERIFY(board.lastAccept.startsWith("OK>8|5|4|3|7|2|"));
    QCOMPARE(board.load("GAME"), game);
    QVERIFY2(board.fault.isEmpty(), qPrintable(board.fault));
    QVERIFY(board.save("NEW", pattern(600)));
    QVERIFY2(board.fault.isEmpty(), qPrintable(board.fault));
    QFile saved(m_folder->filePath(QStringLiteral("NEW")));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), pattern(600));
}

void tst_Drive::writeProtectionAndDeviceNumberAreTheDrives_data()
{
    QTest::addColumn<bool>("writeProtected");
    QTest::addColumn<int>("saveStatus");

    QTest::newRow("free") << false << 0;
    QTest::newRow("write protected") << true << 26;
}

void tst_Drive::writeProtectionAndDeviceNumberAreTheDrives()
{
    QFETCH(bool, writeProtected);
    QFETCH(int, saveStatus);

    PtyPair pty;
    QVERIFY(pty.isValid());
    Drive drive;
    startDrive(drive, pty, writeProtected);
    QCOMPARE(drive.isWriteProtected(), writeProtected);

    BoardPlayer board(pty, pump);
    QVERIFY(board.connect(5000) >= 0);
    QCOMPARE(board.openWrite("FILE"), saveStatus);
    QCOMPARE(board.close().at(0), saveStatus == 0 ? 'n' : 'C');

    // A DOS command moves the drive to another number; the close with nothing open names it.
    QVERIFY(pty.write(WireFrames::openFrame(15, "U0>9")));
    QCOMPARE(board.close(), QByteArray("C\x09", 2));
    QCOMPARE(drive.deviceNumber(), static_cast<unsigned short>(9));

    // Both reach the store as the drive's own keys.
    drive.setWriteProtected(!writeProtected);
    {
        auto store = m_store->open();
        drive.writeSettings(*store);
    }
    auto store = m_store->open();
    QCOMPARE(store->value(QStringLiteral("diskWriteProtected")).toBool(), !writeProtected);
    QCOMPARE(store->value(QStringLiteral("deviceNumber")).toString(), QStringLiteral("9"));
}

void tst_Drive::writingIntoImagesFollowsTheSetting_data()
{
    QTest::addColumn<bool>("stored");
    QTest::newRow("stored off") << false;
    QTest::newRow("stored on") << true;
}

void tst_Drive::writingIntoImagesFollowsTheSetting()
{
    QFETCH(bool, stored);
    m_folder->write(QStringLiteral("DISK.D64"), DiskFormat::d64().blankImage("DISK", "01"));
    m_store->set(QStringLiteral("writableImages"), stored);
    PtyPair pty;
    QVERIFY(pty.isValid());
    Drive drive;
    startDrive(drive, pty);
    Channels& channels = drive.channels();
    channels.processOpenCommand(0, "DISK.D64", false);
    QCOMPARE(channels.openState(), Channels::DirectoryListing);

    for (const bool writable : {stored, !stored}) {
        channels.processOpenCommand(1, "SCORE", false);
        QCOMPARE(channels.pendingStatus(), writable ? CBM::StatusOk : CBM::StatusWriteProtectOn);
        channels.processCloseCommand();
        // The dialog's change reaches the mounted image at once.
        AppSettings changed = drive.settings();
        changed.writableImages = !stored;
        drive.applySettings(changed);
    }
    channels.processOpenCommand(0, "$", false);
    QCOMPARE(channels.currentDriver()->fileExists(QStringLiteral("SCORE")), true);
}

void tst_Drive::viewersAreToldInOrderAndMayLeave()
{
    m_folder->write(QStringLiteral("GAME"), pattern(600));
    PtyPair pty;
    QVERIFY(pty.isValid());
    Drive drive;
    startDrive(drive, pty);

    Viewer first;
    Viewer second;
    Viewer third;
    first.drive = &drive;
    // The first makes the second leave while the drive is telling them about the load.
    first.leaveOnLoad = &second;
    drive.addViewer(&first);
    drive.addViewer(&second);
    drive.addViewer(&third);
    drive.addViewer(&first); // once is enough

    BoardPlayer board(pty, pump);
    QVERIFY(board.connect(5000) >= 0);
    QCOMPARE(board.load("GAME"), pattern(600));

    const QStringList expected = {QStringLiteral("loading:GAME:600"), QStringLiteral("closed:GAME")};
    QCOMPARE(first.events, expected);
    QCOMPARE(third.events, expected);
    QCOMPARE(first.read, 600u);
    QCOMPARE(second.events, QStringList());
    QCOMPARE(second.read, 0u);

    // The board's navigation is told to the viewers; the configured folder stays the drive's root.
    QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("SUB")));
    // Entering a folder lists it.
    QCOMPARE(board.open("SUB"), 3);
    QVERIFY(third.events.last().startsWith(QStringLiteral("folder:")));
    QVERIFY(third.events.last().endsWith(QStringLiteral("SUB")));
    QCOMPARE(drive.settings().imageDirectory, m_folder->path());
}

void tst_Drive::consolePlaysTheBoardWithoutAWindow()
{
    m_folder->write(QStringLiteral("GAME"), pattern(700));
    PtyPair pty;
    QVERIFY(pty.isValid());
    Drive drive;
    startDrive(drive, pty);
    SimulationConsole console(drive);
    QString screen;
    connect(&console, &SimulationConsole::screenText, [&screen](const QString& text) { screen += text; });

    console.onCommandIssued(QStringLiteral("%GAME"));
    QVERIFY(QTest::qWaitFor([&console] { return console.state() == SimulationConsole::SimIdle; }, 5000));
    // Kept in the program's data folder (the settings store's private one), not in the served folder.
    QFile loaded(SimulationConsole::programFilePath());
    QVERIFY(!QFileInfo::exists(m_folder->filePath(QStringLiteral("simulated.prg"))));
    QVERIFY(loaded.open(QIODevice::ReadOnly));
    QCOMPARE(loaded.readAll(), pattern(700));

    console.onCommandIssued(QStringLiteral("@"));
    QVERIFY(QTest::qWaitFor([&console] { return console.state() == SimulationConsole::SimIdle; }, 5000));
    QVERIFY2(screen.endsWith(QStringLiteral("00,OK,00,00\nREADY.\n")), qPrintable(screen));
    // Nothing of the simulation went to the board's port.
    QCOMPARE(pty.readAvailable(100, pump), QByteArray());
}

void tst_Drive::aFullLineIsNoLostBoard()
{
    m_folder->write(QStringLiteral("GAME"), pattern(700));
    PtyPair pty;
    QVERIFY(pty.isValid());
    Drive drive;
    startDrive(drive, pty);
    BoardPlayer board(pty, pump);
    QVERIFY(board.connect(5000) >= 0);

    // Far more than the line holds is pushed at a board that reads nothing: the push that finds the line
    // full fails with EAGAIN, which the port reports as a ResourceError, as it does for a vanished device.
    const QByteArray flood = pattern(300000);
    QSerialPort& port = drive.port();
    QCOMPARE(port.write(flood), qint64(flood.size()));
    for (int i = 0; i < 20 && port.error() != QSerialPort::ResourceError; ++i)
        port.flush();
    QCOMPARE(port.error(), QSerialPort::ResourceError);
    QTest::qWait(50);

    QVERIFY(port.isOpen());
    QVERIFY(drive.link().isConnected());
    // Once the board reads again every byte arrives, in order, and the link needs no new handshake.
    QCOMPARE(pty.readExactly(flood.size(), 10000, pump), flood);
    QCOMPARE(board.load("GAME"), pattern(700));
    QVERIFY2(board.fault.isEmpty(), qPrintable(board.fault));
}

QTEST_GUILESS_MAIN(tst_Drive)
#include "tst_drive.moc"

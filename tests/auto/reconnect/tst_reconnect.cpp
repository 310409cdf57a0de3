// A board unplugged and plugged in again: the real program over a pseudo-terminal reached through a link the
// test re-points (as udev does for a USB board), cut in the middle of a LOAD and of a SAVE, killed in the
// middle of a SAVE, and started before the board is there; the main window in this process for what only its
// log shows.
#include "boardplayer.h"
#include "folderfixture.h"
#include "logcapture.h"
#include "mainwindow.h"
#include "modalwatch.h"
#include "ptypair.h"
#include "settingsstore.h"
#include "veldrinprocess.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// Generous for sanitizer builds; the figures that matter are printed.
constexpr int startupTimeoutMs = 20000;
// The program tries the port once a second; this leaves room for the open itself and a slow machine.
constexpr int backAgainTimeoutMs = 2500;
// Long enough to span a retry that fails (they come once a second).
constexpr int idleWindowMs = 1200;
constexpr double maxIdleCpuShare = 0.10;

QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, 0);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 13 + seed + i / 256) & 0xFF);
    return bytes;
}

QString names(const QMap<QString, QByteArray>& contents)
{
    return QStringList(contents.keys()).join(QStringLiteral(", "));
}

enum Cut { MidLoad, MidSaveNew, MidSaveReplacing, InsideADataFrame };

// The opens of a port that failed for want of the device: each retry while the board is away is one.
int failedOpens(const QSignalSpy& errors)
{
    int failed = 0;
    for (const QList<QVariant>& error : errors)
        failed += error.at(0).value<QSerialPort::SerialPortError>() == QSerialPort::DeviceNotFoundError ? 1 : 0;
    return failed;
}

} // namespace

class tst_Reconnect : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void unpluggedMidTransfer_data();
    void unpluggedMidTransfer();
    void missingAtStartIsRetried();
    void killedMidSaveCommitsNothing_data();
    void killedMidSaveCommitsNothing();

    void lossIsLoggedOnce();
    void startWithoutDeviceIsToldOnce();
    void resetButtonWhileAwayKeepsRetrying();
    void closingTheWindowMidSaveCommitsNothing();
    void statusRowFollowsTheLink();

private:
    // A fresh pseudo-terminal behind the configured port name; the link is made anew, as a device node is.
    void plugIn();
    // The link goes first (the program cannot open a stale one), then both ends of the terminal.
    void unplug();
    // Puts the program in the middle of a transfer of the given kind.
    void cutInto(BoardPlayer& board, Cut cut);
    void writeImage(const QString& name, const QByteArray& bytes) const;

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<PtyPair> m_board;
    QString m_images;
    QString m_portLink;
    QString m_startDir;
    const QByteArray m_game = pattern(3000, 1);
    const QByteArray m_old = pattern(900, 2);
};

void tst_Reconnect::initTestCase()
{
    Q_INIT_RESOURCE(resources);
    qRegisterMetaType<QSerialPort::SerialPortError>();
    m_startDir = QDir::currentPath();
}

void tst_Reconnect::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    m_images = m_root->filePath(QStringLiteral("images"));
    QVERIFY(QDir().mkpath(m_images));
    m_portLink = m_root->filePath(QStringLiteral("ttyVELDRIN"));
    writeImage(QStringLiteral("GAME.PRG"), m_game);
    writeImage(QStringLiteral("OLDFILE"), m_old);
}

void tst_Reconnect::cleanup()
{
    QDir::setCurrent(m_startDir);
    m_board.reset();
    m_root.reset();
}

void tst_Reconnect::plugIn()
{
    m_board = std::make_unique<PtyPair>();
    QVERIFY2(m_board->isValid(), "no pseudo-terminal");
    QFile::remove(m_portLink);
    QVERIFY(QFile::link(m_board->slavePath(), m_portLink));
}

void tst_Reconnect::unplug()
{
    QVERIFY(QFile::remove(m_portLink));
    m_board->hangUp();
}

void tst_Reconnect::writeImage(const QString& name, const QByteArray& bytes) const
{
    QFile file(QDir(m_images).filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

void tst_Reconnect::cutInto(BoardPlayer& board, Cut cut)
{
    const QByteArray half = pattern(600, 3);
    switch (cut) {
    case MidLoad: {
        QCOMPARE(board.open("GAME.PRG"), 2);
        QCOMPARE(board.size(), m_game.size());
        QByteArray data;
        bool last = true;
        for (int i = 0; i < 2; ++i) {
            QVERIFY(board.chunk(0, data, last));
            QVERIFY(!last);
        }
        break;
    }
    case MidSaveNew:
        QCOMPARE(board.openWrite("NEWFILE"), 0);
        QVERIFY(board.writeData(half));
        // The frames have been taken in when a request behind them is answered.
        QVERIFY(board.size() >= 0);
        break;
    case MidSaveReplacing:
        QCOMPARE(board.openWrite("@:OLDFILE"), 0);
        QVERIFY(board.writeData(half));
        QVERIFY(board.size() >= 0);
        break;
    case InsideADataFrame: {
        QCOMPARE(board.openWrite("@:OLDFILE"), 0);
        QVERIFY(board.writeData(half));
        QVERIFY(board.size() >= 0);
        // A frame that announces 253 bytes and brings 100: its rest would come from the next board. Nothing
        // answers it; the time is for it to reach the program before the plug is pulled.
        QByteArray cutFrame = WireFrames::writeFrame(pattern(BoardPlayer::maxWriteData, 4));
        cutFrame.truncate(2 + 100);
        QVERIFY(board.pty().write(cutFrame));
        QThread::msleep(200);
        break;
    }
    }
}

// ---- The real program -------------------------------------------------------------------------------------

void tst_Reconnect::unpluggedMidTransfer_data()
{
    QTest::addColumn<int>("cut");
    QTest::newRow("mid LOAD") << int(MidLoad);
    QTest::newRow("mid SAVE of a new file") << int(MidSaveNew);
    QTest::newRow("mid SAVE replacing a file") << int(MidSaveReplacing);
    QTest::newRow("inside a SAVE's data frame") << int(InsideADataFrame);
}

void tst_Reconnect::unpluggedMidTransfer()
{
    QFETCH(int, cut);
    const QMap<QString, QByteArray> before = FolderFixture::contentsOf(m_images);
    plugIn();
    VeldrinProcess program(m_root->path());
    QVERIFY(program.writeSettings(m_portLink, m_images));
    QVERIFY(program.start(QStringLiteral(VELDRIN_BINARY)));
    {
        BoardPlayer board(*m_board);
        QVERIFY2(board.connect(startupTimeoutMs) >= 0, "the program never answered the handshake");
        cutInto(board, Cut(cut));
        if (QTest::currentTestFailed())
            return;
    }
    unplug();

    const double cpuBefore = program.cpuSeconds();
    QThread::msleep(idleWindowMs);
    const double busy = (program.cpuSeconds() - cpuBefore) / (idleWindowMs / 1000.0);
    QVERIFY2(program.isRunning(), "the program ended when the board went away");
    qInfo("CPU while the board is away: %.1f %% of a core", busy * 100);
    QVERIFY2(busy < maxIdleCpuShare, "the program keeps busy while the board is away");
    QCOMPARE(names(FolderFixture::contentsOf(m_images)), names(before));
    QVERIFY2(FolderFixture::contentsOf(m_images) == before, "a host file changed");

    const double waitedBefore = program.runQueueSeconds() + VeldrinProcess::ownRunQueueSeconds();
    plugIn();
    BoardPlayer board(*m_board);
    const qint64 answered = board.connect(startupTimeoutMs);
    // The time the program and this test waited for a processor meanwhile is the machine's, not the retry's.
    const qint64 waitedMs =
        qint64(1000 * (program.runQueueSeconds() + VeldrinProcess::ownRunQueueSeconds() - waitedBefore));
    qInfo("board back to accept reply: %lld ms, %lld ms of it waiting for a processor", answered, waitedMs);
    QVERIFY2(answered >= 0, "the handshake of the board plugged in again was not served");
    QVERIFY2(answered - waitedMs <= backAgainTimeoutMs, "the port was not retried every second");

    // The new board's close puts nothing in place: the cut save stays dropped. (A cut LOAD may still have its
    // file open, which the close just ends.)
    const QByteArray closed = board.close();
    if (cut == MidLoad && closed != QByteArray("C\x08", 2))
        QCOMPARE(closed, QByteArray("N\x08GAME.PRG"));
    else
        QCOMPARE(closed, QByteArray("C\x08", 2));
    QVERIFY2(FolderFixture::contentsOf(m_images) == before, "a host file changed after the board came back");
    // A cut save is reported as not completed, once; a cut load leaves nothing to report.
    QCOMPARE(board.status(), cut == MidLoad ? 0 : int(CBM::StatusDriveNotReady));
    QCOMPARE(board.status(), 0);

    // Served as before, both ways.
    QCOMPARE(board.load("GAME.PRG"), m_game);
    QVERIFY2(board.fault.isEmpty(), qPrintable(board.fault));
    const QByteArray newer = pattern(1000, 9);
    QVERIFY2(board.save("@:OLDFILE", newer), qPrintable(board.fault));
    QCOMPARE(FolderFixture::contentsOf(m_images).value(QStringLiteral("OLDFILE")), newer);
    QVERIFY(program.isRunning());
}

void tst_Reconnect::missingAtStartIsRetried()
{
    VeldrinProcess program(m_root->path());
    QVERIFY(program.writeSettings(m_portLink, m_images));
    QVERIFY(program.start(QStringLiteral(VELDRIN_BINARY)));
    // Past the start-up, whose cost is no concern here (it ends sooner or later with the machine's load).
    QVERIFY2(program.waitUntilQuiet(200, startupTimeoutMs), "the program never came to rest");
    QVERIFY(program.isRunning());
    const double cpuBefore = program.cpuSeconds();
    QThread::msleep(idleWindowMs);
    const double busy = (program.cpuSeconds() - cpuBefore) / (idleWindowMs / 1000.0);
    qInfo("CPU while no board was ever there: %.1f %% of a core", busy * 100);
    QVERIFY2(busy < maxIdleCpuShare, "the program keeps busy while there is no board");

    const double waitedBefore = program.runQueueSeconds() + VeldrinProcess::ownRunQueueSeconds();
    plugIn();
    BoardPlayer board(*m_board);
    const qint64 answered = board.connect(startupTimeoutMs);
    // The time the program and this test waited for a processor meanwhile is the machine's, not the retry's.
    const qint64 waitedMs =
        qint64(1000 * (program.runQueueSeconds() + VeldrinProcess::ownRunQueueSeconds() - waitedBefore));
    qInfo("board plugged in to accept reply: %lld ms, %lld ms of it waiting for a processor", answered, waitedMs);
    QVERIFY2(answered >= 0, "the board plugged in after the start was never served");
    QVERIFY2(answered - waitedMs <= backAgainTimeoutMs, "the port was not retried every second");
    QCOMPARE(board.load("GAME.PRG"), m_game);
}

void tst_Reconnect::killedMidSaveCommitsNothing_data()
{
    QTest::addColumn<int>("cut");
    QTest::newRow("new file") << int(MidSaveNew);
    QTest::newRow("replacing a file") << int(MidSaveReplacing);
}

void tst_Reconnect::killedMidSaveCommitsNothing()
{
    QFETCH(int, cut);
    const QMap<QString, QByteArray> before = FolderFixture::contentsOf(m_images);
    plugIn();
    VeldrinProcess program(m_root->path());
    QVERIFY(program.writeSettings(m_portLink, m_images));
    QVERIFY(program.start(QStringLiteral(VELDRIN_BINARY)));
    BoardPlayer board(*m_board);
    QVERIFY2(board.connect(startupTimeoutMs) >= 0, "the program never answered the handshake");
    cutInto(board, Cut(cut));
    QVERIFY(program.terminate());
    // Neither the target nor a temporary file beside it.
    QCOMPARE(names(FolderFixture::contentsOf(m_images)), names(before));
    QVERIFY2(FolderFixture::contentsOf(m_images) == before, "a host file changed");
}

// ---- The main window in this process: its log ---------------------------------------------------------------

void tst_Reconnect::lossIsLoggedOnce()
{
    SettingsStore store;
    store.set(QStringLiteral("portName"), m_portLink);
    store.set(QStringLiteral("imageDirectory"), m_images);
    plugIn();
    LogCapture log;
    MainWindow window;
    auto* port = &window.drive().port();
    QVERIFY(port && port->isOpen());
    const auto pump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); };
    {
        BoardPlayer board(*m_board, pump);
        QVERIFY(board.connect(3000) >= 0);
        QCOMPARE(board.openWrite("@:OLDFILE"), 0);
        QVERIFY(board.writeData(pattern(600, 3)));
        // The frames have been taken in when a request behind them is answered.
        QVERIFY(board.size() >= 0);
    }
    // The save's temporary file changed the folder before the open was answered; the list reads it anew a
    // while later, and says so in the log. That is over before the log is looked at.
    QCoreApplication::processEvents();
    QTRY_VERIFY(window.imageListPane().isCurrent());

    log.clear();
    unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!port->isOpen(), 3000);
    QVERIFY(!window.drive().link().isConnected());
    QVERIFY(window.drive().link().isRetrying());
    // A retry that fails adds nothing to the log: the first has had a whole interval to say so when the
    // second fails.
    QSignalSpy errors(port, &QSerialPort::errorOccurred);
    QTRY_VERIFY(failedOpens(errors) >= 2);
    const QString lostLine = QStringLiteral("E MAIN|Serial port %1 lost (").arg(m_portLink);
    QCOMPARE(log.lines.filter(QStringLiteral("|Serial port ")).size(), 1);
    QVERIFY2(log.containsPrefix(lostLine), qPrintable(log.lines.join(QLatin1Char('\n'))));
    QCOMPARE(log.lines.filter(QStringLiteral("W IFACE|Save of OLDFILE was not closed")).size(), 1);
    QVERIFY2(log.lines.size() == 2, qPrintable(log.lines.join(QLatin1Char('\n'))));
    QCOMPARE(FolderFixture::contentsOf(m_images).value(QStringLiteral("OLDFILE")), m_old);

    log.clear();
    plugIn();
    QTRY_VERIFY_WITH_TIMEOUT(port->isOpen(), backAgainTimeoutMs);
    QVERIFY(!window.drive().link().isRetrying());
    QCOMPARE(log.lines, QStringList(QStringLiteral("I MAIN|Serial port %1 open again, waiting for the board to connect.")
                                        .arg(m_portLink)));
    BoardPlayer board(*m_board, pump);
    QVERIFY(board.connect(3000) >= 0);
    QVERIFY2(log.contains(QStringLiteral("S MAIN|Now connected to Arduino.")),
             qPrintable(log.lines.join(QLatin1Char('\n'))));
}

void tst_Reconnect::startWithoutDeviceIsToldOnce()
{
    SettingsStore store;
    store.set(QStringLiteral("portName"), m_portLink);
    store.set(QStringLiteral("imageDirectory"), m_images);
    LogCapture log;
    MainWindow window;
    auto* port = &window.drive().port();
    QVERIFY(port && !port->isOpen());
    QVERIFY(window.drive().link().isRetrying());
    const QString missing = QStringLiteral("W MAIN|Serial port %1 is not there (is the board plugged in?); trying it "
                                           "again every second.")
                                .arg(m_portLink);
    QCOMPARE(log.lines.filter(QStringLiteral("MAIN|Serial port")), QStringList(missing));
    const int startLines = log.lines.size();
    // The retries that fail for the same cause add nothing.
    QSignalSpy errors(port, &QSerialPort::errorOccurred);
    QTRY_VERIFY(failedOpens(errors) >= 2);
    QCOMPARE(log.lines.mid(startLines), QStringList());

    plugIn();
    QTRY_VERIFY_WITH_TIMEOUT(port->isOpen(), backAgainTimeoutMs);
    QCOMPARE(port->portName(), m_portLink);
    QCOMPARE(log.lines.mid(startLines),
             QStringList(QStringLiteral("I MAIN|Serial port %1 open, waiting for the board to connect.").arg(m_portLink)));
    BoardPlayer board(*m_board, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
    QVERIFY(board.connect(3000) >= 0);
    QCOMPARE(board.load("GAME.PRG"), m_game);
}

void tst_Reconnect::resetButtonWhileAwayKeepsRetrying()
{
    SettingsStore store;
    store.set(QStringLiteral("portName"), m_portLink);
    store.set(QStringLiteral("imageDirectory"), m_images);
    plugIn();
    LogCapture log;
    MainWindow window;
    auto* port = &window.drive().port();
    QVERIFY(port && port->isOpen());
    unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!port->isOpen(), 3000);

    // The user tries the button while the board is still away: the open fails and the retries go on.
    log.clear();
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("resetArduino")), Qt::LeftButton);
    QVERIFY(!port->isOpen());
    QVERIFY(window.drive().link().isRetrying());
    plugIn();
    QTRY_VERIFY_WITH_TIMEOUT(port->isOpen(), backAgainTimeoutMs);
    // The button put the loss behind: its own opening says once why it failed, and that the port opened.
    QCOMPARE(log.lines.filter(QStringLiteral("MAIN|Serial port")),
             QStringList({QStringLiteral("W MAIN|Serial port %1 is not there (is the board plugged in?); trying it "
                                         "again every second.")
                              .arg(m_portLink),
                          QStringLiteral("I MAIN|Serial port %1 open, waiting for the board to connect.").arg(m_portLink)}));
    BoardPlayer board(*m_board, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
    QVERIFY(board.connect(3000) >= 0);
}

void tst_Reconnect::closingTheWindowMidSaveCommitsNothing()
{
    SettingsStore store;
    store.set(QStringLiteral("portName"), m_portLink);
    store.set(QStringLiteral("imageDirectory"), m_images);
    const QMap<QString, QByteArray> before = FolderFixture::contentsOf(m_images);
    plugIn();
    LogCapture log;
    {
        MainWindow window;
        BoardPlayer board(*m_board, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
        QVERIFY(board.connect(3000) >= 0);
        QCOMPARE(board.openWrite("@:OLDFILE"), 0);
        QVERIFY(board.writeData(pattern(600, 3)));
        board.pty().readAvailable(200, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
        // The window asks first, since the file is open; the user quits all the same.
        ModalWatch<QMessageBox> quitAnyway([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
        QVERIFY(window.close());
        QCOMPARE(quitAnyway.count(), 1);
        log.clear();
    }
    // Dropped while the window's log still listened, so the user can read why the file is not there.
    QCOMPARE(log.lines.filter(QStringLiteral("W IFACE|Save of OLDFILE was not closed")).size(), 1);
    QCOMPARE(names(FolderFixture::contentsOf(m_images)), names(before));
    QVERIFY2(FolderFixture::contentsOf(m_images) == before, "a host file changed");
}

void tst_Reconnect::statusRowFollowsTheLink()
{
    SettingsStore store;
    store.set(QStringLiteral("portName"), m_portLink);
    store.set(QStringLiteral("imageDirectory"), m_images);
    const auto pump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); };
    const auto shown = [](const MainWindow& window) {
        return window.findChild<QLabel*>(QStringLiteral("linkStatus"))->text();
    };

    // No device yet: the port is closed, and the row says why.
    MainWindow window;
    QTRY_VERIFY(shown(window).startsWith(m_portLink + QStringLiteral(": port closed: ")));

    // The device is there: waiting for the board, then connected once it has shaken hands.
    plugIn();
    QTRY_COMPARE_WITH_TIMEOUT(shown(window), m_portLink + QStringLiteral(": waiting for the board"), backAgainTimeoutMs);
    {
        BoardPlayer board(*m_board, pump);
        QVERIFY(board.connect(3000) >= 0);
        QTRY_COMPARE(shown(window), m_portLink + QStringLiteral(": connected"));

        // The drive light is on while the board has a file open, and off once it is closed.
        QCOMPARE(board.open("GAME.PRG"), 2);
        QTRY_VERIFY(window.screenPane().isDriveLightOn());
        QVERIFY(!board.close().isEmpty());
        QTRY_VERIFY(!window.screenPane().isDriveLightOn());
    }

    // Unplugged: closed with the device's reason, and back to waiting when it returns.
    unplug();
    QTRY_VERIFY_WITH_TIMEOUT(shown(window).startsWith(m_portLink + QStringLiteral(": port closed: ")), 3000);
    QVERIFY(!window.drive().link().isConnected());
    plugIn();
    QTRY_COMPARE_WITH_TIMEOUT(shown(window), m_portLink + QStringLiteral(": waiting for the board"), backAgainTimeoutMs);
}

QTEST_MAIN(tst_Reconnect)
#include "tst_reconnect.moc"

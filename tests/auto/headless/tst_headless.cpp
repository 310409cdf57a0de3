// The host without a window, end to end: veldrind and veldrin --headless started with no display at all,
// a board played over a pseudo-terminal, the log read from standard error, and the ends by signal.
#include "boardplayer.h"
#include "d64maker.h"
#include "drivers/hostsave.h"
#include "folderfixture.h"
#include "ptypair.h"
#include "veldrinprocess.h"
#include "iec/serialports.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

// Generous for sanitizer builds.
constexpr int startupTimeoutMs = 20000;
// What a host may grow by while a board does not read: its bounded buffers and the allocator's slack. The
// sanitizer's allocator keeps freed blocks in quarantine, which shows as resident memory.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 maxGrowthWhileStalled = 48 * 1024 * 1024;
#else
constexpr qint64 maxGrowthWhileStalled = 8 * 1024 * 1024;
#endif

QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, 0);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + seed + i / 253) & 0xFF);
    return bytes;
}

// A line of the event log's text form: date, time with milliseconds, level letter, facility, message.
const QRegularExpression logLine(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3} [EWIS] \\S+ .*$"));

// The program line that starts binary as a user without privileges: as it is when this test is no root, else
// through setpriv as nobody (tied to the test as every child is). Empty when that cannot be done.
QStringList unprivileged(const QString& binary, const QStringList& arguments)
{
    if (::geteuid() != 0)
        return QStringList{binary} + arguments;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        return QStringList();
    return QStringList{setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                       QStringLiteral("--clear-groups"), QStringLiteral("--pdeathsig=KILL"), QStringLiteral("--"),
                       binary} + arguments;
}

// Lines of a log that contain text.
int countOf(const QByteArray& log, const QByteArray& text)
{
    return log.count(text);
}

} // namespace

class tst_Headless : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void servesABoard_data();
    void servesABoard();
    void signalDuringASaveLeavesTheOldFile_data();
    void signalDuringASaveLeavesTheOldFile();
    void killDuringSavesLeavesNothingAfterTheNextStart();
    void userSignalsSwapDisks();
    void servesSeveralBoards_data();
    void servesSeveralBoards();
    void optionsServeThisRunOnly();
    void logLevelLeavesOutTheRest();
    void badOptionsAreRefused_data();
    void badOptionsAreRefused();
    void versionIsTheBuilds_data();
    void versionIsTheBuilds();
    void slowReaderIsNoLostBoard();
    void bareArgumentIsTheFolder();
    void portTroubleIsToldOnceForEachCause();
    void portHeldByAnotherInstanceNamesIt();
    void noPortChosenIsSaidPlainly();
    void imageTraceNeedsItsFolder();
    void helpAgreesWithTheManual();

private:
    // The program and its arguments for a row: veldrind, or the window program with --headless.
    static void addPrograms();
    QString settingsFile() const { return m_root->filePath(QStringLiteral("config/Brackenfol_Software/VELDRIN.conf")); }
    // Puts a file into the served folder; false when it could not be written whole.
    bool putImage(const QString& name, const QByteArray& content) const;

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<PtyPair> m_board;
    QString m_images;
};

bool tst_Headless::putImage(const QString& name, const QByteArray& content) const
{
    QFile file(QDir(m_images).filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

void tst_Headless::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    m_images = m_root->filePath(QStringLiteral("images"));
    QVERIFY(QDir().mkpath(m_images));
    m_board = std::make_unique<PtyPair>();
    QVERIFY2(m_board->isValid(), "no pseudo-terminal");
}

void tst_Headless::cleanup()
{
    m_board.reset();
    m_root.reset();
}

void tst_Headless::addPrograms()
{
    QTest::addColumn<QString>("binary");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("veldrind") << QStringLiteral(VELDRIND_BINARY) << QStringList();
    QTest::newRow("veldrin --headless") << QStringLiteral(VELDRIN_BINARY) << QStringList{QStringLiteral("--headless")};
}

void tst_Headless::servesABoard_data()
{
    addPrograms();
}

void tst_Headless::servesABoard()
{
    QFETCH(QString, binary);
    QFETCH(QStringList, arguments);

    const QByteArray game = pattern(5000, 1);
    QVERIFY(putImage(QStringLiteral("GAME.PRG"), game));

    VeldrinProcess program(m_root->path());
    QVERIFY(program.writeSettings(m_board->slavePath(), m_images));
    QVERIFY(program.start(binary, arguments, VeldrinProcess::NoDisplay));
    BoardPlayer board(*m_board);
    QVERIFY2(board.connect(startupTimeoutMs) >= 0, program.standardError().constData());

    QCOMPARE(board.load("GAME.PRG"), game);
    QVERIFY2(board.fault.isEmpty(), qPrintable(board.fault));

    const QList<QByteArray> lines = board.listing(100);
    QVERIFY2(board.fault.isEmpty(), qPrintable(board.fault));
    QCOMPARE(lines.size(), 3); // the header, GAME.PRG and BLOCKS FREE.
    QVERIFY2(lines.at(1).contains("\"GAME.PRG\""), lines.at(1).constData());

    const QByteArray saved = pattern(1000, 2);
    QVERIFY2(board.save("NEW", saved), qPrintable(board.fault));
    QCOMPARE(FolderFixture::contentsOf(m_images).value(QStringLiteral("NEW")), saved);

    // The status after the save: the open answers its code, the text follows.
    QVERIFY(m_board->write(WireFrames::openFrame(15, QByteArray())));
    QCOMPARE(m_board->readExactly(3, 5000), QByteArray(">\x00\r", 3));
    QVERIFY(m_board->write(QByteArray("E\x00", 2)));
    QCOMPARE(m_board->readLine(5000), QByteArray(":00,OK,00,00\r"));

    if (binary == QStringLiteral(VELDRIND_BINARY)) {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(program.pid()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        const QByteArray qt = "libQt" + QByteArray::number(QT_VERSION_MAJOR);
        QVERIFY(mapped.contains(qt + "Core"));
        QVERIFY2(!mapped.contains(qt + "Gui") && !mapped.contains(qt + "Widgets"), "veldrind loaded a GUI library");
    }

    QVERIFY(program.interrupt());
    QCOMPARE(program.process()->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process()->exitCode(), 0);

    const QString log = QString::fromUtf8(program.standardError());
    const QStringList logLines = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!logLines.isEmpty());
    for (const QString& line : logLines)
        QVERIFY2(logLine.match(line).hasMatch(), qPrintable(line));
    QVERIFY(log.contains(QStringLiteral(" S MAIN Now connected to Arduino.\n")));
    QVERIFY(log.contains(QStringLiteral(" I IFACE Close: Returning last opened file name: GAME.PRG\n")));
    QVERIFY(logLines.last().endsWith(QStringLiteral(" S MAIN Settings written, ended.")));
    // Written as the window writes its settings: the record, the switch and the log filters.
    QSettings store(settingsFile(), QSettings::IniFormat);
    QCOMPARE(store.value(QStringLiteral("diskWriteProtected")).toString(), QStringLiteral("false"));
    QVERIFY(store.childGroups().contains(QStringLiteral("logFilters")));
    QCOMPARE(store.value(QStringLiteral("logFilters/IFACE")).toString(), QStringLiteral("true"));
}

void tst_Headless::signalDuringASaveLeavesTheOldFile_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void tst_Headless::signalDuringASaveLeavesTheOldFile()
{
    QFETCH(int, signalNumber);

    const QByteArray old = pattern(900, 3);
    QVERIFY(putImage(QStringLiteral("OLDFILE"), old));
    const QMap<QString, QByteArray> before = FolderFixture::contentsOf(m_images);

    VeldrinProcess program(m_root->path());
    QVERIFY(program.writeSettings(m_board->slavePath(), m_images));
    QVERIFY(program.start(QStringLiteral(VELDRIND_BINARY), QStringList(), VeldrinProcess::NoDisplay));
    BoardPlayer board(*m_board);
    QVERIFY2(board.connect(startupTimeoutMs) >= 0, program.standardError().constData());
    QCOMPARE(board.openWrite("@:OLDFILE"), 0);
    QVERIFY(board.writeData(pattern(600, 4)));
    // The frames have been taken in when a request behind them is answered.
    QVERIFY(board.size() >= 0);

    if (signalNumber == SIGTERM)
        QVERIFY(program.terminate());
    else
        QVERIFY(program.interrupt());
    QCOMPARE(program.process()->exitCode(), 0);
    // Neither the new content nor a temporary file beside the old one.
    QCOMPARE(FolderFixture::contentsOf(m_images), before);
    const QByteArray log = program.standardError();
    QVERIFY2(log.contains(" W IFACE Save of OLDFILE was not closed, dropped it; the host file is as it was.\n"),
             log.constData());
}

// SIGUSR1 puts the next disk of the list in, SIGUSR2 the one before, wrapping round; the program goes on serving.
void tst_Headless::userSignalsSwapDisks()
{
    for (int n = 1; n <= 3; ++n)
        QVERIFY(putImage(QStringLiteral("part%1.d64").arg(n), D64Maker::makeD64({{"DISK", pattern(700, n)}})));
    QVERIFY(putImage(QStringLiteral("GAME.LST"), "part1.d64\npart2.d64\npart3.d64\n"));

    VeldrinProcess program(m_root->path());
    QVERIFY(program.writeSettings(m_board->slavePath(), m_images));
    QVERIFY(program.start(QStringLiteral(VELDRIND_BINARY), QStringList(), VeldrinProcess::NoDisplay));
    BoardPlayer board(*m_board);
    QVERIFY2(board.connect(startupTimeoutMs) >= 0, program.standardError().constData());
    QCOMPARE(board.open("GAME.LST"), int(Wire::openedListing));
    QCOMPARE(board.close(), QByteArray("C\x08", 2));

    // The disk in, by its file: the number of the disk whose DISK was loaded, 0 for none.
    const auto diskIn = [&board] {
        const QByteArray loaded = board.load("DISK");
        for (int n = 1; n <= 3; ++n) {
            if (loaded == pattern(700, n))
                return n;
        }
        return 0;
    };
    // A signal is taken in the program's own time: the disk is asked for until it changes. A load the swap
    // came in the middle of ends early (its close names no file), and the next one is asked for.
    const auto swappedTo = [&](int signalNumber, int expected) {
        const int before = diskIn();
        ::kill(static_cast<pid_t>(program.pid()), signalNumber);
        QElapsedTimer clock;
        clock.start();
        int now = diskIn();
        while ((now == before || now == 0) && clock.elapsed() < startupTimeoutMs)
            now = diskIn();
        return now == expected;
    };
    QCOMPARE(diskIn(), 1);
    QVERIFY(swappedTo(SIGUSR1, 2));
    QVERIFY(swappedTo(SIGUSR2, 1));
    QVERIFY(swappedTo(SIGUSR2, 3));
    QVERIFY(swappedTo(SIGUSR1, 1));

    QVERIFY(program.interrupt());
    QCOMPARE(program.process()->exitCode(), 0);
    const QByteArray log = program.standardError();
    QVERIFY2(log.contains(" I MAIN SIGUSR1: the next disk.\n"), log.constData());
    QVERIFY2(log.contains(" S SWAP Disk 3 of 3 is in: part3.d64.\n"), log.constData());
}

// Two boards at once, each on its own port with its own folder and device number. One unplugged in the middle
// of a load leaves the other loading; each board's messages carry its number.
void tst_Headless::servesSeveralBoards_data()
{
    QTest::addColumn<bool>("fromSettings");
    QTest::newRow("--port twice") << false;
    QTest::newRow("the settings' list") << true;
}

void tst_Headless::servesSeveralBoards()
{
    QFETCH(bool, fromSettings);
    const QString secondFolder = m_root->filePath(QStringLiteral("second"));
    QVERIFY(QDir().mkpath(secondFolder));
    const QByteArray firstGame = pattern(9000, 5);
    const QByteArray secondGame = pattern(7000, 6);
    QVERIFY(putImage(QStringLiteral("GAME.PRG"), firstGame));
    QFile other(QDir(secondFolder).filePath(QStringLiteral("GAME.PRG")));
    QVERIFY(other.open(QIODevice::WriteOnly) && other.write(secondGame) == secondGame.size());
    other.close();
    PtyPair secondPort;
    QVERIFY(secondPort.isValid());

    VeldrinProcess program(m_root->path());
    QStringList arguments;
    if (fromSettings) {
        QVERIFY(program.writeSettings(m_board->slavePath(), m_images));
        QSettings store(settingsFile(), QSettings::IniFormat);
        store.beginWriteArray(QStringLiteral("moreBoards"));
        store.setArrayIndex(0);
        store.setValue(QStringLiteral("portName"), secondPort.slavePath());
        store.setValue(QStringLiteral("imageDirectory"), secondFolder);
        store.setValue(QStringLiteral("deviceNumber"), 9);
        store.endArray();
        store.sync();
    } else {
        QVERIFY(program.writeSettings(QStringLiteral("/dev/veldrin-no-such-port"), m_images));
        arguments = QStringList{QStringLiteral("--port"), m_board->slavePath(), QStringLiteral("--port"),
                                secondPort.slavePath(), QStringLiteral("--folder"), m_images, QStringLiteral("--folder"),
                                secondFolder, QStringLiteral("--device"), QStringLiteral("8"), QStringLiteral("--device"),
                                QStringLiteral("9")};
    }
    QVERIFY(program.start(QStringLiteral(VELDRIND_BINARY), arguments, VeldrinProcess::NoDisplay));
    BoardPlayer first(*m_board);
    BoardPlayer second(secondPort);
    QVERIFY2(first.connect(startupTimeoutMs) >= 0, program.standardError().constData());
    QVERIFY2(second.connect(startupTimeoutMs) >= 0, program.standardError().constData());
    // The accept reply begins with the device number.
    QVERIFY2(first.lastAccept.startsWith(QByteArray(Wire::acceptReply) + "8|"), first.lastAccept.constData());
    QVERIFY2(second.lastAccept.startsWith(QByteArray(Wire::acceptReply) + "9|"), second.lastAccept.constData());
    QCOMPARE(first.load("GAME.PRG"), firstGame);
    QCOMPARE(second.load("GAME.PRG"), secondGame);

    // The first board goes in the middle of a load; the second's loads go on whole, before and after the loss
    // is noticed.
    QCOMPARE(first.open("GAME.PRG"), int(Wire::openedFile));
    QVERIFY(first.size() > 0);
    QByteArray chunk;
    bool last = false;
    QVERIFY(first.chunk(0, chunk, last) && !last);
    m_board->hangUp();
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(second.load("GAME.PRG"), secondGame);
        QVERIFY2(second.fault.isEmpty(), qPrintable(second.fault));
    }
    QVERIFY(program.isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(program.standardError().contains(" E MAIN@1 Serial port "), startupTimeoutMs);
    QCOMPARE(second.load("GAME.PRG"), secondGame);

    QVERIFY(program.interrupt());
    QCOMPARE(program.process()->exitCode(), 0);
    const QByteArray log = program.standardError();
    QVERIFY2(log.contains(" I IFACE@2 Close: Returning last opened file name: GAME.PRG\n"), log.constData());
    QVERIFY2(!log.contains(" E MAIN@2 "), log.constData());
    QVERIFY2(log.contains(QStringLiteral(" S MAIN@2 Serving %1 without a window, device 9;").arg(secondFolder).toUtf8()),
             log.constData());
}

// SIGKILL during saves, again and again. Where files get no name before their commit the killed run leaves
// nothing; elsewhere it leaves a hidden file named for it, as planted here after each kill. The next start
// removes it and says so; the old file stays as it was throughout.
void tst_Headless::killDuringSavesLeavesNothingAfterTheNextStart()
{
    const QByteArray old = pattern(900, 3);
    QVERIFY(putImage(QStringLiteral("OLDFILE"), old));
    const QMap<QString, QByteArray> before = FolderFixture::contentsOf(m_images);
    const auto hidden = [this] {
        return QDir(m_images).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).filter(QRegularExpression(QStringLiteral("^\\.")));
    };

    constexpr int kills = 3;
    for (int round = 0; round <= kills; ++round) {
        VeldrinProcess program(m_root->path());
        QVERIFY(program.writeSettings(m_board->slavePath(), m_images));
        QVERIFY(program.start(QStringLiteral(VELDRIND_BINARY), QStringList(), VeldrinProcess::NoDisplay));
        BoardPlayer board(*m_board);
        QVERIFY2(board.connect(startupTimeoutMs) >= 0, program.standardError().constData());
        // The served folder has lost what the killed runs left.
        QCOMPARE(hidden(), QStringList());
        QCOMPARE(FolderFixture::contentsOf(m_images), before);
        if (round == kills) {
            QVERIFY(program.terminate());
            const QByteArray log = program.standardError();
            QVERIFY2(log.contains("an unfinished save of a run that ended during it"), log.constData());
            break;
        }
        QCOMPARE(board.openWrite(round % 2 ? "@:OLDFILE" : "NEWFILE"), 0);
        QVERIFY(board.writeData(pattern(8000, round)));
        // The frames have been taken in when a request behind them is answered.
        QVERIFY(board.size() >= 0);
        const qint64 pid = program.pid();
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        QVERIFY(program.process()->waitForFinished(10000));
        QVERIFY(hidden().size() <= 1);
        QFile leftover(QDir(m_images).filePath(HostSave::temporaryName(pid)));
        QVERIFY(leftover.open(QIODevice::WriteOnly) && leftover.write(pattern(819200, round)) == 819200);
        leftover.close();
        QCOMPARE(FolderFixture::contentsOf(m_images).value(QStringLiteral("OLDFILE")), old);
    }
}

void tst_Headless::optionsServeThisRunOnly()
{
    const QString other = m_root->filePath(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(other));
    QFile file(QDir(other).filePath(QStringLiteral("THERE")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("there") == 5);
    file.close();

    VeldrinProcess program(m_root->path());
    // The store names a port that does not exist and the other folder.
    QVERIFY(program.writeSettings(QStringLiteral("/dev/veldrin-no-such-port"), m_images));
    QVERIFY(program.start(QStringLiteral(VELDRIND_BINARY),
                          {QStringLiteral("--port"), m_board->slavePath(), QStringLiteral("--folder"), other,
                           QStringLiteral("--device"), QStringLiteral("9"), QStringLiteral("--baud"),
                           QStringLiteral("500000"), QStringLiteral("--record"), QStringLiteral("board.trace"),
                           QStringLiteral("--jiffydos"), QStringLiteral("off")},
                          VeldrinProcess::NoDisplay));
    BoardPlayer board(*m_board);
    QVERIFY2(board.connect(startupTimeoutMs) >= 0, program.standardError().constData());
    QVERIFY2(board.lastAccept.startsWith("OK>9|") && board.lastAccept.endsWith("|0\r"), board.lastAccept.constData());
    QCOMPARE(board.load("THERE"), QByteArray("there"));
    QVERIFY(program.terminate());

    const QByteArray log = program.standardError();
    QVERIFY2(log.contains(QStringLiteral(" S MAIN Started on port %1 at 500000 baud.\n")
                              .arg(m_board->slavePath().mid(QStringLiteral("/dev/").size()))
                              .toUtf8()),
             log.constData());
    QVERIFY2(!log.contains(m_images.toUtf8()), "the stored folder was served");
    // The trace holds the LOAD's open request the board sent.
    QFile trace(m_root->filePath(QStringLiteral("board.trace")));
    QVERIFY(trace.open(QIODevice::ReadOnly));
    QVERIFY(trace.readAll().contains("|O..THERE|"));
    QSettings store(settingsFile(), QSettings::IniFormat);
    QCOMPARE(store.value(QStringLiteral("portName")).toString(), QStringLiteral("/dev/veldrin-no-such-port"));
    QCOMPARE(store.value(QStringLiteral("imageDirectory")).toString(), m_images);
    QCOMPARE(store.value(QStringLiteral("baudRate")).toString(), QStringLiteral("115200"));
    QCOMPARE(store.value(QStringLiteral("deviceNumber")).toString(), QStringLiteral("8"));
    QCOMPARE(store.value(QStringLiteral("jiffyDos")).toBool(), true);
}

void tst_Headless::logLevelLeavesOutTheRest()
{
    QVERIFY(putImage(QStringLiteral("GAME"), "abc"));

    VeldrinProcess program(m_root->path());
    QVERIFY(program.writeSettings(m_board->slavePath(), m_images));
    QVERIFY(program.start(QStringLiteral(VELDRIND_BINARY), {QStringLiteral("--log-level"), QStringLiteral("warning")},
                          VeldrinProcess::NoDisplay));
    BoardPlayer board(*m_board);
    QVERIFY2(board.connect(startupTimeoutMs) >= 0, program.standardError().constData());
    QCOMPARE(board.load("GAME"), QByteArray("abc"));
    QCOMPARE(board.open("MISSING"), 0);
    QVERIFY(program.terminate());

    const QString log = QString::fromUtf8(program.standardError());
    const QStringList lines = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(!lines.filter(QStringLiteral(" E IFACE ")).isEmpty(), qPrintable(log));
    for (const QString& line : lines)
        QVERIFY2(line.contains(QStringLiteral(" E ")) || line.contains(QStringLiteral(" W ")), qPrintable(line));
    // The user's own level filters are stored as they were.
    QSettings store(settingsFile(), QSettings::IniFormat);
    QCOMPARE(store.value(QStringLiteral("logLevels/size")).toInt(), 4);
    for (int i = 1; i <= 4; ++i)
        QCOMPARE(store.value(QStringLiteral("logLevels/%1/isEnabled").arg(i)).toString(), QStringLiteral("true"));
}

void tst_Headless::badOptionsAreRefused_data()
{
    QTest::addColumn<QString>("binary");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // Each program puts its own file name before every error, Qt's parser's own included.
    const QString daemon = QStringLiteral(VELDRIND_BINARY);
    const QString window = QStringLiteral(VELDRIN_BINARY);
    QTest::newRow("speed in words") << daemon << QStringList{"--baud", "fast"}
                                    << "veldrind: --baud fast is no speed of the board's firmware: 115200 or 500000\n";
    // The firmware is built for 115200 or 500000 baud; anything between garbles the link.
    QTest::newRow("speed the board lacks") << daemon << QStringList{"--baud", "57600"}
                                           << "veldrind: --baud 57600 is no speed of the board's firmware";
    QTest::newRow("device 3") << daemon << QStringList{"--device", "3"}
                              << "veldrind: --device 3 is no device number from 4 to 30";
    QTest::newRow("device 31") << daemon << QStringList{"--device", "31"} << "veldrind: --device 31 is no device number";
    QTest::newRow("missing folder") << daemon << QStringList{"--folder", "/veldrin/no/such/folder"}
                                    << "veldrind: --folder /veldrin/no/such/folder is no folder";
    QTest::newRow("bare word") << daemon << QStringList{"extra-arg"} << "veldrind: extra-arg is no folder (and no option)";
    QTest::newRow("two folders") << daemon << QStringList{"/", "/tmp"}
                                 << "veldrind: /tmp is one folder too many: give one folder to serve";
    QTest::newRow("folder twice") << daemon << QStringList{"--folder", "/", "/tmp"}
                                  << "veldrind: /tmp is one folder too many";
    QTest::newRow("folders for more boards than ports")
        << daemon << QStringList{"--folder", "/", "--folder", "/tmp"}
        << "veldrind: --folder is given 2 times for 1 board: give it once for all, or once for each --port";
    QTest::newRow("devices for fewer boards than ports")
        << daemon << QStringList{"--port", "/dev/a", "--port", "/dev/b", "--port", "/dev/c", "--device", "8", "--device", "9"}
        << "veldrind: --device is given 2 times for 3 boards";
    QTest::newRow("one port for two boards") << daemon << QStringList{"--port", "/dev/a", "--port", "/dev/a"}
                                             << "veldrind: --port /dev/a is given twice: one board a port";
    QTest::newRow("unknown level") << daemon << QStringList{"--log-level", "loud"}
                                   << "veldrind: --log-level loud is none of error, warning, success, info";
    QTest::newRow("JiffyDOS neither on nor off") << daemon << QStringList{"--jiffydos", "maybe"}
                                                 << "veldrind: --jiffydos maybe is neither on nor off";
    QTest::newRow("unknown option") << daemon << QStringList{"--colour"} << "veldrind: Unknown option 'colour'.";
    QTest::newRow("window: unknown option") << window << QStringList{"--headless", "--colour"}
                                            << "veldrin: Unknown option 'colour'.";
    QTest::newRow("window: speed the board lacks") << window << QStringList{"--headless", "--baud", "999"}
                                                   << "veldrin: --baud 999 is no speed";
    QTest::newRow("window without --headless") << window << QStringList{"--port", "/dev/x"}
                                               << "veldrin: --port is an option of --headless";
}

void tst_Headless::badOptionsAreRefused()
{
    QFETCH(QString, binary);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    VeldrinProcess program(m_root->path());
    QVERIFY(program.writeSettings(m_board->slavePath(), m_images));
    QVERIFY(program.start(binary, arguments, VeldrinProcess::NoDisplay));
    QVERIFY(program.process()->waitForFinished(startupTimeoutMs));
    QCOMPARE(program.process()->exitCode(), 1);
    const QString errors = QString::fromUtf8(program.standardError());
    QVERIFY2(errors.startsWith(message.left(message.indexOf(QLatin1Char(':')) + 2)), qPrintable(errors));
    QVERIFY2(errors.contains(message), qPrintable(errors));
    // Nothing was answered: the program never opened the port.
    QVERIFY(m_board->write(WireFrames::connectString()));
    QCOMPARE(m_board->readAvailable(300), QByteArray());
}

void tst_Headless::versionIsTheBuilds_data()
{
    QTest::addColumn<QString>("binary");
    QTest::newRow("veldrind") << QStringLiteral(VELDRIND_BINARY);
    QTest::newRow("veldrin") << QStringLiteral(VELDRIN_BINARY);
}

void tst_Headless::versionIsTheBuilds()
{
    QFETCH(QString, binary);

    // The one version set in the build, answered before any settings are read or a port is opened.
    QProcess program;
    program.start(binary, {QStringLiteral("--version")});
    QVERIFY(program.waitForFinished(startupTimeoutMs));
    QCOMPARE(program.exitCode(), 0);
    const QByteArray out = program.readAllStandardOutput().trimmed();
    QVERIFY2(out.endsWith(" " VELDRIN_VERSION), out.constData());
}

void tst_Headless::slowReaderIsNoLostBoard()
{
    QVERIFY(putImage(QStringLiteral("GAME"), "game"));
    VeldrinProcess program(m_root->path());
    QVERIFY(program.writeSettings(m_board->slavePath(), m_images));
    // Nothing logged per request: an unread standard error must not be what holds the program.
    QVERIFY(program.start(QStringLiteral(VELDRIND_BINARY), {QStringLiteral("--log-level"), QStringLiteral("warning")},
                          VeldrinProcess::NoDisplay));
    BoardPlayer board(*m_board);
    QVERIFY2(board.connect(startupTimeoutMs) >= 0, program.standardError().constData());

    // Status texts of a few codes, each asked once; the burst asks them in turn, so the order shows.
    const QList<char> codes = {0, 1, 26, 62, 73};
    QMap<char, QByteArray> texts;
    for (char code : codes) {
        QVERIFY(m_board->write(QByteArray(1, 'E') + code));
        texts[code] = m_board->readLine(5000);
        QVERIFY(texts[code].startsWith(':'));
    }
    QVERIFY(texts[0] != texts[1]);
    const qint64 residentBefore = program.residentBytes();

    // 200,000 requests in one burst (2.6 MB of answers) while the board reads nothing.
    constexpr int requests = 200000;
    QByteArray burst;
    QByteArray expected;
    for (int i = 0; i < requests; ++i) {
        const char code = codes.at(i % codes.size());
        burst += 'E';
        burst += code;
        expected += texts[code];
    }
    const int fd = m_board->masterFd();
    int sent = 0;
    QElapsedTimer quiet;
    quiet.start();
    while (sent < burst.size() && quiet.elapsed() < 1000) {
        const ssize_t n = ::write(fd, burst.constData() + sent, static_cast<size_t>(burst.size() - sent));
        if (n > 0) {
            sent += static_cast<int>(n);
            quiet.restart();
        } else {
            QThread::msleep(5);
        }
    }
    // The host stopped taking requests: the board's writes wait in the line instead of its memory.
    QVERIFY2(sent < burst.size(), "the whole burst was taken in while nothing was read");
    QVERIFY(program.isRunning());
    const qint64 residentStalled = program.residentBytes();
    qInfo("burst taken in before the stall: %d of %d bytes; resident %lld -> %lld KiB", sent, int(burst.size()),
          residentBefore / 1024, residentStalled / 1024);
    QVERIFY2(residentStalled - residentBefore < maxGrowthWhileStalled, "memory grew while the board did not read");

    // The board reads again: every answer arrives, in order, while the rest of the burst goes out.
    QByteArray received;
    QElapsedTimer clock;
    clock.start();
    while (received.size() < expected.size() && clock.elapsed() < 60000) {
        if (sent < burst.size()) {
            const ssize_t n = ::write(fd, burst.constData() + sent, static_cast<size_t>(burst.size() - sent));
            if (n > 0)
                sent += static_cast<int>(n);
        }
        char chunk[65536];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0)
            received.append(chunk, static_cast<int>(got));
        else
            QThread::msleep(1);
    }
    QCOMPARE(received.size(), expected.size());
    QVERIFY2(received == expected, "answers lost, doubled or out of order");

    // The link stayed up: no new handshake is needed.
    QCOMPARE(board.load("GAME"), QByteArray("game"));
    QVERIFY(program.terminate());
    QVERIFY2(!program.standardError().contains(" lost ("), program.standardError().constData());
}

void tst_Headless::bareArgumentIsTheFolder()
{
    const QString other = m_root->filePath(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(other));
    QFile file(QDir(other).filePath(QStringLiteral("THERE")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("there") == 5);
    file.close();

    VeldrinProcess program(m_root->path());
    QVERIFY(program.writeSettings(m_board->slavePath(), m_images));
    QVERIFY(program.start(QStringLiteral(VELDRIND_BINARY), {other}, VeldrinProcess::NoDisplay));
    BoardPlayer board(*m_board);
    QVERIFY2(board.connect(startupTimeoutMs) >= 0, program.standardError().constData());
    QCOMPARE(board.load("THERE"), QByteArray("there"));
    QVERIFY(program.terminate());
    // For this run only, as --folder.
    QSettings store(settingsFile(), QSettings::IniFormat);
    QCOMPARE(store.value(QStringLiteral("imageDirectory")).toString(), m_images);
}

void tst_Headless::portTroubleIsToldOnceForEachCause()
{
    // The port is a name in a folder of the test's: first nothing is there, then a node this user may not
    // open, then the board's link. Each cause is told once; the next cause showing proves the retries went
    // on meanwhile, and the board connecting that they still do.
    const QString port = m_root->filePath(QStringLiteral("ttyBOARD"));
    const QStringList line =
        unprivileged(QStringLiteral(VELDRIND_BINARY),
                     {QStringLiteral("--port"), port, QStringLiteral("--folder"), m_images});
    if (line.isEmpty())
        QSKIP("running as root without setpriv: no unprivileged user to test as");
    // The unprivileged program reads the folders and writes its settings.
    for (const QString& path : {m_root->path(), m_images})
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                | QFileDevice::ReadOther | QFileDevice::ExeOther
                                                | QFileDevice::ReadGroup | QFileDevice::ExeGroup));
    const QString config = m_root->filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(config));
    QVERIFY(::chmod(QFile::encodeName(config).constData(), 0777) == 0);

    VeldrinProcess program(m_root->path());
    QVERIFY(program.start(line.first(), line.mid(1), VeldrinProcess::NoDisplay));
    const QByteArray missing = " W MAIN Serial port " + port.toUtf8() + " is not there (is the board plugged in?)";
    QTRY_VERIFY2_WITH_TIMEOUT(program.standardError().contains(missing), program.standardError().constData(),
                              startupTimeoutMs);

    {
        QFile node(port);
        QVERIFY(node.open(QIODevice::WriteOnly));
    }
    QVERIFY(::chmod(QFile::encodeName(port).constData(), 0) == 0);
    const QByteArray forbidden = " E MAIN Serial port " + port.toUtf8()
        + " may not be opened by this user (add your user to the dialout group: sudo adduser ";
    QTRY_VERIFY2_WITH_TIMEOUT(program.standardError().contains(forbidden), program.standardError().constData(),
                              startupTimeoutMs);
    QVERIFY2(program.standardError().contains(" dialout, then log in again); trying it again every second.\n"),
             program.standardError().constData());

    // The board's link in the node's place, open to anyone as a dialout member's port is to them.
    QVERIFY(::chmod(QFile::encodeName(m_board->slavePath()).constData(), 0666) == 0);
    QVERIFY(QFile::remove(port));
    QVERIFY(QFile::link(m_board->slavePath(), port));
    BoardPlayer board(*m_board);
    QVERIFY2(board.connect(startupTimeoutMs) >= 0, program.standardError().constData());
    QVERIFY(program.terminate());

    const QByteArray log = program.standardError();
    QCOMPARE(countOf(log, missing), 1);
    QCOMPARE(countOf(log, forbidden), 1);
    QVERIFY2(log.contains(" I MAIN Serial port " + port.toUtf8() + " open, waiting for the board to connect.\n"),
             log.constData());
}

void tst_Headless::portHeldByAnotherInstanceNamesIt()
{
    QVERIFY(putImage(QStringLiteral("GAME"), "game"));
    for (const char* name : {"first", "second"})
        QVERIFY(QDir(m_root->path()).mkpath(QString::fromLatin1(name)));
    VeldrinProcess first(m_root->filePath(QStringLiteral("first")));
    VeldrinProcess second(m_root->filePath(QStringLiteral("second")));
    const QStringList options{QStringLiteral("--port"), m_board->slavePath(), QStringLiteral("--folder"), m_images};
    QVERIFY(first.start(QStringLiteral(VELDRIND_BINARY), options, VeldrinProcess::NoDisplay));
    BoardPlayer board(*m_board);
    QVERIFY2(board.connect(startupTimeoutMs) >= 0, first.standardError().constData());

    QVERIFY(second.start(QStringLiteral(VELDRIND_BINARY), options, VeldrinProcess::NoDisplay));
    const QByteArray held = " E MAIN Serial port " + m_board->slavePath().toUtf8() + " is held by ";
    QTRY_VERIFY2_WITH_TIMEOUT(second.standardError().contains(held), second.standardError().constData(),
                              startupTimeoutMs);
    const QByteArray log = second.standardError();
    const QByteArray holder = "veldrind (process " + QByteArray::number(first.pid()) + ")";
    QVERIFY2(log.mid(log.indexOf(held)).split('\n').first().contains(holder), log.constData());

    // Once the first lets go, the second takes the port over, having said nothing more meanwhile.
    QVERIFY(first.terminate());
    const QByteArray opened = " I MAIN Serial port " + m_board->slavePath().toUtf8() + " open, waiting for the board";
    QTRY_VERIFY2_WITH_TIMEOUT(second.standardError().contains(opened), second.standardError().constData(),
                              startupTimeoutMs);
    QCOMPARE(countOf(second.standardError(), held), 1);
    BoardPlayer again(*m_board);
    QVERIFY2(again.connect(startupTimeoutMs) >= 0, second.standardError().constData());
    QCOMPARE(again.load("GAME"), QByteArray("game"));
    QVERIFY(second.terminate());
}

void tst_Headless::noPortChosenIsSaidPlainly()
{
    // Without a USB serial device nothing is guessed: no port is chosen and the log says so.
    if (!SerialPorts::defaultPortName(SerialPorts::enumerate()).isEmpty())
        QSKIP("a USB serial device is present: it is the default port here");
    VeldrinProcess program(m_root->path());
    QVERIFY(program.start(QStringLiteral(VELDRIND_BINARY), {m_images}, VeldrinProcess::NoDisplay));
    const QByteArray told = " W MAIN No serial port is chosen for the board: choose its port in the settings";
    QTRY_VERIFY2_WITH_TIMEOUT(program.standardError().contains(told), program.standardError().constData(),
                              startupTimeoutMs);
    QVERIFY(program.terminate());
    const QByteArray log = program.standardError();
    QVERIFY2(log.contains(" S MAIN Started without a serial port.\n"), log.constData());
    QVERIFY2(!log.contains("using port"), log.constData());
    QSettings store(settingsFile(), QSettings::IniFormat);
    QCOMPARE(store.value(QStringLiteral("portName")).toString(), QString());
}

void tst_Headless::imageTraceNeedsItsFolder()
{
    // A trace recorded while the board read a disk image: a folder rebuilt from its header holds a file of
    // the image's size only, which is no image, so the replay needs the real folder.
    const QByteArray image = D64Maker::makeD64({{"GAME", pattern(600, 4)}});
    QVERIFY(putImage(QStringLiteral("DISK.D64"), image));
    const QString trace = m_root->filePath(QStringLiteral("image.trace"));
    {
        VeldrinProcess program(m_root->path());
        QVERIFY(program.writeSettings(m_board->slavePath(), m_images));
        QVERIFY(program.start(QStringLiteral(VELDRIND_BINARY), {QStringLiteral("--record"), trace},
                              VeldrinProcess::NoDisplay));
        BoardPlayer board(*m_board);
        QVERIFY2(board.connect(startupTimeoutMs) >= 0, program.standardError().constData());
        // The mount answers as a listing does.
        QCOMPARE(board.open("DISK.D64"), 3);
        QCOMPARE(board.listing(10).size(), 3); // the header, GAME and the blocks free
        QCOMPARE(board.load("GAME"), pattern(600, 4));
        QVERIFY(program.terminate());
    }

    struct Case {
        QStringList folder;
        int exitCode;
        QString said;
    };
    const Case cases[] = {
        {{}, 2, QStringLiteral("The trace uses the image DISK.D64, which cannot be replayed without its folder")},
        {{QStringLiteral("--folder"), m_images}, 0, QStringLiteral("without a difference")},
        {{QStringLiteral("--folder"), QStringLiteral("/veldrin/no/such/folder")}, 2, QStringLiteral("is no folder")},
    };
    for (const Case& c : cases) {
        QProcess replay;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root->filePath(QStringLiteral("replay-config")));
        replay.setProcessEnvironment(env);
        replay.start(QStringLiteral(VELDRIND_BINARY), QStringList{QStringLiteral("--replay"), trace} + c.folder);
        QVERIFY(replay.waitForFinished(60000));
        const QString said = QString::fromUtf8(replay.readAllStandardOutput() + replay.readAllStandardError());
        QVERIFY2(replay.exitCode() == c.exitCode, qPrintable(c.folder.join(' ') + ": " + said));
        QVERIFY2(said.contains(c.said), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("First difference")), qPrintable(said));
    }
}

void tst_Headless::helpAgreesWithTheManual()
{
    QProcess help;
    help.start(QStringLiteral(VELDRIND_BINARY), {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(startupTimeoutMs));
    QCOMPARE(help.exitCode(), 0);
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    QFile page(QStringLiteral(VELDRIND_MAN_PAGE));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString manual = QString::fromUtf8(page.readAll());

    // Every long option of one is in the other (the manual escapes its dashes); Qt's --help-all aside.
    const QRegularExpression helpOption(QStringLiteral("^  (?:-\\w, )?--([a-z-]+)"), QRegularExpression::MultilineOption);
    const QRegularExpression manualOption(QStringLiteral("\\\\-\\\\-([a-z]+(?:\\\\-[a-z]+)*)"));
    QSet<QString> inHelp;
    for (auto match = helpOption.globalMatch(text); match.hasNext();)
        inHelp << match.next().captured(1);
    inHelp.remove(QStringLiteral("help-all"));
    QSet<QString> inManual;
    for (auto match = manualOption.globalMatch(manual); match.hasNext();)
        inManual << match.next().captured(1).remove(QLatin1Char('\\'));
    QVERIFY2(inHelp.contains(QStringLiteral("replay")) && inHelp.size() >= 9, qPrintable(text));
    QCOMPARE(inManual, inHelp);
    // The bare folder and the exit codes, in both.
    QVERIFY2(text.contains(QStringLiteral("[folder]")), qPrintable(text));
    QVERIFY2(manual.contains(QStringLiteral(".RI [ folder ]")), qPrintable(manual));
    for (const QString& code : {QStringLiteral("0 after SIGINT or SIGTERM, 1 for an option that cannot be used"),
                                QStringLiteral("2 when the trace or the folder cannot be used")}) {
        const QString flat = QString(manual).replace(QLatin1Char('\n'), QLatin1Char(' '));
        QVERIFY2(flat.contains(code), qPrintable(code));
    }
    QVERIFY2(text.contains(QStringLiteral("Exit codes: 0 after SIGINT or SIGTERM, 1 for an option that cannot be used")),
             qPrintable(text));
}

QTEST_GUILESS_MAIN(tst_Headless)
#include "tst_headless.moc"

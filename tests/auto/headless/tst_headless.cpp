// The host without a window, end to end: veldrind and veldrin --headless started with no display at all,
// a board played over a pseudo-terminal, the log read from standard error, and the ends by signal.
#include "boardplayer.h"
#include "folderfixture.h"
#include "ptypair.h"
#include "veldrinprocess.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSettings>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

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
    void optionsServeThisRunOnly();
    void logLevelLeavesOutTheRest();
    void badOptionsAreRefused_data();
    void badOptionsAreRefused();
    void versionIsTheBuilds_data();
    void versionIsTheBuilds();
    void slowReaderIsNoLostBoard();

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
    QCOMPARE(lines.size(), 2); // the header and GAME.PRG
    QVERIFY2(lines.at(1).contains("\"GAME.PRG\""), lines.at(1).constData());

    const QByteArray saved = pattern(1000, 2);
    QVERIFY2(board.save("NEW", saved), qPrintable(board.fault));
    QCOMPARE(FolderFixture::contentsOf(m_images).value(QStringLiteral("NEW")), saved);

    // The status after the save: the open answers its code, the text follows.
    QVERIFY(m_board->write(BoardPlayer::openFrame(15, QByteArray())));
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
                           QStringLiteral("57600"), QStringLiteral("--record"), QStringLiteral("board.trace")},
                          VeldrinProcess::NoDisplay));
    BoardPlayer board(*m_board);
    QVERIFY2(board.connect(startupTimeoutMs) >= 0, program.standardError().constData());
    QVERIFY2(board.lastAccept.startsWith("OK>9|"), board.lastAccept.constData());
    QCOMPARE(board.load("THERE"), QByteArray("there"));
    QVERIFY(program.terminate());

    const QByteArray log = program.standardError();
    QVERIFY2(log.contains(QStringLiteral(" S MAIN Application Started, using port %1 @ 57600\n")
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

    const QString daemon = QStringLiteral(VELDRIND_BINARY);
    QTest::newRow("speed in words") << daemon << QStringList{"--baud", "fast"} << "--baud fast is no serial speed";
    QTest::newRow("device 3") << daemon << QStringList{"--device", "3"}
                              << "--device 3 is no device number from 4 to 30";
    QTest::newRow("device 31") << daemon << QStringList{"--device", "31"} << "--device 31 is no device number";
    QTest::newRow("missing folder") << daemon << QStringList{"--folder", "/veldrin/no/such/folder"}
                                    << "--folder /veldrin/no/such/folder is no folder";
    QTest::newRow("unknown level") << daemon << QStringList{"--log-level", "loud"}
                                   << "--log-level loud is none of error, warning, success, info";
    QTest::newRow("unknown option") << daemon << QStringList{"--colour"} << "Unknown option 'colour'.";
    QTest::newRow("window without --headless") << QStringLiteral(VELDRIN_BINARY) << QStringList{"--port", "/dev/x"}
                                               << "--port is an option of --headless";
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
    QVERIFY2(QString::fromUtf8(program.standardError()).contains(message), program.standardError().constData());
    // Nothing was answered: the program never opened the port.
    QVERIFY(m_board->write(BoardPlayer::connectString()));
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

QTEST_GUILESS_MAIN(tst_Headless)
#include "tst_headless.moc"

// Soak run of the real program over a pseudo-terminal: thousands of LOADs of random host files and SAVEs
// checked byte for byte on disk, with listings between them, while its resident memory and open
// descriptors are read from /proc. Long: built and registered only with -DVELDRIN_SOAK=ON. The counts
// and the seed can be changed with VELDRIN_SOAK_LOADS, VELDRIN_SOAK_SAVES, VELDRIN_SOAK_WARMUP and
// VELDRIN_SOAK_SEED.
#include "boardplayer.h"
#include "ptypair.h"
#include "veldrinprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int defaultLoads = 10000;
constexpr int defaultSaves = 1000;
constexpr quint32 defaultSeed = 1541;
// The event log is a bounded store: it keeps the newest 20,000 messages, and its text document only reaches
// its steady size once it has turned over about twice (the space of dropped text is reclaimed in bulk). Before
// the measured run, opens of a missing file (two to three log messages each) take it there, so that what grows
// from then on is what a leak would show rather than the log filling up.
constexpr int defaultWarmUpOpens = 20000;
constexpr int startupTimeoutMs = 20000;

constexpr int hostFiles = 64;
// The size response carries 16 bits; files stay well below.
constexpr int maxFileSize = 16384;
constexpr int loadsPerListing = 100;
// Memory is compared from this many loads on, once the program's caches and the log have settled in.
constexpr int baselineLoads = 100;
constexpr int checkpointEvery = 1000;
constexpr qint64 maxResidentGrowth = 8 * 1024 * 1024;

int fromEnvironment(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value >= 0 ? value : fallback;
}

QByteArray randomBytes(QRandomGenerator& random, int size)
{
    QByteArray bytes(size, 0);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(random.bounded(256));
    return bytes;
}

// The quoted name of a listing record ('L', length, two bytes of line number, text), or an empty one.
QByteArray listedName(const QByteArray& record)
{
    const int open = record.indexOf('"', 4);
    const int close = open < 0 ? -1 : record.indexOf('"', open + 1);
    return close < 0 ? QByteArray() : record.mid(open + 1, close - open - 1);
}

} // namespace

class tst_Soak : public QObject
{
    Q_OBJECT

private slots:
    void loadsAndSavesLoseNothing();
};

void tst_Soak::loadsAndSavesLoseNothing()
{
    const int loads = fromEnvironment("VELDRIN_SOAK_LOADS", defaultLoads);
    const int saves = fromEnvironment("VELDRIN_SOAK_SAVES", defaultSaves);
    const int warmUpOpens = fromEnvironment("VELDRIN_SOAK_WARMUP", defaultWarmUpOpens);
    const auto seed = static_cast<quint32>(fromEnvironment("VELDRIN_SOAK_SEED", int(defaultSeed)));
    QVERIFY(loads >= baselineLoads);
    qInfo("%d LOADs, %d SAVEs, %d warm-up opens, seed %u", loads, saves, warmUpOpens, seed);
    QRandomGenerator random(seed);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir images(root.filePath(QStringLiteral("images")));
    QVERIFY(QDir().mkpath(images.path()));
    // What every file on disk should hold; LOADs pick from all of them, saved ones included.
    QMap<QByteArray, QByteArray> expected;
    for (int i = 0; i < hostFiles; ++i) {
        const QByteArray name = QByteArray("F") + QByteArray::number(i).rightJustified(3, '0') + ".PRG";
        const QByteArray bytes = randomBytes(random, 1 + random.bounded(maxFileSize));
        QFile file(images.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
        expected.insert(name, bytes);
    }

    PtyPair pty;
    QVERIFY2(pty.isValid(), "no pseudo-terminal");
    VeldrinProcess program(root.path());
    QVERIFY(program.writeSettings(pty.slavePath(), images.path()));
    QVERIFY(program.start(QStringLiteral(VELDRIN_BINARY)));
    BoardPlayer board(pty);
    QVERIFY2(board.connect(startupTimeoutMs) >= 0, "the program never answered the handshake");

    QElapsedTimer clock;
    clock.start();
    const qint64 startRss = program.residentBytes();
    for (int open = 0; open < warmUpOpens; ++open) {
        if (board.open("NO SUCH FILE") < 0)
            QFAIL(qPrintable(QStringLiteral("warm-up open %1 got no answer").arg(open + 1)));
    }
    const qint64 warmRss = program.residentBytes();
    qInfo("warm-up: %d opens in %.1f s, RSS %.2f MiB before, %.2f MiB after", warmUpOpens, clock.elapsed() / 1000.0,
          startRss / 1048576.0, warmRss / 1048576.0);
    clock.restart();
    qint64 bytesLoaded = 0;
    qint64 bytesSaved = 0;
    qint64 bytesLost = 0;
    int listings = 0;
    int savesDone = 0;
    qint64 baselineRss = -1;
    int baselineFds = -1;
    qint64 peakRss = 0;
    QStringList fdsAtBaseline;
    // One SAVE after every so many LOADs spreads the SAVEs over the whole run.
    const int loadsPerSave = saves > 0 ? qMax(1, loads / saves) : loads + 1;

    for (int load = 1; load <= loads; ++load) {
        const QList<QByteArray> names = expected.keys();
        const QByteArray name = names.at(random.bounded(names.size()));
        const QByteArray& want = expected[name];
        // 'R' with the size in force, or 'N' with a new one (3 to 255: two bytes of header and the data).
        const QByteArray got = board.load(name, [&random] { return random.bounded(4) == 0 ? 0 : 3 + random.bounded(253); });
        if (!board.fault.isEmpty())
            QFAIL(qPrintable(QStringLiteral("LOAD %1 of %2: %3").arg(load).arg(QString::fromLatin1(name), board.fault)));
        bytesLoaded += got.size();
        if (got != want) {
            bytesLost += qAbs(want.size() - got.size());
            for (int i = 0; i < qMin(want.size(), got.size()); ++i)
                bytesLost += want.at(i) != got.at(i) ? 1 : 0;
            QFAIL(qPrintable(QStringLiteral("LOAD %1 of %2: %3 bytes, %4 expected, %5 bytes wrong or missing")
                                 .arg(load).arg(QString::fromLatin1(name)).arg(got.size()).arg(want.size()).arg(bytesLost)));
        }

        if (savesDone < saves && load % loadsPerSave == 0) {
            ++savesDone;
            // Half the SAVEs replace a file saved before, half make a new one.
            const bool replace = savesDone > 1 && random.bounded(2) == 0;
            // The listing shows the image folder's filter, which takes ".PRG".
            const int number = replace ? 1 + random.bounded(savesDone - 1) : savesDone;
            const QByteArray target = QByteArray("S") + QByteArray::number(number).rightJustified(4, '0') + ".PRG";
            const QByteArray bytes = randomBytes(random, 1 + random.bounded(maxFileSize));
            const int frame = 1 + random.bounded(BoardPlayer::maxWriteData);
            const bool exists = expected.contains(target);
            if (!board.save(exists ? QByteArray("@:") + target : target, bytes, frame))
                QFAIL(qPrintable(QStringLiteral("SAVE %1 of %2: %3").arg(savesDone).arg(QString::fromLatin1(target), board.fault)));
            QFile file(images.filePath(QString::fromLatin1(target)));
            QVERIFY2(file.open(QIODevice::ReadOnly), target.constData());
            const QByteArray onDisk = file.readAll();
            if (onDisk != bytes)
                QFAIL(qPrintable(QStringLiteral("SAVE %1 of %2: %3 bytes on disk, %4 sent")
                                     .arg(savesDone).arg(QString::fromLatin1(target)).arg(onDisk.size()).arg(bytes.size())));
            bytesSaved += bytes.size();
            expected.insert(target, bytes);
        }

        if (load % loadsPerListing == 0) {
            ++listings;
            const QList<QByteArray> lines = board.listing(expected.size() + 16);
            QVERIFY2(board.fault.isEmpty(), qPrintable(board.fault));
            QMap<QByteArray, int> listed;
            for (const QByteArray& record : lines.mid(1))
                ++listed[listedName(record)];
            for (auto it = expected.cbegin(); it != expected.cend(); ++it)
                QVERIFY2(listed.value(it.key()) == 1, it.key().constData());
        }

        if (load == baselineLoads || load % checkpointEvery == 0 || load == loads) {
            const qint64 rss = program.residentBytes();
            const QStringList fds = program.openDescriptors();
            QVERIFY2(rss > 0, "the program's memory cannot be read");
            peakRss = qMax(peakRss, rss);
            if (load == baselineLoads) {
                baselineRss = rss;
                baselineFds = fds.size();
                fdsAtBaseline = fds;
            }
            qInfo("%6d LOADs %5d SAVEs %4d listings  %7.1f s  RSS %7.2f MiB  fds %d", load, savesDone, listings,
                  clock.elapsed() / 1000.0, rss / 1048576.0, int(fds.size()));
            if (fds.size() != baselineFds)
                QFAIL(qPrintable(QStringLiteral("open descriptors went from %1 (%2) to %3 (%4)")
                                     .arg(baselineFds).arg(fdsAtBaseline.join(QLatin1Char(' ')))
                                     .arg(fds.size()).arg(fds.join(QLatin1Char(' ')))));
        }
        QVERIFY2(program.isRunning(), "the program ended");
    }

    const qint64 finalRss = program.residentBytes();
    const qint64 growth = finalRss - baselineRss;
    qInfo("done in %.1f s: %lld bytes loaded, %lld bytes saved, %lld bytes lost, %d listings",
          clock.elapsed() / 1000.0, bytesLoaded, bytesSaved, bytesLost, listings);
    qInfo("RSS after %d LOADs %.2f MiB, at the end %.2f MiB (growth %.2f MiB, peak %.2f MiB); fds %d",
          baselineLoads, baselineRss / 1048576.0, finalRss / 1048576.0, growth / 1048576.0, peakRss / 1048576.0,
          baselineFds);
    QCOMPARE(savesDone, saves);
    QCOMPARE(bytesLost, qint64(0));
    QVERIFY2(growth < maxResidentGrowth, "resident memory grew by 8 MiB or more");
}

int main(int argc, char* argv[])
{
    // The run takes far longer than the five minutes QtTest grants a test function by default.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(7200 * 1000));
    QCoreApplication app(argc, argv);
    tst_Soak test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_soak.moc"

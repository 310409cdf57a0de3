// Kill loop of veldrind over a pseudo-terminal: SAVEs (new files and "@" replacements) cut by SIGKILL at
// random moments, hundreds of times. After every start the folder holds no temporary file, every save whose
// close was answered with 00 is there byte for byte, and every other file is as it was or, for a save cut
// short, as before it. Long: built and registered only with -DVELDRIN_SOAK=ON. The rounds and the seed can be
// changed with VELDRIN_KILL_ROUNDS and VELDRIN_KILL_SEED.
#include "boardplayer.h"
#include "folderfixture.h"
#include "ptypair.h"
#include "veldrinprocess.h"

#include <QDir>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

namespace {

constexpr int defaultRounds = 300;
constexpr quint32 defaultSeed = 1541;
constexpr int startupTimeoutMs = 20000;
constexpr int names = 8;

int fromEnvironment(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

QByteArray nameOf(int n)
{
    return "FILE" + QByteArray::number(n);
}

} // namespace

class tst_KillLoop : public QObject
{
    Q_OBJECT

private slots:
    void killedSavesLoseNothingAndLeaveNothing();
};

void tst_KillLoop::killedSavesLoseNothingAndLeaveNothing()
{
    const int rounds = fromEnvironment("VELDRIN_KILL_ROUNDS", defaultRounds);
    QRandomGenerator random(static_cast<quint32>(fromEnvironment("VELDRIN_KILL_SEED", defaultSeed)));
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString images = root.filePath(QStringLiteral("images"));
    QVERIFY(QDir().mkpath(images));
    // What each file must hold: the last save the board saw acknowledged, or what was there before.
    QMap<QString, QByteArray> expected;
    for (int n = 0; n < names / 2; ++n) {
        const QByteArray bytes = FolderFixture::pattern(1000 + n * 700, n);
        QFile file(QDir(images).filePath(QString::fromLatin1(nameOf(n))));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        expected.insert(QString::fromLatin1(nameOf(n)), bytes);
    }

    PtyPair pty;
    QVERIFY2(pty.isValid(), "no pseudo-terminal");
    int acknowledged = 0;
    for (int round = 0; round < rounds; ++round) {
        VeldrinProcess program(root.path());
        QVERIFY(program.writeSettings(pty.slavePath(), images));
        QVERIFY(program.start(QStringLiteral(VELDRIND_BINARY), QStringList(), VeldrinProcess::NoDisplay));
        BoardPlayer board(pty);
        QVERIFY2(board.connect(startupTimeoutMs) >= 0, qPrintable(QStringLiteral("round %1").arg(round)));
        QCOMPARE(FolderFixture::contentsOf(images), expected);

        // A few saves, the last one cut somewhere: before its data, amid it, or before its close.
        const int saves = 1 + int(random.bounded(3));
        for (int s = 0; s < saves; ++s) {
            const int n = int(random.bounded(names));
            const QString name = QString::fromLatin1(nameOf(n));
            const bool exists = expected.contains(name);
            const QByteArray data = FolderFixture::pattern(1 + int(random.bounded(20000)), round * 7 + s);
            const bool cut = s == saves - 1;
            QCOMPARE(board.openWrite((exists ? "@:" : "") + nameOf(n)), 0);
            const int frames = (data.size() + BoardPlayer::maxWriteData - 1) / BoardPlayer::maxWriteData;
            const int sentFrames = cut ? int(random.bounded(frames + 1)) : frames;
            QVERIFY(board.writeData(data.left(sentFrames * BoardPlayer::maxWriteData)));
            if (cut) {
                // The frames have been taken in when a request behind them is answered.
                QVERIFY(board.size() >= 0);
                break;
            }
            QCOMPARE(board.close(), QByteArray("n") + char(nameOf(n).size()) + nameOf(n));
            QCOMPARE(board.status(), 0);
            expected.insert(name, data);
            ++acknowledged;
        }
        ::kill(static_cast<pid_t>(program.pid()), SIGKILL);
        QVERIFY(program.process()->waitForFinished(10000));
    }
    qInfo("%d rounds killed, %d saves acknowledged", rounds, acknowledged);
}

QTEST_GUILESS_MAIN(tst_KillLoop)
#include "tst_killloop.moc"

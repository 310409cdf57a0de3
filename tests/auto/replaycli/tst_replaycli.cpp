// The replay from the command line: veldrind --replay TRACE --folder DIR (and veldrin --headless) says whether
// every answer was as recorded, names the first difference and exits non-zero for it or for a trace it cannot use.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

namespace {
const QString traces = QStringLiteral(TRACES_DIR);
} // namespace

// Each test starts the built program as a child process and judges it from outside, by exit
// status, exit code and printed text. Files a test makes or changes live in a QTemporaryDir of its
// own, so the recorded files under TRACES_DIR are only read.
class tst_ReplayCli : public QObject
{
    Q_OBJECT

private slots:
    void replay_data();
    void replay();
    void signalRemovesTheRebuiltFolder_data();
    void signalRemovesTheRebuiltFolder();
};

void tst_ReplayCli::replay_data()
{
    QTest::addColumn<QStringList>("program");
    QTest::addColumn<QString>("trace");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");

    // The first entry is the executable and the rest are its leading arguments; replay() takes
    // them apart with first() and mid(1).
    const QStringList daemon {QStringLiteral(VELDRIND_BINARY)};
    const QStringList window {QStringLiteral(VELDRIN_BINARY), QStringLiteral("--headless")};
    for (const auto& [name, program] : {std::pair<const char*, QStringList>("veldrind", daemon),
                                        std::pair<const char*, QStringList>("veldrin --headless", window)}) {
        QTest::addRow("%s: same", name) << program << "load.trace" << "recorded" << 0 << "without a difference";
        // The empty folder makes replay() leave out --folder, so the program has to rebuild the
        // files itself.
        QTest::addRow("%s: rebuilt folder", name) << program << "leftout.trace" << "" << 0 << "built from the trace's header";
        QTest::addRow("%s: changed file", name) << program << "load.trace" << "changed" << 1
                                                << "First difference at record 8";
        // "damaged" and "missing" are keywords, not files in TRACES_DIR: replay() turns them into
        // paths inside its temporary directory.
        QTest::addRow("%s: damaged trace", name) << program << "damaged" << "recorded" << 2 << "damaged at line 2";
        QTest::addRow("%s: missing trace", name) << program << "missing" << "recorded" << 2 << "cannot open";
    }
}

void tst_ReplayCli::replay()
{
    QFETCH(QStringList, program);
    QFETCH(QString, trace);
    QFETCH(QString, folder);
    QFETCH(int, exitCode);
    QFETCH(QString, said);

    // Removed by its destructor, also when a failing QVERIFY returns early.
    QTemporaryDir work;
    QString tracePath = QDir(traces).filePath(trace);
    if (trace == QLatin1String("damaged")) {
        tracePath = work.filePath(QStringLiteral("damaged.trace"));
        QFile file(tracePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# VELDRIN board traffic\n# format one\n");
    } else if (trace == QLatin1String("missing")) {
        tracePath = work.filePath(QStringLiteral("missing.trace"));
    }
    QString folderPath;
    if (folder == QLatin1String("recorded")) {
        folderPath = QDir(traces).filePath(QStringLiteral("folder"));
    } else if (folder == QLatin1String("changed")) {
        // The recorded folder with the second data byte of GAME.PRG's first chunk changed.
        folderPath = work.filePath(QStringLiteral("folder"));
        QDir().mkpath(folderPath);
        for (const QString& name : QDir(QDir(traces).filePath(QStringLiteral("folder"))).entryList(QDir::Files))
            QVERIFY(QFile::copy(QDir(traces).filePath(QStringLiteral("folder/") + name), QDir(folderPath).filePath(name)));
        QFile game(QDir(folderPath).filePath(QStringLiteral("GAME.PRG")));
        QVERIFY(game.open(QIODevice::ReadWrite));
        QByteArray bytes = game.readAll();
        // Flipping the lowest bit guarantees a different byte, 0x08 becoming 0x09 for example, and
        // keeps the file's length.
        bytes[1] = static_cast<char>(bytes.at(1) ^ 1);
        // readAll() left the position at the end, where the write would append a second copy
        // instead of replacing the bytes.
        game.seek(0);
        game.write(bytes);
    }

    QStringList arguments = program.mid(1);
    arguments << QStringLiteral("--replay") << tracePath;
    if (!folderPath.isEmpty())
        arguments << QStringLiteral("--folder") << folderPath;
    QProcess replay;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A configuration folder of its own keeps the settings of whoever runs the test out of the
    // result.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), work.filePath(QStringLiteral("config")));
    // With no X display to reach, the --headless rows also show that the window program can replay
    // without one.
    env.remove(QStringLiteral("DISPLAY"));
    replay.setProcessEnvironment(env);
    replay.start(program.first(), arguments);
    QVERIFY(replay.waitForFinished(30000));
    const QString output = QString::fromUtf8(replay.readAllStandardOutput());
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(replay.exitStatus(), QProcess::NormalExit);
    // QVERIFY2 instead of QCOMPARE, so that a wrong exit code is reported together with all the
    // child printed.
    QVERIFY2(replay.exitCode() == exitCode, qPrintable(output + QString::fromUtf8(replay.readAllStandardError())));
    QVERIFY2(output.contains(said), qPrintable(output));
}

void tst_ReplayCli::signalRemovesTheRebuiltFolder_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

// Ctrl+C or a plain kill while the folder is being rebuilt from the header: the replay ends as on any other
// failure, says so, and its temporary folder goes with it.
void tst_ReplayCli::signalRemovesTheRebuiltFolder()
{
    QFETCH(int, signalNumber);
    QTemporaryDir work;
    // The child gets this directory as TMPDIR. The trace and the configuration lie beside it, not
    // in it, so whatever is found here at the end was left by the replay.
    const QString temp = work.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(temp));
    const QString tracePath = work.filePath(QStringLiteral("many.trace"));
    {
        // The inner block closes and flushes the file before the child opens it.
        QFile file(tracePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray text = "# VELDRIN board traffic\n# format 1\n";
        // The names F0 to F19999 all differ, so the rebuilding has 20000 files to make and lasts
        // long enough to be caught.
        for (int i = 0; i < 20000; ++i)
            text += "# file 4096 " + QByteArray(40, 'a') + " F" + QByteArray::number(i) + '\n';
        text += "\n           0 in    63 6f 6e 6e 65 63 74 5f 61 72 64 75 69 6e 6f 3a 32 0d  |connect_arduino:2.|\n";
        // And a long play after it, so that the signal finds the replay running on a fast machine too.
        for (int i = 0; i < 300000; ++i)
            text += "           1 in    0d  |.|\n";
        QVERIFY(file.write(text) == text.size());
    }
    QProcess replay;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), work.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TMPDIR"), temp);
    env.remove(QStringLiteral("DISPLAY"));
    replay.setProcessEnvironment(env);
    replay.start(QStringLiteral(VELDRIND_BINARY), {QStringLiteral("--replay"), tracePath});
    QVERIFY(replay.waitForStarted(10000));
    // The signal goes once the rebuilding has begun: files are there.
    const auto madeFiles = [&temp] {
        QDirIterator it(temp, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext();
    };
    // The state is part of the condition so that a child that dies early ends the wait at once;
    // the next line then tells the two cases apart.
    QTRY_VERIFY_WITH_TIMEOUT(madeFiles() || replay.state() != QProcess::Running, 30000);
    QVERIFY2(replay.state() == QProcess::Running, "the replay ended before it could be interrupted");
    ::kill(static_cast<pid_t>(replay.processId()), signalNumber);
    QVERIFY(replay.waitForFinished(30000));
    const QString output = QString::fromUtf8(replay.readAllStandardOutput());
    // A signal left to its default action would give CrashExit, so this demands that the program
    // catches it and ends by itself.
    QCOMPARE(replay.exitStatus(), QProcess::NormalExit);
    QVERIFY(replay.exitCode() != 0);
    QVERIFY2(output.contains(QStringLiteral("The replay was interrupted.")), qPrintable(output));
    // Hidden entries count too, and comparing lists shows what was left behind when the test
    // fails.
    QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

QTEST_GUILESS_MAIN(tst_ReplayCli)
#include "tst_replaycli.moc"

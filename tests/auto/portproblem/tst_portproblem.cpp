// The causes of a port that did not open, judged against a made-up /proc and lock folder: who holds a device
// (by its open descriptors, else by the lock file the serial port library writes), and what the log is told.
#include "iec/portproblem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// A process of the made-up /proc: its name and the paths its descriptors point at.
void addProcess(const QString& proc, qint64 pid, const QString& name, const QStringList& opened)
{
    const QString dir = QStringLiteral("%1/%2").arg(proc).arg(pid);
    // One mkpath makes the process folder and its fd folder together, so the comm file below has
    // somewhere to go. A QVERIFY that fails in this helper records the failure and returns from
    // the helper only; the calling test runs on.
    QVERIFY(QDir().mkpath(dir + QStringLiteral("/fd")));
    QFile comm(dir + QStringLiteral("/comm"));
    QVERIFY(comm.open(QIODevice::WriteOnly));
    // The name is stored with a line end, yet the expected holders, such as "minicom (process
    // 4242)", carry none: the reader has to strip it.
    comm.write(name.toUtf8() + '\n');
    // Descriptors are numbered from 0 in list order. A link's target need not exist, which is why
    // a path that was never created can be listed.
    for (int fd = 0; fd < opened.size(); ++fd)
        QVERIFY(QFile::link(opened.at(fd), QStringLiteral("%1/fd/%2").arg(dir).arg(fd)));
}

// A lock file as the serial port library writes it: the process, the program, the host.
void addLock(const QString& lockDir, const QString& name, qint64 pid, const QByteArray& program)
{
    // The name must already be free of '/', or the path would lead into a subfolder that does not
    // exist.
    QFile lock(QDir(lockDir).filePath(QStringLiteral("LCK..") + name));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(pid) + '\n' + program + "\nhost\n");
}

// A process number that has just ended.
qint64 endedPid()
{
    // The child leaves through _exit, so none of the test program's exit handlers run in the copy.
    // Waiting for it reaps it; unreaped, it would remain as a zombie whose number still counts as
    // in use.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

} // namespace

// Each _data slot fills a table, and the slot of the same name runs once per row with a temporary
// folder of its own.
class tst_PortProblem : public QObject
{
    Q_OBJECT

private slots:
    void holders_data();
    void holders();
    void causes_data();
    void causes();
};

void tst_PortProblem::holders_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("expected");
    // The parent is a process that is really running, unlike 4242. It has no folder in the made-up
    // /proc, so the program name can only come from the lock file.
    const QString parent = QStringLiteral("veldrind (process %1)").arg(::getppid());
    QTest::newRow("open descriptor") << "fd" << QStringList{QStringLiteral("veldrind (process 4242)")};
    // Process 4343 has the device open twice and is still expected once. The names stand in sorted
    // order, as the test sorts what it gets.
    QTest::newRow("two holders") << "fd twice"
                                 << QStringList{QStringLiteral("minicom (process 4242)"),
                                                QStringLiteral("veldrind (process 4343)")};
    QTest::newRow("only the lock file") << "lock" << QStringList{parent};
    // The library names a udev link's lock after the link, without "/dev/" and with '/' as '_'.
    QTest::newRow("lock of the link") << "lock of link" << QStringList{parent};
    QTest::newRow("lock of an ended process") << "stale lock" << QStringList();
    // This setup matches no branch of the test, so only the bystander process exists.
    QTest::newRow("nobody") << "none" << QStringList();
}

void tst_PortProblem::holders()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, expected);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    PortProblem::SystemPlaces places;
    places.procDir = root.filePath(QStringLiteral("proc"));
    places.lockDirs = QStringList(root.filePath(QStringLiteral("lock")));
    QVERIFY(QDir().mkpath(places.procDir) && QDir().mkpath(places.lockDirs.first()));
    const QString device = root.filePath(QStringLiteral("ttyUSB0"));
    QFile node(device);
    QVERIFY(node.open(QIODevice::WriteOnly));
    node.close();
    const QString link = root.filePath(QStringLiteral("by-id"));
    QVERIFY(QFile::link(device, link));
    const QString other = root.filePath(QStringLiteral("other"));

    QString asked = device;
    // This process is there in every row and holds only another path, so listing it would fail
    // them all.
    addProcess(places.procDir, 4141, QStringLiteral("bash"), {other});
    if (setup == QLatin1String("fd")) {
        // The device is the second descriptor, so looking at the first alone would miss it.
        addProcess(places.procDir, 4242, QStringLiteral("veldrind"), {other, device});
    } else if (setup == QLatin1String("fd twice")) {
        addProcess(places.procDir, 4242, QStringLiteral("minicom"), {device});
        addProcess(places.procDir, 4343, QStringLiteral("veldrind"), {device, device});
        // The link is followed to the device it names.
        asked = link;
    } else if (setup == QLatin1String("lock")) {
        // The device is not under /dev here, so its whole path is used: /tmp/x/ttyUSB0 gives
        // LCK.._tmp_x_ttyUSB0. The copy is needed because replace changes the string in place.
        addLock(places.lockDirs.first(), QString(device).replace(QLatin1Char('/'), QLatin1Char('_')), ::getppid(),
                "veldrind");
    } else if (setup == QLatin1String("lock of link")) {
        // No lock exists under the device's own name, so the holder is found only if the link's
        // name is looked up as asked.
        addLock(places.lockDirs.first(), QString(link).replace(QLatin1Char('/'), QLatin1Char('_')), ::getppid(),
                "veldrind");
        asked = link;
    } else if (setup == QLatin1String("stale lock")) {
        addLock(places.lockDirs.first(), QString(device).replace(QLatin1Char('/'), QLatin1Char('_')), endedPid(),
                "veldrind");
    }
    QStringList holders = PortProblem::holdersOf(asked, places);
    holders.sort();
    QCOMPARE(holders, expected);
}

void tst_PortProblem::causes_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("permissionRefused");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("no name") << "" << false << int(PortProblem::Kind::NotChosen)
                             << "No serial port is chosen for the board: choose its port in the settings";
    QTest::newRow("not there") << "gone" << false << int(PortProblem::Kind::Missing)
                               << "gone is not there (is the board plugged in?); trying it again every second.";
    // This row and the next use the same existing file; only the refused permission turns Other
    // into Busy. With no holder to be found, the text names no program.
    QTest::newRow("held") << "device" << true << int(PortProblem::Kind::Busy)
                          << "device is held by another program; trying it again every second.";
    QTest::newRow("other") << "device" << false << int(PortProblem::Kind::Other)
                           << "device cannot be opened (Inappropriate ioctl for device); trying it again";
}

void tst_PortProblem::causes()
{
    QFETCH(QString, port);
    QFETCH(bool, permissionRefused);
    QFETCH(int, kind);
    QFETCH(QString, said);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    PortProblem::SystemPlaces nowhere;
    // Neither place is created, so no holder can turn up in any row.
    nowhere.procDir = root.filePath(QStringLiteral("proc"));
    nowhere.lockDirs = QStringList(root.filePath(QStringLiteral("lock")));
    QFile node(root.filePath(QStringLiteral("device")));
    QVERIFY(node.open(QIODevice::WriteOnly));
    node.close();
    // An empty port must stay empty: filePath would return the temporary folder itself for it.
    const QString name = port.isEmpty() ? QString() : root.filePath(port);
    const PortProblem::Diagnosis why =
        PortProblem::diagnose(name, permissionRefused, QStringLiteral("Inappropriate ioctl for device"), nowhere);
    QCOMPARE(int(why.kind), kind);
    // The table knows only the file's short name, so its text is searched for within the message;
    // the full path is checked separately below.
    QVERIFY2(why.text.contains(said), qPrintable(why.text));
    if (!name.isEmpty())
        QVERIFY2(why.text.startsWith(QStringLiteral("Serial port ") + name + QLatin1Char(' ')), qPrintable(why.text));
}

QTEST_GUILESS_MAIN(tst_PortProblem)
#include "tst_portproblem.moc"

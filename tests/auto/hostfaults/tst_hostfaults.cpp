// Tests that host faults during a SAVE or LOAD end in a status the board can read and never stop the serving.
#include "drivers/nativefs.h"
#include "folderfixture.h"
#include "loadsession.h"
#include "logcapture.h"
#include "savemedia.h"

#include <QtTest>

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

using namespace SaveMedia;

namespace {

const QByteArray oldContents = "old contents";

enum Fault { DiskFull, FileTooLarge, IndexTooLarge };

// Holds every file this process writes to a few bytes while alive, the way a full quota does:
// writes beyond it fail with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_handler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        limit.rlim_cur = qMin(bytes, m_previous.rlim_max);
        m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        signal(SIGXFSZ, m_handler);
    }
    bool active() const { return m_active; }

    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_previous {};
    void (*m_handler)(int) = SIG_DFL;
    bool m_active = false;
};

// Ends the process when a step blocks for longer than a few seconds: a hang shows as a crash of
// this test rather than as a run that never ends.
class Watchdog
{
public:
    explicit Watchdog(unsigned int seconds) { alarm(seconds); }
    ~Watchdog() { alarm(0); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
};

bool isCharacterDevice(const char* path)
{
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISCHR(info.st_mode);
}

// The board's close: the response, and what a status read gives afterwards.
struct CloseOutcome {
    QByteArray response;
    QByteArray status;
};

// Runs check in a child process, as the user nobody when this process runs as root (root writes
// into any folder, so a read-only folder would prove nothing). The child reports a failure as
// text; exit code 77 means the folder could not be reached as that user.
enum ChildResult { ChildPassed, ChildFailed, ChildCannotReach, ChildHung, ChildNoUser };
ChildResult runUnprivileged(const std::function<QString()>& check, QString* message)
{
    uid_t uid = getuid();
    gid_t gid = getgid();
    const bool root = geteuid() == 0;
    if (root) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody)
            return ChildNoUser;
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
    }

    int channel[2];
    if (pipe(channel) != 0) {
        *message = QStringLiteral("no pipe");
        return ChildFailed;
    }
    const pid_t child = fork();
    if (child == 0) {
        ::close(channel[0]);
        QByteArray report;
        int code = 0;
        if (root && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0 || geteuid() == 0)) {
            report = "could not drop to the user nobody";
            code = 1;
        } else {
            const QString failure = check();
            report = failure.toUtf8();
            code = failure.isEmpty() ? 0 : (failure == QLatin1String("unreachable") ? 77 : 1);
        }
        if (!report.isEmpty() && ::write(channel[1], report.constData(), static_cast<size_t>(report.size())) < 0)
            code = 1;
        ::close(channel[1]);
        _exit(code);
    }
    ::close(channel[1]);
    if (child < 0) {
        ::close(channel[0]);
        *message = QStringLiteral("fork failed");
        return ChildFailed;
    }

    // Whatever the child does, the test goes on after a bounded wait: a hang is a failure here.
    QByteArray report;
    QElapsedTimer clock;
    clock.start();
    bool hung = true;
    while (clock.elapsed() < 20000) {
        pollfd readable {channel[0], POLLIN, 0};
        if (poll(&readable, 1, 100) > 0) {
            char buffer[512];
            const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
            if (got <= 0) {
                hung = false;
                break;
            }
            report.append(buffer, static_cast<int>(got));
        }
    }
    ::close(channel[0]);
    if (hung)
        kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    *message = QString::fromUtf8(report);
    if (hung)
        return ChildHung;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return ChildPassed;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        return ChildCannotReach;
    if (message->isEmpty())
        *message = QStringLiteral("child ended with status %1").arg(status);
    return ChildFailed;
}

// Lets a read-only folder of this process's files be entered, listed and read by uid/gid.
bool handOver(const QString& path, uid_t uid, gid_t gid)
{
    if (chown(QFile::encodeName(path).constData(), uid, gid) != 0)
        return false;
    for (const QString& name : entries(path)) {
        if (chown(QFile::encodeName(QDir(path).filePath(name)).constData(), uid, gid) != 0)
            return false;
    }
    return true;
}

// Reads chunks the way the board does until an 'E' chunk, at most maxChunks of them; *ended tells
// whether the 'E' came.
QByteArray readChunks(LoadSession& session, int maxChunks, bool* ended)
{
    QByteArray data;
    *ended = false;
    for (int n = 0; n < maxChunks && !*ended; ++n) {
        session.channels.processReadFileRequest(0);
        const QByteArray chunk = session.listener.take();
        if (chunk.size() < 2 || static_cast<unsigned char>(chunk.at(1)) != chunk.size() - 2)
            return data;
        *ended = chunk.at(0) == 'E';
        data.append(chunk.mid(2));
    }
    return data;
}

QString keepsServing(LoadSession& session)
{
    const QByteArray status = SaveMedia::readStatus(session);
    if (!status.startsWith(':') || !status.endsWith('\r'))
        return QStringLiteral("no status text after the fault: ") + QString::fromLatin1(status.toHex());
    bool complete = false;
    session.listing("$", &complete);
    return complete ? QString() : QStringLiteral("LOAD\"$\" did not answer after the fault");
}

} // namespace

class tst_HostFaults : public QObject
{
    Q_OBJECT

private slots:
    void commitFailure_data();
    void commitFailure();
    void readOnlyFolder_data();
    void readOnlyFolder();
    void fileChangesWhileLoading_data();
    void fileChangesWhileLoading();
    void namedPipeNeverBlocks_data();
    void namedPipeNeverBlocks();
    void copyFailure_data();
    void copyFailure();
};

void tst_HostFaults::commitFailure_data()
{
    QTest::addColumn<int>("medium");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("facility");
    const QList<QPair<Medium, QString>> media = {
        {Host, QStringLiteral("NATIVEFS")}, {Index, QStringLiteral("M2I")}, {X00, QStringLiteral("X00FS")}};
    for (const auto& medium : media) {
        QTest::addRow("%s, disk full", label(medium.first))
            << int(medium.first) << int(DiskFull) << int(CBM::StatusDiskFull) << medium.second;
        QTest::addRow("%s, write refused", label(medium.first))
            << int(medium.first) << int(FileTooLarge) << int(CBM::StatusWriteVerify) << medium.second;
    }
    QTest::addRow("M2I index, index cannot be rewritten")
        << int(Index) << int(IndexTooLarge) << int(CBM::StatusWriteVerify) << QStringLiteral("M2I");
}

// A save whose bytes the host does not take: the close answers as always, the board reads the
// status (72 for a full disk, 25 for any other write failure), the old file and the folder are as
// before, the error is logged under the driver, and LOAD"$" still answers.
//
// Disk full is a name that links to /dev/full. A device has no file to swap in, so the save writes
// straight into it (a rename would replace the device node itself); a link to a plain file is
// followed and that file replaced. Other write failures come from a file size limit.
void tst_HostFaults::commitFailure()
{
    QFETCH(int, medium);
    QFETCH(int, fault);
    QFETCH(int, code);
    QFETCH(QString, facility);
    const auto m = static_cast<Medium>(medium);
    if (fault == DiskFull && !isCharacterDevice("/dev/full"))
        QSKIP("this system has no /dev/full");

    FolderFixture folder;
    QString target;
    QByteArray data = FolderFixture::pattern(5000, medium);
    QStringList listed;
    if (fault == DiskFull) {
        target = QStringLiteral("FULL");
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), folder.filePath(saveName(m, target))));
        listed << target;
    } else if (fault == FileTooLarge) {
        target = QStringLiteral("OLD");
        folder.write(saveName(m, target), m == X00 ? X00Maker::makeX00("OLD", oldContents) : oldContents);
        listed << target;
    } else {
        // An index too long for the limit, and a save that fits under it.
        target = QStringLiteral("NEW");
        for (int i = 0; i < 80; ++i)
            listed << QStringLiteral("FILE%1").arg(i);
        data = FolderFixture::pattern(100, medium);
    }
    LoadSession session;
    QVERIFY(makeCurrent(m, session, folder, listed));
    const QString name = saveName(m, target);
    const QStringList before = entries(folder.path());
    // A device gives bytes for ever: only a plain old file is read back.
    const QByteArray oldTarget = fault == DiskFull ? QByteArray() : folder.read(name);
    const QByteArray oldIndex = folder.read(QStringLiteral("DISK.M2I"));

    LogCapture log;
    const QByteArray request = (fault == IndexTooLarge ? "" : "@") + name.toLatin1();
    CloseOutcome outcome;
    {
        FileSizeLimit limit(fault == DiskFull ? RLIM_INFINITY : 2048);
        QVERIFY(limit.active());
        QCOMPARE(openSave(session, request), int(CBM::StatusOk));
        sendData(session, data);
        session.channels.processCloseCommand();
        outcome.response = session.listener.take();
    }
    outcome.status = readStatus(session);

    // The close answers in its usual form; the failure waits in the status channel.
    const QByteArray closeName = m == Index ? target.toLatin1() : name.toLatin1();
    QCOMPARE(outcome.response, QByteArray(1, 'n') + char(closeName.size()) + closeName);
    QCOMPARE(outcome.status, ":" + CBM::statusText(code).toLatin1() + ",00,00\r");
    QVERIFY2(log.containsPrefix(QStringLiteral("E %1|Saving ").arg(facility)), qPrintable(log.lines.join('\n')));

    QCOMPARE(entries(folder.path()), before);
    QCOMPARE(folder.read(QStringLiteral("DISK.M2I")), oldIndex);
    if (fault == DiskFull) {
        QVERIFY(QFileInfo(folder.filePath(name)).isSymLink());
        QVERIFY(isCharacterDevice("/dev/full"));
    } else {
        QCOMPARE(folder.read(name), oldTarget);
    }
    const QString serving = keepsServing(session);
    QVERIFY2(serving.isEmpty(), qPrintable(serving));
}

void tst_HostFaults::readOnlyFolder_data()
{
    QTest::addColumn<int>("medium");
    QTest::addColumn<QByteArray>("request");
    for (Medium medium : {Host, Index, X00}) {
        QTest::addRow("%s, new file", label(medium)) << int(medium) << saveName(medium, "NEW").toLatin1();
        QTest::addRow("%s, @ over a file", label(medium)) << int(medium) << "@" + saveName(medium, "KEEP").toLatin1();
    }
}

// A folder the program may not write: the save is refused at its open with 26, which the board
// reads back; the folder is as before and LOAD"$" answers. Checked as an unprivileged user.
void tst_HostFaults::readOnlyFolder()
{
    QFETCH(int, medium);
    QFETCH(QByteArray, request);
    const auto m = static_cast<Medium>(medium);
    FolderFixture folder;
    folder.mkdir(QStringLiteral("ro"));
    const QString ro = folder.filePath(QStringLiteral("ro"));
    const QString keep = QDir(ro).filePath(saveName(m, QStringLiteral("KEEP")));
    {
        QFile file(keep);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(oldContents);
    }
    prepare(m, ro, {QStringLiteral("KEEP")});
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody)
            QSKIP("running as root and no user nobody to check a read-only folder with");
        // The files belong to that user and stay writable to it; only the folder is not.
        QVERIFY(handOver(ro, nobody->pw_uid, nobody->pw_gid));
        QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                         | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup
                                                         | QFile::ExeGroup));
    }
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                        | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(ro, readOnly));

    auto check = [&]() -> QString {
        if (!QDir::setCurrent(ro))
            return QStringLiteral("unreachable");
        const QStringList before = entries(ro);
        LoadSession session;
        if (!mount(m, session))
            return QStringLiteral("the medium did not mount");
        const int code = openSave(session, request);
        if (code != CBM::StatusWriteProtectOn)
            return QStringLiteral("save open answered %1, not 26").arg(code);
        sendData(session, "refused bytes");
        session.channels.processCloseCommand();
        const QByteArray close = session.listener.take();
        if (close.startsWith('n'))
            return QStringLiteral("the close of a refused save named a file");
        const QByteArray status = readStatus(session);
        if (status != ":26,WRITE PROTECT ON,00,00\r")
            return QStringLiteral("status read gave ") + QString::fromLatin1(status);
        bool complete = false;
        session.listing("$", &complete);
        if (!complete)
            return QStringLiteral("LOAD\"$\" did not answer");
        if (entries(ro) != before)
            return QStringLiteral("the folder changed: ") + entries(ro).join(QLatin1Char(' '));
        QFile kept(keep);
        if (!kept.open(QIODevice::ReadOnly) || kept.readAll() != oldContents)
            return QStringLiteral("KEEP changed");
        return QString();
    };
    QString message;
    const ChildResult result = runUnprivileged(check, &message);
    QVERIFY(QFile::setPermissions(ro, readOnly | QFile::WriteOwner));
    if (result == ChildNoUser)
        QSKIP("running as root and no user nobody to check a read-only folder with");
    if (result == ChildCannotReach)
        QSKIP("the temporary folder cannot be entered by the user nobody");
    QVERIFY2(result != ChildHung, "the check did not end within 20 s");
    QVERIFY2(result == ChildPassed, qPrintable(message));
}

void tst_HostFaults::fileChangesWhileLoading_data()
{
    QTest::addColumn<int>("medium");
    QTest::addColumn<int>("newSize");   // -1: removed; larger than the file: grown
    QTest::addColumn<bool>("complete"); // whether the whole file as opened arrives
    for (Medium medium : {Host, Index, X00}) {
        QTest::addRow("%s, truncated to nothing", label(medium)) << int(medium) << 0 << false;
        QTest::addRow("%s, truncated half way", label(medium)) << int(medium) << 20000 << false;
        // The open file stays readable after its name is gone.
        QTest::addRow("%s, removed", label(medium)) << int(medium) << -1 << true;
        // The load ends at the size the board was told.
        QTest::addRow("%s, grown", label(medium)) << int(medium) << 50000 << true;
    }
}

// A host file that shrinks, goes or grows while the board loads it: the load ends with an 'E'
// chunk (never a stream without end), a load cut short leaves 22 in the status channel, and the
// program answers the status and LOAD"$" afterwards.
void tst_HostFaults::fileChangesWhileLoading()
{
    QFETCH(int, medium);
    QFETCH(int, newSize);
    QFETCH(bool, complete);
    const auto m = static_cast<Medium>(medium);
    FolderFixture folder;
    const QByteArray original = FolderFixture::pattern(40000, medium);
    const QString name = saveName(m, QStringLiteral("BIG"));
    folder.write(name, m == X00 ? X00Maker::makeX00("BIG", original) : original);
    LoadSession session;
    QVERIFY(makeCurrent(m, session, folder, {QStringLiteral("BIG")}));
    QCOMPARE(session.open(name.toLatin1()), int(Channels::FileReading));

    bool ended = false;
    QByteArray data = readChunks(session, 1, &ended);
    QCOMPARE(data, original.left(254));
    const QString path = folder.filePath(name);
    if (newSize < 0) {
        QVERIFY(QFile::remove(path));
    } else if (newSize > original.size()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write(QByteArray(newSize - original.size(), 'x'));
    } else {
        QVERIFY(QFile::resize(path, newSize));
    }

    data += readChunks(session, original.size() / 254 + 10, &ended);
    QVERIFY2(ended, "the load never ended with an 'E' chunk");
    if (complete) {
        QCOMPARE(data, original);
    } else {
        // The byte that came with the failed read has no meaning; everything before it is the file's.
        QVERIFY(data.size() <= original.size());
        QCOMPARE(data.left(data.size() - 1), original.left(data.size() - 1));
    }
    session.channels.processCloseCommand();
    QVERIFY(session.listener.take().startsWith('N'));
    // A load cut short looks complete to the board; its status says otherwise.
    const int code = complete ? CBM::StatusOk : CBM::StatusReadNoData;
    QCOMPARE(SaveMedia::readStatus(session), ":" + CBM::statusText(code).toLatin1() + ",00,00\r");
    const QString serving = keepsServing(session);
    QVERIFY2(serving.isEmpty(), qPrintable(serving));
}

void tst_HostFaults::namedPipeNeverBlocks_data()
{
    QTest::addColumn<int>("medium");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("code"); // the open state for a load, the status for a save
    QTest::newRow("host folder, load") << int(Host) << 0 << QByteArray("PIPE") << int(Channels::NothingOpen);
    QTest::newRow("host folder, save over it") << int(Host) << 1 << QByteArray("@PIPE") << int(CBM::StatusWriteProtectOn);
    QTest::newRow("M2I index, load") << int(Index) << 0 << QByteArray("PIPE") << int(Channels::NothingOpen);
    QTest::newRow("M2I index, save over it") << int(Index) << 1 << QByteArray("@PIPE") << int(CBM::StatusWriteProtectOn);
}

// A named pipe in the host folder has no writer or reader on the other side: opening it the usual
// way would wait for one, with the whole program. It is refused instead, at once.
void tst_HostFaults::namedPipeNeverBlocks()
{
    QFETCH(int, medium);
    QFETCH(int, channel);
    QFETCH(QByteArray, request);
    QFETCH(int, code);
    FolderFixture folder;
    QCOMPARE(mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("PIPE"))).constData(), 0644), 0);
    LoadSession session;
    QVERIFY(makeCurrent(static_cast<Medium>(medium), session, folder, {QStringLiteral("PIPE")}));
    const QStringList before = entries(folder.path());

    Watchdog watchdog(10);
    if (channel == 0)
        QCOMPARE(session.open(request), code);
    else
        QCOMPARE(openSave(session, request), code);
    QCOMPARE(entries(folder.path()), before);
    const QString serving = keepsServing(session);
    QVERIFY2(serving.isEmpty(), qPrintable(serving));
}

void tst_HostFaults::copyFailure_data()
{
    QTest::addColumn<int>("fault");     // DiskFull, FileTooLarge, or -1 for a missing source
    QTest::addColumn<bool>("existing"); // an old destination is there
    QTest::addColumn<int>("code");
    QTest::newRow("disk full") << int(DiskFull) << false << int(CBM::StatusDiskFull);
    QTest::newRow("write refused over an old file") << int(FileTooLarge) << true << int(CBM::StatusWriteVerify);
    QTest::newRow("missing source, new file") << -1 << false << int(CBM::StatusFileNotFound);
    QTest::newRow("missing source over an old file") << -1 << true << int(CBM::StatusFileNotFound);
}

// The DOS copy replaces its destination only once all of it is written: a failure is answered
// with its status, never 0, and leaves an old destination, or none, as it was.
void tst_HostFaults::copyFailure()
{
    QFETCH(int, fault);
    QFETCH(bool, existing);
    QFETCH(int, code);
    if (fault == DiskFull && !isCharacterDevice("/dev/full"))
        QSKIP("this system has no /dev/full");
    FolderFixture folder;
    folder.write(QStringLiteral("A"), FolderFixture::pattern(5000));
    folder.write(QStringLiteral("B"), "second");
    if (fault == DiskFull)
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), folder.filePath(QStringLiteral("DEST"))));
    if (existing)
        folder.write(QStringLiteral("DEST"), oldContents);
    const QStringList before = entries(folder.path());

    NativeFS fs;
    fs.setCurrentDirectory(QDir::currentPath()); // the fixture's folder
    LogCapture log;
    const QStringList sources = fault < 0 ? QStringList{QStringLiteral("A"), QStringLiteral("MISSING")}
                                          : QStringList{QStringLiteral("A"), QStringLiteral("B")};
    CBM::IOErrorMessage result = CBM::StatusOk;
    {
        FileSizeLimit limit(fault == FileTooLarge ? 2048 : RLIM_INFINITY);
        QVERIFY(limit.active());
        result = fs.copyFiles(sources, QStringLiteral("DEST")).status;
    }
    QCOMPARE(int(result), code);
    QCOMPARE(entries(folder.path()), before);
    if (existing)
        QCOMPARE(folder.read(QStringLiteral("DEST")), oldContents);
    if (fault >= 0)
        QVERIFY(log.containsPrefix(QStringLiteral("E NATIVEFS|Copying to DEST failed: ")));
}

QTEST_GUILESS_MAIN(tst_HostFaults)
#include "tst_hostfaults.moc"

// Tells why a serial port did not open from what the system shows: the device node, its permissions, the
// processes that hold it and the lock files of serial ports.
#include "portproblem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <errno.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <memory>

namespace PortProblem {

namespace {
const QString retrying = QStringLiteral("trying it again every second.");

// The look through the processes is bounded: a machine with more is told about by its lock file only.
constexpr int maxProcesses = 32768;
constexpr int maxDescriptorsLooked = 1 << 20;

QString userName()
{
    if (const passwd* entry = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER", QStringLiteral("$USER"));
}

QString processName(const QString& procDir, qint64 pid)
{
    QFile comm(QStringLiteral("%1/%2/comm").arg(procDir).arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(comm.read(64)).trimmed();
}

QString described(const QString& name, qint64 pid)
{
    return name.isEmpty() ? QStringLiteral("process %1").arg(pid) : QStringLiteral("%1 (process %2)").arg(name).arg(pid);
}

struct DirCloser
{
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The processes whose open descriptors point at target, as far as the system lets this user see them.
QList<qint64> openedBy(const QString& procDir, const QByteArray& target)
{
    QList<qint64> pids;
    const DirHandle proc(::opendir(QFile::encodeName(procDir).constData()));
    if (!proc)
        return pids;
    const qint64 self = ::getpid();
    int processes = 0;
    int looked = 0;
    while (const dirent* entry = ::readdir(proc.get())) {
        bool isPid = false;
        const qint64 pid = QByteArray(entry->d_name).toLongLong(&isPid);
        if (!isPid || pid == self)
            continue;
        if (++processes > maxProcesses || looked > maxDescriptorsLooked)
            break;
        const QByteArray fdDir = QFile::encodeName(procDir) + '/' + entry->d_name + "/fd";
        const DirHandle fds(::opendir(fdDir.constData()));
        if (!fds)
            continue;
        while (const dirent* fd = ::readdir(fds.get())) {
            if (fd->d_name[0] == '.' || ++looked > maxDescriptorsLooked)
                continue;
            char link[4096];
            const QByteArray path = fdDir + '/' + fd->d_name;
            const ssize_t length = ::readlink(path.constData(), link, sizeof link);
            if (length > 0 && QByteArray(link, int(length)) == target) {
                pids << pid;
                break;
            }
        }
    }
    return pids;
}

// The holder a serial port's lock file names (its first line the process, its second the program), when
// that process still lives; the lock is named after the device path with '/' as '_', without "/dev/".
QString lockHolder(const QStringList& lockDirs, const QString& devicePath)
{
    QString lockName = devicePath.startsWith(QLatin1String("/dev/")) ? devicePath.mid(5) : devicePath;
    lockName.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const QString& dir : lockDirs) {
        QFile lock(QDir(dir).filePath(QStringLiteral("LCK..") + lockName));
        if (!lock.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = lock.read(4096).split('\n');
        bool isPid = false;
        const qint64 pid = lines.value(0).trimmed().toLongLong(&isPid);
        if (!isPid || pid <= 0 || pid == ::getpid())
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
            continue;
        return described(QString::fromLocal8Bit(lines.value(1).trimmed()), pid);
    }
    return QString();
}
} // namespace

QString devicePath(const QString& portName)
{
    return QDir::isAbsolutePath(portName) ? portName : QStringLiteral("/dev/") + portName;
}

QString dialoutHint()
{
    return QStringLiteral("add your user to the dialout group: sudo adduser %1 dialout, then log in again")
        .arg(userName());
}

QStringList holdersOf(const QString& path, const SystemPlaces& places)
{
    QStringList holders;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty()) {
        for (qint64 pid : openedBy(places.procDir, QFile::encodeName(canonical)))
            holders << described(processName(places.procDir, pid), pid);
    }
    if (holders.isEmpty()) {
        // A udev link locks under its own name, the device under the device's.
        for (const QString& name : {path, canonical}) {
            const QString holder = name.isEmpty() ? QString() : lockHolder(places.lockDirs, name);
            if (!holder.isEmpty()) {
                holders << holder;
                break;
            }
        }
    }
    return holders;
}

Diagnosis diagnose(const QString& portName, bool permissionRefused, const QString& systemText,
                   const SystemPlaces& places)
{
    if (portName.isEmpty())
        return {Kind::NotChosen, QStringLiteral("No serial port is chosen for the board: choose its port in the "
                                                "settings (or with --port).")};
    const QString path = devicePath(portName);
    if (!QFileInfo::exists(path))
        return {Kind::Missing,
                QStringLiteral("Serial port %1 is not there (is the board plugged in?); %2").arg(portName, retrying)};
    const QByteArray encoded = QFile::encodeName(path);
    if (::access(encoded.constData(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM))
        return {Kind::Forbidden, QStringLiteral("Serial port %1 may not be opened by this user (%2); %3")
                                     .arg(portName, dialoutHint(), retrying)};
    if (permissionRefused) {
        const QStringList holders = holdersOf(path, places);
        const QString who = holders.isEmpty() ? QStringLiteral("another program") : holders.join(QStringLiteral(", "));
        return {Kind::Busy, QStringLiteral("Serial port %1 is held by %2; %3").arg(portName, who, retrying)};
    }
    return {Kind::Other, QStringLiteral("Serial port %1 cannot be opened (%2); %3").arg(portName, systemText, retrying)};
}

} // namespace PortProblem

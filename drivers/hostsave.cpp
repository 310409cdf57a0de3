// Saves that put their file in place in one step when committed and leave nothing behind otherwise.
#include "hostsave.h"

#include "logging/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const QString FAC_SAVE = QStringLiteral("SAVE");

// ".veldrin-save.HOST.PID.RANDOM": hidden, ours, and the process that writes it.
const QString temporaryPrefix = QStringLiteral(".veldrin-save.");

// The machine's name as it goes into a temporary name: letters, digits and '-' only, so that the
// dots still part the name's fields.
QString hostTag()
{
    static const QString tag = [] {
        QString clean;
        for (const QChar c : QSysInfo::machineHostName()) {
            if (clean.size() < 32 && c.unicode() < 0x80 && (c.isLetterOrNumber() || c == QLatin1Char('-')))
                clean += c;
        }
        return clean.isEmpty() ? QStringLiteral("host") : clean;
    }();
    return tag;
}

// A file in folder without a name (Linux's O_TMPFILE): whatever ends the process, it leaves nothing
// behind. -1 where the file system or the system has none (the file gets a temporary name then).
int openUnnamed(const QByteArray& folder)
{
#ifdef O_TMPFILE
    // The commit gives the file its name through its entry in /proc.
    static const bool haveProc = ::access("/proc/self/fd", X_OK) == 0;
    if (haveProc)
        return ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
    Q_UNUSED(folder)
#endif
    return -1;
}

// A name longer than the folder takes (NAME_MAX bytes in the host's encoding) would open: the
// temporary file has a short name of its own. Only the commit would fail, after the board sent
// all its data.
bool nameTooLong(const QFileInfo& target)
{
    const long limit = ::pathconf(QFile::encodeName(target.absolutePath()).constData(), _PC_NAME_MAX);
    return limit > 0 && QFile::encodeName(target.fileName()).size() > limit;
}

bool statOf(const QByteArray& path, struct stat& info, bool followLink)
{
    return (followLink ? ::stat(path.constData(), &info) : ::lstat(path.constData(), &info)) == 0;
}

// Moves from to to unless to exists (then EEXIST); 0 or errno. The kernel's own no-replace rename
// where it has one, else a hard link (which never replaces) and the old name removed; a folder
// that takes neither (some network and FAT mounts take no links) gets a look before the rename.
int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
#ifdef SYS_renameat2
    constexpr unsigned int noReplace = 1; // RENAME_NOREPLACE
    if (::syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), noReplace) == 0)
        return 0;
    if (errno != ENOSYS && errno != EINVAL)
        return errno;
#endif
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    struct stat existing {};
    if (statOf(to, existing, false))
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

} // namespace

bool HostSave::waitsOnOpen(const QString& path)
{
    struct stat info {};
    return statOf(QFile::encodeName(path), info, true) && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

int HostSave::renameNew(const QString& from, const QString& to)
{
    return renameNoReplace(QFile::encodeName(from), QFile::encodeName(to));
}

QString HostSave::errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString HostSave::temporaryName(qint64 pid)
{
    return temporaryPrefix + hostTag() + QLatin1Char('.') + QString::number(pid) + QLatin1Char('.')
        + QString::number(QRandomGenerator::global()->generate(), 16);
}

CBM::IOErrorMessage HostSave::statusOfError(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return CBM::StatusWriteProtectOn;
    case ENAMETOOLONG:
    case EILSEQ:
    case EINVAL:
        return CBM::StatusSyntaxInvalidName;
    case ENOSPC:
    case EDQUOT:
        return CBM::StatusDiskFull;
    case EEXIST:
    case ENOTEMPTY:
        return CBM::StatusFileExists;
    case ENOENT:
        return CBM::StatusFileNotFound;
    default:
        return CBM::StatusWriteVerify;
    }
}

bool HostSave::isTemporaryName(const QString& fileName)
{
    return fileName.startsWith(temporaryPrefix);
}

int HostSave::removeLeftovers(const QString& folder)
{
    struct Handle {
        DIR* dir;
        ~Handle()
        {
            if (dir)
                ::closedir(dir);
        }
    };
    const Handle handle{::opendir(QFile::encodeName(folder).constData())};
    if (!handle.dir)
        return 0;
    const QByteArray prefix = QFile::encodeName(temporaryPrefix + hostTag() + QLatin1Char('.'));
    const int folderFd = ::dirfd(handle.dir);
    int removed = 0;
    // A folder's entries are finite; readdir ends with the last of them.
    while (const dirent* entry = ::readdir(handle.dir)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(prefix))
            continue;
        const QList<QByteArray> rest = name.mid(prefix.size()).split('.');
        bool isNumber = false;
        const qint64 pid = rest.size() == 2 ? rest.at(0).toLongLong(&isNumber) : 0;
        if (!isNumber || pid <= 0 || pid == ::getpid())
            continue;
        // Only a process that is gone: one that runs (or a pid taken since by another program) keeps its file.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        struct stat info {};
        if (::fstatat(folderFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (::unlinkat(folderFd, name.constData(), 0) == 0) {
            ++removed;
            Logging::Log(FAC_SAVE, Logging::LevelWarning,
                         QStringLiteral("Removed %1 (%2 bytes) from %3: an unfinished save of a run that ended during it.")
                             .arg(QFile::decodeName(name))
                             .arg(info.st_size)
                             .arg(folder));
        }
    }
    return removed;
}

HostSave::HostSave() = default;

HostSave::~HostSave()
{
    discard();
}

CBM::IOErrorMessage HostSave::failWith(int error, const QString& what)
{
    m_errorString = what + QStringLiteral(": ") + errorText(error);
    return statusOfError(error);
}

CBM::IOErrorMessage HostSave::open(const QString& path, Mode mode)
{
    discard();
    m_fileName = path;
    m_errorString.clear();
    m_mode = mode;
    m_size = 0;
    m_writeError = 0;

    // QFileInfo follows links: what matters is what the bytes would land in.
    const QFileInfo target(path);
    if (nameTooLong(target)) {
        m_errorString = QStringLiteral("the name is longer than the host takes");
        return CBM::StatusSyntaxInvalidName;
    }
    const QByteArray local = QFile::encodeName(path);
    struct stat own {};
    statOf(local, own, false);
    struct stat info {};
    const bool exists = statOf(local, info, true);
    if (exists && !S_ISREG(info.st_mode)) {
        // A rename over a device would replace the device node itself.
        if (!S_ISCHR(info.st_mode)) {
            m_errorString = QStringLiteral("not a plain file");
            return CBM::StatusWriteProtectOn;
        }
        const int fd = ::open(local.constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return failWith(errno, QStringLiteral("cannot open the device"));
        m_fd = fd;
        m_direct = true;
        return CBM::StatusOk;
    }
    if (exists && !target.isWritable()) {
        m_errorString = QStringLiteral("the file is read-only");
        return CBM::StatusWriteProtectOn;
    }
    // Through a link the file it points to is replaced, the link stays.
    const QString finalPath = exists && S_ISLNK(own.st_mode) ? target.canonicalFilePath() : target.absoluteFilePath();
    m_finalPath = QFile::encodeName(finalPath);
    m_folder = QFile::encodeName(QFileInfo(finalPath).absolutePath());
    // No fallback to writing the target in place when the folder refuses the temporary file: that
    // would bring back the half-written file this class is there to prevent.
    int fd = openUnnamed(m_folder);
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        m_temporaryPath = m_folder + '/' + QFile::encodeName(temporaryName(::getpid()));
        fd = ::open(m_temporaryPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int error = errno;
        m_temporaryPath.clear();
        // The folder refuses new files: for the board that is a protected disk, whatever the name.
        const CBM::IOErrorMessage status =
            failWith(error, QStringLiteral("cannot make a file in %1").arg(QFile::decodeName(m_folder)));
        return status == CBM::StatusWriteVerify ? CBM::StatusFileNotOpen : status;
    }
    // A replaced file keeps its permissions.
    if (exists)
        ::fchmod(fd, info.st_mode & 07777);
    m_fd = fd;
    m_direct = false;
    return CBM::StatusOk;
}

bool HostSave::putc(char c)
{
    if (m_fd < 0 || m_writeError)
        return false;
    m_pending.append(c);
    ++m_size;
    return m_pending.size() < pendingLimit || writeOut();
}

bool HostSave::write(const QByteArray& bytes)
{
    if (m_fd < 0 || m_writeError)
        return false;
    m_pending.append(bytes);
    m_size += bytes.size();
    return m_pending.size() < pendingLimit || writeOut();
}

bool HostSave::writeOut()
{
    // A write that took only part of the bytes is followed by one for the rest, so that a failure
    // comes with its cause (ENOSPC).
    for (qint64 at = 0; at < m_pending.size() && !m_writeError;) {
        const ssize_t written = ::write(m_fd, m_pending.constData() + at, static_cast<size_t>(m_pending.size() - at));
        if (written > 0)
            at += written;
        else if (written == 0)
            m_writeError = ENOSPC;
        else if (errno != EINTR)
            m_writeError = errno;
    }
    m_pending.clear();
    return m_writeError == 0;
}

int HostSave::putInPlace()
{
    if (m_temporaryPath.isEmpty()) {
        // The file has no name yet: a new file gets its name in one step, which never replaces one;
        // a replacing one first gets a temporary name beside the target.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        const QByteArray linkTo =
            m_mode == CreateNew ? m_finalPath : m_folder + '/' + QFile::encodeName(temporaryName(::getpid()));
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, linkTo.constData(), AT_SYMLINK_FOLLOW) != 0)
            return errno;
        if (m_mode == CreateNew)
            return 0;
        m_temporaryPath = linkTo;
    }
    if (m_mode == Replace)
        return ::rename(m_temporaryPath.constData(), m_finalPath.constData()) == 0 ? 0 : errno;
    return renameNoReplace(m_temporaryPath, m_finalPath);
}

CBM::IOErrorMessage HostSave::commit()
{
    if (m_fd < 0)
        return CBM::StatusOk;
    writeOut();
    int error = m_writeError;
    // A file system that reports a full disk only when the data reaches it (network mounts) does so here.
    if (!error && !m_direct && ::fsync(m_fd) != 0 && errno != EINVAL)
        error = errno;
    if (!error && !m_direct)
        error = putInPlace();
    if (::close(m_fd) != 0 && !error && errno != EINTR && m_direct)
        error = errno;
    m_fd = -1;
    if (!m_temporaryPath.isEmpty() && error)
        ::unlink(m_temporaryPath.constData());
    m_temporaryPath.clear();
    m_pending.clear();
    if (!error)
        return CBM::StatusOk;
    // A short file is never put in place.
    if (error == EEXIST) {
        m_errorString = QStringLiteral("another program made a file of that name meanwhile");
        return CBM::StatusFileExists;
    }
    m_errorString = errorText(error);
    const CBM::IOErrorMessage status = statusOfError(error);
    return status == CBM::StatusDiskFull || status == CBM::StatusSyntaxInvalidName ? status : CBM::StatusWriteVerify;
}

void HostSave::closeAndRemove()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporaryPath.isEmpty())
        ::unlink(m_temporaryPath.constData());
    m_temporaryPath.clear();
}

void HostSave::discard()
{
    closeAndRemove();
    m_pending.clear();
    m_size = 0;
    m_writeError = 0;
}

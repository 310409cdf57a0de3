// Saves that replace their target in one step when committed and leave nothing behind otherwise.
#include "hostsave.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A name longer than the folder takes (NAME_MAX bytes in the host's encoding) would open: the
// temporary file has no name yet, or a shorter one. Only the commit would fail, after the board
// sent all its data.
bool nameTooLong(const QFileInfo& target)
{
#ifdef Q_OS_UNIX
    const long limit = ::pathconf(QFile::encodeName(target.absolutePath()).constData(), _PC_NAME_MAX);
    return limit > 0 && QFile::encodeName(target.fileName()).size() > limit;
#else
    Q_UNUSED(target)
    return false;
#endif
}

bool isCharacterDevice(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISCHR(info.st_mode);
#else
    Q_UNUSED(path)
    return false;
#endif
}

} // namespace

bool HostSave::waitsOnOpen(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
#else
    Q_UNUSED(path)
    return false;
#endif
}

HostSave::HostSave() = default;

HostSave::~HostSave()
{
    discard();
}

CBM::IOErrorMessage HostSave::open(const QString& path)
{
    discard();
    m_fileName = path;
    m_errorString.clear();

    // QFileInfo follows links: what matters is what the bytes would land in.
    const QFileInfo target(path);
    if (nameTooLong(target)) {
        m_errorString = QStringLiteral("the name is longer than the host takes");
        return CBM::StatusSyntaxInvalidName;
    }
    std::unique_ptr<QFileDevice> file;
    if (target.exists() && !target.isFile()) {
        // A rename over a device would replace the device node itself.
        if (!isCharacterDevice(path)) {
            m_errorString = QStringLiteral("not a plain file");
            return CBM::StatusWriteProtectOn;
        }
        file.reset(new QFile(path));
        if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return fail(*file);
    } else {
        if (target.exists() && !target.isWritable()) {
            m_errorString = QStringLiteral("the file is read-only");
            return CBM::StatusWriteProtectOn;
        }
        // No fallback to writing the target in place when the folder refuses the temporary file:
        // that would bring back the half-written file this class is there to prevent.
        file.reset(new QSaveFile(path));
        if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return fail(*file);
    }
    m_file = std::move(file);
    m_size = 0;
    m_failed = false;
    return CBM::StatusOk;
}

CBM::IOErrorMessage HostSave::fail(const QFileDevice& file)
{
    m_errorString = file.errorString();
    return CBM::fromFileError(file.error());
}

bool HostSave::putc(char c)
{
    if (!m_file || m_failed)
        return false;
    m_pending.append(c);
    ++m_size;
    return m_pending.size() < pendingLimit || writeOut();
}

bool HostSave::write(const QByteArray& bytes)
{
    if (!m_file || m_failed)
        return false;
    m_pending.append(bytes);
    m_size += bytes.size();
    return m_pending.size() < pendingLimit || writeOut();
}

bool HostSave::writeOut()
{
    // The file layer reports a write that took only part of the bytes as a success without a cause;
    // the rest is written again, so that a failure comes with its cause (ENOSPC: a resource error).
    for (qint64 at = 0; at < m_pending.size() && !m_failed;) {
        const qint64 written = m_file->write(m_pending.constData() + at, m_pending.size() - at);
        if (written <= 0)
            m_failed = true;
        else
            at += written;
    }
    m_pending.clear();
    return !m_failed;
}

CBM::IOErrorMessage HostSave::commit()
{
    if (!m_file)
        return CBM::StatusOk;
    bool written = writeOut();
    const std::unique_ptr<QFileDevice> file = std::move(m_file);

    // A failed write anywhere stops the commit: a short file is never put in place.
    written = written && file->error() == QFileDevice::NoError;
    if (written) {
        if (auto* atomic = qobject_cast<QSaveFile*>(file.get())) {
            written = atomic->commit();
        } else {
            file->close();
            written = file->error() == QFileDevice::NoError;
        }
    }
    if (written)
        return CBM::StatusOk;

    m_errorString = file->errorString();
    const QFileDevice::FileError error = file->error();
    // The temporary file goes with the object; the target was never touched.
    if (auto* atomic = qobject_cast<QSaveFile*>(file.get()))
        atomic->cancelWriting();
    // The file layer reports a full disk (ENOSPC) as a resource error.
    return error == QFileDevice::ResourceError ? CBM::StatusDiskFull : CBM::StatusWriteVerify;
}

void HostSave::discard()
{
    if (auto* atomic = qobject_cast<QSaveFile*>(m_file.get()))
        atomic->cancelWriting();
    // A QSaveFile removes its temporary file when it goes without a commit.
    m_file.reset();
    m_pending.clear();
    m_size = 0;
}

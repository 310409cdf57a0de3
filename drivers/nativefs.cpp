// The host-folder driver: listings, reads, writes and file management in the folder it serves.
#include "nativefs.h"

#include "diskformat.h"
#include "hostfiletype.h"
#include "listingline.h"
#include "logging/logger.h"
#include "x00fs.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <cstring>

namespace {
const QString FAC_NATIVEFS = QStringLiteral("NATIVEFS");

// A folder has no disk id; its header shows one, and the DOS type of a 1541's disks.
const QString strFolderIdAndDos = QStringLiteral("PC 2A");
} // namespace

NativeFS::NativeFS() = default;

NativeFS::~NativeFS() = default;

QStringList NativeFS::extension() const
{
    return {};
}

bool NativeFS::mountHostImage(const QString& hostPath)
{
    return fopen(hostPath);
}

void NativeFS::unmountHostImage()
{
    // A save still open here was never closed by the board: it must not replace anything.
    m_save.discard();
    if (!m_hostFile.fileName().isEmpty() && m_hostFile.isOpen())
        m_hostFile.close();
    m_status = 0;
}

bool NativeFS::supportsListing() const
{
    return true;
}

bool NativeFS::sendListing(ISendLine& out)
{
    // The folder the board is in, by its logical path: a folder entered through a link is named by the
    // link, and a configured folder that is not there lists nothing.
    const QDir current(folder());
    out.send(0, ListingLine::header(QFileInfo(folder()).fileName().toUpper(), strFolderIdAndDos));

    const QVector<HostNames::Listed> entries = m_names.listed(current);
    Logging::Log(FAC_NATIVEFS, Logging::LevelInfo,
                 entries.size() == 1 ? QStringLiteral("Listing 1 entry.")
                                     : QStringLiteral("Listing %1 entries.").arg(entries.size()));
    ListingLine::Entry line;
    for (const HostNames::Listed& entry : entries) {
        line.name = entry.shownName;
        line.type = entry.type;
        line.blocks = ListingLine::blocksOf(entry.loadBytes);
        out.send(static_cast<short>(line.blocks), ListingLine::file(line));
    }
    // What the host file system has room for, as whole blocks.
    const QStorageInfo storage(current.path());
    const qint64 available = storage.isValid() ? storage.bytesAvailable() : 0;
    out.send(static_cast<short>(ListingLine::freeBlocksOf(available)), ListingLine::blocksFree());
    return true;
}

bool NativeFS::supportsMediaInfo() const
{
    return true;
}

bool NativeFS::sendMediaInfo(ISendLine& out)
{
    Logging::Log(FAC_NATIVEFS, Logging::LevelInfo, QStringLiteral("sendMediaInfo."));
    out.send(0, QStringLiteral("NATIVE FS ACTIVE."));
    // Where the board is, as the board sees its world: the host's own path is none of its business.
    const QString where = m_folder ? m_folder->currentForBoard() : folder();
    out.send(1, QStringLiteral("CURRENT DIR: %1").arg(where.toUpper()));
    out.send(2, QStringLiteral("HELLO FROM ARDUINO!"));
    return true;
}

CBM::IOErrorMessage NativeFS::cmdChannel(const QString&)
{
    return CBM::StatusDriveNotReady;
}

bool NativeFS::fopen(const QString& name)
{
    unmountHostImage();
    const QString path = hostPath(name);
    m_hostFile.setFileName(path);
    m_readBuffer.clear();
    m_readBufferPos = 0;
    const bool opened = !HostSave::waitsOnOpen(path) && m_hostFile.open(QIODevice::ReadOnly);
    m_status = opened ? FILE_OPEN : 0;
    m_readSize = opened ? m_hostFile.size() : 0;
    return opened;
}

CBM::IOErrorMessage NativeFS::fopenWrite(const QString& name, bool replace, unsigned char type)
{
    unmountHostImage();
    // The board names a file in this folder; a separator or a dot name would let it write elsewhere.
    if (CBM::isUnsafeHostName(name))
        return CBM::StatusSyntaxInvalidName;
    // A 1541 takes no pattern for the name of a file it writes.
    if (HostNames::hasWildcards(name))
        return CBM::StatusSyntaxInvalidName;
    // The file the listing shows under that name is the one replaced, whatever its letter case. A SEQ or
    // USR file keeps its type in its ending; one that has no ending was saved before types were kept and
    // is replaced under its own name.
    const QString base = HostNames::withoutTypeSuffix(name);
    const QString typedName = HostFileType::typeOf(base) == type ? base : HostFileType::hostName(base, type);
    const QDir here(folder());
    QString existing = m_names.findExact(typedName, here);
    if (existing.isEmpty() && type != DiskLayout::typePrg) {
        const QString untyped = m_names.findExact(base, here);
        if (!untyped.isEmpty() && HostFileType::typeOf(untyped) == DiskLayout::typePrg)
            existing = untyped;
    }
    if (!replace) {
        // One Commodore name, one file: a file of that name of another type is there already.
        for (const unsigned char other : {DiskLayout::typePrg, DiskLayout::typeSeq, DiskLayout::typeUsr}) {
            if (!m_names.findExact(HostFileType::hostName(HostFileType::cbmName(typedName), other), here).isEmpty())
                return CBM::StatusFileExists;
        }
        if (!existing.isEmpty())
            return CBM::StatusFileExists;
    }
    const QString target = hostPath(existing.isEmpty() ? typedName : existing);
    m_hostFile.setFileName(target);
    // Without '@' the save makes a new file: one that another program puts there meanwhile stays.
    const CBM::IOErrorMessage opened = m_save.open(target, replace ? HostSave::Replace : HostSave::CreateNew);
    m_status = opened == CBM::StatusOk ? FILE_OPEN : 0;
    return opened;
}

CBM::IOErrorMessage NativeFS::commitWrite()
{
    return commitSave(FAC_NATIVEFS);
}

CBM::IOErrorMessage NativeFS::commitSave(const QString& facility)
{
    if (!m_save.isOpen())
        return CBM::StatusOk;
    const CBM::IOErrorMessage committed = m_save.commit();
    if (committed != CBM::StatusOk) {
        Logging::Log(facility, Logging::LevelError,
                     QStringLiteral("Saving %1 failed: %2")
                         .arg(m_save.fileName(), m_save.errorString()));
    }
    return committed;
}

bool NativeFS::cancelWrite()
{
    if (m_save.isOpen())
        unmountHostImage();
    return true;
}

QString NativeFS::openedFileName() const
{
    // A file of the folder by its name, as the board named it; one elsewhere by its path.
    const QString path = m_hostFile.fileName();
    const QFileInfo file(path);
    return file.path() == folder() ? file.fileName() : path;
}

int NativeFS::openedFileType() const
{
    // Only an ending says a type; every other file is what the board asks it to be.
    const QString name = QFileInfo(m_hostFile.fileName()).fileName();
    const unsigned char type = HostFileType::typeOf(name);
    return type == DiskLayout::typePrg ? -1 : type;
}

QString NativeFS::folder() const
{
    return m_folder ? m_folder->current() : m_dir;
}

QString NativeFS::hostPath(const QString& name) const
{
    // A folder that is not set resolves nothing: the name stays relative to no folder at all.
    const QString here = folder();
    if (QDir::isAbsolutePath(name) || here.isEmpty())
        return QDir::isAbsolutePath(name) ? name : QString();
    return QDir(here).filePath(name);
}

unsigned short NativeFS::openedFileSize() const
{
    if (m_save.isOpen())
        return static_cast<unsigned short>(m_save.size());
    return static_cast<unsigned short>(m_hostFile.size());
}

bool NativeFS::fileExists(const QString& name)
{
    const QString found = m_names.find(name, QDir(folder()));
    return !found.isEmpty() && QFileInfo::exists(hostPath(found));
}

WriteResult NativeFS::renameFile(const QString& oldName, const QString& newName)
{
    if (CBM::isUnsafeHostName(oldName) || CBM::isUnsafeHostName(newName))
        return WriteResult::refused(CBM::StatusSyntaxInvalidName);
    const QString found = m_names.find(oldName, QDir(folder()));
    if (found.isEmpty())
        return WriteResult::refused(CBM::StatusFileNotFound);
    // Never over a file of the new name, even one that another program made since the board's command was checked.
    const int error = HostSave::renameNew(hostPath(found), hostPath(newName));
    if (error == 0)
        return {};
    const WriteResult failed = WriteResult::failure(HostSave::statusOfError(error), HostSave::errorText(error));
    Logging::Log(FAC_NATIVEFS, Logging::LevelError, QStringLiteral("Renaming %1 to %2 failed: %3").arg(found, newName, failed.cause));
    return failed;
}

WriteResult NativeFS::copyFiles(const QStringList& sources, const QString& destination)
{
    if (CBM::isUnsafeHostName(destination))
        return WriteResult::refused(CBM::StatusSyntaxInvalidName);
    for (const QString& source : sources) {
        if (CBM::isUnsafeHostName(source))
            return WriteResult::refused(CBM::StatusSyntaxInvalidName);
    }

    // Like a save, the copy replaces the destination only once it is complete: a missing source
    // or a full disk leaves the old destination, or none, as it was.
    HostSave target;
    const CBM::IOErrorMessage opened = target.open(hostPath(destination), HostSave::CreateNew);
    if (opened != CBM::StatusOk) {
        Logging::Log(FAC_NATIVEFS, Logging::LevelError,
                     QStringLiteral("Copying to %1 failed: %2").arg(destination, target.errorString()));
        return WriteResult::failure(opened, target.errorString());
    }
    for (const QString& source : sources) {
        const QString found = m_names.find(source, QDir(folder()));
        QFile input(found.isEmpty() ? QString() : hostPath(found));
        if (HostSave::waitsOnOpen(input.fileName()) || !input.open(QIODevice::ReadOnly))
            return WriteResult::failure(CBM::StatusFileNotFound, QStringLiteral("%1 is not there to read").arg(source));
        // In blocks, and no more than the size the source had when opened: a device that gives
        // bytes for ever copies nothing.
        constexpr qint64 copyBlockSize = 65536;
        for (qint64 left = input.size(); left > 0;) {
            const QByteArray block = input.read(qMin(copyBlockSize, left));
            // A source that ends before its size (it shrank, or cannot be read) would make a short copy.
            if (block.isEmpty()) {
                const QString cause = QStringLiteral("%1 could not be read to its end").arg(source);
                Logging::Log(FAC_NATIVEFS, Logging::LevelError, QStringLiteral("Copying to %1 failed: %2").arg(destination, cause));
                return WriteResult::failure(CBM::StatusReadNoData, cause);
            }
            // A failed write ends the copy; the commit below reports it.
            if (!target.write(block))
                break;
            left -= block.size();
        }
    }
    const CBM::IOErrorMessage committed = target.commit();
    if (committed == CBM::StatusOk)
        return {};
    Logging::Log(FAC_NATIVEFS, Logging::LevelError, QStringLiteral("Copying to %1 failed: %2").arg(destination, target.errorString()));
    return WriteResult::failure(committed, target.errorString());
}

bool NativeFS::deleteFile(const QString& name)
{
    if (CBM::isUnsafeHostName(name))
        return false;
    const QStringList found = m_names.findFiles(name, QDir(folder()));
    return !found.isEmpty() && QFile::remove(hostPath(found.first()));
}

WriteResult NativeFS::deleteFiles(const QString& pattern)
{
    if (CBM::isUnsafeHostName(pattern))
        return {};
    WriteResult result;
    const QStringList found = m_names.findFiles(pattern, QDir(folder()));
    for (const QString& name : found) {
        const QString file = hostPath(name);
        QFile removal(file);
        if (removal.remove()) {
            ++result.files;
            continue;
        }
        // The rest stays: a drive stops a scratch at its first error too.
        const QFileInfo folder(QFileInfo(file).absolutePath());
        result.status = folder.isWritable() ? CBM::StatusWriteVerify : CBM::StatusWriteProtectOn;
        result.cause = removal.errorString();
        Logging::Log(FAC_NATIVEFS, Logging::LevelError,
                     QStringLiteral("Scratching %1 failed: %2").arg(name, result.cause));
        break;
    }
    return result;
}

bool NativeFS::refillReadBuffer()
{
    constexpr qint64 readBlockSize = 4096;
    // Never beyond the size the board was told: a file that grows meanwhile still ends there.
    const qint64 left = m_readSize - m_hostFile.pos();
    m_readBuffer = m_hostFile.isOpen() && left > 0 ? m_hostFile.read(qMin(readBlockSize, left)) : QByteArray();
    m_readBufferPos = 0;
    return !m_readBuffer.isEmpty();
}

char NativeFS::getc()
{
    if (m_readBufferPos >= m_readBuffer.size() && !refillReadBuffer()) {
        m_status = FILE_EOF;
        return 0;
    }
    return m_readBuffer.at(m_readBufferPos++);
}

bool NativeFS::isEOF() const
{
    if (!m_hostFile.isOpen())
        return true;
    if (m_readBufferPos < m_readBuffer.size())
        return false;
    // After a failed read (the file shrank on disk) nothing more will come: end here rather than feed the board forever.
    if (m_status & FILE_EOF)
        return true;
    return m_hostFile.pos() >= m_readSize;
}

int NativeFS::copyBytesBeforeEnd(char* data, int maxBytes)
{
    // isEOF() stays false for every buffered byte but the last while the file is open; a closed file ends
    // after any byte, and an empty block is getc()'s to refill or end.
    const int buffered = m_readBuffer.size() - m_readBufferPos;
    if (buffered <= 1 || !m_hostFile.isOpen())
        return 0;
    const int n = qMin(buffered - 1, maxBytes);
    std::memcpy(data, m_readBuffer.constData() + m_readBufferPos, static_cast<size_t>(n));
    m_readBufferPos += n;
    return n;
}

bool NativeFS::readEndedEarly() const
{
    return m_hostFile.isOpen() && (m_status & FILE_EOF) && m_hostFile.pos() < m_readSize;
}

bool NativeFS::putc(char c)
{
    return m_save.putc(c);
}

bool NativeFS::close()
{
    commitWrite();
    unmountHostImage();
    return true;
}

bool NativeFS::setCurrentDirectory(const QString& dir)
{
    // A folder can be served when it can be entered: the test a change of directory would make,
    // without moving the process. A relative name is a folder of the one served now.
    const QString path = QDir::isAbsolutePath(dir) ? dir : hostPath(dir);
    const QFileInfo info(path);
    if (!path.isEmpty() && info.isDir() && info.isExecutable()) {
        m_dir = QDir::cleanPath(path);
        // What an earlier run left of its saves here goes before the board sees the folder.
        HostSave::removeLeftovers(m_dir);
        return true;
    }
    Logging::Log(FAC_NATIVEFS, Logging::LevelWarning,
                 QStringLiteral("The folder %1 cannot be opened; the board sees no files until it can.").arg(dir));
    return false;
}

void NativeFS::setListingFilters(const QString& filters, bool showDirectories)
{
    m_names.setListingFilters(filters, showDirectories);
}

CBM::IOErrorMessage NativeFS::openRelative(const QString& name, int recordLength, RelativeFile& file)
{
    if (folder().isEmpty())
        return CBM::StatusDriveNotReady;
    QString hostName = m_names.find(name, QDir(folder()));
    if (hostName.isEmpty() || !QFileInfo(hostPath(hostName)).isFile()) {
        if (recordLength <= 0)
            return CBM::StatusFileNotFound;
        if (name.isEmpty())
            return CBM::StatusSyntaxNoFileName;
        if (CBM::isUnsafeHostName(name) || HostNames::hasWildcards(name) || name.contains(QLatin1Char(',')))
            return CBM::StatusSyntaxInvalidName;
        if (recordLength > RelativeFile::maxRecordLength)
            return CBM::StatusSyntaxError;
        // As a drive makes it: the empty records of one block.
        QByteArray records(DiskLayout::dataPerBlock / recordLength * recordLength, '\0');
        RelativeFile::fillEmpty(records, 0, recordLength);
        hostName = name + QStringLiteral(".R00");
        HostSave save;
        // Another program's file of that name stays.
        CBM::IOErrorMessage made = save.open(hostPath(hostName), HostSave::CreateNew);
        if (made == CBM::StatusOk) {
            save.write(x00FS::relativeHeader(name, recordLength) + records);
            made = save.commit();
        }
        Logging::Log(FAC_NATIVEFS, made == CBM::StatusOk ? Logging::LevelSuccess : Logging::LevelError,
                     made == CBM::StatusOk ? QStringLiteral("Created the relative file %1 (records of %2 bytes).").arg(hostName).arg(recordLength)
                                           : QStringLiteral("Creating the relative file %1 failed: %2").arg(hostName, save.errorString()));
        if (made != CBM::StatusOk)
            return made;
    }
    QString cbmName;
    int length = 0;
    QByteArray records;
    const CBM::IOErrorMessage read = x00FS::readRelative(hostPath(hostName), cbmName, length, records);
    if (read != CBM::StatusOk)
        return read;
    if (recordLength > 0 && recordLength != length)
        return CBM::StatusRecordNotPresent;
    file = RelativeFile(hostName, length, records);
    return CBM::StatusOk;
}

CBM::IOErrorMessage NativeFS::storeRelative(RelativeFile& file)
{
    if (!file.isChanged())
        return CBM::StatusOk;
    const QString path = hostPath(file.name());
    QString cbmName;
    int length = 0;
    QByteArray records;
    // The header as it is on the host now: another program may have renamed the Commodore name.
    const CBM::IOErrorMessage current = x00FS::readRelative(path, cbmName, length, records);
    if (current != CBM::StatusOk || length != file.recordLength())
        return CBM::StatusFileNotFound;
    HostSave save;
    CBM::IOErrorMessage stored = save.open(path, HostSave::Replace);
    if (stored == CBM::StatusOk) {
        save.write(x00FS::relativeHeader(cbmName, length) + file.data());
        stored = save.commit();
    }
    if (stored != CBM::StatusOk) {
        Logging::Log(FAC_NATIVEFS, Logging::LevelError, QStringLiteral("Writing records of %1 failed: %2").arg(file.name(), save.errorString()));
        file.stored(records);
        return stored;
    }
    file.stored(file.data());
    return CBM::StatusOk;
}

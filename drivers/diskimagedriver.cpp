// The disk image driver: directory walk, listing, media summary, file reads along block chains, and writes.
#include "diskimagedriver.h"

#include "d64doctor.h"
#include "hostsave.h"
#include "listingline.h"
#include "logging/logger.h"

#include <QDateTime>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <algorithm>
#include <bitset>
#include <cstring>

namespace {
using namespace DiskLayout;

constexpr unsigned int dataBytesPerBlock = dataPerBlock;

const QByteArray newImageId = QByteArrayLiteral("01");

// A save's name may end in a type (",P" ",S" ",U") and a mode (",W"), as a 1541 reads them.
unsigned char takeTypeSuffix(QString& name)
{
    unsigned char type = closedBit | typePrg;
    for (int pieces = 0; pieces < 2; ++pieces) {
        if (name.size() < 2 || name.at(name.size() - 2) != QLatin1Char(','))
            break;
        const QChar letter = name.at(name.size() - 1).toUpper();
        if (letter == QLatin1Char('S'))
            type = closedBit | typeSeq;
        else if (letter == QLatin1Char('U'))
            type = closedBit | typeUsr;
        else if (letter != QLatin1Char('P') && letter != QLatin1Char('W'))
            break;
        name.chop(2);
    }
    return type;
}
} // namespace

DiskImageDriver::DirEntry::DirEntry()
    : m_bytes {}
{
}

unsigned short DiskImageDriver::DirEntry::numBlocks() const
{
    return static_cast<unsigned short>(m_bytes[slotBlocks] | (m_bytes[slotBlocks + 1] << 8));
}

unsigned short DiskImageDriver::DirEntry::sizeBytes() const
{
    return static_cast<unsigned short>(numBlocks() * dataBytesPerBlock);
}

DiskImageDriver::DiskImageDriver(const DiskFormat& format, const QString& hostPath)
    : m_format(format)
    , m_facility(format.name())
    , m_disk(format)
    , m_blocksInImage(0)
    , m_block(nullptr)
    , m_position(linkSize)
    , m_walk(nullptr, 0, format)
    , m_dirBroken(false)
    , m_dirEndedByMark(false)
    , m_dirBreakLogged(false)
    , m_chainPos(0)
    , m_fileLength(0)
    , m_remaining(0)
    , m_fileStatus(CBM::StatusOk)
    , m_writable(false)
    , m_writeBlocked(false)
    , m_saving(false)
    , m_saveType(0)
    , m_saveReplace(false)
    , m_saveTooLong(false)
{
    if (!hostPath.isEmpty())
        mountHostImage(hostPath);
}

DiskImageDriver::~DiskImageDriver()
{
    unmountHostImage();
}

QStringList DiskImageDriver::extension() const
{
    return {m_format.name()};
}

bool DiskImageDriver::mountHostImage(const QString& hostPath)
{
    unmountHostImage();
    m_hostFile.setFileName(hostPath);
    if (readImage()) {
        m_status = IMAGE_OK;
        m_openedName = QStringLiteral("Image: ") + hostPath;
        return true;
    }
    unmountHostImage();
    m_openedName.clear();
    return false;
}

DiskImageDriver::HostStamp DiskImageDriver::stampOf(const QString& path)
{
    HostStamp stamp;
#ifdef Q_OS_UNIX
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return stamp;
    stamp.size = info.st_size;
    stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.inode = info.st_ino;
    stamp.device = info.st_dev;
#else
    const QFileInfo info(path);
    if (!info.exists())
        return stamp;
    stamp.size = info.size();
    stamp.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
#endif
    return stamp;
}

bool DiskImageDriver::readImage()
{
    const QString path = m_hostFile.fileName();
    // Taken before the read: a change while it runs shows at the next look.
    const HostStamp stamp = stampOf(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Any other size (an image of another drive, a cut copy) would be read as a disk it is not.
    const DiskFormat::ImageSize* size = m_format.sizeOf(file.size());
    if (!size)
        return false;
    const int blocks = m_format.blocksOf(size->tracks);
    const QByteArray image = file.read(static_cast<qint64>(blocks) * blockSize);
    const QByteArray errorBytes = file.readAll();
    if (image.size() != blocks * blockSize || image.size() + errorBytes.size() != size->bytes)
        return false;

    // A file being read ends here: the blocks it was opened on are gone.
    if ((m_status & FILE_OPEN) && !m_saving) {
        m_remaining = 0;
        m_status |= FILE_EOF;
    }
    m_disk.load(image);
    m_errorBytes = errorBytes;
    m_blocksInImage = blocks;
    m_stamp = stamp;
    judgeImage();
    // The summary of the media reads the size of the file now there.
    m_hostFile.close();
    m_hostFile.open(QIODevice::ReadOnly);
    return true;
}

void DiskImageDriver::judgeImage()
{
    const QVector<D64Doctor::Finding> findings = D64Doctor::examine(m_disk.blocks(), m_format);
    if (!findings.isEmpty())
        Logging::Log(m_facility, Logging::LevelWarning, D64Doctor::summary(QFileInfo(m_hostFile.fileName()).fileName(), findings));
    m_dirBreakLogged = false;
    for (const D64Doctor::Finding& finding : findings)
        m_dirBreakLogged = m_dirBreakLogged || finding.problem == D64Doctor::Problem::DirectoryEnds;
    // The walk for the mark uses the status bits of a listing; a save or a read in progress keeps its own.
    const unsigned char status = m_status;
    m_status = IMAGE_OK;
    m_writeBlocked = D64Doctor::refusesWriting(findings) || directoryEndsByMark();
    m_status = static_cast<unsigned char>(status | IMAGE_OK);
}

bool DiskImageDriver::followHostFile()
{
    if (!(m_status & IMAGE_OK) || stampOf(m_hostFile.fileName()) == m_stamp)
        return true;
    const QString name = QFileInfo(m_hostFile.fileName()).fileName();
    if (readImage()) {
        Logging::Log(m_facility, Logging::LevelInfo, QStringLiteral("%1 was changed on the host; read it again.").arg(name));
        return true;
    }
    Logging::Log(m_facility, Logging::LevelWarning,
                 QStringLiteral("%1 was changed on the host and is no %2 image now; serving the disk as it was read.")
                     .arg(name, m_format.name()));
    return false;
}

bool DiskImageDriver::currentBeforeChange()
{
    if (!followHostFile())
        return false;
    // The same size and time do not prove the same bytes (a write within the clock's step, a
    // program that sets the time back): the bytes decide.
    QFile file(m_hostFile.fileName());
    const qint64 blocksBytes = qint64(m_disk.blockCount()) * blockSize;
    bool same = file.open(QIODevice::ReadOnly) && file.size() == blocksBytes + m_errorBytes.size();
    for (qint64 at = 0; same && at < blocksBytes;) {
        const QByteArray piece = file.read(std::min<qint64>(65536, blocksBytes - at));
        same = !piece.isEmpty() && std::memcmp(piece.constData(), m_disk.data() + at, static_cast<size_t>(piece.size())) == 0;
        at += piece.size();
    }
    same = same && file.readAll() == m_errorBytes;
    if (same)
        return true;
    Logging::Log(m_facility, Logging::LevelInfo,
                 QStringLiteral("%1 was changed on the host; read it again before the change.").arg(QFileInfo(file.fileName()).fileName()));
    return readImage();
}

void DiskImageDriver::unmountHostImage()
{
    if (!m_hostFile.fileName().isEmpty() && m_hostFile.isOpen())
        m_hostFile.close();
    m_status = 0;
    m_disk.clear();
    m_walk = m_disk.directory();
    m_errorBytes.clear();
    m_blocksInImage = 0;
    m_dirBreakLogged = false;
    m_writeBlocked = false;
    m_saving = false;
    m_saveData.clear();
    m_block = nullptr;
    m_chain.clear();
    m_fileLength = 0;
    m_remaining = 0;
    m_fileStatus = CBM::StatusOk;
}

bool DiskImageDriver::supportsListing() const
{
    return true;
}

bool DiskImageDriver::supportsMediaInfo() const
{
    return true;
}

int DiskImageDriver::blockIndex(unsigned char track, unsigned char sector)
{
    return DiskFormat::d64().blockIndex(track, sector);
}

bool DiskImageDriver::blockInImage(unsigned char track, unsigned char sector) const
{
    // The sector is not checked against the track's sector count here; the image bound catches the rest.
    const int index = m_format.blockIndex(track, sector);
    return index >= 0 && index < m_blocksInImage;
}

void DiskImageDriver::enterBlock(int index)
{
    m_block = m_disk.block(index);
    m_position = linkSize;
}

bool DiskImageDriver::seekBlock(unsigned char track, unsigned char sector)
{
    if (!(m_status & IMAGE_OK) || !blockInImage(track, sector))
        return false;
    enterBlock(m_format.blockIndex(track, sector));
    return true;
}

bool DiskImageDriver::seekFirstDir()
{
    if (!(m_status & IMAGE_OK))
        return false;
    m_dirBroken = false;
    m_dirEndedByMark = false;
    m_status = IMAGE_OK | DIR_OPEN;
    m_walk = m_disk.directory();
    return m_walk.end() == DirectoryWalk::End::Running;
}

bool DiskImageDriver::getDirEntry(DirEntry& entry)
{
    if ((m_status & (IMAGE_OK | DIR_OPEN | DIR_EOF)) != (IMAGE_OK | DIR_OPEN))
        return false;
    int block = 0;
    int offset = 0;
    if (m_walk.next(block, offset)) {
        std::copy_n(m_disk.block(block) + offset, slotSize, entry.m_bytes.begin());
        return true;
    }
    m_status |= DIR_EOF;
    const DirectoryWalk::End end = m_walk.end();
    m_dirEndedByMark = end == DirectoryWalk::End::Mark;
    m_dirBroken = end != DirectoryWalk::End::Mark && end != DirectoryWalk::End::ChainEnd;
    // The mount's image check has named such a break already; every listing would only repeat it.
    if (m_dirBroken && !m_dirBreakLogged) {
        Logging::Log(m_facility, Logging::LevelWarning,
                     QStringLiteral("Directory link to track %1 sector %2 %3; the directory ends there.")
                         .arg(QString::number(m_walk.brokenTrack()), QString::number(m_walk.brokenSector()),
                              end == DirectoryWalk::End::LeavesImage  ? QStringLiteral("lies outside the image")
                              : end == DirectoryWalk::End::IntoSystem ? QStringLiteral("runs into the BAM")
                                                                      : QStringLiteral("loops back")));
    }
    return false;
}

bool DiskImageDriver::directoryEndsByMark()
{
    // A walk of the listing stops at such a mark inside a block; a drive would go on behind it, so a
    // change of the directory could land where no listing shows it.
    DirEntry entry;
    if (!seekFirstDir())
        return false;
    while (getDirEntry(entry)) {
    }
    const bool ended = m_dirEndedByMark;
    m_status = IMAGE_OK;
    return ended;
}

bool DiskImageDriver::seekToDiskName()
{
    if (!(m_status & IMAGE_OK))
        return false;
    m_status = IMAGE_OK;
    if (!seekBlock(m_format.dirTrack(), m_format.headerSector()))
        return false;
    m_position = static_cast<unsigned int>(m_format.headerNameOffset());
    return true;
}

bool DiskImageDriver::sendListing(ISendLine& out)
{
    followHostFile();
    if (!seekToDiskName()) {
        out.send(0, QStringLiteral("ERROR: ") + m_format.name());
        return true;
    }

    // The header's name field: the disk name, two shifted spaces, the id, a shifted space, the DOS type.
    QString diskName;
    QString idAndDos;
    const unsigned char* field = m_block + m_format.headerNameOffset();
    for (int i = 0; i < nameLength; ++i)
        diskName += QChar(field[i]);
    for (int i = headerIdOffset; i < headerBytes; ++i)
        idAndDos += QChar(field[i]);
    out.send(0, ListingLine::header(diskName, idAndDos));
    const auto freeBlocks = static_cast<unsigned short>(m_disk.blocksFree());

    DirEntry entry;
    seekFirstDir();
    while (getDirEntry(entry)) {
        // Type byte 0 is a scratched file or an empty slot; everything else shows, directory art
        // without blocks (track 0) included, as a 1541 lists it.
        if (entry.type() == 0)
            continue;
        ListingLine::Entry line;
        line.blocks = entry.numBlocks();
        for (int i = 0; i < nameLength; ++i)
            line.name += QChar(entry.nameByte(i));
        const unsigned char type = entry.type();
        line.type = ListingLine::typeName(type);
        line.unclosed = !(type & closedBit);
        line.locked = type & lockedBit;
        out.send(static_cast<short>(line.blocks), ListingLine::file(line));
    }
    const bool intact = !m_dirBroken && (m_status & IMAGE_OK);
    out.send(static_cast<short>(freeBlocks), ListingLine::blocksFree());
    return intact;
}

bool DiskImageDriver::sendMediaInfo(ISendLine& out)
{
    followHostFile();
    Logging::Log(m_facility, Logging::LevelInfo, QStringLiteral("sendMediaInfo."));
    out.send(0, QStringLiteral("%1 FS -> %2").arg(m_format.name(), QFileInfo(m_hostFile.fileName()).fileName().toUpper()));
    out.send(1, QStringLiteral("FILE SIZE: %1").arg(m_hostFile.size()));
    int entries = 0;
    DirEntry entry;
    seekFirstDir();
    while (getDirEntry(entry))
        ++entries;
    out.send(2, QStringLiteral("%1 ENTRIES IN IMAGE.").arg(entries));
    return true;
}

bool DiskImageDriver::matchesName(const QString& name, const DirEntry& entry) const
{
    return DiskImage::matchesName(name, entry.name());
}

bool DiskImageDriver::blockReadable(unsigned char track, unsigned char sector) const
{
    return blockInImage(track, sector) && m_format.hasSector(track, sector);
}

QString DiskImageDriver::whyUnreadable(unsigned char track, unsigned char sector) const
{
    if (track == 0)
        return QStringLiteral("is no block (track 0)");
    return blockInImage(track, sector) ? QStringLiteral("names a sector its track does not have")
                                       : QStringLiteral("lies outside the image");
}

void DiskImageDriver::buildFileChain(const DirEntry& entry, const QString& name)
{
    m_chain.clear();
    m_fileStatus = CBM::StatusOk;
    std::bitset<DiskFormat::mostBlocks> visited;
    unsigned char track = entry.track();
    unsigned char sector = entry.sector();
    unsigned int lastBlockBytes = dataBytesPerBlock;
    // Each pass adds a block not seen before, so the chain never holds more blocks than the image.
    while (m_chain.size() < m_blocksInImage) {
        const int index = blockReadable(track, sector) ? m_format.blockIndex(track, sector) : -1;
        if (index < 0 || visited.test(static_cast<size_t>(index))) {
            Logging::Log(m_facility, Logging::LevelWarning,
                         QStringLiteral("File %1: link to track %2 sector %3 %4; the file ends there.")
                             .arg(name, QString::number(track), QString::number(sector),
                                  index >= 0 ? QStringLiteral("loops back") : whyUnreadable(track, sector)));
            // The bytes before the break are served; the status tells the board that more was promised.
            m_fileStatus = CBM::StatusIllegalTrackSector;
            break;
        }
        visited.set(static_cast<size_t>(index));
        const unsigned char* link = m_disk.block(index);
        m_chain.append(static_cast<unsigned short>(index));
        if (link[linkTrack] == 0) {
            // The last block uses bytes 2 up to the offset in its second link byte.
            const unsigned int lastUsed = link[linkSector];
            lastBlockBytes = lastUsed >= linkSize ? lastUsed - 1 : 0;
            break;
        }
        track = link[linkTrack];
        sector = link[linkSector];
    }
    m_fileLength = m_chain.isEmpty() ? 0 : static_cast<unsigned int>(m_chain.size() - 1) * dataBytesPerBlock + lastBlockBytes;
}

bool DiskImageDriver::fopen(const QString& name)
{
    followHostFile();
    m_openedName.clear();
    m_fileStatus = CBM::StatusOk;
    if (m_status & IMAGE_OK)
        seekFirstDir();
    DirEntry entry;
    while (getDirEntry(entry)) {
        // SEQ, PRG and USR files load alike; DEL and REL entries never open.
        const unsigned char kind = entry.type() & typeMask;
        if (entry.type() == 0 || kind < typeSeq || kind > typeUsr || !matchesName(name, entry))
            continue;
        if (!blockReadable(entry.track(), entry.sector())) {
            // Directory art and broken entries: a pattern goes on to the next match, and when none
            // follows the board learns why the name did not open.
            Logging::Log(m_facility, Logging::LevelWarning,
                         QStringLiteral("File %1: first block at track %2 sector %3 %4; entry skipped.")
                             .arg(name, QString::number(entry.track()), QString::number(entry.sector()),
                                  whyUnreadable(entry.track(), entry.sector())));
            m_fileStatus = CBM::StatusIllegalTrackSector;
            continue;
        }
        buildFileChain(entry, name);
        enterBlock(m_chain.first());
        m_chainPos = 0;
        m_remaining = m_fileLength;
        m_openedEntry = entry;
        m_openedName = name;
        m_status = IMAGE_OK | FILE_OPEN;
        if (m_remaining == 0)
            m_status |= FILE_EOF;
        return true;
    }
    return false;
}

QString DiskImageDriver::openedFileName() const
{
    return m_openedName;
}

unsigned short DiskImageDriver::openedFileSize() const
{
    if (m_saving)
        return static_cast<unsigned short>(m_saveData.size());
    return static_cast<unsigned short>(m_fileLength);
}

char DiskImageDriver::getc()
{
    if (isEOF())
        return 0;
    const char byte = static_cast<char>(m_block[m_position]);
    ++m_position;
    if (--m_remaining == 0)
        m_status |= FILE_EOF;
    else if (m_position >= blockSize)
        enterBlock(m_chain.at(++m_chainPos)); // m_remaining > 0 means the chain holds a further block
    return byte;
}

bool DiskImageDriver::isEOF() const
{
    return (m_status & (IMAGE_OK | FILE_OPEN | FILE_EOF)) != (IMAGE_OK | FILE_OPEN);
}

int DiskImageDriver::copyBytesBeforeEnd(char* data, int maxBytes)
{
    constexpr auto blockEnd = static_cast<unsigned int>(blockSize);
    // Only the last byte of a block (the step to the next) and the file's last byte change the state.
    if (isEOF() || m_position + 1 >= blockEnd || m_remaining <= 1)
        return 0;
    const unsigned int run =
        std::min({static_cast<unsigned int>(maxBytes), blockEnd - 1 - m_position, m_remaining - 1});
    std::memcpy(data, m_block + m_position, run);
    m_position += run;
    m_remaining -= run;
    return static_cast<int>(run);
}

CBM::IOErrorMessage DiskImageDriver::fileStatus() const
{
    return m_fileStatus;
}

bool DiskImageDriver::close()
{
    commitWrite();
    m_status &= IMAGE_OK;
    m_fileStatus = CBM::StatusOk;
    return true;
}

CBM::IOErrorMessage DiskImageDriver::protectionRefusal() const
{
    if (!(m_status & IMAGE_OK))
        return CBM::StatusDriveNotReady;
    if (!m_writable)
        return CBM::StatusWriteProtectOn;
    // A file without write permission is a write-protected disk, also for a user the system would let write.
    const QFileInfo file(m_hostFile.fileName());
    if (!file.isWritable() || !(file.permissions() & QFileDevice::WriteOwner))
        return CBM::StatusWriteProtectOn;
    return CBM::StatusOk;
}

CBM::IOErrorMessage DiskImageDriver::writeRefusal() const
{
    const CBM::IOErrorMessage refused = protectionRefusal();
    if (refused != CBM::StatusOk)
        return refused;
    return m_writeBlocked ? CBM::StatusDirectoryError : CBM::StatusOk;
}

int DiskImageDriver::openedFileType() const
{
    return (m_status & FILE_OPEN) && !m_saving ? (m_openedEntry.type() & typeMask) : -1;
}

CBM::IOErrorMessage DiskImageDriver::fopenWrite(const QString& fileName, bool replace, unsigned char fileType)
{
    // The checks below judge the disk that is there now; the close judges again.
    followHostFile();
    const CBM::IOErrorMessage refused = writeRefusal();
    if (refused != CBM::StatusOk) {
        Logging::Log(m_facility, Logging::LevelWarning,
                     QStringLiteral("Not saving %1 into %2: %3.")
                         .arg(fileName, QFileInfo(m_hostFile.fileName()).fileName(),
                              !m_writable                ? QStringLiteral("writing into disk images is not allowed")
                              : refused == CBM::StatusDirectoryError ? QStringLiteral("the image check found problems, the image is served read-only")
                                                                     : QStringLiteral("the image file is read-only")));
        return refused;
    }
    cancelWrite();
    QString name = fileName;
    // A name may still carry its type as ",S" or ",U"; a type given apart wins.
    const unsigned char named = takeTypeSuffix(name);
    const unsigned char type = fileType != typePrg ? static_cast<unsigned char>(closedBit | fileType) : named;
    if (name.isEmpty())
        return CBM::StatusSyntaxNoFileName;
    if (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?')) || name.contains(QLatin1Char(',')))
        return CBM::StatusSyntaxInvalidName;
    if (!replace && m_disk.exists(name))
        return CBM::StatusFileExists;
    const CBM::IOErrorMessage room = m_disk.roomForFile();
    if (room != CBM::StatusOk)
        return room;
    m_saving = true;
    m_saveName = name.left(DiskImage::nameLength);
    m_saveType = type;
    m_saveReplace = replace;
    m_saveData.clear();
    m_saveTooLong = false;
    m_openedName = m_saveName;
    m_status = IMAGE_OK | FILE_OPEN;
    return CBM::StatusOk;
}

bool DiskImageDriver::putc(char c)
{
    if (!m_saving)
        return true;
    // No file is larger than the disk; the rest would only fill memory before the 72.
    if (m_saveData.size() >= m_blocksInImage * static_cast<int>(dataBytesPerBlock)) {
        m_saveTooLong = true;
        return false;
    }
    m_saveData.append(c);
    return true;
}

CBM::IOErrorMessage DiskImageDriver::commitWrite()
{
    if (!m_saving)
        return CBM::StatusOk;
    m_saving = false;
    m_status &= IMAGE_OK;
    const QString what = QStringLiteral("Saving %1 (%2 bytes)").arg(m_saveName).arg(m_saveData.size());
    const WriteResult stored = storeChange(what, [this](DiskImage& disk) {
        return m_saveTooLong ? CBM::StatusDiskFull : disk.writeFile(m_saveName, m_saveType, m_saveData, m_saveReplace);
    });
    m_saveData.clear();
    return stored.status;
}

bool DiskImageDriver::cancelWrite()
{
    if (m_saving) {
        m_saving = false;
        m_saveData.clear();
        m_status &= IMAGE_OK;
    }
    return true;
}

WriteResult DiskImageDriver::storeChange(const QString& what, const std::function<CBM::IOErrorMessage(DiskImage&)>& change,
                                         bool namedBlocks)
{
    const QString path = m_hostFile.fileName();
    const QString imageName = QFileInfo(path).fileName();
    auto failed = [&](CBM::IOErrorMessage status, const QString& cause) {
        Logging::Log(m_facility, Logging::LevelError,
                     QStringLiteral("%1 into %2 failed: %3; the image is as it was.").arg(what, imageName, cause));
        return WriteResult::failure(status, cause);
    };
    // Another program may write the image at any time; each pass makes the change on what is there.
    constexpr int attempts = 4;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (!currentBeforeChange())
            return failed(CBM::StatusDriveNotReady, QStringLiteral("the file was changed on the host and is no %1 image now").arg(m_format.name()));
        // What another program left may be a disk the image check refuses.
        const CBM::IOErrorMessage refused = namedBlocks ? protectionRefusal() : writeRefusal();
        if (refused != CBM::StatusOk)
            return failed(refused, QStringLiteral("the image as it is on the host takes no writes"));
        const CBM::IOErrorMessage changed = change(m_disk);
        if (changed == CBM::StatusFileNotFound)
            return WriteResult::failure(changed, CBM::statusText(changed));
        if (changed != CBM::StatusOk)
            return failed(changed, CBM::statusText(changed));

        HostSave save;
        CBM::IOErrorMessage stored = save.open(path);
        // A write that failed is not the end: the commit names the failure with its cause (a full host
        // disk is 72) and puts nothing in place.
        if (stored == CBM::StatusOk) {
            // Handed over in pieces straight from the image, so that no second copy of it is made.
            constexpr qint64 piece = 16384;
            const auto* bytes = reinterpret_cast<const char*>(m_disk.data());
            const qint64 size = qint64(m_disk.blockCount()) * blockSize;
            for (qint64 at = 0; at < size; at += piece) {
                if (!save.write(QByteArray::fromRawData(bytes + at, static_cast<int>(std::min(piece, size - at)))))
                    break;
            }
            save.write(m_errorBytes);
            // Changed by another program while the new image was written: made again on that one.
            if (stampOf(path) != m_stamp) {
                save.discard();
                m_disk.undo();
                continue;
            }
            stored = save.commit();
        }
        if (stored != CBM::StatusOk) {
            m_disk.undo();
            return failed(stored, save.errorString());
        }
        m_stamp = stampOf(path);
        // The file now open is the replaced one; the summary reads the new file.
        m_hostFile.close();
        m_hostFile.open(QIODevice::ReadOnly);
        Logging::Log(m_facility, Logging::LevelSuccess, QStringLiteral("%1 into %2: done.").arg(what, imageName));
        // Bytes the board chose may have mended the disk or broken it: the next save judges it as it is now.
        if (namedBlocks)
            judgeImage();
        return {};
    }
    return failed(CBM::StatusWriteVerify, QStringLiteral("the image kept changing on the host"));
}

bool DiskImageDriver::fileExists(const QString& name)
{
    followHostFile();
    return (m_status & IMAGE_OK) && m_disk.exists(name);
}

WriteResult DiskImageDriver::renameFile(const QString& oldName, const QString& newName)
{
    const CBM::IOErrorMessage refused = writeRefusal();
    if (refused != CBM::StatusOk)
        return WriteResult::failure(refused, QStringLiteral("the image takes no writes"));
    return storeChange(QStringLiteral("Renaming %1 to %2").arg(oldName, newName), [&](DiskImage& disk) {
        return disk.rename(oldName, newName.left(DiskImage::nameLength));
    });
}

WriteResult DiskImageDriver::deleteFiles(const QString& pattern)
{
    const CBM::IOErrorMessage refused = writeRefusal();
    if (refused != CBM::StatusOk)
        return WriteResult::failure(refused, QStringLiteral("the image takes no writes"));
    int scratched = 0;
    WriteResult stored = storeChange(QStringLiteral("Scratching %1").arg(pattern), [&](DiskImage& disk) {
        scratched = disk.scratch(pattern);
        return scratched > 0 ? CBM::StatusOk : CBM::StatusFileNotFound;
    });
    // Nothing matched: nothing was written, and the caller answers for it.
    if (stored.status == CBM::StatusFileNotFound)
        return {};
    if (!stored.failed())
        stored.files = scratched;
    return stored;
}

WriteResult DiskImageDriver::newDisk(const QString& name, const QString& id)
{
    const QByteArray diskName = CBM::toWire(name).left(DiskImage::nameLength);
    const QByteArray diskId = CBM::toWire(id).left(idLength);
    if (m_status & IMAGE_OK) {
        const CBM::IOErrorMessage refused = writeRefusal();
        if (refused != CBM::StatusOk)
            return WriteResult::failure(refused, QStringLiteral("the image takes no writes"));
        return storeChange(QStringLiteral("Formatting as %1").arg(name), [&](DiskImage& disk) {
            disk.format(diskName, diskId);
            return CBM::StatusOk;
        });
    }
    // The new image is a host file the board names: it stays in the current folder.
    if (CBM::isUnsafeHostName(name))
        return WriteResult::refused(CBM::StatusSyntaxInvalidName);
    const QString path = inHostFolder(name + QLatin1Char('.') + m_format.name());
    if (path.isEmpty())
        return WriteResult::failure(CBM::StatusDriveNotReady, QStringLiteral("no host folder is served"));
    return createImage(path, m_format, diskName, diskId.isEmpty() ? newImageId : diskId);
}

WriteResult DiskImageDriver::createImage(const QString& path, const DiskFormat& format, const QByteArray& name, const QByteArray& id)
{
    const QString fileName = QFileInfo(path).fileName();
    // A blank disk takes no other file's place, not even one another program makes while it is written.
    if (QFileInfo::exists(path))
        return WriteResult::failure(CBM::StatusFileExists, QStringLiteral("%1 is there already").arg(fileName));
    HostSave save;
    CBM::IOErrorMessage created = save.open(path, HostSave::CreateNew);
    if (created == CBM::StatusOk) {
        save.write(format.blankImage(name, id));
        created = save.commit();
    }
    if (created != CBM::StatusOk) {
        Logging::Log(format.name(), Logging::LevelError, QStringLiteral("Creating the disk image %1 failed: %2").arg(fileName, save.errorString()));
        return WriteResult::failure(created, save.errorString());
    }
    Logging::Log(format.name(), Logging::LevelSuccess, QStringLiteral("Created the blank disk image %1.").arg(fileName));
    return {};
}

BlockResult DiskImageDriver::readBlock(int track, int sector, unsigned char* block)
{
    followHostFile();
    if (!(m_status & IMAGE_OK))
        return {CBM::StatusDriveNotReady, 0, 0};
    if (!m_disk.hasBlock(track, sector))
        return {CBM::StatusIllegalTrackSector, track, sector};
    std::copy_n(m_disk.block(m_format.blockIndex(track, sector)), blockSize, block);
    return {};
}

BlockResult DiskImageDriver::changeBlock(const QString& what, int track, int sector, bool onlyInBam,
                                         const std::function<BlockResult(DiskImage&)>& change)
{
    followHostFile();
    if (!(m_status & IMAGE_OK))
        return {CBM::StatusDriveNotReady, 0, 0};
    // A drive names the block before it looks at the disk's write protection.
    if (!m_disk.hasBlock(track, sector) || (onlyInBam && !m_format.bamCovers(track)))
        return {CBM::StatusIllegalTrackSector, track, sector};
    const CBM::IOErrorMessage refused = protectionRefusal();
    if (refused != CBM::StatusOk) {
        Logging::Log(m_facility, Logging::LevelWarning,
                     QStringLiteral("%1 refused: %2.").arg(what, !m_writable ? QStringLiteral("writing into disk images is not allowed")
                                                                              : QStringLiteral("the image file is read-only")));
        return {refused, 0, 0};
    }
    BlockResult answer;
    const WriteResult stored = storeChange(
        what,
        [&](DiskImage& disk) {
            answer = change(disk);
            // A refusal (65) and a BAM that is as asked already change nothing: the image file stays
            // untouched, and storeChange takes 62 for "nothing to write".
            return answer.failed() || !disk.changed() ? CBM::StatusFileNotFound : CBM::StatusOk;
        },
        true);
    if (answer.failed())
        return answer;
    if (stored.failed() && stored.status != CBM::StatusFileNotFound)
        return {stored.status, 0, 0};
    return {};
}

BlockResult DiskImageDriver::writeBlock(int track, int sector, const unsigned char* block)
{
    return changeBlock(QStringLiteral("Writing track %1 sector %2").arg(track).arg(sector), track, sector, false,
                       [&](DiskImage& disk) {
                           disk.putBlock(track, sector, block);
                           return BlockResult();
                       });
}

BlockResult DiskImageDriver::allocateBlock(int track, int sector)
{
    return changeBlock(QStringLiteral("Allocating track %1 sector %2").arg(track).arg(sector), track, sector, true,
                       [&](DiskImage& disk) { return disk.allocate(track, sector); });
}

BlockResult DiskImageDriver::freeBlock(int track, int sector)
{
    return changeBlock(QStringLiteral("Freeing track %1 sector %2").arg(track).arg(sector), track, sector, true,
                       [&](DiskImage& disk) { return disk.release(track, sector); });
}

CBM::IOErrorMessage DiskImageDriver::openRelative(const QString& name, int recordLength, RelativeFile& file)
{
    followHostFile();
    if (!(m_status & IMAGE_OK))
        return CBM::StatusDriveNotReady;
    QString stored;
    int length = 0;
    QByteArray records;
    CBM::IOErrorMessage found = m_disk.readRelative(name, stored, length, records);
    if (found == CBM::StatusFileNotFound && recordLength > 0) {
        if (name.isEmpty())
            return CBM::StatusSyntaxNoFileName;
        if (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?')) || name.contains(QLatin1Char(',')))
            return CBM::StatusSyntaxInvalidName;
        if (recordLength > RelativeFile::maxRecordLength)
            return CBM::StatusSyntaxError;
        const CBM::IOErrorMessage refused = writeRefusal();
        if (refused != CBM::StatusOk)
            return refused;
        const QString newName = name.left(DiskImage::nameLength);
        const WriteResult made = storeChange(QStringLiteral("Creating the relative file %1 (records of %2 bytes)").arg(newName).arg(recordLength),
                                             [&](DiskImage& disk) { return disk.createRelative(newName, recordLength); });
        if (made.failed())
            return made.status;
        found = m_disk.readRelative(newName, stored, length, records);
    }
    if (found == CBM::StatusDirectoryError)
        Logging::Log(m_facility, Logging::LevelWarning,
                     QStringLiteral("Relative file %1: its side sectors do not match its blocks; not opened.").arg(name));
    if (found != CBM::StatusOk)
        return found;
    if (recordLength > 0 && recordLength != length)
        return CBM::StatusRecordNotPresent;
    file = RelativeFile(stored, length, records);
    return CBM::StatusOk;
}

CBM::IOErrorMessage DiskImageDriver::storeRelative(RelativeFile& file)
{
    if (!file.isChanged())
        return CBM::StatusOk;
    QByteArray records;
    const WriteResult stored = storeChange(QStringLiteral("Writing records of %1").arg(file.name()), [&](DiskImage& disk) {
        records = file.data();
        return disk.storeRelative(file.name(), records);
    });
    if (!stored.failed()) {
        file.stored(records);
        return CBM::StatusOk;
    }
    // What the disk holds is what the file holds from now on: the records that did not arrive are gone.
    QString name;
    int length = 0;
    if (m_disk.readRelative(file.name(), name, length, records) == CBM::StatusOk)
        file.stored(records);
    return stored.status;
}

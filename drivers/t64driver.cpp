// The T64 tape image driver: slot walk, listing, media summary and file reads as PRG streams.
#include "t64driver.h"

#include "listingline.h"
#include "logging/logger.h"

#include <QFileInfo>

#include <algorithm>

namespace {
const QString FAC_T64 = QStringLiteral("T64");
const QString strTapeEnd = QStringLiteral("TAPE END.");
const QString strFileType = QStringLiteral("PRG");

// The header: a signature area of 32 bytes, the slot count at 34 and the tape name at 40.
constexpr qint32 headerSize = 64;
const QByteArray signature = QByteArrayLiteral("C64");
constexpr int slotCountOffset = 34;
constexpr int tapeNameOffset = 40;
constexpr int listedTapeNameBytes = 21;
constexpr qint64 firstSlotOffset = headerSize;

constexpr unsigned char namePadding = 0x20;
constexpr int loadAddressBytes = 2;

// Data bytes fetched from the host file at a time.
constexpr int readChunk = 16384;
// A failed host read leaves exactly this status: IMAGE_OK is gone until the next mount.
constexpr unsigned char readFailedStatus = FileDriverBase::FILE_EOF;

// Low byte first: the bytes 0x01 0x08 give 0x0801.
unsigned short littleEndian16(const unsigned char* bytes)
{
    return static_cast<unsigned short>(bytes[0] | (bytes[1] << 8));
}
} // namespace

// The zeroed bytes make a fresh entry read as an empty slot, since holdsFile() needs both type
// bytes set.
T64::DirEntry::DirEntry()
    : m_bytes {}
{
}

unsigned short T64::DirEntry::startAddress() const
{
    return littleEndian16(&m_bytes[startAddressOffset]);
}

unsigned short T64::DirEntry::endAddress() const
{
    return littleEndian16(&m_bytes[endAddressOffset]);
}

qint32 T64::DirEntry::dataOffset() const
{
    // Each byte is widened to quint32 before its shift, because a top byte of 0x80 or more shifted
    // by 24 would not fit a signed int. The bytes 00 04 00 00 give 1024; values from 0x80000000 up
    // come out negative, which dataLength() treats as lying outside the image.
    const quint32 value = static_cast<quint32>(m_bytes[dataOffsetOffset]) | (static_cast<quint32>(m_bytes[dataOffsetOffset + 1]) << 8)
                          | (static_cast<quint32>(m_bytes[dataOffsetOffset + 2]) << 16)
                          | (static_cast<quint32>(m_bytes[dataOffsetOffset + 3]) << 24);
    return static_cast<qint32>(value);
}

// An empty path leaves the driver unmounted. A mount that fails here returns nothing to the
// caller; it shows only in IMAGE_OK staying unset.
T64::T64(const QString& hostPath)
    : m_imageSize(0)
    , m_slotCount(0)
    , m_slotsInImage(0)
    , m_slotsRead(0)
    , m_dirBroken(false)
    , m_loadAddressLow(0)
    , m_loadAddressHigh(0)
    , m_readPosition(0)
    , m_fileLength(0)
    , m_fileStatus(CBM::StatusOk)
    , m_bufferPos(0)
{
    if (!hostPath.isEmpty())
        mountHostImage(hostPath);
}

T64::~T64()
{
    unmountHostImage();
}

QStringList T64::extension() const
{
    static const QStringList endings = {QStringLiteral("T64")};
    return endings;
}

bool T64::mountHostImage(const QString& hostPath)
{
    // Closes the previous host file before the name changes, and empties m_dataStarts and
    // m_slotsInImage, which the slot loop below fills from nothing.
    unmountHostImage();
    m_hostFile.setFileName(hostPath);
    if (m_hostFile.open(QIODevice::ReadOnly) && static_cast<qint32>(m_hostFile.size()) >= headerSize) {
        const QByteArray header = m_hostFile.read(headerSize);
        if (header.size() == headerSize && header.startsWith(signature)) {
            m_imageSize = m_hostFile.size();
            m_slotCount = littleEndian16(reinterpret_cast<const unsigned char*>(header.constData()) + slotCountOffset);
            // The slot count of the header is capped by the whole slots the file has room for: a
            // file of 164 bytes leaves 100 after the header, so at most 3 slots are read.
            const int slotsThatFit = static_cast<int>(std::min<qint64>(m_slotCount, (m_imageSize - headerSize) / DirEntry::size));
            // Every file's data ends where the next one's begins; that needs all data offsets at hand.
            const QByteArray slotTable = m_hostFile.read(static_cast<qint64>(slotsThatFit) * DirEntry::size);
            if (slotTable.size() == slotsThatFit * DirEntry::size) {
                // A slot count larger than the directory really is would read file data as slots:
                // the directory ends where the first file's data begins.
                qint64 firstData = m_imageSize;
                DirEntry entry;
                for (int slot = 0; slot < slotsThatFit; ++slot) {
                    const qint64 slotEnd = firstSlotOffset + static_cast<qint64>(slot + 1) * DirEntry::size;
                    // firstData shrinks as slots are read. With a first file at 1024, slot 29 ends
                    // exactly at 1024 and still counts, while slot 30 would end at 1056 and stops
                    // the loop: 30 slots in all.
                    if (slotEnd > firstData)
                        break;
                    std::copy_n(slotTable.constData() + slot * DirEntry::size, DirEntry::size, reinterpret_cast<char*>(entry.m_bytes.data()));
                    m_slotsInImage = slot + 1;
                    if (!entry.holdsFile())
                        continue;
                    // Offsets are collected in slot order, which need not be the order of the
                    // data; the sort after the loop is what lets dataLength() search them by
                    // bisection.
                    m_dataStarts.append(entry.dataOffset());
                    // Data that would lie in the slot itself or before it bounds nothing: the offset is broken.
                    if (entry.dataOffset() >= slotEnd)
                        firstData = std::min<qint64>(firstData, entry.dataOffset());
                }
                std::sort(m_dataStarts.begin(), m_dataStarts.end());
                m_status = IMAGE_OK;
                m_openedName = QStringLiteral("Image: ") + hostPath;
                return true;
            }
        }
    }
    // Reached by every failure above, also after the file was opened and some fields were set, so
    // nothing of a rejected image stays behind. The unmount leaves m_openedName alone, hence the
    // separate clear.
    unmountHostImage();
    m_openedName.clear();
    return false;
}

void T64::unmountHostImage()
{
    if (!m_hostFile.fileName().isEmpty() && m_hostFile.isOpen())
        m_hostFile.close();
    m_status = 0;
    m_imageSize = 0;
    m_slotCount = 0;
    m_slotsInImage = 0;
    m_dataStarts.clear();
    m_fileLength = 0;
    m_fileStatus = CBM::StatusOk;
    m_buffer.clear();
    m_bufferPos = 0;
}

bool T64::supportsListing() const
{
    return true;
}

bool T64::supportsMediaInfo() const
{
    return true;
}

// Assigning the status instead of adding to it ends a directory walk or an open file: all of them
// share the one position of m_hostFile, which moves here.
bool T64::seekToTapeName()
{
    if (!(m_status & IMAGE_OK))
        return false;
    m_status = IMAGE_OK;
    return m_hostFile.seek(tapeNameOffset);
}

// Starts the walk over and drops FILE_OPEN, so a file being read ends here. An image that declares
// no slots is a valid empty directory; one that declares some but holds none is marked broken.
// Both return true, and the first getDirEntry() then returns false.
bool T64::seekFirstDir()
{
    if (!(m_status & IMAGE_OK))
        return false;
    m_status = IMAGE_OK | DIR_OPEN;
    m_slotsRead = 0;
    m_dirBroken = false;
    if (m_slotCount == 0) {
        m_status |= DIR_EOF;
    } else if (m_slotsInImage == 0) {
        Logging::Log(FAC_T64, Logging::LevelWarning,
                     QStringLiteral("The image holds none of its %1 directory slots; the directory ends there.").arg(m_slotCount));
        m_dirBroken = true;
        m_status |= DIR_EOF;
    }
    return true;
}

// Delivers the next slot, empty ones included, so callers test holdsFile() themselves. DIR_EOF is
// set together with the last slot: that call still returns true and the next one false. False can
// also mean a failed read, which shows in IMAGE_OK being gone.
bool T64::getDirEntry(DirEntry& entry)
{
    if ((m_status & (IMAGE_OK | DIR_OPEN | DIR_EOF)) != (IMAGE_OK | DIR_OPEN))
        return false;
    // m_slotsRead < m_slotsInImage here: the walk ends at the last slot the image holds.
    if (!m_hostFile.seek(firstSlotOffset + static_cast<qint64>(m_slotsRead) * DirEntry::size)
        || m_hostFile.read(reinterpret_cast<char*>(entry.m_bytes.data()), DirEntry::size) != DirEntry::size) {
        m_status = readFailedStatus;
        return false;
    }
    ++m_slotsRead;
    // Tested before the count of held slots, so a complete directory, where both counts are equal,
    // ends without a warning. With 30 slots declared and 5 held, the fifth slot takes the other
    // branch and marks the directory broken.
    if (m_slotsRead == m_slotCount) {
        m_status |= DIR_EOF;
    } else if (m_slotsRead == m_slotsInImage) {
        Logging::Log(FAC_T64, Logging::LevelWarning,
                     QStringLiteral("The image holds %1 of its %2 directory slots; the directory ends there.")
                         .arg(m_slotsRead)
                         .arg(m_slotCount));
        m_dirBroken = true;
        m_status |= DIR_EOF;
    }
    return true;
}

unsigned short T64::calcFileLength(const DirEntry& entry) const
{
    return dataLength(entry, nullptr);
}

unsigned short T64::dataLength(const DirEntry& entry, bool* cutByImageEnd) const
{
    // The subtraction wraps at 16 bits, so a file from 0xC000 that ends at the top of memory, with
    // end address 0x0000, has 0x4000 bytes.
    const auto declared = static_cast<unsigned short>(entry.endAddress() - entry.startAddress());
    const qint64 offset = entry.dataOffset();
    qint64 length = 0;
    // Holds for an offset outside the image: no byte can be delivered, which counts as cut as soon
    // as the slot declares any.
    bool cut = declared > 0;
    if (offset >= 0 && offset < m_imageSize) {
        // Images from the wild often carry an end address past the file's real data: the next
        // file's data ends it quietly, the end of the image does not.
        const auto next = std::upper_bound(m_dataStarts.cbegin(), m_dataStarts.cend(), offset);
        // upper_bound finds the first start strictly behind this one, so slots sharing one data
        // offset do not cut each other to nothing. With starts 1024 and 3000 in an image of 5000
        // bytes, a declared length of 4000 becomes 1976 for the first file, not reported as cut,
        // and 2000 for the second, reported as cut. A next start at or past the image's end is
        // ignored.
        const bool nextFileFirst = next != m_dataStarts.cend() && *next < m_imageSize;
        const qint64 limit = nextFileFirst ? *next : m_imageSize;
        length = std::min<qint64>(declared, limit - offset);
        cut = length < declared && !nextFileFirst;
    }
    if (cutByImageEnd)
        *cutByImageEnd = cut;
    return static_cast<unsigned short>(length);
}

bool T64::sendListing(ISendLine& out)
{
    QByteArray tapeName;
    if (seekToTapeName())
        tapeName = m_hostFile.read(listedTapeNameBytes);
    if (tapeName.size() != listedTapeNameBytes) {
        out.send(0, strTapeEnd);
        return false;
    }

    // A disk's header shape: the first 16 characters as the disk name, the next five where the id stands.
    QString tapeTitle;
    for (const char byte : qAsConst(tapeName))
        tapeTitle += QChar(static_cast<unsigned char>(byte));
    out.send(0, ListingLine::header(tapeTitle.left(ListingLine::nameField), tapeTitle.mid(ListingLine::nameField)));

    DirEntry entry;
    if (seekFirstDir()) {
        while (getDirEntry(entry)) {
            if (!entry.holdsFile())
                continue;
            // Name bytes are character codes one to one, as everywhere else in an image. The blanks a tape
            // pads its names with are no part of the name: the quote closes it, as on a disk.
            ListingLine::Entry line;
            line.shiftedSpaceEnds = false;
            for (int i = 0; i < DirEntry::nameLength; ++i)
                line.name += QChar(entry.nameByte(i));
            while (line.name.endsWith(QChar(namePadding)))
                line.name.chop(1);
            // The blocks the file would take on a disk, its load address included.
            line.blocks = ListingLine::blocksOf(qint64(calcFileLength(entry)) + loadAddressBytes);
            line.type = strFileType;
            out.send(static_cast<short>(line.blocks), ListingLine::file(line));
        }
    }
    out.send(0, strTapeEnd);
    return !m_dirBroken && (m_status & IMAGE_OK);
}

bool T64::sendMediaInfo(ISendLine& out)
{
    Logging::Log(FAC_T64, Logging::LevelInfo, QStringLiteral("sendMediaInfo."));
    out.send(0, QStringLiteral("T64 FS -> %1").arg(QFileInfo(m_hostFile.fileName()).fileName()));
    out.send(1, QStringLiteral("FILE SIZE: %1").arg(m_hostFile.size()));
    out.send(2, QStringLiteral("%1 FILE(S) IN IMAGE.").arg(m_slotCount));
    return true;
}

// Compares at most 16 characters. "?" accepts any byte and "*" accepts the rest, so "GA*" matches
// at its third character. Without a "*", a shorter name must be followed by padding in the slot:
// "GAME" does not match "GAMES".
bool T64::matchesName(const QString& name, const DirEntry& entry) const
{
    const int length = std::min(int(name.size()), DirEntry::nameLength);
    for (int i = 0; i < length; ++i) {
        const char16_t c = name.at(i).unicode();
        if (c == u'*')
            return true;
        if (c != u'?' && c != entry.nameByte(i))
            return false;
    }
    return length == DirEntry::nameLength || entry.nameByte(length) == namePadding;
}

// Takes the first matching slot from the start of the directory. A file cut by the image's end
// still opens and can be read up to there; only fileStatus() tells of it. When nothing matches, no
// file is open, not even one that was before the call.
bool T64::fopen(const QString& name)
{
    m_openedName.clear();
    m_fileStatus = CBM::StatusOk;
    if (m_status & IMAGE_OK)
        seekFirstDir();
    DirEntry entry;
    while (getDirEntry(entry)) {
        if (!entry.holdsFile() || !matchesName(name, entry))
            continue;
        bool cut = false;
        m_fileLength = dataLength(entry, &cut);
        m_fileStatus = cut ? CBM::StatusReadDataChecksum : CBM::StatusOk;
        if (cut)
            Logging::Log(FAC_T64, Logging::LevelWarning,
                         QStringLiteral("File %1: the image ends %2 bytes into its %3; the file ends there.")
                             .arg(name)
                             .arg(m_fileLength)
                             .arg(static_cast<unsigned short>(entry.endAddress() - entry.startAddress())));
        // refill() reads on from this position without seeking. A file without data is never read,
        // so its offset, which may be unusable, is not tried.
        if (m_fileLength > 0 && !m_hostFile.seek(entry.dataOffset())) {
            m_status = readFailedStatus;
            return false;
        }
        // The load address is kept in the slot, not in front of the data, so getc() has to put
        // these two bytes first.
        m_loadAddressLow = entry.m_bytes[DirEntry::startAddressOffset];
        m_loadAddressHigh = entry.m_bytes[DirEntry::startAddressOffset + 1];
        // Positions -2 and -1 stand for the two load address bytes; from 0 on the position counts
        // data bytes.
        m_readPosition = -2;
        // Bytes left over from an earlier file would otherwise be served as the start of this one.
        m_buffer.clear();
        m_bufferPos = 0;
        m_openedName = name;
        m_status = IMAGE_OK | FILE_OPEN;
        return true;
    }
    return false;
}

// After a mount this is the "Image: " text with the host path; after fopen() it is the name as
// asked for, wildcards included, and it outlasts close().
QString T64::openedFileName() const
{
    return m_openedName;
}

unsigned short T64::openedFileSize() const
{
    // What a read delivers: the load address, then the data.
    return static_cast<unsigned short>(m_fileLength + 2);
}

CBM::IOErrorMessage T64::fileStatus() const
{
    return m_fileStatus;
}

// Called once the buffer is used up, so the host file stands exactly at m_readPosition within the
// data. A file of 40000 bytes is fetched as 16384, 16384 and 7232. dataLength() kept the length
// within the image, so a short read is a host failure, not the file's end.
bool T64::refill()
{
    const int wanted = std::min(readChunk, m_fileLength - m_readPosition);
    m_buffer.resize(wanted);
    m_bufferPos = 0;
    if (m_hostFile.read(m_buffer.data(), wanted) != wanted) {
        m_status = readFailedStatus;
        return false;
    }
    return true;
}

// A returned 0 may be data, the end or a failed read, so callers need isEOF() to tell. FILE_EOF is
// set along with the last byte: isEOF() is true right after that byte is delivered, before any
// further call.
char T64::getc()
{
    if (isEOF())
        return 0;
    if (m_readPosition == -2) {
        m_readPosition = -1;
        return static_cast<char>(m_loadAddressLow);
    }
    if (m_readPosition == -1) {
        m_readPosition = 0;
        // A file without data ends with its load address.
        if (m_fileLength == 0)
            m_status |= FILE_EOF;
        return static_cast<char>(m_loadAddressHigh);
    }
    if (m_bufferPos >= m_buffer.size() && !refill())
        return 0;
    const char byte = m_buffer.at(m_bufferPos++);
    if (++m_readPosition == m_fileLength)
        m_status |= FILE_EOF;
    return byte;
}

// Also true when no file is open, the image is gone or a read failed, so a loop that runs until
// isEOF() ends in those cases too.
bool T64::isEOF() const
{
    return (m_status & (IMAGE_OK | FILE_OPEN | FILE_EOF)) != (IMAGE_OK | FILE_OPEN);
}

bool T64::close()
{
    // Only the mount survives, and the host file stays open for the next fopen(). After a failed
    // read IMAGE_OK is already gone, and closing does not bring it back.
    m_status &= IMAGE_OK;
    m_fileStatus = CBM::StatusOk;
    return true;
}

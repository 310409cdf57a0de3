// The D64 disk image driver: directory walk, listing, media summary and file reads along block chains.
#include "d64driver.h"

#include "d64doctor.h"
#include "logging/logger.h"

#include <QFileInfo>

#include <algorithm>

namespace {
const QString FAC_D64 = QStringLiteral("D64");
const QString strBlocksFree = QStringLiteral("BLOCKS FREE.");
const QString strNotMounted = QStringLiteral("ERROR: D64");
const QString strFileTypes[] = {
    QStringLiteral("DEL"), QStringLiteral("SEQ"), QStringLiteral("PRG"),
    QStringLiteral("USR"), QStringLiteral("REL"), QStringLiteral("???"),
};
constexpr unsigned int lastFileTypeText = 5;
constexpr unsigned char typeSeq = 1;
constexpr unsigned char typeUsr = 3;

// The sizes a 1541 image can have: 35 or 40 tracks, each with or without one error byte per block.
constexpr qint32 standardImageSize = 174848;
constexpr qint32 standardWithErrorsSize = 175531;
constexpr qint32 fortyTrackImageSize = 196608;
constexpr qint32 fortyTrackWithErrorsSize = 197376;

// Every block starts with its link: next track (0 ends the chain) and next sector; in the last block
// the second byte is the offset of the last byte in use instead.
constexpr int linkTrackOffset = 0;
constexpr int linkSectorOffset = 1;
constexpr int linkSize = 2;
// 256 - 2 = 254 bytes of a block carry file data; positions 2 to 255 in m_block.
constexpr unsigned int dataBytesPerBlock = D64::blockSize - linkSize;

// Track 18: the BAM with the disk name in sector 0, the directory from sector 1 on.
constexpr unsigned char dirTrack = 18;
constexpr unsigned char bamSector = 0;
constexpr unsigned char firstDirSector = 1;
constexpr int bamFreeCountOffset = 4;   // one 4-byte entry per track; its first byte counts the free sectors
constexpr int bamEntrySize = 4;
constexpr int bamCountedTracks = 35;    // a 1541 counts tracks 1 to 35 only
constexpr int diskNameOffset = 144;
constexpr int headerBytes = 23;         // disk name (16), 0xA0 0xA0, id (2), 0xA0, DOS type (2)
constexpr int headerQuoteIndex = 16;    // the first 0xA0 after the disk name closes the quote
constexpr int dirEntryStride = 32;      // an entry is 30 bytes behind two link-sized bytes
constexpr unsigned char dirEndMarker0 = 0x00;
constexpr unsigned char dirEndMarker1 = 0xFF;

constexpr int listingNameField = 17;
constexpr char16_t reverseOn = 0x12;
constexpr char16_t quote = 0x22;
constexpr unsigned char shiftedSpace = 0xA0;
constexpr int footerPadding = 13;

constexpr std::array<int, D64::maxTracks> makeTrackStarts()
{
    std::array<int, D64::maxTracks> starts {};
    int sum = 0;
    for (int track = 1; track <= D64::maxTracks; ++track) {
        starts[track - 1] = sum;
        sum += D64::sectorsPerTrack[track - 1];
    }
    return starts;
}
constexpr std::array<int, D64::maxTracks> trackStarts = makeTrackStarts();

unsigned short countFreeBlocks(const unsigned char* bam)
{
    unsigned int free = 0;
    for (int track = 1; track <= bamCountedTracks; ++track) {
        if (track != dirTrack)
            free += bam[bamFreeCountOffset + bamEntrySize * (track - 1)];
    }
    return static_cast<unsigned short>(free);
}
} // namespace

// Zeroed bytes read as type 0, the mark of an empty slot, so an entry that was never filled
// matches no file.
D64::DirEntry::DirEntry()
    : m_bytes {}
{
}

// Low byte first: 0x2C 0x01 gives 44 + 256 = 300. This is the number the directory claims; the
// length served to a reader comes from the chain in buildFileChain instead.
unsigned short D64::DirEntry::numBlocks() const
{
    return static_cast<unsigned short>(m_bytes[blocksOffset] | (m_bytes[blocksOffset + 1] << 8));
}

// Counts every block as full, so 3 blocks give 762 bytes even when the last one is partly used.
unsigned short D64::DirEntry::sizeBytes() const
{
    return static_cast<unsigned short>(numBlocks() * dataBytesPerBlock);
}

D64::D64(const QString& hostPath)
    : m_blocksInImage(0)
    , m_block(nullptr)
    , m_position(linkSize)
    , m_nextTrack(0)
    , m_nextSector(0)
    , m_dirBlocks(0)
    , m_dirBroken(false)
    , m_dirBreakLogged(false)
    , m_chainPos(0)
    , m_fileLength(0)
    , m_remaining(0)
    , m_fileStatus(CBM::StatusOk)
{
    if (!hostPath.isEmpty())
        mountHostImage(hostPath);
}

D64::~D64()
{
    // A save still pending is dropped, not stored; only commitWrite, directly or through close,
    // writes it.
    unmountHostImage();
}

QStringList D64::extension() const
{
    static const QStringList endings = {QStringLiteral("D64")};
    return endings;
}

bool D64::mountHostImage(const QString& hostPath)
{
    unmountHostImage();
    m_hostFile.setFileName(hostPath);
    if (m_hostFile.open(QIODevice::ReadOnly)) {
        const qint64 size = m_hostFile.size();
        const int blocks = size >= fortyTrackImageSize ? maxBlocks : trackStarts[standardTracks];
        // Anything else (a 1571 or 1581 image, a cut copy) would be read as a 1541 disk it is not.
        if (size == standardImageSize || size == standardWithErrorsSize || size == fortyTrackImageSize
            || size == fortyTrackWithErrorsSize) {
            m_image = m_hostFile.read(static_cast<qint64>(blocks) * blockSize);
            if (m_image.size() == blocks * blockSize) {
                m_blocksInImage = blocks;
                const QVector<D64Doctor::Finding> findings = D64Doctor::examine(m_image);
                if (!findings.isEmpty())
                    Logging::Log(FAC_D64, Logging::LevelWarning, D64Doctor::summary(QFileInfo(hostPath).fileName(), findings));
                for (const D64Doctor::Finding& finding : findings)
                    m_dirBreakLogged = m_dirBreakLogged || finding.problem == D64Doctor::Problem::DirectoryEnds;
                m_status = IMAGE_OK;
                m_openedName = QStringLiteral("Image: ") + hostPath;
                return true;
            }
        }
    }
    unmountHostImage();
    m_openedName.clear();
    return false;
}

void D64::unmountHostImage()
{
    if (!m_hostFile.fileName().isEmpty() && m_hostFile.isOpen())
        m_hostFile.close();
    m_status = 0;
    m_image.clear();
    m_blocksInImage = 0;
    m_dirBreakLogged = false;
    m_block = nullptr;
    m_chain.clear();
    m_fileLength = 0;
    m_remaining = 0;
    m_fileStatus = CBM::StatusOk;
}

bool D64::supportsListing() const
{
    return true;
}

bool D64::supportsMediaInfo() const
{
    return true;
}

int D64::blockIndex(unsigned char track, unsigned char sector)
{
    if (track < 1 || track > maxTracks)
        return -1;
    // The sector is not checked against the track's sector count; the image bound catches the rest.
    return trackStarts[track - 1] + sector;
}

bool D64::blockInImage(unsigned char track, unsigned char sector) const
{
    const int index = blockIndex(track, sector);
    return index >= 0 && index < m_blocksInImage;
}

// Makes a block current and reads its link ahead, leaving the position on the first data byte. The
// index is not checked, so callers must have tested it against the image. m_block owns nothing and
// is good only while the buffer of m_image is kept.
void D64::enterBlock(int index)
{
    m_block = reinterpret_cast<const unsigned char*>(m_image.constData()) + static_cast<qint64>(index) * blockSize;
    m_nextTrack = m_block[linkTrackOffset];
    m_nextSector = m_block[linkSectorOffset];
    m_position = linkSize;
}

bool D64::seekBlock(unsigned char track, unsigned char sector)
{
    if (!(m_status & IMAGE_OK) || !blockInImage(track, sector))
        return false;
    enterBlock(blockIndex(track, sector));
    return true;
}

bool D64::seekFirstDir()
{
    if (!(m_status & IMAGE_OK))
        return false;
    m_dirVisited.reset();
    m_dirBlocks = 1;
    m_dirBroken = false;
    m_status = IMAGE_OK | DIR_OPEN;
    // A link into the BAM would list its bytes as entries.
    m_dirVisited.set(static_cast<size_t>(blockIndex(dirTrack, bamSector)));
    m_dirVisited.set(static_cast<size_t>(blockIndex(dirTrack, firstDirSector)));
    return seekBlock(dirTrack, firstDirSector);
}

bool D64::getDirEntry(DirEntry& entry)
{
    if ((m_status & (IMAGE_OK | DIR_OPEN | DIR_EOF)) != (IMAGE_OK | DIR_OPEN))
        return false;
    // m_position is 2 + 32 * k here (k = 0 to 7), so the whole entry lies inside the block.
    std::copy_n(m_block + m_position, DirEntry::size, entry.m_bytes.begin());
    m_position += DirEntry::size;
    if (m_position >= blockSize) {
        if (m_nextTrack == 0) {
            m_status |= DIR_EOF;
            return true;
        }
        // The walk enters every block at most once and never more blocks than the image holds.
        const int next = blockInImage(m_nextTrack, m_nextSector) ? blockIndex(m_nextTrack, m_nextSector) : -1;
        if (next < 0 || m_dirVisited.test(static_cast<size_t>(next)) || ++m_dirBlocks > m_blocksInImage) {
            // The mount's image check has named this break already; every listing would only repeat it.
            if (!m_dirBreakLogged)
                Logging::Log(FAC_D64, Logging::LevelWarning,
                             QStringLiteral("Directory link to track %1 sector %2 %3; the directory ends there.")
                                 .arg(QString::number(m_nextTrack), QString::number(m_nextSector),
                                      next < 0                                 ? QStringLiteral("lies outside the image")
                                      : next == blockIndex(dirTrack, bamSector) ? QStringLiteral("runs into the BAM")
                                                                               : QStringLiteral("loops back")));
            m_dirBroken = true;
            m_status |= DIR_EOF;
            return true;
        }
        m_dirVisited.set(static_cast<size_t>(next));
        enterBlock(next);
        return true;
    }
    const bool endMarker = m_block[m_position] == dirEndMarker0 && m_block[m_position + 1] == dirEndMarker1;
    m_position += dirEntryStride - DirEntry::size;
    if (endMarker)
        m_status |= DIR_EOF;
    return true;
}

bool D64::seekToDiskName()
{
    if (!(m_status & IMAGE_OK))
        return false;
    m_status = IMAGE_OK;
    if (!seekBlock(dirTrack, bamSector))
        return false;
    m_position = diskNameOffset;
    return true;
}

bool D64::sendListing(ISendLine& out)
{
    if (!seekToDiskName()) {
        out.send(0, strNotMounted);
        return true;
    }

    QString header;
    header.reserve(headerBytes + 2);
    header += QChar(reverseOn);
    header += QChar(quote);
    for (int i = 0; i < headerBytes; ++i) {
        const unsigned char byte = m_block[diskNameOffset + i];
        if (i == headerQuoteIndex)
            header += QChar(quote);
        else
            header += byte == shiftedSpace ? QChar(QLatin1Char(' ')) : QChar(byte);
    }
    out.send(0, header);
    const unsigned short freeBlocks = countFreeBlocks(m_block);

    DirEntry entry;
    seekFirstDir();
    while (getDirEntry(entry)) {
        // Type byte 0 is a scratched file or an empty slot; everything else shows, directory art
        // without blocks (track 0) included, as a 1541 lists it.
        if (entry.type() == 0)
            continue;
        QString name(listingNameField, QLatin1Char(' '));
        int length = 0;
        while (length < DirEntry::nameLength && entry.nameByte(length) != shiftedSpace) {
            name[length] = QChar(entry.nameByte(length));
            ++length;
        }
        name[length] = QChar(quote);
        const unsigned char type = entry.type();
        // Built by concatenation: a name byte '%' must not be taken for a placeholder.
        const QString text = QStringLiteral("   ") + QChar(quote) + name + QLatin1Char(' ')
                             + strFileTypes[std::min<unsigned int>(type & DirEntry::typeMask, lastFileTypeText)]
                             + QLatin1Char((type & DirEntry::lockedBit) ? '<' : ' ')
                             + QLatin1Char((type & DirEntry::closedBit) ? ' ' : '*');
        const unsigned short blocks = entry.numBlocks();
        out.send(static_cast<short>(blocks), alignToLineNumber(text, blocks));
    }
    const bool intact = !m_dirBroken && (m_status & IMAGE_OK);
    out.send(static_cast<short>(freeBlocks), strBlocksFree + QString(footerPadding, QLatin1Char(' ')));
    return intact;
}

bool D64::sendMediaInfo(ISendLine& out)
{
    Logging::Log(FAC_D64, Logging::LevelInfo, QStringLiteral("sendMediaInfo."));
    out.send(0, QStringLiteral("D64 FS -> %1").arg(m_hostFile.fileName().toUpper()));
    out.send(1, QStringLiteral("FILE SIZE: %1").arg(m_hostFile.size()));
    int entries = 0;
    DirEntry entry;
    seekFirstDir();
    while (getDirEntry(entry))
        ++entries;
    out.send(2, QStringLiteral("%1 ENTRIES IN IMAGE.").arg(entries));
    return true;
}

bool D64::matchesName(const QString& name, const DirEntry& entry) const
{
    // The drive keeps the name's length in one byte.
    const int length = std::min(name.size() % 256, DirEntry::nameLength);
    for (int i = 0; i < length; ++i) {
        const char16_t c = name.at(i).unicode();
        if (c == u'*')
            return true;
        if (c != u'?' && c != entry.nameByte(i))
            return false;
    }
    return length == DirEntry::nameLength || entry.nameByte(length) == shiftedSpace;
}

bool D64::blockReadable(unsigned char track, unsigned char sector) const
{
    return blockInImage(track, sector) && sector < sectorsPerTrack[track - 1];
}

// Meant for blocks that blockReadable has refused; for a readable one the text would be wrong.
// Track 0 comes first because it names no block at all.
QString D64::whyUnreadable(unsigned char track, unsigned char sector) const
{
    if (track == 0)
        return QStringLiteral("is no block (track 0)");
    return blockInImage(track, sector) ? QStringLiteral("names a sector its track does not have")
                                       : QStringLiteral("lies outside the image");
}

void D64::buildFileChain(const DirEntry& entry, const QString& name)
{
    m_chain.clear();
    m_fileStatus = CBM::StatusOk;
    std::bitset<maxBlocks> visited;
    unsigned char track = entry.track();
    unsigned char sector = entry.sector();
    unsigned int lastBlockBytes = dataBytesPerBlock;
    // Each pass adds a block not seen before, so the chain never holds more blocks than the image.
    while (m_chain.size() < m_blocksInImage) {
        const int index = blockReadable(track, sector) ? blockIndex(track, sector) : -1;
        if (index < 0 || visited.test(static_cast<size_t>(index))) {
            Logging::Log(FAC_D64, Logging::LevelWarning,
                         QStringLiteral("File %1: link to track %2 sector %3 %4; the file ends there.")
                             .arg(name, QString::number(track), QString::number(sector),
                                  index >= 0 ? QStringLiteral("loops back") : whyUnreadable(track, sector)));
            // The bytes before the break are served; the status tells the board that more was promised.
            m_fileStatus = CBM::StatusIllegalTrackSector;
            break;
        }
        visited.set(static_cast<size_t>(index));
        const auto* link = reinterpret_cast<const unsigned char*>(m_image.constData()) + static_cast<qint64>(index) * blockSize;
        m_chain.append(static_cast<unsigned short>(index));
        if (link[linkTrackOffset] == 0) {
            // The last block uses bytes 2 up to the offset in its second link byte.
            const unsigned int lastUsed = link[linkSectorOffset];
            lastBlockBytes = lastUsed >= linkSize ? lastUsed - 1 : 0;
            break;
        }
        track = link[linkTrackOffset];
        sector = link[linkSectorOffset];
    }
    m_fileLength = m_chain.isEmpty() ? 0 : static_cast<unsigned int>(m_chain.size() - 1) * dataBytesPerBlock + lastBlockBytes;
}

bool D64::fopen(const QString& name)
{
    m_openedName.clear();
    m_fileStatus = CBM::StatusOk;
    if (m_status & IMAGE_OK)
        seekFirstDir();
    DirEntry entry;
    while (getDirEntry(entry)) {
        // SEQ, PRG and USR files load alike; DEL and REL entries never open.
        const unsigned char kind = entry.type() & DirEntry::typeMask;
        if (entry.type() == 0 || kind < typeSeq || kind > typeUsr || !matchesName(name, entry))
            continue;
        if (!blockReadable(entry.track(), entry.sector())) {
            // Directory art and broken entries: a pattern goes on to the next match, and when none
            // follows the board learns why the name did not open.
            Logging::Log(FAC_D64, Logging::LevelWarning,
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

QString D64::openedFileName() const
{
    return m_openedName;
}

unsigned short D64::openedFileSize() const
{
    return static_cast<unsigned short>(m_fileLength);
}

// Returns 0 at the end, which a file may also contain as data, so callers tell the two apart with
// isEOF.
char D64::getc()
{
    if (isEOF())
        return 0;
    const char byte = static_cast<char>(m_block[m_position]);
    ++m_position;
    // The end of the file is tested before the end of the block. Otherwise a file filling its last
    // block would step past the end of m_chain.
    if (--m_remaining == 0)
        m_status |= FILE_EOF;
    else if (m_position >= blockSize)
        enterBlock(m_chain.at(++m_chainPos)); // m_remaining > 0 means the chain holds a further block
    return byte;
}

// Also true when no file is open or no image is mounted; only a file with bytes left gives false.
bool D64::isEOF() const
{
    return (m_status & (IMAGE_OK | FILE_OPEN | FILE_EOF)) != (IMAGE_OK | FILE_OPEN);
}

CBM::IOErrorMessage D64::fileStatus() const
{
    return m_fileStatus;
}

bool D64::close()
{
    m_status &= IMAGE_OK;
    m_fileStatus = CBM::StatusOk;
    return true;
}

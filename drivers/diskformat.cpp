// The geometry, BAM places and fresh format of 1541, 1571 and 1581 disks.
#include "diskformat.h"

#include <algorithm>

namespace {
using DiskLayout::idLength;
using DiskLayout::shiftedSpace;
// Only the first 16 bytes of a name are used; writeNameAndId ignores what follows.
constexpr int diskNameLength = DiskLayout::nameLength;

// 1541: the BAM shares the header block; per track a count and three bitmap bytes from offset 4.
constexpr int bam1541Entry = 4;
constexpr int bam1541EntrySize = 4;
// 1571: the second side's counts follow in the header block, its bitmaps fill the first block of track 53.
constexpr int bam1571SecondCounts = 0xDD;
constexpr int secondSideBamTrack = 53;
constexpr int doubleSidedFlagOffset = 3;
constexpr unsigned char doubleSidedFlag = 0x80;
// 1581: two BAM blocks of 40 tracks, a count and five bitmap bytes per track from offset 16.
constexpr int bam1581Entry = 0x10;
constexpr int bam1581EntrySize = 6;
constexpr int tracksPerBam1581 = 40;
constexpr unsigned char bam1581VersionCheck = 0xBB;
constexpr unsigned char bam1581IoByte = 0xC0;

// Header bytes after the disk name: two fill bytes, the id, a fill byte, the DOS type, fill bytes.
void writeNameAndId(unsigned char* at, const QByteArray& name, const QByteArray& id, char dosVersion, int trailingFill)
{
    using namespace DiskLayout;
    // Filling the whole field first pads a short name and sets the fill bytes between the parts,
    // so the lines below write only what differs.
    std::fill_n(at, headerBytes, shiftedSpace);
    for (int i = 0; i < diskNameLength && i < name.size(); ++i)
        at[i] = static_cast<unsigned char>(name.at(i));
    // A missing id character becomes '0': the id "A" is stored as "A0", an empty one as "00".
    for (int i = 0; i < idLength; ++i)
        at[headerIdOffset + i] = i < id.size() ? static_cast<unsigned char>(id.at(i)) : '0';
    at[headerDosOffset] = static_cast<unsigned char>(dosVersion);
    at[headerDosOffset + 1] = dosVersion == '3' ? 'D' : 'A';
    // These bytes lie behind the 23 that the first fill covers: four on a 1541 or 1571, two on a
    // 1581.
    for (int i = 0; i < trailingFill; ++i)
        at[headerBytes + i] = shiftedSpace;
}
} // namespace

// The static is built on the first call and lives until the program ends, so a DiskImage or
// DirectoryWalk may keep a plain pointer to it.
const DiskFormat& DiskFormat::d64()
{
    static const DiskFormat format(Kind::Disk1541);
    return format;
}

const DiskFormat& DiskFormat::d71()
{
    static const DiskFormat format(Kind::Disk1571);
    return format;
}

const DiskFormat& DiskFormat::d81()
{
    static const DiskFormat format(Kind::Disk1581);
    return format;
}

// Sets the constants of the kind, then derives the track starts and image sizes from them. The
// order matters: the loops need m_maxTracks and m_standardTracks, while sectorsOn() needs just
// m_kind.
DiskFormat::DiskFormat(Kind kind)
    : m_kind(kind)
{
    switch (kind) {
    case Kind::Disk1541:
        m_name = QStringLiteral("D64");
        m_standardTracks = 35;
        m_maxTracks = 40;
        m_bamTracks = 35; // 40-track formats keep tracks 36 to 40 in places of their own
        m_dirTrack = 18;
        m_headerSector = 0;
        // The name begins right behind the BAM: 35 entries of four bytes from offset 4 end at 4 +
        // 140 = 144.
        m_headerNameOffset = 144;
        m_firstDirSector = 1;
        m_systemBlocks = {{18, 0}};
        m_fileInterleave = 10;
        m_dirInterleave = 3;
        m_bitmapBytes = 3;
        break;
    case Kind::Disk1571:
        m_name = QStringLiteral("D71");
        m_standardTracks = 70;
        m_maxTracks = 70;
        m_bamTracks = 70;
        m_dirTrack = 18;
        m_headerSector = 0;
        m_headerNameOffset = 144;
        m_firstDirSector = 1;
        m_systemBlocks = {{18, 0}, {secondSideBamTrack, 0}};
        m_fileInterleave = 6;
        m_dirInterleave = 3;
        m_bitmapBytes = 3;
        break;
    case Kind::Disk1581:
        m_name = QStringLiteral("D81");
        m_standardTracks = 80;
        m_maxTracks = 80;
        m_bamTracks = 80;
        m_dirTrack = 40;
        m_headerSector = 0;
        m_headerNameOffset = 4;
        // Sectors 1 and 2 of track 40 hold the BAM, so the directory starts behind them.
        m_firstDirSector = 3;
        m_systemBlocks = {{40, 0}, {40, 1}, {40, 2}};
        m_fileInterleave = 1;
        m_dirInterleave = 1;
        m_bitmapBytes = 5;
        break;
    }
    int sum = 0;
    // Entry track - 1 holds the number of blocks in front of the track: 0 for track 1, 21 for
    // track 2, 17 * 21 = 357 for track 18.
    for (int track = 1; track <= m_maxTracks; ++track) {
        m_trackStarts.append(sum);
        sum += sectorsOn(track);
    }
    // Each size with and without one error byte per block.
    const QVector<int> trackCounts = kind == Kind::Disk1541 ? QVector<int> {35, 40} : QVector<int> {m_standardTracks};
    for (int tracks : trackCounts) {
        const qint64 blocks = blocksOf(tracks);
        // A 35-track D64 has 683 blocks, which gives 174848 bytes, or 175531 with one error byte
        // per block.
        m_sizes.append({blocks * blockSize, tracks, false});
        m_sizes.append({blocks * (blockSize + 1), tracks, true});
    }
}

// Only an exact size matches. The pointer leads into m_sizes, which does not change after
// construction.
const DiskFormat::ImageSize* DiskFormat::sizeOf(qint64 bytes) const
{
    for (const ImageSize& size : m_sizes) {
        if (size.bytes == bytes)
            return &size;
    }
    return nullptr;
}

// The track is not checked here: 0 would give 21 on a 1541. Callers that take a track from a disk
// go through hasSector() first.
int DiskFormat::sectorsOn(int track) const
{
    if (m_kind == Kind::Disk1581)
        return 40;
    // The second side repeats the zones of the first: track 53 counts as track 18 and has 19
    // sectors.
    if (m_kind == Kind::Disk1571 && track > 35)
        track -= 35;
    return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17;
}

int DiskFormat::blocksOf(int tracks) const
{
    int blocks = 0;
    for (int track = 1; track <= tracks; ++track)
        blocks += sectorsOn(track);
    return blocks;
}

// On a D64, (18, 1) gives 357 + 1 = 358. A sector beyond its track runs on into the next one: (1,
// 21) gives 21, which is also the index of (2, 0).
int DiskFormat::blockIndex(int track, int sector) const
{
    if (track < 1 || track > m_maxTracks)
        return -1;
    return m_trackStarts.at(track - 1) + sector;
}

// The track must be one that bamCovers() accepts. Track 36 of a D64 would give offset 4 + 4 * 35 =
// 144, the first byte of the disk name.
DiskFormat::BamPlace DiskFormat::bamPlace(int track) const
{
    switch (m_kind) {
    case Kind::Disk1541:
        break;
    case Kind::Disk1571:
        // Tracks 1 to 35 use the 1541 layout below. Track 36 has its count at 0xDD and its bitmap
        // at offset 0 of 53/0; track 70 has its count at 0xFF, the last byte of the header block,
        // and its bitmap at 102.
        if (track > 35)
            return {blockIndex(m_dirTrack, 0), bam1571SecondCounts + track - 36, blockIndex(secondSideBamTrack, 0), 3 * (track - 36)};
        break;
    case Kind::Disk1581: {
        const int bamBlock = blockIndex(m_dirTrack, track <= tracksPerBam1581 ? 1 : 2);
        // Track 40 lies at 16 + 6 * 39 = 250, so its five bitmap bytes end with the block; track
        // 41 starts again at 16 in the second BAM block.
        const int entry = bam1581Entry + bam1581EntrySize * ((track - 1) % tracksPerBam1581);
        return {bamBlock, entry, bamBlock, entry + 1};
    }
    }
    const int header = blockIndex(m_dirTrack, 0);
    return {header, bam1541Entry + bam1541EntrySize * (track - 1), header, bam1541Entry + bam1541EntrySize * (track - 1) + 1};
}

// Tracks 36 to 40 of a D64 are refused because the BAM has no entry for them, and so is the whole
// of track 53 on a 1571.
bool DiskFormat::holdsFiles(int track) const
{
    return bamCovers(track) && track != m_dirTrack && !(m_kind == Kind::Disk1571 && track == secondSideBamTrack);
}

// Blocks that writeFormat() does not touch stay zero. The result has no error bytes.
QByteArray DiskFormat::blankImage(const QByteArray& name, const QByteArray& id) const
{
    std::vector<unsigned char> image(static_cast<size_t>(blocksOf(m_standardTracks)) * blockSize, 0);
    writeFormat(image.data(), name, id);
    return QByteArray(reinterpret_cast<const char*>(image.data()), static_cast<int>(image.size()));
}

void DiskFormat::writeFormat(unsigned char* bytes, const QByteArray& name, const QByteArray& id) const
{
    auto block = [&](int track, int sector) { return bytes + static_cast<qint64>(blockIndex(track, sector)) * blockSize; };
    // One list decides both which blocks are cleared and which the BAM shows as taken, so the two
    // cannot differ.
    QVector<QPair<int, int>> used = m_systemBlocks;
    used.append({m_dirTrack, m_firstDirSector});
    for (const auto& place : qAsConst(used))
        std::fill_n(block(place.first, place.second), blockSize, 0);

    unsigned char* header = block(m_dirTrack, m_headerSector);
    header[0] = m_dirTrack;
    header[1] = m_firstDirSector;
    if (m_kind == Kind::Disk1581) {
        header[2] = 'D';
        writeNameAndId(header + m_headerNameOffset, name, id, '3', 2);
        for (int half = 1; half <= 2; ++half) {
            unsigned char* bam = block(m_dirTrack, half);
            bam[0] = half == 1 ? m_dirTrack : 0;
            // The first BAM block links to the second at 40/2; the second ends the chain with 0
            // and 0xFF.
            bam[1] = half == 1 ? 2 : 0xFF;
            bam[2] = 'D';
            bam[3] = bam1581VersionCheck;
            // The id comes from the header, where writeNameAndId() has already filled in missing
            // characters, so the header must be written first.
            bam[4] = static_cast<unsigned char>(header[m_headerNameOffset + DiskLayout::headerIdOffset]);
            bam[5] = static_cast<unsigned char>(header[m_headerNameOffset + DiskLayout::headerIdOffset + 1]);
            bam[6] = bam1581IoByte;
        }
    } else {
        header[2] = 'A';
        if (m_kind == Kind::Disk1571)
            header[doubleSidedFlagOffset] = doubleSidedFlag;
        writeNameAndId(header + m_headerNameOffset, name, id, '2', 4);
    }

    for (int track = 1; track <= m_bamTracks; ++track) {
        const BamPlace place = bamPlace(track);
        // No sector of this track is offered to files, although only sector 0 holds BAM data: its
        // count is 0 and its bitmap is empty.
        const bool wholeTrackUsed = m_kind == Kind::Disk1571 && track == secondSideBamTrack;
        unsigned long long bits = 0;
        int free = 0;
        for (int sector = 0; sector < sectorsOn(track) && !wholeTrackUsed; ++sector) {
            if (!used.contains({track, sector})) {
                // Bit n stands for sector n, and 40 sectors need more than 32 bits. On track 18 of
                // a 1541, sectors 0 and 1 are taken, which leaves a count of 17 and the bytes 0xFC
                // 0xFF 0x07.
                bits |= 1ull << sector;
                ++free;
            }
        }
        bytes[static_cast<qint64>(place.countBlock) * blockSize + place.countOffset] = static_cast<unsigned char>(free);
        for (int i = 0; i < m_bitmapBytes; ++i)
            bytes[static_cast<qint64>(place.bitmapBlock) * blockSize + place.bitmapOffset + i] = static_cast<unsigned char>(bits >> (8 * i));
    }

    unsigned char* dir = block(m_dirTrack, m_firstDirSector);
    dir[DiskLayout::linkTrack] = 0;
    dir[DiskLayout::linkSector] = 0xFF;
}

// Keeps pointers to the image and the format, so both must outlive the walk. With no blocks the
// first enter() fails and next() returns false from the start.
DirectoryWalk::DirectoryWalk(const unsigned char* image, int blocks, const DiskFormat& format)
    : m_image(image)
    , m_blocks(blocks)
    , m_format(&format)
    , m_seen(static_cast<size_t>(std::max(blocks, 0)), 0)
{
    // A link into the header or the BAM would list their bytes as entries.
    for (const auto& system : format.systemBlocks()) {
        const int index = format.blockIndex(system.first, system.second);
        if (index >= 0 && index < m_blocks)
            m_seen[static_cast<size_t>(index)] = 2;
    }
    enter(format.dirTrack(), format.firstDirSector());
}

bool DirectoryWalk::enter(int track, int sector)
{
    // Stored before the checks, so that brokenTrack() and brokenSector() give the link that
    // failed. m_block changes only on success and still names the block holding that link.
    m_track = track;
    m_sector = sector;
    // The sector is not compared with its track's count: the bound of the image catches what matters.
    const int index = m_format->blockIndex(track, sector);
    if (index < 0 || index >= m_blocks) {
        m_end = End::LeavesImage;
        return false;
    }
    if (m_seen[static_cast<size_t>(index)] != 0) {
        m_end = m_seen[static_cast<size_t>(index)] == 2 ? End::IntoSystem : End::Loops;
        return false;
    }
    m_seen[static_cast<size_t>(index)] = 1;
    m_entered.append({track, sector});
    m_block = index;
    m_slot = 0;
    return true;
}

// Hands out empty slots too; callers look at the type. A link is followed only when the eight
// slots of its block are used up. On false, block and offset keep their values.
bool DirectoryWalk::next(int& block, int& offset)
{
    using namespace DiskLayout;
    if (m_end != End::Running)
        return false;
    const unsigned char* bytes = m_image + static_cast<qint64>(m_block) * DiskFormat::blockSize;
    if (m_slot == slotsPerBlock) {
        if (bytes[linkTrack] == 0) {
            m_end = End::ChainEnd;
            return false;
        }
        // Each block is entered once, so the walk takes no more steps than the image has blocks.
        if (!enter(bytes[linkTrack], bytes[linkSector]))
            return false;
        bytes = m_image + static_cast<qint64>(m_block) * DiskFormat::blockSize;
    } else if (m_slot > 0 && bytes[m_slot * slotSize] == endMark0 && bytes[m_slot * slotSize + 1] == endMark1) {
        // Slot 0 is exempt from this test, because its first two bytes are the block's link and
        // 0x00 0xFF there is a normal chain end. After a mark no later block is entered either.
        m_end = End::Mark;
        return false;
    }
    block = m_block;
    offset = m_slot * slotSize;
    ++m_slot;
    return true;
}

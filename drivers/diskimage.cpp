// Saving, scratching, renaming and formatting inside a disk image, with the BAM kept in step.
#include "diskimage.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr unsigned char shiftedSpace = 0xA0;
constexpr int linkSize = 2;
// Each block opens with the track and sector of its successor, so a 256-byte block carries 254
// bytes of file data.
constexpr int dataPerBlock = DiskFormat::blockSize - linkSize;
constexpr int slotsPerBlock = 8;
constexpr int slotSize = 32;

// Offsets in a slot's 32 bytes (the first two belong to the block link in the first slot, to nobody in the others).
constexpr int typeOffset = 2;
constexpr int trackOffset = 3;
constexpr int sectorOffset = 4;
constexpr int nameOffset = 5;
// Cleared to zero for files written here; scratch and replace follow this chain only when the type
// bits say relative.
constexpr int sideSectorTrackOffset = 21; // relative files: the chain of side sectors
constexpr int sideSectorSectorOffset = 22;
constexpr int blocksOffset = 30;

// The low three bits hold the kind of file and the higher ones its flags, so 0x84 & 0x07 gives 4,
// a relative file.
constexpr unsigned char typeMask = 0x07;
constexpr unsigned char lockedBit = 0x40;
constexpr unsigned char typeRel = 4;
} // namespace

// The bytes are copied, so changes stay in this object until blocks() is read. The format is held
// by reference and must outlive the image.
DiskImage::DiskImage(const QByteArray& blocks, const DiskFormat& format)
    : m_format(format)
    , m_bytes(blocks.cbegin(), blocks.cend())
{
}

// Compares character by character up to the pattern's length. "AB" matches a stored "AB" because
// name[2] is padding, but not "ABC"; an empty pattern matches just a name that starts with
// padding. The caller must supply 16 readable bytes.
bool DiskImage::matchesName(const QString& pattern, const unsigned char* name)
{
    // The drive keeps the name's length in one byte.
    const int length = std::min(static_cast<int>(pattern.size() % 256), nameLength);
    for (int i = 0; i < length; ++i) {
        const char16_t c = pattern.at(i).unicode();
        if (c == u'*')
            return true;
        if (c != u'?' && c != name[i])
            return false;
    }
    return length == nameLength || name[length] == shiftedSpace;
}

QByteArray DiskImage::nameField(const QString& name)
{
    QByteArray field = CBM::toWire(name.left(nameLength));
    field.append(QByteArray(nameLength - field.size(), static_cast<char>(shiftedSpace)));
    return field;
}

// Turns a track and sector into a block number, or -1 when the format has no such sector or the
// image is too short to contain it. Links read from the disk pass through here before their bytes
// are touched.
int DiskImage::indexOf(int track, int sector) const
{
    const int index = m_format.hasSector(track, sector) ? m_format.blockIndex(track, sector) : -1;
    return index < blockCount() ? index : -1;
}

// Adds up the BAM's per-track counts without looking at the bitmap, skipping tracks the format
// does not use for files.
int DiskImage::blocksFree() const
{
    int free = 0;
    for (int track = 1; track <= m_format.maxTracks(); ++track) {
        if (m_format.holdsFiles(track))
            free += freeOnTrack(track);
    }
    return free;
}

int DiskImage::blocksFree(const QByteArray& blocks, const DiskFormat& format)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(blocks.constData());
    int free = 0;
    for (int track = 1; track <= format.maxTracks(); ++track) {
        if (!format.holdsFiles(track))
            continue;
        const DiskFormat::BamPlace place = format.bamPlace(track);
        const qint64 at = qint64(place.countBlock) * DiskFormat::blockSize + place.countOffset;
        // A count that would lie past the end of a short image adds nothing instead of being read.
        if (at < blocks.size())
            free += bytes[at];
    }
    return free;
}

// Follows the directory links and returns empty slots as well as used ones, so callers can look
// for a free slot in the same list. lastBlock ends as the last block entered and is left untouched
// if none was.
QVector<DiskImage::Slot> DiskImage::directorySlots(Block* lastBlock) const
{
    QVector<Slot> found;
    QVector<bool> visited(blockCount(), false);
    // Marking the system blocks as visited first makes a directory link that points into one of
    // them end the walk.
    for (const auto& system : m_format.systemBlocks()) {
        const int index = indexOf(system.first, system.second);
        if (index >= 0)
            visited[index] = true;
    }
    int track = m_format.dirTrack();
    int sector = m_format.firstDirSector();
    // Each pass enters a block not entered before.
    for (;;) {
        const int index = indexOf(track, sector);
        if (index < 0 || visited.at(index))
            break;
        visited[index] = true;
        if (lastBlock)
            *lastBlock = {track, sector};
        for (int slot = 0; slot < slotsPerBlock; ++slot)
            found.append({index, slot * slotSize});
        track = *at(index, 0);
        sector = *at(index, 1);
        if (track == 0)
            break;
    }
    return found;
}

// Returns a position in the given list, not a block number. Type byte 0 means an empty or
// scratched slot, whose leftover name must not match.
int DiskImage::findSlot(const QVector<Slot>& all, const QString& pattern) const
{
    for (int i = 0; i < all.size(); ++i) {
        const Slot& slot = all.at(i);
        if (*at(slot.block, slot.offset + typeOffset) != 0 && matchesName(pattern, at(slot.block, slot.offset + nameOffset)))
            return i;
    }
    return -1;
}

bool DiskImage::exists(const QString& pattern) const
{
    return findSlot(directorySlots(), pattern) >= 0;
}

// Track 0 ends a chain, so starting with track 0 gives an empty list. The visited flags stop a
// chain that loops back on itself.
QVector<DiskImage::Block> DiskImage::chain(int track, int sector) const
{
    QVector<Block> blocks;
    QVector<bool> visited(blockCount(), false);
    while (track != 0) {
        const int index = indexOf(track, sector);
        if (index < 0 || visited.at(index))
            break;
        visited[index] = true;
        blocks.append({track, sector});
        track = *at(index, 0);
        sector = *at(index, 1);
    }
    return blocks;
}

// A set bit means free. Sector 10 is bit 2 of the second bitmap byte: 10 / 8 = 1, 10 % 8 = 2. The
// track must have a BAM place, which take and giveBack check first.
bool DiskImage::isFree(int track, int sector) const
{
    const DiskFormat::BamPlace place = m_format.bamPlace(track);
    return (*at(place.bitmapBlock, place.bitmapOffset + sector / 8) >> (sector % 8)) & 1;
}

void DiskImage::take(int track, int sector)
{
    // Taking a block twice must not lower the count twice, so a block already marked as used is
    // left alone.
    if (!m_format.bamCovers(track) || !isFree(track, sector))
        return;
    const DiskFormat::BamPlace place = m_format.bamPlace(track);
    *at(place.bitmapBlock, place.bitmapOffset + sector / 8) &= static_cast<unsigned char>(~(1u << (sector % 8)));
    --*at(place.countBlock, place.countOffset);
}

void DiskImage::giveBack(int track, int sector)
{
    // The disk's own blocks stay taken whatever a chain says.
    if (!m_format.holdsFiles(track) && track != m_format.dirTrack())
        return;
    for (const auto& system : m_format.systemBlocks()) {
        if (system.first == track && system.second == sector)
            return;
    }
    // A block that is already free is skipped, or two chains sharing it would raise the track's
    // count twice.
    if (!m_format.bamCovers(track) || isFree(track, sector))
        return;
    const DiskFormat::BamPlace place = m_format.bamPlace(track);
    *at(place.bitmapBlock, place.bitmapOffset + sector / 8) |= static_cast<unsigned char>(1u << (sector % 8));
    ++*at(place.countBlock, place.countOffset);
}

int DiskImage::freeOnTrack(int track) const
{
    const DiskFormat::BamPlace place = m_format.bamPlace(track);
    return *at(place.countBlock, place.countOffset);
}

// Sectors the image does not contain are passed over. On a track of 21 sectors, a start at 19
// tries 19, 20, 0, 1 and so on up to 18.
int DiskImage::freeSectorFrom(int track, int sector) const
{
    const int sectors = m_format.sectorsOn(track);
    for (int i = 0; i < sectors; ++i) {
        const int candidate = (sector + i) % sectors;
        if (indexOf(track, candidate) >= 0 && isFree(track, candidate))
            return candidate;
    }
    return -1;
}

// On a track of 21 sectors with interleave 10, sector 5 leads to 15, while 17 gives 27 - 21 = 6
// and then 5. Landing exactly on 21 gives 0, with nothing more to subtract.
int DiskImage::stepSector(int track, int sector, int interleave) const
{
    const int sectors = m_format.sectorsOn(track);
    int next = sector + interleave;
    if (next >= sectors) {
        next -= sectors;
        if (next > 0)
            --next;
    }
    // Keeps the result on the track even when the interleave is larger than the track's sector
    // count.
    return next % sectors;
}

// With the directory on track 18 the order is 17, 19, 16, 20 and outwards. Numbers that run off
// either end are left to holdsFiles to reject. The block found is marked as taken at once, and
// block is unchanged on failure.
bool DiskImage::takeFirstBlock(Block& block)
{
    const int dir = m_format.dirTrack();
    for (int distance = 1; distance <= m_format.maxTracks(); ++distance) {
        for (const int track : {dir - distance, dir + distance}) {
            if (!m_format.holdsFiles(track) || freeOnTrack(track) == 0)
                continue;
            const int sector = freeSectorFrom(track, 0);
            // The count and the bitmap can disagree; a track that claims free blocks but has none
            // in its bitmap is passed over.
            if (sector < 0)
                continue;
            take(track, sector);
            block = {track, sector};
            return true;
        }
    }
    return false;
}

// Continues from the block passed in and overwrites it on success, so calling it repeatedly lays
// out a whole file. With the directory on 18 and a file on track 10, it tries 10 down to 1, then
// 19 upwards, then 17 down to 1.
bool DiskImage::takeNextBlock(Block& block)
{
    const int dir = m_format.dirTrack();
    int track = block.first;
    int sector = stepSector(track, block.second, m_format.fileInterleave());
    int direction = track < dir ? -1 : 1;
    int sideChanges = 0;
    // Every track is tried at most once per side.
    for (int tries = 0; tries <= 2 * m_format.maxTracks(); ++tries) {
        if (m_format.holdsFiles(track) && freeOnTrack(track) > 0) {
            const int found = freeSectorFrom(track, sector);
            if (found >= 0) {
                take(track, found);
                block = {track, found};
                return true;
            }
        }
        track += direction;
        // The interleave applies only within a track; on a new track the search starts at sector
        // 0.
        sector = 0;
        if (track < 1 || track > m_format.maxTracks()) {
            // Two changes bring the search back to the side it began on, this time from the track
            // beside the directory, so tracks between there and the start get their turn. A third
            // change means nothing is left.
            if (++sideChanges > 2)
                return false;
            direction = -direction;
            track = dir + direction;
        }
    }
    return false;
}

// Both block numbers are resolved before anything is written, so a false return leaves the image
// untouched. The caller gets the new block's first slot.
bool DiskImage::addDirectoryBlock(const Block& last, Slot& slot)
{
    const int dir = m_format.dirTrack();
    const int sector = freeSectorFrom(dir, stepSector(dir, last.second, m_format.dirInterleave()));
    if (sector < 0)
        return false;
    const int index = indexOf(dir, sector);
    const int lastIndex = indexOf(last.first, last.second);
    if (index < 0 || lastIndex < 0)
        return false;
    take(dir, sector);
    // Zeroed type bytes make all eight slots of the new block read as empty.
    std::fill_n(at(index, 0), DiskFormat::blockSize, 0);
    *at(index, 0) = 0;
    *at(index, 1) = 0xFF;
    *at(lastIndex, 0) = static_cast<unsigned char>(dir);
    *at(lastIndex, 1) = static_cast<unsigned char>(sector);
    slot = {index, 0};
    return true;
}

// Asks without changing anything: there must be a block for data, and either an empty slot or
// space on the directory track for another directory block.
CBM::IOErrorMessage DiskImage::roomForFile() const
{
    if (blocksFree() == 0)
        return CBM::StatusDiskFull;
    const QVector<Slot> all = directorySlots();
    for (const Slot& slot : all) {
        if (*at(slot.block, slot.offset + typeOffset) == 0)
            return CBM::StatusOk;
    }
    return freeOnTrack(m_format.dirTrack()) > 0 ? CBM::StatusOk : CBM::StatusDiskFull;
}

// Finds the slot, takes all the blocks, writes the data, then fills in the entry and finally frees
// a replaced file's chain. Names are compared here as stored bytes, so '*' and '?' stand for
// themselves.
CBM::IOErrorMessage DiskImage::writeFile(const QString& name, unsigned char type, const QByteArray& data, bool replace)
{
    Block lastDirBlock {m_format.dirTrack(), m_format.firstDirSector()};
    const QVector<Slot> all = directorySlots(&lastDirBlock);
    const QByteArray field = nameField(name);
    int existing = -1;
    for (int i = 0; i < all.size() && existing < 0; ++i) {
        const Slot& slot = all.at(i);
        if (*at(slot.block, slot.offset + typeOffset) != 0 && std::memcmp(field.constData(), at(slot.block, slot.offset + nameOffset), nameLength) == 0)
            existing = i;
    }
    if (existing >= 0 && !replace)
        return CBM::StatusFileExists;

    // Rounds up: 254 bytes need one block, 255 need two, and an empty file still gets one. A
    // replaced file's blocks do not count as available, since they are freed last.
    const int needed = std::max(1, static_cast<int>((data.size() + dataPerBlock - 1) / dataPerBlock));
    if (needed > blocksFree())
        return CBM::StatusDiskFull;

    // The steps below change the BAM and perhaps the directory before they can fail, so a full
    // copy is kept to restore on any failure.
    const std::vector<unsigned char> before = m_bytes;
    auto fail = [this, &before] {
        m_bytes = before;
        return CBM::StatusDiskFull;
    };

    Slot slot {-1, 0};
    if (existing >= 0) {
        slot = all.at(existing);
    } else {
        for (const Slot& candidate : all) {
            if (*at(candidate.block, candidate.offset + typeOffset) == 0) {
                slot = candidate;
                break;
            }
        }
        if (slot.block < 0 && !addDirectoryBlock(lastDirBlock, slot))
            return fail();
    }

    QVector<Block> blocks;
    Block block;
    if (!takeFirstBlock(block))
        return fail();
    blocks.append(block);
    while (blocks.size() < needed) {
        if (!takeNextBlock(block))
            return fail();
        blocks.append(block);
    }
    for (int b = 0; b < blocks.size(); ++b) {
        unsigned char* bytes = at(indexOf(blocks.at(b).first, blocks.at(b).second), 0);
        std::fill_n(bytes, DiskFormat::blockSize, 0);
        const QByteArray chunk = data.mid(b * dataPerBlock, dataPerBlock);
        std::copy(chunk.cbegin(), chunk.cend(), bytes + linkSize);
        if (b + 1 < blocks.size()) {
            bytes[0] = static_cast<unsigned char>(blocks.at(b + 1).first);
            bytes[1] = static_cast<unsigned char>(blocks.at(b + 1).second);
        } else {
            // The last block: no next track, and the offset of the last byte in use.
            bytes[0] = 0;
            // Data starts at offset 2, so 10 bytes end at offset 11 and a full 254 at 255. An
            // empty file stores 1.
            bytes[1] = static_cast<unsigned char>(chunk.size() + 1);
        }
    }

    unsigned char* entry = at(slot.block, slot.offset);
    // The old chain's start must be read before the entry is cleared below, or the replaced file's
    // blocks could not be freed.
    const int oldTrack = entry[trackOffset];
    const int oldSector = entry[sectorOffset];
    const bool oldRel = (entry[typeOffset] & typeMask) == typeRel;
    const int oldSideTrack = entry[sideSectorTrackOffset];
    const int oldSideSector = entry[sideSectorSectorOffset];
    // Starts at the type byte because the two bytes before it, in a block's first slot, are the
    // link to the next directory block.
    std::fill(entry + typeOffset, entry + slotSize, 0);
    entry[typeOffset] = type;
    entry[trackOffset] = static_cast<unsigned char>(blocks.first().first);
    entry[sectorOffset] = static_cast<unsigned char>(blocks.first().second);
    std::copy(field.cbegin(), field.cend(), entry + nameOffset);
    // Low byte first: 300 blocks are stored as 44 and 1, since 300 = 1 * 256 + 44.
    entry[blocksOffset] = static_cast<unsigned char>(needed & 0xFF);
    entry[blocksOffset + 1] = static_cast<unsigned char>(needed >> 8);
    if (existing >= 0) {
        freeChain(oldTrack, oldSector);
        if (oldRel)
            freeChain(oldSideTrack, oldSideSector);
    }
    return CBM::StatusOk;
}

// The whole chain is collected before any block is given back. Giving back changes the BAM, not
// the links, and a start on track 0 frees nothing.
void DiskImage::freeChain(int track, int sector)
{
    const QVector<Block> blocks = chain(track, sector);
    for (const Block& block : blocks)
        giveBack(block.first, block.second);
}

// Works through every matching slot, so one pattern can remove several files; empty and locked
// slots are skipped.
int DiskImage::scratch(const QString& pattern)
{
    const QVector<Slot> all = directorySlots();
    int scratched = 0;
    for (const Slot& slot : all) {
        unsigned char* entry = at(slot.block, slot.offset);
        const unsigned char type = entry[typeOffset];
        if (type == 0 || (type & lockedBit) || !matchesName(pattern, entry + nameOffset))
            continue;
        freeChain(entry[trackOffset], entry[sectorOffset]);
        if ((type & typeMask) == typeRel)
            freeChain(entry[sideSectorTrackOffset], entry[sideSectorSectorOffset]);
        // Clearing the type byte is enough to empty the slot. The directory links stay as they
        // are, so the directory keeps its length.
        entry[typeOffset] = 0;
        ++scratched;
    }
    return scratched;
}

// Both lookups run before the name is written. The second covers every listed entry, including the
// one being renamed, so giving a file its present name answers 63.
CBM::IOErrorMessage DiskImage::rename(const QString& oldName, const QString& newName)
{
    const QVector<Slot> all = directorySlots();
    const int found = findSlot(all, oldName);
    if (found < 0)
        return CBM::StatusFileNotFound;
    if (findSlot(all, newName) >= 0)
        return CBM::StatusFileExists;
    const QByteArray field = nameField(newName);
    std::copy(field.cbegin(), field.cend(), at(all.at(found).block, all.at(found).offset + nameOffset));
    return CBM::StatusOk;
}

void DiskImage::format(const QByteArray& name, const QByteArray& id)
{
    QByteArray keptId = id;
    if (keptId.isEmpty()) {
        // The id follows the 16 name bytes and two more, hence 18. It is copied out first because
        // writeFormat works on the same bytes.
        const int header = m_format.blockIndex(m_format.dirTrack(), m_format.headerSector());
        keptId = QByteArray(reinterpret_cast<const char*>(at(header, m_format.headerNameOffset() + 18)), 2);
    } else {
        std::fill(m_bytes.begin(), m_bytes.end(), 0);
    }
    m_format.writeFormat(m_bytes.data(), name, keptId);
}

// Saving, scratching, renaming and formatting inside a disk image, with the BAM kept in step.
#include "diskimage.h"

#include "relativefile.h"

#include <algorithm>
#include <cstring>

namespace {
using namespace DiskLayout;
} // namespace

DiskImage::DiskImage(const DiskFormat& format)
    : m_format(&format)
{
}

DiskImage::DiskImage(const QByteArray& blocks, const DiskFormat& format)
    : m_format(&format)
{
    load(blocks);
}

// Replaces the whole image. The undo copies belong to the former bytes and are dropped, so a
// change cannot be undone across a load.
void DiskImage::load(const QByteArray& blocks)
{
    m_bytes.assign(blocks.cbegin(), blocks.cend());
    m_noted.assign(static_cast<size_t>(blockCount()), false);
    m_undo.clear();
}

void DiskImage::clear()
{
    load(QByteArray());
}

// Keeps a copy of the block as it was before the running change, for undo(). A second call for the
// same block does nothing, since a later copy would already hold changed bytes. An index outside
// the image, such as the -1 of indexOf(), is ignored.
void DiskImage::note(int block)
{
    if (block < 0 || block >= blockCount() || m_noted[static_cast<size_t>(block)])
        return;
    m_noted[static_cast<size_t>(block)] = true;
    m_undo.emplace_back();
    m_undo.back().first = block;
    std::copy_n(m_bytes.data() + qint64(block) * DiskFormat::blockSize, DiskFormat::blockSize, m_undo.back().second.begin());
}

// Makes the previous change final and starts a new one. Only the flags of the blocks kept in
// m_undo are reset, so the cost follows the size of the last change and not that of the image.
void DiskImage::beginChange()
{
    for (const auto& kept : m_undo)
        m_noted[static_cast<size_t>(kept.first)] = false;
    m_undo.clear();
}

// Writes the kept blocks back whole. Each block is in the list at most once, so the order does not
// matter, and a second call finds an empty list and changes nothing.
void DiskImage::undo()
{
    for (const auto& kept : m_undo) {
        std::copy(kept.second.cbegin(), kept.second.cend(), m_bytes.data() + qint64(kept.first) * DiskFormat::blockSize);
        m_noted[static_cast<size_t>(kept.first)] = false;
    }
    m_undo.clear();
}

// Compares character by character: '*' accepts the rest of the name, '?' accepts one byte of any
// value, padding included. "A?" therefore matches "AB" and also "A".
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
    // The name must end where the pattern ends, so "GAME" does not match "GAME2". A pattern of 16
    // characters leaves no padding byte to test.
    return length == nameLength || name[length] == shiftedSpace;
}

// Cuts or pads the name to the 16 bytes of a slot, so that callers can compare it with memcmp and
// copy it over a slot's name as it is.
QByteArray DiskImage::nameField(const QString& name)
{
    QByteArray field = CBM::toWire(name.left(nameLength));
    field.append(QByteArray(nameLength - field.size(), static_cast<char>(shiftedSpace)));
    return field;
}

// The strict form of blockIndex(): -1 also for a sector its track does not have and for a block
// behind the end of the image. In a 35-track D64 with 683 blocks, 36/0 has index 683 and gives -1.
int DiskImage::indexOf(int track, int sector) const
{
    const int index = m_format->hasSector(track, sector) ? m_format->blockIndex(track, sector) : -1;
    return index < blockCount() ? index : -1;
}

// Adds up the count bytes, not the bitmaps, and leaves out the tracks closed to files. A fresh
// 35-track D64 gives 683 - 19 = 664.
int DiskImage::blocksFree() const
{
    int free = 0;
    for (int track = 1; track <= m_format->maxTracks(); ++track) {
        if (m_format->holdsFiles(track))
            free += freeOnTrack(track);
    }
    return free;
}

// Lists the slots in directory order, empty and scratched ones included, so each caller tests the
// type byte itself. Slots are kept as block index and offset, which stay valid while the image
// changes.
QVector<DiskImage::Slot> DiskImage::directorySlots(Block* lastBlock) const
{
    QVector<Slot> found;
    DirectoryWalk walk = directory();
    int block = 0;
    int offset = 0;
    while (walk.next(block, offset))
        found.append({block, offset});
    // When no block could be entered, lastBlock keeps the caller's value; the callers preset it to
    // the first directory block.
    if (lastBlock && !walk.blocksEntered().isEmpty())
        *lastBlock = walk.blocksEntered().last();
    return found;
}

// Returns the position in the list of the first match, or -1. Type 0 is skipped because a
// scratched slot still carries its old name.
int DiskImage::findSlot(const QVector<Slot>& all, const QString& pattern) const
{
    for (int i = 0; i < all.size(); ++i) {
        const Slot& slot = all.at(i);
        if (byteAt(slot.block, slot.offset + slotType) != 0 && matchesName(pattern, at(slot.block, slot.offset + slotName)))
            return i;
    }
    return -1;
}

bool DiskImage::exists(const QString& pattern) const
{
    return findSlot(directorySlots(), pattern) >= 0;
}

// Collects the blocks up to the end of the chain, or up to a link that leaves the image or returns
// to a block already seen. A broken chain thus gives its readable beginning without an error, and
// a start track of 0 gives an empty list.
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
        track = byteAt(index, linkTrack);
        sector = byteAt(index, linkSector);
    }
    return blocks;
}

// The track must be covered by the BAM, since bamPlace() does not check it. Sector 10 is bit 2 of
// the second bitmap byte.
bool DiskImage::isFree(int track, int sector) const
{
    const DiskFormat::BamPlace place = m_format->bamPlace(track);
    return (byteAt(place.bitmapBlock, place.bitmapOffset + sector / 8) >> (sector % 8)) & 1;
}

// Does nothing for a block already taken, so the count goes down exactly when a bit changes and
// the two stay in step.
void DiskImage::take(int track, int sector)
{
    if (!m_format->bamCovers(track) || !isFree(track, sector))
        return;
    const DiskFormat::BamPlace place = m_format->bamPlace(track);
    *at(place.bitmapBlock, place.bitmapOffset + sector / 8) &= static_cast<unsigned char>(~(1u << (sector % 8)));
    --*at(place.countBlock, place.countOffset);
}

// Frees a block of a file. The directory track is let through because a chain may have blocks
// there; what must stay taken there is sorted out by the system block list. A block that is
// already free is left alone, so the count cannot rise twice for it.
void DiskImage::giveBack(int track, int sector)
{
    // The disk's own blocks stay taken whatever a chain says.
    if (!m_format->holdsFiles(track) && track != m_format->dirTrack())
        return;
    for (const auto& system : m_format->systemBlocks()) {
        if (system.first == track && system.second == sector)
            return;
    }
    if (!m_format->bamCovers(track) || isFree(track, sector))
        return;
    const DiskFormat::BamPlace place = m_format->bamPlace(track);
    *at(place.bitmapBlock, place.bitmapOffset + sector / 8) |= static_cast<unsigned char>(1u << (sector % 8));
    ++*at(place.countBlock, place.countOffset);
}

// Serves allocate() and release(), which name a block directly. Unlike giveBack() it makes no
// exception for the header and BAM blocks. Bit and count change together or not at all.
void DiskImage::setInBam(int track, int sector, bool free)
{
    if (!m_format->bamCovers(track) || isFree(track, sector) == free)
        return;
    const DiskFormat::BamPlace place = m_format->bamPlace(track);
    const auto bit = static_cast<unsigned char>(1u << (sector % 8));
    unsigned char* bits = at(place.bitmapBlock, place.bitmapOffset + sector / 8);
    unsigned char* count = at(place.countBlock, place.countOffset);
    if (free) {
        *bits |= bit;
        ++*count;
    } else {
        *bits &= static_cast<unsigned char>(~bit);
        --*count;
    }
}

// Returns the count byte as stored, without comparing it with the bitmap. The block searches
// therefore still handle a track whose count is above 0 but where no free sector is found.
int DiskImage::freeOnTrack(int track) const
{
    const DiskFormat::BamPlace place = m_format->bamPlace(track);
    return byteAt(place.countBlock, place.countOffset);
}

// Tries each sector of the track once, starting at the given one and wrapping round: from 15 on a
// track with 17 sectors the order is 15, 16, 0, 1 and so on. Blocks the image does not hold are
// passed over.
int DiskImage::freeSectorFrom(int track, int sector) const
{
    const int sectors = m_format->sectorsOn(track);
    for (int i = 0; i < sectors; ++i) {
        const int candidate = (sector + i) % sectors;
        if (indexOf(track, candidate) >= 0 && isFree(track, candidate))
            return candidate;
    }
    return -1;
}

// Adds the interleave and, when that runs past the end of the track, goes one sector lower after
// the wrap. With 21 sectors and a step of 10, sector 15 gives 25 - 21 - 1 = 3, while sector 11
// lands on 0 and stays there.
int DiskImage::stepSector(int track, int sector, int interleave) const
{
    const int sectors = m_format->sectorsOn(track);
    int next = sector + interleave;
    if (next >= sectors) {
        next -= sectors;
        if (next > 0)
            --next;
    }
    // The remainder matters when the given sector was already beyond its track, which
    // DirectoryWalk lets through in a directory link.
    return next % sectors;
}

// Searches outwards from the directory track, the lower neighbour first: 17, 19, 16, 20 and so on
// for a 1541, so a fresh disk gives 17/0. Tracks off the disk are refused by holdsFiles(). block
// is written only on success.
bool DiskImage::takeFirstBlock(Block& block)
{
    const int dir = m_format->dirTrack();
    for (int distance = 1; distance <= m_format->maxTracks(); ++distance) {
        for (const int track : {dir - distance, dir + distance}) {
            if (!m_format->holdsFiles(track) || freeOnTrack(track) == 0)
                continue;
            const int sector = freeSectorFrom(track, 0);
            if (sector < 0)
                continue;
            take(track, sector);
            block = {track, sector};
            return true;
        }
    }
    return false;
}

// Takes the block that follows the one passed in and returns it in the same variable. It stays on
// the track while there is room, then moves away from the directory track. On a fresh 1541 track,
// 17/0 is followed by 17/10, 17/20 and 17/8.
bool DiskImage::takeNextBlock(Block& block)
{
    const int dir = m_format->dirTrack();
    int track = block.first;
    int sector = stepSector(track, block.second, m_format->fileInterleave());
    int direction = track < dir ? -1 : 1;
    int sideChanges = 0;
    // Every track is tried at most once per side.
    for (int tries = 0; tries <= 2 * m_format->maxTracks(); ++tries) {
        if (m_format->holdsFiles(track) && freeOnTrack(track) > 0) {
            const int found = freeSectorFrom(track, sector);
            if (found >= 0) {
                take(track, found);
                block = {track, found};
                return true;
            }
        }
        track += direction;
        // The interleave applies only within a track; a new track is searched from sector 0.
        sector = 0;
        if (track < 1 || track > m_format->maxTracks()) {
            // The first side is visited twice because the search may begin in its middle. From
            // track 10 of a 1541 it runs down to 1, then from 19 upwards, then from 17 down to 1,
            // and gives up at the third edge.
            if (++sideChanges > 2)
                return false;
            direction = -direction;
            track = dir + direction;
        }
    }
    return false;
}

// Extends the directory by one block on the directory track and returns its first slot. A full
// 18/1 on a fresh 1541 is followed by 18/4. Everything that can fail is checked before the BAM is
// touched.
bool DiskImage::addDirectoryBlock(const Block& last, Slot& slot)
{
    const int dir = m_format->dirTrack();
    const int sector = freeSectorFrom(dir, stepSector(dir, last.second, m_format->dirInterleave()));
    if (sector < 0)
        return false;
    const int index = indexOf(dir, sector);
    const int lastIndex = indexOf(last.first, last.second);
    if (index < 0 || lastIndex < 0)
        return false;
    take(dir, sector);
    // Old contents must go: the bytes would otherwise be read as directory slots. Zeroed, the
    // block offers eight empty ones.
    std::fill_n(at(index, 0), DiskFormat::blockSize, 0);
    *at(index, linkTrack) = 0;
    *at(index, linkSector) = 0xFF;
    *at(lastIndex, linkTrack) = static_cast<unsigned char>(dir);
    *at(lastIndex, linkSector) = static_cast<unsigned char>(sector);
    slot = {index, 0};
    return true;
}

// A check in advance that changes nothing: at least one free block, and either an empty slot or
// room for another directory block. The size of the file is not known here; writeFile() tests it.
CBM::IOErrorMessage DiskImage::roomForFile() const
{
    if (blocksFree() == 0)
        return CBM::StatusDiskFull;
    const QVector<Slot> all = directorySlots();
    for (const Slot& slot : all) {
        if (byteAt(slot.block, slot.offset + slotType) == 0)
            return CBM::StatusOk;
    }
    return freeOnTrack(m_format->dirTrack()) > 0 ? CBM::StatusOk : CBM::StatusDiskFull;
}

// Works in an order that keeps an existing file intact until the new one is complete: find the
// name, check the room, get a slot, take the blocks, write the data, write the entry, and only
// then free the old blocks.
CBM::IOErrorMessage DiskImage::writeFile(const QString& name, unsigned char type, const QByteArray& data, bool replace)
{
    beginChange();
    Block lastDirBlock {m_format->dirTrack(), m_format->firstDirSector()};
    const QVector<Slot> all = directorySlots(&lastDirBlock);
    const QByteArray field = nameField(name);
    int existing = -1;
    // The 16 name bytes are compared exactly, so '*' and '?' in the name of a new file are
    // ordinary characters here.
    for (int i = 0; i < all.size() && existing < 0; ++i) {
        const Slot& slot = all.at(i);
        if (byteAt(slot.block, slot.offset + slotType) != 0
            && std::memcmp(field.constData(), static_cast<const DiskImage*>(this)->at(slot.block, slot.offset + slotName), nameLength) == 0)
            existing = i;
    }
    if (existing >= 0 && !replace)
        return CBM::StatusFileExists;

    // An empty file still takes one block; 254 bytes fit into one and 255 need two. When a file is
    // replaced, its old blocks do not count as free, so the disk must have room for both.
    const int needed = std::max(1, static_cast<int>((data.size() + dataPerBlock - 1) / dataPerBlock));
    if (needed > blocksFree())
        return CBM::StatusDiskFull;

    // From here on the BAM and the directory may already have changed, so a failure has to go
    // through undo().
    auto fail = [this] {
        undo();
        return CBM::StatusDiskFull;
    };

    Slot slot {-1, 0};
    if (existing >= 0) {
        slot = all.at(existing);
    } else {
        for (const Slot& candidate : all) {
            if (byteAt(candidate.block, candidate.offset + slotType) == 0) {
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
    // All blocks are taken before data is written, because each block stores the place of its
    // successor.
    while (blocks.size() < needed) {
        if (!takeNextBlock(block))
            return fail();
        blocks.append(block);
    }
    for (int b = 0; b < blocks.size(); ++b) {
        unsigned char* bytes = at(indexOf(blocks.at(b).first, blocks.at(b).second), 0);
        // Clears the rest of a partly filled last block, which would otherwise keep bytes of an
        // earlier file.
        std::fill_n(bytes, DiskFormat::blockSize, 0);
        const QByteArray chunk = data.mid(b * dataPerBlock, dataPerBlock);
        std::copy(chunk.cbegin(), chunk.cend(), bytes + linkSize);
        if (b + 1 < blocks.size()) {
            bytes[linkTrack] = static_cast<unsigned char>(blocks.at(b + 1).first);
            bytes[linkSector] = static_cast<unsigned char>(blocks.at(b + 1).second);
        } else {
            // The last block: no next track, and the offset of the last byte in use.
            bytes[linkTrack] = 0;
            // The data starts at offset 2, so n bytes end at n + 1: a full block gives 255, ten
            // bytes give 11, and an empty file gives 1.
            bytes[linkSector] = static_cast<unsigned char>(chunk.size() + 1);
        }
    }

    unsigned char* entry = at(slot.block, slot.offset);
    // Read now because the entry is overwritten below, while the old chains are freed only at the
    // end.
    const int oldTrack = entry[slotTrack];
    const int oldSector = entry[slotSector];
    const bool oldRel = (entry[slotType] & typeMask) == typeRel;
    const int oldSideTrack = entry[slotSideTrack];
    const int oldSideSector = entry[slotSideSector];
    // Starts at the type byte because the two bytes in front of it are the block's link when the
    // slot is the first in its block.
    std::fill(entry + slotType, entry + slotSize, 0);
    entry[slotType] = type;
    entry[slotTrack] = static_cast<unsigned char>(blocks.first().first);
    entry[slotSector] = static_cast<unsigned char>(blocks.first().second);
    std::copy(field.cbegin(), field.cend(), entry + slotName);
    // The block count is stored low byte first: 300 blocks give 44 and 1.
    entry[slotBlocks] = static_cast<unsigned char>(needed & 0xFF);
    entry[slotBlocks + 1] = static_cast<unsigned char>(needed >> 8);
    // Freed last, so that no block of the old file could be chosen for the new one.
    if (existing >= 0) {
        freeChain(oldTrack, oldSector);
        if (oldRel)
            freeChain(oldSideTrack, oldSideSector);
    }
    return CBM::StatusOk;
}

// Changes only the BAM; the blocks keep their contents and links. A start track of 0 frees
// nothing, and a broken chain is freed as far as it can be followed.
void DiskImage::freeChain(int track, int sector)
{
    const QVector<Block> blocks = chain(track, sector);
    for (const Block& block : blocks)
        giveBack(block.first, block.second);
}

// Removes every unlocked file that matches and returns how many there were; 0 also covers the case
// where only locked files matched. Just the type byte of a slot is cleared, which makes the slot
// available to the next new file.
int DiskImage::scratch(const QString& pattern)
{
    beginChange();
    const QVector<Slot> all = directorySlots();
    int scratched = 0;
    for (const Slot& slot : all) {
        const unsigned char* entry = static_cast<const DiskImage*>(this)->at(slot.block, slot.offset);
        const unsigned char type = entry[slotType];
        if (type == 0 || (type & lockedBit) || !matchesName(pattern, entry + slotName))
            continue;
        freeChain(entry[slotTrack], entry[slotSector]);
        // A relative file has a second chain for its side sectors. On a 1581 the entry points to
        // the super side sector, whose link leads on to the first side sector, so one walk reaches
        // them all.
        if ((type & typeMask) == typeRel)
            freeChain(entry[slotSideTrack], entry[slotSideSector]);
        *at(slot.block, slot.offset + slotType) = 0;
        ++scratched;
    }
    return scratched;
}

// The old name may hold wildcards, in which case the first matching file is renamed. Only the 16
// name bytes change.
CBM::IOErrorMessage DiskImage::rename(const QString& oldName, const QString& newName)
{
    beginChange();
    const QVector<Slot> all = directorySlots();
    const int found = findSlot(all, oldName);
    if (found < 0)
        return CBM::StatusFileNotFound;
    // The new name is matched as a pattern as well, and against all files including the one to be
    // renamed, so giving a file its own name reports that it exists.
    if (findSlot(all, newName) >= 0)
        return CBM::StatusFileExists;
    const QByteArray field = nameField(newName);
    std::copy(field.cbegin(), field.cend(), at(all.at(found).block, all.at(found).offset + slotName));
    return CBM::StatusOk;
}

// Without an id the disk is only emptied: it keeps its id, and the data blocks keep their bytes.
// With an id every block is zeroed first, tracks 36 to 40 of a larger D64 included.
void DiskImage::format(const QByteArray& name, const QByteArray& id)
{
    beginChange();
    QByteArray keptId = id;
    if (keptId.isEmpty()) {
        const int header = m_format->blockIndex(m_format->dirTrack(), m_format->headerSector());
        // The id has to be copied out before writeFormat() clears the header block.
        keptId = QByteArray(reinterpret_cast<const char*>(block(header)) + m_format->headerNameOffset() + headerIdOffset, idLength);
        // Only the header, the BAM and the first directory block change.
        for (const auto& system : m_format->systemBlocks())
            note(m_format->blockIndex(system.first, system.second));
        note(m_format->blockIndex(m_format->dirTrack(), m_format->firstDirSector()));
    } else {
        // Everything is about to be zeroed, so undo() needs a copy of every block.
        for (int index = 0; index < blockCount(); ++index)
            note(index);
        std::fill(m_bytes.begin(), m_bytes.end(), 0);
    }
    // Writes straight into the bytes without calling note(), which is why the blocks had to be
    // noted above.
    m_format->writeFormat(m_bytes.data(), name, keptId);
}

// Copies 256 bytes, which the caller must supply, and leaves the BAM as it is. A block the image
// does not have is ignored without an error.
void DiskImage::putBlock(int track, int sector, const unsigned char* bytes)
{
    beginChange();
    const int index = indexOf(track, sector);
    if (index >= 0)
        std::copy_n(bytes, DiskFormat::blockSize, at(index, 0));
}

// Coverage is tested first: for a track without a BAM entry, isFree() would read a byte that means
// something else.
bool DiskImage::isFreeInBam(int track, int sector) const
{
    return m_format->bamCovers(track) && indexOf(track, sector) >= 0 && isFree(track, sector);
}

// Takes the block when it is free. Otherwise the image stays unchanged and the result names a
// block the caller may ask for next.
BlockResult DiskImage::allocate(int track, int sector)
{
    beginChange();
    if (isFreeInBam(track, sector)) {
        setInBam(track, sector, false);
        return {};
    }
    // The 1541 offers the next free block above the one asked for: later sectors of its track, then the
    // higher tracks from sector 0, the directory track included; 00,00 when none is left up there.
    for (int t = track; m_format->bamCovers(t); ++t) {
        // If 17/20 is taken on an otherwise fresh 1541 disk, the search goes on at 18/0, finds
        // sectors 0 and 1 in use and offers 18/2.
        for (int s = t == track ? sector + 1 : 0; s < m_format->sectorsOn(t); ++s) {
            if (isFreeInBam(t, s))
                return {CBM::StatusNoBlock, t, s};
        }
    }
    return {CBM::StatusNoBlock, 0, 0};
}

// Freeing a block that is already free, or one on a track without a BAM entry, changes nothing and
// gives the same result as a success.
BlockResult DiskImage::release(int track, int sector)
{
    beginChange();
    setInBam(track, sector, true);
    return {};
}

// Collects a relative file's data blocks and side sectors and accepts them only if they agree with
// each other. Where chain() returns the readable part, this fails at the first broken link. After
// false, blocks may be partly filled and must not be used.
bool DiskImage::relativeBlocks(const unsigned char* entry, RelativeBlocks& blocks) const
{
    const int recordLength = entry[slotRecordLength];
    if (recordLength < 1 || recordLength > dataPerBlock)
        return false;
    // One table serves both walks, so a side sector that is also a data block of the file is
    // rejected.
    std::vector<bool> visited(static_cast<size_t>(blockCount()), false);
    // Every block is entered at most once over both walks.
    auto enter = [&](int track, int sector) {
        const int index = indexOf(track, sector);
        if (index < 0 || visited[static_cast<size_t>(index)])
            return -1;
        visited[static_cast<size_t>(index)] = true;
        return index;
    };
    int track = entry[slotTrack];
    int sector = entry[slotSector];
    for (;;) {
        const int index = enter(track, sector);
        if (index < 0)
            return false;
        blocks.data.append({track, sector});
        track = byteAt(index, linkTrack);
        sector = byteAt(index, linkSector);
        if (track == 0)
            break;
    }
    track = entry[slotSideTrack];
    sector = entry[slotSideSector];
    if (m_format->hasSuperSideSector()) {
        const int index = enter(track, sector);
        if (index < 0 || byteAt(index, superMark) != superMarkValue)
            return false;
        blocks.super = {track, sector};
        // The super side sector's own link leads to the first side sector, where the walk below
        // continues.
        track = byteAt(index, linkTrack);
        sector = byteAt(index, linkSector);
    }
    // One side sector covers 120 data blocks; 121 need a second one.
    const int sidesNeeded = (blocks.data.size() + pointersPerSide - 1) / pointersPerSide;
    while (blocks.sides.size() < sidesNeeded) {
        const int index = enter(track, sector);
        // Side sectors are numbered within their group of six, so the seventh carries 0 again.
        if (index < 0 || byteAt(index, sideRecordLength) != recordLength
            || byteAt(index, sideNumber) != blocks.sides.size() % sidesPerGroup)
            return false;
        // The side sector must list the data blocks the chain holds, or a write would go astray.
        const int first = blocks.sides.size() * pointersPerSide;
        for (int i = first; i < blocks.data.size() && i < first + pointersPerSide; ++i) {
            // The pointers fill the block from offset 16: the first pair lies at 16 and 17, the
            // 120th at 254 and 255.
            const int pointer = sidePointers + 2 * (i - first);
            if (byteAt(index, pointer) != blocks.data.at(i).first || byteAt(index, pointer + 1) != blocks.data.at(i).second)
                return false;
        }
        blocks.sides.append({track, sector});
        track = byteAt(index, linkTrack);
        sector = byteAt(index, linkSector);
    }
    // The chain must end with the last side sector needed; one more makes the file invalid.
    return track == 0;
}

// Writes a complete relative file into blocks its callers have already taken in the BAM: data,
// side sectors, super side sector and the block count in the entry. It expects a record length of
// 1 to 254, at least one data block, and one side sector per 120 data blocks begun.
void DiskImage::writeRelative(int slotBlock, int slotOffset, int recordLength, const RelativeBlocks& blocks, QByteArray& records)
{
    const int dataBlocks = blocks.data.size();
    // The old size is needed after the resize, to tell fillEmpty() where the caller's records end.
    const int oldSize = records.size();
    records.resize(dataBlocks * dataPerBlock);
    RelativeFile::fillEmpty(records, oldSize, recordLength);
    // The last block's second link byte counts the whole records only: a record that runs on past the
    // disk's blocks is not there yet, although its first bytes are.
    const int used = records.size() / recordLength * recordLength;
    for (int b = 0; b < dataBlocks; ++b) {
        unsigned char* bytes = at(indexOf(blocks.data.at(b).first, blocks.data.at(b).second), 0);
        std::copy_n(records.constData() + b * dataPerBlock, dataPerBlock, bytes + linkSize);
        if (b + 1 < dataBlocks) {
            bytes[linkTrack] = static_cast<unsigned char>(blocks.data.at(b + 1).first);
            bytes[linkSector] = static_cast<unsigned char>(blocks.data.at(b + 1).second);
        } else {
            bytes[linkTrack] = 0;
            // With 100-byte records in a single block, used is 200 and the byte becomes 201. As a
            // record has at most 254 bytes, the unused rest is shorter than a block, so the last
            // block holds at least one used byte.
            bytes[linkSector] = static_cast<unsigned char>(used - b * dataPerBlock + 1);
        }
    }
    // The caller gets back exactly the whole records that the file now holds, the added empty ones
    // included.
    records.truncate(used);

    const int sides = blocks.sides.size();
    for (int i = 0; i < sides; ++i) {
        unsigned char* bytes = at(indexOf(blocks.sides.at(i).first, blocks.sides.at(i).second), 0);
        std::fill_n(bytes, DiskFormat::blockSize, 0);
        // All side sectors but the last are full; with 121 data blocks the second one holds a
        // single pointer.
        const int pointers = std::min(pointersPerSide, dataBlocks - i * pointersPerSide);
        if (i + 1 < sides) {
            bytes[linkTrack] = static_cast<unsigned char>(blocks.sides.at(i + 1).first);
            bytes[linkSector] = static_cast<unsigned char>(blocks.sides.at(i + 1).second);
        } else {
            bytes[linkTrack] = 0;
            // Offset of the last pointer byte in use: 17 for one pointer, 255 for 120.
            bytes[linkSector] = static_cast<unsigned char>(sidePointers + 2 * pointers - 1);
        }
        bytes[sideNumber] = static_cast<unsigned char>(i % sidesPerGroup);
        bytes[sideRecordLength] = static_cast<unsigned char>(recordLength);
        // Rounds down to the first side sector of the group: 8 gives 6. Each member lists the
        // whole group, itself included, and places not in use stay zero.
        const int group = i / sidesPerGroup * sidesPerGroup;
        for (int k = 0; k < sidesPerGroup && group + k < sides; ++k) {
            bytes[sideGroupList + 2 * k] = static_cast<unsigned char>(blocks.sides.at(group + k).first);
            bytes[sideGroupList + 2 * k + 1] = static_cast<unsigned char>(blocks.sides.at(group + k).second);
        }
        for (int p = 0; p < pointers; ++p) {
            const Block& data = blocks.data.at(i * pointersPerSide + p);
            bytes[sidePointers + 2 * p] = static_cast<unsigned char>(data.first);
            bytes[sidePointers + 2 * p + 1] = static_cast<unsigned char>(data.second);
        }
    }
    // Track 0 does not exist on a disk, so it stands for a file without a super side sector.
    if (blocks.super.first != 0) {
        unsigned char* bytes = at(indexOf(blocks.super.first, blocks.super.second), 0);
        std::fill_n(bytes, DiskFormat::blockSize, 0);
        bytes[linkTrack] = static_cast<unsigned char>(blocks.sides.first().first);
        bytes[linkSector] = static_cast<unsigned char>(blocks.sides.first().second);
        bytes[superMark] = superMarkValue;
        // Lists the first side sector of each group: numbers 0, 6, 12 and so on.
        for (int g = 0; g * sidesPerGroup < sides; ++g) {
            bytes[superGroupList + 2 * g] = static_cast<unsigned char>(blocks.sides.at(g * sidesPerGroup).first);
            bytes[superGroupList + 2 * g + 1] = static_cast<unsigned char>(blocks.sides.at(g * sidesPerGroup).second);
        }
    }
    // Side sectors count as blocks of the file, so a new relative file shows 2 blocks, or 3 on a
    // 1581.
    const int total = dataBlocks + sides + (blocks.super.first != 0 ? 1 : 0);
    unsigned char* entry = at(slotBlock, slotOffset);
    entry[slotBlocks] = static_cast<unsigned char>(total & 0xFF);
    entry[slotBlocks + 1] = static_cast<unsigned char>(total >> 8);
}

// Finds the file by pattern and returns its stored name, record length and whole records. The
// output parameters are not touched until the type and the block structure have been checked.
CBM::IOErrorMessage DiskImage::readRelative(const QString& pattern, QString& name, int& recordLength, QByteArray& records) const
{
    const QVector<Slot> all = directorySlots();
    const int found = findSlot(all, pattern);
    if (found < 0)
        return CBM::StatusFileNotFound;
    const unsigned char* entry = at(all.at(found).block, all.at(found).offset);
    if ((entry[slotType] & typeMask) != typeRel)
        return CBM::StatusFileTypeMismatch;
    RelativeBlocks blocks;
    if (!relativeBlocks(entry, blocks))
        return CBM::StatusDirectoryError;
    recordLength = entry[slotRecordLength];
    name.clear();
    for (int i = 0; i < nameLength && entry[slotName + i] != shiftedSpace; ++i)
        name += QChar(entry[slotName + i]);
    records.clear();
    for (int b = 0; b < blocks.data.size(); ++b) {
        const unsigned char* bytes = block(indexOf(blocks.data.at(b).first, blocks.data.at(b).second));
        // The second link byte of the last block is the offset of its last used byte, so 201 means
        // 200 bytes. A value of 0 would give -1 and counts as no data.
        const int length = b + 1 < blocks.data.size() ? dataPerBlock : std::max(0, bytes[linkSector] - 1);
        records.append(reinterpret_cast<const char*>(bytes) + linkSize, std::min(length, dataPerBlock));
    }
    // An incomplete record at the end is dropped. relativeBlocks() has ensured that the length is
    // not 0.
    records.truncate(records.size() / recordLength * recordLength);
    return CBM::StatusOk;
}

// Makes a relative file with one data block, filled with as many empty records as fit whole. An
// existing file of that name, of whatever type, is refused and not replaced.
CBM::IOErrorMessage DiskImage::createRelative(const QString& name, int recordLength)
{
    beginChange();
    if (recordLength < 1 || recordLength > dataPerBlock)
        return CBM::StatusSyntaxError;
    Block lastDirBlock {m_format->dirTrack(), m_format->firstDirSector()};
    const QVector<Slot> all = directorySlots(&lastDirBlock);
    const QByteArray field = nameField(name);
    Slot slot {-1, 0};
    // Runs through all slots even after an empty one is found, since the same name may still come
    // later.
    for (const Slot& candidate : all) {
        const unsigned char* entry = static_cast<const DiskImage*>(this)->at(candidate.block, candidate.offset);
        if (entry[slotType] != 0 && std::memcmp(field.constData(), entry + slotName, nameLength) == 0)
            return CBM::StatusFileExists;
        if (entry[slotType] == 0 && slot.block < 0)
            slot = candidate;
    }
    // One data block and one side sector, plus the super side sector on a 1581. A new directory
    // block is not counted, as it comes from the directory track, which blocksFree() leaves out.
    const int needed = m_format->hasSuperSideSector() ? 3 : 2;
    if (blocksFree() < needed)
        return CBM::StatusDiskFull;
    auto fail = [this] {
        undo();
        return CBM::StatusDiskFull;
    };
    if (slot.block < 0 && !addDirectoryBlock(lastDirBlock, slot))
        return fail();
    // As a drive makes the file: its first data block where a new file starts, the side sector after it,
    // a 1581's super side sector after that.
    RelativeBlocks blocks;
    Block block;
    if (!takeFirstBlock(block))
        return fail();
    blocks.data.append(block);
    if (!takeNextBlock(block))
        return fail();
    blocks.sides.append(block);
    if (m_format->hasSuperSideSector()) {
        if (!takeNextBlock(block))
            return fail();
        blocks.super = block;
    }
    unsigned char* entry = at(slot.block, slot.offset);
    std::fill(entry + slotType, entry + slotSize, 0);
    entry[slotType] = closedBit | typeRel;
    entry[slotTrack] = static_cast<unsigned char>(blocks.data.first().first);
    entry[slotSector] = static_cast<unsigned char>(blocks.data.first().second);
    std::copy(field.cbegin(), field.cend(), entry + slotName);
    // The entry points to the head of the side sector chain, which on a 1581 is the super side
    // sector.
    const Block& side = m_format->hasSuperSideSector() ? blocks.super : blocks.sides.first();
    entry[slotSideTrack] = static_cast<unsigned char>(side.first);
    entry[slotSideSector] = static_cast<unsigned char>(side.second);
    entry[slotRecordLength] = static_cast<unsigned char>(recordLength);
    QByteArray records;
    writeRelative(slot.block, slot.offset, recordLength, blocks, records);
    return CBM::StatusOk;
}

// Writes the records back into an existing relative file, found by its exact name, and adds blocks
// as needed. records is changed as well: it comes back with the empty records that fill up the
// last block.
CBM::IOErrorMessage DiskImage::storeRelative(const QString& name, QByteArray& records)
{
    beginChange();
    const QVector<Slot> all = directorySlots();
    const QByteArray field = nameField(name);
    int found = -1;
    for (int i = 0; i < all.size() && found < 0; ++i) {
        const unsigned char* entry = static_cast<const DiskImage*>(this)->at(all.at(i).block, all.at(i).offset);
        if ((entry[slotType] & typeMask) == typeRel && entry[slotType] != 0 && std::memcmp(field.constData(), entry + slotName, nameLength) == 0)
            found = i;
    }
    if (found < 0)
        return CBM::StatusFileNotFound;
    const Slot slot = all.at(found);
    const unsigned char* entry = static_cast<const DiskImage*>(this)->at(slot.block, slot.offset);
    const int recordLength = entry[slotRecordLength];
    RelativeBlocks blocks;
    if (!relativeBlocks(entry, blocks))
        return CBM::StatusDirectoryError;
    records.truncate(records.size() / recordLength * recordLength);
    // The file does not shrink: with three blocks, 600 bytes keep all three, while 1000 bytes need
    // a fourth.
    const int needed = std::max<int>(blocks.data.size(), (records.size() + dataPerBlock - 1) / dataPerBlock);
    // The file grows block by block as a drive extends it: each data block the next free one after the
    // last, and a new side sector after the data block that needs it.
    Block last = blocks.data.last();
    while (blocks.data.size() < needed) {
        // Checked before a block is taken: one group of six side sectors holds 6 * 120 = 720 data
        // blocks.
        if (blocks.data.size() == pointersPerSide * sidesPerGroup * m_format->sideSectorGroups()) {
            undo();
            return CBM::StatusFileTooLarge;
        }
        if (!takeNextBlock(last)) {
            undo();
            return CBM::StatusDiskFull;
        }
        blocks.data.append(last);
        // The 121st data block is the first that needs a second side sector. It is searched for
        // from a copy, so the next data block is still placed by its distance from the last data
        // block.
        if (blocks.data.size() > blocks.sides.size() * pointersPerSide) {
            Block side = last;
            if (!takeNextBlock(side)) {
                undo();
                return CBM::StatusDiskFull;
            }
            blocks.sides.append(side);
        }
    }
    // All blocks of the file are written anew, the old ones at their old places, because the links
    // and side sectors must match the longer chain.
    writeRelative(slot.block, slot.offset, recordLength, blocks, records);
    return CBM::StatusOk;
}

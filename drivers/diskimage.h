// Changes to a Commodore disk image held in memory (save, scratch, rename, format), made as the disk's drive makes them.
#pragma once

#include "cbmstatus.h"
#include "diskformat.h"
#include "filedriverbase.h"

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

#include <array>
#include <utility>
#include <vector>

// Works on the image's blocks (error bytes are not part of them). Every change keeps the BAM in step with
// the chains: a block is taken from the bitmap and its track's count together, and given back the same way.
// A change that fails leaves the blocks exactly as they were, and the last change can be undone (its host
// file could not be written): each change notes the blocks it touches before it touches them.
//
// The image is expected to be whole (the image check found nothing that stops writing); walks are bounded
// all the same, so that a broken image cannot make a change run away.
class DiskImage
{
public:
    static constexpr int nameLength = DiskLayout::nameLength;
    static constexpr unsigned char closedPrg = DiskLayout::closedBit | DiskLayout::typePrg;

    explicit DiskImage(const DiskFormat& format);
    DiskImage(const QByteArray& blocks, const DiskFormat& format);

    // Takes the blocks of another image of the format, and forgets the last change.
    void load(const QByteArray& blocks);
    void clear();
    const DiskFormat& format() const { return *m_format; }
    const unsigned char* data() const { return m_bytes.data(); }
    int blockCount() const { return static_cast<int>(m_bytes.size()) / DiskFormat::blockSize; }
    const unsigned char* block(int index) const { return at(index, 0); }
    QByteArray blocks() const { return QByteArray(reinterpret_cast<const char*>(m_bytes.data()), static_cast<int>(m_bytes.size())); }
    // A walk of the image's directory.
    DirectoryWalk directory() const { return DirectoryWalk(m_bytes.data(), blockCount(), *m_format); }

    // The 1541 comparison of a name or pattern with 16 name bytes padded with 0xA0: '?' accepts any byte,
    // '*' ends the comparison with a match, and a name shorter than 16 must end where the padding begins.
    static bool matchesName(const QString& pattern, const unsigned char* name);
    // The 16 bytes a name is stored as: one byte per character, at most 16, padded with 0xA0.
    static QByteArray nameField(const QString& name);

    int blocksFree() const;
    // Whether a listed entry (type byte not 0) has a name the pattern matches.
    bool exists(const QString& pattern) const;
    // 72 when a new file would find no directory slot or no block; else 0.
    CBM::IOErrorMessage roomForFile() const;

    // Saves a file of the type byte's kind under name, closed. 63 when the name exists and replace is
    // false; 72 when the blocks or the directory run out. A replaced file keeps its directory slot; its
    // old blocks are given back once the new ones are taken, as a 1541 does it.
    CBM::IOErrorMessage writeFile(const QString& name, unsigned char type, const QByteArray& data, bool replace);
    // Scratches every unlocked file the pattern matches and gives back its blocks; the number scratched.
    int scratch(const QString& pattern);
    // Gives the first file the old name or pattern matches the new name: 62 when none does, 63 when the
    // new name is taken.
    CBM::IOErrorMessage rename(const QString& oldName, const QString& newName);
    // A fresh BAM and an empty directory under a new name. With an id every block is cleared as a full
    // format does; without one the disk keeps its id and the bytes of its blocks.
    void format(const QByteArray& name, const QByteArray& id);

    // Relative files. The records of the first file the pattern matches: 62 when none does, 64 when it is
    // no relative file; name gets its name as stored.
    CBM::IOErrorMessage readRelative(const QString& pattern, QString& name, int& recordLength, QByteArray& records) const;
    // A new relative file under name, closed, with its first block of empty records and its side sector
    // (and a 1581's super side sector) as the drive makes them: 63 when the name is taken, 72 without room.
    CBM::IOErrorMessage createRelative(const QString& name, int recordLength);
    // Writes the records of the file named so back into its blocks; more records than its blocks hold take
    // new blocks, filled up with empty records, and side sectors as needed. records gets the records the
    // file holds now. 62 when the file is gone, 52 past the most side sectors, 72 when the disk is full.
    CBM::IOErrorMessage storeRelative(const QString& name, QByteArray& records);

    // Direct access to single blocks, as U2, B-A and B-F reach them; the caller has checked that the
    // block is one of the image's (hasBlock).
    bool hasBlock(int track, int sector) const { return indexOf(track, sector) >= 0; }
    // Replaces the block's 256 bytes; the BAM is left as it is, as a drive leaves it.
    void putBlock(int track, int sector, const unsigned char* bytes);
    // Whether the BAM keeps the block free; false for a block on a track it does not cover.
    bool isFreeInBam(int track, int sector) const;
    // Marks the block used in the BAM: 0, or 65 naming the next free block a 1541 would offer.
    BlockResult allocate(int track, int sector);
    // Marks the block free in the BAM: 0, also when it was free already.
    BlockResult release(int track, int sector);

    // Whether the last change touched any block.
    bool changed() const { return !m_undo.empty(); }
    // Puts back the blocks the last change touched.
    void undo();

private:
    // A directory slot: the block and the offset of its 32 bytes.
    struct Slot {
        int block;
        int offset;
    };
    using Block = QPair<int, int>; // track, sector

    // Every write goes through here: the block is noted for undo() before its first change.
    unsigned char* at(int block, int offset)
    {
        note(block);
        return m_bytes.data() + qint64(block) * DiskFormat::blockSize + offset;
    }
    const unsigned char* at(int block, int offset) const { return m_bytes.data() + qint64(block) * DiskFormat::blockSize + offset; }
    unsigned char byteAt(int block, int offset) const { return *at(block, offset); }
    int indexOf(int track, int sector) const;
    void note(int block);
    // A new change begins: what the last one touched is no longer needed.
    void beginChange();

    // Every slot of the directory chain in order, each block once.
    QVector<Slot> directorySlots(Block* lastBlock = nullptr) const;
    int findSlot(const QVector<Slot>& all, const QString& pattern) const;
    // The blocks of a chain from its first block, each once, ending at a link outside the image.
    QVector<Block> chain(int track, int sector) const;

    bool isFree(int track, int sector) const;
    void take(int track, int sector);
    void giveBack(int track, int sector);
    int freeOnTrack(int track) const;
    // Sets the block's bit and its track's count, whatever the block holds.
    void setInBam(int track, int sector, bool free);
    // The first free sector of the track from sector on, wrapping round; -1 when the track is full.
    int freeSectorFrom(int track, int sector) const;
    // The sector interleave steps after sector, wrapping as a 1541 does (one less after a wrap).
    int stepSector(int track, int sector, int interleave) const;
    // The first block of a new file: the track nearest the directory with a free block, below first.
    bool takeFirstBlock(Block& block);
    // The next block of a file after block: on its track interleave sectors on, else on the next track
    // away from the directory, else on the other side of it.
    bool takeNextBlock(Block& block);
    // A new directory block linked behind last; false when the directory track is full.
    bool addDirectoryBlock(const Block& last, Slot& slot);
    void freeChain(int track, int sector);

    // A relative file's blocks: its data chain, its side sectors in order, its super side sector (or
    // track 0); false when the chain or the side sectors are not what the drive would have written.
    struct RelativeBlocks {
        QVector<Block> data;
        QVector<Block> sides;
        Block super {0, 0};
    };
    bool relativeBlocks(const unsigned char* entry, RelativeBlocks& blocks) const;
    // Writes the whole structure: data blocks filled from records (extended with empty records to the end
    // of the last block), side sectors, super side sector, the entry's block count.
    void writeRelative(int slotBlock, int slotOffset, int recordLength, const RelativeBlocks& blocks, QByteArray& records);

    const DiskFormat* m_format;
    std::vector<unsigned char> m_bytes;
    // The blocks the last change touched, as they were before it.
    std::vector<std::pair<int, std::array<unsigned char, DiskFormat::blockSize>>> m_undo;
    std::vector<bool> m_noted;
};

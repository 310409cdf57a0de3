// The layouts of the Commodore disks an image can hold: 1541 (D64), 1571 (D71) and 1581 (D81).
#pragma once

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

#include <vector>

// The layout shared by the blocks of every Commodore disk format: block links, directory slots and the
// disk header's name field. Slot offsets count from the start of a slot's 32 bytes; in the first slot of
// a directory block, bytes 0 and 1 are the block's link.
namespace DiskLayout {

// Every block starts with its link: next track (0 ends the chain) and next sector; in the last block the
// second byte is the offset of the last byte in use instead.
constexpr int linkTrack = 0;
constexpr int linkSector = 1;
constexpr int linkSize = 2;
constexpr int dataPerBlock = 256 - linkSize;

constexpr int slotsPerBlock = 8;
constexpr int slotSize = 32;
constexpr int slotType = 2;
constexpr int slotTrack = 3;
constexpr int slotSector = 4;
constexpr int slotName = 5;
constexpr int nameLength = 16;
// Relative files: the first block of the side-sector chain.
constexpr int slotSideTrack = 21;
constexpr int slotSideSector = 22;
constexpr int slotRecordLength = 23;

// A relative file's side sectors: each lists up to 120 of its data blocks and the side sectors of its group
// of six; a 1581 puts a super side sector in front that lists the first side sector of every group.
constexpr int sideNumber = 2;
constexpr int sideRecordLength = 3;
constexpr int sideGroupList = 4;
constexpr int sidesPerGroup = 6;
constexpr int sidePointers = 16;
constexpr int pointersPerSide = 120;
constexpr int superMark = 2;
constexpr unsigned char superMarkValue = 0xFE;
constexpr int superGroupList = 3;
constexpr int superGroups = 126;
constexpr int slotBlocks = 30;

// The type byte: the kind in the low bits, locked and closed above.
constexpr unsigned char typeMask = 0x07;
constexpr unsigned char typeDel = 0;
constexpr unsigned char typeSeq = 1;
constexpr unsigned char typePrg = 2;
constexpr unsigned char typeUsr = 3;
constexpr unsigned char typeRel = 4;
constexpr unsigned char lockedBit = 0x40;
constexpr unsigned char closedBit = 0x80;

// Names and the header are padded with shifted spaces.
constexpr unsigned char shiftedSpace = 0xA0;
// 0x00 0xFF in front of a slot ends a directory walk: what follows the mark is not listed.
constexpr unsigned char endMark0 = 0x00;
constexpr unsigned char endMark1 = 0xFF;

// The disk header from its name field on: name (16), two shifted spaces, id (2), a shifted space, DOS type (2).
constexpr int headerBytes = 23;
constexpr int headerIdOffset = 18;
constexpr int headerDosOffset = 21;
constexpr int idLength = 2;

} // namespace DiskLayout

class DiskFormat
{
public:
    static constexpr int blockSize = 256;
    // The most blocks any format has (a 1581 disk): a bound for per-block tables.
    static constexpr int mostBlocks = 3200;

    static const DiskFormat& d64();
    static const DiskFormat& d71();
    static const DiskFormat& d81();

    // One image file size the format accepts: its tracks, and whether one error byte per block follows.
    struct ImageSize {
        qint64 bytes;
        int tracks;
        bool errorBytes;
    };

    // Where a track's free count and its bitmap (one bit per sector, 1 = free) lie in the image.
    struct BamPlace {
        int countBlock;
        int countOffset;
        int bitmapBlock;
        int bitmapOffset;
    };

    // "D64", "D71" or "D81": the image ending and the log facility.
    const QString& name() const { return m_name; }
    // Tracks of a freshly formatted disk (35, 70, 80); an image may hold more (a 40-track D64).
    int standardTracks() const { return m_standardTracks; }
    int maxTracks() const { return m_maxTracks; }
    const QVector<ImageSize>& imageSizes() const { return m_sizes; }
    // The image size with that many bytes; null when the format has no such size.
    const ImageSize* sizeOf(qint64 bytes) const;

    int sectorsOn(int track) const;
    // Blocks of tracks 1 to tracks.
    int blocksOf(int tracks) const;
    // Block index of (track, sector) counted from track 1 sector 0; -1 for a track outside 1 to maxTracks.
    // The sector is not compared with the track's count (see hasSector).
    int blockIndex(int track, int sector) const;
    bool hasSector(int track, int sector) const { return track >= 1 && track <= m_maxTracks && sector < sectorsOn(track); }

    unsigned char dirTrack() const { return m_dirTrack; }
    // The block with the disk name, id and DOS type, and where those 23 bytes begin in it.
    unsigned char headerSector() const { return m_headerSector; }
    int headerNameOffset() const { return m_headerNameOffset; }
    unsigned char firstDirSector() const { return m_firstDirSector; }
    // Blocks that belong to the disk itself (header and BAM) as (track, sector) pairs.
    const QVector<QPair<int, int>>& systemBlocks() const { return m_systemBlocks; }

    int fileInterleave() const { return m_fileInterleave; }
    // Whether relative files have a super side sector (1581), and how many groups of six side sectors
    // a relative file may have (1541 and 1571: one).
    bool hasSuperSideSector() const { return m_kind == Kind::Disk1581; }
    int sideSectorGroups() const { return hasSuperSideSector() ? DiskLayout::superGroups : 1; }
    int dirInterleave() const { return m_dirInterleave; }

    // Whether the BAM keeps a free count and bitmap for the track.
    bool bamCovers(int track) const { return track >= 1 && track <= m_bamTracks; }
    BamPlace bamPlace(int track) const;
    int bitmapBytes() const { return m_bitmapBytes; }
    // Whether files may take blocks of the track: covered by the BAM, and not the directory's.
    bool holdsFiles(int track) const;

    // A freshly formatted disk of the standard tracks: header, BAM with only the system and first directory
    // blocks in use, an empty directory. name and id are PETSCII bytes (at most 16 and 2 are used).
    QByteArray blankImage(const QByteArray& name, const QByteArray& id) const;
    // Writes the header, BAM and empty directory of a fresh format into the blocks of an image of the format
    // (at least its standard tracks); the other blocks keep their bytes.
    void writeFormat(unsigned char* image, const QByteArray& name, const QByteArray& id) const;

    DiskFormat(const DiskFormat&) = delete;
    DiskFormat& operator=(const DiskFormat&) = delete;

private:
    enum class Kind { Disk1541, Disk1571, Disk1581 };
    explicit DiskFormat(Kind kind);

    Kind m_kind;
    QString m_name;
    int m_standardTracks;
    int m_maxTracks;
    int m_bamTracks;
    QVector<ImageSize> m_sizes;
    QVector<int> m_trackStarts;
    unsigned char m_dirTrack;
    unsigned char m_headerSector;
    int m_headerNameOffset;
    unsigned char m_firstDirSector;
    QVector<QPair<int, int>> m_systemBlocks;
    int m_fileInterleave;
    int m_dirInterleave;
    int m_bitmapBytes;
};

// Walks a directory chain from its first block, slot by slot: every block at most once, never into the
// header or the BAM, never outside the image, and up to a 0x00 0xFF mark in front of a slot. Used by every
// reader of a directory, so that the listing, the image check and the changes see the same slots.
class DirectoryWalk
{
public:
    // How the walk ended; Running while slots remain.
    enum class End { Running, ChainEnd, Mark, LeavesImage, Loops, IntoSystem };

    // image holds blocks whole blocks of the format.
    DirectoryWalk(const unsigned char* image, int blocks, const DiskFormat& format);

    // The next slot: its block's index and the offset of its 32 bytes in that block; false once the walk ended.
    bool next(int& block, int& offset);
    End end() const { return m_end; }
    // The link the walk stopped at when it broke (LeavesImage, Loops, IntoSystem).
    int brokenTrack() const { return m_track; }
    int brokenSector() const { return m_sector; }
    // The blocks entered so far, in chain order, with their (track, sector).
    const QVector<QPair<int, int>>& blocksEntered() const { return m_entered; }
    int lastBlock() const { return m_block; }

private:
    bool enter(int track, int sector);

    const unsigned char* m_image;
    int m_blocks;
    const DiskFormat* m_format;
    std::vector<unsigned char> m_seen; // 0 not entered, 1 the directory's, 2 the header's or BAM's
    QVector<QPair<int, int>> m_entered;
    int m_block = -1;
    int m_slot = 0;
    int m_track = 0;
    int m_sector = 0;
    End m_end = End::Running;
};

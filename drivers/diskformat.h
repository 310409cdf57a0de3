// The layouts of the Commodore disks an image can hold: 1541 (D64), 1571 (D71) and 1581 (D81).
#pragma once

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

#include <vector>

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

// The disk image driver: 1541 (D64), 1571 (D71) and 1581 (D81) images, read, and written when allowed.
#pragma once

#include "diskformat.h"
#include "diskimage.h"
#include "filedriverbase.h"

#include <QByteArray>
#include <QFile>
#include <QVector>

#include <array>
#include <functional>

// Serves a disk image of one format: lists its directory, delivers its files along their block chains and,
// when writing into images is allowed, saves, scratches, renames and formats inside it as the disk's drive
// would. The image is held once, in memory; every change reaches the host as a whole new image that
// replaces the old one in one step.
class DiskImageDriver : public FileDriverBase
{
public:
    // The 1541's tracks 1 to 40; a 35-track image holds 683 blocks, a 40-track one 768.
    static constexpr int maxBlocks = 768;
    static constexpr int blockSize = DiskFormat::blockSize;

    // One slot of a directory block: its 32 bytes, the offsets of DiskLayout.
    class DirEntry
    {
    public:
        static constexpr int nameLength = DiskLayout::nameLength;

        DirEntry();
        unsigned char type() const { return m_bytes[DiskLayout::slotType]; }
        unsigned char track() const { return m_bytes[DiskLayout::slotTrack]; }
        unsigned char sector() const { return m_bytes[DiskLayout::slotSector]; }
        unsigned char nameByte(int index) const { return m_bytes[DiskLayout::slotName + index]; }
        const unsigned char* name() const { return m_bytes.data() + DiskLayout::slotName; }
        unsigned short numBlocks() const;
        unsigned short sizeBytes() const;

        std::array<unsigned char, DiskLayout::slotSize> m_bytes;
    };

    explicit DiskImageDriver(const DiskFormat& format = DiskFormat::d64(), const QString& hostPath = QString());
    ~DiskImageDriver() override;

    const DiskFormat& format() const { return m_format; }
    // The setting "Allow writing into disk images"; off, every write answers 26.
    void setWritable(bool writable) { m_writable = writable; }
    bool isWritable() const { return m_writable; }

    QStringList extension() const override;
    bool mountHostImage(const QString& hostPath) override;
    void unmountHostImage() override;

    bool supportsListing() const override;
    bool sendListing(ISendLine& out) override;
    bool supportsMediaInfo() const override;
    bool sendMediaInfo(ISendLine& out) override;

    bool fopen(const QString& name) override;
    CBM::IOErrorMessage fopenWrite(const QString& name, bool replace, unsigned char type = DiskLayout::typePrg) override;
    QString openedFileName() const override;
    int openedFileType() const override;
    unsigned short openedFileSize() const override;
    char getc() override;
    bool isEOF() const override;
    CBM::IOErrorMessage fileStatus() const override;
    bool putc(char c) override;
    bool close() override;
    CBM::IOErrorMessage commitWrite() override;
    bool cancelWrite() override;

    bool fileExists(const QString& name) override;
    WriteResult renameFile(const QString& oldName, const QString& newName) override;
    // Scratches every unlocked file the name or pattern matches, in one change of the image.
    WriteResult deleteFiles(const QString& pattern) override;
    // With an image mounted: formats it (a fresh BAM and directory; without an id the disk keeps its own).
    // Without: creates NAME plus the format's ending in the host folder, a freshly formatted disk.
    WriteResult newDisk(const QString& name, const QString& id) override;
    CBM::IOErrorMessage writeRefusal() const override;

    // Blocks of the mounted image: 66 for a track or sector the image does not have (B-A and B-F: also
    // one the BAM does not cover), 26 for a change while writing is not allowed or the file is read-only.
    // These change only the blocks they name, so an image the check found problems in takes them too:
    // a sector editor is how such a disk is mended.
    BlockResult readBlock(int track, int sector, unsigned char* block) override;
    BlockResult writeBlock(int track, int sector, const unsigned char* block) override;
    BlockResult allocateBlock(int track, int sector) override;
    BlockResult freeBlock(int track, int sector) override;

    CBM::IOErrorMessage openRelative(const QString& name, int recordLength, RelativeFile& file) override;
    CBM::IOErrorMessage storeRelative(RelativeFile& file) override;

    // Writes a freshly formatted image of the format to path: 0, 63 when path exists, or the host's refusal.
    static WriteResult createImage(const QString& path, const DiskFormat& format, const QByteArray& name,
                                           const QByteArray& id);

    // 1541 block index of (track, sector), counted from track 1 sector 0; -1 for a track outside 1 to 40.
    static int blockIndex(unsigned char track, unsigned char sector);

    // The steps of a directory walk, also used on their own by the tests.
    bool seekBlock(unsigned char track, unsigned char sector);
    bool seekFirstDir();
    bool getDirEntry(DirEntry& entry);
    bool seekToDiskName();

protected:
    // The bytes of the block up to its last one or the file's last.
    int copyBytesBeforeEnd(char* data, int maxBytes) override;

private:
    // What a look at the image file tells apart without reading it: another file in its place, or a
    // change of its bytes (their number, the time of the last write).
    struct HostStamp {
        qint64 size = -1;
        qint64 modifiedNs = 0;
        quint64 inode = 0;
        quint64 device = 0;
        bool operator==(const HostStamp& other) const
        {
            return size == other.size && modifiedNs == other.modifiedNs && inode == other.inode && device == other.device;
        }
        bool operator!=(const HostStamp& other) const { return !(*this == other); }
    };
    static HostStamp stampOf(const QString& path);

    // Reads the image file into memory and checks it; false, keeping what was held, when the file is
    // no image of the format (any more).
    bool readImage();
    // Reads the image again when another program changed or replaced the file since it was read, so
    // that listings and loads show the disk that is there; false when what is there is no image.
    bool followHostFile();
    // The same before a change, comparing the bytes too: a change is made to the image as it is now.
    bool currentBeforeChange();

    // Makes a change to the image as it is on the host and puts the changed image in its place, in one
    // step. The image is read again first when another program changed it; when it changes again while
    // the new image is written, the change is made again on what is there (a few times, then 25). A
    // change that fails (its status), and a host that refuses the image, leave the image as it was.
    // namedBlocks: a change of the blocks the board named (U2, B-A, B-F), which only write protection
    // refuses; the image is judged again after it.
    WriteResult storeChange(const QString& what, const std::function<CBM::IOErrorMessage(DiskImage&)>& change,
                            bool namedBlocks = false);
    BlockResult changeBlock(const QString& what, int track, int sector, bool onlyInBam,
                            const std::function<BlockResult(DiskImage&)>& change);
    // 74 without an image, 26 while writing is not allowed or the image file is read-only; else 0.
    CBM::IOErrorMessage protectionRefusal() const;
    // Runs the image check on the blocks held and notes whether they take writes.
    void judgeImage();
    // Whether the block lies in a whole track of the mounted image.
    bool blockInImage(unsigned char track, unsigned char sector) const;
    // Whether a drive could read the block: in the image, and a sector its track has.
    bool blockReadable(unsigned char track, unsigned char sector) const;
    // Whether the directory walk ends at a mark inside a block rather than at the chain's end.
    bool directoryEndsByMark();
    QString whyUnreadable(unsigned char track, unsigned char sector) const;
    void enterBlock(int index);
    // Follows a file's chain from its first block, each block at most once, and sets the file's length.
    void buildFileChain(const DirEntry& entry, const QString& name);
    bool matchesName(const QString& name, const DirEntry& entry) const;

    const DiskFormat& m_format;
    const QString m_facility;
    QFile m_hostFile;
    // The image's tracks, read whole at mount: chains jump between tracks, and a seek on the host file
    // per block would cost more than the whole read. The one copy of the image in memory.
    DiskImage m_disk;
    // The image file as it was when it was last read or written.
    HostStamp m_stamp;
    int m_blocksInImage;
    // The image file's bytes after its blocks (error bytes); a written image keeps them.
    QByteArray m_errorBytes;
    const unsigned char* m_block;
    unsigned int m_position;
    // The running directory walk.
    DirectoryWalk m_walk;
    bool m_dirBroken;
    // Set by a walk that ended at a 0x00 0xFF mark inside a directory block.
    bool m_dirEndedByMark;
    // Set at mount when the image check reported where the directory breaks.
    bool m_dirBreakLogged;

    DirEntry m_openedEntry;
    QString m_openedName;
    // The open file's blocks in chain order and the bytes still to deliver.
    QVector<unsigned short> m_chain;
    int m_chainPos;
    unsigned int m_fileLength;
    unsigned int m_remaining;
    // 66 when the open file's chain breaks before its last block, or the name matched only broken entries.
    CBM::IOErrorMessage m_fileStatus;

    bool m_writable;
    // Set at mount when the image check found what a write could make worse.
    bool m_writeBlocked;
    // The file being saved: it reaches the image only when the board closes it.
    bool m_saving;
    QString m_saveName;
    unsigned char m_saveType;
    bool m_saveReplace;
    QByteArray m_saveData;
    bool m_saveTooLong;
};

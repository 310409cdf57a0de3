// The D64 disk image driver: serves a 1541 disk image read-only.
#pragma once

#include "filedriverbase.h"

#include <QByteArray>
#include <QFile>
#include <QVector>

#include <array>
#include <bitset>

class D64 : public FileDriverBase
{
public:
    // Tracks 1 to 40; a 35-track image holds 683 blocks, a 40-track one 768.
    static constexpr int maxTracks = 40;
    static constexpr int standardTracks = 35;
    static constexpr int maxBlocks = 768;
    static constexpr int blockSize = 256;
    static constexpr unsigned char sectorsPerTrack[maxTracks] = {
        21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, // 1 to 17
        19, 19, 19, 19, 19, 19, 19,                                         // 18 to 24
        18, 18, 18, 18, 18, 18,                                             // 25 to 30
        17, 17, 17, 17, 17, 17, 17, 17, 17, 17,                             // 31 to 40
    };

    // One slot of a directory block, without the two bytes that carry the block link.
    class DirEntry
    {
    public:
        static constexpr int size = 30;
        static constexpr int typeOffset = 0;
        static constexpr int trackOffset = 1;
        static constexpr int sectorOffset = 2;
        static constexpr int nameOffset = 3;
        static constexpr int nameLength = 16;
        static constexpr int blocksOffset = 28;

        static constexpr unsigned char typeMask = 0x07;
        static constexpr unsigned char lockedBit = 0x40;
        static constexpr unsigned char closedBit = 0x80;

        DirEntry();
        unsigned char type() const { return m_bytes[typeOffset]; }
        unsigned char track() const { return m_bytes[trackOffset]; }
        unsigned char sector() const { return m_bytes[sectorOffset]; }
        unsigned char nameByte(int index) const { return m_bytes[nameOffset + index]; }
        unsigned short numBlocks() const;
        unsigned short sizeBytes() const;

        std::array<unsigned char, size> m_bytes;
    };

    explicit D64(const QString& hostPath = QString());
    ~D64() override;

    QStringList extension() const override;
    bool mountHostImage(const QString& hostPath) override;
    void unmountHostImage() override;

    bool supportsListing() const override;
    bool sendListing(ISendLine& out) override;
    bool supportsMediaInfo() const override;
    bool sendMediaInfo(ISendLine& out) override;

    bool fopen(const QString& name) override;
    QString openedFileName() const override;
    unsigned short openedFileSize() const override;
    char getc() override;
    bool isEOF() const override;
    CBM::IOErrorMessage fileStatus() const override;
    bool close() override;

    // Block index of (track, sector), counted from track 1 sector 0; -1 for a track outside 1 to 40.
    static int blockIndex(unsigned char track, unsigned char sector);

    // The steps of a directory walk, also used on their own by the tests.
    bool seekBlock(unsigned char track, unsigned char sector);
    bool seekFirstDir();
    bool getDirEntry(DirEntry& entry);
    bool seekToDiskName();

private:
    // Whether the block lies in a whole track of the mounted image.
    bool blockInImage(unsigned char track, unsigned char sector) const;
    // Whether a drive could read the block: in the image, and a sector its track has.
    bool blockReadable(unsigned char track, unsigned char sector) const;
    QString whyUnreadable(unsigned char track, unsigned char sector) const;
    void enterBlock(int index);
    // Follows a file's chain from its first block, each block at most once, and sets the file's length.
    void buildFileChain(const DirEntry& entry, const QString& name);
    bool matchesName(const QString& name, const DirEntry& entry) const;

    QFile m_hostFile;
    // The image's tracks, read whole at mount: chains jump between tracks, and a seek on the host file
    // per block would cost more than the whole read.
    QByteArray m_image;
    int m_blocksInImage;
    const unsigned char* m_block;
    unsigned int m_position;
    unsigned char m_nextTrack;
    unsigned char m_nextSector;
    // Blocks entered by the running directory walk: a link back to one of them ends the walk.
    std::bitset<maxBlocks> m_dirVisited;
    int m_dirBlocks;
    bool m_dirBroken;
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
};

// The T64 tape image driver: serves the files of a tape image read-only.
#pragma once

#include "filedriverbase.h"

#include <QByteArray>
#include <QFile>
#include <QVector>

#include <array>

class T64 : public FileDriverBase
{
public:
    // One directory slot of the image.
    class DirEntry
    {
    public:
        static constexpr int size = 32;
        static constexpr int entryTypeOffset = 0;
        static constexpr int fileTypeOffset = 1;
        static constexpr int startAddressOffset = 2;
        static constexpr int endAddressOffset = 4;
        static constexpr int dataOffsetOffset = 8;
        static constexpr int nameOffset = 16;
        static constexpr int nameLength = 16;

        DirEntry();
        unsigned char entryType() const { return m_bytes[entryTypeOffset]; }
        unsigned char fileType() const { return m_bytes[fileTypeOffset]; }
        unsigned short startAddress() const;
        unsigned short endAddress() const;
        qint32 dataOffset() const;
        unsigned char nameByte(int index) const { return m_bytes[nameOffset + index]; }
        // A slot holds a file when both its entry type and its file type are set.
        bool holdsFile() const { return entryType() != 0 && fileType() != 0; }

        std::array<unsigned char, size> m_bytes;
    };

    explicit T64(const QString& hostPath = QString());
    ~T64() override;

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

    // The steps of a directory walk, also used on their own by the tests.
    bool seekToTapeName();
    bool seekFirstDir();
    bool getDirEntry(DirEntry& entry);
    // The bytes of the slot's file that the image really holds: end - start, cut where the next
    // file's data begins or the image ends.
    unsigned short calcFileLength(const DirEntry& entry) const;

private:
    // calcFileLength; *cutByImageEnd tells whether the image ended before the slot's end address.
    unsigned short dataLength(const DirEntry& entry, bool* cutByImageEnd) const;
    bool matchesName(const QString& name, const DirEntry& entry) const;
    bool refill();

    QFile m_hostFile;
    qint64 m_imageSize;
    unsigned short m_slotCount;
    // Slots that lie wholly inside the image and before the first file's data; a walk never reads beyond them.
    int m_slotsInImage;
    unsigned short m_slotsRead;
    bool m_dirBroken;
    // Data offsets of all slots that hold a file, ascending: where one file's data must end.
    QVector<qint64> m_dataStarts;

    unsigned char m_loadAddressLow;
    unsigned char m_loadAddressHigh;
    int m_readPosition;
    unsigned short m_fileLength;
    // 23 while the open file is one the image's end cut short.
    CBM::IOErrorMessage m_fileStatus;
    QByteArray m_buffer;
    int m_bufferPos;
    QString m_openedName;
};

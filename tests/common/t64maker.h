// Builds T64 tape images in memory for tests and benchmarks, with knobs for the faults found in the wild.
#pragma once

#include <QByteArray>
#include <QList>

#include <initializer_list>

namespace T64Maker {

constexpr int headerSize = 64;
constexpr int slotSize = 32;

struct File {
    QByteArray name;
    unsigned short loadAddress = 0x0801;
    QByteArray data;
    // Overrides for broken slots: the end address and data offset written instead of the true ones,
    // and a free slot (entry type 0) or one without a file type.
    int endAddress = -1;
    qint64 dataOffset = -1;
    unsigned char entryType = 1;
    unsigned char fileType = 0x82;
};

struct Options {
    QByteArray tapeName = QByteArrayLiteral("FIXTURE TAPE");
    int slotCount = -1; // written at offset 34; -1: the number of files
    QByteArray signature = QByteArrayLiteral("C64S tape image file");
};

inline void put16(QByteArray& bytes, int at, unsigned int value)
{
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

inline void put32(QByteArray& bytes, int at, quint32 value)
{
    put16(bytes, at, value & 0xFFFF);
    put16(bytes, at + 2, value >> 16);
}

// The slots, then every file's data in slot order; names are padded with spaces as tape tools write them.
inline QByteArray makeT64(const QList<File>& files, const Options& options = Options())
{
    const int count = files.size();
    QByteArray image(headerSize + slotSize * count, 0);
    for (int i = 0; i < 32 && i < options.signature.size(); ++i)
        image[i] = options.signature.at(i);
    put16(image, 32, 0x0101);
    put16(image, 34, static_cast<unsigned int>(options.slotCount >= 0 ? options.slotCount : count));
    put16(image, 36, static_cast<unsigned int>(count));
    for (int i = 0; i < 24; ++i)
        image[40 + i] = i < options.tapeName.size() ? options.tapeName.at(i) : ' ';

    QByteArray data;
    for (int f = 0; f < count; ++f) {
        const File& file = files.at(f);
        const int slot = headerSize + slotSize * f;
        image[slot] = static_cast<char>(file.entryType);
        image[slot + 1] = static_cast<char>(file.fileType);
        put16(image, slot + 2, file.loadAddress);
        put16(image, slot + 4, file.endAddress >= 0 ? static_cast<unsigned int>(file.endAddress)
                                                    : (file.loadAddress + file.data.size()) & 0xFFFF);
        const qint64 offset = file.dataOffset >= 0 ? file.dataOffset : image.size() + data.size();
        put32(image, slot + 8, static_cast<quint32>(offset));
        for (int i = 0; i < 16; ++i)
            image[slot + 16 + i] = i < file.name.size() ? file.name.at(i) : ' ';
        data.append(file.data);
    }
    image.append(data);
    return image;
}

inline QByteArray makeT64(std::initializer_list<File> files, const Options& options = Options())
{
    return makeT64(QList<File>(files), options);
}

} // namespace T64Maker

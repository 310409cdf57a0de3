// Builds 1541 disk images in memory for tests and benchmarks: files laid out along block chains, BAM in step.
#pragma once

#include <QByteArray>
#include <QList>

#include <array>

namespace D64Maker {

constexpr int tracks = 35;
constexpr int blockSize = 256;
constexpr int imageSize = 174848;
constexpr int dirTrack = 18;
constexpr int dataPerBlock = 254;
constexpr int entriesPerBlock = 8;
constexpr int maxEntries = 144; // sectors 1 to 18 of the directory track
constexpr unsigned char closedPrg = 0x82;
constexpr unsigned char closedSeq = 0x81;
constexpr char fill = static_cast<char>(0xA0);

// Sectors of tracks 1 to 40, kept here on its own so that a fault in the driver's table shows.
inline int sectorsOn(int track)
{
    return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17;
}

inline int blockOffset(int track, int sector)
{
    int index = sector;
    for (int t = 1; t < track; ++t)
        index += sectorsOn(t);
    return index * blockSize;
}

struct File {
    QByteArray name;
    QByteArray data;
    unsigned char type = closedPrg;
};

// Where the maker put a file: its blocks in chain order, as (track, sector).
struct Placement {
    QList<std::array<int, 2>> blocks;
};

// Files are written one after the other, track by track from track 1 (skipping the directory track),
// sector by sector; a file of 0 bytes still takes one block, as a 1541 writes it. Files that do not fit
// on the disk, or more than 144 of them, give an empty result.
inline QByteArray makeD64(const QList<File>& files, QList<Placement>* placements = nullptr,
                          const QByteArray& diskName = QByteArrayLiteral("FIXTURE"),
                          const QByteArray& id = QByteArrayLiteral("01"))
{
    QByteArray image(imageSize, 0);
    auto set = [&image](int track, int sector, int offset, char value) { image[blockOffset(track, sector) + offset] = value; };
    std::array<std::array<bool, 21>, tracks + 1> used {};

    int track = 1;
    int sector = 0;
    // False once the disk is full: the maker never writes outside its 35 tracks.
    auto nextBlock = [&](int* t, int* s) {
        if (sector >= sectorsOn(track)) {
            ++track;
            if (track == dirTrack)
                ++track;
            sector = 0;
        }
        if (track > tracks)
            return false;
        *t = track;
        *s = sector++;
        used[*t][*s] = true;
        return true;
    };

    if (files.size() > maxEntries)
        return QByteArray();
    QList<std::array<int, 2>> firstBlocks;
    for (const File& file : files) {
        Placement placement;
        const int blockCount = qMax(1, (file.data.size() + dataPerBlock - 1) / dataPerBlock);
        for (int b = 0; b < blockCount; ++b) {
            int t = 0;
            int s = 0;
            if (!nextBlock(&t, &s))
                return QByteArray();
            placement.blocks.append({t, s});
        }
        for (int b = 0; b < blockCount; ++b) {
            const int t = placement.blocks[b][0];
            const int s = placement.blocks[b][1];
            const QByteArray chunk = file.data.mid(b * dataPerBlock, dataPerBlock);
            for (int i = 0; i < chunk.size(); ++i)
                set(t, s, 2 + i, chunk.at(i));
            if (b + 1 < blockCount) {
                set(t, s, 0, static_cast<char>(placement.blocks[b + 1][0]));
                set(t, s, 1, static_cast<char>(placement.blocks[b + 1][1]));
            } else {
                set(t, s, 0, 0);
                set(t, s, 1, static_cast<char>(chunk.size() + 1));
            }
        }
        firstBlocks.append(placement.blocks.first());
        if (placements)
            placements->append(placement);
    }

    // Directory: sectors 1, 2, ... of track 18, eight entries each.
    const int dirBlocks = qMax(1, (files.size() + entriesPerBlock - 1) / entriesPerBlock);
    for (int d = 0; d < dirBlocks; ++d) {
        const int s = 1 + d;
        used[dirTrack][s] = true;
        set(dirTrack, s, 0, static_cast<char>(d + 1 < dirBlocks ? dirTrack : 0));
        set(dirTrack, s, 1, static_cast<char>(d + 1 < dirBlocks ? s + 1 : 0xFF));
    }
    for (int f = 0; f < files.size(); ++f) {
        const int s = 1 + f / entriesPerBlock;
        const int base = (f % entriesPerBlock) * 32;
        const File& file = files.at(f);
        set(dirTrack, s, base + 2, static_cast<char>(file.type));
        set(dirTrack, s, base + 3, static_cast<char>(firstBlocks[f][0]));
        set(dirTrack, s, base + 4, static_cast<char>(firstBlocks[f][1]));
        for (int i = 0; i < 16; ++i)
            set(dirTrack, s, base + 5 + i, i < file.name.size() ? file.name.at(i) : fill);
        const int blocks = qMax(1, (file.data.size() + dataPerBlock - 1) / dataPerBlock);
        set(dirTrack, s, base + 30, static_cast<char>(blocks & 0xFF));
        set(dirTrack, s, base + 31, static_cast<char>(blocks >> 8));
    }

    // BAM: link to the directory, DOS version, one free count and bitmap per track, disk name and id.
    used[dirTrack][0] = true;
    set(dirTrack, 0, 0, static_cast<char>(dirTrack));
    set(dirTrack, 0, 1, 1);
    set(dirTrack, 0, 2, 'A');
    for (int t = 1; t <= tracks; ++t) {
        int free = 0;
        unsigned int bits = 0;
        for (int s = 0; s < sectorsOn(t); ++s) {
            if (!used[t][s]) {
                ++free;
                bits |= 1u << s;
            }
        }
        set(dirTrack, 0, 4 * t, static_cast<char>(free));
        set(dirTrack, 0, 4 * t + 1, static_cast<char>(bits & 0xFF));
        set(dirTrack, 0, 4 * t + 2, static_cast<char>((bits >> 8) & 0xFF));
        set(dirTrack, 0, 4 * t + 3, static_cast<char>((bits >> 16) & 0xFF));
    }
    for (int i = 0; i < 27; ++i)
        set(dirTrack, 0, 144 + i, fill);
    for (int i = 0; i < 16 && i < diskName.size(); ++i)
        set(dirTrack, 0, 144 + i, diskName.at(i));
    set(dirTrack, 0, 162, id.size() > 0 ? id.at(0) : '0');
    set(dirTrack, 0, 163, id.size() > 1 ? id.at(1) : '0');
    set(dirTrack, 0, 165, '2');
    set(dirTrack, 0, 166, 'A');
    return image;
}

} // namespace D64Maker

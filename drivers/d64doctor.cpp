// The image check of a disk image mount: one bounded walk over the directory, the file chains and the BAM.
#include "d64doctor.h"


#include <QStringList>

#include <bitset>
#include <vector>

namespace {

using D64Doctor::Finding;
using D64Doctor::Problem;

using namespace DiskLayout;
constexpr int commonEntries = 144; // a 1541 keeps the directory on sectors 1 to 18 of track 18

// Owners of blocks while walking; files count on from firstFileOwner in directory order.
constexpr int noOwner = 0;
constexpr int bamOwner = 1;
constexpr int dirOwner = 2;
constexpr int firstFileOwner = 3;

QString blockText(unsigned char track, unsigned char sector)
{
    return QString::number(track) + QLatin1Char('/') + QString::number(sector);
}

QString countText(int count, const QString& what)
{
    return QString::number(count) + QLatin1Char(' ') + what + (count == 1 ? QString() : QStringLiteral("s"));
}

class Examiner
{
public:
    Examiner(const QByteArray& image, const DiskFormat& format)
        : m_format(format)
        , m_data(reinterpret_cast<const unsigned char*>(image.constData()))
        , m_blocks(blocksIn(image, format))
        , m_owner(static_cast<size_t>(m_blocks), noOwner)
    {
        m_entries.reserve(commonEntries);
    }

    QVector<Finding> run()
    {
        for (const auto& system : m_format.systemBlocks()) {
            const int index = blockIndex(system.first, system.second);
            if (index >= 0)
                m_owner[index] = bamOwner;
        }
        walkDirectory();
        for (int file = 0; file < m_entries.size(); ++file)
            walkFile(file);
        if (m_blocks >= m_format.blocksOf(m_format.standardTracks()))
            checkBam();
        return m_findings;
    }

private:
    // The blocks of the largest size of the format the image holds whole (error bytes are not blocks).
    static int blocksIn(const QByteArray& image, const DiskFormat& format)
    {
        int blocks = 0;
        for (const DiskFormat::ImageSize& size : format.imageSizes()) {
            const int sizeBlocks = format.blocksOf(size.tracks);
            if (image.size() >= qint64(sizeBlocks) * DiskFormat::blockSize)
                blocks = std::max(blocks, sizeBlocks);
        }
        return blocks > 0 ? blocks : std::min(static_cast<int>(image.size() / DiskFormat::blockSize), format.blocksOf(format.maxTracks()));
    }

    // The block index when the block lies in the image, else -1.
    int blockIndex(unsigned char track, unsigned char sector) const
    {
        const int index = m_format.blockIndex(track, sector);
        return index >= 0 && index < m_blocks ? index : -1;
    }

    const unsigned char* block(int index) const { return m_data + static_cast<qint64>(index) * DiskFormat::blockSize; }

    void add(Problem problem, const QString& text) { m_findings.append({problem, text}); }

    // The driver reads such a sector at its block index, past the end of the track; a drive would refuse it.
    // The texts are made only for a finding: a healthy image costs no string work.
    bool sectorExists(unsigned char track, unsigned char sector) const { return m_format.hasSector(track, sector); }
    void addNoSuchSector(const QString& what, unsigned char track, unsigned char sector)
    {
        add(Problem::NoSuchSector, QStringLiteral("%1 %2, past the last sector of track %3")
                                       .arg(what, blockText(track, sector), QString::number(track)));
    }

    // Follows the directory with the walk every reader of it uses, and keeps the entries of files.
    void walkDirectory()
    {
        const QString chain = QStringLiteral("directory chain");
        DirectoryWalk walk(m_data, m_blocks, m_format);
        int entered = 0;
        int block = 0;
        int offset = 0;
        auto claimEntered = [&] {
            // The blocks the walk entered are the directory's; a link to a sector its track lacks is named.
            const auto& blocks = walk.blocksEntered();
            for (; entered < blocks.size(); ++entered) {
                const auto& place = blocks.at(entered);
                if (!sectorExists(place.first, place.second))
                    addNoSuchSector(chain + QStringLiteral(" links to"), place.first, place.second);
                m_owner[blockIndex(place.first, place.second)] = dirOwner;
            }
        };
        while (walk.next(block, offset)) {
            claimEntered();
            keepFileEntry(block, offset);
        }
        claimEntered();
        const QString at = blockText(walk.brokenTrack(), walk.brokenSector());
        switch (walk.end()) {
        case DirectoryWalk::End::LeavesImage:
            add(Problem::DirectoryEnds, chain + QStringLiteral(" leaves the image at ") + at);
            break;
        case DirectoryWalk::End::Loops:
            add(Problem::DirectoryEnds, chain + QStringLiteral(" loops at ") + at);
            break;
        case DirectoryWalk::End::IntoSystem:
            add(Problem::DirectoryEnds, chain + QStringLiteral(" runs into the BAM at ") + at);
            break;
        default:
            break;
        }
    }

    void keepFileEntry(int block, int offset)
    {
        // DEL entries and the unknown types often serve as separators or art in a directory: their links mean nothing.
        const unsigned char* slot = this->block(block) + offset;
        const unsigned char kind = slot[slotType] & typeMask;
        if (slot[slotTrack] != 0 && kind >= typeSeq && kind <= typeRel)
            m_entries.append(slot);
    }

    QString name(int file) const
    {
        const unsigned char* bytes = m_entries.at(file) + slotName;
        QString text;
        for (int i = 0; i < nameLength && bytes[i] != shiftedSpace; ++i) {
            // Control codes would break the log line; the rest shows as the listing shows it.
            const bool printable = (bytes[i] >= 0x20 && bytes[i] < 0x7F) || bytes[i] > shiftedSpace;
            text += printable ? QChar(bytes[i]) : QChar(QLatin1Char('?'));
        }
        return QLatin1Char('"') + text + QLatin1Char('"');
    }

    void walkFile(int file)
    {
        const int self = firstFileOwner + file;
        const unsigned char* entry = m_entries.at(file);
        auto label = [this, file] { return QStringLiteral("file ") + name(file); };
        unsigned char track = entry[slotTrack];
        unsigned char sector = entry[slotSector];
        int length = 0;
        QVector<QPair<int, int>> chain;
        // Each pass claims a block no walk has entered, so all files together take no more passes than blocks.
        for (;;) {
            const int index = blockIndex(track, sector);
            if (index < 0) {
                add(Problem::FileEnds, label() + (length == 0 ? QStringLiteral(" starts outside the image at ")
                                                            : QStringLiteral(" chain leaves the image at "))
                                           + blockText(track, sector));
                return;
            }
            if (!sectorExists(track, sector))
                addNoSuchSector(label() + (length == 0 ? QStringLiteral(" starts at") : QStringLiteral(" chain links to")), track, sector);
            const int owner = m_owner[index];
            if (owner == self) {
                add(Problem::FileEnds, label() + QStringLiteral(" chain loops at ") + blockText(track, sector));
                return;
            }
            if (owner != noOwner) {
                // From a shared block on the chain is the other owner's: what follows is reported with it.
                const QString at = blockText(track, sector);
                if (owner < firstFileOwner)
                    add(Problem::SharedBlock, label() + QStringLiteral(" shares block ") + at + QStringLiteral(" with ") + ownerText(owner));
                else
                    add(Problem::SharedBlock, QStringLiteral("files %1 and %2 share block %3").arg(name(owner - firstFileOwner), name(file), at));
                return;
            }
            m_owner[index] = self;
            ++length;
            chain.append({track, sector});
            const unsigned char* data = block(index);
            track = data[linkTrack];
            sector = data[linkSector];
            if (track == 0)
                break;
        }
        if ((entry[slotType] & typeMask) == typeRel) {
            int sides = 0;
            if (!walkSideSectors(file, chain, sides))
                return;
            length += sides;
        }
        const int listed = entry[slotBlocks] | (entry[slotBlocks + 1] << 8);
        if (listed != length)
            add(Problem::BlockCount, QStringLiteral("%1 is listed with %2, its chain holds %3")
                                         .arg(label(), countText(listed, QStringLiteral("block")), QString::number(length)));
    }

    // Claims a relative file's side sectors (and a 1581's super side sector) and checks that they list its
    // data chain in order, numbered and grouped as a drive writes them; sides gets how many blocks they take.
    // False when a finding was added.
    bool walkSideSectors(int file, const QVector<QPair<int, int>>& chain, int& sides)
    {
        const int self = firstFileOwner + file;
        const unsigned char* entry = m_entries.at(file);
        const int recordLength = entry[slotRecordLength];
        auto fault = [&](const QString& what) {
            add(Problem::SideSectors, QStringLiteral("relative file %1: %2").arg(name(file), what));
            return false;
        };
        auto claim = [&](unsigned char track, unsigned char sector, const QString& what) {
            const int index = blockIndex(track, sector);
            if (index < 0 || !sectorExists(track, sector))
                return fault(what + QStringLiteral(" at ") + blockText(track, sector) + QStringLiteral(" lies outside the image"));
            // Another owner's block would be given back with this file's side sectors when it is scratched.
            if (m_owner[index] != noOwner && m_owner[index] != self) {
                add(Problem::SharedBlock, QStringLiteral("relative file %1: %2 at %3 is a block of %4")
                                              .arg(name(file), what, blockText(track, sector), ownerText(m_owner[index])));
                return false;
            }
            if (m_owner[index] == self)
                return fault(what + QStringLiteral(" at ") + blockText(track, sector) + QStringLiteral(" is a block of the file itself"));
            m_owner[index] = self;
            ++sides;
            return true;
        };
        if (recordLength == 0 || recordLength > dataPerBlock)
            return fault(QStringLiteral("record length %1").arg(recordLength));
        unsigned char track = entry[slotSideTrack];
        unsigned char sector = entry[slotSideSector];
        const unsigned char* super = nullptr;
        if (m_format.hasSuperSideSector()) {
            if (!claim(track, sector, QStringLiteral("super side sector")))
                return false;
            super = block(blockIndex(track, sector));
            if (super[superMark] != superMarkValue)
                return fault(QStringLiteral("super side sector at %1 lacks its mark").arg(blockText(track, sector)));
            track = super[linkTrack];
            sector = super[linkSector];
        }
        const int needed = (chain.size() + pointersPerSide - 1) / pointersPerSide;
        QVector<const unsigned char*> side;
        QVector<QPair<int, int>> places;
        for (int i = 0; i < needed; ++i) {
            const QString what = QStringLiteral("side sector %1").arg(i);
            if (track == 0)
                return fault(QStringLiteral("%1 side sectors for %2 data blocks").arg(i).arg(chain.size()));
            if (!claim(track, sector, what))
                return false;
            const unsigned char* bytes = block(blockIndex(track, sector));
            if (bytes[sideNumber] != i % sidesPerGroup || bytes[sideRecordLength] != recordLength)
                return fault(what + QStringLiteral(" has number %1 and record length %2").arg(bytes[sideNumber]).arg(bytes[sideRecordLength]));
            for (int p = 0; p < pointersPerSide && i * pointersPerSide + p < chain.size(); ++p) {
                const auto& data = chain.at(i * pointersPerSide + p);
                if (bytes[sidePointers + 2 * p] != data.first || bytes[sidePointers + 2 * p + 1] != data.second)
                    return fault(what + QStringLiteral(" lists %1 where the chain has %2")
                                            .arg(blockText(bytes[sidePointers + 2 * p], bytes[sidePointers + 2 * p + 1]),
                                                 blockText(data.first, data.second)));
            }
            side.append(bytes);
            places.append({track, sector});
            track = bytes[linkTrack];
            sector = bytes[linkSector];
        }
        if (track != 0)
            return fault(QStringLiteral("more side sectors than its %1 data blocks need").arg(chain.size()));
        for (int i = 0; i < side.size(); ++i) {
            const int group = i / sidesPerGroup * sidesPerGroup;
            for (int k = 0; k < sidesPerGroup && group + k < side.size(); ++k) {
                if (side.at(i)[sideGroupList + 2 * k] != places.at(group + k).first || side.at(i)[sideGroupList + 2 * k + 1] != places.at(group + k).second)
                    return fault(QStringLiteral("side sector %1 does not list side sector %2 of its group").arg(i).arg(group + k));
            }
        }
        for (int g = 0; super && g * sidesPerGroup < side.size(); ++g) {
            if (super[superGroupList + 2 * g] != places.at(g * sidesPerGroup).first || super[superGroupList + 2 * g + 1] != places.at(g * sidesPerGroup).second)
                return fault(QStringLiteral("super side sector does not list group %1").arg(g));
        }
        return true;
    }

    QString ownerText(int owner) const
    {
        return owner == bamOwner ? QStringLiteral("the BAM") : owner == dirOwner ? QStringLiteral("the directory")
                                                                                  : QStringLiteral("file ") + name(owner - firstFileOwner);
    }

    void checkBam()
    {
        // Per owner: how many of its blocks the BAM counts as free, and the first of them.
        std::vector<int> freeBlocks(static_cast<size_t>(firstFileOwner + m_entries.size()), 0);
        std::vector<QString> firstFree(freeBlocks.size());
        for (int track = 1; track <= m_format.maxTracks(); ++track) {
            if (!m_format.bamCovers(track))
                continue;
            const DiskFormat::BamPlace place = m_format.bamPlace(track);
            const unsigned char count = block(place.countBlock)[place.countOffset];
            const unsigned char* bitmap = block(place.bitmapBlock) + place.bitmapOffset;
            int free = 0;
            for (int sector = 0; sector < m_format.sectorsOn(track); ++sector) {
                if (!((bitmap[sector / 8] >> (sector % 8)) & 1))
                    continue;
                ++free;
                const int index = blockIndex(track, sector);
                const int owner = index >= 0 ? m_owner[index] : noOwner;
                if (owner != noOwner && freeBlocks[owner]++ == 0)
                    firstFree[owner] = blockText(track, sector);
            }
            if (free != count)
                add(Problem::BamCount, QStringLiteral("BAM of track %1 counts %2, its bitmap %3")
                                           .arg(QString::number(track), countText(count, QStringLiteral("free block")),
                                                QString::number(free)));
        }
        // A block in use that the BAM offers as free would be overwritten by the next save.
        for (size_t owner = bamOwner; owner < freeBlocks.size(); ++owner) {
            if (freeBlocks[owner] > 0)
                add(Problem::FreeInBam, QStringLiteral("the BAM counts %1 of %2 as free (first %3)")
                                            .arg(countText(freeBlocks[owner], QStringLiteral("block")), ownerText(int(owner)), firstFree[owner]));
        }
    }

    const DiskFormat& m_format;
    const unsigned char* m_data;
    int m_blocks;
    std::vector<int> m_owner;
    QVector<const unsigned char*> m_entries;
    QVector<Finding> m_findings;
};

} // namespace

namespace D64Doctor {

QVector<Finding> examine(const QByteArray& image, const DiskFormat& format)
{
    return Examiner(image, format).run();
}

bool refusesWriting(const QVector<Finding>& findings)
{
    // A wrong block count in the directory misleads no allocation, and neither do side sectors that do not
    // match their file (its records are then not written; a side sector in another's block is a shared
    // block); everything else would let a save overwrite a file or lose blocks.
    for (const Finding& finding : findings) {
        if (finding.problem != Problem::BlockCount && finding.problem != Problem::SideSectors)
            return true;
    }
    return false;
}

QString summary(const QString& imageName, const QVector<Finding>& findings)
{
    if (findings.isEmpty())
        return QString();
    QStringList texts;
    texts.reserve(findings.size());
    for (const Finding& finding : findings)
        texts.append(finding.text);
    return QStringLiteral("Image check of %1 found %2 problem(s): %3.")
        .arg(imageName, QString::number(findings.size()), texts.join(QStringLiteral("; ")));
}

} // namespace D64Doctor

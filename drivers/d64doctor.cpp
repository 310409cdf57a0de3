// The image check of a D64 mount: one bounded walk over the directory, the file chains and the BAM.
#include "d64doctor.h"

#include "d64driver.h"

#include <QStringList>

#include <array>
#include <bitset>

namespace {

using D64Doctor::Finding;
using D64Doctor::Problem;

constexpr int standardBlocks = 683;

// Track 18: the BAM in sector 0, the directory from sector 1 on.
constexpr unsigned char dirTrack = 18;
constexpr unsigned char bamSector = 0;
constexpr unsigned char firstDirSector = 1;
constexpr int linkTrackOffset = 0;
constexpr int linkSectorOffset = 1;
constexpr int dirEntryStride = 32;
constexpr int dirEntriesPerBlock = 8;
constexpr int dirEntryDataOffset = 2; // the 30 bytes of an entry follow two bytes that carry no entry data
constexpr unsigned char dirEndMarker0 = 0x00;
constexpr unsigned char dirEndMarker1 = 0xFF;
constexpr unsigned char shiftedSpace = 0xA0;
constexpr int commonEntries = 144; // a 1541 keeps the directory on sectors 1 to 18 of track 18

// The BAM: per track of 1 to 35 a free count followed by a bitmap of three bytes, one bit per free sector.
// Formats of 40 tracks keep tracks 36 to 40 in places of their own; those are not checked.
constexpr int bamFirstEntry = 4;
constexpr int bamEntrySize = 4;
constexpr int bamTracks = 35;

constexpr unsigned char typeSeq = 1;
constexpr unsigned char typeRel = 4;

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
    explicit Examiner(const QByteArray& image)
        : m_data(reinterpret_cast<const unsigned char*>(image.constData()))
        , m_blocks(image.size() >= D64::maxBlocks * D64::blockSize   ? D64::maxBlocks
                   : image.size() >= standardBlocks * D64::blockSize ? standardBlocks
                                                                     : image.size() / D64::blockSize)
    {
        m_owner.fill(noOwner);
        m_entries.reserve(commonEntries);
    }

    QVector<Finding> run()
    {
        const int bam = blockIndex(dirTrack, bamSector);
        if (bam >= 0)
            m_owner[bam] = bamOwner;
        walkDirectory();
        for (int file = 0; file < m_entries.size(); ++file)
            walkFile(file);
        if (bam >= 0)
            checkBam(m_data + static_cast<qint64>(bam) * D64::blockSize);
        return m_findings;
    }

private:
    // The block index when the block lies in the image, else -1.
    int blockIndex(unsigned char track, unsigned char sector) const
    {
        const int index = D64::blockIndex(track, sector);
        return index >= 0 && index < m_blocks ? index : -1;
    }

    const unsigned char* block(int index) const { return m_data + static_cast<qint64>(index) * D64::blockSize; }

    void add(Problem problem, const QString& text) { m_findings.append({problem, text}); }

    // The driver reads such a sector at its block index, past the end of the track; a drive would refuse it.
    // The texts are made only for a finding: a healthy image costs no string work.
    static bool sectorExists(unsigned char track, unsigned char sector) { return sector < D64::sectorsPerTrack[track - 1]; }
    void addNoSuchSector(const QString& what, unsigned char track, unsigned char sector)
    {
        add(Problem::NoSuchSector, QStringLiteral("%1 %2, past the last sector of track %3")
                                       .arg(what, blockText(track, sector), QString::number(track)));
    }

    // Follows the directory as the driver's walk does, up to its end marker, and keeps the entries of files.
    void walkDirectory()
    {
        const QString chain = QStringLiteral("directory chain");
        unsigned char track = dirTrack;
        unsigned char sector = firstDirSector;
        // Each pass claims a block no walk has entered, so there are never more passes than blocks.
        for (;;) {
            const int index = blockIndex(track, sector);
            if (index < 0) {
                add(Problem::DirectoryEnds, chain + QStringLiteral(" leaves the image at ") + blockText(track, sector));
                return;
            }
            if (!sectorExists(track, sector))
                addNoSuchSector(chain + QStringLiteral(" links to"), track, sector);
            if (m_owner[index] != noOwner) {
                add(Problem::DirectoryEnds, chain + (m_owner[index] == dirOwner ? QStringLiteral(" loops at ")
                                                                                : QStringLiteral(" runs into the BAM at "))
                                                + blockText(track, sector));
                return;
            }
            m_owner[index] = dirOwner;
            const unsigned char* dir = block(index);
            for (int slot = 0; slot < dirEntriesPerBlock; ++slot) {
                keepFileEntry(dir + slot * dirEntryStride + dirEntryDataOffset);
                const unsigned char* next = dir + (slot + 1) * dirEntryStride;
                if (slot + 1 < dirEntriesPerBlock && next[0] == dirEndMarker0 && next[1] == dirEndMarker1)
                    return;
            }
            track = dir[linkTrackOffset];
            sector = dir[linkSectorOffset];
            if (track == 0)
                return;
        }
    }

    void keepFileEntry(const unsigned char* entry)
    {
        // DEL entries and the unknown types often serve as separators or art in a directory: their links mean nothing.
        const unsigned char kind = entry[D64::DirEntry::typeOffset] & D64::DirEntry::typeMask;
        if (entry[D64::DirEntry::trackOffset] != 0 && kind >= typeSeq && kind <= typeRel)
            m_entries.append(entry);
    }

    QString name(int file) const
    {
        const unsigned char* bytes = m_entries.at(file) + D64::DirEntry::nameOffset;
        QString text;
        for (int i = 0; i < D64::DirEntry::nameLength && bytes[i] != shiftedSpace; ++i) {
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
        unsigned char track = entry[D64::DirEntry::trackOffset];
        unsigned char sector = entry[D64::DirEntry::sectorOffset];
        int length = 0;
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
                if (owner == bamOwner)
                    add(Problem::SharedBlock, label() + QStringLiteral(" shares block ") + at + QStringLiteral(" with the BAM"));
                else if (owner == dirOwner)
                    add(Problem::SharedBlock, label() + QStringLiteral(" shares block ") + at + QStringLiteral(" with the directory"));
                else
                    add(Problem::SharedBlock, QStringLiteral("files %1 and %2 share block %3").arg(name(owner - firstFileOwner), name(file), at));
                return;
            }
            m_owner[index] = self;
            ++length;
            const unsigned char* data = block(index);
            track = data[linkTrackOffset];
            sector = data[linkSectorOffset];
            if (track == 0)
                break;
        }
        const int listed = entry[D64::DirEntry::blocksOffset] | (entry[D64::DirEntry::blocksOffset + 1] << 8);
        if (listed != length)
            add(Problem::BlockCount, QStringLiteral("%1 is listed with %2, its chain holds %3")
                                         .arg(label(), countText(listed, QStringLiteral("block")), QString::number(length)));
    }

    void checkBam(const unsigned char* bam)
    {
        for (int track = 1; track <= bamTracks; ++track) {
            const unsigned char* entry = bam + bamFirstEntry + bamEntrySize * (track - 1);
            const std::bitset<24> bits(static_cast<unsigned long>(entry[1] | (entry[2] << 8) | (entry[3] << 16)));
            int free = 0;
            for (int sector = 0; sector < D64::sectorsPerTrack[track - 1]; ++sector)
                free += bits.test(static_cast<size_t>(sector)) ? 1 : 0;
            if (free != entry[0])
                add(Problem::BamCount, QStringLiteral("BAM of track %1 counts %2, its bitmap %3")
                                           .arg(QString::number(track), countText(entry[0], QStringLiteral("free block")),
                                                QString::number(free)));
        }
    }

    const unsigned char* m_data;
    int m_blocks;
    std::array<int, D64::maxBlocks> m_owner;
    QVector<const unsigned char*> m_entries;
    QVector<Finding> m_findings;
};

} // namespace

namespace D64Doctor {

QVector<Finding> examine(const QByteArray& image)
{
    return Examiner(image).run();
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

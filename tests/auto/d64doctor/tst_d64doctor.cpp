// Tests of the D64 image check: broken images and the exact problems named, healthy cc1541 images, serving what is intact.
#include "content.h"
#include "d64maker.h"
#include "folderfixture.h"
#include "loadsession.h"
#include "logcapture.h"

#include "drivers/d64doctor.h"
#include "drivers/diskimagedriver.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The two cc1541 tests pass this text to QSKIP, so a machine without the tool reports them as
// skipped and not as failed.
const QString cc1541Missing = QStringLiteral("cc1541 not found; install it with: sudo apt-get install cc1541");
// warnings() filters the log by this prefix and mountLine() builds the expected line with it, so
// both sides of a comparison start alike.
const QString warningPrefix = QStringLiteral("W D64|");

// 683 blocks of 256 bytes: tracks 1 to 35 without error bytes.
constexpr int imageSize = 174848;
// 768 blocks of 256 bytes: the five tracks past 35 add 17 sectors each, 85 blocks in all.
constexpr int fortyTrackSize = 196608;
// The 17 tracks before it hold 21 sectors each, and 17 * 21 = 357. The directory blocks follow at
// 358 and up.
constexpr int bamBlock = 357; // track 18 sector 0

// Writes the values as consecutive bytes of one block. Offsets 0 and 1 of a block are its link, so
// {41, 0} at offset 0 sends a chain to track 41 sector 0. The image is changed in place; callers
// that need the healthy one patch a copy.
void patch(QByteArray& image, int track, int sector, int offset, std::initializer_list<int> values)
{
    int at = D64Maker::blockOffset(track, sector) + offset;
    for (int v : values)
        image[at++] = static_cast<char>(v);
}

// Offset in the image of the maker's directory entry number `file` (the 32-byte slot, link bytes included).
int entryOffset(int file)
{
    // Eight slots fill a directory block, and the maker's directory blocks lie on 18/1, 18/2, 18/3
    // in a row. File 9 is therefore slot 1 of 18/2: sector 1 + 9 / 8 = 2, offset 32 * 1.
    return D64Maker::blockOffset(18, 1 + file / 8) + 32 * (file % 8);
}

// Offsets used by the tests: 2 is the type byte, 3 and 4 the track and sector of the first block,
// 5 the start of the name, 30 and 31 the block count with the low byte first.
void setEntry(QByteArray& image, int file, int offsetInSlot, std::initializer_list<int> values)
{
    int at = entryOffset(file) + offsetInSlot;
    for (int v : values)
        image[at++] = static_cast<char>(v);
}

// The BAM's entry of a track: free count, then three bitmap bytes.
int bamEntry(int track)
{
    // Track 1 has its entry at offset 4 of the BAM block, so no subtraction is needed. For track 5
    // the result is 357 * 256 + 20 = 91412.
    return bamBlock * 256 + 4 * track;
}

// Same form as the findings use, such as "18/1", so an expected text can be put together from the
// maker's placement.
QString at(const std::array<int, 2>& block)
{
    return QStringLiteral("%1/%2").arg(block[0]).arg(block[1]);
}

// LONG (1200 bytes, five blocks 1/0 to 1/4) and nineteen one-block files FILE1 to FILE19: three directory blocks.
QList<D64Maker::File> makerFiles()
{
    QList<D64Maker::File> files;
    // 1200 bytes are four full blocks of 254 data bytes and one of 184. LONG is entry 0, which
    // makes FILE1 entry 1 and so on; the rows below address entries by these numbers.
    files.append({"LONG", Content::distinct(1200, 100)});
    for (int i = 1; i < 20; ++i)
        files.append({"FILE" + QByteArray::number(i), Content::distinct(100 + i, 100 + i)});
    return files;
}

// Keeps the order of logging. The result holds whatever the driver warned about, not just the
// mount's line, so comparing the whole list also proves that nothing else was reported.
QStringList warnings(const LogCapture& log)
{
    QStringList found;
    for (const QString& line : log.lines) {
        if (line.startsWith(warningPrefix))
            found << line;
    }
    return found;
}

// The mount's line, spelled out here rather than taken from the code under test.
QString mountLine(const QString& imageName, const QStringList& findings)
{
    // Takes at least one finding to make sense: a healthy image logs no line at all, so callers
    // expect an empty list then instead of a line with a count of 0.
    return warningPrefix + QStringLiteral("Image check of ") + imageName + QStringLiteral(" found ")
           + QString::number(findings.size()) + QStringLiteral(" problem(s): ") + findings.join(QStringLiteral("; ")) + QLatin1Char('.');
}

// Comparing the texts as one list checks their wording, their number and their order together.
QStringList texts(const QVector<D64Doctor::Finding>& findings)
{
    QStringList result;
    for (const auto& finding : findings)
        result << finding.text;
    return result;
}

// Receiver for sendListing() that drops the text and counts the lines, for a test that is
// interested in the log and not in the listing.
class NullLines : public ISendLine
{
public:
    void send(short, const QString&) override { ++count; }
    int count = 0;
};

// A file for cc1541: written with -w when it has data, else only the options (-l, -L) make its entry.
struct CcFile {
    QByteArray name;
    QByteArray data;
    // They go between -f and -w, since cc1541 applies such options to the file that the next -w or
    // entry option makes.
    QStringList options;
    // Being last with a default, it can be left out of the braces; the entries without data set it
    // to false and no local file is made for them.
    bool write = true;
};

// Runs cc1541 to make an image; empty with *error set when it failed.
QByteArray cc1541(const QStringList& diskOptions, const QList<CcFile>& files, QString* error)
{
    // The path is empty when the tool is missing, so the tests ask hasCc1541() before they come
    // here.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("cc1541"));
    // The folder and all in it vanish when this function returns, which is why the image is handed
    // back as bytes and not as a path.
    QTemporaryDir dir;
    QStringList args = diskOptions;
    args << QStringLiteral("-q");
    for (int i = 0; i < files.size(); ++i) {
        const CcFile& file = files.at(i);
        // The order matters: name, then the options of this file, then -w with its data.
        args << QStringLiteral("-f") << QString::fromLatin1(file.name) << file.options;
        if (file.write) {
            const QString local = dir.filePath(QStringLiteral("f%1").arg(i));
            QFile out(local);
            out.open(QIODevice::WriteOnly);
            out.write(file.data);
            // Closing flushes the data to disk before cc1541 reads the file in its own process.
            out.close();
            args << QStringLiteral("-w") << local;
        }
    }
    const QString imagePath = dir.filePath(QStringLiteral("made.d64"));
    QProcess cc;
    cc.start(tool, args << imagePath);
    // A tool that does not start, hangs for 30 seconds or exits with an error ends here. Both
    // output streams go into the message, as either may hold the reason.
    if (!cc.waitForFinished(30000) || cc.exitCode() != 0) {
        *error = QStringLiteral("cc1541 failed: ") + QString::fromLocal8Bit(cc.readAllStandardError() + cc.readAllStandardOutput());
        return QByteArray();
    }
    QFile image(imagePath);
    image.open(QIODevice::ReadOnly);
    return image.readAll();
}

// First block (track, sector) of a named entry, searched in the first directory block.
std::array<int, 2> firstBlockOf(const QByteArray& image, const QByteArray& name)
{
    // A directory block has eight slots. The tests that call this put at most two files on the
    // disk, so the first block holds them.
    for (int e = 0; e < 8; ++e) {
        // Names are filled up to 16 bytes with 0xA0, the shifted space. Comparing all 16 keeps
        // GAME from matching an entry GAMES.
        const int entry = D64Maker::blockOffset(18, 1) + 32 * e;
        if (image.mid(entry + 5, 16) == name + QByteArray(16 - name.size(), char(0xA0)))
            return {static_cast<unsigned char>(image.at(entry + 3)), static_cast<unsigned char>(image.at(entry + 4))};
    }
    // at() turns this into "-1/-1", which no finding names, so a missing entry shows up as a
    // failed comparison in the test.
    return {-1, -1};
}

// Uses the same lookup as cc1541(), so a yes here means that the run finds the tool too.
bool hasCc1541()
{
    return !QStandardPaths::findExecutable(QStringLiteral("cc1541")).isEmpty();
}

} // namespace

// QFETCH and addColumn need a metatype for QList<CcFile>; Qt supplies the list's own once its
// element type is declared. The macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(CcFile)

class tst_D64Doctor : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the slots by name: findings() runs once for each row that findings_data()
    // adds, and the other _data slots work the same way.
    void findings_data();
    void findings();
    void healthyCc1541Images_data();
    void healthyCc1541Images();
    void cc1541MadeProblems_data();
    void cc1541MadeProblems();
    void brokenImageStillServes();
    void anyBytesStayInsideTheImage();
};

// Each row takes the healthy image, breaks a copy of it and lists the exact findings in order. An
// image with an empty list must give no finding, which guards against false alarms.
void tst_D64Doctor::findings_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QStringList>("expected");

    // The maker fills this with the blocks it gave to each file, in the order of makerFiles(), so
    // placement[2] belongs to FILE2.
    QList<D64Maker::Placement> placement;
    const QByteArray healthy = D64Maker::makeD64(makerFiles(), &placement);
    // A reference into placement, which must therefore stay unchanged while the rows are built.
    const auto& longBlocks = placement.first().blocks;
    // Overwrites the link of one block of LONG, counted from 0. Blocks cut off this way stay
    // marked as used in the BAM; the expected lists show that the check says nothing about them.
    auto relinkLong = [&](int block, int track, int sector) {
        QByteArray image = healthy;
        patch(image, longBlocks[block][0], longBlocks[block][1], 0, {track, sector});
        return image;
    };
    // The first argument is the sector of a directory block on track 18, not a counter from 0: 1
    // is the first block and 3 the last.
    auto relinkDir = [&](int sector, int track, int toSector) {
        QByteArray image = healthy;
        patch(image, 18, sector, 0, {track, toSector});
        return image;
    };
    // Changes one entry in a copy of the healthy image. The file's blocks and the BAM keep their
    // old state, so the entry alone is at odds with them.
    auto withEntry = [&](int file, int offsetInSlot, std::initializer_list<int> values) {
        QByteArray image = healthy;
        setEntry(image, file, offsetInSlot, values);
        return image;
    };
    // Byte 0 of a track's entry is its free count, bytes 1 to 3 are the bitmap, where a set bit
    // means a free sector.
    auto withBam = [&](int track, int byte, int value) {
        QByteArray image = healthy;
        image[bamEntry(track) + byte] = static_cast<char>(value);
        return image;
    };
    const QString first = at(longBlocks[0]);

    QTest::newRow("healthy") << healthy << QStringList();

    // The chain ends after one block while the entry lists five, yet the loop is the sole finding:
    // a broken chain is not also compared with its block count.
    QTest::newRow("file block links to itself") << relinkLong(0, 1, 0) << QStringList {"file \"LONG\" chain loops at 1/0"};
    QTest::newRow("file chain loops back to its first block")
        << relinkLong(2, 1, 0) << QStringList {"file \"LONG\" chain loops at " + first};
    QTest::newRow("file chain leaves the image above track 40")
        << relinkLong(1, 41, 0) << QStringList {"file \"LONG\" chain leaves the image at 41/0"};
    // Track 35 has sectors 0 to 16. Sector 17 has block index 683, one past the last block of the
    // image, so the text says that the chain leaves the image and not that the track lacks the
    // sector.
    QTest::newRow("file chain links past the last block") << relinkLong(3, 35, 17)
                                                          << QStringList {"file \"LONG\" chain leaves the image at 35/17"};
    // Offsets 3 and 4 of the slot hold the first block. With nothing to walk, the block count of
    // the entry is not judged either.
    QTest::newRow("file starts outside the image")
        << withEntry(1, 3, {41, 0}) << QStringList {"file \"FILE1\" starts outside the image at 41/0"};
    // Sector 21 of track 17 is read at its block index, which is that of the BAM.
    QTest::newRow("file links to a sector its track lacks")
        << relinkLong(1, 17, 21)
        << QStringList {"file \"LONG\" chain links to 17/21, past the last sector of track 17",
                        "file \"LONG\" shares block 17/21 with the BAM"};

    QTest::newRow("a file runs into another's chain")
        << [&] {
               QByteArray image = healthy;
               // FILE2's one block now leads into the fourth block of LONG. The finding names the
               // files in directory order, and FILE2's count of 1 is not questioned once it has
               // run into another chain.
               patch(image, placement[2].blocks[0][0], placement[2].blocks[0][1], 0, {longBlocks[3][0], longBlocks[3][1]});
               return image;
           }()
        << QStringList {"files \"LONG\" and \"FILE2\" share block " + at(longBlocks[3])};
    QTest::newRow("two entries start at the same block")
        << withEntry(3, 3, {longBlocks[0][0], longBlocks[0][1]}) << QStringList {"files \"LONG\" and \"FILE3\" share block " + first};
    // Block 4 is the last of LONG and had an end mark for a link; the new link takes the chain on
    // into the second directory block.
    QTest::newRow("file runs into the directory")
        << relinkLong(4, 18, 2) << QStringList {"file \"LONG\" shares block 18/2 with the directory"};
    QTest::newRow("file runs into the BAM") << relinkLong(4, 18, 0) << QStringList {"file \"LONG\" shares block 18/0 with the BAM"};

    // The chain is whole here, so its length of 5 is compared with the count at offsets 30 and 31.
    QTest::newRow("block count too small")
        << withEntry(0, 30, {4, 0}) << QStringList {"file \"LONG\" is listed with 4 blocks, its chain holds 5"};
    // A count of one must read "1 block" without the plural s.
    QTest::newRow("block count of one")
        << withEntry(0, 30, {1, 0}) << QStringList {"file \"LONG\" is listed with 1 block, its chain holds 5"};
    // The low byte comes first: 1 + 1 * 256 = 257.
    QTest::newRow("block count in the high byte")
        << withEntry(4, 30, {1, 1}) << QStringList {"file \"FILE4\" is listed with 257 blocks, its chain holds 1"};
    // Track 0 marks the last block of a chain, and the second byte is then the offset of the last
    // byte in use. The chain ends in a regular way after blocks 0 and 1, which leaves just the
    // count to complain about.
    QTest::newRow("chain ends early on track 0")
        << relinkLong(1, 0, 100) << QStringList {"file \"LONG\" is listed with 5 blocks, its chain holds 2"};
    QTest::newRow("control codes in a name show as ?")
        << [&] {
               // The wrong count is there to provoke a finding that shows the name. Offset 5 + 1
               // is the second character, so FILE1 becomes F?LE1.
               QByteArray image = withEntry(1, 30, {2, 0});
               setEntry(image, 1, 5 + 1, {0x0D});
               return image;
           }()
        << QStringList {"file \"F?LE1\" is listed with 2 blocks, its chain holds 1"};

    // No file reaches track 5: all 21 bits of its bitmap are set and the healthy count is 21.
    QTest::newRow("BAM count above its bitmap")
        << withBam(5, 0, 20) << QStringList {"BAM of track 5 counts 20 free blocks, its bitmap 21"};
    // 0xF7 clears bit 3 of the first bitmap byte, which takes one sector from the 18 of track 30
    // while the count stays.
    QTest::newRow("BAM bitmap bit cleared")
        << withBam(30, 1, 0xF7) << QStringList {"BAM of track 30 counts 18 free blocks, its bitmap 17"};
    QTest::newRow("BAM count of one on a full track")
        << withBam(1, 0, 1) << QStringList {"BAM of track 1 counts 1 free block, its bitmap 0"};
    // Track 20 has 19 sectors, so bits 0 to 2 of the third byte stand for sectors 16 to 18. 0xFF
    // sets five bits more; counting them would give 24 against a count of 19.
    QTest::newRow("BAM bits past the track's sectors are not counted") << withBam(20, 3, 0xFF) << QStringList();

    // All three directory blocks are walked before the link back to the first one is met.
    QTest::newRow("directory loops to its first block") << relinkDir(3, 18, 1) << QStringList {"directory chain loops at 18/1"};
    // The files of blocks 2 and 3 are not reached; nothing is said about them.
    QTest::newRow("directory block links to itself") << relinkDir(1, 18, 1) << QStringList {"directory chain loops at 18/1"};
    // The second block is the last one reached, so the four entries of the third are not examined.
    QTest::newRow("directory leaves the image") << relinkDir(2, 41, 0) << QStringList {"directory chain leaves the image at 41/0"};
    QTest::newRow("directory runs into the BAM") << relinkDir(3, 18, 0) << QStringList {"directory chain runs into the BAM at 18/0"};
    QTest::newRow("directory links to a sector its track lacks")
        << relinkDir(3, 18, 19)
        << QStringList {"directory chain links to 18/19, past the last sector of track 18",
                        // Read at its block index, that sector is track 19's first, which the BAM offers.
                        "the BAM counts 1 block of the directory as free (first 19/0)"};

    // A separator entry of DEL or unknown type may point anywhere; the walk of the listing ends at a 0x00 0xFF mark.
    QTest::newRow("DEL and unknown entries are not walked")
        << [&] {
               // Three bytes from offset 2 on: the type DEL, then a first block that LONG owns. If
               // the entry were walked, a shared block would be reported.
               QByteArray image = withEntry(5, 2, {0x80, longBlocks[0][0], longBlocks[0][1]});
               // Type bits 7 belong to no known file type. Walking this entry would report a start
               // outside the image.
               setEntry(image, 6, 2, {0x87, 41, 0});
               return image;
           }()
        << QStringList();
    QTest::newRow("entries after the end mark are not walked")
        << [&] {
               // The mark replaces the two link bytes of slot 4. Entry 6 lies behind it in the
               // same directory block, so its start on LONG's first block must go unnoticed.
               QByteArray image = withEntry(4, 0, {0x00, 0xFF});
               setEntry(image, 6, 3, {longBlocks[0][0], longBlocks[0][1]});
               return image;
           }()
        << QStringList();

    QByteArray errorBytes = relinkLong(1, 36, 0);
    // One byte for each of the 683 blocks. They lie exactly where track 36 sector 0 would begin,
    // so a check that trusted the file's length alone could take them for data.
    errorBytes.append(QByteArray(683, '\x01'));
    QTest::newRow("error bytes are no track 36") << errorBytes << QStringList {"file \"LONG\" chain leaves the image at 36/0"};
    QByteArray forty = relinkLong(1, 36, 0);
    forty.resize(fortyTrackSize);
    // resize() leaves the added bytes undefined, so the link of 36/0, block index 683, has to be
    // written: track 0 with last offset 255 makes it a full last block. The chain then holds 1/0,
    // 1/1 and 36/0.
    forty[683 * 256] = 0;
    forty[683 * 256 + 1] = char(255);
    QTest::newRow("a 40-track image holds track 36")
        << forty << QStringList {"file \"LONG\" is listed with 5 blocks, its chain holds 3"};

    // Puts one break of each kind into one image to fix the order of the findings: the directory
    // first, then the files in directory order, then the BAM.
    QByteArray several = relinkDir(3, 18, 1);
    patch(several, longBlocks[2][0], longBlocks[2][1], 0, {longBlocks[0][0], longBlocks[0][1]});
    patch(several, placement[2].blocks[0][0], placement[2].blocks[0][1], 0, {longBlocks[1][0], longBlocks[1][1]});
    setEntry(several, 9, 30, {3, 0});
    setEntry(several, 17, 3, {41, 0});
    several[bamEntry(7)] = 20;
    QTest::newRow("several at once") << several
                                     << QStringList {"directory chain loops at 18/1",
                                                     "file \"LONG\" chain loops at " + first,
                                                     "files \"LONG\" and \"FILE2\" share block " + at(longBlocks[1]),
                                                     "file \"FILE9\" is listed with 3 blocks, its chain holds 1",
                                                     "file \"FILE17\" starts outside the image at 41/0",
                                                     "BAM of track 7 counts 20 free blocks, its bitmap 21"};
}

// Checks the findings twice, once from the examiner itself and once through the log of a mounted
// image.
void tst_D64Doctor::findings()
{
    QFETCH(QByteArray, image);
    QFETCH(QStringList, expected);
    // Given the whole file, error bytes included, the check looks at the tracks only.
    QCOMPARE(texts(D64Doctor::examine(image)), expected);

    // The mount logs the findings in one line, and a walk of the directory adds no second report of its break.
    FolderFixture folder;
    const QString path = folder.write(QStringLiteral("BROKEN.D64"), image);
    LogCapture log;
    // The driver is used without the Channels. The log capture has to exist before this line, as
    // mounting writes the warning.
    DiskImageDriver d64(DiskFormat::d64(), path);
    QCOMPARE(int(d64.status()), 1);
    NullLines lines;
    d64.sendListing(lines);
    // Header and last line come even when the directory is broken at its start.
    QVERIFY(lines.count >= 2);
    const QStringList logged = warnings(log);
    QCOMPARE(logged, expected.isEmpty() ? QStringList() : QStringList {mountLine(QStringLiteral("BROKEN.D64"), expected)});
}

void tst_D64Doctor::healthyCc1541Images_data()
{
    QTest::addColumn<QStringList>("diskOptions");
    QTest::addColumn<QList<CcFile>>("files");

    QList<CcFile> sizes;
    // A block holds 254 data bytes, so 253, 254, 255 and 508, 509 lie on both sides of a block's
    // end. 70000 does not fit into 16 bits.
    const int byteCounts[] = {1, 253, 254, 255, 508, 509, 3000, 40960, 70000};
    int seed = 1;
    for (int size : byteCounts)
        sizes.append({"size " + QByteArray::number(size), Content::distinct(size, seed++), {}});
    // sizes[2] is the file of 254 bytes and sizes[4] the one of 508; a SEQ type and a lock must
    // not disturb the check.
    sizes[2].options = QStringList {QStringLiteral("-T"), QStringLiteral("SEQ")};
    sizes[4].options = QStringList {QStringLiteral("-P")};
    QTest::newRow("files of many sizes") << QStringList() << sizes;

    QList<CcFile> many;
    // Thirty entries need four directory blocks of eight slots; the files grow from 10 to 8710
    // bytes.
    for (int i = 0; i < 30; ++i)
        many.append({"entry " + QByteArray::number(i), Content::distinct(10 + 300 * i, 40 + i), {}});
    QTest::newRow("four directory blocks") << QStringList() << many;

    // Eleven files of 60 blocks fill the disk, track 18 included: files on free sectors of the directory track are sound.
    QList<CcFile> full;
    for (int i = 0; i < 11; ++i)
        full.append({"full " + QByteArray::number(i), Content::distinct(15000, 80 + i), {}});
    QTest::newRow("files on the directory track") << QStringList {QStringLiteral("-t")} << full;

    QList<CcFile> beyond;
    // 15000 bytes take 60 blocks, so twelve files take 720. That is more than the 664 blocks that
    // 35 tracks offer beside track 18, which pushes files onto tracks 36 to 40.
    for (int i = 0; i < 12; ++i)
        beyond.append({"far " + QByteArray::number(i), Content::distinct(15000, 100 + i), {}});
    QTest::newRow("40 tracks, SPEED DOS BAM") << QStringList {QStringLiteral("-4")} << beyond;
    QTest::newRow("40 tracks, DOLPHIN DOS BAM") << QStringList {QStringLiteral("-5")} << beyond;

    // Entries that are no ordinary files: a DEL separator, one without any blocks, which cc1541
    // makes from -L alone, a USR file and one made with -O. None of them is a problem to report.
    QList<CcFile> special = {
        {"game", Content::distinct(2000, 7), {}},
        {"----------", Content::distinct(10, 8), {QStringLiteral("-T"), QStringLiteral("DEL")}},
        {"no blocks", QByteArray(), {QStringLiteral("-L")}, false},
        {"usr", Content::distinct(600, 9), {QStringLiteral("-T"), QStringLiteral("USR")}},
        {"open one", Content::distinct(700, 10), {QStringLiteral("-O")}},
    };
    QTest::newRow("separators, empty entries, hidden BAM text")
        << QStringList {QStringLiteral("-H"), QStringLiteral("hello from the bam")} << special;
    QTest::newRow("interleave 1, files on fresh tracks")
        << QStringList {QStringLiteral("-S"), QStringLiteral("1")}
        << QList<CcFile> {{"a", Content::distinct(5000, 11), {QStringLiteral("-e")}}, {"b", Content::distinct(9000, 12), {QStringLiteral("-e")}}};
}

// Counterpart of the broken images: what cc1541 writes must pass without a finding, mount without
// a warning and load unchanged.
void tst_D64Doctor::healthyCc1541Images()
{
    if (!hasCc1541())
        QSKIP(qPrintable(cc1541Missing));
    QFETCH(QStringList, diskOptions);
    QFETCH(QList<CcFile>, files);
    QString error;
    const QByteArray image = cc1541(diskOptions, files, &error);
    QVERIFY2(!image.isEmpty(), qPrintable(error));
    QCOMPARE(texts(D64Doctor::examine(image)), QStringList());

    FolderFixture folder;
    folder.write(QStringLiteral("HEALTHY.D64"), image);
    LogCapture log;
    LoadSession session;
    QCOMPARE(session.open("HEALTHY.D64"), int(Channels::DirectoryListing));
    // Every file with data still loads: these layouts (track 18, tracks 36 to 40) are served as they are.
    for (const CcFile& file : files) {
        // An entry without data has nothing to compare and a DEL entry does not load. USR files
        // are left out of the comparison too.
        if (!file.write || file.options.contains(QStringLiteral("DEL")) || file.options.contains(QStringLiteral("USR")))
            continue;
        // The names were given to cc1541 in lower case, and the image holds them as capitals.
        QCOMPARE(session.load(file.name.toUpper()).data, file.data);
    }
    // Compared after the loads, so it also proves that no file's chain ended with a warning.
    QCOMPARE(warnings(log), QStringList());
}

void tst_D64Doctor::cc1541MadeProblems_data()
{
    QTest::addColumn<QList<CcFile>>("files");
    QTest::addColumn<QString>("expected"); // %1: first block of GAME

    // 1200 bytes make a chain of five blocks, the number the first row expects.
    const QByteArray game = Content::distinct(1200, 3);
    QTest::newRow("block count set with -B")
        << QList<CcFile> {{"game", game, {QStringLiteral("-B"), QStringLiteral("3")}}}
        << QStringLiteral("file \"GAME\" is listed with 3 blocks, its chain holds 5");
    // The entry AGAIN owns no data and points at the first block of GAME. cc1541 chooses that
    // block, so the row leaves %1 for the test to fill in from the finished image.
    QTest::newRow("loop entry set with -l")
        << QList<CcFile> {{"game", game, {}}, {"again", QByteArray(), {QStringLiteral("-l"), QStringLiteral("game")}, false}}
        << QStringLiteral("files \"GAME\" and \"AGAIN\" share block %1");
}

void tst_D64Doctor::cc1541MadeProblems()
{
    if (!hasCc1541())
        QSKIP(qPrintable(cc1541Missing));
    QFETCH(QList<CcFile>, files);
    QFETCH(QString, expected);
    QString error;
    const QByteArray image = cc1541({}, files, &error);
    QVERIFY2(!image.isEmpty(), qPrintable(error));
    // arg() is called just for the row that has a place marker, since Qt prints a warning when
    // there is none.
    const QString finding = expected.contains(QLatin1String("%1")) ? expected.arg(at(firstBlockOf(image, "GAME"))) : expected;
    QCOMPARE(texts(D64Doctor::examine(image)), QStringList {finding});

    FolderFixture folder;
    folder.write(QStringLiteral("made.d64"), image);
    LogCapture log;
    LoadSession session;
    QCOMPARE(session.open("made.d64"), int(Channels::DirectoryListing));
    QCOMPARE(warnings(log), QStringList {mountLine(QStringLiteral("made.d64"), {finding})});
    // A wrong count or a second entry on the same chain does not keep GAME from loading whole.
    QCOMPARE(session.load("GAME").data, files.first().data);
}

// Breaks several files, the directory and the BAM of one image, then checks that the rest is
// served as before and that each break costs no more than the data behind it.
void tst_D64Doctor::brokenImageStillServes()
{
    QList<D64Maker::Placement> placement;
    const QList<D64Maker::File> files = makerFiles();
    QByteArray image = D64Maker::makeD64(files, &placement);
    const auto& longBlocks = placement.first().blocks;
    patch(image, longBlocks[3][0], longBlocks[3][1], 0, {longBlocks[1][0], longBlocks[1][1]}); // LONG loops
    patch(image, placement[4].blocks[0][0], placement[4].blocks[0][1], 0, {41, 0});             // FILE4 leaves the image
    // Offset 3 is the first block of the entry. FILE6 now leads to the data of FILE7, while its
    // own block is no longer reached.
    setEntry(image, 6, 3, {placement[7].blocks[0][0], placement[7].blocks[0][1]});               // FILE6 starts on FILE7
    patch(image, 18, 3, 0, {18, 2});                                                              // directory loops
    image[bamEntry(9)] = 3;
    const QStringList expected = {
        "directory chain loops at 18/2",
        "file \"LONG\" chain loops at " + at(longBlocks[1]),
        "file \"FILE4\" chain leaves the image at 41/0",
        "files \"FILE6\" and \"FILE7\" share block " + at(placement[7].blocks[0]),
        "BAM of track 9 counts 3 free blocks, its bitmap 21",
    };
    // FILE6 comes before FILE7 in the directory: FILE6 takes the block, FILE7 runs into it.
    QCOMPARE(texts(D64Doctor::examine(image)), expected);

    FolderFixture folder;
    folder.write(QStringLiteral("GAMES.D64"), image);
    LogCapture log;
    LoadSession session;
    bool complete = false;
    const auto listing = session.listing("GAMES.D64", &complete);
    QVERIFY(complete);
    // Header, twenty entries and last line. The third directory block links back to the second, so
    // all entries are read once before the loop ends the walk.
    QCOMPARE(listing.size(), 22);
    QCOMPARE(session.channels.pendingStatus(), CBM::StatusDirectoryError);

    // The intact files arrive byte for byte; the broken ones end where their chains break.
    for (int i = 1; i < files.size(); ++i) {
        if (i == 4)
            continue;
        // FILE6 delivers the bytes of FILE7, because its entry starts on that file's block.
        QCOMPARE(session.load(files.at(i).name).data, i == 6 ? files.at(7).data : files.at(i).data);
    }
    // The fourth block links back to the second, so four blocks of 254 bytes go out and the last
    // 184 bytes of LONG are lost.
    QCOMPARE(session.load("LONG").data, files.first().data.left(4 * 254));
    // FILE4's one block is delivered whole: its link names no last byte.
    QCOMPARE(session.load("FILE4").data, image.mid(D64Maker::blockOffset(placement[4].blocks[0][0], placement[4].blocks[0][1]) + 2, 254));

    // One line for the mount, whatever was listed since; the loads say where each broken file ended.
    QStringList logged = warnings(log);
    QCOMPARE(logged.first(), mountLine(QStringLiteral("GAMES.D64"), expected));
    // The information and a second listing are asked for to give the driver a chance to repeat its
    // warning; the counts below show that it does not.
    QVERIFY(session.listing("!!", &complete).size() == 3);
    QVERIFY(session.listing("$", &complete).size() == 22);
    logged = warnings(log);
    QCOMPARE(logged.filter(QStringLiteral("Image check")).size(), 1);
    QCOMPARE(logged.filter(QStringLiteral("Directory link")).size(), 0);
    QCOMPARE(logged.filter(QStringLiteral("File LONG: link")).size(), 1);

    // Leaving and mounting again checks the image again.
    session.listing("_", &complete);
    // Without this the first mount's lines would still be in the comparison below.
    log.clear();
    QCOMPARE(session.open("GAMES.D64"), int(Channels::DirectoryListing));
    QCOMPARE(warnings(log), QStringList {mountLine(QStringLiteral("GAMES.D64"), expected)});
}

void tst_D64Doctor::anyBytesStayInsideTheImage()
{
    // Random bytes of every length the check may meet, from nothing to 40 tracks: it must end and read only the image.
    // The sanitizer build turns a read past the image into a failure.
    QRandomGenerator random(1541);
    // Apart from 0 and 255 bytes these are whole blocks: 358 blocks end with the BAM, 359 with the
    // first directory block, 360 with the second. The last two are the full 35 and 40 tracks.
    const int sizes[] = {0, 255, 91648, 91904, 92160, imageSize, fortyTrackSize};
    for (int size : sizes) {
        // The generator has a fixed seed, so a failing round comes back the same in the next run.
        for (int round = 0; round < 40; ++round) {
            QByteArray image(size, 0);
            for (char& byte : image)
                byte = static_cast<char>(random.bounded(256));
            // Chains kept on the directory track now and then, so that links meet walked blocks.
            if (size > 92160 && round % 2 == 0) {
                // Blocks 357 to 375 are the 19 sectors of track 18. Just the track byte of each
                // link is set and the sector stays random, so the walk also meets sectors the
                // track lacks. The size condition keeps these writes inside the image.
                for (int block = 357; block < 376; ++block)
                    image[block * 256] = 18;
            }
            // The findings on random bytes are not foreseeable and are dropped; returning at all
            // is what counts.
            D64Doctor::examine(image);
        }
    }
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_D64Doctor)
#include "tst_d64doctor.moc"

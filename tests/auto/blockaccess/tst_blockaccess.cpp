// Tests of direct block access to D64, D71 and D81 images (U1, U2, B-A, B-F) and of the drive buffer, on images cc1541 makes and reads back.
#include "cbmtools.h"

#include "drivers/diskformat.h"
#include "drivers/diskimagedriver.h"
#include "drivers/drivebuffer.h"
#include "drivers/nativefs.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <array>
#include <memory>

namespace {

using Block = std::array<unsigned char, 256>;
using Blocks = QList<QPair<int, int>>;

// Ties a file ending to the format object that the drivers and the offset helpers work with. The
// pointer does not own the format.
struct Format {
    const char* ending;
    const DiskFormat* format;
};

const Format formats[] = {
    {"d64", &DiskFormat::d64()},
    {"d71", &DiskFormat::d71()},
    {"d81", &DiskFormat::d81()},
};

// Searches the table from the top; an ending that is not in it gets the D64 format.
const DiskFormat& formatNamed(const QString& ending)
{
    for (const Format& format : formats) {
        if (ending == QLatin1String(format.ending))
            return *format.format;
    }
    return DiskFormat::d64();
}

// A file that cannot be opened reads as empty, the same as a file without contents.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Tells whether a path still leads to the same file: a new file put in its place has another inode
// number. A failed stat gives 0.
ino_t inodeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Byte i is i * 13 + seed, cut to eight bits. With seed 5, byte 0 is 5, byte 1 is 18 and byte 20
// is 265 - 256 = 9. As 13 is odd, all 256 values occur once, so a shifted or shortened block
// cannot pass for the right one.
Block patternBlock(int seed)
{
    Block block {};
    for (int i = 0; i < 256; ++i)
        block[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 13 + seed);
    return block;
}

// Cuts a block out of the raw image without asking the driver. On a D64, track 3 sector 7 is block
// 2 * 21 + 7 = 49, which starts at byte 49 * 256 = 12544.
QByteArray blockOf(const QByteArray& image, const DiskFormat& format, int track, int sector)
{
    return image.mid(format.blockIndex(track, sector) * 256, 256);
}

// The length is given because a block may hold zero bytes, at which a plain C string would end.
QByteArray bytesOf(const Block& block)
{
    return QByteArray(reinterpret_cast<const char*>(block.data()), 256);
}

// A folder with an image cc1541 made (one small file on it), mounted writable.
struct ImageFixture {
    // A failing check in a constructor would not end the test that builds the fixture, so the
    // outcome is kept in made and mounted, and MOUNT checks both in the test itself.
    explicit ImageFixture(const QString& ending, bool writable = true)
        : format(formatNamed(ending))
    {
        QFile data(dir.filePath(QStringLiteral("a.prg")));
        data.open(QIODevice::WriteOnly);
        // A block of a file carries 254 data bytes, so 600 bytes take three blocks (254 + 254 +
        // 92). Tests below expect that count for FILE.
        data.write(QByteArray(600, 'x'));
        data.close();
        path = dir.filePath(QStringLiteral("disk.") + ending);
        // A null answer from run() counts as failure.
        made = !run("cc1541", {QStringLiteral("-n"), QStringLiteral("blocks"), QStringLiteral("-f"), QStringLiteral("file"),
                               QStringLiteral("-w"), QStringLiteral("a.prg"), path},
                    dir.path())
                    .isNull();
        driver = std::make_unique<DiskImageDriver>(format);
        driver->setWritable(writable);
        // Without an image the mount is not even tried, so mounted stays false whenever made is
        // false.
        mounted = made && driver->mountHostImage(path);
    }
    // Reads the host file anew on each call, so comparisons see what has reached the host and not
    // what the driver holds in memory.
    QByteArray image() const { return readFile(path); }

    // Declared before driver and therefore destroyed after it: the folder is removed only when the
    // driver is gone.
    QTemporaryDir dir;
    const DiskFormat& format;
    QString path;
    bool made = false;
    bool mounted = false;
    std::unique_ptr<DiskImageDriver> driver;
};

// A macro and not a function, because QVERIFY returns from the function it stands in and must end
// the test itself.
#define MOUNT(fixture)                                                                                                     \
    do {                                                                                                                   \
        QVERIFY2((fixture).made, "cc1541 made no image");                                                                  \
        QVERIFY((fixture).mounted);                                                                                        \
    } while (false)

} // namespace

// The class has no members that carry state: each test builds its own folder, image, driver or
// buffer, so tests can be run alone or reordered.
class tst_BlockAccess : public QObject
{
    Q_OBJECT

private slots:
    void readsBlocksOfTheImage_data();
    void readsBlocksOfTheImage();
    void writtenBlockReachesTheHost_data();
    void writtenBlockReachesTheHost();
    void allocateAndFreeKeepTheBam_data();
    void allocateAndFreeKeepTheBam();
    void noBlockNamesTheNextFree_data();
    void noBlockNamesTheNextFree();
    void illegalTrackOrSector_data();
    void illegalTrackOrSector();
    void fortyTrackImage();
    void refusedWithoutWriting_data();
    void refusedWithoutWriting();
    void mediaWithoutBlocks();
    void brokenImageTakesNamedBlocks();
    void changeLandsOnTheImageThere();

    void bufferLengthRoundTrip_data();
    void bufferLengthRoundTrip();
    void bufferWholeBlockAndWrap();
};

void tst_BlockAccess::readsBlocksOfTheImage_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("track");
    QTest::addColumn<int>("sector");
    QTest::newRow("d64 header") << "d64" << 18 << 0;
    // Sectors count from 0 and track 35 has 17 of them, so 16 is the last.
    QTest::newRow("d64 last block") << "d64" << 35 << 16;
    // The second side starts at track 36, which makes track 53 the counterpart of track 18 (35 +
    // 18).
    QTest::newRow("d71 second side's BAM") << "d71" << 53 << 0;
    QTest::newRow("d71 last block") << "d71" << 70 << 16;
    QTest::newRow("d81 header") << "d81" << 40 << 0;
    // With 40 sectors on each of 80 tracks this is block 79 * 40 + 39 = 3199, the last of 3200.
    QTest::newRow("d81 last block") << "d81" << 80 << 39;
}

// The driver's answer is compared with bytes cut straight from the file, so a wrong offset in the
// driver's reading shows.
void tst_BlockAccess::readsBlocksOfTheImage()
{
    QFETCH(QString, ending);
    QFETCH(int, track);
    QFETCH(int, sector);
    REQUIRE_TOOLS();
    ImageFixture fixture(ending);
    MOUNT(fixture);
    Block block {};
    const BlockResult read = fixture.driver->readBlock(track, sector, block.data());
    QCOMPARE(read.status, CBM::StatusOk);
    QCOMPARE(bytesOf(block), blockOf(fixture.image(), fixture.format, track, sector));
}

void tst_BlockAccess::writtenBlockReachesTheHost_data()
{
    QTest::addColumn<QString>("ending");
    for (const Format& format : formats)
        QTest::newRow(format.ending) << format.ending;
}

// Checks a write three ways: against the raw file, against cc1541's view of the disk, and by
// reading it back through the driver.
void tst_BlockAccess::writtenBlockReachesTheHost()
{
    QFETCH(QString, ending);
    REQUIRE_TOOLS();
    ImageFixture fixture(ending);
    MOUNT(fixture);
    const QByteArray before = fixture.image();
    const int freeBefore = cc1541List(fixture.path).free;
    const Block written = patternBlock(5);
    QCOMPARE(fixture.driver->writeBlock(3, 7, written.data()).status, CBM::StatusOk);

    const QByteArray after = fixture.image();
    QCOMPARE(after.size(), before.size());
    QCOMPARE(blockOf(after, fixture.format, 3, 7), bytesOf(written));
    // Only that block changed: a drive's U2 leaves the BAM alone.
    QByteArray expected = before;
    // Replaces 256 bytes by 256 bytes, so nothing behind the block moves and the comparison covers
    // the entire image.
    expected.replace(fixture.format.blockIndex(3, 7) * 256, 256, bytesOf(written));
    QVERIFY(after == expected);
    const Cc1541Listing listed = cc1541List(fixture.path);
    // The block now holds data but still counts as free, because only an allocation marks it as
    // used.
    QCOMPARE(listed.free, freeBefore);
    QCOMPARE(listed.blocks.value("FILE"), 3);

    Block back {};
    QCOMPARE(fixture.driver->readBlock(3, 7, back.data()).status, CBM::StatusOk);
    QVERIFY(back == written);
}

void tst_BlockAccess::allocateAndFreeKeepTheBam_data()
{
    // Uses the same rows, one for each entry of the formats table.
    writtenBlockReachesTheHost_data();
}

// Takes and gives back one block and lets cc1541 count the free blocks after each step, so the BAM
// is judged by a program other than the driver.
void tst_BlockAccess::allocateAndFreeKeepTheBam()
{
    QFETCH(QString, ending);
    REQUIRE_TOOLS();
    ImageFixture fixture(ending);
    MOUNT(fixture);
    const int freeBefore = cc1541List(fixture.path).free;
    QVERIFY(freeBefore > 0);

    QCOMPARE(fixture.driver->allocateBlock(3, 7).status, CBM::StatusOk);
    QCOMPARE(cc1541List(fixture.path).free, freeBefore - 1);

    const BlockResult again = fixture.driver->allocateBlock(3, 7);
    // The block was taken a moment ago, so the second request fails and names the next free one,
    // 3/8. The free count must not fall a second time.
    QCOMPARE(again.status, CBM::StatusNoBlock);
    QCOMPARE(again.track, 3);
    QCOMPARE(again.sector, 8);
    QCOMPARE(cc1541List(fixture.path).free, freeBefore - 1);

    QCOMPARE(fixture.driver->freeBlock(3, 7).status, CBM::StatusOk);
    QCOMPARE(cc1541List(fixture.path).free, freeBefore);
    QCOMPARE(readFile(fixture.path).size(), fixture.image().size());

    // Freeing a free block changes nothing, and the image file is not written again.
    const ino_t inode = inodeOf(fixture.path);
    QCOMPARE(fixture.driver->freeBlock(3, 7).status, CBM::StatusOk);
    // The inode serves as the witness: an image replaced by a newly written file would have
    // another number.
    QCOMPARE(inodeOf(fixture.path), inode);
    QCOMPARE(cc1541List(fixture.path).free, freeBefore);
}

void tst_BlockAccess::noBlockNamesTheNextFree_data()
{
    // Blocks to take first, then the block asked for and what the 65 names.
    QTest::addColumn<Blocks>("taken");
    QTest::addColumn<int>("track");
    QTest::addColumn<int>("sector");
    QTest::addColumn<int>("nextTrack");
    QTest::addColumn<int>("nextSector");
    QTest::newRow("the next sector of the track") << Blocks {{1, 0}} << 1 << 0 << 1 << 1;
    QTest::newRow("sectors in use are passed over") << Blocks {{1, 4}, {1, 5}, {1, 6}} << 1 << 4 << 1 << 7;
    // Track 17 ends at sector 20, so the search goes on to track 18. Sectors 0 and 1 there hold
    // the BAM and the first directory block, which leaves 18/2.
    QTest::newRow("a 1541 offers the directory track") << Blocks {{17, 20}} << 17 << 20 << 18 << 2;
    // This is the very last block of the disk. Almost all others are free, yet the search only
    // goes upwards, and 0/0 says that it found nothing.
    QTest::newRow("never a lower track: none above") << Blocks {{35, 16}} << 35 << 16 << 0 << 0;
}

// Starts from a blank disk and not from ImageFixture, whose file would occupy blocks of its own
// and change which one is next.
void tst_BlockAccess::noBlockNamesTheNextFree()
{
    QFETCH(Blocks, taken);
    QFETCH(int, track);
    QFETCH(int, sector);
    QFETCH(int, nextTrack);
    QFETCH(int, nextSector);
    REQUIRE_TOOLS();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("blank.d64"));
    QVERIFY(!run("cc1541", {QStringLiteral("-n"), QStringLiteral("blank"), path}, dir.path()).isNull());
    DiskImageDriver driver(DiskFormat::d64());
    driver.setWritable(true);
    QVERIFY(driver.mountHostImage(path));
    for (const auto& block : taken)
        QCOMPARE(driver.allocateBlock(block.first, block.second).status, CBM::StatusOk);
    // Read after the preparing allocations, so the comparison at the end covers the refused
    // request alone.
    const QByteArray before = readFile(path);
    const BlockResult answer = driver.allocateBlock(track, sector);
    QCOMPARE(answer.status, CBM::StatusNoBlock);
    QCOMPARE(answer.track, nextTrack);
    QCOMPARE(answer.sector, nextSector);
    // The block offered is only named, not taken.
    QVERIFY(readFile(path) == before);
}

// Sectors count from 0, so the number of sectors on a track is also its first illegal sector: 21
// on track 1, 19 on track 18 and 17 on track 35.
void tst_BlockAccess::illegalTrackOrSector_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("track");
    QTest::addColumn<int>("sector");
    QTest::newRow("d64 track 0") << "d64" << 0 << 0;
    QTest::newRow("d64 track 36 of 35") << "d64" << 36 << 0;
    QTest::newRow("d64 sector 21 on track 1") << "d64" << 1 << 21;
    QTest::newRow("d64 sector 19 on track 18") << "d64" << 18 << 19;
    QTest::newRow("d64 sector 17 on track 35") << "d64" << 35 << 17;
    QTest::newRow("d64 track 255") << "d64" << 255 << 0;
    QTest::newRow("d71 track 71") << "d71" << 71 << 0;
    // Track 36 is the first of the second side and has 21 sectors like track 1, so 20 is its last.
    QTest::newRow("d71 sector 21 on track 36") << "d71" << 36 << 21;
    QTest::newRow("d81 track 81") << "d81" << 81 << 0;
    QTest::newRow("d81 sector 40") << "d81" << 1 << 40;
}

void tst_BlockAccess::illegalTrackOrSector()
{
    QFETCH(QString, ending);
    QFETCH(int, track);
    QFETCH(int, sector);
    REQUIRE_TOOLS();
    ImageFixture fixture(ending);
    MOUNT(fixture);
    const QByteArray before = fixture.image();
    // Filled with a pattern and not zeros, so that a refused read which cleared or overwrote the
    // buffer would be noticed.
    Block block = patternBlock(1);
    const BlockResult answers[] = {
        fixture.driver->readBlock(track, sector, block.data()),
        fixture.driver->writeBlock(track, sector, block.data()),
        fixture.driver->allocateBlock(track, sector),
        fixture.driver->freeBlock(track, sector),
    };
    // Each of the four operations must refuse in the same way and hand back the track and sector
    // it was asked for.
    for (const BlockResult& answer : answers) {
        QCOMPARE(answer.status, CBM::StatusIllegalTrackSector);
        QCOMPARE(answer.track, track);
        QCOMPARE(answer.sector, sector);
    }
    QVERIFY(fixture.image() == before);
    QVERIFY(block == patternBlock(1));
}

void tst_BlockAccess::fortyTrackImage()
{
    // Tracks 36 to 40 can be read and written; the 1541's BAM does not cover them, so B-A and B-F refuse them.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("forty.d64"));
    QByteArray image = DiskFormat::d64().blankImage("FORTY", "40");
    // Five more tracks of 17 sectors each, 5 * 17 * 256 = 21760 bytes, appended behind the 35
    // tracks of the blank image.
    image.append(QByteArray(5 * 17 * 256, '\x11'));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(image);
    // Closed before mounting, as QFile may still hold written bytes in its buffer until then.
    file.close();
    DiskImageDriver driver(DiskFormat::d64());
    driver.setWritable(true);
    QVERIFY(driver.mountHostImage(path));
    Block block {};
    QCOMPARE(driver.readBlock(40, 16, block.data()).status, CBM::StatusOk);
    // The filler byte shows that the read landed in the appended tracks.
    QCOMPARE(block[0], 0x11);
    const Block written = patternBlock(9);
    QCOMPARE(driver.writeBlock(36, 0, written.data()).status, CBM::StatusOk);
    // Block 36/0 directly follows the last block of track 35, so this also checks the offset
    // across the seam.
    QCOMPARE(blockOf(readFile(path), DiskFormat::d64(), 36, 0), bytesOf(written));
    QCOMPARE(driver.allocateBlock(36, 0).status, CBM::StatusIllegalTrackSector);
    QCOMPARE(driver.freeBlock(40, 1).status, CBM::StatusIllegalTrackSector);
    // Track 41 lies past the end even of the longer image.
    QCOMPARE(driver.readBlock(41, 0, block.data()).status, CBM::StatusIllegalTrackSector);
}

void tst_BlockAccess::refusedWithoutWriting_data()
{
    QTest::addColumn<bool>("allowed");
    // Two separate reasons for a refusal: the driver's own setting, and the permissions of the
    // host file.
    QTest::addColumn<bool>("readOnlyFile");
    QTest::newRow("writing into images not allowed") << false << false;
    QTest::newRow("image file read-only") << true << true;
}

void tst_BlockAccess::refusedWithoutWriting()
{
    QFETCH(bool, allowed);
    QFETCH(bool, readOnlyFile);
    REQUIRE_TOOLS();
    ImageFixture fixture(QStringLiteral("d64"), allowed);
    MOUNT(fixture);
    // The image is already mounted and was writable then, so the refusal has to come from the
    // file's state at the time of the write.
    if (readOnlyFile)
        QVERIFY(QFile::setPermissions(fixture.path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    const QByteArray before = fixture.image();
    const Block block = patternBlock(3);
    QCOMPARE(fixture.driver->writeBlock(3, 7, block.data()).status, CBM::StatusWriteProtectOn);
    QCOMPARE(fixture.driver->allocateBlock(3, 7).status, CBM::StatusWriteProtectOn);
    // Block 18/1 is in use, so freeing it would really change the BAM. Freeing a block that is
    // free already writes nothing and would prove little here.
    QCOMPARE(fixture.driver->freeBlock(18, 1).status, CBM::StatusWriteProtectOn);
    QVERIFY(fixture.image() == before);
    Block read {};
    // The protection concerns changes only; reading goes on as before.
    QCOMPARE(fixture.driver->readBlock(18, 0, read.data()).status, CBM::StatusOk);
    // A bad track is named before the protection is looked at, as a drive checks the command first.
    QCOMPARE(fixture.driver->writeBlock(36, 0, block.data()).status, CBM::StatusIllegalTrackSector);
}

void tst_BlockAccess::mediaWithoutBlocks()
{
    // The host folder and a driver without an image answer as a drive without a disk.
    QTemporaryDir dir;
    NativeFS folder;
    folder.setHostFolder(dir.path());
    DiskImageDriver unmounted(DiskFormat::d64());
    unmounted.setWritable(true);
    // Called through the base class, so both media are held to the same answers.
    FileDriverBase* media[] = {&folder, &unmounted};
    for (FileDriverBase* medium : media) {
        Block block = patternBlock(2);
        QCOMPARE(medium->readBlock(18, 0, block.data()).status, CBM::StatusDriveNotReady);
        QCOMPARE(medium->writeBlock(18, 0, block.data()).status, CBM::StatusDriveNotReady);
        QCOMPARE(medium->allocateBlock(1, 0).status, CBM::StatusDriveNotReady);
        QCOMPARE(medium->freeBlock(1, 0).status, CBM::StatusDriveNotReady);
        // The refused read must leave the caller's buffer as it was.
        QVERIFY(block == patternBlock(2));
    }
    // Nor may the refused calls leave a file behind in the host folder.
    QVERIFY(QDir(dir.path()).isEmpty());
}

void tst_BlockAccess::brokenImageTakesNamedBlocks()
{
    // A BAM count that disagrees with its bitmap keeps saves out (71); a sector editor may still mend it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.d64"));
    const QByteArray good = DiskFormat::d64().blankImage("BROKEN", "01");
    QByteArray broken = good;
    const DiskFormat::BamPlace place = DiskFormat::d64().bamPlace(5);
    // All 21 sectors of track 5 are free on a blank disk, so its bitmap has 21 bits set while the
    // count now says 3.
    broken[place.countBlock * 256 + place.countOffset] = 3;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(broken);
    file.close();
    DiskImageDriver driver(DiskFormat::d64());
    driver.setWritable(true);
    // The damage does not prevent mounting; it shows only in writeRefusal().
    QVERIFY(driver.mountHostImage(path));
    QCOMPARE(driver.writeRefusal(), CBM::StatusDirectoryError);

    Block header {};
    QCOMPARE(driver.readBlock(18, 0, header.data()).status, CBM::StatusOk);
    // The count of track 5 lies in block 18/0, the one just read, so countOffset can index the
    // buffer directly. The good value comes from the undamaged copy.
    header[static_cast<size_t>(place.countOffset)] = static_cast<unsigned char>(good.at(place.countBlock * 256 + place.countOffset));
    QCOMPARE(driver.writeBlock(18, 0, header.data()).status, CBM::StatusOk);
    // Only that one byte was wrong, so the mended image equals the good one throughout.
    QVERIFY(readFile(path) == good);
    // The verdict follows the block just written, without a new mount.
    QCOMPARE(driver.writeRefusal(), CBM::StatusOk);

    // And the other way: a block that breaks the disk keeps saves out from then on.
    header[static_cast<size_t>(place.countOffset)] = 0;
    QCOMPARE(driver.writeBlock(18, 0, header.data()).status, CBM::StatusOk);
    // The count now says 0 while the bitmap still shows 21 free sectors.
    QCOMPARE(driver.writeRefusal(), CBM::StatusDirectoryError);
}

void tst_BlockAccess::changeLandsOnTheImageThere()
{
    // Another program adds a file while the image is mounted: a block written afterwards keeps that file.
    REQUIRE_TOOLS();
    ImageFixture fixture(QStringLiteral("d64"));
    MOUNT(fixture);
    QFile other(fixture.dir.filePath(QStringLiteral("b.prg")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write(QByteArray(300, 'y'));
    other.close();
    // cc1541 changes the file behind the mounted driver's back. If the driver then wrote out an
    // image remembered from mounting, OTHER would be lost.
    QVERIFY(!run("cc1541", {QStringLiteral("-f"), QStringLiteral("other"), QStringLiteral("-w"), QStringLiteral("b.prg"), fixture.path},
                 fixture.dir.path())
                 .isNull());
    const Block written = patternBlock(7);
    QCOMPARE(fixture.driver->writeBlock(3, 7, written.data()).status, CBM::StatusOk);
    QCOMPARE(blockOf(fixture.image(), fixture.format, 3, 7), bytesOf(written));
    const Cc1541Listing listed = cc1541List(fixture.path);
    // 300 bytes take two blocks (254 + 46).
    QCOMPARE(listed.blocks.value("OTHER"), 2);
    QCOMPARE(listed.blocks.value("FILE"), 3);
}

void tst_BlockAccess::bufferLengthRoundTrip_data()
{
    QTest::addColumn<int>("written");
    QTest::newRow("ten bytes") << 10;
    QTest::newRow("one byte") << 1;
    // From byte 1 on, 254 bytes are the most a length byte can count: a 255th wraps the pointer to 0.
    QTest::newRow("254 bytes, the most") << 254;
}

void tst_BlockAccess::bufferLengthRoundTrip()
{
    // B-W stores how many bytes were written from byte 1 on; B-R of that block gives exactly those back.
    QFETCH(int, written);
    DriveBuffer out;
    // Byte 0 is kept for the count, so the data starts at byte 1.
    out.setPointer(1);
    for (int i = 0; i < written; ++i)
        out.write(static_cast<unsigned char>(0x40 + i));
    // Puts the count into byte 0. After ten writes from byte 1 the pointer stands at 11 and the
    // count is 10.
    out.prepareWriteWithLength();
    QCOMPARE(int(out.data()[0]), written);
    out.blockWrittenWithLength();
    QCOMPARE(int(out.pointer()), 1);

    DriveBuffer in;
    // Only the 256 bytes are carried over, as a disk would do. The pointer and the end of the data
    // must come from blockReadWithLength() and the count in byte 0.
    std::copy_n(out.data(), DriveBuffer::size, in.data());
    in.blockReadWithLength();
    QByteArray got;
    bool last = false;
    // The limit of 256 keeps the loop finite if the last byte is never reported; the check of last
    // after it tells the two ways out apart.
    for (int i = 0; i < 256 && !last; ++i)
        got.append(static_cast<char>(in.read(last)));
    QVERIFY(last);
    QCOMPARE(got.size(), written);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out.data()) + 1, written), got);
}

void tst_BlockAccess::bufferWholeBlockAndWrap()
{
    DriveBuffer buffer;
    // Nothing written: B-W still says one byte.
    buffer.setPointer(1);
    buffer.prepareWriteWithLength();
    QCOMPARE(int(buffer.data()[0]), 1);

    // U1: all 256 bytes from byte 0, the last one ends the data; the pointer then wraps to byte 0.
    for (int i = 0; i < 256; ++i)
        buffer.data()[i] = static_cast<unsigned char>(i);
    // Filling through data() bypassed the pointer; this call makes reading start at byte 0 with
    // all 256 bytes valid.
    buffer.blockRead();
    bool last = false;
    int count = 0;
    unsigned char byte = 0;
    // The limit lies above 256, so an end reported too late gives a wrong count and one never
    // reported does not hang the test.
    while (!last && count < 300) {
        byte = buffer.read(last);
        ++count;
    }
    QCOMPARE(count, 256);
    QCOMPARE(int(byte), 255);
    QCOMPARE(int(buffer.pointer()), 0);

    // A write at byte 255 wraps as well.
    buffer.setPointer(255);
    buffer.write(0xAB);
    buffer.write(0xCD);
    QCOMPARE(int(buffer.data()[255]), 0xAB);
    // The second byte went to the start of the buffer, over the 0 that stood there.
    QCOMPARE(int(buffer.data()[0]), 0xCD);
}

// No test here uses a widget, so an application object without a GUI is enough and no display is
// needed.
QTEST_GUILESS_MAIN(tst_BlockAccess)
#include "tst_blockaccess.moc"

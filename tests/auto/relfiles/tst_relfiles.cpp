// Tests of relative files: records, positioning and extension, in D64/D71/D81 images (side sectors checked, images read by cbmconvert and cc1541) and as R00 files.
#include "cbmtools.h"

#include "drivers/d64doctor.h"
#include "drivers/diskformat.h"
#include "drivers/diskimagedriver.h"
#include "drivers/nativefs.h"
#include "drivers/relativefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// One kind of disk image under test. The rows hold pointers to the DiskFormat objects that the
// accessors hand out by reference, so a row can be passed around without copying a format.
struct Format {
    const char* ending;
    const DiskFormat* format;
    // Tells cbmconvert which kind of image to write. It is needed where cbmconvert makes the image
    // itself, not where it only reads one.
    const char* cbmconvertFlag;
};

// newFileOnDisk_data makes a test row from each entry, so a format added here is tested there too.
// The first entry doubles as the fallback of formatNamed.
const Format formats[] = {
    {"d64", &DiskFormat::d64(), "-D4"},
    {"d71", &DiskFormat::d71(), "-D7"},
    {"d81", &DiskFormat::d81(), "-D8"},
};

// Returns a reference into the static table, which is why DiskFixture can keep it as a reference
// member. An ending that is not in the table yields the d64 row, so a new ending in a test's data
// needs its row in formats first.
const Format& formatNamed(const QString& ending)
{
    for (const Format& format : formats) {
        if (ending == QLatin1String(format.ending))
            return format;
    }
    return formats[0];
}

// A file that cannot be opened gives the same result as an empty one. Callers notice by comparing
// the contents.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening with WriteOnly truncates, so an existing image is replaced as a whole. A short write
// counts as failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A record's text the way a program writes it: its bytes, then CR.
QByteArray recordText(int record)
{
    // Record 2 gives the 9 bytes "RECORD 2" and CR. The callers use records of 32 bytes or more,
    // so the text fits with room for the zeros after it.
    return "RECORD " + QByteArray::number(record) + '\r';
}

// Empty records as a drive leaves them: 255, then zeros.
QByteArray emptyRecords(int count, int length)
{
    // For 3 records of 64 bytes: 192 bytes, with 255 at offsets 0, 64 and 128.
    QByteArray bytes(count * length, '\0');
    for (int r = 0; r < count; ++r)
        bytes[r * length] = static_cast<char>(0xFF);
    return bytes;
}

// What the image says about a relative file, read without the driver: its data chain, and whether the side
// sectors (and a 1581's super side sector) list exactly that chain the way the drive writes them.
struct RelativeLayout {
    // Track and sector of each data block, in file order.
    QList<QPair<int, int>> chain;
    // Counts the side sectors proper; a 1581's super side sector is left out and enters the block
    // count separately.
    int sides = 0;
    int listedBlocks = 0;
    int recordLength = 0;
    // Empty when every check held. After an early return the fields not yet read keep their zeros,
    // so tests look at this first.
    QString fault;
};

// Walks the directory to the entry, then the data chain, then the side sectors, and compares the
// last two block by block. Links are followed as they stand, so the image must be a full one whose
// links stay inside the disk. The name may have at most 16 characters, since it is padded up to
// that length.
RelativeLayout layoutOf(const QByteArray& image, const DiskFormat& format, const QByteArray& name)
{
    RelativeLayout layout;
    // The cast matters: where char is signed, a byte of 0xFE would read as -2 and never equal the
    // mark checked below.
    auto byte = [&](int track, int sector, int offset) { return static_cast<unsigned char>(image.at(format.blockIndex(track, sector) * 256 + offset)); };
    // Padding to the full 16 bytes makes the comparison exact, so "DB" does not match an entry
    // whose name merely begins with it.
    const QByteArray field = name + QByteArray(16 - name.size(), char(0xA0));
    int entry = -1;
    // Track 0 ends the directory chain. The count of 40 blocks ends the search as well if the
    // links run in a circle.
    for (int t = format.dirTrack(), s = format.firstDirSector(), n = 0; t != 0 && n < 40 && entry < 0; ++n) {
        const int base = format.blockIndex(t, s) * 256;
        for (int e = 0; e < 8; ++e) {
            // A directory block holds eight entries of 32 bytes, with the type at byte 2 and the
            // name from byte 5. Masking with 7 drops the closed and locked flags: a closed REL
            // file is 0x84, and 0x84 & 7 is 4.
            if (image.mid(base + 32 * e + 5, 16) == field && (image.at(base + 32 * e + 2) & 7) == 4)
                entry = base + 32 * e;
        }
        const int next = static_cast<unsigned char>(image.at(base));
        s = static_cast<unsigned char>(image.at(base + 1));
        t = next;
    }
    if (entry < 0) {
        layout.fault = QStringLiteral("no REL entry");
        return layout;
    }
    // Offsets count from the start of the 32-byte entry, including the two bytes in front that
    // hold the block's link in the first entry. So the first data block is at 3 and 4, the side
    // sector at 21 and 22, the record length at 23 and the block count, low byte first, at 30 and
    // 31.
    auto at = [&](int offset) { return static_cast<unsigned char>(image.at(entry + offset)); };
    layout.recordLength = at(23);
    layout.listedBlocks = at(30) | (at(31) << 8);
    // The limit lies above the 3200 blocks of a 1581 disk, so a chain without loops always ends by
    // its track 0 first.
    for (int t = at(3), s = at(4); t != 0 && layout.chain.size() < 4000;) {
        layout.chain.append({t, s});
        // Held in a variable because the sector of the link still has to be read from the old
        // track.
        const int next = byte(t, s, 0);
        s = byte(t, s, 1);
        t = next;
    }
    // On a 1541 or 1571 this is the first side sector; on a 1581 it is the super side sector,
    // which leads on to the first one.
    int t = at(21);
    int s = at(22);
    int extra = 0;
    QList<QPair<int, int>> sides;
    if (format.hasSuperSideSector()) {
        // Without the mark, the link and group list of this block mean nothing, so the walk stops
        // here.
        if (byte(t, s, 2) != 0xFE) {
            layout.fault = QStringLiteral("no super side sector");
            return layout;
        }
        // The super side sector counts in the entry's block count, which is compared at the end.
        extra = 1;
        const int superTrack = t;
        const int superSector = s;
        t = byte(superTrack, superSector, 0);
        s = byte(superTrack, superSector, 1);
        // The super side sector lists each group's first side sector; checked once the chain is known.
        for (int t2 = t, s2 = s; t2 != 0 && sides.size() < 800;) {
            sides.append({t2, s2});
            const int next = byte(t2, s2, 0);
            s2 = byte(t2, s2, 1);
            t2 = next;
        }
        // With 7 side sectors there are two groups: bytes 3 and 4 must name side sector 0, bytes 5
        // and 6 side sector 6. The side sectors were collected through their links, which run on
        // from one group into the next, so list and links are checked against each other.
        for (int g = 0; g * 6 < sides.size(); ++g) {
            if (byte(superTrack, superSector, 3 + 2 * g) != sides.at(g * 6).first
                || byte(superTrack, superSector, 4 + 2 * g) != sides.at(g * 6).second)
                layout.fault = QStringLiteral("super side sector misses group %1").arg(g);
        }
    } else {
        for (int t2 = t, s2 = s; t2 != 0 && sides.size() < 800;) {
            sides.append({t2, s2});
            const int next = byte(t2, s2, 0);
            s2 = byte(t2, s2, 1);
            t2 = next;
        }
    }
    layout.sides = sides.size();
    // Stops after the first side sector with a fault, and does not start when the super side
    // sector already had one, so the message names the earliest trouble.
    for (int i = 0; i < sides.size() && layout.fault.isEmpty(); ++i) {
        const int st = sides.at(i).first;
        const int ss = sides.at(i).second;
        // Numbers start again in each group: side sector 6 carries number 0. Each side sector also
        // repeats the record length of the directory entry.
        if (byte(st, ss, 2) != i % 6 || byte(st, ss, 3) != layout.recordLength)
            layout.fault = QStringLiteral("side sector %1 numbered or sized wrong").arg(i);
        // The index of the group's first side sector: 0 for i from 0 to 5, 6 for i from 6 to 11.
        // Each member carries the list of its whole group, itself included, so adding one side
        // sector changes the others of its group too.
        const int group = i / 6 * 6;
        for (int k = 0; k < 6 && group + k < sides.size(); ++k) {
            if (byte(st, ss, 4 + 2 * k) != sides.at(group + k).first || byte(st, ss, 5 + 2 * k) != sides.at(group + k).second)
                layout.fault = QStringLiteral("side sector %1 lists its group wrong").arg(i);
        }
        // How many pointers this side sector must hold. For 121 data blocks the first holds 120
        // and the second 1. With more side sectors than the chain needs, this drops to zero or
        // below and the loop compares nothing; the checks after it report the surplus.
        const int pointers = std::min<int>(120, layout.chain.size() - 120 * i);
        for (int p = 0; p < pointers; ++p) {
            // Pointers start at byte 16, two bytes each, so the 120th fills bytes 254 and 255.
            if (byte(st, ss, 16 + 2 * p) != layout.chain.at(120 * i + p).first
                || byte(st, ss, 17 + 2 * p) != layout.chain.at(120 * i + p).second)
                layout.fault = QStringLiteral("side sector %1 pointer %2 is not the chain's block").arg(i).arg(p);
        }
        // The last side sector has track 0 and, in place of a sector, the index of its last used
        // byte: 17 for one pointer, 255 for 120.
        if (i + 1 == sides.size() && (byte(st, ss, 0) != 0 || byte(st, ss, 1) != 15 + 2 * pointers))
            layout.fault = QStringLiteral("last side sector's end byte is wrong");
    }
    // Rounds up: 120 blocks need one side sector, 121 need two. This also catches a side sector
    // chain that ends too soon, which the loop above cannot see.
    if (layout.fault.isEmpty() && layout.sides != (layout.chain.size() + 119) / 120)
        layout.fault = QStringLiteral("%1 side sectors for %2 blocks").arg(layout.sides).arg(layout.chain.size());
    // The directory counts every block of the file: a single data block makes 2 on a 1541, and 3
    // on a 1581 with its super side sector.
    if (layout.fault.isEmpty() && layout.listedBlocks != layout.chain.size() + layout.sides + extra)
        layout.fault = QStringLiteral("listed with %1 blocks").arg(layout.listedBlocks);
    return layout;
}

// The records cbmconvert reads from a relative file of an image (its native .lXX output); null when it reads none.
QByteArray cbmconvertRecords(const QString& imagePath)
{
    // cbmconvert extracts into its working directory, so it gets an empty one of its own that
    // vanishes on return.
    QTemporaryDir dir;
    if (run("cbmconvert", {QStringLiteral("-N"), QStringLiteral("-d"), imagePath}, dir.path()).isNull())
        return QByteArray();
    // The ending depends on the record length, hence the pattern. Exactly one match is required,
    // so the image must hold a single relative file.
    const QStringList found = QDir(dir.path()).entryList({QStringLiteral("*.l*")}, QDir::Files);
    return found.size() == 1 ? readFile(dir.filePath(found.first())) : QByteArray();
}

// A blank image in a folder, mounted writable.
struct DiskFixture {
    // The image has to be on the host before it is mounted. Failures are not reported here: a test
    // checks mounted before it uses the driver.
    explicit DiskFixture(const QString& ending, bool writable = true)
        : format(formatNamed(ending))
    {
        path = dir.filePath(QStringLiteral("disk.") + ending);
        writeFile(path, format.format->blankImage("RELATIVE", "01"));
        driver = std::make_unique<DiskImageDriver>(*format.format);
        driver->setWritable(writable);
        mounted = driver->mountHostImage(path);
    }
    // Declared before the driver: members are destroyed in reverse order, so the driver is gone
    // before the folder with its image is removed.
    QTemporaryDir dir;
    const Format& format;
    QString path;
    bool mounted = false;
    std::unique_ptr<DiskImageDriver> driver;
};

} // namespace

// Qt Test calls the private slots in order and runs a slot once for each row of its _data slot. No
// state is kept in the class: each test builds its own files and folders, so a test can be run
// alone.
class tst_RelFiles : public QObject
{
    Q_OBJECT

private slots:
    void recordsAsADriveKeepsThem();
    void positionErrors_data();
    void positionErrors();
    void writeFitsTheRecord();

    void newFileOnDisk_data();
    void newFileOnDisk();
    void extensionAcrossSideSectors_data();
    void extensionAcrossSideSectors();
    void cbmconvertFileTakesRecords_data();
    void cbmconvertFileTakesRecords();
    void fullDiskLeavesTheImage();
    void openErrors();
    void refusedWithoutWriting();

    void doctorChecksSideSectors_data();
    void doctorChecksSideSectors();
    void sideSectorInAnotherFile();

    void r00InTheHostFolder();
    void r00ReadByCbmconvert();
};

void tst_RelFiles::recordsAsADriveKeepsThem()
{
    // Works in memory, without a driver or a disk. The file starts at record 1, as the first read
    // shows without a call of position.
    RelativeFile file(QStringLiteral("DB"), 64, emptyRecords(3, 64));
    QCOMPARE(file.records(), 3);
    QByteArray bytes;
    // An empty record reads as its 255 alone; a written one up to its last byte in use.
    QCOMPARE(file.read(bytes), CBM::StatusOk);
    QCOMPARE(bytes, QByteArray(1, char(0xFF)));
    QCOMPARE(file.position(2, 1), CBM::StatusOk);
    QCOMPARE(file.write("HELLO\r"), CBM::StatusOk);
    QCOMPARE(file.position(2, 1), CBM::StatusOk);
    QCOMPARE(file.read(bytes), CBM::StatusOk);
    QCOMPARE(bytes, QByteArray("HELLO\r"));
    // From a byte inside the record, and on into the next record afterwards.
    QCOMPARE(file.position(2, 3), CBM::StatusOk);
    // Bytes in a record count from 1, so byte 3 of HELLO is its first L.
    QCOMPARE(file.read(bytes), CBM::StatusOk);
    QCOMPARE(bytes, QByteArray("LLO\r"));
    // The read before moved on to the start of record 3, which is still empty. The next one meets
    // the end of the file and must also clear the buffer.
    QCOMPARE(file.read(bytes), CBM::StatusOk);
    QCOMPARE(bytes, QByteArray(1, char(0xFF)));
    QCOMPARE(file.read(bytes), CBM::StatusRecordNotPresent);
    QVERIFY(bytes.isEmpty());

    // A write past the end extends the file with empty records in between.
    QCOMPARE(file.position(7, 1), CBM::StatusRecordNotPresent);
    // The failed positioning still leaves the file at record 7, and this write relies on that.
    QCOMPARE(file.write("SEVEN\r"), CBM::StatusOk);
    QCOMPARE(file.records(), 7);
    // Records 4 to 6 lie at offsets 192 to 383, and record 7 starts at 384.
    QCOMPARE(file.data().mid(3 * 64, 3 * 64), emptyRecords(3, 64));
    QCOMPARE(file.data().mid(6 * 64, 6), QByteArray("SEVEN\r"));
    QVERIFY(file.isChanged());
}

void tst_RelFiles::positionErrors_data()
{
    QTest::addColumn<int>("record");
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("status");
    // The record the file stands at afterwards, checked for failures too: a missing record stays
    // selected so that a write can create it.
    QTest::addColumn<int>("recordAfter");
    QTest::newRow("record 0 counts as 1") << 0 << 1 << int(CBM::StatusOk) << 1;
    QTest::newRow("byte 0 counts as 1") << 3 << 0 << int(CBM::StatusOk) << 3;
    QTest::newRow("the last byte of a record") << 3 << 10 << int(CBM::StatusOk) << 3;
    // With 10-byte records, byte 11 is the first that does not exist. The record is selected all
    // the same.
    QTest::newRow("a byte past the record") << 3 << 11 << int(CBM::StatusOverflowInRecord) << 3;
    QTest::newRow("the record after the last") << 4 << 1 << int(CBM::StatusRecordNotPresent) << 4;
    // 65535 is the most that a two-byte record number can hold.
    QTest::newRow("the highest record number") << 65535 << 1 << int(CBM::StatusRecordNotPresent) << 65535;
}

void tst_RelFiles::positionErrors()
{
    QFETCH(int, record);
    QFETCH(int, byte);
    QFETCH(int, status);
    QFETCH(int, recordAfter);
    // Three records of ten bytes put the limits of the rows between records 3 and 4 and between
    // bytes 10 and 11.
    RelativeFile file(QStringLiteral("DB"), 10, emptyRecords(3, 10));
    QCOMPARE(int(file.position(record, byte)), status);
    QCOMPARE(file.record(), recordAfter);
}

void tst_RelFiles::writeFitsTheRecord()
{
    // Record 1 is full to its last byte, so leftovers would show. The empty record behind it shows
    // whether a write runs over.
    RelativeFile file(QStringLiteral("DB"), 8, QByteArray("ABCDEFGH") + emptyRecords(1, 8));
    // Written from byte 3: the bytes before stay, the rest of the record becomes zeros.
    QCOMPARE(file.position(1, 3), CBM::StatusOk);
    QCOMPARE(file.write("xy"), CBM::StatusOk);
    // The length is given because the literal contains zeros; without it the QByteArray would end
    // after "ABxy".
    QCOMPARE(file.data().left(8), QByteArray("ABxy\0\0\0\0", 8));
    // Too long for the record: 51, what fits is kept, the next record untouched.
    QCOMPARE(file.position(1, 1), CBM::StatusOk);
    // Eight of the ten characters fit. The "89" is dropped, not carried into record 2.
    QCOMPARE(file.write("0123456789"), CBM::StatusOverflowInRecord);
    QCOMPARE(file.data().left(8), QByteArray("01234567"));
    QCOMPARE(file.data().mid(8), emptyRecords(1, 8));
}

void tst_RelFiles::newFileOnDisk_data()
{
    QTest::addColumn<QString>("ending");
    for (const Format& format : formats)
        QTest::newRow(format.ending) << format.ending;
}

void tst_RelFiles::newFileOnDisk()
{
    QFETCH(QString, ending);
    REQUIRE_TOOLS();
    DiskFixture disk(ending);
    QVERIFY(disk.mounted);
    RelativeFile file;
    // A name that does not exist, together with a record length, creates the file. Of the block's
    // 254 data bytes, three records of 64 use 192; the 62 left over make no record.
    QCOMPARE(disk.driver->openRelative(QStringLiteral("RECORDS"), 64, file), CBM::StatusOk);
    // A drive's new file: one block of empty records (three of 64 bytes) and its side sector.
    QCOMPARE(file.records(), 3);
    QCOMPARE(file.data(), emptyRecords(3, 64));
    // Read without a storeRelative before it: opening alone must already have written the new file
    // into the image.
    const QByteArray image = readFile(disk.path);
    const RelativeLayout layout = layoutOf(image, *disk.format.format, "RECORDS");
    QVERIFY2(layout.fault.isEmpty(), qPrintable(layout.fault));
    QCOMPARE(layout.chain.size(), 1);
    QCOMPARE(layout.recordLength, 64);
    QVERIFY(D64Doctor::examine(image, *disk.format.format).isEmpty());
    const Cc1541Listing listed = cc1541List(disk.path);
    // One data block and one side sector, plus the super side sector on a 1581.
    QCOMPARE(listed.blocks.value("RECORDS"), disk.format.format->hasSuperSideSector() ? 3 : 2);
    QCOMPARE(cbmconvertRecords(disk.path), emptyRecords(3, 64));

    // Written, reopened by another driver, read back.
    QCOMPARE(file.position(2, 1), CBM::StatusOk);
    QCOMPARE(file.write(recordText(2)), CBM::StatusOk);
    QCOMPARE(disk.driver->storeRelative(file), CBM::StatusOk);
    DiskImageDriver again(*disk.format.format);
    QVERIFY(again.mountHostImage(disk.path));
    RelativeFile reopened;
    // A record length of 0 takes the one kept on the disk. A pattern is enough for a file that
    // exists, and the name reported must be the full one.
    QCOMPARE(again.openRelative(QStringLiteral("REC*"), 0, reopened), CBM::StatusOk);
    QCOMPARE(reopened.name(), QStringLiteral("RECORDS"));
    QCOMPARE(reopened.position(2, 1), CBM::StatusOk);
    QByteArray bytes;
    QCOMPARE(reopened.read(bytes), CBM::StatusOk);
    QCOMPARE(bytes, recordText(2));
}

void tst_RelFiles::extensionAcrossSideSectors_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("recordLength");
    QTest::addColumn<int>("lastRecord");
    // The number of side sectors expected, one for each 120 data blocks begun.
    QTest::addColumn<int>("sides");
    // 254-byte records take a block each: record 121 needs a second side sector, 721 a second group.
    QTest::newRow("d64, within the first side sector") << "d64" << 254 << 120 << 1;
    QTest::newRow("d64, into the second side sector") << "d64" << 254 << 121 << 2;
    // 40000 bytes take 158 blocks. As 254 is no multiple of 100, records run over from one block
    // into the next.
    QTest::newRow("d64, records across blocks") << "d64" << 100 << 400 << 2;
    // 700 blocks are more than the 664 that one side offers, so the chain has to continue on the
    // second side.
    QTest::newRow("d71, on the second side") << "d71" << 254 << 700 << 6;
    // 721 blocks need 7 side sectors, and the seventh opens a second group, which the super side
    // sector must list.
    QTest::newRow("d81, a second group of side sectors") << "d81" << 254 << 721 << 7;
}

void tst_RelFiles::extensionAcrossSideSectors()
{
    QFETCH(QString, ending);
    QFETCH(int, recordLength);
    QFETCH(int, lastRecord);
    QFETCH(int, sides);
    REQUIRE_TOOLS();
    DiskFixture disk(ending);
    QVERIFY(disk.mounted);
    RelativeFile file;
    QCOMPARE(disk.driver->openRelative(QStringLiteral("BIG"), recordLength, file), CBM::StatusOk);
    // Taken after the file was created, so its first blocks are already missing from this count.
    const int freeBefore = cc1541List(disk.path).free;
    // A program makes room by writing the last record first, then fills in a few.
    QCOMPARE(file.position(lastRecord, 1), CBM::StatusRecordNotPresent);
    QCOMPARE(file.write(recordText(lastRecord)), CBM::StatusOk);
    QCOMPARE(disk.driver->storeRelative(file), CBM::StatusOk);
    // These records exist by now, so storing them must take no further blocks; the comparison of
    // free blocks below would show it.
    for (const int record : {1, 2, lastRecord / 2}) {
        QCOMPARE(file.position(record, 1), CBM::StatusOk);
        QCOMPARE(file.write(recordText(record)), CBM::StatusOk);
        QCOMPARE(disk.driver->storeRelative(file), CBM::StatusOk);
    }
    // The last block is filled with empty records, as a drive fills it.
    const int blocks = (lastRecord * recordLength + 253) / 254;
    // For 400 records of 100 bytes, the 158 blocks offer 40132 bytes, so the file ends up with 401
    // records.
    QCOMPARE(file.records(), blocks * 254 / recordLength);

    const QByteArray image = readFile(disk.path);
    const RelativeLayout layout = layoutOf(image, *disk.format.format, "BIG");
    QVERIFY2(layout.fault.isEmpty(), qPrintable(layout.fault));
    QCOMPARE(layout.chain.size(), blocks);
    QCOMPARE(layout.sides, sides);
    QStringList findings;
    // The texts are collected so that a failing comparison prints what the doctor found.
    for (const auto& finding : D64Doctor::examine(image, *disk.format.format))
        findings << finding.text;
    QCOMPARE(findings, QStringList());
    // Subtracts what the file had when freeBefore was read. For 121 blocks on a d64 the entry
    // lists 123, of which 2 were there before, so 121 more are gone.
    QCOMPARE(cc1541List(disk.path).free, freeBefore - (layout.listedBlocks - (disk.format.format->hasSuperSideSector() ? 3 : 2)));

    // The text overwrites the leading 255 of its record and is followed by zeros, just as a
    // written record looks on the disk.
    QByteArray expected = emptyRecords(file.records(), recordLength);
    for (const int record : {1, 2, lastRecord / 2, lastRecord})
        expected.replace((record - 1) * recordLength, recordText(record).size(), recordText(record));
    QCOMPARE(file.data(), expected);
    QCOMPARE(cbmconvertRecords(disk.path), expected);
}

void tst_RelFiles::cbmconvertFileTakesRecords_data()
{
    // cbmconvert sets up no side sectors of a 1581.
    QTest::addColumn<QString>("ending");
    QTest::newRow("d64") << "d64";
    QTest::newRow("d71") << "d71";
}

void tst_RelFiles::cbmconvertFileTakesRecords()
{
    // cbmconvert writes a relative file (20 records of 32 bytes, its last block not filled up); we read it,
    // extend it, and cbmconvert reads it back.
    QFETCH(QString, ending);
    REQUIRE_TOOLS();
    const Format& format = formatNamed(ending);
    QTemporaryDir dir;
    QByteArray records;
    for (int r = 1; r <= 20; ++r)
        records += recordText(r) + QByteArray(32 - recordText(r).size(), '\0');
    // The two digits of the ending are the record length in hexadecimal: l20 stands for 32 bytes.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("people.l20")), records));
    const QString path = dir.filePath(QStringLiteral("made.") + ending);
    QVERIFY(!run("cbmconvert", {QStringLiteral("-n"), QString::fromLatin1(format.cbmconvertFlag), path, QStringLiteral("people.l20")}, dir.path()).isNull());

    DiskImageDriver driver(*format.format);
    driver.setWritable(true);
    QVERIFY(driver.mountHostImage(path));
    RelativeFile file;
    QCOMPARE(driver.openRelative(QStringLiteral("PEOPLE"), 0, file), CBM::StatusOk);
    QCOMPARE(file.recordLength(), 32);
    // The 640 bytes end 132 bytes into the third block. The driver has to go by the end of the
    // chain: three full blocks would make 23 records.
    QCOMPARE(file.data(), records);
    QCOMPARE(file.position(21, 1), CBM::StatusRecordNotPresent);
    QByteArray bytes;
    // Reading a missing record only reports it; the file grows by writing.
    QCOMPARE(file.read(bytes), CBM::StatusRecordNotPresent);
    QCOMPARE(file.position(30, 1), CBM::StatusRecordNotPresent);
    QCOMPARE(file.write(recordText(30)), CBM::StatusOk);
    QCOMPARE(driver.storeRelative(file), CBM::StatusOk);

    const QByteArray back = cbmconvertRecords(path);
    QCOMPARE(back.left(records.size()), records);
    QCOMPARE(back.mid(29 * 32, recordText(30).size()), recordText(30));
    // Compared in three steps: the old records are unchanged, record 30 sits at offset 29 * 32 =
    // 928, and the whole equals what the driver holds, with the empty records between.
    QCOMPARE(back, file.data());
    const RelativeLayout layout = layoutOf(readFile(path), *format.format, "PEOPLE");
    QVERIFY2(layout.fault.isEmpty(), qPrintable(layout.fault));
}

void tst_RelFiles::fullDiskLeavesTheImage()
{
    DiskFixture disk(QStringLiteral("d64"));
    QVERIFY(disk.mounted);
    RelativeFile file;
    // The file exists with one record before the snapshot is taken, so the image must keep that
    // small file intact.
    QCOMPARE(disk.driver->openRelative(QStringLiteral("HUGE"), 254, file), CBM::StatusOk);
    const QByteArray before = readFile(disk.path);
    // 664 blocks on a blank disk: 700 records of a block each cannot fit.
    file.position(700, 1);
    // The write succeeds because it changes the records in memory; blocks are allocated when the
    // file is stored.
    QCOMPARE(file.write("LAST"), CBM::StatusOk);
    QCOMPARE(disk.driver->storeRelative(file), CBM::StatusDiskFull);
    // All or nothing: no block, side sector or allocation bit may have changed.
    QVERIFY(readFile(disk.path) == before);
    // The file holds what the disk holds.
    QCOMPARE(file.records(), 1);
    QVERIFY(!file.isChanged());
}

void tst_RelFiles::openErrors()
{
    // The hex escape ends before P, which is no hex digit, so the bytes are 1 and 8, then the
    // text.
    const QByteArray prg = "\x01\x08PROGRAM";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mixed.d64"));
    QVERIFY(writeFile(path, DiskFormat::d64().blankImage("MIXED", "01")));
    DiskImageDriver driver(DiskFormat::d64());
    driver.setWritable(true);
    QVERIFY(driver.mountHostImage(path));
    QVERIFY(driver.fopenWrite(QStringLiteral("GAME"), false) == CBM::StatusOk);
    for (const char c : prg)
        driver.putc(c);
    QCOMPARE(driver.commitWrite(), CBM::StatusOk);
    RelativeFile file;
    QCOMPARE(driver.openRelative(QStringLiteral("DB"), 20, file), CBM::StatusOk);

    struct Case {
        const char* name;
        int recordLength;
        CBM::IOErrorMessage status;
    };
    // Length 0 asks for an existing file, any other length may create one. An existing file must
    // be of type REL and agree with the length given, and a new one needs a complete name without
    // a pattern.
    const Case cases[] = {
        {"MISSING", 0, CBM::StatusFileNotFound},
        {"GAME", 0, CBM::StatusFileTypeMismatch},
        {"GAME", 20, CBM::StatusFileTypeMismatch},
        {"DB", 30, CBM::StatusRecordNotPresent},
        {"NEW*", 20, CBM::StatusSyntaxInvalidName},
        {"", 20, CBM::StatusSyntaxNoFileName},
    };
    // Taken once both files exist, so each refused open must leave these bytes alone.
    const QByteArray image = readFile(path);
    for (const Case& c : cases) {
        // A fresh object for each case, so that an earlier one cannot influence isOpen.
        RelativeFile other;
        QCOMPARE(driver.openRelative(QString::fromLatin1(c.name), c.recordLength, other), c.status);
        QVERIFY(!other.isOpen());
    }
    QVERIFY(readFile(path) == image);
}

void tst_RelFiles::refusedWithoutWriting()
{
    DiskFixture disk(QStringLiteral("d81"));
    QVERIFY(disk.mounted);
    RelativeFile file;
    // Created while writing is still allowed: five records of 50 bytes, with 4 bytes of the block
    // left over.
    QCOMPARE(disk.driver->openRelative(QStringLiteral("DB"), 50, file), CBM::StatusOk);
    disk.driver->setWritable(false);
    const QByteArray before = readFile(disk.path);
    RelativeFile other;
    QCOMPARE(disk.driver->openRelative(QStringLiteral("NEW"), 50, other), CBM::StatusWriteProtectOn);
    // Reading goes on; a write answers 26 and the records are the disk's again.
    QCOMPARE(disk.driver->openRelative(QStringLiteral("DB"), 0, other), CBM::StatusOk);
    QCOMPARE(other.write("CHANGED"), CBM::StatusOk);
    // Write protection shows when the file is stored, since the write before it touched memory
    // alone. The object then drops the change and holds the five empty records again.
    QCOMPARE(disk.driver->storeRelative(other), CBM::StatusWriteProtectOn);
    QCOMPARE(other.data(), emptyRecords(5, 50));
    QVERIFY(readFile(disk.path) == before);
}

void tst_RelFiles::doctorChecksSideSectors_data()
{
    // Which byte of the first side sector (or, at -1, the super side sector's mark) is spoiled, and how.
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("value");
    // A wrong group list misleads no record: the next write of the file puts it right.
    QTest::addColumn<bool>("opens");
    // Byte 16 is the track of the first data pointer.
    QTest::newRow("a data pointer names another block") << "d64" << 16 << 3 << false;
    QTest::newRow("the side sector's number") << "d64" << 2 << 1 << false;
    QTest::newRow("the side sector's record length") << "d71" << 3 << 99 << false;
    QTest::newRow("its group list") << "d64" << 4 << 1 << true;
    // The file has 79 data blocks and so a single side sector, whose link track is 0. A 20 there
    // claims that another follows.
    QTest::newRow("a link to a further side sector") << "d64" << 0 << 20 << false;
    QTest::newRow("the super side sector's mark") << "d81" << -1 << 0 << false;
}

void tst_RelFiles::doctorChecksSideSectors()
{
    QFETCH(QString, ending);
    QFETCH(int, offset);
    QFETCH(int, value);
    QFETCH(bool, opens);
    DiskFixture disk(ending);
    QVERIFY(disk.mounted);
    RelativeFile file;
    QCOMPARE(disk.driver->openRelative(QStringLiteral("DB"), 100, file), CBM::StatusOk);
    file.position(200, 1);
    file.write("X");
    QCOMPARE(disk.driver->storeRelative(file), CBM::StatusOk);
    QByteArray image = readFile(disk.path);
    const DiskFormat& format = *disk.format.format;
    // Nothing may be reported before the byte is spoiled, so that whatever is found later comes
    // from that byte.
    QVERIFY(D64Doctor::examine(image, format).isEmpty());

    // The entry's side-sector link: the first side sector, or a 1581's super side sector.
    const RelativeLayout layout = layoutOf(image, format, "DB");
    QVERIFY(layout.fault.isEmpty());
    int entry = -1;
    // The first directory block is enough here, as the disk holds just this file. That is also why
    // two characters of the name identify it below.
    const int dir = format.blockIndex(format.dirTrack(), format.firstDirSector()) * 256;
    for (int e = 0; e < 8 && entry < 0; ++e) {
        if (image.mid(dir + 32 * e + 5, 2) == "DB")
            entry = dir + 32 * e;
    }
    QVERIFY(entry >= 0);
    int side = format.blockIndex(static_cast<unsigned char>(image.at(entry + 21)), static_cast<unsigned char>(image.at(entry + 22))) * 256;
    if (offset < 0) {
        image[side + 2] = static_cast<char>(value);
    } else {
        if (format.hasSuperSideSector())
            side = format.blockIndex(static_cast<unsigned char>(image.at(side)), static_cast<unsigned char>(image.at(side + 1))) * 256;
        image[side + offset] = static_cast<char>(value);
    }
    const QVector<D64Doctor::Finding> findings = D64Doctor::examine(image, format);
    QVERIFY(!findings.isEmpty());
    QCOMPARE(findings.first().problem, D64Doctor::Problem::SideSectors);
    QVERIFY2(findings.first().text.contains(QLatin1String("\"DB\"")), qPrintable(findings.first().text));
    // Other files may still be saved; the driver keeps this one's records as they are.
    QVERIFY(!D64Doctor::refusesWriting(findings));
    QVERIFY(writeFile(disk.path, image));
    DiskImageDriver again(format);
    again.setWritable(true);
    QVERIFY(again.mountHostImage(disk.path));
    // Damage in the side sectors of one file does not block writing to the disk as a whole.
    QCOMPARE(again.writeRefusal(), CBM::StatusOk);
    RelativeFile broken;
    // Most of the spoiled bytes make the records unreachable or doubtful, so the file is refused
    // with a directory error; a wrong group list still lets it open.
    QCOMPARE(again.openRelative(QStringLiteral("DB"), 0, broken), opens ? CBM::StatusOk : CBM::StatusDirectoryError);
    if (opens) {
        // Any stored change will do: storing writes the side sectors anew, and the doctor must
        // then find nothing.
        broken.position(3, 1);
        broken.write("MENDED");
        QCOMPARE(again.storeRelative(broken), CBM::StatusOk);
        QCOMPARE(D64Doctor::examine(readFile(disk.path), format).size(), 0);
    }
}

void tst_RelFiles::sideSectorInAnotherFile()
{
    // A side sector that is a block of another file would be given back with the relative file: no writes.
    DiskFixture disk(QStringLiteral("d64"));
    QVERIFY(disk.mounted);
    QCOMPARE(disk.driver->fopenWrite(QStringLiteral("OTHER"), false), CBM::StatusOk);
    disk.driver->putc('x');
    QCOMPARE(disk.driver->commitWrite(), CBM::StatusOk);
    RelativeFile file;
    QCOMPARE(disk.driver->openRelative(QStringLiteral("DB"), 100, file), CBM::StatusOk);
    QByteArray image = readFile(disk.path);
    const DiskFormat& format = DiskFormat::d64();
    const int dir = format.blockIndex(18, 1) * 256;
    int other = -1;
    int rel = -1;
    for (int e = 0; e < 8; ++e) {
        if (image.mid(dir + 32 * e + 5, 5) == "OTHER")
            other = dir + 32 * e;
        if (image.mid(dir + 32 * e + 5, 2) == "DB")
            rel = dir + 32 * e;
    }
    QVERIFY(other >= 0 && rel >= 0);
    // The relative file now names OTHER's single data block as its side sector, so one block
    // belongs to two files.
    image[rel + 21] = image.at(other + 3);
    image[rel + 22] = image.at(other + 4);
    const QVector<D64Doctor::Finding> findings = D64Doctor::examine(image, format);
    QVERIFY(!findings.isEmpty());
    // The same image may give other findings as well, so the whole list is searched instead of
    // trusting the order.
    bool shared = false;
    for (const auto& finding : findings)
        shared = shared || finding.problem == D64Doctor::Problem::SharedBlock;
    QVERIFY(shared);
    // Unlike a side sector that is merely wrong, a shared block stops writing to the disk
    // altogether.
    QVERIFY(D64Doctor::refusesWriting(findings));
}

void tst_RelFiles::r00InTheHostFolder()
{
    QTemporaryDir dir;
    NativeFS folder;
    QVERIFY(folder.setCurrentDirectory(dir.path()));
    RelativeFile file;
    QCOMPARE(folder.openRelative(QStringLiteral("ADDRESSES"), 32, file), CBM::StatusOk);
    // A new host file starts with as many records as fit one disk block: 254 / 32 gives 7.
    QCOMPARE(file.data(), emptyRecords(7, 32));
    const QByteArray made = readFile(dir.filePath(QStringLiteral("ADDRESSES.R00")));
    // The header takes 26 bytes: a mark of 8 with its closing zero, the name from byte 8, the
    // record length at byte 25. The records follow. Lengths are given explicitly because the
    // literals contain zeros.
    QCOMPARE(made.left(8), QByteArray("C64File\0", 8));
    QCOMPARE(made.mid(8, 10), QByteArray("ADDRESSES\0", 10));
    QCOMPARE(int(static_cast<unsigned char>(made.at(25))), 32);
    QCOMPARE(made.mid(26), emptyRecords(7, 32));

    file.position(10, 1);
    // The file has 7 records, so this adds 8 and 9 as empty ones and then 10.
    QCOMPARE(file.write(recordText(10)), CBM::StatusOk);
    QCOMPARE(folder.storeRelative(file), CBM::StatusOk);
    // Reached again by its Commodore name and by a pattern; the file grew by exactly its records.
    RelativeFile again;
    QCOMPARE(folder.openRelative(QStringLiteral("ADDR*"), 0, again), CBM::StatusOk);
    // No filling up here: in an image, ten records of 32 bytes would grow to the 15 that two
    // blocks hold.
    QCOMPARE(again.records(), 10);
    QCOMPARE(again.position(10, 1), CBM::StatusOk);
    QByteArray bytes;
    QCOMPARE(again.read(bytes), CBM::StatusOk);
    QCOMPARE(bytes, recordText(10));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("ADDRESSES.R00"))).size(), 26 + 10 * 32);

    // A plain host file is no relative file, a different record length no record, and nothing changes.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("PLAIN")), "just bytes"));
    // Hidden files are included, so a leftover temporary file would be counted too.
    const QMap<QString, QByteArray> before = [&] {
        QMap<QString, QByteArray> files;
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            files.insert(name, readFile(dir.filePath(name)));
        return files;
    }();
    RelativeFile refused;
    QCOMPARE(folder.openRelative(QStringLiteral("PLAIN"), 0, refused), CBM::StatusFileTypeMismatch);
    QCOMPARE(folder.openRelative(QStringLiteral("ADDRESSES"), 40, refused), CBM::StatusRecordNotPresent);
    QCOMPARE(folder.openRelative(QStringLiteral("NOTHING"), 0, refused), CBM::StatusFileNotFound);
    // The length would allow creating a file, so the folder part in the name must be refused
    // before it turns into a path outside the current folder.
    QCOMPARE(folder.openRelative(QStringLiteral("../ESCAPE"), 10, refused), CBM::StatusSyntaxInvalidName);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), before.size());
}

void tst_RelFiles::r00ReadByCbmconvert()
{
    // An R00 file we wrote goes into an image with cbmconvert, and the disk driver finds the same records there.
    REQUIRE_TOOLS();
    QTemporaryDir dir;
    NativeFS folder;
    QVERIFY(folder.setCurrentDirectory(dir.path()));
    RelativeFile file;
    QCOMPARE(folder.openRelative(QStringLiteral("STOCK"), 40, file), CBM::StatusOk);
    // Writes records 1, 8, 15, 22 and 29. The first exists already; each later one lies past the
    // end and extends the file with six empty records before it.
    for (int r = 1; r <= 30; r += 7) {
        file.position(r, 1);
        QCOMPARE(file.write(recordText(r)), CBM::StatusOk);
        QCOMPARE(folder.storeRelative(file), CBM::StatusOk);
    }
    // cbmconvert knows the ending in lower case only.
    QVERIFY(QFile::copy(dir.filePath(QStringLiteral("STOCK.R00")), dir.filePath(QStringLiteral("stock.r00"))));
    // A null result means that the tool failed; its output is not looked at.
    QVERIFY(!run("cbmconvert", {QStringLiteral("-p"), QStringLiteral("-D4"), QStringLiteral("stock.d64"), QStringLiteral("stock.r00")}, dir.path()).isNull());
    DiskImageDriver driver(DiskFormat::d64());
    QVERIFY(driver.mountHostImage(dir.filePath(QStringLiteral("stock.d64"))));
    RelativeFile onDisk;
    // cbmconvert pads the name from the header with zeros, not shifted spaces: only a pattern finds it.
    QCOMPARE(driver.openRelative(QStringLiteral("STOCK*"), 0, onDisk), CBM::StatusOk);
    QCOMPARE(onDisk.recordLength(), 40);
    // The 29 records are 1160 bytes and end inside the fifth block, so this also checks that the
    // length survives the way from host file to image.
    QCOMPARE(onDisk.data(), file.data());
}

// Runs without a GUI, so no display is needed.
QTEST_GUILESS_MAIN(tst_RelFiles)
#include "tst_relfiles.moc"

// Tests of the block, buffer, memory-read and position commands of channel 15 on a disk image and on the host folder, through the drive's channels as the commands see them.
#include "cbmtools.h"
#include "channeldrive.h"

#include "drivers/diskformat.h"
#include "drivers/diskimagedriver.h"
#include "drivers/drivebuffer.h"
#include "drivers/nativefs.h"
#include "drivers/relativefile.h"
#include "iec/doscommands.h"
#include "iec/drivememory.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Sends command strings to the drive of a freshly built fixture and checks the status code, then
// what the command left behind in the channel buffer, the image file on the host, the drive's
// memory or the relative file's record. The image is re-read from disk or listed by cc1541, so a
// change that stayed inside the driver would not pass. Tests share no state, because each one
// builds its own folder, medium and drive. Within a test the order counts: a buffer must exist on
// a channel before a block command names it, and B-P sets where the following bytes go.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds binary parameters from integers, since a C string literal turned into a QByteArray would
// stop at the first NUL. The cast keeps the low eight bits, so 0xC0 becomes the single byte C0.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// A cc1541 image with one file, mounted writable, and channel 5 opened as a buffer.
struct ImageDrive {
    ImageDrive()
    {
        QFile data(dir.filePath(QStringLiteral("a.prg")));
        data.open(QIODevice::WriteOnly);
        // 600 bytes need three blocks at 254 data bytes each (254 + 254 + 92), the count
        // blockWriteRoundTrip expects for FILE.
        data.write(QByteArray(600, 'x'));
        data.close();
        path = dir.filePath(QStringLiteral("disk.d64"));
        made = !run("cc1541", {QStringLiteral("-n"), QStringLiteral("editor"), QStringLiteral("-f"), QStringLiteral("file"),
                               QStringLiteral("-w"), QStringLiteral("a.prg"), path},
                    dir.path())
                    .isNull();
        disk.setWritable(true);
        // Short-circuits when cc1541 failed, so a missing image shows up as mounted == false,
        // which READY tests. The constructor itself cannot fail a test.
        mounted = made && disk.mountHostImage(path);
        drive.medium = &disk;
        // Merely indexing the map inserts a default buffer, which is what makes channel 5 valid.
        // Channel 6 stays without one until a test does the same.
        drive.buffers[5];
    }
    // Takes the block from the host file, bypassing the mounted driver. Track 3, sector 7 has
    // index 2 * 21 + 7 = 49, thus offset 12544. An unreadable file gives an empty array, which
    // fails any comparison with a 256-byte buffer.
    QByteArray block(int track, int sector) const
    {
        return readFile(path).mid(DiskFormat::d64().blockIndex(track, sector) * 256, 256);
    }

    QTemporaryDir dir;
    QString path;
    bool made = false;
    bool mounted = false;
    DiskImageDriver disk {DiskFormat::d64()};
    ChannelDrive drive;
};

// Has to be a macro: QVERIFY returns from the function it stands in, and a helper function would
// return only to the test, which would then carry on with an unmounted disk.
#define READY(fixture)                                                                                                     \
    do {                                                                                                                   \
        REQUIRE_TOOLS();                                                                                                   \
        QVERIFY((fixture).mounted);                                                                                        \
    } while (false)

// Copies the whole buffer whatever its pointer says, unlike readChannel, whose result depends on
// where B-P or a block read left the pointer.
QByteArray bufferBytes(const DriveBuffer& buffer)
{
    return QByteArray(reinterpret_cast<const char*>(buffer.data()), DriveBuffer::size);
}

} // namespace

// Qt Test runs the private slots in order and calls each one that has a matching _data slot once
// per row, so a new table needs exactly that name suffix.
class tst_BlockCommands : public QObject
{
    Q_OBJECT

private slots:
    void sectorEditorReadsABlock_data();
    void sectorEditorReadsABlock();
    void blockWriteRoundTrip();
    void lengthBytesOfBlockReadAndWrite();
    void bamCommandsAnswerWithTheirBlock();
    void refusals_data();
    void refusals();
    void hostFolderIsADriveWithoutADisk();
    void memoryRead_data();
    void memoryRead();
    void positionOnARelativeChannel_data();
    void positionOnARelativeChannel();
};

// The rows spell one request in different ways: channel 5, drive 0, track 18, sector 0. They must
// all give the same block.
void tst_BlockCommands::sectorEditorReadsABlock_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("colon and commas") << QByteArray("U1:5,0,18,0");
    QTest::newRow("spaces") << QByteArray("U1 5 0 18 0");
    QTest::newRow("semicolons") << QByteArray("U1:5;0;18;0");
    // PRINT#15,"U1:";5;0;T;S sends the numbers with the spaces BASIC puts around them.
    QTest::newRow("BASIC's numbers") << QByteArray("U1: 5  0  18  0 \r");
    QTest::newRow("UA") << QByteArray("UA:5,0,18,0");
}

void tst_BlockCommands::sectorEditorReadsABlock()
{
    // OPEN5,8,5,"#":PRINT#15,"B-P:5,0":PRINT#15,"U1:5,0,18,0", then GET#5 256 times.
    QFETCH(QByteArray, command);
    ImageDrive fixture;
    READY(fixture);
    QCOMPARE(fixture.drive.run("B-P:5,0"), CBM::StatusOk);
    QCOMPARE(fixture.drive.run(command), CBM::StatusOk);
    const QByteArray read = fixture.drive.readChannel(5);
    QCOMPARE(read.size(), 256);
    QCOMPARE(read, fixture.block(18, 0));
    // The disk name where a 1541 keeps it.
    QCOMPARE(read.mid(144, 6), QByteArray("EDITOR"));
    // B-P moves within the block.
    QCOMPARE(fixture.drive.run("B-P:5,144"), CBM::StatusOk);
    // No second U1 is needed: the block is still in the buffer after being read out, and only the
    // pointer moves, to 144.
    QCOMPARE(fixture.drive.readChannel(5).left(6), QByteArray("EDITOR"));
}

void tst_BlockCommands::blockWriteRoundTrip()
{
    ImageDrive fixture;
    READY(fixture);
    const int freeBefore = cc1541List(fixture.path).free;
    DriveBuffer& buffer = fixture.drive.buffers[5];
    QCOMPARE(fixture.drive.run("B-P:5,0"), CBM::StatusOk);
    // Every position gets a different value, 255 down to 0, so a shifted or truncated block cannot
    // compare equal.
    for (int i = 0; i < 256; ++i)
        buffer.write(static_cast<unsigned char>(255 - i));
    QCOMPARE(fixture.drive.run("U2:5,0,3,7"), CBM::StatusOk);
    QCOMPARE(fixture.block(3, 7), bufferBytes(buffer));
    // The BAM is the program's business: U2 alone allocates nothing.
    QCOMPARE(cc1541List(fixture.path).free, freeBefore);
    // Marks the block written above as used, which costs exactly one free block and must leave the
    // directory entry of FILE at three blocks.
    QCOMPARE(fixture.drive.run("B-A:0,3,7"), CBM::StatusOk);
    QCOMPARE(cc1541List(fixture.path).free, freeBefore - 1);
    QCOMPARE(cc1541List(fixture.path).blocks.value("FILE"), 3);

    // Read back into another channel's buffer.
    fixture.drive.buffers[6];
    // Channel 6 starts with a buffer of its own, so equality proves the bytes came back from the
    // image and not from the buffer that wrote them.
    QCOMPARE(fixture.drive.run("U1:6,0,3,7"), CBM::StatusOk);
    QCOMPARE(bufferBytes(fixture.drive.buffers[6]), bufferBytes(buffer));
}

void tst_BlockCommands::lengthBytesOfBlockReadAndWrite()
{
    ImageDrive fixture;
    READY(fixture);
    DriveBuffer& buffer = fixture.drive.buffers[5];
    // Byte 0 is left out because B-W stores the length there.
    QCOMPARE(fixture.drive.run("B-P:5,1"), CBM::StatusOk);
    // Iterating over a QByteArray stops after the O. The bare literal would also deliver its
    // terminating zero and make the length 6.
    for (const char c : QByteArray("HELLO"))
        buffer.write(static_cast<unsigned char>(c));
    // Five characters from position 1 leave the pointer at 6, so B-W records 6 - 1 = 5 in byte 0,
    // and afterwards the pointer is back at 1.
    QCOMPARE(fixture.drive.run("B-W:5,0,3,7"), CBM::StatusOk);
    // The escape ends before H only because H is no hex digit. A word beginning with A to F would
    // be swallowed into it.
    QCOMPARE(fixture.block(3, 7).left(6), QByteArray("\x05HELLO"));
    QCOMPARE(int(buffer.pointer()), 1);

    fixture.drive.buffers[6];
    // B-R takes byte 0 as the length, so the channel yields five characters and not the rest of
    // the block, where U1 would give all 256 bytes.
    QCOMPARE(fixture.drive.run("B-R:6,0,3,7"), CBM::StatusOk);
    QCOMPARE(fixture.drive.readChannel(6), QByteArray("HELLO"));
}

void tst_BlockCommands::bamCommandsAnswerWithTheirBlock()
{
    ImageDrive fixture;
    READY(fixture);
    QCOMPARE(fixture.drive.run("B-A:0,5,0"), CBM::StatusOk);
    // Sector 0 was taken by the line before, so the refusal carries the next free block, track 5
    // sector 1, in the status.
    QCOMPARE(fixture.drive.run("B-A 0 5 0"), CBM::StatusNoBlock);
    QCOMPARE(fixture.drive.status.track, 5);
    QCOMPARE(fixture.drive.status.sector, 1);
    QCOMPARE(fixture.drive.run("B-F:0,5,0"), CBM::StatusOk);
    // Succeeds only if B-F really released the block, as the same command was refused before it.
    QCOMPARE(fixture.drive.run("B-A:0,5,0"), CBM::StatusOk);
    // Track 35 has sectors 0 to 16, so 17 is the first one out of range. Here the status repeats
    // the requested block instead of suggesting another.
    QCOMPARE(fixture.drive.run("U1:5,0,35,17"), CBM::StatusIllegalTrackSector);
    QCOMPARE(fixture.drive.status.track, 35);
    QCOMPARE(fixture.drive.status.sector, 17);
}

void tst_BlockCommands::refusals_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("writeProtected");
    QTest::addColumn<int>("code");
    QTest::newRow("U1 on a channel without a buffer") << QByteArray("U1:6,0,18,0") << false << int(CBM::StatusNoChannel);
    QTest::newRow("B-P on a channel without a buffer") << QByteArray("B-P:6,0") << false << int(CBM::StatusNoChannel);
    QTest::newRow("U1 with three numbers") << QByteArray("U1:5,0,18") << false << int(CBM::StatusSyntaxError);
    QTest::newRow("B-A with two numbers") << QByteArray("B-A:0,18") << false << int(CBM::StatusSyntaxError);
    QTest::newRow("a number of four digits") << QByteArray("U1:5,0,1800,0") << false << int(CBM::StatusSyntaxError);
    QTest::newRow("a letter among the numbers") << QByteArray("B-F:0,X,1") << false << int(CBM::StatusSyntaxError);
    QTest::newRow("drive 1 of a single drive") << QByteArray("U1:5,1,18,0") << false << int(CBM::StatusDriveNotReady);
    // Track 18 has 19 sectors, numbered 0 to 18, so this is the first invalid one.
    QTest::newRow("sector 19 of track 18") << QByteArray("U2:5,0,18,19") << false << int(CBM::StatusIllegalTrackSector);
    QTest::newRow("U2 write protected") << QByteArray("U2:5,0,3,7") << true << int(CBM::StatusWriteProtectOn);
    QTest::newRow("B-W write protected") << QByteArray("B-W:5,0,3,7") << true << int(CBM::StatusWriteProtectOn);
    QTest::newRow("B-A write protected") << QByteArray("B-A:0,3,7") << true << int(CBM::StatusWriteProtectOn);
    QTest::newRow("B-F write protected") << QByteArray("B-F:0,18,1") << true << int(CBM::StatusWriteProtectOn);
}

void tst_BlockCommands::refusals()
{
    QFETCH(QByteArray, command);
    QFETCH(bool, writeProtected);
    QFETCH(int, code);
    ImageDrive fixture;
    READY(fixture);
    // The disk itself stays mounted writable, so the refusal has to come from the drive's flag.
    fixture.drive.writeProtected = writeProtected;
    DriveBuffer& buffer = fixture.drive.buffers[5];
    for (int i = 0; i < 256; ++i)
        buffer.data()[i] = static_cast<unsigned char>(i);
    // A non-zero position, so that a refused command which resets the pointer to 0 or 1 is
    // noticed.
    buffer.setPointer(9);
    const QByteArray bufferBefore = bufferBytes(buffer);
    const QByteArray imageBefore = readFile(fixture.path);
    QCOMPARE(int(fixture.drive.run(command)), code);
    QVERIFY(readFile(fixture.path) == imageBefore);
    QCOMPARE(bufferBytes(buffer), bufferBefore);
    QCOMPARE(int(buffer.pointer()), 9);
}

void tst_BlockCommands::hostFolderIsADriveWithoutADisk()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("GAME")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("bytes");
    file.close();
    NativeFS folder;
    QVERIFY(folder.setCurrentDirectory(dir.path()));
    ChannelDrive drive;
    drive.medium = &folder;
    // With a buffer on channel 5 the commands cannot fail for want of a channel, leaving the
    // missing disk as the reason.
    drive.buffers[5];
    for (const char* command : {"U1:5,0,18,0", "U2:5,0,18,0", "B-R:5,0,18,0", "B-W:5,0,1,0", "B-A:0,1,0", "B-F:0,18,0"})
        QCOMPARE(drive.run(command), CBM::StatusDriveNotReady);
    // Hidden files are listed too, so a stray file left by a write command would show.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("GAME")});
    QCOMPARE(readFile(dir.filePath(QStringLiteral("GAME"))), QByteArray("bytes"));
}

// The parameters are address low byte, address high byte and an optional count: 01 05 means
// 0x0501.
void tst_BlockCommands::memoryRead_data()
{
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::newRow("three bytes") << bytes({0x00, 0x05, 3}) << 0x0500 << 3;
    QTest::newRow("no count: one byte") << bytes({0x01, 0x05}) << 0x0501 << 1;
    QTest::newRow("count 0: a whole page") << bytes({0x00, 0x05, 0}) << 0x0500 << 256;
    // The CR that ends the line is no parameter; a CR before it is.
    QTest::newRow("a CR as the address's low byte") << bytes({0x0D, 0x05, '\r'}) << 0x050D << 1;
    QTest::newRow("a CR as the count") << bytes({0x00, 0x05, 0x0D, '\r'}) << 0x0500 << 13;
    QTest::newRow("the ROM") << bytes({0x00, 0xC0, 16}) << 0xC000 << 16;
}

void tst_BlockCommands::memoryRead()
{
    QFETCH(QByteArray, params);
    QFETCH(int, address);
    QFETCH(int, count);
    ChannelDrive drive;
    NativeFS folder;
    drive.medium = &folder;
    // RAM as M-W left it, NUL and CR included.
    QByteArray written;
    // Multiples of 13 give NUL at index 0 and CR at index 1, and from index 20 on (260 becomes 4)
    // they wrap to one byte.
    for (int i = 0; i < 32; ++i)
        written.append(static_cast<char>(i * 13));
    // The count of 32 decides how much is data, so the CR inside it must not end the command. Only
    // the last one does.
    QCOMPARE(drive.run("M-W" + bytes({0x00, 0x05, 32}) + written + '\r'), CBM::StatusOk);
    QCOMPARE(drive.run("M-R" + params), CBM::StatusOk);
    QByteArray expected;
    // Reads the same memory directly, which checks address and count but not the contents. The two
    // conditions below compare those with independent sources.
    drive.memory.read(static_cast<unsigned short>(address), static_cast<unsigned short>(count), expected);
    QCOMPARE(drive.answer.toHex(), expected.toHex());
    // Compares only the part inside the 32 written bytes. For the whole page that is the first 32
    // of 256, and for 0x050D the single byte at index 13.
    if (address >= 0x0500 && address < 0x0520)
        QCOMPARE(drive.answer.left(32 - (address - 0x0500)), written.mid(address - 0x0500, count));
    if (address == 0xC000) {
        QFile rom(QStringLiteral(":/roms/rom_1541"));
        QVERIFY(rom.open(QIODevice::ReadOnly));
        QCOMPARE(drive.answer, rom.read(16));
    }
}

// After P come the channel plus 96, the record's low and high byte, and the position in the
// record, counted from 1. Record 300 is sent as 44, 1, since 44 + 1 * 256 = 300.
void tst_BlockCommands::positionOnARelativeChannel_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("record");
    QTest::newRow("record 2") << QByteArray("P") + bytes({96 + 2, 2, 0, 1}) << int(CBM::StatusOk) << 2;
    // Record 13 as BASIC sends it: its low byte is a CR, then the position, then the line's CR.
    QTest::newRow("record 13") << QByteArray("P") + bytes({96 + 2, 13, 0, 1, '\r'}) << int(CBM::StatusOk) << 13;
    QTest::newRow("no position byte") << QByteArray("P") + bytes({96 + 2, 3, 0}) << int(CBM::StatusOk) << 3;
    QTest::newRow("record 300, past the end") << QByteArray("P") + bytes({96 + 2, 44, 1, 1}) << int(CBM::StatusRecordNotPresent) << 300;
    // Records are 20 bytes long, so position 21 is the first one outside.
    QTest::newRow("a byte past the record") << QByteArray("P") + bytes({96 + 2, 1, 0, 21}) << int(CBM::StatusOverflowInRecord) << 1;
    QTest::newRow("no relative file on the channel") << QByteArray("P") + bytes({96 + 3, 1, 0, 1}) << int(CBM::StatusNoChannel) << 1;
    QTest::newRow("nothing after P") << QByteArray("P") << int(CBM::StatusSyntaxError) << 1;
}

void tst_BlockCommands::positionOnARelativeChannel()
{
    QFETCH(QByteArray, command);
    QFETCH(int, code);
    QFETCH(int, record);
    ChannelDrive drive;
    NativeFS folder;
    drive.medium = &folder;
    // Room for 20 records of 20 bytes, so record 13 exists and record 300 does not.
    QByteArray records(20 * 20, '\0');
    RelativeFile::fillEmpty(records, 0, 20);
    drive.relative[2] = RelativeFile(QStringLiteral("DB"), 20, records);
    QCOMPARE(int(drive.run(command)), code);
    // Checked after errors as well: a record past the end still becomes the current one, while a
    // wrong channel or an empty command leaves the file at record 1.
    QCOMPARE(drive.relative[2].record(), record);
}

QTEST_GUILESS_MAIN(tst_BlockCommands)
#include "tst_blockcommands.moc"

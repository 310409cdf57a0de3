// Tests of the drive memory model: the address map of writes and reads, the ROM image and zeroing on reset.
#include "iec/channels.h"
#include "recordinglistener.h"

#include <QtTest>

namespace {

const QString romResource = QStringLiteral(":/roms/rom_1541");
// RAM covers $0000 to $07FF, and each register area covers 16 addresses, such as $1800 to $180F.
constexpr int ramSize = 2048;
constexpr int areaSize = 16;
constexpr unsigned short registers1 = 0x1800;
constexpr unsigned short registers2 = 0x1C00;
constexpr unsigned short romBase = 0xC000;
// Matched as a whole line of the captured output, so it has to equal the logged text character for
// character.
const QString invalidAddress = QStringLiteral("trying to write to an invalid address.");

// One stored run of bytes the map must show after a write.
struct Stored {
    // Must lie in RAM or a register area, and the run must end inside that area: wholeMap puts the
    // areas side by side, so a run of two at $07FF would spill into the slot of $1800.
    int address;
    QByteArray bytes;
};

// Collects what goes to the debug console while it lives.
class DebugCapture
{
public:
    // The lines are static and outlive each capture, so they are emptied before the handler goes
    // in.
    DebugCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&DebugCapture::handler);
    }
    // Puts back the handler found at construction, so nested captures must end in reverse order.
    ~DebugCapture() { qInstallMessageHandler(m_previous); }
    const QStringList& lines() const { return s_lines; }

private:
    // Static because Qt takes a plain function pointer, which is also why the lines can't be a
    // member of the instance. Messages are kept here and not passed on.
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message) { s_lines << message; }
    static QStringList s_lines;
    QtMessageHandler m_previous;
};
QStringList DebugCapture::s_lines;

// Everything a read can reach, so that a write that lands in the wrong place shows.
QByteArray wholeMap(const Channels& channels)
{
    QByteArray map;
    QByteArray part;
    channels.readDriveMemory(0, ramSize, part);
    map += part;
    channels.readDriveMemory(registers1, areaSize, part);
    map += part;
    channels.readDriveMemory(registers2, areaSize, part);
    map += part;
    channels.readDriveMemory(romBase, 16384, part);
    map += part;
    return map;
}

// Where a drive address lives in wholeMap's layout.
int mapOffset(int address)
{
    if (address < ramSize)
        return address;
    if (address >= registers1 && address < registers1 + areaSize)
        return ramSize + address - registers1;
    if (address >= registers2 && address < registers2 + areaSize)
        return ramSize + areaSize + address - registers2;
    // Whatever is left is taken for ROM, without a check: $C000 gives 2080, but an address in a
    // gap, such as $0800, would give a negative offset.
    return ramSize + 2 * areaSize + address - romBase;
}

QByteArray romImage()
{
    QFile rom(romResource);
    // A resource that can't be opened gives an empty array, which reads() recognises by its size.
    return rom.open(QIODevice::ReadOnly) ? rom.readAll() : QByteArray();
}

} // namespace

// Needed for a test column of this type; Stored itself is not registered.
Q_DECLARE_METATYPE(QList<Stored>)

class tst_DriveMemory : public QObject
{
    Q_OBJECT

private slots:
    void writes_data();
    void writes();
    void reads_data();
    void reads();
    void zeroedOnReset_data();
    void zeroedOnReset();
};

void tst_DriveMemory::writes_data()
{
    // The hex literals in the rows are int and a value must match its column's type, so the
    // address is narrowed only at the call.
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<Stored>>("stored");
    QTest::addColumn<bool>("refused");

    QTest::newRow("RAM start") << 0x0000 << QByteArray("AB") << QList<Stored>{{0x0000, "AB"}} << false;
    QTest::newRow("3 bytes at $07FF keep the first") << 0x07FF << QByteArray("XYZ") << QList<Stored>{{0x07FF, "X"}}
                                                     << false;
    // A and B fall on $17FE and $17FF and are dropped; C and D land on $1800 and $1801.
    QTest::newRow("4 bytes at $17FE go on at $1800") << 0x17FE << QByteArray("ABCD")
                                                     << QList<Stored>{{0x1800, "CD"}} << false;
    // Of the 40 bytes, 16 fall in the gap, 16 fill $1800 to $180F and the last 8 are dropped.
    QTest::newRow("long write from the gap stops after the registers")
        << 0x17F0 << QByteArray(40, 'R') << QList<Stored>{{0x1800, QByteArray(16, 'R')}} << false;
    QTest::newRow("2 bytes at $1800") << 0x1800 << QByteArray("PQ") << QList<Stored>{{0x1800, "PQ"}} << false;
    QTest::newRow("2 bytes at $180F keep one") << 0x180F << QByteArray("PQ") << QList<Stored>{{0x180F, "P"}} << false;
    QTest::newRow("$1810 accepted, nothing stored") << 0x1810 << QByteArray("PQ") << QList<Stored>{} << false;
    QTest::newRow("$1811 refused") << 0x1811 << QByteArray("PQ") << QList<Stored>{} << true;
    // Same start as the accepted four-byte write, but this one ends before it reaches a register.
    QTest::newRow("gap write ending at $17FF refused") << 0x17FE << QByteArray("AB") << QList<Stored>{} << true;
    QTest::newRow("$0800 refused") << 0x0800 << QByteArray("AB") << QList<Stored>{} << true;
    QTest::newRow("second area at $1C00") << 0x1C00 << QByteArray("VW") << QList<Stored>{{0x1C00, "VW"}} << false;
    QTest::newRow("2 bytes at $1C0F keep one") << 0x1C0F << QByteArray("VW") << QList<Stored>{{0x1C0F, "V"}} << false;
    QTest::newRow("$1C10 refused") << 0x1C10 << QByteArray("VW") << QList<Stored>{} << true;
    // The second byte would fall on $1C00, yet nothing is stored: running on from the gap works
    // for the first area only.
    QTest::newRow("$1BFF refused") << 0x1BFF << QByteArray("VW") << QList<Stored>{} << true;
    QTest::newRow("ROM at $C000 refused") << 0xC000 << QByteArray("XX") << QList<Stored>{} << true;
    QTest::newRow("$FFFF refused") << 0xFFFF << QByteArray("XX") << QList<Stored>{} << true;
}

void tst_DriveMemory::writes()
{
    QFETCH(int, address);
    QFETCH(QByteArray, data);
    QFETCH(QList<Stored>, stored);
    QFETCH(bool, refused);

    Channels channels;
    QByteArray expected = wholeMap(channels);
    for (const Stored& run : stored)
        expected.replace(mapOffset(run.address), run.bytes.size(), run.bytes);

    DebugCapture debug;
    channels.writeDriveMemory(static_cast<unsigned short>(address), data);
    QCOMPARE(debug.lines().contains(invalidAddress), refused);

    const QByteArray map = wholeMap(channels);
    QCOMPARE(map.size(), expected.size());
    QCOMPARE(map.toHex(), expected.toHex());
}

void tst_DriveMemory::reads_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("expected"); // the ROM's own bytes are added for rows that need it
    QTest::addColumn<int>("romOffset");       // -1: the row shows no ROM bytes

    // Built by count, because a "\0" literal would be read as an empty string.
    const QByteArray zero(1, '\0');
    // Every row reads after the same writes: "AB" at $07FE, "RS" at $1800 and $180E, "VW" at $1C0E.
    QTest::newRow("$07FE 4: RAM end, then fill") << 0x07FE << 4 << QByteArray("AB") + zero + zero << -1;
    // $1800 and $1801 hold "RS" at this point, but the read gives zeros: unlike a write, it
    // doesn't cross into the registers.
    QTest::newRow("$17FE 4: gap does not run into the registers") << 0x17FE << 4 << QByteArray(4, '\0') << -1;
    QTest::newRow("$1800 2") << 0x1800 << 2 << QByteArray("RS") << -1;
    QTest::newRow("$180E 4: register end, then fill") << 0x180E << 4 << QByteArray("RS") + zero + zero << -1;
    QTest::newRow("$1810 2: fill only") << 0x1810 << 2 << QByteArray(2, '\0') << -1;
    QTest::newRow("$1C0E 4: second area end, then fill") << 0x1C0E << 4 << QByteArray("VW") + zero + zero << -1;
    QTest::newRow("zero bytes") << 0x0000 << 0 << QByteArray() << -1;
    QTest::newRow("$BFFE 2: just below the ROM") << 0xBFFE << 2 << QByteArray(2, '\0') << -1;
    QTest::newRow("$C000 16: ROM start") << 0xC000 << 16 << QByteArray() << 0;
    // Offset $3FFE leaves two ROM bytes; the other two are fill.
    QTest::newRow("$FFFE 4: ROM end, then fill") << 0xFFFE << 4 << QByteArray() << 0x3FFE;
}

void tst_DriveMemory::reads()
{
    QFETCH(int, address);
    QFETCH(int, length);
    QFETCH(QByteArray, expected);
    QFETCH(int, romOffset);

    Channels channels;
    if (romOffset >= 0) {
        const QByteArray rom = romImage();
        if (rom.size() != 16384)
            QSKIP("the drive ROM resource :/roms/rom_1541 is not linked into this build");
        expected = rom.mid(romOffset, length);
        expected.append(QByteArray(length - expected.size(), '\0'));
    }
    channels.writeDriveMemory(0x07FE, "AB");
    channels.writeDriveMemory(0x1800, "RS");
    channels.writeDriveMemory(0x180E, "RS");
    channels.writeDriveMemory(0x1C0E, "VW");

    QByteArray out("left over");
    channels.readDriveMemory(static_cast<unsigned short>(address), static_cast<unsigned short>(length), out);
    QCOMPARE(out.toHex(), expected.toHex());
}

void tst_DriveMemory::zeroedOnReset_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("reset") << QStringLiteral("reset");
    QTest::newRow("reset command") << QStringLiteral("UJ");
    QTest::newRow("load name __") << QStringLiteral("__");
}

void tst_DriveMemory::zeroedOnReset()
{
    QFETCH(QString, how);

    Channels channels;
    RecordingListener listener;
    attach(channels, &listener);
    const QByteArray before = wholeMap(channels);
    channels.writeDriveMemory(0x0000, QByteArray(ramSize, 'M'));
    channels.writeDriveMemory(registers1, QByteArray(areaSize, 'R'));
    channels.writeDriveMemory(registers2, QByteArray(areaSize, 'V'));
    QVERIFY(wholeMap(channels) != before);

    if (how == QLatin1String("reset"))
        channels.reset(false);
    else if (how == QLatin1String("UJ"))
        channels.processOpenCommand(15, how.toLatin1(), false);
    else
        channels.openFile(how);

    // Same sizes, all zero, ROM untouched.
    QCOMPARE(wholeMap(channels).toHex(), before.toHex());
    QByteArray ram;
    channels.readDriveMemory(0, ramSize, ram);
    QCOMPARE(ram, QByteArray(ramSize, '\0'));
    attach(channels, nullptr);
}

QTEST_GUILESS_MAIN(tst_DriveMemory)
#include "tst_drivememory.moc"

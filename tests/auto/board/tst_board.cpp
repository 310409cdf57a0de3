// The board's firmware in simavr on a simulated Commodore's bus, served by the real veldrin over a
// pseudo-terminal: loads of files and listings byte for byte, saves on disk, the command and status channel,
// a missing file, another device number, a reset and an ATN inside a byte, all within the bus's timing bounds,
// with a C64 (stalled where its video chip or its own work would stop it) and with a USB controller.
#include "boardrig.h"
#include "cbmtools.h"
#include "iec/tracereplayer.h"

#include <QProcess>
#include <fcntl.h>
#include <unistd.h>
#include <QtTest>

namespace {

const QString firmware115k = QStringLiteral(BOARD_FIRMWARE);
const QString firmware500k = QStringLiteral(BOARD_FIRMWARE_FAST);

} // namespace

// Names for the test log.
namespace QTest {
template <>
char* toString(const Commodore::End& end)
{
    static const char* const names[] = {"Eoi", "TimedOut", "NotPresent", "Broken", "Reset"};
    return qstrdup(names[int(end)]);
}
} // namespace QTest

namespace {

// The controller of the current run: every case runs with the C64's KERNAL and with the USB controller.
Commodore::Controller controllerUnderTest()
{
    QFETCH_GLOBAL(int, controller);
    return Commodore::Controller(controller);
}

QString describe(const Commodore& computer)
{
    return computer.violations().join(QLatin1Char('\n'));
}

// The BASIC program a listing makes: load address $0401, then per line link 01 01, number, text, 00; 00 00.
// Built from the listing records the host sent, so it shows what the board did with them.
QByteArray programFromRecords(const std::string& fromHost, size_t from, bool* complete)
{
    QByteArray program("\x01\x04", 2);
    size_t i = from + 3; // the open response
    *complete = false;
    while (i < fromHost.size()) {
        const uint8_t marker = uint8_t(fromHost[i]);
        if (marker == 'l') {
            program.append("\0\0", 2);
            *complete = true;
            return program;
        }
        if (marker != 'L' || i + 1 >= fromHost.size())
            return program;
        const size_t length = uint8_t(fromHost[i + 1]);
        if (length < 2 || i + 2 + length > fromHost.size())
            return program;
        program.append("\x01\x01", 2);
        program.append(fromHost.data() + i + 2, int(length));
        program.append('\0');
        i += 2 + length;
    }
    return program;
}

} // namespace

class tst_Board : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void init();
    void cleanup();
    void loadsFiles_data();
    void loadsFiles();
    void loadsTheListingAsBasic();
    void missingFileIsNotFound();
    void savesAndReplaces();
    void commandAndStatus();
    void dataChannelWritesAndReads();
    void typesAndAppendThroughTheBus_data();
    void typesAndAppendThroughTheBus();
    void initializeBetweenTwoLoads();
    void readerTakesAFewBytesAtATime();
    void blockChannelAnswersWithAnError();
    void c128StartUp();
    void atnInsideAByte();
    void atnWhileTheBoardWaitsForTheHost_data();
    void atnWhileTheBoardWaitsForTheHost();
    void abandonedListing_data();
    void abandonedListing();
    void computerTimings_data();
    void computerTimings();
    void atnStepStalls_data();
    void atnStepStalls();
    void clockLateAfterAtn_data();
    void clockLateAfterAtn();
    void bitsSurviveStalls_data();
    void bitsSurviveStalls();
    void closeThenAtnAtAnyDistance_data();
    void closeThenAtnAtAnyDistance();
    void byteNotAcceptedIsAFrameError();
    void resetDuringALoad();
    void otherDeviceAndPins();
    void recordedTrafficReplays();
    void handshakeRefusalAndPinsFromTheReply();
    void hostThatStopsAnsweringReleasesTheBus();
    void jiffyDosTransfers_data();
    void jiffyDosTransfers();
    void jiffyDosAnswersOnlyItsTalkAndListen();
    void jiffyDosLoadOfAHostThatStopsEndsInError();
    void jiffyDosOffFromTheAcceptReply_data();
    void jiffyDosOffFromTheAcceptReply();
    void measureLoad_data();
    void measureLoad();

private:
    std::unique_ptr<BoardRig> m_rig;
};

void tst_Board::initTestCase_data()
{
    QTest::addColumn<int>("controller");
    QTest::addRow("C64") << int(Commodore::Controller::Kernal);
    QTest::addRow("xum1541") << int(Commodore::Controller::Xum1541);
}

void tst_Board::initTestCase()
{
    m_rig = std::make_unique<BoardRig>();
    for (int size : {0, 1, 2, 3, 253, 254, 255, 256, 508, 3000})
        QVERIFY(m_rig->writeFile(QStringLiteral("F%1.PRG").arg(size), patterned(size, size)));
    // The image comes from cc1541, from other bytes of the same sizes.
    QStringList arguments {QStringLiteral("-n"), QStringLiteral("BOARD DISK"), QStringLiteral("-i"),
                           QStringLiteral("BD")};
    QTemporaryDir staging;
    for (int size : {1, 254, 255, 508, 3000}) {
        const QString local = staging.filePath(QStringLiteral("d%1").arg(size));
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(patterned(size, size + 1));
        file.close();
        // cc1541 takes ASCII lower case for PETSCII upper case.
        arguments << QStringLiteral("-f") << QStringLiteral("d%1").arg(size) << QStringLiteral("-w") << local;
    }
    arguments << m_rig->path(QStringLiteral("DISK.D64"));
    QCOMPARE(QProcess::execute(QStringLiteral("cc1541"), arguments), 0);
    // An empty disk to write into.
    QCOMPARE(QProcess::execute(QStringLiteral("cc1541"), {QStringLiteral("-n"), QStringLiteral("WRITE DISK"),
                                                          m_rig->path(QStringLiteral("WDISK.D64"))}),
             0);
    BoardSettings settings;
    settings.writableImages = true;
    const QString error = m_rig->start(settings, firmware115k);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_Board::init()
{
    if (m_rig) {
        m_rig->computer.clearViolations();
        m_rig->computer.controller = controllerUnderTest();
    }
}

void tst_Board::cleanup()
{
    if (m_rig)
        QVERIFY2(m_rig->board.droveHigh().empty(), m_rig->board.droveHigh().c_str());
}

void tst_Board::loadsFiles_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("expected");
    for (int size : {0, 1, 253, 254, 255, 508, 3000})
        QTest::addRow("folder %d B", size) << QByteArray() << QByteArrayLiteral("F%1.PRG").replace("%1", QByteArray::number(size))
                                           << patterned(size, size);
    for (int size : {1, 254, 255, 508, 3000})
        QTest::addRow("D64 %d B", size) << QByteArrayLiteral("DISK.D64") << QByteArrayLiteral("D") + QByteArray::number(size)
                                        << patterned(size, size + 1);
}

void tst_Board::loadsFiles()
{
    QFETCH(QByteArray, image);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, expected);
    Commodore& c64 = m_rig->computer;
    if (!image.isEmpty())
        QVERIFY2(c64.load(image, 8).end == Commodore::End::Eoi, qPrintable(describe(c64)));
    const Commodore::Transfer t = c64.load(name, 8);
    if (!image.isEmpty())
        QCOMPARE(c64.load(QByteArrayLiteral("_"), 8).end, Commodore::End::Eoi);
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
    // An empty file is an empty stream: the computer's read time-out ends it.
    QCOMPARE(t.end, expected.isEmpty() ? Commodore::End::TimedOut : Commodore::End::Eoi);
    QCOMPARE(t.data.size(), expected.size());
    QCOMPARE(t.data, expected);
}

void tst_Board::loadsTheListingAsBasic()
{
    Commodore& c64 = m_rig->computer;
    const size_t from = m_rig->board.receivedFromHost().size();
    const Commodore::Transfer t = c64.load(QByteArrayLiteral("$"), 8);
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
    QCOMPARE(t.end, Commodore::End::Eoi);
    bool complete = false;
    const QByteArray expected = programFromRecords(m_rig->board.receivedFromHost(), from, &complete);
    QVERIFY(complete);
    QCOMPARE(t.data, expected);
    QVERIFY2(t.data.contains("\"F508.PRG\""), t.data.toPercentEncoding().constData());
}

void tst_Board::missingFileIsNotFound()
{
    Commodore& c64 = m_rig->computer;
    const Commodore::Transfer t = c64.load(QByteArrayLiteral("NO SUCH FILE"), 8);
    QCOMPARE(t.end, Commodore::End::TimedOut);
    QVERIFY(t.data.isEmpty());
    const Commodore::Transfer status = c64.readStatus(8);
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
    QCOMPARE(status.end, Commodore::End::Eoi);
    QVERIFY2(status.data.startsWith("62,"), status.data.constData());
    QVERIFY(status.data.endsWith('\r'));
}

void tst_Board::savesAndReplaces()
{
    Commodore& c64 = m_rig->computer;
    const QByteArray first = patterned(700, 3);
    const QByteArray second = patterned(254, 9);
    QFile::remove(m_rig->path(QStringLiteral("SAVED")));
    QVERIFY(c64.save(QByteArrayLiteral("SAVED"), 8, first));
    QCOMPARE(m_rig->readFile(QStringLiteral("SAVED")).size(), first.size());
    QCOMPARE(m_rig->readFile(QStringLiteral("SAVED")), first);
    // Without "@" an existing file stays; the status says why.
    QVERIFY(c64.save(QByteArrayLiteral("SAVED"), 8, second));
    QCOMPARE(m_rig->readFile(QStringLiteral("SAVED")), first);
    const QByteArray exists = c64.readStatus(8).data;
    QVERIFY2(exists.startsWith("63,"), exists.constData());
    QVERIFY(c64.save(QByteArrayLiteral("@0:SAVED"), 8, second));
    QCOMPARE(m_rig->readFile(QStringLiteral("SAVED")), second);
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
    // Written bytes come back as they went.
    QCOMPARE(c64.load(QByteArrayLiteral("SAVED"), 8).data, second);
}

void tst_Board::commandAndStatus()
{
    Commodore& c64 = m_rig->computer;
    QVERIFY(m_rig->writeFile(QStringLiteral("VICTIM"), QByteArrayLiteral("xy")));
    QVERIFY2(c64.command(QByteArrayLiteral("S:VICTIM"), 8), qPrintable(describe(c64)));
    const Commodore::Transfer status = c64.readStatus(8);
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
    QVERIFY2(status.data.startsWith("01,"), status.data.constData());
    QVERIFY(!QFile::exists(m_rig->path(QStringLiteral("VICTIM"))));
    // Read once, the status is back to OK.
    QVERIFY(c64.readStatus(8).data.startsWith("00,"));

    // PRINT#15 with the CR BASIC sends; the status read a few bytes at a time stays one text.
    QVERIFY(m_rig->writeFile(QStringLiteral("OLDNAME"), QByteArrayLiteral("z")));
    QFile::remove(m_rig->path(QStringLiteral("NEWNAME")));
    QVERIFY(c64.print(8, 15, QByteArrayLiteral("R0:NEWNAME=OLDNAME\r")));
    QByteArray pieces;
    for (int round = 0; round < 20 && !pieces.endsWith('\r'); ++round)
        pieces += c64.readSome(8, 15, 4).data;
    QVERIFY2(pieces.startsWith("00,") && pieces.count('\r') == 1, pieces.constData());
    QVERIFY(QFile::exists(m_rig->path(QStringLiteral("NEWNAME"))));
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
}

void tst_Board::dataChannelWritesAndReads()
{
    Commodore& c64 = m_rig->computer;
    const QByteArray text = patterned(600, 77);
    QFile::remove(m_rig->path(QStringLiteral("LETTER.seq")));
    QVERIFY(c64.openChannel(8, 3, QByteArrayLiteral("LETTER,S,W")));
    QVERIFY(c64.print(8, 3, text.left(250)));
    QVERIFY(c64.print(8, 3, text.mid(250)));
    QVERIFY(c64.closeChannel(8, 3));
    QCOMPARE(m_rig->readFile(QStringLiteral("LETTER.seq")), text);
    QVERIFY(c64.openChannel(8, 4, QByteArrayLiteral("LETTER,S,R")));
    const Commodore::Transfer back = c64.readSome(8, 4, 10000);
    QVERIFY(c64.closeChannel(8, 4));
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
    QCOMPARE(back.end, Commodore::End::Eoi);
    QCOMPARE(back.data, text);
}

void tst_Board::typesAndAppendThroughTheBus_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("folder") << QByteArray() << QByteArrayLiteral("FDATA");
    QTest::newRow("writable D64") << QByteArrayLiteral("WDISK.D64") << QByteArrayLiteral("IDATA");
}

// A SEQ file written on a data channel in words (",SEQ,W") is stored as SEQ, reads back as one (",S,R"),
// refuses to read as a program (64), and takes more at its end with ",A".
void tst_Board::typesAndAppendThroughTheBus()
{
    QFETCH(QByteArray, image);
    QFETCH(QByteArray, name);
    Commodore& c64 = m_rig->computer;
    const QByteArray text = patterned(400, 41);
    const QByteArray more = patterned(300, 42);
    if (!image.isEmpty())
        QVERIFY2(c64.load(image, 8).end == Commodore::End::Eoi, qPrintable(describe(c64)));

    QVERIFY(c64.openChannel(8, 3, "@0:" + name + ",SEQ,WRITE"));
    QVERIFY(c64.print(8, 3, text));
    QVERIFY(c64.closeChannel(8, 3));
    QVERIFY2(c64.readStatus(8).data.startsWith("00,"), qPrintable(describe(c64)));
    if (image.isEmpty())
        QCOMPARE(m_rig->readFile(QString::fromLatin1(name + ".seq")), text);

    QVERIFY(c64.openChannel(8, 4, name + ",S,R"));
    QCOMPARE(c64.readSome(8, 4, 10000).data, text);
    QVERIFY(c64.closeChannel(8, 4));

    QVERIFY(c64.openChannel(8, 4, name + ",P,R"));
    QVERIFY(c64.readSome(8, 4, 1).data.isEmpty());
    const QByteArray mismatch = c64.readStatus(8).data;
    QVERIFY2(mismatch.startsWith("64,FILE TYPE MISMATCH"), mismatch.constData());
    QVERIFY(c64.closeChannel(8, 4));

    QVERIFY(c64.openChannel(8, 5, name + ",S,A"));
    QVERIFY(c64.print(8, 5, more));
    QVERIFY(c64.closeChannel(8, 5));
    QVERIFY(c64.openChannel(8, 4, name + ",S,R"));
    const Commodore::Transfer back = c64.readSome(8, 4, 10000);
    QVERIFY(c64.closeChannel(8, 4));
    QCOMPARE(back.end, Commodore::End::Eoi);
    QCOMPARE(back.data, text + more);

    if (!image.isEmpty()) {
        QCOMPARE(c64.load(QByteArrayLiteral("_"), 8).end, Commodore::End::Eoi);
        // Another program reads the entry as a SEQ file of the whole length.
        const Cc1541Listing listing = cc1541List(m_rig->path(QString::fromLatin1(image)));
        QCOMPARE(listing.types.value(name), QByteArrayLiteral("seq"));
        QCOMPARE(listing.blocks.value(name), (text.size() + more.size() + 253) / 254);
    }
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
}

// A multi-disk loader sends I after asking for the next disk: the image stays mounted and the status is 00;
// the drive's reset (UJ) keeps it too and answers with the DOS version.
void tst_Board::initializeBetweenTwoLoads()
{
    Commodore& c64 = m_rig->computer;
    QVERIFY2(c64.load(QByteArrayLiteral("DISK.D64"), 8).end == Commodore::End::Eoi, qPrintable(describe(c64)));
    QCOMPARE(c64.load(QByteArrayLiteral("D254"), 8).data, patterned(254, 255));
    QVERIFY(c64.command(QByteArrayLiteral("I"), 8));
    const QByteArray initialized = c64.readStatus(8).data;
    QVERIFY2(initialized.startsWith("00,"), initialized.constData());
    QCOMPARE(c64.load(QByteArrayLiteral("D508"), 8).data, patterned(508, 509));
    QVERIFY(c64.command(QByteArrayLiteral("UJ"), 8));
    const QByteArray reset = c64.readStatus(8).data;
    QVERIFY2(reset.startsWith("73,VELDRIN"), reset.constData());
    QCOMPARE(c64.load(QByteArrayLiteral("D1"), 8).data, patterned(1, 2));
    QCOMPARE(c64.load(QByteArrayLiteral("_"), 8).end, Commodore::End::Eoi);
    QVERIFY(c64.closeChannel(8, 15));
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
}

void tst_Board::readerTakesAFewBytesAtATime()
{
    Commodore& c64 = m_rig->computer;
    QVERIFY(c64.openChannel(8, 2, QByteArrayLiteral("F508.PRG,P,R")));
    QByteArray got;
    for (int round = 0; round < 200 && got.size() < 508; ++round) {
        const Commodore::Transfer t = c64.readSome(8, 2, 1 + round % 7);
        got += t.data;
        if (t.end != Commodore::End::Eoi)
            break;
    }
    QVERIFY(c64.closeChannel(8, 2));
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
    QCOMPARE(got, patterned(508, 508));
}

void tst_Board::blockChannelAnswersWithAnError()
{
    // A C128 at start-up asks for a block buffer; an error at once, not a hang.
    Commodore& c64 = m_rig->computer;
    QVERIFY(c64.openChannel(8, 13, QByteArrayLiteral("#")));
    QCOMPARE(c64.readSome(8, 13, 1).end, Commodore::End::TimedOut);
    const Commodore::Transfer status = c64.readStatus(8);
    QVERIFY2(status.data.startsWith("70,"), status.data.constData());
    QVERIFY(c64.closeChannel(8, 13));
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
}

void tst_Board::c128StartUp()
{
    // After its reset a C128 reads the boot sector: a buffer channel, U1 on the command channel, GET#.
    // A drive without block access must say so at once; waiting would leave the C128 at its start screen.
    Commodore& c64 = m_rig->computer;
    c64.resetPulse(20000);
    // Its reset also takes ATN low, high, and low again for the first command.
    m_rig->board.pull(BusLine::Atn, true);
    c64.idle(200);
    m_rig->board.pull(BusLine::Atn, false);
    c64.idle(200);
    const double start = m_rig->board.nowUs();
    QVERIFY(c64.openChannel(8, 13, QByteArrayLiteral("#")));
    QVERIFY(c64.command(QByteArrayLiteral("U1 13 0 1 0"), 8));
    QCOMPARE(c64.readSome(8, 13, 256).end, Commodore::End::TimedOut);
    const Commodore::Transfer status = c64.readStatus(8);
    QVERIFY(c64.closeChannel(8, 13));
    QVERIFY(c64.closeChannel(8, 15));
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
    // Whatever error the host names for the block read, it is one, and it came at once.
    QVERIFY2(!status.data.startsWith("00,") && status.data.endsWith('\r'), status.data.constData());
    QVERIFY2(m_rig->board.nowUs() - start < 1e6, "a second or more for the boot sector's refusal");
}

void tst_Board::atnInsideAByte()
{
    Commodore& c64 = m_rig->computer;
    c64.atnInsideByte = 300;
    const Commodore::Transfer t = c64.load(QByteArrayLiteral("F508.PRG"), 8);
    QCOMPARE(c64.atnInsideByte, -1);
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
    QCOMPARE(t.data, patterned(508, 508));
}

void tst_Board::atnWhileTheBoardWaitsForTheHost_data()
{
    QTest::addColumn<int>("atByte");
    QTest::addColumn<bool>("abandon");
    // 252 is the first byte of the second chunk: with a host slower than the first chunk's 320 ms on the bus,
    // the board is still waiting for it.
    for (int at : {1, 252, 253})
        for (bool abandon : {false, true})
            QTest::addRow("%s at %d", abandon ? "abandoned" : "resumed", at) << at << abandon;
}

void tst_Board::atnWhileTheBoardWaitsForTheHost()
{
    QFETCH(int, atByte);
    QFETCH(bool, abandon);
    Commodore& c64 = m_rig->computer;
    m_rig->board.setHostLatencyUs(500000);
    c64.atnBeforeByte = atByte;
    c64.abandon = abandon;
    const Commodore::Transfer t = c64.load(QByteArrayLiteral("F3000.PRG"), 8);
    m_rig->board.setHostLatencyUs(0);
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
    QCOMPARE(c64.deviceWasGettingReady, atByte == 252);
    const QByteArray file = patterned(3000, 3000);
    QCOMPARE(t.data, abandon ? file.left(atByte) : file);
    // Whatever was still coming for the abandoned load is not mistaken for the next one.
    QCOMPARE(c64.load(QByteArrayLiteral("F508.PRG"), 8).data, patterned(508, 508));
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
}

void tst_Board::abandonedListing_data()
{
    QTest::addColumn<int>("atByte");
    // In the load address, in a line's link, number and text, and at the end of the header line.
    for (int at : {1, 3, 5, 12, 33})
        QTest::addRow("at %d", at) << at;
}

void tst_Board::abandonedListing()
{
    QFETCH(int, atByte);
    Commodore& c64 = m_rig->computer;
    const QByteArray whole = c64.load(QByteArrayLiteral("$"), 8).data;
    c64.atnBeforeByte = atByte;
    c64.abandon = true;
    QCOMPARE(c64.load(QByteArrayLiteral("$"), 8).data, whole.left(atByte));
    QCOMPARE(c64.load(QByteArrayLiteral("F255.PRG"), 8).data, patterned(255, 255));
    QCOMPARE(c64.load(QByteArrayLiteral("$"), 8).data, whole);
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
}

void tst_Board::computerTimings_data()
{
    QTest::addColumn<double>("setupUs");
    QTest::addColumn<double>("validUs");
    QTest::addColumn<double>("responseUs");
    QTest::addColumn<double>("badlineUs");
    QTest::addColumn<int>("sprites");
    QTest::addRow("fastest the table allows") << 20.0 << 20.0 << 0.0 << 0.0 << 0;
    QTest::addRow("a C64's usual pace") << 70.0 << 20.0 << 30.0 << 0.0 << 0;
    QTest::addRow("a slow listener") << 70.0 << 60.0 << 150.0 << 0.0 << 0;
    QTest::addRow("a C64 blind during video DMA") << 70.0 << 20.0 << 30.0 << 43.6 << 0;
    QTest::addRow("badlines and eight sprites") << 20.0 << 20.0 << 0.0 << 43.6 << 8;
}

void tst_Board::computerTimings()
{
    QFETCH(double, setupUs);
    QFETCH(double, validUs);
    QFETCH(double, responseUs);
    QFETCH(double, badlineUs);
    QFETCH(int, sprites);
    if (controllerUnderTest() != Commodore::Controller::Kernal)
        QSKIP("the C64's own pace");
    Commodore& c64 = m_rig->computer;
    const Commodore::Timing before = c64.timing;
    c64.timing.badlineUs = badlineUs;
    c64.timing.sprites = sprites;
    c64.timing.bitSetupUs = setupUs;
    c64.timing.bitValidUs = validUs;
    c64.timing.listenerResponseUs = responseUs;
    const QByteArray bytes = patterned(400, int(setupUs + responseUs));
    const bool saved = c64.save(QByteArrayLiteral("@0:PACE"), 8, bytes);
    const Commodore::Transfer back = c64.load(QByteArrayLiteral("PACE"), 8);
    c64.timing = before;
    QVERIFY(saved);
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
    QCOMPARE(m_rig->readFile(QStringLiteral("PACE")), bytes);
    QCOMPARE(back.data, bytes);
}

void tst_Board::atnStepStalls_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("step");
    QTest::addColumn<double>("us");
    using Step = Commodore::Step;
    const struct
    {
        const char* name;
        Step step;
    } steps[] = {{"after ATN", Step::AtnPulled},
                 {"between ATN and CLK", Step::BeforeClock},
                 {"before the first bit", Step::BeforeFirstBit},
                 {"after ATN is released", Step::AtnReleased},
                 {"inside the turnaround", Step::Turnaround}};
    const struct
    {
        const char* name;
        int command;
    } commands[] = {{"LISTEN", 0x20}, {"TALK", 0x40}, {"UNLISTEN", 0x3F}, {"UNTALK", 0x5F}};
    for (const auto& command : commands)
        for (const auto& step : steps) {
            if (step.step == Step::Turnaround && command.command != 0x40)
                continue;
            for (double us : {10.0, 30.0, 45.0, 65.0, 100.0})
                QTest::addRow("%s, %s, %g us", command.name, step.name, us) << command.command << int(step.step) << us;
        }
}

// A computer stopped at any step of an ATN sequence (a badline with sprites, an interrupt of its own) still
// finds the drive there: each step of every command of a LOAD, for as long as the bus allows.
void tst_Board::atnStepStalls()
{
    QFETCH(int, command);
    QFETCH(int, step);
    QFETCH(double, us);
    Commodore& c64 = m_rig->computer;
    if (c64.controller != Commodore::Controller::Kernal && Commodore::Step(step) == Commodore::Step::BeforeClock)
        QSKIP("this controller takes ATN and CLK together");
    c64.stall = {Commodore::Step(step), uint8_t(command), us};
    const Commodore::Transfer t = c64.load(QByteArrayLiteral("F1.PRG"), 8);
    const bool saved = c64.save(QByteArrayLiteral("@0:STALLED"), 8, patterned(3, command + step));
    c64.stall = {};
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
    QCOMPARE(t.end, Commodore::End::Eoi);
    QCOMPARE(t.data, patterned(1, 1));
    QVERIFY(saved);
    QCOMPARE(m_rig->readFile(QStringLiteral("STALLED")), patterned(3, command + step));
}

void tst_Board::clockLateAfterAtn_data()
{
    QTest::addColumn<double>("clockAfterAtnUs");
    // With ATN, as a C64 does, and as late as a computer that looks for its device 1 ms after CLK may.
    for (double us : {0.0, 22.0, 300.0, 950.0})
        QTest::addRow("%g us", us) << us;
}

// However late after ATN the computer takes CLK, the drive holds DATA until a byte is offered.
void tst_Board::clockLateAfterAtn()
{
    QFETCH(double, clockAfterAtnUs);
    Commodore& c64 = m_rig->computer;
    if (c64.controller != Commodore::Controller::Kernal)
        QSKIP("this controller takes ATN and CLK together");
    const Commodore::Timing before = c64.timing;
    c64.timing.clockAfterAtnUs = clockAfterAtnUs;
    const Commodore::Transfer t = c64.load(QByteArrayLiteral("F255.PRG"), 8);
    const Commodore::Transfer status = c64.readStatus(8);
    c64.timing = before;
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
    QCOMPARE(t.data, patterned(255, 255));
    QVERIFY2(status.data.startsWith("00,"), status.data.constData());
}

void tst_Board::bitsSurviveStalls_data()
{
    QTest::addColumn<double>("badlineUs");
    QTest::addColumn<int>("sprites");
    // Stalls of one length every eight raster lines meet every point of the bits over a few hundred bytes.
    QTest::addRow("badlines") << 43.6 << 0;
    QTest::addRow("badlines and eight sprites") << 43.6 << 8;
    QTest::addRow("56 us") << 56.0 << 0;
    QTest::addRow("65 us") << 65.0 << 0;
}

// Every bit the drive sends stays long enough for a C64 that the video chip stopped for up to 65 µs.
void tst_Board::bitsSurviveStalls()
{
    QFETCH(double, badlineUs);
    QFETCH(int, sprites);
    Commodore& c64 = m_rig->computer;
    if (c64.controller != Commodore::Controller::Kernal)
        QSKIP("a C64's video chip");
    const Commodore::Timing before = c64.timing;
    c64.timing.badlineUs = badlineUs;
    c64.timing.sprites = sprites;
    const Commodore::Transfer t = c64.load(QByteArrayLiteral("F508.PRG"), 8);
    const Commodore::Transfer listing = c64.load(QByteArrayLiteral("$"), 8);
    c64.timing = before;
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
    QCOMPARE(t.data, patterned(508, 508));
    QCOMPARE(listing.end, Commodore::End::Eoi);
    QCOMPARE(listing.data, c64.load(QByteArrayLiteral("$"), 8).data);
}

void tst_Board::closeThenAtnAtAnyDistance_data()
{
    QTest::addColumn<double>("gapUs");
    for (double gap : {0.0, 5.0, 20.0, 97.0})
        QTest::addRow("%g us", gap) << gap;
}

// The CLOSE of a written file is done however soon the next ATN follows it: the file is on the disk at once.
void tst_Board::closeThenAtnAtAnyDistance()
{
    QFETCH(double, gapUs);
    Commodore& c64 = m_rig->computer;
    const QString name = QStringLiteral("GAP%1").arg(int(gapUs));
    const QByteArray text = patterned(300, int(gapUs));
    QFile::remove(m_rig->path(name + QStringLiteral(".seq")));
    QVERIFY(c64.openChannel(8, 3, name.toLatin1() + ",S,W"));
    QVERIFY(c64.print(8, 3, text));
    const Commodore::Timing before = c64.timing;
    c64.timing.closeGapUs = gapUs;
    c64.timing.callGapUs = gapUs;
    const bool closed = c64.closeChannel(8, 3);
    c64.timing = before;
    QVERIFY(closed);
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
    QCOMPARE(m_rig->readFile(name + QStringLiteral(".seq")), text);
    // And the drive still answers as before.
    QVERIFY2(c64.readStatus(8).data.startsWith("00,"), qPrintable(describe(c64)));
}

void tst_Board::byteNotAcceptedIsAFrameError()
{
    Commodore& c64 = m_rig->computer;
    const size_t from = m_rig->board.sentToHost().size();
    c64.refuseByte = 100;
    const Commodore::Transfer t = c64.load(QByteArrayLiteral("F508.PRG"), 8);
    QCOMPARE(c64.refuseByte, -1);
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
    QVERIFY(m_rig->board.sentToHost().find("DWIFrame error after bytes: 100\r", from) != std::string::npos);
    // The byte that was not taken comes again with the next TALK.
    QCOMPARE(t.data, patterned(508, 508));
}

void tst_Board::resetDuringALoad()
{
    Commodore& c64 = m_rig->computer;
    c64.resetAfterBytes = 600;
    QCOMPARE(c64.load(QByteArrayLiteral("F3000.PRG"), 8).end, Commodore::End::Reset);
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
    m_rig->computer.idle(5000);
    QVERIFY(m_rig->board.sentToHost().find("DWIReset by the computer\r") != std::string::npos);
    // The next load starts clean.
    const Commodore::Transfer t = c64.load(QByteArrayLiteral("F3000.PRG"), 8);
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
    QCOMPARE(t.data, patterned(3000, 3000));
}

void tst_Board::otherDeviceAndPins()
{
    // Device 9 on pins of the other port, SRQ on the LED's pin 13 (the LED then stays dark): all of it from
    // the host's settings.
    BoardRig rig;
    BoardSettings settings;
    settings.device = 9;
    const int pins[5] = {8, 12, 11, 10, 13};
    std::copy(pins, pins + 5, settings.pins);
    const QString error = rig.start(settings, firmware115k);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    rig.computer.controller = controllerUnderTest();
    QVERIFY(rig.writeFile(QStringLiteral("NINE"), patterned(300, 9)));
    QCOMPARE(rig.computer.load(QByteArrayLiteral("NINE"), 8).end, Commodore::End::NotPresent);
    const Commodore::Transfer t = rig.computer.load(QByteArrayLiteral("NINE"), 9);
    QVERIFY2(rig.computer.violations().isEmpty(), qPrintable(describe(rig.computer)));
    QCOMPARE(t.data, patterned(300, 9));
    QVERIFY(!rig.board.ledOn());
    QVERIFY(rig.board.droveHigh().empty());
}

// The firmware's traffic recorded by the program (--record) replays against a fresh host: every answer as
// recorded. A copy of the folder as it was at the start is what the replay serves.
void tst_Board::recordedTrafficReplays()
{
    BoardRig rig;
    QVERIFY(rig.writeFile(QStringLiteral("GAME"), patterned(3000, 4)));
    QVERIFY(rig.writeFile(QStringLiteral("VICTIM"), QByteArrayLiteral("xy")));
    const QString start = rig.root.filePath(QStringLiteral("start"));
    QDir().mkpath(start);
    for (const QString& name : QDir(rig.folder).entryList(QDir::Files))
        QVERIFY(QFile::copy(rig.path(name), QDir(start).filePath(name)));
    const QString trace = rig.root.filePath(QStringLiteral("board.trace"));
    const QString error = rig.start(BoardSettings(), firmware115k, {QStringLiteral("--record"), trace});
    QVERIFY2(error.isEmpty(), qPrintable(error));

    Commodore& c64 = rig.computer;
    c64.controller = controllerUnderTest();
    QCOMPARE(c64.load(QByteArrayLiteral("GAME"), 8).data, patterned(3000, 4));
    QCOMPARE(c64.load(QByteArrayLiteral("$"), 8).end, Commodore::End::Eoi);
    QVERIFY(c64.save(QByteArrayLiteral("SAVED"), 8, patterned(700, 3)));
    QVERIFY(c64.command(QByteArrayLiteral("S:VICTIM"), 8));
    QVERIFY(c64.readStatus(8).data.startsWith("01,"));
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
    // The recording hands its buffer on now and then, to a writer that gives way to busier work; the program
    // may go once the answer to the last request, the status, is in the file.
    const auto recorded = [&trace] {
        QFile file(trace);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(recorded().contains("|:01,"), 20000);
    QVERIFY(rig.host->terminate());

    const TraceReplay::Result result = TraceReplay::replayFile(trace, start);
    QVERIFY2(result.ok, qPrintable(result.report()));
    QVERIFY(result.recordsPlayed > 20);
}

// The test plays the host itself on the program's end of the pseudo-terminal.
class ScriptedHost
{
public:
    PtyPair pty;
    AvrBoard board;
    int fd = -1;

    bool start()
    {
        std::string error;
        if (!pty.isValid() || !board.load(firmware115k.toStdString(), 115200, &error))
            return false;
        fd = ::open(QFile::encodeName(pty.slavePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        board.attachHost(pty.masterFd());
        board.setHostPatience(0);
        return fd >= 0;
    }
    ~ScriptedHost()
    {
        if (fd >= 0)
            ::close(fd);
    }
    void reply(const QByteArray& bytes) { QVERIFY(::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size()); }
    int count(const std::string& text, size_t from = 0) const
    {
        int n = 0;
        for (size_t at = board.sentToHost().find(text, from); at != std::string::npos;
             at = board.sentToHost().find(text, at + 1))
            ++n;
        return n;
    }
    bool runUntilSent(const std::string& text, double seconds, int times = 1)
    {
        return board.runUntil([&] { return count(text) >= times; }, board.cycle() + uint64_t(seconds * AvrBoard::hz));
    }
    // LED changes within the next stretch of simulated time.
    int ledChanges(double seconds)
    {
        int changes = 0;
        bool lit = board.ledOn();
        board.runUntil(
            [&] {
                if (board.ledOn() != lit) {
                    lit = !lit;
                    ++changes;
                }
                return false;
            },
            board.cycle() + uint64_t(seconds * AvrBoard::hz));
        return changes;
    }
};

void tst_Board::handshakeRefusalAndPinsFromTheReply()
{
    if (controllerUnderTest() != Commodore::Controller::Kernal)
        QSKIP("the board and its host alone");
    ScriptedHost host;
    QVERIFY(host.start());
    const std::string announce = "connect_arduino:2\r";
    QVERIFY(host.runUntilSent(announce, 0.5));
    // Unanswered, the board announces itself about once a second, blinking slowly.
    const int slow = host.ledChanges(2.2);
    QCOMPARE(host.count(announce), 3);
    QVERIFY2(slow >= 3 && slow <= 6, qPrintable(QString::number(slow)));
    // Refused, it asks again only after a few seconds and flickers meanwhile.
    host.reply("NOK>\r");
    QVERIFY(host.runUntilSent(announce, 1.2, 4));
    const int fast = host.ledChanges(3.0);
    QCOMPARE(host.count(announce), 4);
    QVERIFY2(fast >= 15, qPrintable(QString::number(fast)));
    QVERIFY(host.runUntilSent(announce, 3.0, 5));

    // Accepted with other pins and device 10: the bus is answered on those pins, the LED is on.
    host.board.setPins(8, 9, 10, 11, 12);
    host.reply("OK>10|8|9|10|11|12|2026-03-07.21:05:09\r");
    QVERIFY(host.runUntilSent("DIBSRQ pin 12\r", 0.5));
    QVERIFY(host.count("DSBConnected as device 10\r") == 1);
    QVERIFY(host.count("!BBOARD\r") == 1 && host.count("!IIEC\r") == 1);
    host.board.runFor(AvrBoard::hz / 100);
    QVERIFY(host.board.ledOn());
    host.board.pull(BusLine::Clock, true);
    host.board.pull(BusLine::Atn, true);
    const uint64_t atn = host.board.cycle();
    QVERIFY(host.board.runUntil([&] { return host.board.boardPulls(BusLine::Data); }, atn + 1000 * AvrBoard::cyclesPerUs));
    host.board.pull(BusLine::Atn, false);
    host.board.pull(BusLine::Clock, false);
    QVERIFY(host.board.runUntil([&] { return !host.board.boardPulls(BusLine::Data); }, host.board.cycle() + AvrBoard::hz / 100));
}

void tst_Board::hostThatStopsAnsweringReleasesTheBus()
{
    ScriptedHost host;
    QVERIFY(host.start());
    QVERIFY(host.runUntilSent("connect_arduino:2\r", 0.5));
    host.board.setPins(5, 4, 3, 7, 2);
    host.reply("OK>8|5|4|3|7|2|2026-03-07.21:05:09\r");
    QVERIFY(host.runUntilSent("DIBSRQ pin 2\r", 0.5));
    // LOAD: the open request goes out and nothing comes back.
    Commodore c64(host.board);
    c64.controller = controllerUnderTest();
    const Commodore::Transfer t = c64.load(QByteArrayLiteral("ANYTHING"), 8);
    QVERIFY(t.end != Commodore::End::Eoi);
    QVERIFY(t.data.isEmpty());
    QVERIFY(host.runUntilSent("DEBThe host did not answer\r", 0.1));
    // The board lets go of the bus and looks for the host again.
    QVERIFY(host.runUntilSent("connect_arduino:2\r", 2.0, 2));
    QVERIFY(!host.board.boardPulls(BusLine::Data) && !host.board.boardPulls(BusLine::Clock));
    QCOMPARE(c64.load(QByteArrayLiteral("ANYTHING"), 8).end, Commodore::End::NotPresent);
}

void tst_Board::jiffyDosTransfers_data()
{
    QTest::addColumn<int>("variant");
    QTest::addRow("C64 ROM") << 0;
    QTest::addRow("open-roms NTSC") << 1;
    QTest::addRow("earliest changes") << 2;
    QTest::addRow("latest changes") << 3;
    QTest::addRow("narrowest windows") << 4;
}

// A JiffyDOS computer: every transfer in its fast bytes, each window kept with margin on both sides.
void tst_Board::jiffyDosTransfers()
{
    QFETCH(int, variant);
    if (controllerUnderTest() != Commodore::Controller::Kernal)
        QSKIP("JiffyDOS is a ROM of the computer");
    Commodore& c64 = m_rig->computer;
    c64.jiffyDos = true;
    const Commodore::JiffyTiming timings[] = {Commodore::JiffyTiming::c64Rom(), Commodore::JiffyTiming::openRomsNtsc(),
                                              Commodore::JiffyTiming::earliestChanges(),
                                              Commodore::JiffyTiming::latestChanges(),
                                              Commodore::JiffyTiming::narrowestWindows()};
    c64.jiffy = timings[variant];
    struct Restore
    {
        Commodore& c;
        ~Restore()
        {
            c.jiffyDos = false;
            c.jiffy = Commodore::JiffyTiming();
        }
    } restore {c64};

    for (int size : {0, 1, 2, 3, 254, 255, 256, 3000}) {
        const QByteArray name = QByteArrayLiteral("F%1.PRG").replace("%1", QByteArray::number(size));
        c64.jiffyAnswers.clear();
        const Commodore::Transfer t = c64.load(name, 8);
        QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
        // LISTEN for the OPEN, TALK for the data (the ROM's LOAD: TALK for the load address, TALK for the
        // rest in blocks), LISTEN for the CLOSE: each asked and answered.
        const bool blocks = c64.jiffy.loadProtocol && size > 2;
        QCOMPARE(c64.jiffyAnswers, QByteArray(blocks ? "(HH(" : "(H("));
        QCOMPARE(c64.jiffyLoadBlocks > 0, blocks);
        QCOMPARE(t.data, patterned(size, size));
        QCOMPARE(t.end, size == 0 ? Commodore::End::TimedOut : Commodore::End::Eoi);
    }

    const size_t from = m_rig->board.receivedFromHost().size();
    const Commodore::Transfer listing = c64.load(QByteArrayLiteral("$"), 8);
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
    // A listing goes byte by byte, as the ROM asks for it.
    QCOMPARE(c64.jiffyLoadBlocks, 0);
    bool complete = false;
    QCOMPARE(listing.data, programFromRecords(m_rig->board.receivedFromHost(), from, &complete));
    QVERIFY(complete);

    const QByteArray missing = c64.load(QByteArrayLiteral("NO SUCH FILE"), 8).data;
    QVERIFY(missing.isEmpty());
    const Commodore::Transfer status = c64.readStatus(8);
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
    QCOMPARE(status.end, Commodore::End::Eoi);
    QVERIFY2(status.data.startsWith("62,") && status.data.endsWith('\r'), status.data.constData());

    // Every byte value both ways: SAVE, then LOAD of what was saved.
    QByteArray everyByte(2, '\0');
    for (int i = 0; i < 600; ++i)
        everyByte.append(char(i * 37 + i / 256));
    QFile::remove(m_rig->path(QStringLiteral("JIFFY SAVED")));
    QFile::remove(m_rig->path(QStringLiteral("JIFFY RENAMED")));
    QVERIFY2(c64.save(QByteArrayLiteral("JIFFY SAVED"), 8, everyByte), qPrintable(describe(c64)));
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
    QCOMPARE(m_rig->readFile(QStringLiteral("JIFFY SAVED")), everyByte);
    QCOMPARE(c64.load(QByteArrayLiteral("JIFFY SAVED"), 8).data, everyByte);

    // A command and its answer.
    QVERIFY(c64.command(QByteArrayLiteral("R0:JIFFY RENAMED=JIFFY SAVED"), 8));
    QVERIFY2(c64.readStatus(8).data.startsWith("00,"), qPrintable(describe(c64)));
    QVERIFY(QFile::exists(m_rig->path(QStringLiteral("JIFFY RENAMED"))));
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
}

// Only a TALK or LISTEN to the board's own address is answered; a computer asking another device, and one
// that does not ask, gets the standard protocol.
void tst_Board::jiffyDosAnswersOnlyItsTalkAndListen()
{
    if (controllerUnderTest() != Commodore::Controller::Kernal)
        QSKIP("JiffyDOS is a ROM of the computer");
    Commodore& c64 = m_rig->computer;
    c64.jiffyDos = true;
    c64.jiffyAnswers.clear();
    // LISTEN 9, CLOSE, UNLISTEN; TALK 9 (nobody takes CLK), UNTALK: nothing answered.
    QVERIFY(c64.closeChannel(9, 2));
    QVERIFY(!c64.readSome(9, 15, 1).data.size());
    c64.clearViolations();
    QCOMPARE(c64.jiffyAnswers, QByteArray());
    QVERIFY(!c64.jiffySession());
    // The board's status: TALK answered, the secondary address and UNTALK not.
    const Commodore::Transfer status = c64.readStatus(8);
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
    QCOMPARE(status.end, Commodore::End::Eoi);
    QVERIFY2(status.data.endsWith('\r') && status.data.count(',') == 3, status.data.constData());
    QCOMPARE(c64.jiffyAnswers, QByteArray("\x48"));
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
    // The same computer without JiffyDOS right after: the session is a standard one.
    c64.jiffyDos = false;
    const Commodore::Transfer t = c64.load(QByteArrayLiteral("F255.PRG"), 8);
    QVERIFY(!c64.jiffySession());
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
    QCOMPARE(t.data, patterned(255, 255));
}

// The host stops answering in the middle of a LOAD: the computer waiting between blocks hears of an error,
// not of the file's end.
void tst_Board::jiffyDosLoadOfAHostThatStopsEndsInError()
{
    if (controllerUnderTest() != Commodore::Controller::Kernal)
        QSKIP("JiffyDOS is a ROM of the computer");
    BoardRig rig;
    const QString error = rig.start(BoardSettings(), firmware115k);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(rig.writeFile(QStringLiteral("BIG"), patterned(20480, 9)));
    Commodore& c64 = rig.computer;
    c64.jiffyDos = true;
    const pid_t host = pid_t(rig.host->pid());
    c64.afterLoadByte = [&rig, host](int bytes) {
        if (bytes == 600) {
            ::kill(host, SIGSTOP);
            rig.board.setHostPatience(0);
        }
    };
    const Commodore::Transfer t = c64.load(QByteArrayLiteral("BIG"), 8);
    ::kill(host, SIGCONT);
    // The board then looks for its host again and leaves the bus: the UNTALK finds nobody.
    for (const QString& violation : c64.violations())
        QVERIFY2(violation.contains(QLatin1String("command byte 5f")), qPrintable(violation));
    QVERIFY(c64.jiffyLoadBlocks > 0);
    QCOMPARE(t.streamEnd, Commodore::End::TimedOut);
    QVERIFY2(t.data.size() >= 600 && t.data.size() < 20480, qPrintable(QString::number(t.data.size())));
    QCOMPARE(t.data, patterned(20480, 9).left(t.data.size()));
}

void tst_Board::jiffyDosOffFromTheAcceptReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("answered");
    QTest::newRow("a reply without the field") << QByteArrayLiteral("OK>8|5|4|3|7|2|2026-03-07.21:05:09\r") << true;
    QTest::newRow("on") << QByteArrayLiteral("OK>8|5|4|3|7|2|2026-03-07.21:05:09|1\r") << true;
    QTest::newRow("off") << QByteArrayLiteral("OK>8|5|4|3|7|2|2026-03-07.21:05:09|0\r") << false;
    QTest::newRow("off, fields after it") << QByteArrayLiteral("OK>8|5|4|3|7|2|2026-03-07.21:05:09|0|9|x\r") << false;
}

// The host's setting in the accept reply: off, a JiffyDOS computer's LISTEN is not answered.
void tst_Board::jiffyDosOffFromTheAcceptReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, answered);
    if (controllerUnderTest() != Commodore::Controller::Kernal)
        QSKIP("JiffyDOS is a ROM of the computer");
    ScriptedHost host;
    QVERIFY(host.start());
    QVERIFY(host.runUntilSent("connect_arduino:", 0.5));
    host.board.setPins(5, 4, 3, 7, 2);
    host.reply(reply);
    QVERIFY(host.runUntilSent("DIBSRQ pin 2\r", 0.5));
    QCOMPARE(host.count("DIBJiffyDOS off\r"), answered ? 0 : 1);
    Commodore c64(host.board);
    c64.jiffyDos = true;
    QVERIFY(c64.closeChannel(8, 2));
    QVERIFY2(c64.violations().isEmpty(), qPrintable(describe(c64)));
    QCOMPARE(c64.jiffyAnswers, answered ? QByteArray("(") : QByteArray());
}

void tst_Board::measureLoad_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("latencyUs");
    QTest::addColumn<double>("badlineUs");
    QTest::addColumn<int>("sprites");
    QTest::addColumn<bool>("jiffyDos");
    QTest::addColumn<int>("size");
    for (int baud : {115200, 500000}) {
        QTest::addRow("%d baud", baud) << baud << 0 << 0.0 << 0 << false << 8192;
        // A USB serial adapter delivers each answer about a millisecond late.
        QTest::addRow("%d baud, 1 ms USB latency", baud) << baud << 1000 << 0.0 << 0 << false << 8192;
    }
    // A C64 as it is: its video chip stops it on every badline, and longer with sprites on.
    QTest::addRow("115200 baud, badlines") << 115200 << 0 << 43.6 << 0 << false << 8192;
    QTest::addRow("115200 baud, badlines and eight sprites") << 115200 << 0 << 43.6 << 8 << false << 8192;
    // JiffyDOS against the standard protocol on the same file; at 500000 baud the host's bytes arrive while
    // the board moves bus bytes with its interrupts off.
    QTest::addRow("115200 baud, 20 KiB") << 115200 << 0 << 43.6 << 0 << false << 20480;
    QTest::addRow("115200 baud, JiffyDOS, 20 KiB") << 115200 << 0 << 43.6 << 0 << true << 20480;
    QTest::addRow("500000 baud, JiffyDOS, 20 KiB") << 500000 << 0 << 43.6 << 0 << true << 20480;
    QTest::addRow("115200 baud, JiffyDOS, 1 ms USB latency, sprites") << 115200 << 1000 << 43.6 << 8 << true << 8192;
}

void tst_Board::measureLoad()
{
    QFETCH(int, baud);
    QFETCH(int, latencyUs);
    QFETCH(double, badlineUs);
    QFETCH(int, sprites);
    QFETCH(bool, jiffyDos);
    QFETCH(int, size);
    if ((badlineUs > 0 || jiffyDos) && controllerUnderTest() != Commodore::Controller::Kernal)
        QSKIP("a C64's video chip and ROM");
    BoardRig rig;
    rig.board.setHostLatencyUs(uint32_t(latencyUs));
    BoardSettings settings;
    settings.baud = baud;
    const QString error = rig.start(settings, baud == 115200 ? firmware115k : firmware500k);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    rig.computer.controller = controllerUnderTest();
    rig.computer.timing.badlineUs = badlineUs;
    rig.computer.timing.sprites = sprites;
    rig.computer.jiffyDos = jiffyDos;
    const QByteArray bytes = patterned(size, 5);
    QVERIFY(rig.writeFile(QStringLiteral("BIG"), bytes));
    const Commodore::Transfer t = rig.computer.load(QByteArrayLiteral("BIG"), 8);
    QVERIFY2(rig.computer.violations().isEmpty(), qPrintable(describe(rig.computer)));
    QCOMPARE(t.data, bytes);
    const double seconds = (t.endUs - t.startUs) / 1e6;
    qInfo("LOAD of %d bytes at %d baud%s, %d us latency: %.2f s simulated, %.0f bytes/s, waiting for the board %.1f%% of it; "
          "worst ATN response %.0f us, worst frame handshake %.0f us",
          int(bytes.size()), baud, jiffyDos ? " with JiffyDOS" : "", latencyUs, seconds, bytes.size() / seconds,
          100 * t.waitedUs / (t.endUs - t.startUs), rig.computer.worstAtnResponseUs(),
          rig.computer.worstFrameHandshakeUs());
    const Commodore::Transfer listing = rig.computer.load(QByteArrayLiteral("$"), 8);
    QVERIFY2(rig.computer.violations().isEmpty(), qPrintable(describe(rig.computer)));
    QCOMPARE(listing.end, Commodore::End::Eoi);
    qInfo("LOAD\"$\" of %d bytes: %.0f bytes/s", int(listing.data.size()),
          listing.data.size() / ((listing.endUs - listing.startUs) / 1e6));

    // And the other way: the board receives 20 µs bits while its UART sends the W frames.
    const QByteArray saved = patterned(2048, 6);
    const double before = rig.board.nowUs();
    QVERIFY(rig.computer.save(QByteArrayLiteral("SAVED BIG"), 8, saved));
    const double saveSeconds = (rig.board.nowUs() - before) / 1e6;
    QVERIFY2(rig.computer.violations().isEmpty(), qPrintable(describe(rig.computer)));
    QCOMPARE(rig.readFile(QStringLiteral("SAVED BIG")), saved);
    qInfo("SAVE of %d bytes: %.2f s simulated, %.0f bytes/s", int(saved.size()), saveSeconds, saved.size() / saveSeconds);
}

QTEST_GUILESS_MAIN(tst_Board)
#include "tst_board.moc"

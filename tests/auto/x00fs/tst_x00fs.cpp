// Tests of the x00 driver: P00/S00/R00 headers on load and save, directly, through Channels and against cbmconvert.
#include "drivers/x00fs.h"
#include "folderfixture.h"
#include "iec/channels.h"
#include "logcapture.h"
#include "recordinglistener.h"
#include "x00maker.h"

#include <QtTest>

namespace {

using X00Maker::makeX00;

// Eight bytes of signature with its closing zero, 17 bytes of name and one last byte: 8 + 17 + 1 =
// 26. The file's data starts at this offset.
constexpr int headerSize = 26;

// Takes ints so that character codes, enum values and numbers above 127 can stand in one list
// without narrowing errors. Each is cut to one byte.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int v : values)
        result.append(static_cast<char>(v));
    return result;
}

// What the request layer does: one getc, then isEOF, until the end; bounded by the file's size.
QByteArray readToEnd(FileDriverBase& driver, int limit)
{
    // isEOF() is asked before each getc(), so an empty file gives no byte at all. Callers pass a
    // limit above the expected size: a driver that misses its end then returns too much and fails
    // the comparison, instead of looping forever.
    QByteArray data;
    for (int i = 0; i < limit && !driver.isEOF(); ++i)
        data.append(driver.getc());
    return data;
}

// Empty when the program is not on the search path; the tests that need it skip themselves then.
QString cbmconvertPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("cbmconvert"));
}

// Runs cbmconvert in folder; returns its exit code, or -1 when it did not run to the end.
int runCbmconvert(const QString& folder, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // Error messages land in the same output, which a caller can show on failure.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(cbmconvertPath(), arguments);
    // A start that fails, a run beyond 20 seconds and a crash all end here. As -1 is not 0, a
    // caller comparing with 0 fails in each case.
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    if (output)
        *output = process.readAll();
    return process.exitCode();
}

} // namespace

// Tests the driver at three levels. The first tests call x00FS directly on files built by
// makeX00() and check both the bytes and the exact log lines. The next ones send the same files
// through Channels, where open() and readChunks() play the board's side and a RecordingListener
// collects replies and events. The last ones exchange files with cbmconvert in both directions, so
// the format is not only checked against the project's own idea of it. Each test gets a new
// folder, Channels and listener.
class tst_x00FS : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensValidFile_data();
    void opensValidFile();
    void refusesMalformedFile_data();
    void refusesMalformedFile();
    void closeEndsTheMount();
    void reopeningStartsAfterTheHeader();

    void writesHeader_data();
    void writesHeader();
    void writeRefusals_data();
    void writeRefusals();

    void loadThroughChannels();
    void saveWhileCurrentThroughChannels();
    void malformedThroughChannelsKeepsServing_data();
    void malformedThroughChannelsKeepsServing();

    void loadsFilesMadeByCbmconvert_data();
    void loadsFilesMadeByCbmconvert();
    void cbmconvertReadsWrittenFile_data();
    void cbmconvertReadsWrittenFile();

private:
    QByteArray open(int channel, const QByteArray& name)
    {
        // Drops whatever earlier requests left behind, so that the return value is the answer to
        // this open alone.
        m_listener->take();
        m_channels->processOpenCommand(static_cast<unsigned char>(channel), name, false);
        return m_listener->take();
    }
    QByteArray readChunks(int maxChunks = 1000);

    // All three are owned by the test and live from init() to cleanup().
    FolderFixture* m_folder = nullptr;
    Channels* m_channels = nullptr;
    RecordingListener* m_listener = nullptr;
};

void tst_x00FS::init()
{
    // The folder comes first, because it becomes the current directory the tests hand to their
    // drivers.
    m_folder = new FolderFixture;
    m_channels = new Channels;
    m_listener = new RecordingListener;
    attach(*m_channels, m_listener);
}

void tst_x00FS::cleanup()
{
    // The listener is detached before either side is deleted, so neither is left with a pointer to
    // the other. The folder goes last, after Channels is gone.
    attach(*m_channels, nullptr);
    delete m_channels;
    delete m_listener;
    delete m_folder;
}

// Fetches a loaded file chunk by chunk and joins the data. A chunk is a type byte, a length byte
// and up to 254 bytes of data, so 300 bytes arrive as 254 and 46. QVERIFY cannot be used in a
// function that returns a value; trouble is returned as a text that no expected data matches.
QByteArray tst_x00FS::readChunks(int maxChunks)
{
    QByteArray data;
    for (int i = 0; i < maxChunks; ++i) {
        m_channels->processReadFileRequest(0);
        const QByteArray chunk = m_listener->take();
        // The size is tested first, as at(1) needs two bytes. The length goes through unsigned
        // char because 254 would be negative in a signed char.
        if (chunk.size() < 2 || chunk.size() != static_cast<unsigned char>(chunk.at(1)) + 2)
            return QByteArray("bad chunk");
        data.append(chunk.mid(2));
        // Asked only after the data is appended: the closing chunk carries data too.
        if (chunk.at(0) == 'E')
            return data;
    }
    return QByteArray("no end");
}

void tst_x00FS::opensValidFile_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("cbmName");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("loggedName");

    // The two bytes in front are a load address, low byte first: 0x0801.
    const QByteArray program = bytes({0x01, 0x08}) + FolderFixture::pattern(300);
    QTest::newRow("P00") << "GAME.P00" << QByteArray("GAME") << program << "GAME";
    QTest::newRow("S00") << "GAME.S00" << QByteArray("GAME") << QByteArray("SEQ DATA\r") << "GAME";
    QTest::newRow("R00") << "GAME.R00" << QByteArray("GAME") << FolderFixture::pattern(64) << "GAME";
    // Nothing follows the header, so the file opens, has size 0 and is at its end at once.
    QTest::newRow("header only") << "EMPTY.P00" << QByteArray("EMPTY") << QByteArray() << "EMPTY";
    // Leaves no room for a closing zero, so reading the name has to stop at the end of the field.
    QTest::newRow("name fills all 17 bytes") << "FULL.P00" << QByteArray("ABCDEFGHIJKLMNOPQ") << QByteArray("x")
                                             << "ABCDEFGHIJKLMNOPQ";
    // PETSCII bytes above 127 are characters one to one, not UTF-8.
    QTest::newRow("bytes above 127") << "PET.P00" << QByteArray("\xC1\xA0\xFF") << QByteArray("y")
                                     << QString::fromLatin1("\xC1\xA0\xFF");
    // A name is not required; the file opens all the same and an empty one is logged.
    QTest::newRow("empty name") << "NONAME.P00" << QByteArray() << QByteArray("z") << "";
}

void tst_x00FS::opensValidFile()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, cbmName);
    QFETCH(QByteArray, data);
    QFETCH(QString, loggedName);
    m_folder->write(fileName, makeX00(cbmName, data));

    LogCapture log;
    x00FS driver;
    driver.setCurrentDirectory(QDir::currentPath()); // the fixture's folder
    QVERIFY(driver.mountHostImage(fileName));
    QCOMPARE(driver.status(), static_cast<unsigned char>(FileDriverBase::FILE_OPEN));
    // Compares the whole list, so a second line in the log would fail as well.
    QCOMPARE(log.lines, QStringList{QStringLiteral("W X00FS|Opened x00 file %1, original CBM name is: %2.").arg(fileName, loggedName)});
    QCOMPARE(driver.openedFileName(), fileName);
    // The size the board is told is what it then receives: the header is not part of the file.
    QCOMPARE(int(driver.openedFileSize()), data.size());
    // Before the first getc() only the file without data is at its end.
    QCOMPARE(driver.isEOF(), data.isEmpty());
    // The limit is ten above the size, so that header bytes or a missed end would show up as extra
    // data.
    QCOMPARE(readToEnd(driver, data.size() + 10), data);
    QVERIFY(driver.isEOF());
}

void tst_x00FS::refusesMalformedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    // One byte short of a whole header, although the signature in it is right.
    QTest::newRow("25 bytes") << makeX00("GAME", QByteArray()).left(25);
    QTest::newRow("signature in lower case") << makeX00("GAME", "data", "c64file");
    // Has an X at offset 7, where the zero belongs. Filled up to 40 bytes, so it cannot be refused
    // for its length.
    QTest::newRow("signature without its zero") << QByteArray("C64FileXGAME").leftJustified(40, '\0');
    QTest::newRow("other signature") << makeX00("GAME", "data", "C64Filf");
    // At 102 bytes long enough for a header, so only the signature tells it apart.
    QTest::newRow("plain program file") << (bytes({0x01, 0x08}) + FolderFixture::pattern(100));
    QTest::newRow("empty file") << QByteArray();
}

void tst_x00FS::refusesMalformedFile()
{
    QFETCH(QByteArray, content);
    m_folder->write(QStringLiteral("BAD.P00"), content);

    LogCapture log;
    x00FS driver;
    driver.setCurrentDirectory(QDir::currentPath()); // the fixture's folder
    QVERIFY(!driver.fopen(QStringLiteral("BAD.P00")));
    QCOMPARE(log.lines, QStringList{QStringLiteral("W X00FS|Couldn't open file BAD.P00, it is not of P00/R00/S00 format.")});
    // Nothing of the refused file may remain: the status is 0, the driver reports the end, and the
    // header is blank instead of holding the bytes just read.
    QCOMPARE(driver.status(), static_cast<unsigned char>(0));
    QVERIFY(driver.isEOF());
    QCOMPARE(driver.header(), QByteArray(headerSize, '\0'));
    // The file was closed again: it can be replaced at once.
    QVERIFY(QFile::remove(m_folder->filePath(QStringLiteral("BAD.P00"))));
}

void tst_x00FS::closeEndsTheMount()
{
    m_folder->write(QStringLiteral("GAME.P00"), makeX00("GAME", "abc"));
    x00FS driver;
    driver.setCurrentDirectory(QDir::currentPath()); // the fixture's folder
    QVERIFY(driver.fopen(QStringLiteral("GAME.P00")));
    QCOMPARE(readToEnd(driver, 10), QByteArray("abc"));
    // False is the expected answer here, after reading to the end, and likewise in writesHeader()
    // after writing.
    QVERIFY(!driver.close());
    QCOMPARE(driver.status(), static_cast<unsigned char>(0));
    QVERIFY(driver.isEOF());

    // Captures from here on, since the successful open above logs a line of its own.
    LogCapture log;
    QVERIFY(!driver.fopen(QStringLiteral("MISSING.P00")));
    QVERIFY2(log.lines.isEmpty(), "a missing file is not a format problem");
}

void tst_x00FS::reopeningStartsAfterTheHeader()
{
    m_folder->write(QStringLiteral("A.P00"), makeX00("A", "first"));
    m_folder->write(QStringLiteral("B.S00"), makeX00("B", "second"));
    x00FS driver;
    driver.setCurrentDirectory(QDir::currentPath()); // the fixture's folder
    QVERIFY(driver.fopen(QStringLiteral("A.P00")));
    // One byte is taken, so the first file is open and part read when the second is opened.
    QCOMPARE(driver.getc(), 'f');
    // A second open without a close closes the first file and starts the second past its header.
    QVERIFY(driver.fopen(QStringLiteral("B.S00")));
    // Offset 8 is the start of the name field: the header now held is the second file's.
    QCOMPARE(driver.header().mid(8, 2), QByteArray("B\0", 2));
    QCOMPARE(readToEnd(driver, 20), QByteArray("second"));
}

void tst_x00FS::writesHeader_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("nameField");

    QTest::newRow("plain") << "GAME.P00" << QByteArray("GAME").leftJustified(17, '\0');
    // The first dot counts, not the last: "MY" is kept and "GAME" is lost.
    QTest::newRow("name cut at the first dot") << "MY.GAME.P00" << QByteArray("MY").leftJustified(17, '\0');
    // The field has 17 bytes but takes 16 characters, so a written name ends in at least one zero.
    QTest::newRow("20 characters keep 16") << "ABCDEFGHIJKLMNOPQRST.P00" << QByteArray("ABCDEFGHIJKLMNOP\0", 17);
    QTest::newRow("no ending") << "NOEXT" << QByteArray("NOEXT").leftJustified(17, '\0');
    // One byte per character, the way the header is read back.
    QTest::newRow("Latin-1 character") << QString::fromLatin1("\xC9T\xC9.P00") << QByteArray("\xC9T\xC9").leftJustified(17, '\0');
    // The two bytes are UTF-8 for one character, U+0416. It does not fit into a byte and becomes a
    // single question mark.
    QTest::newRow("character above 255") << QString::fromUtf8("\xD0\x96X.P00") << QByteArray("?X").leftJustified(17, '\0');
}

void tst_x00FS::writesHeader()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, nameField);

    x00FS driver;
    driver.setCurrentDirectory(QDir::currentPath()); // the fixture's folder
    QCOMPARE(driver.fopenWrite(name, false), CBM::StatusOk);
    const QByteArray data = bytes({0x01, 0x08}) + FolderFixture::pattern(500, 3);
    for (char c : data)
        QVERIFY(driver.putc(c));
    // Closed before the file is read back below, so that all of it has reached the disk.
    QVERIFY(!driver.close());

    const QByteArray written = m_folder->read(name);
    QCOMPARE(written.left(8), QByteArray("C64File\0", 8));
    // The whole field is compared, so the filling after a short name must be zeros.
    QCOMPARE(written.mid(8, 17), nameField);
    QCOMPARE(written.at(25), '\0');
    QCOMPARE(written.mid(headerSize), data);

    // The driver reads back what it wrote, name included.
    LogCapture log;
    QVERIFY(driver.fopen(name));
    QCOMPARE(readToEnd(driver, data.size() + 1), data);
    QCOMPARE(driver.header().mid(8, 17), nameField);
}

void tst_x00FS::writeRefusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<int>("code");

    QTest::newRow("exists") << "OLD.P00" << false << int(CBM::StatusFileExists);
    // Shows that an existing file is refused only for want of the replace flag.
    QTest::newRow("exists, replace") << "OLD.P00" << true << int(CBM::StatusOk);
    QTest::newRow("parent folder") << "../OUT.P00" << false << int(CBM::StatusSyntaxInvalidName);
    // Replace is set here and in the next row, to show that it does not open the way to other
    // folders.
    QTest::newRow("sub folder") << "sub/IN.P00" << true << int(CBM::StatusSyntaxInvalidName);
    QTest::newRow("dot dot") << ".." << true << int(CBM::StatusSyntaxInvalidName);
}

void tst_x00FS::writeRefusals()
{
    QFETCH(QString, name);
    QFETCH(bool, replace);
    QFETCH(int, code);
    // With this tree "../OUT.P00" would land in the fixture's folder and "sub/IN.P00" in a folder
    // that exists. Both could be written, so a refusal comes from the check of the name.
    m_folder->mkdir(QStringLiteral("inner"));
    m_folder->mkdir(QStringLiteral("inner/sub"));
    // The driver must start in the inner folder, so this precedes setCurrentDirectory() below.
    QDir::setCurrent(m_folder->filePath(QStringLiteral("inner")));
    const QByteArray old = makeX00("OLD", "keep me");
    m_folder->write(QStringLiteral("inner/OLD.P00"), old);

    x00FS driver;
    driver.setCurrentDirectory(QDir::currentPath()); // the fixture's folder
    QCOMPARE(int(driver.fopenWrite(name, replace)), code);
    // Closed before the contents are compared. No byte was put, so the replaced file holds just
    // its 26 bytes of header.
    driver.close();
    if (code == CBM::StatusOk) {
        QCOMPARE(m_folder->read(QStringLiteral("inner/OLD.P00")), makeX00("OLD", QByteArray()));
    } else {
        QCOMPARE(m_folder->read(QStringLiteral("inner/OLD.P00")), old);
        QVERIFY(!QFileInfo::exists(m_folder->filePath(QStringLiteral("OUT.P00"))));
        QVERIFY(!QFileInfo::exists(m_folder->filePath(QStringLiteral("inner/sub/IN.P00"))));
    }
}

void tst_x00FS::loadThroughChannels()
{
    // With the load address 300 bytes, which takes two chunks.
    const QByteArray data = bytes({0x01, 0x08}) + FolderFixture::pattern(298);
    m_folder->write(QStringLiteral("GAME.P00"), makeX00("GAME", data));

    LogCapture log;
    // The answer to an open is '>', a result code and a carriage return.
    QCOMPARE(open(0, "GAME.P00"), bytes({'>', Channels::FileReading, '\r'}));
    QVERIFY(log.contains(QStringLiteral("W X00FS|Opened x00 file GAME.P00, original CBM name is: GAME.")));
    QVERIFY(log.contains(QStringLiteral("I IFACE|Trying image mount using driver: P00|R00|S00")));
    QVERIFY(log.contains(QStringLiteral("S IFACE|Mount OK of image: GAME.P00")));
    QVERIFY(m_listener->events.contains(QStringLiteral("imageMounted:GAME.P00")));
    QVERIFY(m_listener->mountedDriver);
    QCOMPARE(m_listener->mountedDriver->extFriendly(), QStringLiteral("P00|R00|S00"));

    // The data comes back without the header, just as with the driver alone.
    QCOMPARE(readChunks(), data);
    m_channels->processCloseCommand();
    // The name is preceded by its length, here 8 for GAME.P00. A load closes with a capital N, a
    // save below with a small one.
    QCOMPARE(m_listener->take(), QByteArray("N\x08GAME.P00"));
    QVERIFY(m_listener->events.endsWith(QStringLiteral("imageUnmounted")));
    // The image was mounted for this one file; closing it puts the native driver back.
    QCOMPARE(m_channels->currentDriver(), &m_channels->nativeFS());
}

void tst_x00FS::saveWhileCurrentThroughChannels()
{
    m_folder->write(QStringLiteral("GAME.P00"), makeX00("GAME", "loaded"));
    QCOMPARE(open(0, "GAME.P00"), bytes({'>', Channels::FileReading, '\r'}));
    // Kept to show below that opening a file for saving leaves the same driver object in charge.
    FileDriverBase* x00 = m_channels->currentDriver();
    QVERIFY(x00 != &m_channels->nativeFS());

    // A save while the x00 driver is current gets the header in front of its bytes.
    QCOMPARE(open(1, "NEW.P00"), bytes({'>', 0, '\r'}));
    QCOMPARE(m_channels->currentDriver(), x00);
    const QByteArray data = bytes({0x01, 0x08}) + FolderFixture::pattern(700, 9);
    // Sent in two parts, 300 and 402 bytes, so the header must be written once and not again with
    // the second part.
    m_channels->processWriteFileRequest(data.left(300));
    m_channels->processWriteFileRequest(data.mid(300));
    m_channels->processCloseCommand();
    QCOMPARE(m_listener->take(), QByteArray("n\x07NEW.P00"));
    QCOMPARE(m_channels->currentDriver(), &m_channels->nativeFS());
    QVERIFY(m_listener->events.endsWith(QStringLiteral("imageUnmounted")));
    // The header carries the new file's name, not that of the GAME loaded before.
    QCOMPARE(m_folder->read(QStringLiteral("NEW.P00")), makeX00("NEW", data));

    // And the new file loads again without its header.
    QCOMPARE(open(0, "NEW.P00"), bytes({'>', Channels::FileReading, '\r'}));
    QCOMPARE(readChunks(), data);
}

void tst_x00FS::malformedThroughChannelsKeepsServing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("25 bytes") << makeX00("GAME", QByteArray()).left(25);
    QTest::newRow("bad signature") << makeX00("GAME", "data", "C64FILE");
}

void tst_x00FS::malformedThroughChannelsKeepsServing()
{
    QFETCH(QByteArray, content);
    // A folder with a fixed name, since the first line of the listing below shows it.
    m_folder->mkdir(QStringLiteral("HOSTDIR"));
    QDir::setCurrent(m_folder->filePath(QStringLiteral("HOSTDIR")));
    QVERIFY(m_channels->changeNativeFSDirectory(QDir::currentPath()));
    m_folder->write(QStringLiteral("HOSTDIR/BAD.P00"), content);

    LogCapture log;
    QCOMPARE(open(0, "BAD.P00"), bytes({'>', Channels::OpenFailed, '\r'}));
    // The open fails towards the board, and the status for it to ask for is left pending.
    QCOMPARE(m_channels->pendingStatus(), CBM::StatusDriveNotReady);
    QVERIFY(log.contains(QStringLiteral("W X00FS|Couldn't open file BAD.P00, it is not of P00/R00/S00 format.")));
    QVERIFY(log.contains(QStringLiteral("E IFACE|Error initializing driver for FS.ext: P00|R00|S00. Going back to Native FS.")));
    QCOMPARE(m_channels->currentDriver(), &m_channels->nativeFS());

    // The drive goes on serving the host folder.
    QCOMPARE(open(0, "$"), bytes({'>', Channels::DirectoryListing, '\r'}));
    m_channels->processLineRequest();
    // Two leading bytes, the name filled up to 16 and seven more make 25. The length byte also
    // counts the two zeros in front of them, so it is 27.
    const QByteArray header = QByteArray("\x12\"") + QByteArray("HOSTDIR").leftJustified(16, ' ') + "\" PC 2A";
    QCOMPARE(m_listener->take(), QByteArray("L") + char(header.size() + 2) + QByteArray(2, '\0') + header);
    // The refused file is still listed; only its mount failed.
    m_channels->processLineRequest();
    QVERIFY(m_listener->take().contains("\"BAD.P00\""));
}

void tst_x00FS::loadsFilesMadeByCbmconvert_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("load address only") << 2;
    // 254 bytes fill one chunk exactly, 255 leave a single byte for a second one.
    QTest::newRow("one chunk") << 254;
    QTest::newRow("two chunks") << 255;
    // Larger than the size reply can express, to show that the data still arrives whole.
    QTest::newRow("beyond 16 bits") << 70000;
}

void tst_x00FS::loadsFilesMadeByCbmconvert()
{
    if (cbmconvertPath().isEmpty())
        QSKIP("cbmconvert is not installed; install it with: sudo apt-get install cbmconvert");
    QFETCH(int, size);
    const QByteArray data = FolderFixture::pattern(size, 5);
    m_folder->write(QStringLiteral("game.prg"), data);
    QCOMPARE(runCbmconvert(m_folder->path(), {QStringLiteral("-P"), QStringLiteral("-n"), QStringLiteral("game.prg")}), 0);
    const QByteArray made = m_folder->read(QStringLiteral("game.p00"));
    // Confirms the 26 bytes of header against a file that the project did not write itself.
    QCOMPARE(made.size(), size + headerSize);

    LogCapture log;
    x00FS driver;
    driver.setCurrentDirectory(QDir::currentPath()); // the fixture's folder
    QVERIFY(driver.fopen(QStringLiteral("game.p00")));
    // cbmconvert pads the name with shifted spaces; each stays one character.
    QCOMPARE(log.lines, QStringList{QStringLiteral("W X00FS|Opened x00 file game.p00, original CBM name is: GAME")
                                    + QString(12, QChar(0xA0)) + QLatin1Char('.')});
    QCOMPARE(readToEnd(driver, size + 1), data);

    // And through the request layer, chunk by chunk.
    QCOMPARE(open(0, "game.p00"), bytes({'>', Channels::FileReading, '\r'}));
    m_channels->processGetOpenFileSize();
    // Two bytes, high one first, so the size wraps at 65536: 70000 is 0x11170 and is told as
    // 0x1170, or 4464. The transfer does not depend on it, as the next check shows.
    QCOMPARE(m_listener->take(), bytes({'S', (size >> 8) & 0xFF, size & 0xFF}));
    // The limit leaves some slack: 70000 bytes need 276 chunks and the limit is 275 + 5 = 280.
    QCOMPARE(readChunks(size / 254 + 5), data);
}

void tst_x00FS::cbmconvertReadsWrittenFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("nativeName");
    QTest::addColumn<int>("size");
    // cbmconvert takes the whole 16-byte field as the name and shows each zero byte after the name as '-'.
    QTest::newRow("short name") << "HELLO.p00" << "hello-----------.prg" << 300;
    // Fills the field, so no dash follows, and its two bytes are the smallest size tried here.
    QTest::newRow("16 characters") << "ABCDEFGHIJKLMNOP.p00" << "abcdefghijklmnop.prg" << 2;
    QTest::newRow("beyond 16 bits") << "BIGGAME.p00" << "biggame---------.prg" << 70000;
}

void tst_x00FS::cbmconvertReadsWrittenFile()
{
    if (cbmconvertPath().isEmpty())
        QSKIP("cbmconvert is not installed; install it with: sudo apt-get install cbmconvert");
    QFETCH(QString, name);
    QFETCH(QString, nativeName);
    QFETCH(int, size);
    const QByteArray data = FolderFixture::pattern(size, 11);

    x00FS driver;
    driver.setCurrentDirectory(QDir::currentPath()); // the fixture's folder
    QCOMPARE(driver.fopenWrite(name, false), CBM::StatusOk);
    for (char c : data)
        driver.putc(c);
    // cbmconvert opens the file as another process, so everything must be written out before it
    // runs.
    driver.close();

    // A folder of its own, so the listing below shows what was extracted and not the source file.
    QTemporaryDir out;
    QVERIFY(out.isValid());
    QByteArray output;
    QCOMPARE(runCbmconvert(out.path(), {QStringLiteral("-v2"), QStringLiteral("-N"), QStringLiteral("-p"), m_folder->filePath(name)}, &output), 0);
    const QStringList extracted = QDir(out.path()).entryList(QDir::Files);
    // Exactly one file under exactly this name; otherwise cbmconvert's own output is shown.
    QVERIFY2(extracted == QStringList{nativeName}, qPrintable(QString::fromLatin1(output)));
    QFile file(QDir(out.path()).filePath(nativeName));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), data);
}

// The driver and Channels need no window, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_x00FS)
#include "tst_x00fs.moc"

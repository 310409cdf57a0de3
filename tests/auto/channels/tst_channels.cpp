// Tests of the Channels hub: the exact response bytes of load, save, listing, navigation and status exchanges.
#include "content.h"
#include "d64maker.h"
#include "folderfixture.h"
#include "drivers/nativefs.h"
#include "drivers/servedfolder.h"
#include "iec/channels.h"
#include "loadsession.h"
#include "logcapture.h"
#include "recordinglistener.h"
#include "x00maker.h"

#include <QtTest>

namespace {

// Takes ints rather than chars so that values above 127, such as 254, can stand in the braces
// without a narrowing error. A zero is kept as a byte, where a plain string literal would end at
// it.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int v : values)
        result.append(static_cast<char>(v));
    return result;
}

// The answer to an open is three bytes: '>', one code byte and a carriage return. A load puts the
// state it reached into the code byte, while a save and a status read put a status number there,
// so callers pass both kinds.
QByteArray openResponse(int code)
{
    return bytes({'>', code, '\r'});
}

// Splits a run of listing records into (line number, text) pairs and checks the framing on the way.
struct ListingLine {
    int lineNo;
    QByteArray text;
};
// Returns an empty list as soon as a record does not start with 'L' or is too short for its four
// header bytes, with endSeen left false. Reading stops at the first 'l', and whatever follows it
// is not looked at.
QList<ListingLine> parseListing(const QByteArray& wire, bool* endSeen)
{
    QList<ListingLine> lines;
    *endSeen = false;
    int at = 0;
    while (at < wire.size()) {
        if (wire.at(at) == 'l') {
            *endSeen = true;
            break;
        }
        if (wire.at(at) != 'L' || at + 4 > wire.size())
            return {};
        // The cast to unsigned char is needed because char may be signed: a length of 255 would
        // otherwise become -1 and send the position backwards.
        const int length = static_cast<unsigned char>(wire.at(at + 1));
        // The line number comes low byte first: 0x98 0x02 gives 152 + 2 * 256 = 664.
        const int lineNo = static_cast<unsigned char>(wire.at(at + 2)) | (static_cast<unsigned char>(wire.at(at + 3)) << 8);
        // The length byte counts the two line number bytes and the text, but not 'L' or itself.
        // With a length of 9 the text has 7 bytes, and the next record starts 2 + 9 = 11 bytes
        // further on.
        lines.append({lineNo, wire.mid(at + 4, length - 2)});
        at += 2 + length;
    }
    return lines;
}

// A medium that claims the ending "TST": its listing and files are fixed in the test.
class TestDriver : public FileDriverBase
{
public:
    QStringList extension() const override { return {QString(), QStringLiteral("TST")}; }
    // The host file is not opened here, so tests may write any contents into it. The path is noted
    // before the failure check and is therefore known after a refused mount too.
    bool mountHostImage(const QString& hostPath) override
    {
        mountedPath = hostPath;
        if (failMount)
            return false;
        m_status = IMAGE_OK;
        return true;
    }
    void unmountHostImage() override
    {
        ++unmounts;
        m_status = 0;
    }
    bool supportsListing() const override { return listing; }
    // The lines go out before the result is returned, so a listing that reports failure has still
    // delivered its text. failedListingStillServesLines() builds on this order.
    bool sendListing(ISendLine& out) override
    {
        for (const auto& line : lines)
            out.send(line.first, line.second);
        return listingOk;
    }
    // The name must match a key of files exactly: there are no patterns and no case folding. An
    // unknown name still becomes openedName, but data and position are left as they were.
    bool fopen(const QString& name) override
    {
        openedName = name;
        if (!files.contains(name))
            return false;
        data = files.value(name);
        position = 0;
        return true;
    }
    QString openedFileName() const override { return openedName; }
    // The size is cut to 16 bits, as the interface returns an unsigned short.
    unsigned short openedFileSize() const override { return static_cast<unsigned short>(data.size()); }
    // Past the end it returns 0 and does not move, so isEOF() stays true however often it is
    // called.
    char getc() override { return position < data.size() ? data.at(position++) : 0; }
    bool isEOF() const override { return position >= data.size(); }
    // False tells the hub that the medium is finished with this close; the hub then unmounts it
    // and goes back to the host folder, as driverEndingItsMountOnClose() checks.
    bool close() override { return staysMounted; }

    QList<QPair<short, QString>> lines;
    QMap<QString, QByteArray> files;
    QByteArray data;
    // Index of the next byte getc() hands out. It is set back to 0 by a successful fopen(), not by
    // a mount.
    int position = 0;
    QString openedName;
    QString mountedPath;
    int unmounts = 0;
    bool failMount = false;
    // Decides what opening the image leads to: with true the board is offered a listing, with
    // false the medium counts as a single file and the open answers FileReading at once.
    bool listing = true;
    bool listingOk = true;
    bool staysMounted = true;
};

// The board's answers, the viewer's notifications and the log's messages in one line, as they came.
class Timeline : public Channels::IBoardOutput, public Channels::IFileOpsNotify, public Logging::ILogTransport
{
public:
    // The logger is one global object, so registration and removal are tied to the lifetime of
    // this one. Without the removal in the destructor the logger would keep a pointer to a local
    // variable of a finished test.
    Timeline() { Logging::loggerInstance()->addTransport(this); }
    ~Timeline() override { Logging::loggerInstance()->removeTransport(this); }

    // Keeps just the first byte of an answer, its marker, because the tests using this class look
    // at order and not at contents. The file check has to happen inside this call: it records the
    // state of the disk at the very moment of the answer.
    void writePort(const QByteArray& data, bool) override
    {
        events << QStringLiteral("answer ") + QString::fromLatin1(data.left(1));
        if (!watchedFile.isEmpty())
            events << (QFile::exists(watchedFile) ? QStringLiteral("file there") : QStringLiteral("no file"));
    }
    // Must be false for the "save" steps to get through; a write-protected board has its saves
    // refused with 26.
    bool isWriteProtected() const override { return false; }
    unsigned short deviceNumber() const override { return 8; }
    void setDeviceNumber(unsigned short) override {}

    void directoryChanged(const QString&) override { events << QStringLiteral("directoryChanged"); }
    void imageMounted(const QString&, FileDriverBase*) override { events << QStringLiteral("imageMounted"); }
    void imageUnmounted() override { events << QStringLiteral("imageUnmounted"); }
    void fileLoading(const QString& name, unsigned short) override { events << QStringLiteral("fileLoading ") + name; }
    void fileSaving(const QString& name) override { events << QStringLiteral("fileSaving ") + name; }
    void bytesRead(unsigned int count) override { events << QStringLiteral("bytesRead %1").arg(count); }
    void fileClosed(const QString& name) override { events << QStringLiteral("fileClosed ") + name; }

    // The time is dropped since it differs on every run and could not be compared with a fixed
    // list.
    void appendTime(const QString&) override {}
    // The level and facility arrive in a call of their own ahead of the text. They are held here
    // until appendMessage() joins both into one event, such as "I IFACE|Open on channel 0: GAME".
    void appendLevelAndFacility(Logging::LogLevelE, const QString& levelAndFacility) override
    {
        m_levelAndFacility = levelAndFacility;
    }
    void appendMessage(const QString& message) override { events << m_levelAndFacility + QLatin1Char('|') + message; }

    QStringList events;
    // When set, every answer notes whether this file is on the host as the board hears it.
    QString watchedFile;

private:
    QString m_levelAndFacility;
};

} // namespace

// Each test plays the board: it calls the process functions of Channels directly and compares the
// bytes RecordingListener collected. QtTest runs init() and cleanup() around every test function
// and every data row, so no status, mount or remembered file name carries over from one row to the
// next.
class tst_Interface : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadHostFile();
    void loadChunking_data();
    void loadChunking();
    void smallChunkSizeReadsNothing();
    void loadNameForms_data();
    void loadNameForms();
    void missingFileIsFileNotFound();
    void loadStarIsTheLastLoaded_data();
    void loadStarIsTheLastLoaded();

    void saveIntoHostFolder();
    void saveNameForms_data();
    void saveNameForms();
    void saveRefusals_data();
    void saveRefusals();

    void directoryListing();
    void closeAfterListingAndStrangeState();
    void mediaInfo();
    void navigation_data();
    void navigation();
    void leavingAnImage();
    void resetByDoubleArrow();

    void statusAfterStartThenOk();
    void loadGoesOnAcrossTheCommandChannel_data();
    void loadGoesOnAcrossTheCommandChannel();
    void errorStrings_data();
    void errorStrings();
    void answerComesBeforeItsMessagesAndViewers_data();
    void answerComesBeforeItsMessagesAndViewers();
    void nothingLeavesWithoutListener();
    void servesWithoutAViewer();
    void otherChannelIsIgnored();

    void driverChosenByEnding_data();
    void driverChosenByEnding();
    void failedMountAnswersDriveNotReady();
    void driverEndingItsMountOnClose();
    void failedListingStillServesLines();

    void wireTextIsOneBytePerCharacter();
    void longListingTextIsCut();
    void boardNamesMatchListedPetsciiNames();

private:
    // Output from earlier steps is thrown away first, so the result holds the answer to this open
    // alone. An empty result means the hub did not answer, which is the expected outcome for a DOS
    // command or an unserved channel.
    QByteArray open(int channel, const QByteArray& name)
    {
        m_listener->take();
        m_channels->processOpenCommand(static_cast<unsigned char>(channel), name, false);
        return m_listener->take();
    }
    QByteArray readAllChunks(int chunkSize, int maxChunks = 1000);
    // Asks for one line per round, as the board does, until the collected bytes end with the end
    // mark. The limit of 2000 rounds turns a listing that does not end into a failed comparison in
    // the caller instead of a hanging test.
    QByteArray fetchListing()
    {
        m_listener->take();
        for (int i = 0; i < 2000; ++i) {
            m_channels->processLineRequest();
            if (m_listener->written.endsWith('l'))
                break;
        }
        return m_listener->take();
    }

    FolderFixture* m_folder = nullptr;
    Channels* m_channels = nullptr;
    RecordingListener* m_listener = nullptr;
    TestDriver* m_testDriver = nullptr;
};

// The fixture comes first because Channels is given no folder here, and several tests use relative
// paths such as "SAVED" that must lead into the fixture.
void tst_Interface::init()
{
    m_folder = new FolderFixture;
    m_channels = new Channels;
    m_listener = new RecordingListener;
    m_testDriver = new TestDriver;
    // The hub gets a plain pointer and the test keeps ownership: cleanup() deletes the driver
    // itself. Tests can therefore change its fields at any time, even after it is mounted.
    m_channels->appendDriver(m_testDriver);
    attach(*m_channels, m_listener);
}

void tst_Interface::cleanup()
{
    // Detaching first makes sure nothing is reported to the listener while the hub is being
    // destroyed. The hub then goes before the driver and the listener it was given, and the folder
    // goes last, after everything that may hold a file open in it.
    attach(*m_channels, nullptr);
    delete m_channels;
    delete m_testDriver;
    delete m_listener;
    delete m_folder;
}

// Collects a whole file through repeated read requests and checks the frame of each chunk. A
// framing error comes back as a short text in place of the data, so the caller's QCOMPARE fails
// and shows the reason. A chunkSize of 0 leaves the chunk size of the hub as it is.
QByteArray tst_Interface::readAllChunks(int chunkSize, int maxChunks)
{
    QByteArray data;
    for (int i = 0; i < maxChunks; ++i) {
        m_listener->take();
        m_channels->processReadFileRequest(static_cast<unsigned short>(chunkSize));
        const QByteArray chunk = m_listener->take();
        // Marker and count have to be there before they can be looked at. An unanswered request
        // gives an empty chunk and also ends here.
        if (chunk.size() < 2)
            return QByteArray("bad chunk");
        const int count = static_cast<unsigned char>(chunk.at(1));
        // The count byte must agree with the bytes that really follow it. For a file of 300 bytes
        // the frames are 'B' 254 with 254 bytes and then 'E' 46 with 46 bytes.
        if (chunk.size() != count + 2)
            return QByteArray("bad count");
        data.append(chunk.mid(2));
        // The data is appended before the marker is judged because the chunk marked 'E' carries
        // the last bytes of the file.
        if (chunk.at(0) == 'E')
            return data;
        if (chunk.at(0) != 'B')
            return QByteArray("bad marker");
    }
    return QByteArray("no end");
}

void tst_Interface::loadHostFile()
{
    const QByteArray content = FolderFixture::pattern(300);
    m_folder->write(QStringLiteral("GAME"), content);

    QCOMPARE(open(0, "GAME"), openResponse(Channels::FileReading));
    QVERIFY(m_listener->events.contains(QStringLiteral("fileLoading:GAME:300")));

    m_channels->processGetOpenFileSize();
    // The size is sent high byte first, the other way round from listing line numbers: 1 * 256 +
    // 44 = 300.
    QCOMPARE(m_listener->take(), bytes({'S', 1, 44}));

    // A size of 0 gives none, so the default applies here: 256 bytes per answer, of which marker
    // and count take two and leave 254 for data.
    m_channels->processReadFileRequest(0);
    const QByteArray first = m_listener->take();
    QCOMPARE(first.left(2), bytes({'B', 254}));
    QCOMPARE(first.mid(2), content.left(254));
    m_channels->processReadFileRequest(0);
    const QByteArray second = m_listener->take();
    QCOMPARE(second.left(2), bytes({'E', 46}));
    QCOMPARE(second.mid(2), content.mid(254));
    QCOMPARE(m_listener->totalRead, 300u);

    m_channels->processCloseCommand();
    // A load is closed with a capital 'N', the length of the name and the name. Saves use a small
    // 'n' in the same form.
    QCOMPARE(m_listener->take(), QByteArray("N\x04GAME"));
    QVERIFY(m_listener->events.contains(QStringLiteral("fileClosed:GAME")));
    QVERIFY(m_listener->allFlushed);
}

void tst_Interface::loadStarIsTheLastLoaded_data()
{
    QTest::addColumn<QByteArray>("mount"); // an image mounted first; empty: the host folder
    // Loads and commands before LOAD"*": a name is loaded, "15:" sends a command, "MOUNT" mounts the disk.
    QTest::addColumn<QList<QByteArray>>("before");
    QTest::addColumn<QByteArray>("star"); // what LOAD"*" delivers: "host NAME", "disk NAME" or "x00"

    using Steps = QList<QByteArray>;
    // ALPHA is the expected first file although DISK.D64 and ZULU.P00 lie in the same folder.
    QTest::newRow("folder, nothing loaded: the first") << QByteArray() << Steps {} << QByteArray("host ALPHA");
    QTest::newRow("folder, after a load") << QByteArray() << Steps {"BETA"} << QByteArray("host BETA");
    QTest::newRow("folder, the later of two") << QByteArray() << Steps {"BETA", "GAMMA"} << QByteArray("host GAMMA");
    QTest::newRow("folder, a pattern's file") << QByteArray() << Steps {"GA*"} << QByteArray("host GAMMA");
    QTest::newRow("folder, again after LOAD\"*\"") << QByteArray() << Steps {"BETA", "*"} << QByteArray("host BETA");
    // A load that finds nothing must not replace the remembered name, so BETA is still the answer
    // after NONE.
    QTest::newRow("folder, a failed load changes nothing") << QByteArray() << Steps {"BETA", "NONE"} << QByteArray("host BETA");
    QTest::newRow("folder, after an x00 file") << QByteArray() << Steps {"ZULU.P00"} << QByteArray("x00");
    QTest::newRow("folder, after UJ: the first") << QByteArray() << Steps {"BETA", "15:UJ"} << QByteArray("host ALPHA");
    QTest::newRow("folder, after I: the first") << QByteArray() << Steps {"BETA", "15:I"} << QByteArray("host ALPHA");
    QTest::newRow("folder, after a status read") << QByteArray() << Steps {"BETA", "15:"} << QByteArray("host BETA");
    // The remembered BETA belongs to the host folder. The disk holds a BETA as well, so getting
    // ALPHA shows that the name is not carried over to another medium.
    QTest::newRow("another medium: its first") << QByteArray() << Steps {"BETA", "MOUNT"} << QByteArray("disk ALPHA");
    QTest::newRow("disk, nothing loaded: the first") << QByteArray("DISK.D64") << Steps {} << QByteArray("disk ALPHA");
    QTest::newRow("disk, after a load") << QByteArray("DISK.D64") << Steps {"GAMMA"} << QByteArray("disk GAMMA");
    QTest::newRow("disk, after UJ: the first of the disk") << QByteArray("DISK.D64") << Steps {"GAMMA", "15:UJ"}
                                                           << QByteArray("disk ALPHA");
    QTest::newRow("disk, after I: the first of the disk") << QByteArray("DISK.D64") << Steps {"GAMMA", "15:I"}
                                                          << QByteArray("disk ALPHA");
    QTest::newRow("disk, left and mounted again: the first") << QByteArray("DISK.D64") << Steps {"GAMMA", "_", "MOUNT"}
                                                             << QByteArray("disk ALPHA");
}

// LOAD"*" loads the file last loaded since the drive was reset, on the medium it came from.
void tst_Interface::loadStarIsTheLastLoaded()
{
    QFETCH(QByteArray, mount);
    QFETCH(QList<QByteArray>, before);
    QFETCH(QByteArray, star);

    // This second folder is made after the one from init() and before the session, which brings
    // its own Channels. The members set up by init() take no part in this test.
    FolderFixture folder;
    QMap<QByteArray, QByteArray> contents;
    QList<D64Maker::File> disk;
    int seed = 1;
    for (const char* name : {"ALPHA", "BETA", "GAMMA"}) {
        // Every file gets a seed of its own: ALPHA 1 and 2, BETA 3 and 4, GAMMA 5 and 6, the x00
        // file 7. The same name on the host and on the disk thus has different bytes, and the data
        // alone tells which file was served.
        contents["host " + QByteArray(name)] = Content::distinct(100, seed++);
        contents["disk " + QByteArray(name)] = Content::distinct(100, seed++);
        folder.write(QString::fromLatin1(name), contents["host " + QByteArray(name)]);
        disk.append({name, contents["disk " + QByteArray(name)]});
    }
    // The map keeps the bare payload, while the file on the host is wrapped by makeX00(). The
    // comparison at the end therefore also checks that the wrapping is not delivered.
    contents["x00"] = Content::distinct(100, seed++);
    folder.write(QStringLiteral("ZULU.P00"), X00Maker::makeX00("ZULU", contents["x00"]));
    folder.write(QStringLiteral("DISK.D64"), D64Maker::makeD64(disk));
    LoadSession session;
    if (!mount.isEmpty())
        QCOMPARE(session.open(mount), int(Channels::DirectoryListing));
    for (const QByteArray& step : before) {
        // The rest after "15:" is the command. For "15:" alone it is empty, which makes the step a
        // status read.
        if (step.startsWith("15:"))
            session.channels.processOpenCommand(15, step.mid(3), false);
        else if (step == "MOUNT" || step == "_")
            QCOMPARE(session.open(step == "MOUNT" ? QByteArray("DISK.D64") : step), int(Channels::DirectoryListing));
        else
            session.load(step);
    }
    const LoadSession::Load load = session.load("*");
    QCOMPARE(load.openState, int(Channels::FileReading));
    QCOMPARE(load.data, contents.value(star));
}

// A chunk size counts marker and count, so a chunk carries two bytes less of the file. 300 bytes
// at size 64 go as four chunks of 62 and one of 52; 70000 bytes at size 256 go as 275 chunks of
// 254 and one of 150.
void tst_Interface::loadChunking_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("chunkSize");
    QTest::addColumn<int>("chunks");
    // A file that exactly fills a chunk ends with it: the first chunk already says 'E', and no
    // empty one follows.
    QTest::newRow("254 in one chunk") << 254 << 256 << 1;
    QTest::newRow("255 needs two") << 255 << 256 << 2;
    QTest::newRow("1 byte") << 1 << 256 << 1;
    QTest::newRow("N 64 of 300") << 300 << 64 << 5;
    QTest::newRow("N 255 of 253") << 253 << 255 << 1;
    QTest::newRow("large file") << 70000 << 256 << 276;
}

void tst_Interface::loadChunking()
{
    QFETCH(int, size);
    QFETCH(int, chunkSize);
    QFETCH(int, chunks);
    const QByteArray content = FolderFixture::pattern(size, size);
    m_folder->write(QStringLiteral("F"), content);
    QCOMPARE(open(0, "F"), openResponse(Channels::FileReading));

    int count = 0;
    QByteArray data;
    // The loop may run five chunks past the expected number, so too many chunks show up as a wrong
    // count and a missing 'E' cannot keep it going.
    for (; count < chunks + 5; ++count) {
        m_channels->processReadFileRequest(static_cast<unsigned short>(chunkSize));
        const QByteArray chunk = m_listener->take();
        data.append(chunk.mid(2));
        if (chunk.at(0) == 'E')
            break;
    }
    // The break skips the increment, so count is the index of the last chunk: with five chunks it
    // is 4.
    QCOMPARE(count + 1, chunks);
    QCOMPARE(data, content);
}

void tst_Interface::smallChunkSizeReadsNothing()
{
    m_folder->write(QStringLiteral("F"), "ABCDEF");
    open(0, "F");
    // Sizes 1 and 2 leave no room for data beside marker and count. The answer is an empty 'B'
    // chunk, not an 'E', and the position in the file stays where it is.
    for (int size : {1, 2}) {
        m_channels->processReadFileRequest(static_cast<unsigned short>(size));
        QCOMPARE(m_listener->take(), bytes({'B', 0}));
    }
    // 'R' keeps the last size given: still nothing moves.
    m_channels->processReadFileRequest(0);
    QCOMPARE(m_listener->take(), bytes({'B', 0}));
    m_channels->processReadFileRequest(5);
    // The literal is split because A, B and C are hex digits: in one piece they would become part
    // of the \x escape. The size of 5 leaves three bytes of data.
    QCOMPARE(m_listener->take(), QByteArray("B\x03" "ABC"));
    m_channels->processReadFileRequest(0);
    QCOMPARE(m_listener->take(), QByteArray("E\x03" "DEF"));
    // Past the end, still one byte per request: the board stops at 'E'.
    m_channels->processReadFileRequest(0);
    // Only marker and count are compared; the value of the byte sent past the end is left open.
    QCOMPARE(m_listener->take().left(2), bytes({'E', 1}));
}

void tst_Interface::loadNameForms_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("plain") << QByteArray("GAME");
    QTest::newRow("colon") << QByteArray(":GAME");
    QTest::newRow("single slash") << QByteArray("/GAME");
    QTest::newRow("slash colon") << QByteArray("/:GAME");
    QTest::newRow("drive 0") << QByteArray("0:GAME");
    // The explicit length keeps the two zero bytes. Without it the QByteArray would end at the
    // first one and the row would be the same as "plain".
    QTest::newRow("trailing NUL bytes") << QByteArray("GAME\0\0", 6);
}

// All spellings must lead to the one file GAME, so a prefix or padding that was left in the name
// would show as a failed open.
void tst_Interface::loadNameForms()
{
    QFETCH(QByteArray, name);
    m_folder->write(QStringLiteral("GAME"), "xyz");
    QCOMPARE(open(0, name), openResponse(Channels::FileReading));
    QCOMPARE(readAllChunks(0), QByteArray("xyz"));
}

void tst_Interface::missingFileIsFileNotFound()
{
    // The capture has to exist before the open, as it is the open that logs both messages.
    LogCapture log;
    QCOMPARE(open(0, "NOPE"), openResponse(Channels::NothingOpen));
    // The answer itself only says that nothing is open. The reason stays behind as the pending
    // status until the board reads it over channel 15.
    QCOMPARE(m_channels->pendingStatus(), CBM::StatusFileNotFound);
    QVERIFY(log.contains(QStringLiteral("W IFACE|File NOPE not found.")));
    QVERIFY(log.contains(QStringLiteral("E IFACE|Nothing opened for NOPE: 62,FILE NOT FOUND")));
    QVERIFY(!m_listener->hasEvent(QStringLiteral("fileLoading")));
}

void tst_Interface::saveIntoHostFolder()
{
    // A save that may go ahead is answered with 0 and not with its state, unlike a load.
    // FileWriting is visible only by asking the hub.
    QCOMPARE(open(1, "NEWFILE"), openResponse(0));
    QVERIFY(m_listener->events.contains(QStringLiteral("fileSaving:NEWFILE")));
    QCOMPARE(m_channels->openState(), Channels::FileWriting);
    const QByteArray data = FolderFixture::pattern(600);
    // The 600 bytes are split into 253 and 347, so the file must be put together from writes of
    // different lengths.
    m_channels->processWriteFileRequest(data.left(253));
    m_channels->processWriteFileRequest(data.mid(253));
    QCOMPARE(m_listener->take(), QByteArray()); // writes are not answered
    QCOMPARE(m_listener->totalWritten, 600u);
    m_channels->processCloseCommand();
    QCOMPARE(m_listener->take(), QByteArray("n\x07NEWFILE"));
    QCOMPARE(m_folder->read(QStringLiteral("NEWFILE")), data);
}

// The state column tells a new file from a replaced one. The '@' rows start with an existing NAME,
// as the same name without '@' would be refused with 63.
void tst_Interface::saveNameForms_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<int>("state");
    QTest::newRow("plain, new") << QByteArray("NAME") << false << int(Channels::FileWriting);
    QTest::newRow("replace") << QByteArray("@NAME") << true << int(Channels::FileReplacing);
    QTest::newRow("replace drive 0") << QByteArray("@0:NAME") << true << int(Channels::FileReplacing);
    QTest::newRow("replace colon") << QByteArray("@:NAME") << true << int(Channels::FileReplacing);
    QTest::newRow("drive 0") << QByteArray("0:NAME") << false << int(Channels::FileWriting);
    QTest::newRow("colon") << QByteArray(":NAME") << false << int(Channels::FileWriting);
}

void tst_Interface::saveNameForms()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, existing);
    QFETCH(int, state);
    if (existing)
        m_folder->write(QStringLiteral("NAME"), "old contents");
    QCOMPARE(open(1, request), openResponse(0));
    QCOMPARE(int(m_channels->openState()), state);
    QVERIFY(m_listener->events.contains(QStringLiteral("fileSaving:NAME")));
    m_channels->processWriteFileRequest("new");
    m_channels->processCloseCommand();
    QCOMPARE(m_listener->take(), QByteArray("n\x04NAME"));
    QCOMPARE(m_folder->read(QStringLiteral("NAME")), QByteArray("new"));
    // The folder must hold nothing but NAME: the prefix must not end up in a file name, and no
    // helper file may stay behind after the close.
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files), QStringList{QStringLiteral("NAME")});
}

// The status is also the code byte of the answer: 63 for a file that exists, 34 when no name is
// left, 26 for write protection, and 33 for names that are a path or one of the two dot names.
void tst_Interface::saveRefusals_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("writeProtected");
    QTest::addColumn<int>("status");
    QTest::newRow("existing without @") << QByteArray("KEEP") << false << 63;
    QTest::newRow("empty") << QByteArray("") << false << 34;
    QTest::newRow("only @") << QByteArray("@") << false << 34;
    QTest::newRow("write protected") << QByteArray("NEW") << true << 26;
    QTest::newRow("parent path") << QByteArray("../ESCAPE") << false << 33;
    QTest::newRow("sub path") << QByteArray("sub/FILE") << false << 33;
    QTest::newRow("absolute") << QByteArray("/tmp/ESCAPE") << false << 33;
    QTest::newRow("dot dot") << QByteArray("@..") << false << 33;
    QTest::newRow("dot") << QByteArray(".") << false << 33;
}

void tst_Interface::saveRefusals()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, writeProtected);
    QFETCH(int, status);
    m_folder->mkdir(QStringLiteral("sub"));
    m_folder->write(QStringLiteral("KEEP"), "precious");
    m_listener->writeProtected = writeProtected;
    // Taken after the fixture is filled and before the request, so that any file or folder the
    // refused save created shows up as a difference.
    const QStringList before = QDir(m_folder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    QCOMPARE(open(1, request), openResponse(status));
    QCOMPARE(int(m_channels->pendingStatus()), status);
    // The failed state must last until the close. It makes the hub drop the "junk" sent next
    // instead of writing it somewhere.
    QCOMPARE(m_channels->openState(), Channels::OpenFailed);
    QVERIFY(!m_listener->hasEvent(QStringLiteral("fileSaving")));
    m_channels->processWriteFileRequest("junk");
    m_channels->processCloseCommand();
    // With no file to name, the close is answered by 'C' and the device number, 8 here.
    QCOMPARE(m_listener->take(), bytes({'C', 8}));

    QCOMPARE(QDir(m_folder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QCOMPARE(m_folder->read(QStringLiteral("KEEP")), QByteArray("precious"));
    QVERIFY(QDir(m_folder->filePath(QStringLiteral("sub"))).isEmpty());
    // This looks at the real /tmp of the host, so a file of that name already lying there would
    // fail the test as well.
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/ESCAPE")));
    QVERIFY(!QFileInfo::exists(m_folder->filePath(QStringLiteral("../ESCAPE"))));
}

// Checks a listing byte for byte, which needs a folder whose name is known; the name of the
// fixture's own folder is not.
void tst_Interface::directoryListing()
{
    FolderFixture folder; // a folder with a known name is a subfolder "games" of a fresh one
    QDir().mkdir(QStringLiteral("games"));
    QDir::setCurrent(QStringLiteral("games"));
    // The hub was made in init() with another folder, so it has to be told of the new one;
    // changing the current directory of the process is not enough.
    QVERIFY(m_channels->changeNativeFSDirectory(QDir::currentPath()));
    QFile f(QStringLiteral("ALPHA"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(2048, 'a'));
    // Closing writes out what QFile still buffers. The listing reads the size from the host and
    // would otherwise show too few blocks.
    f.close();

    QCOMPARE(open(0, "$"), openResponse(Channels::DirectoryListing));
    bool end = false;
    const QList<ListingLine> lines = parseListing(fetchListing(), &end);
    QVERIFY(end);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0).lineNo, 0);
    // The folder name is shown in capitals and padded to 16 characters between the quotes. Byte
    // 0x12 in front switches the C64 to reverse text.
    QCOMPARE(lines.at(0).text, QByteArray("\x12\"GAMES           \" PC 2A"));
    // For a file the line number is its size in blocks of 254 bytes, rounded up: 2048 bytes fill 8
    // blocks and leave 16 bytes over, which makes 9.
    QCOMPARE(lines.at(1).lineNo, 9);
    QCOMPARE(lines.at(1).text, QByteArray("   \"ALPHA\"            PRG  "));
    // Neither the number of free blocks nor the padding after the text is compared.
    QVERIFY(lines.at(2).text.startsWith("BLOCKS FREE."));
    // Every further request answers the end again.
    m_channels->processLineRequest();
    QCOMPARE(m_listener->take(), QByteArray("l"));

    // "$0:*" asks for the same listing.
    QCOMPARE(open(0, "$0:*"), openResponse(Channels::DirectoryListing));
    QCOMPARE(parseListing(fetchListing(), &end).size(), 3);
}

void tst_Interface::closeAfterListingAndStrangeState()
{
    LogCapture log;
    open(0, "$");
    // The device number is changed after the listing was opened, so the 9 in the answer shows that
    // it is asked for at the close and not remembered from the open.
    m_listener->device = 9;
    m_channels->processCloseCommand();
    QCOMPARE(m_listener->take(), bytes({'C', 9}));
    m_channels->processLineRequest();
    // The close ended the listing, so a further line request gets no answer at all, not even the
    // end mark; the only trace is the warning.
    QCOMPARE(m_listener->take(), QByteArray());
    QVERIFY(log.contains(QStringLiteral("W IFACE|A listing line was asked for, but no listing is open.")));
}

void tst_Interface::mediaInfo()
{
    QCOMPARE(open(0, "!!"), openResponse(Channels::MediaInfoListing));
    bool end = false;
    const QList<ListingLine> lines = parseListing(fetchListing(), &end);
    QVERIFY(end);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0).lineNo, 0);
    QCOMPARE(lines.at(0).text, QByteArray("NATIVE FS ACTIVE."));
    QCOMPARE(lines.at(1).lineNo, 1);
    // The served folder is the board's root: the host's path above it is not shown.
    QCOMPARE(lines.at(1).text, QByteArray("CURRENT DIR: /"));
    QCOMPARE(lines.at(2).lineNo, 2);
    QCOMPARE(lines.at(2).text, QByteArray("HELLO FROM ARDUINO!"));

    m_folder->mkdir(QStringLiteral("GAMES/DEEP"));
    // One open walks down two folder levels and answers with the listing of the last one.
    QCOMPARE(open(0, "GAMES/DEEP"), openResponse(Channels::DirectoryListing));
    fetchListing();
    QCOMPARE(open(0, "!!"), openResponse(Channels::MediaInfoListing));
    // value(1) gives an empty entry when the listing is too short, so the test fails at the
    // comparison, where at(1) would stop the program.
    QCOMPARE(parseListing(fetchListing(), &end).value(1).text, QByteArray("CURRENT DIR: /GAMES/DEEP"));
}

// The states are given as numbers: 3 is the answer for a directory listing and 2 the one for a
// file being read. A text after "_" is handled in the folder above, so "_TOOLS" from GAMES ends in
// TOOLS and "_README" loads a file.
void tst_Interface::navigation_data()
{
    QTest::addColumn<QString>("start");     // relative to the fixture
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("expected");  // relative to the fixture, "/" for the root
    QTest::addColumn<int>("state");
    // Plain literals go into the QString columns, as QtTest converts them. The QByteArray columns
    // need the type spelled out, since the type of each value must match its column.
    QTest::newRow("enter folder") << "" << QByteArray("GAMES") << "GAMES" << 3;
    QTest::newRow("enter with colon") << "" << QByteArray(":GAMES") << "GAMES" << 3;
    QTest::newRow("up") << "GAMES" << QByteArray("_") << "" << 3;
    QTest::newRow("up then into sibling") << "GAMES" << QByteArray("_TOOLS") << "TOOLS" << 3;
    QTest::newRow("up then load") << "GAMES" << QByteArray("_README") << "" << 2;
    QTest::newRow("root") << "GAMES" << QByteArray("//") << "" << 3;
    QTest::newRow("up at the root stays") << "" << QByteArray("_") << "" << 3;
    QTest::newRow("slash alone stays") << "GAMES" << QByteArray("/") << "GAMES" << 0;
}

void tst_Interface::navigation()
{
    QFETCH(QString, start);
    QFETCH(QByteArray, name);
    QFETCH(QString, expected);
    QFETCH(int, state);
    m_folder->mkdir(QStringLiteral("GAMES"));
    m_folder->mkdir(QStringLiteral("TOOLS"));
    m_folder->write(QStringLiteral("README"), "r");
    // Paths are compared as text further down. On hosts where the temporary folder is reached
    // through a symbolic link, the path as given and the resolved one would differ.
    const QString base = QDir(m_folder->path()).canonicalPath();
    // The fixture is the served folder; the board walks to the start.
    QVERIFY(m_channels->changeNativeFSDirectory(base));
    if (!start.isEmpty())
        QCOMPARE(int(m_channels->openFile(start)), 0);

    QCOMPARE(open(0, name), openResponse(state));
    // cleanPath() removes the slash that is left at the end when expected is empty, so base + "/"
    // becomes base again.
    QCOMPARE(m_channels->servedFolder().current(), QDir::cleanPath(base + QLatin1Char('/') + expected));
    if (state == Channels::DirectoryListing && name != QByteArray("GAMES") && name != QByteArray(":GAMES"))
        QVERIFY(m_listener->hasEvent(QStringLiteral("directoryChanged:")));
}

void tst_Interface::leavingAnImage()
{
    m_folder->write(QStringLiteral("DISK.TST"), "image");
    m_testDriver->lines = {{0, QStringLiteral("HEADER")}};
    QCOMPARE(open(0, "DISK.TST"), openResponse(Channels::DirectoryListing));
    QCOMPARE(m_channels->currentDriver(), m_testDriver);
    QVERIFY(m_listener->events.contains(QStringLiteral("imageMounted:DISK.TST")));
    QCOMPARE(m_listener->mountedDriver, m_testDriver);

    // A host folder name means nothing inside an image.
    m_folder->mkdir(QStringLiteral("SUB"));
    // The folder SUB does exist on the host, but while an image is mounted its driver is asked for
    // the name, and it has no such file.
    QCOMPARE(open(0, "SUB"), openResponse(Channels::NothingOpen));
    QCOMPARE(m_channels->pendingStatus(), CBM::StatusFileNotFound);

    // Remembered because "_" inside an image must only leave the image. In the host folder the
    // same name goes one folder up.
    const QString folder = m_channels->servedFolder().current();
    QCOMPARE(open(0, "_"), openResponse(Channels::DirectoryListing));
    QCOMPARE(m_channels->currentDriver(), &m_channels->nativeFS());
    QVERIFY(m_listener->events.contains(QStringLiteral("imageUnmounted")));
    QCOMPARE(m_channels->servedFolder().current(), folder);
    bool end = false;
    const QList<ListingLine> lines = parseListing(fetchListing(), &end);
    QVERIFY(end);
    QVERIFY(lines.size() >= 2); // the folder's header and DISK.TST
}

void tst_Interface::resetByDoubleArrow()
{
    m_folder->write(QStringLiteral("DISK.TST"), "image");
    open(0, "DISK.TST");
    // Drops the mount's own notifications, so the comparison below covers the reset alone and also
    // fixes its order: the image goes first, then the reset is reported.
    m_listener->events.clear();
    QCOMPARE(open(0, "__"), openResponse(Channels::MediaInfoListing));
    QCOMPARE(m_channels->currentDriver(), &m_channels->nativeFS());
    QCOMPARE(m_listener->events, (QStringList{QStringLiteral("imageUnmounted"), QStringLiteral("deviceReset")}));
    bool end = false;
    QCOMPARE(parseListing(fetchListing(), &end).size(), 3);
    QVERIFY(end);
    // The reset's 73 is overwritten by the successful open that served the media information.
    QCOMPARE(open(15, ""), openResponse(0));
}

void tst_Interface::statusAfterStartThenOk()
{
    // A fresh hub reports 73, the message with its DOS version. Reading it clears it, so the next
    // read, here with a lone carriage return as its text, gives 0.
    QCOMPARE(open(15, ""), openResponse(73));
    QCOMPARE(open(15, "\r"), openResponse(0));
    QCOMPARE(m_channels->openState(), Channels::CommandChannel);
    // A command gets no answer of its own, not even an unknown one. The error waits as the pending
    // status and comes out as 39 with the next empty open.
    QCOMPARE(open(15, "XYZZY"), QByteArray());
    QCOMPARE(m_channels->pendingStatus(), CBM::StatusSyntaxUnknownCommand);
    QCOMPARE(open(15, ""), openResponse(39));
}

void tst_Interface::errorStrings_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("response");
    QTest::newRow("0") << 0 << QByteArray(":00,OK,00,00\r");
    QTest::newRow("62") << 62 << QByteArray(":62,FILE NOT FOUND,00,00\r");
    QTest::newRow("73") << 73 << QByteArray(":73,VELDRIN DOS V0.2,00,00\r");
    // 20 and 27 share one text but keep their own numbers. Codes without a text, such as 35 or a
    // negative one, are answered with 99 in place of their own number.
    QTest::newRow("20") << 20 << QByteArray(":20,READ ERROR,00,00\r");
    QTest::newRow("27") << 27 << QByteArray(":27,READ ERROR,00,00\r");
    QTest::newRow("35") << 35 << QByteArray(":99,UNKNOWN ERROR,00,00\r");
    QTest::newRow("99") << 99 << QByteArray(":99,UNKNOWN ERROR,00,00\r");
    QTest::newRow("-56") << -56 << QByteArray(":99,UNKNOWN ERROR,00,00\r");
}

void tst_Interface::errorStrings()
{
    QFETCH(int, code);
    QFETCH(QByteArray, response);
    m_channels->processErrorStringRequest(static_cast<CBM::IOErrorMessage>(code));
    QCOMPARE(m_listener->take(), response);
    QCOMPARE(m_channels->pendingStatus(), CBM::StatusDosVersion); // reading the text clears nothing
}

void tst_Interface::answerComesBeforeItsMessagesAndViewers_data()
{
    // Each row: a medium, the requests before the one looked at, and what that one brings, in order. The
    // answer leaves first; the log's messages (also those logged before the answer was written) and the
    // viewers' notifications follow in the order they always came.
    QTest::addColumn<QString>("file");
    // Steps are written as a word and, where needed, an argument after a space. The lambda in the
    // test function turns them into calls to the hub.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("expected");
    // Two chunks of size 254 finish the file: 252 bytes and then the remaining 48 of 300. The
    // close in that row therefore follows a complete load.
    const QString loaded = QStringLiteral("open GAME,size,chunk 254,chunk 254");
    QTest::newRow("open of a host file") << QStringLiteral("GAME") << QStringList() << QStringLiteral("open GAME")
                                          << QStringList{
                                                 QStringLiteral("answer >"),
                                                 QStringLiteral("I IFACE|Open on channel 0: GAME"),
                                                 QStringLiteral("I IFACE|GAME is no image: loading it as a program file."),
                                                 QStringLiteral("S IFACE|Loading GAME (300 bytes)."),
                                                 QStringLiteral("fileLoading GAME"),
                                             };
    QTest::newRow("size") << QStringLiteral("GAME") << QStringList{QStringLiteral("open GAME")} << QStringLiteral("size")
                          << QStringList{QStringLiteral("answer S"),
                                         QStringLiteral("I IFACE|GetOpenFileSize: Returning file size: 300")};
    QTest::newRow("chunk") << QStringLiteral("GAME") << QStringList{QStringLiteral("open GAME")}
                           << QStringLiteral("chunk 254")
                           << QStringList{QStringLiteral("answer B"), QStringLiteral("bytesRead 252")};
    QTest::newRow("close of a load") << QStringLiteral("GAME") << loaded.split(QLatin1Char(',')) << QStringLiteral("close")
                                     << QStringList{QStringLiteral("answer N"),
                                                    QStringLiteral("I IFACE|Close: Returning last opened file name: GAME"),
                                                    QStringLiteral("fileClosed GAME")};
    // "file there" directly after the answer means that the saved file already has its final name
    // when the board hears of the close. The board can load it at once.
    QTest::newRow("close of a save, in place before the answer")
        << QString() << QStringList{QStringLiteral("save NEW"), QStringLiteral("write")} << QStringLiteral("close")
        << QStringList{QStringLiteral("answer n"), QStringLiteral("file there"),
                       QStringLiteral("I IFACE|Close: Returning last opened file name: NEW"),
                       QStringLiteral("fileClosed NEW")};
    QTest::newRow("close of a medium of one file")
        << QStringLiteral("ONE.TST") << QStringList{QStringLiteral("open ONE.TST"), QStringLiteral("chunk 254")}
        << QStringLiteral("close")
        << QStringList{QStringLiteral("answer N"),
                       QStringLiteral("I IFACE|Close: Returning last opened file name: ONE.TST"),
                       QStringLiteral("fileClosed ONE.TST"), QStringLiteral("imageUnmounted")};
    // The forgotten load is closed by the next open, with a warning in the log. No fileClosed is
    // expected for it: the viewers just hear of the new load.
    QTest::newRow("a load left unclosed, then the next")
        << QStringLiteral("GAME") << QStringList{QStringLiteral("open GAME")} << QStringLiteral("open GAME")
        << QStringList{QStringLiteral("answer >"), QStringLiteral("I IFACE|Open on channel 0: GAME"),
                       QStringLiteral("W IFACE|Load of GAME was not closed, closed it."),
                       QStringLiteral("I IFACE|GAME is no image: loading it as a program file."),
                       QStringLiteral("S IFACE|Loading GAME (300 bytes)."), QStringLiteral("fileLoading GAME")};
    // The folder is empty in this row, so the listing has two lines, the header and the free
    // blocks. The third request meets the end.
    QTest::newRow("the end of a listing")
        << QString() << QStringList{QStringLiteral("open $"), QStringLiteral("line"), QStringLiteral("line")}
        << QStringLiteral("line")
        << QStringList{QStringLiteral("answer l"), QStringLiteral("S IFACE|Listing sent to the board.")};
}

void tst_Interface::answerComesBeforeItsMessagesAndViewers()
{
    QFETCH(QString, file);
    QFETCH(QStringList, before);
    QFETCH(QString, request);
    QFETCH(QStringList, expected);
    if (!file.isEmpty())
        m_folder->write(file, FolderFixture::pattern(300));
    // These settings only matter for the ONE.TST row; they turn the test medium into a single file
    // whose mount ends with the close.
    m_testDriver->listing = false;
    m_testDriver->staysMounted = false;
    m_testDriver->files.insert(QStringLiteral("ONE.TST"), "payload");

    Timeline timeline;
    // The recording listener is taken off first, then the timeline becomes both the board's output
    // and the viewer. That way answers, notifications and log messages land in one list, and their
    // order can be compared.
    attach(*m_channels, nullptr);
    m_channels->setOutput(&timeline);
    m_channels->setMountNotifyListener(&timeline);
    auto run = [&](const QString& step) {
        // Everything after the first space: a file name, or the number of a chunk step. Steps
        // without an argument give an empty string.
        const QString name = step.section(QLatin1Char(' '), 1);
        if (step.startsWith(QLatin1String("open ")))
            m_channels->processOpenCommand(0, name.toLatin1(), false);
        else if (step.startsWith(QLatin1String("save ")))
            m_channels->processOpenCommand(1, name.toLatin1(), false);
        else if (step == QLatin1String("write"))
            m_channels->processWriteFileRequest("data");
        else if (step == QLatin1String("size"))
            m_channels->processGetOpenFileSize();
        else if (step.startsWith(QLatin1String("chunk ")))
            m_channels->processReadFileRequest(static_cast<unsigned short>(name.toInt()));
        else if (step == QLatin1String("line"))
            m_channels->processLineRequest();
        else if (step == QLatin1String("close"))
            m_channels->processCloseCommand();
        else
            QFAIL(qPrintable(step));
    };
    for (const QString& step : before) {
        run(step);
        // Mounting opens no file in TestDriver, so the test does it here. Otherwise the following
        // chunk request would have nothing to read.
        if (step == QLatin1String("open ONE.TST"))
            m_testDriver->fopen(QStringLiteral("ONE.TST"));
    }
    // Forgets what the preparing steps brought; the expected lists describe the last request
    // alone.
    timeline.events.clear();
    // Singles out the row that closes a save, the one with a close and no file prepared. In the
    // other rows the extra event would spoil the comparison.
    if (request == QLatin1String("close") && file.isEmpty())
        timeline.watchedFile = m_folder->filePath(QStringLiteral("NEW"));
    run(request);
    QCOMPARE(timeline.events, expected);
    // The timeline is a local variable, so the hub must be given the longer-lived listener again
    // before the timeline is destroyed.
    attach(*m_channels, m_listener);
}

void tst_Interface::nothingLeavesWithoutListener()
{
    m_folder->write(QStringLiteral("F"), "abc");
    attach(*m_channels, nullptr);
    m_channels->processErrorStringRequest(CBM::StatusOk);
    m_channels->processOpenCommand(0, "F", false);
    m_channels->processReadFileRequest(0);
    m_channels->processCloseCommand();
    m_channels->processOpenCommand(1, "SAVED", false);
    // Without a board output nobody can say that writing is allowed, so the hub treats the save as
    // write protected and creates no file.
    QCOMPARE(m_channels->pendingStatus(), CBM::StatusWriteProtectOn);
    QVERIFY(!QFile::exists(QStringLiteral("SAVED")));
    QCOMPARE(m_listener->written, QByteArray());
}

void tst_Interface::servesWithoutAViewer()
{
    // A drive nobody watches (a host without a window) still answers every request in full.
    m_folder->write(QStringLiteral("F"), "abc");
    // Only the viewer is removed; the board's output stays connected. The answers must be the same
    // as with a viewer, and no event may reach the listener.
    m_channels->setMountNotifyListener(nullptr);
    QCOMPARE(open(0, "F"), QByteArray(">\x02\r"));
    m_channels->processReadFileRequest(0);
    QCOMPARE(m_listener->take(), QByteArray("E\x03" "abc"));
    m_channels->processCloseCommand();
    QCOMPARE(m_listener->take(), QByteArray("N\x01" "F"));
    // The code byte is 0 here, so the literal needs its length given or it would end after '>'.
    QCOMPARE(open(1, "SAVED"), QByteArray(">\x00\r", 3));
    m_channels->processWriteFileRequest("xyz");
    m_channels->processCloseCommand();
    QCOMPARE(m_listener->take(), QByteArray("n\x05" "SAVED"));
    QFile saved(QStringLiteral("SAVED"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("xyz"));
    QCOMPARE(open(0, "$"), QByteArray(">\x03\r"));
    QVERIFY(m_listener->events.isEmpty());
}

void tst_Interface::otherChannelIsIgnored()
{
    LogCapture log;
    QCOMPARE(open(2, "X"), QByteArray());
    QVERIFY(log.contains(QStringLiteral("W IFACE|An open on channel 2 is not served; only 0 (load), 1 (save) and 15 (commands) are.")));
    // The start-up status is still pending, which shows that an unserved channel changes no state.
    QCOMPARE(m_channels->pendingStatus(), CBM::StatusDosVersion);
}

void tst_Interface::driverChosenByEnding_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("claimed");
    QTest::newRow("upper") << "DISK.TST" << true;
    QTest::newRow("lower") << "disk.tst" << true;
    // The ending is compared without asking for a dot in front of it, so ROADTST is claimed too.
    QTest::newRow("no dot") << "ROADTST" << true;
    QTest::newRow("other") << "DISK.PRG" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_Interface::driverChosenByEnding()
{
    QFETCH(QString, name);
    QFETCH(bool, claimed);
    QCOMPARE(m_channels->driverForFile(name) == m_testDriver, claimed);
    // The host folder's driver claims no ending at all. It is the fallback for names that no other
    // driver takes.
    QVERIFY(!m_channels->nativeFS().supportsType(name));
    // The empty name is only checked against the drivers' choice, since no file can be written
    // under it.
    if (name.isEmpty())
        return;
    m_folder->write(name, "contents");
    QCOMPARE(open(0, name.toLatin1()), openResponse(claimed ? Channels::DirectoryListing : Channels::FileReading));
    QCOMPARE(m_channels->currentDriver() == m_testDriver, claimed);
}

void tst_Interface::failedMountAnswersDriveNotReady()
{
    LogCapture log;
    m_testDriver->failMount = true;
    m_folder->write(QStringLiteral("BAD.TST"), "x");
    QCOMPARE(open(0, "BAD.TST"), openResponse(Channels::OpenFailed));
    // The answer only says that the open failed. The cause waits as the pending status, and the
    // hub is already back on the host folder by then.
    QCOMPARE(m_channels->pendingStatus(), CBM::StatusDriveNotReady);
    QCOMPARE(m_channels->currentDriver(), &m_channels->nativeFS());
    QVERIFY(log.contains(QStringLiteral("E IFACE|Error initializing driver for FS.ext: |TST. Going back to Native FS.")));
    // The host folder keeps serving.
    QCOMPARE(open(0, "$"), openResponse(Channels::DirectoryListing));
}

void tst_Interface::driverEndingItsMountOnClose()
{
    m_testDriver->listing = false;
    m_testDriver->staysMounted = false;
    m_testDriver->files.insert(QStringLiteral("ONE.TST"), "payload");
    // The host file and the driver's file differ on purpose: reading "payload" shows that the data
    // comes from the driver and not from the file on the host.
    m_folder->write(QStringLiteral("ONE.TST"), "header+payload");
    // A driver without listing holds one file that is loaded at once.
    QCOMPARE(open(0, "ONE.TST"), openResponse(Channels::FileReading));
    // TestDriver does not open its file when it is mounted, so the test does it before reading.
    m_testDriver->fopen(QStringLiteral("ONE.TST"));
    QCOMPARE(readAllChunks(0), QByteArray("payload"));
    m_listener->events.clear();
    m_channels->processCloseCommand();
    QCOMPARE(m_listener->take(), QByteArray("N\x07ONE.TST"));
    QCOMPARE(m_channels->currentDriver(), &m_channels->nativeFS());
    // The viewers hear of the closed file before the image goes, so the notification still belongs
    // to a mounted medium.
    QCOMPARE(m_listener->events, (QStringList{QStringLiteral("fileClosed:ONE.TST"), QStringLiteral("imageUnmounted")}));
}

void tst_Interface::failedListingStillServesLines()
{
    m_testDriver->lines = {{0, QStringLiteral("A")}, {1, QStringLiteral("B")}};
    m_testDriver->listingOk = false;
    m_folder->write(QStringLiteral("X.TST"), "x");
    QCOMPARE(open(0, "X.TST"), openResponse(Channels::DirectoryListing));
    // The open still answers with a listing, as lines were delivered. The failure is kept apart as
    // the pending status for the board to read.
    QCOMPARE(m_channels->pendingStatus(), CBM::StatusDirectoryError);
    bool end = false;
    QCOMPARE(parseListing(fetchListing(), &end).size(), 2);
    QVERIFY(end);
}

void tst_Interface::wireTextIsOneBytePerCharacter()
{
    // PETSCII bytes above 127 as an image delivers them, and one character no 8-bit set has.
    const QString text = QString::fromLatin1("\x22\xC1\xC2\xA0\xFF\x22") + QChar(0x263A);
    m_testDriver->lines = {{664, text}};
    m_folder->write(QStringLiteral("P.TST"), "x");
    open(0, "P.TST");
    m_channels->processLineRequest();
    const QByteArray record = m_listener->take();
    // Seven characters and the two line number bytes make the length 9, and 664 is 0x0298, sent as
    // 0x98 0x02. Bytes above 127 pass unchanged; the character U+263A, which has no place in one
    // byte, becomes '?'.
    QCOMPARE(record, QByteArray("L\x09\x98\x02\x22\xC1\xC2\xA0\xFF\x22?"));

    m_testDriver->files.insert(QString::fromLatin1("\xC1\xC2"), "d");
    // The two bytes are not valid UTF-8, so they are read one to one and match the key built with
    // fromLatin1(). The close must turn the name back into the same two bytes.
    QCOMPARE(open(0, "\xC1\xC2"), openResponse(Channels::FileReading));
    m_channels->processCloseCommand();
    QCOMPARE(m_listener->take(), QByteArray("N\x02\xC1\xC2"));
}

void tst_Interface::longListingTextIsCut()
{
    m_testDriver->lines = {{1, QString(300, QLatin1Char('X'))}};
    m_folder->write(QStringLiteral("L.TST"), "x");
    open(0, "L.TST");
    m_channels->processLineRequest();
    const QByteArray record = m_listener->take();
    // The length is a single byte of at most 255 and includes the two line number bytes, which
    // leaves 253 characters of the 300. With its header the record has 257 bytes.
    QCOMPARE(record.size(), 4 + 253);
    QCOMPARE(static_cast<unsigned char>(record.at(1)), 255);
}

void tst_Interface::boardNamesMatchListedPetsciiNames()
{
    // A name the board sends as valid UTF-8 is read as UTF-8; other bytes map one to one.
    m_testDriver->files.insert(QString::fromUtf8("\xE2\x82\xAC"), "utf8");
    // This key is the start of the sequence above without its last byte. As UTF-8 it is
    // incomplete, so the board's two bytes must be read as two characters.
    m_testDriver->files.insert(QString::fromLatin1("\xE2\x82"), "latin1");
    m_folder->write(QStringLiteral("N.TST"), "x");
    open(0, "N.TST");
    QCOMPARE(open(0, "\xE2\x82\xAC"), openResponse(Channels::FileReading));
    QCOMPARE(readAllChunks(0), QByteArray("utf8"));
    m_channels->processCloseCommand();
    QCOMPARE(open(0, "\xE2\x82"), openResponse(Channels::FileReading));
    QCOMPARE(readAllChunks(0), QByteArray("latin1"));
    m_channels->processCloseCommand();
    // A leading U+FEFF is part of the name, not a byte-order mark to drop.
    m_testDriver->files.insert(QChar(0xFEFF) + QStringLiteral("A"), "with U+FEFF");
    m_testDriver->files.insert(QStringLiteral("A"), "plain");
    // The three bytes are U+FEFF in UTF-8. A file named plain "A" exists next to it, so losing the
    // character would not fail the open but deliver the wrong data. The literal is split because A
    // is a hex digit.
    QCOMPARE(open(0, "\xEF\xBB\xBF" "A"), openResponse(Channels::FileReading));
    QCOMPARE(readAllChunks(0), QByteArray("with U+FEFF"));
}

void tst_Interface::loadGoesOnAcrossTheCommandChannel_data()
{
    QTest::addColumn<QByteArray>("mount"); // an image to mount first, or empty
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("closed");      // the board closes the load before the next one

    // Each kind of medium runs twice, which gives six rows. The "left open" rows check that the
    // next load also works when the hub has to end the previous one itself.
    for (bool closed : {true, false}) {
        const char* how = closed ? "closed" : "left open";
        QTest::addRow("host file, %s", how) << QByteArray() << QByteArray("HOSTFILE") << closed;
        QTest::addRow("P00 file, %s", how) << QByteArray() << QByteArray("GAME.P00") << closed;
        QTest::addRow("file of a disk, %s", how) << QByteArray("DISK.D64") << QByteArray("GAME") << closed;
    }
}

// A status read and a DOS command in the middle of a load: the rest of the file still comes, the close
// names it, and the next LOAD of a plain host file is served by the host folder, not by a stuck medium.
void tst_Interface::loadGoesOnAcrossTheCommandChannel()
{
    QFETCH(QByteArray, mount);
    QFETCH(QByteArray, name);
    QFETCH(bool, closed);

    FolderFixture folder;
    const QByteArray content = FolderFixture::pattern(600);
    folder.write(QStringLiteral("HOSTFILE"), content);
    // The payload is the same for all three forms of the file, so one comparison serves every row;
    // for the P00 file it also shows that the wrapping is left out.
    folder.write(QStringLiteral("GAME.P00"), X00Maker::makeX00("GAME", content));
    folder.write(QStringLiteral("DISK.D64"), D64Maker::makeD64({{"GAME", content}}));
    folder.write(QStringLiteral("PLAIN"), "plain bytes");
    LoadSession session;
    Channels& channels = session.channels;
    if (!mount.isEmpty())
        QCOMPARE(session.open(mount), int(Channels::DirectoryListing));

    QCOMPARE(session.open(name), int(Channels::FileReading));
    // A size of 102 brings 100 of the 600 bytes, so the load is well under way when channel 15 is
    // opened.
    channels.processReadFileRequest(102);
    QByteArray data = session.listener.take().mid(2);

    channels.processOpenCommand(15, QByteArray(), false);
    // The code is 0 and not the start-up 73, because the successful open of the file has already
    // replaced that status.
    QCOMPARE(session.listener.take(), QByteArray(">\0\r", 3));
    channels.processErrorStringRequest(CBM::StatusOk);
    QCOMPARE(session.listener.take(), QByteArray(":00,OK,00,00\r"));
    // The byte after "U0>" is the new device number, 0x0a = 10. The command is not answered, so
    // the next bytes taken from the listener must be those of the chunk.
    channels.processOpenCommand(15, QByteArray("U0>\x0a"), false);
    QCOMPARE(session.listener.device, static_cast<unsigned short>(10));

    // A size of 0 goes on with the 102 given before, so 500 bytes need five more chunks. The limit
    // of 20 only stops a load that does not reach 'E'.
    for (int n = 0; n < 20; ++n) {
        channels.processReadFileRequest(0);
        const QByteArray chunk = session.listener.take();
        data.append(chunk.mid(2));
        if (chunk.startsWith('E'))
            break;
    }
    QCOMPARE(data, content);
    if (closed) {
        channels.processCloseCommand();
        // The close names the file as the board asked for it: GAME.P00 for the wrapped file, not
        // the name stored inside it.
        const QByteArray closeName = mount.isEmpty() ? name : QByteArray("GAME");
        QCOMPARE(session.listener.take(), 'N' + QByteArray(1, char(closeName.size())) + closeName);
    }

    if (!mount.isEmpty()) {
        // Still on the disk: its other files load, and "_" leads back to the host folder.
        QCOMPARE(channels.currentDriver()->extFriendly(), QStringLiteral("D64"));
        // In the "left open" rows this is the first request after the unfinished load, so leaving
        // the disk must work without a close as well.
        QCOMPARE(session.open("_"), int(Channels::DirectoryListing));
    }
    const LoadSession::Load plain = session.load("PLAIN");
    QCOMPARE(plain.openState, int(Channels::FileReading));
    QCOMPARE(plain.data, QByteArray("plain bytes"));
    // The cast gives both sides the same pointer type, which QCOMPARE needs. It checks that the
    // host folder serves again after the disk or the P00 file.
    QCOMPARE(channels.currentDriver(), static_cast<FileDriverBase*>(&channels.nativeFS()));
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file has to be
// included below since the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_Interface)
#include "tst_channels.moc"

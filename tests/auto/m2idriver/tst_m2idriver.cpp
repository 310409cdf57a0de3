// Tests of the M2I index driver: parsing, listing, reading, saving, renaming, scratching and new disks,
// directly and through Channels.
#include "drivers/m2idriver.h"
#include "drivers/nativefs.h"
#include "folderfixture.h"
#include "iec/doscommands.h"
#include "iec/channels.h"
#include "logcapture.h"
#include "recordinglistener.h"

#include <QtTest>

namespace {

// Seven letters, so the host listing's header pads it with nine blanks to 16. malformedIndex
// spells that padded header out, so a change of this name has to be made there too.
const QString hostFolderName = QStringLiteral("HOSTDIR");

// Takes ints so that characters, enum values and numbers above 127 can stand in one list without
// narrowing errors. Appending byte by byte also keeps a zero byte, at which a string literal
// turned into a QByteArray would end.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int v : values)
        result.append(static_cast<char>(v));
    return result;
}

// The code is sent as one raw byte between '>' and a carriage return, not as digits, so a response
// is three bytes long whatever the code.
QByteArray openResponse(int code)
{
    return bytes({'>', code, '\r'});
}

// One listing record as the board receives it.
QByteArray record(int lineNo, const QByteArray& text)
{
    // The length byte counts the two bytes of the line number as well as the text: "M2I END." has
    // 8 characters and gives 10. The number goes low byte first, so 276 (0x0114) is sent as 0x14,
    // 0x01.
    return QByteArray("L") + char(text.size() + 2) + char(lineNo & 0xFF) + char(lineNo >> 8) + text;
}

// An index's lines in a disk's layout: the title as the disk name with M2I where the id stands; an entry
// after one to three blanks by its blocks, its quoted name padded to 16, its type, 27 characters in all.
QByteArray headerText(const QByteArray& title)
{
    // The result is 25 characters long for a title of up to 16. leftJustified pads but does not
    // cut, so a longer title would shift the rest. The hex escape ends at the quote, which is no
    // hex digit.
    return "\x12\"" + title.leftJustified(16, ' ') + "\" M2I  ";
}

QByteArray entryText(const QByteArray& name, const QByteArray& type, int blocks)
{
    // Blanks and digits together fill four columns up to 999 blocks, so that the quoted names line
    // up: 4 gets three blanks, 11 gets two and 276 gets one.
    const int leading = blocks < 10 ? 3 : blocks < 100 ? 2 : 1;
    // The closing quote is added before padding to 17, so it follows the name directly and the
    // blanks come after it. With 4 blocks the parts make 3+1+17+1+3+1 = 26 characters, with 276
    // blocks 24; the outer padding brings both to 27.
    return (QByteArray(leading, ' ') + '"' + (name + '"').leftJustified(17, ' ') + ' ' + type + ' ').leftJustified(27, ' ');
}

QString lineOf(int lineNo, const QByteArray& text)
{
    // Must give the same shape as LineRecorder::send, since the two are compared as strings.
    // Latin-1 maps each byte to one character, so the control byte at the start of a header
    // survives.
    return QString::number(lineNo) + QLatin1Char('|') + QString::fromLatin1(text);
}

// An index file as a CBM user's tool would write it: the lines joined with CR LF.
QByteArray indexText(const QStringList& lines)
{
    // The last line gets its CR LF too, so a test built with this has a final line end;
    // acceptedIndex_data writes its bytes out by hand where that matters.
    QByteArray text;
    for (const QString& line : lines)
        text += line.toUtf8() + "\r\n";
    return text;
}

// An entry as "type|dos name|cbm name", so that lists of entries compare in one QCOMPARE.
QStringList entryTexts(const QList<M2I::FileEntry>& entries)
{
    // The type shows as its number: in the rows of acceptedIndex_data P gives 0, D gives 1 and '-'
    // gives 2. Both names go in through one arg call, so a percent sign in the first cannot be
    // taken for a place marker of the second.
    QStringList texts;
    for (const M2I::FileEntry& entry : entries)
        texts << QStringLiteral("%1|%2|%3").arg(entry.fileType).arg(entry.dosName, entry.cbmName);
    return texts;
}

// Collects a driver's listing as "line number|text".
struct LineRecorder : ISendLine {
    // The text is inserted last, so a percent sign in a listed name is not replaced. Lines stay in
    // the order sent, which lets the tests compare a whole listing at once.
    void send(short lineNo, const QString& text) override { lines << QStringLiteral("%1|%2").arg(lineNo).arg(text); }
    QStringList lines;
};

// Collects the warnings Qt prints while it is alive (a file object asked to reuse an open file warns).
class WarningCapture
{
public:
    // Empties the shared list before the handler goes in, so warnings from an earlier capture do
    // not count. While the object lives, its handler passes nothing on: warnings are stored and
    // messages of other types are dropped.
    WarningCapture() { s_messages.clear(); m_previous = qInstallMessageHandler(&WarningCapture::handler); }
    // Puts the former handler back; without this, messages of later tests would still end up in
    // the static list and not be printed.
    ~WarningCapture() { qInstallMessageHandler(m_previous); }
    const QStringList& messages() const { return s_messages; }

private:
    // Static because Qt takes a plain function pointer, which has no object to go with it. The
    // messages are therefore static as well, and two captures alive at once would share them.
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type == QtWarningMsg)
            s_messages << message;
    }
    static QStringList s_messages;
    QtMessageHandler m_previous;
};
QStringList WarningCapture::s_messages;

// What the request layer does: one getc, then isEOF, until the end; bounded by the expected size.
QByteArray readToEnd(FileDriverBase& driver, int limit)
{
    // The end is asked for before the getc, so an empty file gives no byte. Callers set the limit
    // a little above the expected size: surplus bytes then show as a difference, and a driver that
    // never reports its end cannot hang the test.
    QByteArray data;
    for (int i = 0; i < limit && !driver.isEOF(); ++i)
        data.append(driver.getc());
    return data;
}

} // namespace

// Runs the driver in two ways: as a local M2I object called directly, and behind Channels, where
// requests go in as the board sends them and the replies are taken from the listener. Files are
// written to a fresh folder first, then mounted by bare name. Results are checked both in the
// driver's entries and in the bytes on the host, because a save, rename or scratch has to change
// the two together.
class tst_M2I : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void malformedIndex_data();
    void malformedIndex();
    void acceptedIndex_data();
    void acceptedIndex();
    void listing();
    void listingWhenNotMounted();

    void openByName_data();
    void openByName();
    void openWhileAnotherFileIsOpen();
    void fileExists_data();
    void fileExists();

    void save_data();
    void save();
    void saveWhenIndexCannotBeWritten();
    void unmountDropsAnUnfinishedSave();

    void rename_data();
    void rename();
    void scratch_data();
    void scratch();
    void scratchWhenIndexCannotBeWritten();
    void newDisk_data();
    void newDisk();
    void newDiskOfTheMountedIndexMountsIt();

    void mountListReadSaveThroughChannels();
    void commandsThroughChannels();

private:
    // Names inside the index folder only by convention. A file meant to lie outside it is reached
    // through m_folder, whose folder is the parent of this one.
    QString path(const QString& name) const { return QDir(m_dir).filePath(name); }
    // A failed check in here is recorded but returns from this helper alone; the calling test runs
    // on with the file absent or incomplete, so the first failure reported is the one to look at.
    void write(const QString& name, const QByteArray& content) const
    {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), qint64(content.size()));
    }
    // A file that cannot be opened gives a marker text and not an empty array, so that a missing
    // file and an empty one do not compare equal.
    QByteArray read(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Turns the index file into a folder of the same name, so that rewriting it fails even for root.
    void blockIndex(const QString& name) const
    {
        // The file has to go first, as mkdir fails while its name is taken. Call this after
        // mounting: the driver then has its entries in memory and meets the obstacle when it
        // writes.
        QVERIFY(QFile::remove(path(name)));
        QVERIFY(QDir(m_dir).mkdir(name));
    }
    QByteArray open(int channel, const QByteArray& name)
    {
        // Drops what earlier requests left in the listener, so that the bytes returned belong to
        // this open alone. The tests load on channel 0, save on channel 1 and send commands on
        // channel 15.
        m_listener->take();
        m_channels->processOpenCommand(static_cast<unsigned char>(channel), name, false);
        return m_listener->take();
    }
    QByteArray fetchListing()
    {
        m_listener->take();
        // Each request brings one reply, and the reply 'l' marks the end; it stays in the result,
        // which is why expected listings end with "l". The text of a record in these tests must
        // therefore not end in that letter, or the loop would stop early. The bound of 2000 ends a
        // listing that never finishes.
        for (int i = 0; i < 2000 && !m_listener->written.endsWith('l'); ++i)
            m_channels->processLineRequest();
        return m_listener->take();
    }
    // Collects a file as the board would, chunk after chunk: a kind byte, a length byte, then the
    // data. The error texts returned for a wrong chunk or a missing end differ from the expected
    // data, so the caller's comparison fails and shows the cause.
    QByteArray readChunks(int maxChunks = 1000)
    {
        QByteArray data;
        for (int i = 0; i < maxChunks; ++i) {
            m_channels->processReadFileRequest(0);
            const QByteArray chunk = m_listener->take();
            // The length is read as unsigned because char may be signed: a length of 200 would
            // otherwise become -56 and a correct chunk would be refused. The size test comes
            // first, so at(1) is not reached on a reply too short for it.
            if (chunk.size() < 2 || chunk.size() != static_cast<unsigned char>(chunk.at(1)) + 2)
                return QByteArray("bad chunk");
            data.append(chunk.mid(2));
            // Looked at after the data has been appended, as the last chunk can carry bytes of its
            // own.
            if (chunk.at(0) == 'E')
                return data;
        }
        return QByteArray("no end");
    }

    // Made in init and deleted in cleanup, like m_channels and m_listener, so tests must not keep
    // pointers to them from one data row to the next.
    FolderFixture* m_folder = nullptr;
    // The index folder itself. It lies one level below the fixture's folder, which gives the tests
    // a place "../" can point to without leaving the temporary files.
    QString m_dir;
    Channels* m_channels = nullptr;
    RecordingListener* m_listener = nullptr;
};

// Qt Test calls this before each test function and again before each data row, so rows cannot see
// files or driver state left by one another.
void tst_M2I::init()
{
    m_folder = new FolderFixture;
    // A folder of a known name, so that the host listing's header is known; its parent is "outside".
    m_folder->mkdir(hostFolderName);
    m_dir = m_folder->filePath(hostFolderName);
    // The tests mount indexes by bare name, and this is the folder such a name starts from. The
    // setting holds for the whole process, so it is made anew with each new folder.
    QDir::setCurrent(m_dir);
    m_channels = new Channels;
    m_listener = new RecordingListener;
    attach(*m_channels, m_listener);
}

void tst_M2I::cleanup()
{
    // Channels is detached while the listener still exists, so that it does not hold a pointer to
    // a deleted object during its own destruction. Qt Test calls cleanup after a failed row too,
    // which is why the release is here and not in the tests.
    attach(*m_channels, nullptr);
    delete m_channels;
    delete m_listener;
    delete m_folder;
}

void tst_M2I::malformedIndex_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("lineNo");
    QTest::addColumn<QString>("reason");

    // 17 characters, one more than fits. The entry below is well formed, so the title alone can be
    // the cause.
    QTest::newRow("title of 17") << QStringList{"ABCDEFGHIJKLMNOPQ", "P:GAME.PRG:GAME"} << 1 << "disk title too long.";
    QTest::newRow("four columns") << QStringList{"DEMOS", "P:GAME.PRG:GAME:X"} << 2 << "more than 3 columns.";
    // Too few columns are reported with the same words as too many: the check is for exactly
    // three, and one text serves both sides.
    QTest::newRow("two columns") << QStringList{"DEMOS", "P:GAME.PRG"} << 2 << "more than 3 columns.";
    // An empty line between entries counts as a line with the wrong number of columns and is not
    // skipped. The line end after the last entry, as in the accepted rows, starts no such line.
    QTest::newRow("empty line in the middle") << QStringList{"DEMOS", "P:A.PRG:A", "", "P:B.PRG:B"} << 3
                                              << "more than 3 columns.";
    QTest::newRow("type of two letters") << QStringList{"DEMOS", "PR:GAME.PRG:GAME"} << 2
                                         << "file type not of single character.";
    QTest::newRow("empty type") << QStringList{"DEMOS", ":GAME.PRG:GAME"} << 2 << "file type not of single character.";
    QTest::newRow("illegal type") << QStringList{"DEMOS", "P:A.PRG:A", "S:GAME.SEQ:GAME"} << 3 << "illegal file type: 'S'";
    QTest::newRow("illegal lower-case type") << QStringList{"DEMOS", "x:GAME.PRG:GAME"} << 2 << "illegal file type: 'x'";
    // Nine letters, the dot and three more make 13. The length is taken over the whole name, not
    // over the parts before and after the dot.
    QTest::newRow("DOS name of 13") << QStringList{"DEMOS", "P:ABCDEFGHI.PRG:GAME"} << 2
                                    << "'ABCDEFGHI.PRG' not DOS 8.3 length (max 12 chars)";
    QTest::newRow("CBM name of 17") << QStringList{"DEMOS", "P:GAME.PRG:ABCDEFGHIJKLMNOPQ"} << 2
                                    << "'ABCDEFGHIJKLMNOPQ' not CBM length (max 16 chars)";
    // The bounds of a mount: an index never makes the driver read without end.
    QStringList many{"MANY"};
    for (int i = 0; i < 4096; ++i)
        many << QStringLiteral("P:F%1:F%1").arg(i);
    QTest::newRow("more lines than the cap") << many << 4097 << "too many lines.";
    // Trimmed, this line would be the valid entry "P:A:A". It must fail for its 305 characters all
    // the same, so the length has to be judged before the blanks are taken off.
    QTest::newRow("line beyond the length cap") << QStringList{"DEMOS", QString(300, QLatin1Char(' ')) + "P:A:A"} << 2 << "line too long.";
}

// Checks the same fault twice: on a driver of its own, where the log and status can be compared
// exactly, and then through Channels, where the failed mount must leave the host folder in use.
void tst_M2I::malformedIndex()
{
    QFETCH(QStringList, lines);
    QFETCH(int, lineNo);
    QFETCH(QString, reason);
    write(QStringLiteral("BAD.M2I"), indexText(lines));
    // Level letter, facility and message, the form LogCapture keeps. The reason goes in last, so
    // nothing in it is replaced.
    const QString expected = QStringLiteral("E M2I|Parsing file BAD.M2I at line %1 failed, %2").arg(lineNo).arg(reason);

    {
        // Local to this block, so this capture is gone before the second one below is made and its
        // count covers the direct mount alone.
        LogCapture log;
        M2I driver;
        QVERIFY(!driver.mountHostImage(QStringLiteral("BAD.M2I")));
        // Exactly one line is expected, since parsing stops at the first fault.
        QCOMPARE(log.lines, QStringList{expected});
        QCOMPARE(driver.status(), static_cast<unsigned char>(0));
        LineRecorder out;
        QVERIFY(!driver.sendListing(out));
        // A failed listing still sends one line, so the board has something to show, while the
        // return value tells the caller that it failed.
        QCOMPARE(out.lines, QStringList{QStringLiteral("0|M2I FILE ERROR")});
    }

    // Through the request layer: the mount fails with 74 and the drive goes on serving the host folder.
    LogCapture log;
    // The response and the status are two things: the first answers the open at once, the second
    // waits in Channels until it is asked for.
    QCOMPARE(open(0, "BAD.M2I"), openResponse(Channels::OpenFailed));
    QCOMPARE(m_channels->pendingStatus(), CBM::StatusDriveNotReady);
    // Searched for and not compared with the whole log, because the request layer adds lines of
    // its own, one of which is checked next.
    QVERIFY(log.contains(expected));
    QVERIFY(log.contains(QStringLiteral("E IFACE|Error initializing driver for FS.ext: M2I. Going back to Native FS.")));
    QCOMPARE(m_channels->currentDriver(), &m_channels->nativeFS());

    QCOMPARE(open(0, "$"), openResponse(Channels::DirectoryListing));
    // Has the same layout as headerText, but with the host folder's own id where an index shows
    // M2I.
    const QByteArray header = QByteArray("\x12\"HOSTDIR         \" PC 2A");
    const QByteArray listing = fetchListing();
    // Only the header is compared in full; for the rest it is enough that the rejected index is
    // listed as an ordinary file and that the listing ends. A failure prints hex, as the bytes
    // contain control characters.
    QVERIFY2(listing.startsWith(record(0, header)), listing.toHex().constData());
    QVERIFY(listing.contains("\"BAD.M2I\""));
    QVERIFY(listing.endsWith('l'));
}

// The content is given as raw bytes and not through indexText, because line ends, encoding and a
// missing last line end are what the rows vary.
void tst_M2I::acceptedIndex_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("CR LF") << QByteArray("DEMOS\r\nP:GAME.PRG:GAME\r\n") << "DEMOS" << QStringList{"0|GAME.PRG|GAME"};
    QTest::newRow("LF") << QByteArray("DEMOS\nP:A.PRG:A\nD:B.DEL:B\n") << "DEMOS"
                        << QStringList{"0|A.PRG|A", "1|B.DEL|B"};
    QTest::newRow("lone CR") << QByteArray("DEMOS\rP:A.PRG:A\r-:C.PRG:C\r") << "DEMOS"
                             << QStringList{"0|A.PRG|A", "2|C.PRG|C"};
    // The type letter may be lower-case, and both cases give the same type number. The last entry
    // counts although the text stops right after it.
    QTest::newRow("no final line end, lower-case letters") << QByteArray("DEMOS\r\np:GAME.PRG:GAME\r\nd:X:Y")
                                                           << "DEMOS" << QStringList{"0|GAME.PRG|GAME", "1|X|Y"};
    // The DOS name keeps the writer's padding (it is trimmed where it is used); the line's own
    // trimming removes the padding of the CBM name.
    QTest::newRow("as written, padded") << QByteArray("DEMOS\r\nP:GAME.PRG    :GAME            \r\n") << "DEMOS"
                                        << QStringList{"0|GAME.PRG    |GAME"};
    // Trimming works on the line and not on the columns: the blank before A stands after a colon,
    // inside the line, and stays part of the CBM name.
    QTest::newRow("white space around lines") << QByteArray("  DEMOS \t\r\n\t P:A.PRG: A  \r\n") << "DEMOS"
                                              << QStringList{"0|A.PRG| A"};
    // The upper bounds that must still pass: a title of 16, a DOS name of 12 with its dot and a
    // CBM name of 16. malformedIndex_data has the rows that are one longer.
    QTest::newRow("longest names and title") << QByteArray("ABCDEFGHIJKLMNOP\r\nP:ABCDEFGH.PRG:ABCDEFGHIJKLMNOP\r\n")
                                             << "ABCDEFGHIJKLMNOP" << QStringList{"0|ABCDEFGH.PRG|ABCDEFGHIJKLMNOP"};
    // Two colons make three columns, which is what the parser asks for; both names may be empty.
    QTest::newRow("empty columns") << QByteArray("DEMOS\r\nP::\r\n") << "DEMOS" << QStringList{"0||"};
    QTest::newRow("UTF-8") << QByteArray("D\xC3\x89MOS\r\nP:CAF\xC3\x89.PRG:CAF\xC3\x89\r\n") << QString::fromUtf8("D\xC3\x89MOS")
                           << QStringList{QString::fromUtf8("0|CAF\xC3\x89.PRG|CAF\xC3\x89")};
    // The byte C9 followed by M is not valid UTF-8, so the text is read as Latin-1, where each
    // byte is the character of the same number.
    QTest::newRow("8-bit bytes") << QByteArray("D\xC9MOS\r\nP:CAF\xC9.PRG:\xC1\xFF\r\n") << QString::fromLatin1("D\xC9MOS")
                                 << QStringList{QString::fromLatin1("0|CAF\xC9.PRG|\xC1\xFF")};
    // The mark is dropped from the title. The literal is split because a hex escape takes as many
    // hex digits as follow: joined, the D and E of DEMOS would become part of it.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF" "DEMOS\r\n") << "DEMOS" << QStringList{};
    // U+FEFF inside a line is a character of it: the title keeps it and is 16 characters long, not 18 bytes.
    QTest::newRow("title led by U+FEFF") << QByteArray(" \xEF\xBB\xBF" "ABCDEFGHIJKLMNO\r\n")
                                         << QChar(0xFEFF) + QStringLiteral("ABCDEFGHIJKLMNO") << QStringList{};
    // One mark is taken off at most; the second has the same bytes but counts as text and stays at
    // the head of the title.
    QTest::newRow("byte-order mark, then U+FEFF") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" "DEMOS\r\n")
                                                  << QChar(0xFEFF) + QStringLiteral("DEMOS") << QStringList{};
    QTest::newRow("title only") << QByteArray("DEMOS") << "DEMOS" << QStringList{};
    // No line at all is still a valid index, with an empty title and no entries.
    QTest::newRow("empty file") << QByteArray() << "" << QStringList{};
}

void tst_M2I::acceptedIndex()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, title);
    QFETCH(QStringList, entries);
    write(QStringLiteral("DISK.M2I"), content);

    LogCapture log;
    M2I driver;
    QVERIFY(driver.mountHostImage(QStringLiteral("DISK.M2I")));
    // The image flag alone: mounting opens no file. The cast is needed because QCOMPARE wants both
    // sides to be of one type.
    QCOMPARE(driver.status(), static_cast<unsigned char>(FileDriverBase::IMAGE_OK));
    QCOMPARE(driver.diskTitle(), title);
    QCOMPARE(entryTexts(driver.entries()), entries);
    // Accepting an index logs nothing, so odd but legal input, such as empty columns, raises no
    // message either.
    QVERIFY(log.lines.isEmpty());
}

void tst_M2I::listing()
{
    // Has one entry for each case the listing tells apart: files of several sizes, a DEL entry, a
    // deleted one, a missing host file and a path that leaves the folder.
    write(QStringLiteral("DISK.M2I"), indexText({"LISTING", "P:GAME.PRG:GAME", "P:BIG.PRG:BIG", "D:OLD.DEL:OLD",
                                                 "-:GONE.PRG:GONE", "P:NOFILE.PRG:NOFILE", "P:TEN.PRG:TEN",
                                                 "P:../OUT:OUT"}));
    write(QStringLiteral("GAME.PRG"), FolderFixture::pattern(1000));
    // 70000 bytes are more than 16 bits can hold; the blocks must come from the full size: 70000 /
    // 254 = 275.6, so 276. Cut to 16 bits it would be 4464 bytes and 18 blocks.
    write(QStringLiteral("BIG.PRG"), FolderFixture::pattern(70000));
    // Ten times 256, chosen to tell the block sizes apart: 2560 / 254 = 10.08 rounds up to 11,
    // where blocks of 256 bytes would give 10.
    write(QStringLiteral("TEN.PRG"), FolderFixture::pattern(2560));
    // The file of the "-" entry exists, so the entry is missing from the expected lines because of
    // its type and not for want of a file.
    write(QStringLiteral("GONE.PRG"), FolderFixture::pattern(512));
    // Written outside the index folder. Had the driver followed the path, the entry would show 20
    // blocks and not 0.
    m_folder->write(QStringLiteral("OUT"), FolderFixture::pattern(5000));

    M2I driver;
    QVERIFY(driver.mountHostImage(QStringLiteral("DISK.M2I")));
    LineRecorder out;
    QVERIFY(driver.sendListing(out));
    const QStringList expected{
        lineOf(0, headerText("LISTING")),
        // Blocks of 254 bytes, rounded up, as the files would take on a disk.
        lineOf(4, entryText("GAME", "PRG", 4)),
        lineOf(276, entryText("BIG", "PRG", 276)),
        lineOf(0, entryText("OLD", "DEL", 0)),
        lineOf(0, entryText("NOFILE", "PRG", 0)),
        lineOf(11, entryText("TEN", "PRG", 11)),
        // A DOS name that leaves the index folder is never looked at.
        lineOf(0, entryText("OUT", "PRG", 0)),
        QStringLiteral("0|M2I END."),
    };
    // Compares the order as well: entries come in index order with the block count as line number,
    // between the header and the end line, which are both numbered 0.
    QCOMPARE(out.lines, expected);
}

void tst_M2I::listingWhenNotMounted()
{
    // Never mounted, so this is the state before any index was read. It must answer like a failed
    // mount, and what the driver supports can be asked in either state.
    M2I driver;
    LineRecorder out;
    QVERIFY(!driver.sendListing(out));
    QCOMPARE(out.lines, QStringList{QStringLiteral("0|M2I FILE ERROR")});
    QVERIFY(driver.supportsListing());
    QVERIFY(!driver.supportsMediaInfo());
    QCOMPARE(driver.extFriendly(), QStringLiteral("M2I"));
}

// "opened" is the CBM name the driver must report, and an empty one means that the open must fail.
// This separates a refused open from an empty file, since both have empty data.
void tst_M2I::openByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QByteArray>("data");

    // Both "game" and GOLF fit; the one earlier in the index wins. ALPHA does not fit, and GHOST
    // is no program. The index holds the name as " game", so the match ignores letter case and the
    // name comes back without its blank.
    QTest::newRow("g* takes the first program fitting") << "g*" << "game" << QByteArray("game data");
    QTest::newRow("exact, other case") << "golf" << "GOLF" << QByteArray("golf data");
    QTest::newRow("question mark") << "?OLF" << "GOLF" << QByteArray("golf data");
    QTest::newRow("character set") << "[fg]OLF" << "GOLF" << QByteArray("golf data");
    QTest::newRow("surrounding spaces") << "  GOLF " << "GOLF" << QByteArray("golf data");
    QTest::newRow("empty file") << "EMPTY" << "EMPTY" << QByteArray();
    QTest::newRow("DEL entry") << "GHOST" << "" << QByteArray();
    QTest::newRow("deleted entry") << "GONE" << "" << QByteArray();
    QTest::newRow("no entry") << "NONE" << "" << QByteArray();
    QTest::newRow("host file missing") << "NOFILE" << "" << QByteArray();
    QTest::newRow("DOS name outside the folder") << "OUT" << "" << QByteArray();
    // A pattern has to cover the whole name: GOL without a star does not find GOLF.
    QTest::newRow("pattern does not run past the name") << "GOL" << "" << QByteArray();
}

void tst_M2I::openByName()
{
    QFETCH(QString, name);
    QFETCH(QString, opened);
    QFETCH(QByteArray, data);
    write(QStringLiteral("DISK.M2I"), indexText({"DEMOS", "P:A.PRG:ALPHA", "D:GHOST.DEL:GHOST", "P:GAME.PRG: game",
                                                 "P:GOLF.PRG:GOLF", "-:GONE.PRG:GONE", "P:NOFILE:NOFILE",
                                                 "P:EMPTY:EMPTY", "P:../OUT:OUT"}));
    write(QStringLiteral("A.PRG"), "alpha");
    write(QStringLiteral("GAME.PRG"), "game data");
    write(QStringLiteral("GOLF.PRG"), "golf data");
    // Present on purpose, so that the refusal of the deleted entry comes from its type and not
    // from a missing file.
    write(QStringLiteral("GONE.PRG"), "gone");
    write(QStringLiteral("EMPTY"), QByteArray());
    m_folder->write(QStringLiteral("OUT"), "outside");

    M2I driver;
    QVERIFY(driver.mountHostImage(QStringLiteral("DISK.M2I")));
    const bool expectOpen = !opened.isEmpty();
    QCOMPARE(driver.fopen(name), expectOpen);
    if (!expectOpen) {
        // A failed open leaves the index mounted and no file open. Reading then is harmless: the
        // end is reported, getc gives a zero byte and the size is 0.
        QCOMPARE(driver.status(), static_cast<unsigned char>(FileDriverBase::IMAGE_OK));
        QVERIFY(driver.isEOF());
        QCOMPARE(driver.getc(), '\0');
        QCOMPARE(driver.openedFileSize(), static_cast<unsigned short>(0));
        return;
    }
    QCOMPARE(driver.status(), static_cast<unsigned char>(FileDriverBase::IMAGE_OK | FileDriverBase::FILE_OPEN));
    QCOMPARE(driver.openedFileName(), opened);
    QCOMPARE(driver.openedFileSize(), static_cast<unsigned short>(data.size()));
    // An empty file stands at its end as soon as it is open, before any getc.
    QCOMPARE(driver.isEOF(), data.isEmpty());
    // Five more reads than expected are allowed, so a driver that runs past the end shows up as
    // extra bytes.
    QCOMPARE(readToEnd(driver, data.size() + 5), data);
    QVERIFY(driver.isEOF());
    QCOMPARE(driver.getc(), '\0');
    QVERIFY(driver.close());
    // Closing clears the file flag and the size but keeps the image, so the next file can be
    // opened without a new mount.
    QCOMPARE(driver.status(), static_cast<unsigned char>(FileDriverBase::IMAGE_OK));
    QCOMPARE(driver.openedFileSize(), static_cast<unsigned short>(0));
}

void tst_M2I::openWhileAnotherFileIsOpen()
{
    write(QStringLiteral("DISK.M2I"), indexText({"DEMOS", "P:A.PRG:A", "P:B.PRG:B"}));
    write(QStringLiteral("A.PRG"), "first file");
    write(QStringLiteral("B.PRG"), "second file");
    M2I driver;
    QVERIFY(driver.mountHostImage(QStringLiteral("DISK.M2I")));

    WarningCapture warnings;
    QVERIFY(driver.fopen(QStringLiteral("A")));
    // One byte is read so that A stands in the middle when B is opened; B must then start at its
    // own first byte and not at A's position.
    QCOMPARE(driver.getc(), 'f');
    // The board did not close A: B still opens and is read from its start.
    QVERIFY(driver.fopen(QStringLiteral("B")));
    QCOMPARE(driver.openedFileName(), QStringLiteral("B"));
    QCOMPARE(readToEnd(driver, 20), QByteArray("second file"));

    // A save left open is dropped by the next load: the board never closed it, so neither its file
    // nor its index line appears.
    QCOMPARE(driver.fopenWrite(QStringLiteral("C"), false), CBM::StatusOk);
    for (char c : QByteArray("saved"))
        QVERIFY(driver.putc(c));
    // The open does two things here: it drops the unfinished C, and then it finds no entry of that
    // name, as the entry would have come with the close.
    QVERIFY(!driver.fopen(QStringLiteral("C")));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("C"))));
    // A and B only; the dropped save left nothing in memory either.
    QCOMPARE(driver.entries().size(), 2);
    // Each file was closed by the driver before the next was named, not by Qt behind its back.
    QCOMPARE(warnings.messages(), QStringList());
}

void tst_M2I::fileExists_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");
    QTest::newRow("listed with its file") << "GAME" << true;
    QTest::newRow("other case") << "game" << true;
    QTest::newRow("listed without its file") << "NOFILE" << false;
    QTest::newRow("not listed") << "NONE" << false;
    // Unlike fopen, this call compares the name as it stands: "G*" would fit GAME as a pattern,
    // but no entry has that name.
    QTest::newRow("no patterns") << "G*" << false;
    QTest::newRow("DOS name outside the folder") << "OUT" << false;
}

void tst_M2I::fileExists()
{
    QFETCH(QString, name);
    QFETCH(bool, exists);
    // OUT has a host file, outside the folder, and NOFILE has none. Both must answer false, so
    // neither a line in the index nor a file somewhere is enough.
    write(QStringLiteral("DISK.M2I"), indexText({"DEMOS", "P:GAME.PRG:GAME", "P:NOFILE:NOFILE", "P:../OUT:OUT"}));
    write(QStringLiteral("GAME.PRG"), "x");
    m_folder->write(QStringLiteral("OUT"), "outside");
    M2I driver;
    QVERIFY(driver.mountHostImage(QStringLiteral("DISK.M2I")));
    QCOMPARE(driver.fileExists(name), exists);
}

// "hostFile" is where the bytes must arrive, and "addedLine" is the line the index gains, empty
// when it gains none. In an added line the DOS name is padded to 12 characters and the CBM name to
// 16.
void tst_M2I::save_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("hostFile");
    QTest::addColumn<QString>("addedLine");

    const int ok = CBM::StatusOk;
    const int exists = CBM::StatusFileExists;
    const int invalid = CBM::StatusSyntaxInvalidName;
    QTest::newRow("ending left out of the CBM name") << "HELLO.PRG" << false << ok << "HELLO.PRG"
                                                     << "P:HELLO.PRG   :HELLO           ";
    // The host name is the first 12 of the 15 characters, while the CBM name keeps all 15 and gets
    // one blank of padding.
    QTest::newRow("long name") << "MY GAME PROGRAM" << false << ok << "MY GAME PROG" << "P:MY GAME PROG:MY GAME PROGRAM ";
    // The host file keeps the letters as sent; the CBM name is stored in upper case.
    QTest::newRow("lower case") << "hello" << false << ok << "hello" << "P:hello       :HELLO           ";
    QTest::newRow("surrounding spaces") << "  SPACED " << false << ok << "SPACED" << "P:SPACED      :SPACED          ";
    QTest::newRow("listed name") << "GAME" << false << exists << "" << "";
    QTest::newRow("host file of a listed name") << "GAME.PRG" << false << exists << "" << "";
    // A file the index does not know is protected as well: without "@" a save must not write over
    // it.
    QTest::newRow("unlisted host file") << "ORPHAN" << false << exists << "" << "";
    // "@" over a listed name writes into that entry's file; the index keeps one line for the name.
    QTest::newRow("@ over a listed name") << "GAME" << true << ok << "GAME.PRG" << "";
    QTest::newRow("@ over a listed name with ending") << "GAME.PRG" << true << ok << "GAME.PRG" << "";
    QTest::newRow("@ over an unlisted host file") << "ORPHAN" << true << ok << "ORPHAN" << "P:ORPHAN      :ORPHAN          ";
    QTest::newRow("@ with a new name") << "FRESH" << true << ok << "FRESH" << "P:FRESH       :FRESH           ";
    // Names the board must not use to reach outside the index folder or to break the index.
    QTest::newRow("parent folder") << "../EVIL" << true << invalid << "" << "";
    QTest::newRow("sub folder") << "SUB/EVIL" << true << invalid << "" << "";
    // The separator is the 13th character. Cutting the name to 12 first would remove it and make
    // the name look harmless, so the check has to see the whole name.
    QTest::newRow("separator beyond 12 characters") << "ABCDEFGHIJKL/../EVIL" << true << invalid << "" << "";
    QTest::newRow("backslash") << "A\\EVIL" << true << invalid << "" << "";
    QTest::newRow("dot dot") << ".." << true << invalid << "" << "";
    QTest::newRow("dot") << "." << true << invalid << "" << "";
    // A colon separates the columns of an index line and a line break ends one, so either would
    // make the index unreadable at the next mount.
    QTest::newRow("colon") << "A:B" << true << invalid << "" << "";
    QTest::newRow("line break") << "A\rB" << true << invalid << "" << "";
    // With "@" the save would otherwise write over the index that is mounted. The refused names
    // are sent with "@" so that the answer cannot be "file exists".
    QTest::newRow("the index itself") << "DISK.M2I" << true << invalid << "" << "";
}

void tst_M2I::save()
{
    QFETCH(QString, name);
    QFETCH(bool, replace);
    QFETCH(int, code);
    QFETCH(QString, hostFile);
    QFETCH(QString, addedLine);
    // Written without padding. The driver pads when it writes, so an index that still equals these
    // bytes was not written again at all.
    const QByteArray index = indexText({"DEMOS", "P:GAME.PRG:GAME"});
    write(QStringLiteral("DISK.M2I"), index);
    write(QStringLiteral("GAME.PRG"), "old game");
    write(QStringLiteral("ORPHAN"), "old orphan");
    QVERIFY(QDir(m_dir).mkdir(QStringLiteral("SUB")));
    // Taken before the driver runs; a refused save must leave the same names, with no empty or
    // half-made file among them.
    const QStringList before = QDir(m_dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    M2I driver;
    QVERIFY(driver.mountHostImage(QStringLiteral("DISK.M2I")));
    QCOMPARE(int(driver.fopenWrite(name, replace)), code);
    // Two leading bytes and 600 more, 602 in all: enough to go past one block and past a count
    // kept in a single byte.
    const QByteArray data = bytes({0x01, 0x08}) + FolderFixture::pattern(600, 1);
    if (code != CBM::StatusOk) {
        QVERIFY(!driver.putc('x'));
        QCOMPARE(driver.status(), static_cast<unsigned char>(FileDriverBase::IMAGE_OK));
        QCOMPARE(read(QStringLiteral("DISK.M2I")), index);
        QCOMPARE(read(QStringLiteral("GAME.PRG")), QByteArray("old game"));
        QCOMPARE(QDir(m_dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QVERIFY(!QFileInfo::exists(m_folder->filePath(QStringLiteral("EVIL"))));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("SUB/EVIL"))));
        return;
    }

    QCOMPARE(driver.status(), static_cast<unsigned char>(FileDriverBase::IMAGE_OK | FileDriverBase::FILE_OPEN));
    for (char c : data)
        QVERIFY(driver.putc(c));
    QVERIFY(driver.close());
    QCOMPARE(read(hostFile), data);
    // The first 7 bytes are "DEMOS" with its CR LF. The GAME line is expected padded even where no
    // line is added, since a save writes the whole index again from memory.
    QByteArray expectedIndex = index.left(7) + "P:GAME.PRG    :GAME            \r\n";
    if (!addedLine.isEmpty())
        expectedIndex += addedLine.toUtf8() + "\r\n";
    QCOMPARE(read(QStringLiteral("DISK.M2I")), expectedIndex);

    // The rewritten index mounts again and the new file loads by its CBM name.
    QVERIFY(driver.mountHostImage(QStringLiteral("DISK.M2I")));
    QCOMPARE(driver.entries().size(), addedLine.isEmpty() ? 1 : 2);
    // The last entry is the saved one in both cases: an added line goes to the end, and without
    // one GAME is the sole entry.
    QVERIFY(driver.fopen(driver.entries().last().cbmName));
    QCOMPARE(readToEnd(driver, data.size() + 1), data);
}

void tst_M2I::saveWhenIndexCannotBeWritten()
{
    write(QStringLiteral("DISK.M2I"), indexText({"DEMOS", "P:GAME.PRG:GAME"}));
    M2I driver;
    QVERIFY(driver.mountHostImage(QStringLiteral("DISK.M2I")));
    // Done between mount and save, so the entries are known but the index can no longer be
    // written.
    blockIndex(QStringLiteral("DISK.M2I"));
    // Refused when the file is opened, before the board sends data that could not be listed
    // afterwards.
    QCOMPARE(driver.fopenWrite(QStringLiteral("NEW"), false), CBM::StatusFileNotOpen);
    QVERIFY(!driver.putc('x'));
    QCOMPARE(driver.status(), static_cast<unsigned char>(FileDriverBase::IMAGE_OK));
    // The entry for NEW must not stay behind in memory, or the listing would show a file the index
    // lacks.
    QCOMPARE(entryTexts(driver.entries()), QStringList{"0|GAME.PRG|GAME"});
}

void tst_M2I::unmountDropsAnUnfinishedSave()
{
    const QByteArray index = indexText({"DEMOS"});
    write(QStringLiteral("DISK.M2I"), index);
    M2I driver;
    QVERIFY(driver.mountHostImage(QStringLiteral("DISK.M2I")));
    QCOMPARE(driver.fopenWrite(QStringLiteral("PART"), false), CBM::StatusOk);
    const QByteArray data = FolderFixture::pattern(100);
    for (char c : data)
        QVERIFY(driver.putc(c));
    // Stands for a board that goes away in the middle of a save. The status drops to 0, so both
    // the file flag and the image flag are cleared.
    driver.unmountHostImage();
    QCOMPARE(driver.status(), static_cast<unsigned char>(0));
    QVERIFY(!driver.putc('x'));
    // The board never closed the file: no half of it, and no index line, is left.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("PART"))));
    QCOMPARE(read(QStringLiteral("DISK.M2I")), index);
    // Hidden files are asked for too, so that a temporary file with a leading dot would be
    // noticed.
    QCOMPARE(QDir(m_dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("DISK.M2I")});
}

// "newLine" is the entry's line as the index must hold it afterwards, and "newHostFile" is the
// name its host file must have. Both are empty for rows that must change nothing.
void tst_M2I::rename_data()
{
    QTest::addColumn<QString>("oldName");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("newLine");
    QTest::addColumn<QString>("newHostFile");

    const int ok = CBM::StatusOk;
    const int notFound = CBM::StatusFileNotFound;
    const int invalid = CBM::StatusSyntaxInvalidName;
    QTest::newRow("ending left out of the CBM name") << "GAME" << "NEW.PRG" << ok << "P:NEW.PRG     :NEW             " << "NEW.PRG";
    // The first 12 characters are "A VERY LONG " with a blank at the end. The blank is lost as
    // padding, so the host file is called "A VERY LONG". The CBM name is cut to 16, which drops
    // the final " X".
    QTest::newRow("long name") << "GAME" << "A VERY LONG NAME X" << ok << "P:A VERY LONG :A VERY LONG NAME" << "A VERY LONG";
    // A rename keeps the letter case in the CBM name, where a save stores it in upper case. The
    // old name is still found in either case.
    QTest::newRow("letter case kept") << "game" << "Nice" << ok << "P:Nice        :Nice            " << "Nice";
    // The new host name is the one the file already has. This must not count as a name that is
    // taken, although a file of that name exists.
    QTest::newRow("host name kept") << "GAME" << "GAME.PRG" << ok << "P:GAME.PRG    :GAME            " << "GAME.PRG";
    QTest::newRow("not listed") << "NONE" << "NEW" << notFound << "" << "";
    QTest::newRow("no patterns") << "G*" << "NEW" << notFound << "" << "";
    QTest::newRow("DEL entry") << "OLD" << "NEW" << notFound << "" << "";
    // The entry is listed, but there is no file to rename, so it is answered like a name that was
    // not found and the entry stays.
    QTest::newRow("host file missing") << "NOFILE" << "NEW" << notFound << "" << "";
    // Another file of the host name stays; the answer says the name is taken, not that nothing was found.
    QTest::newRow("host name taken") << "GAME" << "TAKEN" << int(CBM::StatusFileExists) << "" << "";
    QTest::newRow("parent folder") << "GAME" << "../EVIL" << invalid << "" << "";
    QTest::newRow("dot dot") << "GAME" << ".." << invalid << "" << "";
    QTest::newRow("colon") << "GAME" << "A:B" << invalid << "" << "";
}

void tst_M2I::rename()
{
    QFETCH(QString, oldName);
    QFETCH(QString, newName);
    QFETCH(int, code);
    QFETCH(QString, newLine);
    QFETCH(QString, newHostFile);
    const QByteArray index = indexText({"DEMOS", "P:GAME.PRG:GAME", "D:OLD.DEL:OLD", "P:NOFILE:NOFILE"});
    write(QStringLiteral("DISK.M2I"), index);
    write(QStringLiteral("GAME.PRG"), "game data");
    write(QStringLiteral("OLD.DEL"), "old");
    write(QStringLiteral("TAKEN"), "taken");

    M2I driver;
    QVERIFY(driver.mountHostImage(QStringLiteral("DISK.M2I")));
    QCOMPARE(int(driver.renameFile(oldName, newName).status), code);
    if (code != CBM::StatusOk) {
        // The index was written without padding, so equal bytes prove that it was left alone and
        // not merely written again with the same entries.
        QCOMPARE(read(QStringLiteral("DISK.M2I")), index);
        QCOMPARE(read(QStringLiteral("GAME.PRG")), QByteArray("game data"));
        QCOMPARE(read(QStringLiteral("TAKEN")), QByteArray("taken"));
        QVERIFY(!QFileInfo::exists(m_folder->filePath(QStringLiteral("EVIL"))));
        // The entries stay as they were when the host file kept its name.
        QCOMPARE(entryTexts(driver.entries()), (QStringList{"0|GAME.PRG|GAME", "1|OLD.DEL|OLD", "0|NOFILE|NOFILE"}));
        return;
    }
    // The renamed entry keeps its place as the first line. The other two keep their contents but
    // come back padded, because the index is written as a whole.
    QCOMPARE(read(QStringLiteral("DISK.M2I")), QByteArray("DEMOS\r\n") + newLine.toUtf8()
                                                   + "\r\nD:OLD.DEL     :OLD             \r\nP:NOFILE      :NOFILE          \r\n");
    QCOMPARE(read(newHostFile), QByteArray("game data"));
    // One row keeps the host name, and there the old file is the new one and must exist.
    if (newHostFile != QLatin1String("GAME.PRG"))
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("GAME.PRG"))));
    QVERIFY(driver.mountHostImage(QStringLiteral("DISK.M2I")));
    QVERIFY(driver.fopen(driver.entries().first().cbmName));
    QCOMPARE(readToEnd(driver, 20), QByteArray("game data"));
}

// "removedLine" is given exactly as it stands in the index, so that it can be taken out of the
// list; "removedFile" is empty when no host file may go.
void tst_M2I::scratch_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("scratched");
    QTest::addColumn<QString>("removedLine");
    QTest::addColumn<QString>("removedFile");

    // GONE and GHOST come first but are no programs: the pattern passes them by.
    QTest::newRow("pattern takes the first program only") << "G*" << true << "P:GAME.PRG:GAME" << "GAME.PRG";
    QTest::newRow("exact, other case") << "golf" << true << "P:GOLF.PRG:GOLF" << "GOLF.PRG";
    // The goal, no entry and no file, can still be reached, so a missing host file does not make
    // the scratch fail. A rename of the same entry is refused.
    QTest::newRow("host file already gone") << "NOFILE" << true << "P:NOFILE:NOFILE" << "";
    QTest::newRow("DEL entry") << "GHOST" << false << "" << "";
    QTest::newRow("deleted entry") << "GONE" << false << "" << "";
    QTest::newRow("not listed") << "NONE" << false << "" << "";
    // The line goes; the file outside the index folder that it names stays untouched.
    QTest::newRow("DOS name outside the folder") << "KEEP" << true << "P:../KEEP:KEEP" << "";
}

void tst_M2I::scratch()
{
    QFETCH(QString, name);
    QFETCH(bool, scratched);
    QFETCH(QString, removedLine);
    QFETCH(QString, removedFile);
    // GONE and GHOST are listed ahead of GAME, so "G*" meets two entries of the wrong type first.
    const QStringList lines{"DEMOS", "-:GONE.PRG:GONE", "D:GHOST.DEL:GHOST", "P:GAME.PRG:GAME",
                            "P:GOLF.PRG:GOLF", "P:NOFILE:NOFILE", "P:../KEEP:KEEP"};
    write(QStringLiteral("DISK.M2I"), indexText(lines));
    const QStringList files{"GAME.PRG", "GOLF.PRG", "GHOST.DEL", "GONE.PRG"};
    for (const QString& file : files)
        write(file, file.toUtf8());
    m_folder->write(QStringLiteral("KEEP"), "outside");

    M2I driver;
    QVERIFY(driver.mountHostImage(QStringLiteral("DISK.M2I")));
    QCOMPARE(driver.deleteFile(name), scratched);
    // Looks at each file in every row, so a pattern that takes one file too many is noticed. With
    // an empty removedFile they must all still be there.
    for (const QString& file : files)
        QCOMPARE(QFileInfo::exists(path(file)), file != removedFile);
    QCOMPARE(m_folder->read(QStringLiteral("KEEP")), QByteArray("outside"));
    if (!scratched) {
        QCOMPARE(read(QStringLiteral("DISK.M2I")), indexText(lines));
        return;
    }
    // The index is written again from memory, without the scratched line.
    M2I expected;
    QStringList remaining = lines;
    // Checked because a row whose line is not in the index would otherwise remove nothing and
    // compare against the wrong text.
    QVERIFY(remaining.removeOne(removedLine));
    write(QStringLiteral("EXPECTED.M2I"), indexText(remaining));
    // A second driver reads the index without the scratched line, and its generateFile supplies
    // the padded text to expect. The comparison thus covers which entries remain; the padding
    // itself is spelled out in the save and rename tests.
    QVERIFY(expected.mountHostImage(QStringLiteral("EXPECTED.M2I")));
    QCOMPARE(QString::fromUtf8(read(QStringLiteral("DISK.M2I"))), expected.generateFile());
    QCOMPARE(entryTexts(driver.entries()), entryTexts(expected.entries()));
}

void tst_M2I::scratchWhenIndexCannotBeWritten()
{
    write(QStringLiteral("DISK.M2I"), indexText({"DEMOS", "P:GAME.PRG:GAME"}));
    write(QStringLiteral("GAME.PRG"), "x");
    M2I driver;
    QVERIFY(driver.mountHostImage(QStringLiteral("DISK.M2I")));
    blockIndex(QStringLiteral("DISK.M2I"));
    // Started after the mount, so the single line expected below can come from the scratch alone.
    LogCapture log;
    // An index in the place of a folder is a disk the host will not write: 26, and the log says so.
    const WriteResult result = driver.deleteFiles(QStringLiteral("GAME"));
    QCOMPARE(int(result.status), int(CBM::StatusWriteProtectOn));
    // A count of 0 goes with the error: nothing may be reported as scratched when the index still
    // lists it.
    QCOMPARE(result.files, 0);
    QCOMPARE(log.lines.size(), 1);
    // Only the beginning is compared, as the text after the colon gives a reason that can differ
    // between systems.
    QVERIFY2(log.containsPrefix(QStringLiteral("E M2I|Scratching GAME failed: the index could not be rewritten: ")),
             qPrintable(log.lines.join('\n')));
}

void tst_M2I::newDisk_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("indexFile");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("WORK") << "WORK" << int(CBM::StatusOk) << "WORK.M2I" << QByteArray("WORK\r\n");
    // The title is the first 16 of the 18 characters in upper case, and the file name keeps the
    // full length and its letter case. The id given to newDisk appears in neither.
    QTest::newRow("title upper-cased and cut") << "longer disk name x" << int(CBM::StatusOk) << "longer disk name x.M2I"
                                               << QByteArray("LONGER DISK NAME\r\n");
    QTest::newRow("existing index replaced") << "FULL" << int(CBM::StatusOk) << "FULL.M2I" << QByteArray("FULL\r\n");
    QTest::newRow("parent folder") << "../EVIL" << int(CBM::StatusSyntaxInvalidName) << "" << QByteArray();
    QTest::newRow("dot dot") << ".." << int(CBM::StatusSyntaxInvalidName) << "" << QByteArray();
    QTest::newRow("line break") << "A\nB" << int(CBM::StatusSyntaxInvalidName) << "" << QByteArray();
    // A folder named BLOCK.M2I stands where the index would go, which stops the write even for
    // root.
    QTest::newRow("cannot be written") << "BLOCK" << int(CBM::StatusWriteProtectOn) << "" << QByteArray();
}

void tst_M2I::newDisk()
{
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(QString, indexFile);
    QFETCH(QByteArray, content);
    write(QStringLiteral("FULL.M2I"), indexText({"FULL", "P:A:A"}));
    QVERIFY(QDir(m_dir).mkdir(QStringLiteral("BLOCK.M2I")));
    const QStringList before = QDir(m_dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    M2I driver;
    // Nothing is mounted yet, so the driver has no index to take the folder from and is told where
    // new disks go.
    driver.setHostFolder(m_dir);
    QCOMPARE(int(driver.newDisk(name, QStringLiteral("ID")).status), code);
    // Creating a disk does not mount it when no image was mounted before; this holds for the
    // failing rows too.
    QCOMPARE(driver.status(), static_cast<unsigned char>(0));
    if (code != CBM::StatusOk) {
        QCOMPARE(QDir(m_dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QVERIFY(!QFileInfo::exists(m_folder->filePath(QStringLiteral("EVIL.M2I"))));
        return;
    }
    QCOMPARE(read(indexFile), content);
    // Mounting the result shows that the driver can read what it wrote; for FULL it also shows
    // that the former entry is gone.
    QVERIFY(driver.mountHostImage(indexFile));
    QVERIFY(driver.entries().isEmpty());
}

void tst_M2I::newDiskOfTheMountedIndexMountsIt()
{
    write(QStringLiteral("DISK.M2I"), indexText({"DEMOS", "P:GAME.PRG:GAME"}));
    write(QStringLiteral("GAME.PRG"), "x");
    M2I driver;
    driver.setHostFolder(m_dir);
    QVERIFY(driver.mountHostImage(QStringLiteral("DISK.M2I")));
    // The name leads to DISK.M2I, the index in use. Its entries in memory must be replaced along
    // with the file, or the next save would write the old ones back.
    QCOMPARE(driver.newDisk(QStringLiteral("DISK"), QString()).status, CBM::StatusOk);
    QCOMPARE(driver.status(), static_cast<unsigned char>(FileDriverBase::IMAGE_OK));
    QCOMPARE(read(QStringLiteral("DISK.M2I")), QByteArray("DISK\r\n"));
    QVERIFY(driver.entries().isEmpty());
    LineRecorder out;
    QVERIFY(driver.sendListing(out));
    QCOMPARE(out.lines, (QStringList{lineOf(0, headerText("DISK")), QStringLiteral("0|M2I END.")}));
    // Formatting forgets the entries, not the host files.
    QVERIFY(QFileInfo::exists(path(QStringLiteral("GAME.PRG"))));
}

void tst_M2I::mountListReadSaveThroughChannels()
{
    write(QStringLiteral("DISK.M2I"), indexText({"DEMOS", "P:GAME.PRG:GAME", "P:BIG.PRG:BIG"}));
    // 2 + 298 = 300 bytes, which needs two bytes for its size and two blocks in the listing.
    const QByteArray game = bytes({0x01, 0x08}) + FolderFixture::pattern(298);
    write(QStringLiteral("GAME.PRG"), game);
    write(QStringLiteral("BIG.PRG"), FolderFixture::pattern(70000));

    LogCapture log;
    QCOMPARE(open(0, "DISK.M2I"), openResponse(Channels::DirectoryListing));
    QVERIFY(m_listener->events.contains(QStringLiteral("imageMounted:DISK.M2I")));
    QVERIFY(log.contains(QStringLiteral("I IFACE|Trying image mount using driver: M2I")));
    QVERIFY(log.contains(QStringLiteral("S IFACE|Mount OK of image: DISK.M2I")));
    // Kept to compare with later: closing files and saving must leave this same driver in charge.
    FileDriverBase* m2i = m_channels->currentDriver();
    QCOMPARE(m2i->extFriendly(), QStringLiteral("M2I"));

    const QByteArray gameLine = record(2, entryText("GAME", "PRG", 2));
    // The line number 276 does not fit in one byte, so this record checks the high byte as well.
    const QByteArray bigLine = record(276, entryText("BIG", "PRG", 276));
    const QByteArray header = record(0, headerText("DEMOS"));
    const QByteArray footer = record(0, "M2I END.");
    QCOMPARE(fetchListing(), header + gameLine + bigLine + footer + "l");

    // LOAD"GAME"
    QCOMPARE(open(0, "GAME"), openResponse(Channels::FileReading));
    QVERIFY(log.contains(QStringLiteral("I IFACE|Trying open FS file: GAME on FS: M2I")));
    QVERIFY(m_listener->events.contains(QStringLiteral("fileLoading:GAME:300")));
    m_channels->processGetOpenFileSize();
    // 300 = 1 * 256 + 44. Here the high byte comes first, the other way round from the line
    // numbers of the listing.
    QCOMPARE(m_listener->take(), bytes({'S', 1, 44}));
    QCOMPARE(readChunks(), game);
    m_channels->processCloseCommand();
    // The answer to the close of a loaded file: 'N', the length of the name, then the name. After
    // a save the letter is a small 'n'.
    QCOMPARE(m_listener->take(), QByteArray("N\x04GAME"));
    QCOMPARE(m_channels->currentDriver(), m2i);

    // SAVE"HELLO.PRG": the bytes reach the host file and the index gains its line.
    const QByteArray hello = bytes({0x01, 0x08}) + FolderFixture::pattern(598, 4);
    QCOMPARE(open(1, "HELLO.PRG"), openResponse(CBM::StatusOk));
    QVERIFY(m_listener->events.contains(QStringLiteral("fileSaving:HELLO.PRG")));
    m_channels->processWriteFileRequest(hello.left(254));
    // The first request carries 254 bytes and this one the other 346; the file must join them with
    // no byte lost or doubled at the seam.
    m_channels->processWriteFileRequest(hello.mid(254));
    m_channels->processCloseCommand();
    // The name given back is the CBM name, without the ending the board sent with the open.
    QCOMPARE(m_listener->take(), QByteArray("n\x05HELLO"));
    QVERIFY(m_listener->events.contains(QStringLiteral("fileClosed:HELLO")));
    QCOMPARE(m_channels->currentDriver(), m2i);
    QCOMPARE(read(QStringLiteral("HELLO.PRG")), hello);
    QCOMPARE(read(QStringLiteral("DISK.M2I")), QByteArray("DEMOS\r\nP:GAME.PRG    :GAME            \r\n"
                                                          "P:BIG.PRG     :BIG             \r\n"
                                                          "P:HELLO.PRG   :HELLO           \r\n"));

    // A second SAVE of the name is refused; the listing and a LOAD show the saved file.
    QCOMPARE(open(1, "HELLO"), openResponse(CBM::StatusFileExists));
    QCOMPARE(open(0, "$"), openResponse(Channels::DirectoryListing));
    // 2 + 598 = 600 bytes take three blocks, as 600 / 254 = 2.4. The listing shows the new entry
    // after the old ones without a new mount.
    const QByteArray helloLine = record(3, entryText("HELLO", "PRG", 3));
    QCOMPARE(fetchListing(), header + gameLine + bigLine + helloLine + footer + "l");
    // The "0:" in front is not part of the name, and the rest is used as a pattern.
    QCOMPARE(open(0, "0:HEL*"), openResponse(Channels::FileReading));
    QCOMPARE(readChunks(), hello);
    m_channels->processCloseCommand();
    QCOMPARE(m_listener->take(), QByteArray("N\x05HELLO"));

    // A name of no entry, and a save outside the index folder.
    QCOMPARE(open(0, "NONE"), openResponse(Channels::NothingOpen));
    QCOMPARE(m_channels->pendingStatus(), CBM::StatusFileNotFound);
    QCOMPARE(open(1, "../EVIL"), openResponse(CBM::StatusSyntaxInvalidName));
    QVERIFY(!QFileInfo::exists(m_folder->filePath(QStringLiteral("EVIL"))));

    // Leaving the image.
    QCOMPARE(open(0, "_"), openResponse(Channels::DirectoryListing));
    QVERIFY(m_listener->events.contains(QStringLiteral("imageUnmounted")));
    // The image is left for the host folder, which is the driver Channels also falls back to after
    // a failed mount.
    QCOMPARE(m_channels->currentDriver(), &m_channels->nativeFS());
}

void tst_M2I::commandsThroughChannels()
{
    QByteArray params;
    // Each command is looked up with a sample text, and one that is missing skips the test before
    // any file is written.
    for (const char* command : {"R:A=B", "S:A", "N:A"}) {
        if (!CBMDos::Command::find(command, params))
            QSKIP("the rename, scratch and new commands of the command channel are not built into this tree yet");
    }
    write(QStringLiteral("DISK.M2I"), indexText({"DEMOS", "P:GAME.PRG:GAME"}));
    write(QStringLiteral("GAME.PRG"), "game data");
    QCOMPARE(open(0, "DISK.M2I"), openResponse(Channels::DirectoryListing));

    // R:NEW=OLD renames the entry and its host file.
    open(15, "R:NEW.PRG=GAME");
    QCOMPARE(m_channels->pendingStatus(), CBM::StatusOk);
    // The new name stands before the equals sign. Its ending goes to the host name alone, so the
    // entry is called NEW and later commands have to use that.
    QCOMPARE(read(QStringLiteral("DISK.M2I")), QByteArray("DEMOS\r\nP:NEW.PRG     :NEW             \r\n"));
    QCOMPARE(read(QStringLiteral("NEW.PRG")), QByteArray("game data"));

    // A new name holding a separator reaches no file outside the index folder.
    open(15, "R:../EVIL=NEW");
    QCOMPARE(m_channels->pendingStatus(), CBM::StatusSyntaxInvalidName);
    QVERIFY(!QFileInfo::exists(m_folder->filePath(QStringLiteral("EVIL"))));

    // S:pattern scratches the entry and its host file.
    open(15, "S:N*");
    // Success has a status of its own here, not StatusOk as after a rename or a new disk.
    QCOMPARE(m_channels->pendingStatus(), CBM::StatusFilesScratched);
    QCOMPARE(read(QStringLiteral("DISK.M2I")), QByteArray("DEMOS\r\n"));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("NEW.PRG"))));
    open(15, "S:NEW");
    // The entry went with the first scratch, so the same name now finds nothing, which is a
    // different answer from a scratch that worked.
    QCOMPARE(m_channels->pendingStatus(), CBM::StatusFileNotFound);

    // N:DISK formats the mounted index, which stays mounted.
    open(15, "N:DISK,ID");
    QCOMPARE(m_channels->pendingStatus(), CBM::StatusOk);
    // The title comes from the name before the comma; the id after it is not stored in the index.
    QCOMPARE(read(QStringLiteral("DISK.M2I")), QByteArray("DISK\r\n"));
    QCOMPARE(open(0, "$"), openResponse(Channels::DirectoryListing));
    // Header and end line alone: the fresh listing comes from the formatted index without a mount
    // in between.
    QCOMPARE(fetchListing(), record(0, headerText("DISK")) + record(0, "M2I END.") + "l");
}

// Starts the tests with a core application, so no display is needed. The include after it brings
// in the meta-object code for the class, which has to follow the class because that is declared in
// this source and not in a header.
QTEST_GUILESS_MAIN(tst_M2I)
#include "tst_m2idriver.moc"

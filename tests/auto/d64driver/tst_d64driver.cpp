// Tests of the D64 driver through the Channels: images made by cc1541 and by a small maker, broken ones included.
#include "chunkreads.h"
#include "content.h"
#include "d64maker.h"
#include "folderfixture.h"
#include "loadsession.h"
#include "logcapture.h"

#include "drivers/diskimagedriver.h"
#include "drivers/nativefs.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The listing test passes its files through a data column of this type. The macro must stand
// outside the unnamed namespace below.
Q_DECLARE_METATYPE(QList<D64Maker::File>)

namespace {

// Shown by REQUIRE_ORACLE when the tool is missing; the tests that use the small maker run without
// it.
const QString cc1541Missing = QStringLiteral("cc1541 not found; install it with: sudo apt-get install cc1541");
// Compared as a whole line wherever an image is refused, so a change of the wording in the
// driver's caller has to be made here too.
const QString mountFailedLog = QStringLiteral("E IFACE|Error initializing driver for FS.ext: D64. Going back to Native FS.");

// The answer to a close is the letter N, the length of the name in one byte and the name. For ONE
// that is 'N', 3, "ONE".
QByteArray closeResponse(const QByteArray& name)
{
    return QByteArray(1, 'N') + char(name.size()) + name;
}

// What a read delivers: the file's bytes; a file of none still answers its one 'E' chunk with a filler byte.
QByteArray delivered(const QByteArray& content)
{
    // Lets a test compare an empty file like all others: expected is one zero byte, not nothing.
    return content.isEmpty() ? QByteArray(1, '\0') : content;
}

// A file line as a 1541 lays it out: one to three blanks by the block count, the quoted name padded to
// 16, the column (unclosed mark, type, locked mark), blanks up to 27 characters.
QByteArray fileLine(const QByteArray& name, const QByteArray& column, int blocks)
{
    // Digits and blanks together are four characters wide: 5 takes three blanks, 10 takes two, 100
    // takes one. This keeps the quotes of all lines in one column.
    const int leading = blocks < 10 ? 3 : blocks < 100 ? 2 : 1;
    // The closing quote follows the name at once and the padding comes after it, so name, quote
    // and blanks make 17 characters.
    const QByteArray text = QByteArray(leading, ' ') + '"' + (name + '"').leftJustified(17, ' ') + column;
    // With three blanks, the opening quote, 17 characters and a column of five the text has 26
    // characters and gets one more blank; with one blank it gets three.
    return text.leftJustified(27, ' ');
}

// Twelve characters of text and 13 blanks give the 25 characters of the last line.
QByteArray blocksFreeLine()
{
    return "BLOCKS FREE." + QByteArray(13, ' ');
}

// Writes consecutive bytes into one block of the image in place. At offset 0 the first two values
// are the link to the next block; track 0 there ends the chain and makes the second value the
// offset of the last byte in use.
void patch(QByteArray& image, int track, int sector, int offset, std::initializer_list<int> values)
{
    int at = D64Maker::blockOffset(track, sector) + offset;
    for (int v : values)
        image[at++] = static_cast<char>(v);
}

// The directory entry of a name in an image: its offset in the image, or -1.
int findEntry(const QByteArray& image, const QByteArray& name)
{
    // The directory starts at track 18 sector 1, behind the BAM in sector 0.
    int track = 18;
    int sector = 1;
    // Track 0 in a link ends the directory. The limit of 18 blocks, all that track 18 has beside
    // the BAM, ends the search in a directory that loops.
    for (int blocks = 0; blocks < 18 && track != 0; ++blocks) {
        const int base = D64Maker::blockOffset(track, sector);
        for (int e = 0; e < 8; ++e) {
            const int entry = base + 32 * e;
            // The name field is compared with its fill of 0xA0, so a name does not match a longer
            // one that begins with it. The type byte is not looked at: a scratched entry is found
            // as well.
            if (image.mid(entry + 5, 16) == name + QByteArray(16 - name.size(), char(0xA0)))
                return entry;
        }
        track = static_cast<unsigned char>(image.at(base));
        sector = static_cast<unsigned char>(image.at(base + 1));
    }
    return -1;
}

// What one file of the oracle image should look like from outside, partly known beforehand and
// partly read from cc1541's own listing.
struct OracleFile {
    QByteArray ccName; // as given to cc1541: lower-case ASCII becomes the PETSCII capitals a 1541 shows
    // The name as the image holds it and as a LOAD must give it.
    QByteArray cbmName;
    QByteArray data;
    QByteArray type;
    bool locked;
    // Stays -1 until the listing of cc1541 has been read.
    int ccBlocks;
};

// One image written by cc1541 with files of every interesting size, and what cc1541 itself lists for it.
struct Oracle {
    // Stays false when the tool is missing, which skips a test; with a failure text set beside it
    // the test fails instead.
    bool available = false;
    QString failure;
    QByteArray image;
    // In directory order, which is the order in which the files were handed to cc1541. Tests rely
    // on it when they match rows, listing lines and files by index.
    QList<OracleFile> files;
    // -1 means that no line about free blocks was found.
    int ccBlocksFree = -1;
};

// The image takes two runs of an outside program to make and check, so it is made once, on the
// first call, and shared by the tests. It is handed out as const: a test that wants to change it
// works on a copy.
const Oracle& oracle()
{
    static Oracle made = [] {
        Oracle o;
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("cc1541"));
        if (tool.isEmpty())
            return o;
        // Set before the work begins, so that whatever goes wrong from here on counts as a failure
        // and not as a missing tool.
        o.available = true;
        // Local shape of a table row; the data and the capital name are worked out from it below.
        struct Wanted {
            const char* name;
            int size;
            const char* type;
            bool locked;
        };
        // The sizes lie around the 254 data bytes of a block and its double, and 70000 goes beyond
        // 16 bits. The order is part of the contract: the row labels of the load test follow it,
        // and the test with the scratched file takes index 3 for B254.
        const Wanted wanted[] = {
            {"empty", 0, "PRG", false},
            {"one", 1, "PRG", false},
            {"b253", 253, "PRG", false},
            {"b254", 254, "PRG", false},
            {"b255", 255, "SEQ", false},
            {"b508", 508, "PRG", true},
            {"b509", 509, "PRG", false},
            {"three kib", 3 * 1024, "SEQ", true},
            {"name of sixteen!", 1000, "PRG", false},
            {"ten kib", 10 * 1024, "SEQ", false},
            {"forty kib", 40 * 1024, "PRG", true},
            {"beyond 16 bits", 70000, "PRG", false},
        };
        QTemporaryDir dir;
        // Sets the disk's name and id, which the listing test expects in capitals in the header
        // line.
        QStringList args = {QStringLiteral("-n"), QStringLiteral("oracle disk"), QStringLiteral("-i"), QStringLiteral("ab 2a")};
        int seed = 1;
        for (const Wanted& want : wanted) {
            // The growing seed gives each file bytes of its own, so a load that delivers a
            // neighbour's data does not pass.
            OracleFile file {want.name, QByteArray(want.name).toUpper(), Content::distinct(want.size, seed++), want.type, want.locked, -1};
            // cc1541 refuses a file of no bytes: it is written with one byte and its last link is mended below.
            const QString local = dir.filePath(QStringLiteral("f%1").arg(o.files.size()));
            QFile out(local);
            out.open(QIODevice::WriteOnly);
            out.write(file.data.isEmpty() ? QByteArray(1, 'x') : file.data);
            out.close();
            // Type and lock have to come before the -w of the file they belong to.
            args << QStringLiteral("-f") << QString::fromLatin1(file.ccName) << QStringLiteral("-T") << QString::fromLatin1(file.type);
            if (file.locked)
                args << QStringLiteral("-P");
            args << QStringLiteral("-w") << local;
            // Appended after the local name was formed, so the files are called f0, f1 and so on
            // without a clash.
            o.files.append(file);
        }
        const QString imagePath = dir.filePath(QStringLiteral("oracle.d64"));
        QProcess cc;
        cc.start(tool, args << imagePath);
        // Covers a tool that cannot start, one that hangs for 30 seconds and one that reports an
        // error.
        if (!cc.waitForFinished(30000) || cc.exitCode() != 0) {
            o.failure = QStringLiteral("cc1541 failed: ") + QString::fromLocal8Bit(cc.readAllStandardError());
            return o;
        }
        QFile image(imagePath);
        image.open(QIODevice::ReadOnly);
        // The bytes are kept in memory, since the temporary folder goes away at the end of this
        // function.
        o.image = image.readAll();
        // Searches by the capital name. The entry must exist before its first block can be
        // patched.
        const int empty = findEntry(o.image, "EMPTY");
        if (empty < 0) {
            o.failure = QStringLiteral("cc1541 wrote no entry EMPTY");
            return o;
        }
        // Offsets 3 and 4 of the entry name its one block. The link 0, 1 says that the chain ends
        // there and that offset 1 is the last byte in use. Data starts at offset 2, so the file
        // has none. The copy on disk keeps its one byte; the block count of the entry is 1 in
        // both.
        patch(o.image, static_cast<unsigned char>(o.image.at(empty + 3)), static_cast<unsigned char>(o.image.at(empty + 4)), 0, {0, 1});

        // cc1541's own listing: block count of every entry and the free blocks.
        QProcess list;
        // Lists the image file as cc1541 wrote it. If this run fails there are no lines to read,
        // and the count of entries below turns that into a failure.
        list.start(tool, {imagePath});
        list.waitForFinished(30000);
        const QStringList lines = QString::fromLocal8Bit(list.readAllStandardOutput()).split(QLatin1Char('\n'));
        // An entry line starts with the number of blocks, followed by blanks and the opening quote
        // of the name.
        const QRegularExpression entryLine(QStringLiteral("^(\\d+)\\s+\""));
        const QRegularExpression freeLine(QStringLiteral("^(\\d+) blocks free"));
        int index = 0;
        for (const QString& line : lines) {
            const auto free = freeLine.match(line);
            if (free.hasMatch())
                o.ccBlocksFree = free.captured(1).toInt();
            const auto entry = entryLine.match(line);
            // Entries are matched by their position and not by name. The header line is quoted too
            // and would shift all the counts by one, so it is left out by the disk's name; the
            // last condition keeps the index inside the list.
            if (entry.hasMatch() && line.count(QLatin1Char('"')) == 2 && !line.contains(QStringLiteral("oracle disk")) && index < o.files.size())
                o.files[index++].ccBlocks = entry.captured(1).toInt();
        }
        // Each file must have got its block count and the free blocks must have been seen;
        // otherwise the lines themselves go into the message.
        if (index != o.files.size() || o.ccBlocksFree < 0)
            o.failure = QStringLiteral("could not read cc1541's listing: ") + lines.join(QLatin1Char('|'));
        return o;
    }();
    return made;
}

// A macro and not a function, because QSKIP and QVERIFY2 leave the function they stand in, which
// has to be the test. It must come before the first use of the oracle's files, as these are
// missing without the tool.
#define REQUIRE_ORACLE()                                                                                                     \
    do {                                                                                                                     \
        if (!oracle().available)                                                                                             \
            QSKIP(qPrintable(cc1541Missing));                                                                                \
        QVERIFY2(oracle().failure.isEmpty(), qPrintable(oracle().failure));                                                  \
    } while (false)

// Twenty one-block files (three directory blocks) and a 1200-byte file of five blocks, made by the maker.
QList<D64Maker::File> makerFiles()
{
    QList<D64Maker::File> files;
    // 1200 = 4 * 254 + 184, so the chain has four full blocks and a partly used one. LONG is entry
    // 0 and FILE1 to FILE19 are entries 1 to 19.
    files.append({"LONG", Content::distinct(1200, 100)});
    for (int i = 1; i < 20; ++i)
        files.append({"FILE" + QByteArray::number(i), Content::distinct(100 + i, 100 + i)});
    return files;
}

// The header starts with the control byte 0x12 and the last line with a letter, while a file line
// has at least one blank before its quote.
int countFileLines(const QList<LoadSession::Line>& lines)
{
    // Header and footer are the lines that do not start with spaces.
    int count = 0;
    for (const auto& line : lines)
        count += line.text.startsWith(' ') ? 1 : 0;
    return count;
}

} // namespace

// The tests share nothing but the oracle image. Each one writes its image into a folder of its own
// and opens it in a new session or driver, so they can run in any order and one by one.
class tst_D64Driver : public QObject
{
    Q_OBJECT

private slots:
    void cc1541FilesLoadByteForByte_data();
    void cc1541FilesLoadByteForByte();
    void cc1541ListingShowsEveryEntry();
    void cc1541ImageWithArtAndScratchedFile();
    void listingIsTheBasicOfA1541_data();
    void listingIsTheBasicOfA1541();

    void slotsByTypeByte_data();
    void slotsByTypeByte();
    void nameBytesPassOneToOne();
    void fullDirectoryOf144Entries();
    void mediaInformation();
    void namePatterns_data();
    void namePatterns();

    void imageSizes_data();
    void imageSizes();
    void truncatedImagesNeverMount();
    void brokenDirectoryEnds_data();
    void brokenDirectoryEnds();
    void brokenFileChainEnds_data();
    void brokenFileChainEnds();
    void unreadableFirstBlock_data();
    void unreadableFirstBlock();

    void leavingTheImage();
    void statusByteThroughALoad();
    void chunksAsByteByByte_data();
    void chunksAsByteByByte();
    void blockIndex_data();
    void blockIndex();
};

// One row for each file of the oracle, given by its index, so that a failure names the size that
// broke.
void tst_D64Driver::cc1541FilesLoadByteForByte_data()
{
    QTest::addColumn<int>("index");
    // The rows name the files of the oracle image; the image itself is made on first use.
    const char* rows[] = {"0 bytes", "1 byte", "253 bytes", "254 bytes, one whole block", "255 bytes, one byte into block 2",
                          "508 bytes, locked", "509 bytes", "3 KiB SEQ, locked", "16-character name", "10 KiB SEQ",
                          "40 KiB, locked", "70000 bytes, size beyond 16 bits"};
    // The labels must follow the order of the table in oracle(): label 0 is the empty file and
    // label 11 the one of 70000 bytes.
    for (int i = 0; i < int(sizeof rows / sizeof *rows); ++i)
        QTest::newRow(rows[i]) << i;
}

// Loads one file through the Channels and compares all that the other side gets to see: state,
// size, bytes, closing answer and event.
void tst_D64Driver::cc1541FilesLoadByteForByte()
{
    REQUIRE_ORACLE();
    QFETCH(int, index);
    const OracleFile& file = oracle().files.at(index);
    FolderFixture folder;
    folder.write(QStringLiteral("ORACLE.D64"), oracle().image);
    LoadSession session;
    // Opening the name of an image mounts it and answers with its directory; the load below then
    // looks inside the image.
    QCOMPARE(session.open("ORACLE.D64"), int(Channels::DirectoryListing));

    const LoadSession::Load load = session.load(file.cbmName);
    QCOMPARE(load.openState, int(Channels::FileReading));
    QVERIFY(load.framingOk);
    // The size is told in 16 bits. For 70000 bytes that is 70000 - 65536 = 4464, though all the
    // bytes are delivered.
    QCOMPARE(load.size, file.data.size() & 0xFFFF);
    // Comparing the lengths first gives a short message when bytes are missing.
    QCOMPARE(load.data.size(), delivered(file.data).size());
    QCOMPARE(load.data, delivered(file.data));
    QCOMPARE(load.closeResponse, closeResponse(file.cbmName));
    // The event carries the name from the directory and the same 16-bit size.
    QVERIFY(session.listener.events.contains(QStringLiteral("fileLoading:%1:%2").arg(QString::fromLatin1(file.cbmName)).arg(load.size)));
}

// Holds the listing against the one cc1541 prints for the same image, so block counts and free
// blocks come from a second source.
void tst_D64Driver::cc1541ListingShowsEveryEntry()
{
    REQUIRE_ORACLE();
    FolderFixture folder;
    folder.write(QStringLiteral("ORACLE.D64"), oracle().image);
    LoadSession session;
    bool complete = false;
    const QList<LoadSession::Line> lines = session.listing("ORACLE.D64", &complete);
    QVERIFY(complete);
    QCOMPARE(session.channels.pendingStatus(), CBM::StatusOk);
    // The files plus the header and the line with the free blocks.
    QCOMPARE(lines.size(), oracle().files.size() + 2);

    QCOMPARE(lines.first().lineNo, 0);
    // 0x12 switches to reverse letters. The disk's name is padded to 16 characters inside its
    // quotes, unlike a file's name, whose quote closes right after it.
    QCOMPARE(lines.first().text, QByteArray("\x12\"ORACLE DISK     \" AB 2A"));
    for (int i = 0; i < oracle().files.size(); ++i) {
        const OracleFile& file = oracle().files.at(i);
        // Five characters: a blank where an unclosed file has its star, three letters of type,
        // then < for a locked file.
        const QByteArray column = ' ' + file.type + (file.locked ? '<' : ' ');
        // The line number of a file line is its block count.
        QCOMPARE(lines.at(i + 1).lineNo, file.ccBlocks);
        QCOMPARE(lines.at(i + 1).text, fileLine(file.cbmName, column, file.ccBlocks));
    }
    QCOMPARE(lines.last().lineNo, oracle().ccBlocksFree);
    QCOMPARE(lines.last().text, blocksFreeLine());
}

// Turns two entries of a copied image into a scratched file and a line of art, then checks that
// the first is hidden, the second listed and their neighbours untouched.
void tst_D64Driver::cc1541ImageWithArtAndScratchedFile()
{
    REQUIRE_ORACLE();
    // A scratched file keeps its name and blocks but gets type byte 0; art lines are DEL entries on track 0.
    QByteArray image = oracle().image;
    const int scratched = findEntry(image, "B253");
    const int art = findEntry(image, "EMPTY");
    // Both offsets must be valid before they are used for writing.
    QVERIFY(scratched >= 0 && art >= 0);
    image[scratched + 2] = 0;
    // Type 0x80 is a closed DEL; track 0 and sector 0 give it no first block.
    image.replace(art + 2, 3, QByteArray("\x80\0\0", 3));
    image.replace(art + 5, 16, QByteArray("----------------"));
    // The block count takes two bytes. With both at zero the line is numbered 0.
    image.replace(art + 30, 2, QByteArray(2, '\0'));
    FolderFixture folder;
    folder.write(QStringLiteral("ART.D64"), image);
    LoadSession session;
    bool complete = false;
    const QList<LoadSession::Line> lines = session.listing("ART.D64", &complete);
    QVERIFY(complete);
    // The twelve files less the scratched one, plus header and last line; the art still takes a
    // line.
    QCOMPARE(lines.size(), oracle().files.size() + 1);
    // EMPTY was the first entry, so the art that replaces it is the first line after the header.
    QCOMPARE(lines.at(1).lineNo, 0);
    QCOMPARE(lines.at(1).text, fileLine("----------------", " DEL ", 0));
    for (const auto& line : lines)
        QVERIFY(!line.text.contains("\"B253\""));
    // The name and first block are still in the slot, but a type byte of 0 makes it free: the
    // answer is not found, not a fault of the disk.
    QCOMPARE(session.load("B253").openState, int(Channels::NothingOpen));
    QCOMPARE(session.channels.pendingStatus(), CBM::StatusFileNotFound);
    // B254 is the slot after the scratched one, index 3 of the oracle's files.
    QCOMPARE(session.load("B254").data, oracle().files.at(3).data);
}

void tst_D64Driver::listingIsTheBasicOfA1541_data()
{
    QTest::addColumn<QList<D64Maker::File>>("files");
    QTest::addColumn<QByteArray>("program");
    // The programs as a 1541 sends them: load address $0401; each line a link 01 01, the line number,
    // its text, 00; then 00 00. File lines are 32 bytes, the header and the last line 30.
    const QByteArray start("\x01\x04", 2);
    const QByteArray end("\0\0", 2);
    // The length is given because the text holds zero bytes: the line number 0 and the end of the
    // line. Without it the array would stop at the first of them.
    const QByteArray header = QByteArray("\x01\x01\0\0\x12\"FIXTURE         \" 01 2A\0", 30);
    // Builds one line. The number goes out with its low byte first, so 550 becomes 0x26, 0x02. The
    // text is a plain C string and may not hold a zero byte.
    auto line = [](int number, const char* text) {
        return QByteArray("\x01\x01", 2) + char(number & 0xFF) + char(number >> 8) + QByteArray(text) + '\0';
    };
    // The five files take 1 + 10 + 100 + 1 + 2 = 114 blocks, and 664 - 114 leaves 550. Type 0x02
    // lacks the closed bit 0x80 and shows a star; 0xC1 is SEQ with the closed and the locked bit.
    // The bytes add up to 2 + 30 + 5 * 32 + 30 + 2 = 224.
    QTest::newRow("1, 10 and 100 blocks, unclosed, locked: 224 bytes")
        << QList<D64Maker::File> {{"ONE", Content::distinct(100, 1)},
                                  {"TEN", Content::distinct(10 * 254, 2)},
                                  {"HUNDRED", Content::distinct(100 * 254, 3)},
                                  {"OPEN", Content::distinct(30, 4), 0x02},
                                  {"LOCKED", Content::distinct(300, 5), 0xC1}}
        << start + header + line(1, "   \"ONE\"              PRG  ") + line(10, "  \"TEN\"              PRG   ")
               + line(100, " \"HUNDRED\"          PRG    ") + line(1, "   \"OPEN\"            *PRG  ")
               + line(2, "   \"LOCKED\"           SEQ< ") + line(550, "BLOCKS FREE.             ") + end;
    // A name of 16 closes its quote after the last character; bytes after the first shifted space of a
    // name show after the quote, the shifted spaces among them as blanks.
    QTest::newRow("16-character name, bytes after the shifted space")
        << QList<D64Maker::File> {{"SIXTEEN CHARS 16", Content::distinct(10, 6)},
                                  {"GAME\xA0,8,1\xA0X", Content::distinct(10, 7)}}
        << start + header + line(1, "   \"SIXTEEN CHARS 16\" PRG  ") + line(1, "   \"GAME\",8,1 X       PRG  ")
               + line(662, "BLOCKS FREE.             ") + end;
}

// Compares the listing as one block of bytes, so a blank too many or a wrong number fails as
// surely as a wrong name.
void tst_D64Driver::listingIsTheBasicOfA1541()
{
    QFETCH(QList<D64Maker::File>, files);
    QFETCH(QByteArray, program);
    FolderFixture folder;
    folder.write(QStringLiteral("LAYOUT.D64"), D64Maker::makeD64(files));
    LoadSession session;
    bool complete = false;
    const auto lines = session.listing("LAYOUT.D64", &complete);
    QVERIFY(complete);
    // The session hands out the lines already taken apart. They are put together again with the
    // load address, the links and the end marks that the expected program has.
    QByteArray made("\x01\x04", 2);
    for (const auto& line : lines)
        made += QByteArray("\x01\x01", 2) + char(line.lineNo & 0xFF) + char(line.lineNo >> 8) + line.text + '\0';
    made += QByteArray("\0\0", 2);
    QCOMPARE(made, program);
}

// Each type byte is tried twice: with a real first block and as art on track 0. The columns tell
// what the listing shows and what a LOAD of the name answers.
void tst_D64Driver::slotsByTypeByte_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("atTrackZero"); // directory art: first block track 0, no blocks
    QTest::addColumn<QByteArray>("column"); // empty: the slot is not listed
    QTest::addColumn<int>("loadStatus");    // status after a LOAD of the slot's name

    // One type byte with its listing column and the answer to a LOAD.
    struct Row {
        const char* name;
        int type;
        const char* column;
        CBM::IOErrorMessage loads; // with a first block on the disk
    };
    // The lowest three bits are the type, 0x40 is the lock and 0x80 marks a closed file. Only a
    // byte of 0x00 hides the slot: 0x40 has type bits 0 as well, yet it is listed as an unclosed,
    // locked DEL.
    const Row rows[] = {
        {"scratched 0x00", 0x00, "", CBM::StatusFileNotFound},
        {"DEL 0x80", 0x80, " DEL ", CBM::StatusFileNotFound},
        {"SEQ 0x81", 0x81, " SEQ ", CBM::StatusOk},
        {"PRG 0x82", 0x82, " PRG ", CBM::StatusOk},
        {"USR 0x83", 0x83, " USR ", CBM::StatusOk},
        {"REL 0x84", 0x84, " REL ", CBM::StatusFileNotFound},
        {"locked DEL 0xC0", 0xC0, " DEL<", CBM::StatusFileNotFound},
        {"locked PRG 0xC2", 0xC2, " PRG<", CBM::StatusOk},
        {"locked USR 0xC3", 0xC3, " USR<", CBM::StatusOk},
        {"open PRG 0x02", 0x02, "*PRG ", CBM::StatusOk},
        {"locked open DEL 0x40", 0x40, "*DEL<", CBM::StatusFileNotFound},
        {"type bits 7", 0x87, " ??? ", CBM::StatusFileNotFound},
        {"type bits 5, open", 0x05, "*??? ", CBM::StatusFileNotFound},
    };
    // Listing does not depend on the first block, so both rows of a type expect the same column;
    // the load status is what differs.
    for (const Row& row : rows) {
        QTest::newRow(row.name) << row.type << false << QByteArray(row.column) << int(row.loads);
        // Art cannot load: a file type that would load finds no block to read there.
        QTest::newRow((QByteArray(row.name) + ", at track 0").constData())
            << row.type << true << QByteArray(row.column)
            << int(row.loads == CBM::StatusOk ? CBM::StatusIllegalTrackSector : row.loads);
    }
}

// Checks the listing first and the loads after it, on the same session.
void tst_D64Driver::slotsByTypeByte()
{
    QFETCH(int, type);
    QFETCH(bool, atTrackZero);
    QFETCH(QByteArray, column);
    QFETCH(int, loadStatus);
    // ODD lies between two plain files, so a slot that is passed over shows in the lines around
    // it. The pattern of four ? at the end fits ODD, whose fill byte counts as a fourth character,
    // and LAST, but not FIRST with its five.
    QByteArray image = D64Maker::makeD64({{"FIRST", Content::distinct(10, 1)}, {"ODD", Content::distinct(600, 2), static_cast<unsigned char>(type)},
                                          {"LAST", Content::distinct(20, 3)}});
    const int odd = findEntry(image, "ODD");
    // Clears the first block and the low byte of the block count; the high byte is 0 already for a
    // file of three blocks.
    if (atTrackZero) {
        image[odd + 3] = 0;
        image[odd + 4] = 0;
        image[odd + 30] = 0;
    }
    FolderFixture folder;
    folder.write(QStringLiteral("TYPES.D64"), image);
    LoadSession session;
    bool complete = false;
    const auto lines = session.listing("TYPES.D64", &complete);
    QVERIFY(complete);
    QCOMPARE(session.channels.pendingStatus(), CBM::StatusOk);
    // 600 bytes need three blocks: 254 + 254 + 92.
    const int blocks = atTrackZero ? 0 : 3;
    // A hidden slot leaves header, FIRST, LAST and the line of free blocks; otherwise ODD is the
    // third line.
    if (column.isEmpty()) {
        QCOMPARE(lines.size(), 4);
    } else {
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.at(2).lineNo, blocks);
        QCOMPARE(lines.at(2).text, fileLine("ODD", column, blocks));
    }
    // Counted from the end, so that it holds with and without ODD in the listing.
    QCOMPARE(lines.at(lines.size() - 2).text, fileLine("LAST", " PRG ", 1));

    const LoadSession::Load load = session.load("ODD");
    QCOMPARE(session.channels.pendingStatus(), CBM::IOErrorMessage(loadStatus));
    // A file that is refused leaves no file open, whatever the reason was.
    QCOMPARE(load.openState, int(loadStatus == CBM::StatusOk ? Channels::FileReading : Channels::NothingOpen));
    if (loadStatus == CBM::StatusOk)
        QCOMPARE(load.data, Content::distinct(600, 2));
    // A pattern passes over what does not load to the next file that does (ODD, then LAST).
    QCOMPARE(session.load("????").data, loadStatus == CBM::StatusOk ? Content::distinct(600, 2) : Content::distinct(20, 3));
    // An entry passed over by a pattern must not leave its error behind once a later file has
    // opened.
    QCOMPARE(session.channels.pendingStatus(), CBM::StatusOk);
}

void tst_D64Driver::nameBytesPassOneToOne()
{
    // PETSCII graphics and shifted letters are bytes above 127; they must reach the board unchanged.
    const QByteArray name("\xC1\xD2\x5C\xFF\x7E\x01", 6);
    // 300 bytes take two blocks, the count the line below expects.
    QByteArray image = D64Maker::makeD64({{name, Content::distinct(300, 7)}});
    // A slot of type byte 0 with a name is not listed.
    const int hidden = D64Maker::blockOffset(18, 1) + 32;
    // Slot 1 of the first directory block, right behind the one real entry. It gets a first track
    // and a name ended by 0xA0, so nothing but the type byte keeps it out of the listing.
    image[hidden + 2] = char(0x00);
    image[hidden + 3] = 1;
    image[hidden + 5] = 'X';
    image[hidden + 6] = char(0xA0);
    FolderFixture folder;
    folder.write(QStringLiteral("BYTES.D64"), image);
    LoadSession session;
    bool complete = false;
    const auto lines = session.listing("BYTES.D64", &complete);
    QVERIFY(complete);
    // Header, the one file and the line of free blocks: the slot X takes no line.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(1).text, fileLine(name, " PRG ", 2));

    // The board sends the bytes it listed; not being UTF-8 they are taken one to one.
    const LoadSession::Load load = session.load(name);
    QCOMPARE(load.data, Content::distinct(300, 7));
    QCOMPARE(session.load("X").openState, int(Channels::NothingOpen));
}

// Fills all 18 directory blocks with eight entries each, the most the directory track holds, to
// check that the walk neither stops early nor takes the end for a loop.
void tst_D64Driver::fullDirectoryOf144Entries()
{
    QList<D64Maker::File> files;
    // The sizes run from 1 to 144 bytes, so each file takes one block and each has a length of its
    // own.
    for (int i = 0; i < D64Maker::maxEntries; ++i)
        files.append({"ENTRY " + QByteArray::number(i), Content::distinct(1 + i, i)});
    FolderFixture folder;
    folder.write(QStringLiteral("FULL.D64"), D64Maker::makeD64(files));
    LoadSession session;
    bool complete = false;
    const auto lines = session.listing("FULL.D64", &complete);
    QVERIFY(complete);
    QCOMPARE(session.channels.pendingStatus(), CBM::StatusOk);
    QCOMPARE(lines.size(), D64Maker::maxEntries + 2);
    for (int i = 0; i < D64Maker::maxEntries; ++i)
        QCOMPARE(lines.at(i + 1).text, fileLine(files.at(i).name, " PRG ", 1));
    // One block for each entry: 664 - 144 = 520 blocks are left.
    QCOMPARE(lines.last().lineNo, 664 - D64Maker::maxEntries);

    // The last entry of the last directory block still opens.
    QCOMPARE(session.load("ENTRY 143").data, Content::distinct(144, 143));
}

// Asks for the image's summary with the name "!!" while the image is mounted.
void tst_D64Driver::mediaInformation()
{
    FolderFixture folder;
    folder.write(QStringLiteral("info.d64"), D64Maker::makeD64(makerFiles()));
    LogCapture log;
    LoadSession session;
    // The file has a lower-case name; the summary below shows it in capitals.
    QCOMPARE(session.open("info.d64"), int(Channels::DirectoryListing));
    bool complete = false;
    const auto lines = session.listing("!!", &complete);
    QVERIFY(complete);
    // The summary has no header and no last line, just its three numbered lines.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0).lineNo, 0);
    QCOMPARE(lines.at(0).text, QByteArray("D64 FS -> INFO.D64"));
    QCOMPARE(lines.at(1).lineNo, 1);
    QCOMPARE(lines.at(1).text, QByteArray("FILE SIZE: 174848"));
    QCOMPARE(lines.at(2).lineNo, 2);
    QCOMPARE(lines.at(2).text, QByteArray("24 ENTRIES IN IMAGE.")); // three directory blocks of eight slots
    QVERIFY(log.contains(QStringLiteral("I D64|sendMediaInfo.")));
}

// Each row asks for a pattern and names the one entry whose bytes must arrive. Which one that is
// depends on the order of the files in namePatterns().
void tst_D64Driver::namePatterns_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("opens"); // name of the entry whose bytes arrive; empty: not found (62)
    // The USR file is the first entry and can be loaded, so * takes it.
    QTest::newRow("* opens the first loadable file") << QByteArray("*") << QByteArray("USRFILE");
    // RELFILE and DELFILE both fit, but neither type loads, so the search ends without a file.
    QTest::newRow("?ELFILE matches only DEL and REL") << QByteArray("?ELFILE") << QByteArray();
    // GAMES comes before GAME in the directory and the first match wins.
    QTest::newRow("GA*") << QByteArray("GA*") << QByteArray("GAMES");
    QTest::newRow("GAME is not GAMES") << QByteArray("GAME") << QByteArray("GAME");
    // GAMES is passed over although it comes first: after four characters a name must be at its
    // end.
    QTest::newRow("GAM? wants four characters") << QByteArray("GAM?") << QByteArray("GAME");
    // The name A is followed by fill bytes, and a ? takes the first of them for a character.
    QTest::newRow("? accepts the fill byte") << QByteArray("A?") << QByteArray("A");
    QTest::newRow("SEQ opens") << QByteArray("SEQFILE") << QByteArray("SEQFILE");
    QTest::newRow("open PRG still opens") << QByteArray("UNCLOSED") << QByteArray("UNCLOSED");
    QTest::newRow("USR opens like PRG") << QByteArray("USRFILE") << QByteArray("USRFILE");
    QTest::newRow("REL never opens") << QByteArray("RELFILE") << QByteArray();
    QTest::newRow("DEL never opens") << QByteArray("DELFILE") << QByteArray();
    QTest::newRow("case matters") << QByteArray("games") << QByteArray();
    // Without a * the end of the pattern must be the end of the name.
    QTest::newRow("prefix alone does not match") << QByteArray("GAM") << QByteArray();
    QTest::newRow("16 characters compare all") << QByteArray("SIXTEEN CHARS 16") << QByteArray("SIXTEEN CHARS 16");
}

void tst_D64Driver::namePatterns()
{
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, opens);
    // GAMES stands before GAME on purpose: the rows for GAME and GAM? would prove little if the
    // shorter name were met first.
    const QList<D64Maker::File> files = {
        {"USRFILE", Content::distinct(10, 1), 0x83}, {"GAMES", Content::distinct(20, 2)},           {"GAME", Content::distinct(30, 3), 0x81},
        {"A", Content::distinct(40, 4)},             {"RELFILE", Content::distinct(50, 5), 0x84},   {"DELFILE", Content::distinct(60, 6), 0x80},
        {"SEQFILE", Content::distinct(70, 7), 0x81}, {"UNCLOSED", Content::distinct(80, 8), 0x02}, {"SIXTEEN CHARS 16", Content::distinct(90, 9)},
    };
    FolderFixture folder;
    folder.write(QStringLiteral("NAMES.D64"), D64Maker::makeD64(files));
    LoadSession session;
    QCOMPARE(session.open("NAMES.D64"), int(Channels::DirectoryListing));
    const LoadSession::Load load = session.load(pattern);
    // The name may exist and still not load. For REL and DEL entries the answer is the same as for
    // a missing name.
    if (opens.isEmpty()) {
        QCOMPARE(load.openState, int(Channels::NothingOpen));
        QCOMPARE(session.channels.pendingStatus(), CBM::StatusFileNotFound);
        return;
    }
    QByteArray expected;
    for (const auto& file : files) {
        if (file.name == opens)
            expected = file.data;
    }
    QCOMPARE(load.openState, int(Channels::FileReading));
    QCOMPARE(load.data, expected);
    // The closing answer repeats the name that was asked for, wildcards included, and not that of
    // the entry that was found.
    QCOMPARE(load.closeResponse, closeResponse(pattern));
}

// Four lengths mount: 35 or 40 tracks, each with or without one error byte per block. 174848 + 683
// = 175531 and 196608 + 768 = 197376; a byte more or less is refused.
void tst_D64Driver::imageSizes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("mounts");
    QTest::newRow("one byte short of 35 tracks") << 174847 << false;
    QTest::newRow("35 tracks") << 174848 << true;
    QTest::newRow("35 tracks and a byte") << 174849 << false;
    QTest::newRow("35 tracks with error bytes, one short") << 175530 << false;
    QTest::newRow("35 tracks with error bytes") << 175531 << true;
    QTest::newRow("35 tracks with error bytes and a byte") << 175532 << false;
    QTest::newRow("one byte short of 40 tracks") << 196607 << false;
    QTest::newRow("40 tracks") << 196608 << true;
    QTest::newRow("40 tracks and a byte") << 196609 << false;
    QTest::newRow("40 tracks with error bytes, one short") << 197375 << false;
    QTest::newRow("40 tracks with error bytes") << 197376 << true;
    QTest::newRow("40 tracks with error bytes and a byte") << 197377 << false;
    QTest::newRow("42 tracks") << 205312 << false;
    QTest::newRow("a 1571 image") << 349696 << false;
    QTest::newRow("a 1581 image") << 819200 << false;
}

void tst_D64Driver::imageSizes()
{
    QFETCH(int, size);
    QFETCH(bool, mounts);
    QByteArray image = D64Maker::makeD64(makerFiles());
    // Cuts the image or makes it longer. The sizes that mount keep the first 35 tracks whole, so
    // the files below can be checked.
    image.resize(size);
    FolderFixture folder;
    folder.write(QStringLiteral("SIZE.D64"), image);
    LogCapture log;
    LoadSession session;
    bool complete = false;
    const auto lines = session.listing("SIZE.D64", &complete);
    if (mounts) {
        QVERIFY(complete);
        // LONG and the nineteen others. Bytes added behind track 35 change nothing in the
        // directory.
        QCOMPARE(countFileLines(lines), 20);
        QCOMPARE(session.load("LONG").data, Content::distinct(1200, 100));
    } else {
        // The opening of the file fails as a whole: the board is told that the drive is not ready
        // and the log gets one error line.
        QCOMPARE(session.channels.openState(), Channels::OpenFailed);
        QCOMPARE(session.channels.pendingStatus(), CBM::StatusDriveNotReady);
        QVERIFY(log.contains(mountFailedLog));
        // The host folder stays current and is served.
        QCOMPARE(session.channels.currentDriver(), &session.channels.nativeFS());
        const auto host = session.listing("$", &complete);
        QVERIFY(complete);
        // The folder holds nothing but the refused image, which is listed as an ordinary file.
        QCOMPARE(countFileLines(host), 1);
        QVERIFY(host.at(1).text.contains("\"SIZE.D64\""));
    }
}

void tst_D64Driver::truncatedImagesNeverMount()
{
    // Every cut from nothing to three blocks short of a whole image, in steps of a block, and some odd sizes.
    QList<int> sizes = {1, 2, 255, 257, 91648 + 1, 174848 - 1};
    // The loop stops three blocks short; the last odd size in the list above covers the cut of a
    // single byte.
    for (int size = 0; size <= 174848 - 3 * 256; size += 256)
        sizes.append(size);
    const QByteArray image = D64Maker::makeD64(makerFiles());
    FolderFixture folder;
    const QString path = folder.write(QStringLiteral("CUT.D64"), image);
    LogCapture log;
    LoadSession session;
    // qAsConst keeps the loop from detaching, and so copying, the Qt list.
    for (int size : qAsConst(sizes)) {
        QVERIFY(QFile::resize(path, size));
        // Cleared before each try, so the error line must come from this size and not from an
        // earlier one.
        log.clear();
        QCOMPARE(session.open("CUT.D64"), int(Channels::OpenFailed));
        QCOMPARE(session.channels.pendingStatus(), CBM::StatusDriveNotReady);
        QCOMPARE(session.channels.currentDriver(), &session.channels.nativeFS());
        // The size goes into the message, since the loop gives no row name to tell which one
        // failed.
        QVERIFY2(log.contains(mountFailedLog), qPrintable(QString::number(size)));
    }
    // The host folder is still served.
    bool complete = false;
    const auto lines = session.listing("$", &complete);
    QVERIFY(complete);
    QCOMPARE(countFileLines(lines), 1);
    QVERIFY(lines.at(1).text.contains("\"CUT.D64\""));
}

// Each row relinks one directory block. How many entries are listed follows from the block with
// the bad link: 8 after the first, 16 after the second and all 20 after the third.
void tst_D64Driver::brokenDirectoryEnds_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("listed"); // entries before the directory ends
    QTest::addColumn<QString>("warning");

    const QByteArray healthy = D64Maker::makeD64(makerFiles());
    // Takes the sector of the directory block on track 18 and the new target, and works on a copy
    // of the healthy image.
    auto relink = [&healthy](int sector, int track, int toSector) {
        QByteArray image = healthy;
        patch(image, 18, sector, 0, {track, toSector});
        return image;
    };
    // The mount's image check names the break; the walks of the listings do not repeat it.
    auto checked = [](const QString& finding) {
        return QStringLiteral("W D64|Image check of BROKEN.D64 found 1 problem(s): %1.").arg(finding);
    };
    // The third block is walked once before its link leads back to it, so no entry is missing and
    // the listing is still marked as faulty.
    QTest::newRow("last block links to itself") << relink(3, 18, 3) << 20 << checked(QStringLiteral("directory chain loops at 18/3"));
    QTest::newRow("first block links to itself") << relink(1, 18, 1) << 8 << checked(QStringLiteral("directory chain loops at 18/1"));
    QTest::newRow("last block links back to the first")
        << relink(3, 18, 1) << 20 << checked(QStringLiteral("directory chain loops at 18/1"));
    QTest::newRow("track above 40") << relink(2, 41, 0) << 16 << checked(QStringLiteral("directory chain leaves the image at 41/0"));
    QTest::newRow("runs into the BAM") << relink(2, 18, 0) << 16 << checked(QStringLiteral("directory chain runs into the BAM at 18/0"));
    // Sector 0 of track 18 lies inside the image, yet it is the BAM. Reading it as a directory
    // block would list its bytes as entries.
    QTest::newRow("first block runs into the BAM")
        << relink(1, 18, 0) << 8 << checked(QStringLiteral("directory chain runs into the BAM at 18/0"));
    QTest::newRow("track 255") << relink(2, 255, 255) << 16 << checked(QStringLiteral("directory chain leaves the image at 255/255"));
    // Track 35 ends with sector 16, the last block of the image, so sector 17 is one block past
    // the end.
    QTest::newRow("sector beyond the end of the image")
        << relink(3, 35, 17) << 20 << checked(QStringLiteral("directory chain leaves the image at 35/17"));
    QByteArray withErrorBytes = relink(1, 36, 0);
    // 683 error bytes start where track 36 sector 0 would be. They must not be taken for a
    // directory block.
    withErrorBytes.append(QByteArray(683, '\x01'));
    QTest::newRow("track 36 of a 35-track image with error bytes")
        << withErrorBytes << 8 << checked(QStringLiteral("directory chain leaves the image at 36/0"));
}

// A broken directory gives a shorter but well-formed listing: header, the entries that could be
// read, and the line of free blocks.
void tst_D64Driver::brokenDirectoryEnds()
{
    QFETCH(QByteArray, image);
    QFETCH(int, listed);
    QFETCH(QString, warning);
    FolderFixture folder;
    folder.write(QStringLiteral("BROKEN.D64"), image);
    LogCapture log;
    LoadSession session;
    bool complete = false;
    const auto lines = session.listing("BROKEN.D64", &complete);
    QVERIFY(complete);
    QCOMPARE(countFileLines(lines), listed);
    QCOMPARE(lines.last().text, blocksFreeLine());
    // The fault is told through the status channel, as the listing itself looks complete to the
    // board.
    QCOMPARE(session.channels.pendingStatus(), CBM::StatusDirectoryError);
    QVERIFY(log.contains(warning));
    // The number of lines includes header and last line, hence the 2 added to the entries.
    QVERIFY(log.contains(QStringLiteral("W IFACE|The listing of the %1 image is incomplete; sending the %2 lines there are.").arg(QStringLiteral("D64")).arg(listed + 2)));

    // The entries before the break still load, the summary counts what was walked, and "_" leaves as usual.
    QCOMPARE(session.load("FILE5").data, Content::distinct(105, 105));
    const auto info = session.listing("!!", &complete);
    QVERIFY(complete);
    // The summary counts slots of whole directory blocks: 20 entries are rounded up to 24, while 8
    // and 16 stay as they are.
    QCOMPARE(info.at(2).text, QByteArray::number((listed + 7) / 8 * 8) + " ENTRIES IN IMAGE.");
    // FILE19 is the last entry, in the third block, and can be found just when the walk gets that
    // far.
    QCOMPARE(session.load("FILE19").openState, int(listed == 20 ? Channels::FileReading : Channels::NothingOpen));
    const auto host = session.listing("_", &complete);
    QVERIFY(complete);
    QCOMPARE(session.channels.currentDriver(), &session.channels.nativeFS());
    QVERIFY(host.at(1).text.contains("\"BROKEN.D64\""));
}

// Each row changes one link of LONG and gives the bytes that still arrive, the warning and the
// final status. A break keeps the blocks before it and ends with an illegal track or sector; an
// end mark is regular wherever it stands.
void tst_D64Driver::brokenFileChainEnds_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("warning"); // empty: the chain ends the regular way
    QTest::addColumn<int>("status");      // what the status channel tells once the last byte is out

    QList<D64Maker::Placement> placement;
    const QByteArray healthy = D64Maker::makeD64(makerFiles(), &placement);
    const auto& blocks = placement.first().blocks; // LONG: five blocks of 254, 254, 254, 254 and 184 bytes
    const QByteArray data = Content::distinct(1200, 100);
    // Sets the link of one block of LONG, counted from 0. That block is still delivered; what its
    // link leads to is what changes.
    auto relink = [&](int block, int track, int sector) {
        QByteArray image = healthy;
        patch(image, blocks[block][0], blocks[block][1], 0, {track, sector});
        return image;
    };
    // The three texts differ in the reason a link is refused, and the rows fix which reason goes
    // with which link.
    auto loopsBack = [](int track, int sector) {
        return QStringLiteral("W D64|File LONG: link to track %1 sector %2 loops back; the file ends there.").arg(track).arg(sector);
    };
    auto outside = [](int track, int sector) {
        return QStringLiteral("W D64|File LONG: link to track %1 sector %2 lies outside the image; the file ends there.").arg(track).arg(sector);
    };
    // For a sector number too high for its track whose place still lies within the image.
    auto noSuchSector = [](int track, int sector) {
        return QStringLiteral("W D64|File LONG: link to track %1 sector %2 names a sector its track does not have; the file ends there.")
            .arg(track)
            .arg(sector);
    };
    const QString none;
    const int ok = CBM::StatusOk;
    const int illegal = CBM::StatusIllegalTrackSector;

    QTest::newRow("healthy") << healthy << data << none << ok;
    // The block is sent once: 254 bytes, then the link back to it ends the file.
    QTest::newRow("block links to itself") << relink(0, blocks[0][0], blocks[0][1]) << data.left(254)
                                           << loopsBack(blocks[0][0], blocks[0][1]) << illegal;
    // Blocks 0, 1 and 2 are sent before the link of the third returns to the first.
    QTest::newRow("cycle back to the first block") << relink(2, blocks[0][0], blocks[0][1]) << data.left(3 * 254)
                                                   << loopsBack(blocks[0][0], blocks[0][1]) << illegal;
    QTest::newRow("track above 40") << relink(1, 41, 0) << data.left(2 * 254) << outside(41, 0) << illegal;
    QTest::newRow("track 255") << relink(1, 255, 3) << data.left(2 * 254) << outside(255, 3) << illegal;
    QTest::newRow("sector beyond the end of the image") << relink(3, 35, 200) << data.left(4 * 254) << outside(35, 200) << illegal;
    // Sector 21 of track 1 would be read at the place of track 2 sector 0: a drive refuses it.
    QTest::newRow("sector its track does not have") << relink(1, 1, 21) << data.left(2 * 254) << noSuchSector(1, 21) << illegal;
    // Unlike 1/21 this place is already past the image, because track 35 is the last one; so the
    // reason given is the image and not the track.
    QTest::newRow("sector 17 of track 35") << relink(2, 35, 17) << data.left(3 * 254) << outside(35, 17) << illegal;
    QByteArray withErrorBytes = relink(1, 36, 0);
    withErrorBytes.append(QByteArray(683, '\x01'));
    QTest::newRow("track 36 of a 35-track image with error bytes") << withErrorBytes << data.left(2 * 254) << outside(36, 0) << illegal;
    // Offset 1 is the second link byte, in front of the data, so the block adds nothing and the
    // file ends after the first 254 bytes.
    QTest::newRow("track 0 in mid-chain, no byte in use") << relink(1, 0, 1) << data.left(254) << none << ok;
    // An offset of 0 must not turn into a negative count of bytes; it is treated like 1.
    QTest::newRow("track 0 in mid-chain, offset 0") << relink(1, 0, 0) << data.left(254) << none << ok;
    // Offsets 2, 3 and 4 are in use, which makes three bytes.
    QTest::newRow("track 0 in mid-chain, three bytes in use") << relink(1, 0, 4) << data.left(254 + 3) << none << ok;

    // A 40-track image holds track 36: the chain goes on there.
    QByteArray forty = relink(1, 36, 0);
    // resize() leaves the new bytes undefined, so link and data of the one block that is read
    // there are written below.
    forty.resize(196608);
    const QByteArray extra = Content::distinct(254, 77);
    forty[683 * 256] = 0;
    // A last offset of 255 means that all 254 data bytes are in use.
    forty[683 * 256 + 1] = char(255);
    forty.replace(683 * 256 + 2, 254, extra);
    QTest::newRow("track 36 of a 40-track image") << forty << data.left(2 * 254) + extra << none << ok;
    QByteArray fortyBadSector = forty;
    // 40/0 is block 683 + 4 * 17 = 751, so sector 17 would be block 768, one past the last of 40
    // tracks. The block at 36/0 is still delivered before the chain ends.
    fortyBadSector[683 * 256] = 40;
    fortyBadSector[683 * 256 + 1] = 17;
    QTest::newRow("track 40 sector 17 of a 40-track image")
        << fortyBadSector << data.left(2 * 254) + extra << QStringLiteral("W D64|File LONG: link to track 40 sector 17 lies outside the image; the file ends there.")
        << illegal;
}

// Loads the damaged file, reads the status as the board would and then uses the image again, to
// show that a broken chain has no effect on what follows.
void tst_D64Driver::brokenFileChainEnds()
{
    QFETCH(QByteArray, image);
    QFETCH(QByteArray, expected);
    QFETCH(QString, warning);
    QFETCH(int, status);
    FolderFixture folder;
    folder.write(QStringLiteral("CHAIN.D64"), image);
    LogCapture log;
    LoadSession session;
    QCOMPARE(session.open("CHAIN.D64"), int(Channels::DirectoryListing));

    const LoadSession::Load load = session.load("LONG");
    QVERIFY(load.framingOk);
    // The size announced must be that of the bytes that really come, not one worked out from the
    // directory's block count, which still says five.
    QCOMPARE(load.size, expected.size());
    QCOMPARE(load.data.size(), expected.size());
    QCOMPARE(load.data, expected);
    QCOMPARE(session.channels.pendingStatus(), CBM::IOErrorMessage(status));
    // The status channel gives it once; the next read is 00 again.
    session.channels.processOpenCommand(15, QByteArray(), false);
    // The answer is '>', the status byte and a carriage return.
    QCOMPARE(session.listener.take(), QByteArray(">") + char(status) + '\r');
    QCOMPARE(session.channels.pendingStatus(), CBM::StatusOk);
    // Regular ends must be silent: the row without a warning rules out each line about a file, not
    // just one text.
    if (warning.isEmpty())
        QVERIFY(!log.containsPrefix(QStringLiteral("W D64|File ")));
    else
        QVERIFY2(log.contains(warning), qPrintable(log.lines.join(QLatin1Char('\n'))));

    // The image keeps serving: another file and the listing.
    QCOMPARE(session.load("FILE1").data, Content::distinct(101, 101));
    bool complete = false;
    QCOMPARE(countFileLines(session.listing("$", &complete)), 20);
    // A listing after the broken load is not marked with the old error.
    QCOMPARE(session.channels.pendingStatus(), CBM::StatusOk);
}

// First blocks that cannot be read, each with the reason the log must give. Track 36 would exist
// in an image of 40 tracks but not in this one.
void tst_D64Driver::unreadableFirstBlock_data()
{
    QTest::addColumn<int>("track");
    QTest::addColumn<int>("sector");
    QTest::addColumn<QString>("why");
    QTest::newRow("track 0") << 0 << 0 << QStringLiteral("is no block (track 0)");
    QTest::newRow("track 41") << 41 << 0 << QStringLiteral("lies outside the image");
    QTest::newRow("track 36 of 35") << 36 << 0 << QStringLiteral("lies outside the image");
    // Track 18 has sectors 0 to 18. Sector 19 would fall on the first block of track 19, inside
    // the image, and is refused all the same.
    QTest::newRow("sector 19 of track 18") << 18 << 19 << QStringLiteral("names a sector its track does not have");
}

void tst_D64Driver::unreadableFirstBlock()
{
    QFETCH(int, track);
    QFETCH(int, sector);
    QFETCH(QString, why);
    QByteArray image = D64Maker::makeD64({{"FAR", Content::distinct(10, 1)}, {"NEAR", Content::distinct(10, 3)}});
    // Offset 3 of the first directory block is the first-block field of slot 0, the entry FAR.
    patch(image, 18, 1, 3, {track, sector});
    FolderFixture folder;
    folder.write(QStringLiteral("FAR.D64"), image);
    LogCapture log;
    LoadSession session;
    bool complete = false;
    // The listing does not read the files, so the damaged entry is shown like the other.
    QCOMPARE(countFileLines(session.listing("FAR.D64", &complete)), 2);

    // The name is there, its file cannot be read: 66, not 62.
    QCOMPARE(session.load("FAR").openState, int(Channels::NothingOpen));
    QCOMPARE(session.channels.pendingStatus(), CBM::StatusIllegalTrackSector);
    QVERIFY2(log.contains(QStringLiteral("W D64|File FAR: first block at track %1 sector %2 %3; entry skipped.").arg(track).arg(sector).arg(why)),
             qPrintable(log.lines.join(QLatin1Char('\n'))));
    // Sets the two errors side by side: a name that is nowhere in the directory answers 62.
    QCOMPARE(session.load("MISSING").openState, int(Channels::NothingOpen));
    QCOMPARE(session.channels.pendingStatus(), CBM::StatusFileNotFound);
    QCOMPARE(session.load("NEAR").data, Content::distinct(10, 3));
    // The pattern passes over the broken entry to the next one that matches.
    QCOMPARE(session.load("*").data, Content::distinct(10, 3));
    // The skipped entry must not leave its error behind when another file was found.
    QCOMPARE(session.channels.pendingStatus(), CBM::StatusOk);
}

// Follows the way into an image and out of it by the name "_", with the events the listener gets
// at both ends.
void tst_D64Driver::leavingTheImage()
{
    FolderFixture folder;
    folder.write(QStringLiteral("GAMES.D64"), D64Maker::makeD64(makerFiles()));
    LoadSession session;
    QCOMPARE(session.open("GAMES.D64"), int(Channels::DirectoryListing));
    // The listener is handed the same driver that serves from now on.
    QCOMPARE(session.listener.mountedDriver, session.channels.currentDriver());
    QVERIFY(session.listener.events.contains(QStringLiteral("imageMounted:GAMES.D64")));

    bool complete = false;
    const auto host = session.listing("_", &complete);
    QVERIFY(complete);
    QVERIFY(session.listener.hasEvent(QStringLiteral("imageUnmounted")));
    QCOMPARE(session.channels.currentDriver(), &session.channels.nativeFS());
    QVERIFY(host.at(1).text.contains("\"GAMES.D64\""));
    // The file of the image is no longer reachable; mounting again reaches it.
    QCOMPARE(session.load("LONG").openState, int(Channels::NothingOpen));
    QCOMPARE(session.open("GAMES.D64"), int(Channels::DirectoryListing));
    QCOMPARE(session.load("LONG").data, Content::distinct(1200, 100));
}

// Rows differ in the chunk's size and in the way the chain ends. Each one compares reading in
// chunks with reading single bytes.
void tst_D64Driver::chunksAsByteByByte_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("chunk");

    QList<D64Maker::Placement> placement;
    const QByteArray healthy = D64Maker::makeD64(makerFiles(), &placement);
    const auto& blocks = placement.first().blocks; // LONG: five blocks of 254, 254, 254, 254 and 184 bytes
    // Sets the link of one block of LONG in a copy of the healthy image.
    auto relink = [&](int block, int track, int sector) {
        QByteArray image = healthy;
        patch(image, blocks[block][0], blocks[block][1], 0, {track, sector});
        return image;
    };
    // Chunks that end inside a block, at its last byte and across several blocks; chains that end early.
    QTest::newRow("five blocks, chunks of 254") << healthy << QByteArray("LONG") << 254;
    // One byte less than a block holds, so the chunk's edge moves back by a byte from block to
    // block and most chunks take data from two blocks.
    QTest::newRow("five blocks, chunks of 253") << healthy << QByteArray("LONG") << 253;
    QTest::newRow("five blocks, chunks of 1") << healthy << QByteArray("LONG") << 1;
    // Larger than the whole file: one request has to cross all the block ends and stop at the 1200
    // bytes there are.
    QTest::newRow("five blocks in one chunk") << healthy << QByteArray("LONG") << 4096;
    QTest::newRow("one block") << healthy << QByteArray("FILE3") << 254;
    QTest::newRow("chain loops back") << relink(2, blocks[0][0], blocks[0][1]) << QByteArray("LONG") << 253;
    QTest::newRow("chain leaves the image") << relink(1, 41, 0) << QByteArray("LONG") << 254;
    // The file has 254 + 3 bytes, so its end falls into the middle of the third chunk.
    QTest::newRow("three bytes in the last block") << relink(1, 0, 4) << QByteArray("LONG") << 100;
    // The end mark stands in a block without data; the file is over exactly where the first chunk
    // ends.
    QTest::newRow("no byte in the last block") << relink(1, 0, 1) << QByteArray("LONG") << 254;
}

void tst_D64Driver::chunksAsByteByByte()
{
    QFETCH(QByteArray, image);
    QFETCH(QByteArray, name);
    QFETCH(int, chunk);
    FolderFixture folder;
    const QString path = folder.write(QStringLiteral("C.D64"), image);
    LogCapture log;
    // Two drivers on the same image, each with its own open file and position, so that one can be
    // read in chunks while the other goes byte by byte.
    DiskImageDriver inChunks(DiskFormat::d64(), path);
    DiskImageDriver byteByByte(DiskFormat::d64(), path);
    QVERIFY(inChunks.fopen(QString::fromLatin1(name)));
    QVERIFY(byteByByte.fopen(QString::fromLatin1(name)));
    // LONG, the longest file, takes 1200 chunks of one byte.
    const ChunkReads::Outcome outcome = ChunkReads::compare(inChunks, byteByByte, chunk, 1300);
    QVERIFY2(outcome.mismatch.isEmpty(), qPrintable(outcome.mismatch));
    // The size told on opening must agree with the bytes served, for the broken chains as well.
    QCOMPARE(outcome.served.size(), int(inChunks.openedFileSize()));
}

// Follows the status byte through mounting, walking the directory, a load and the unmounting. The
// values are sums of bits: 1 mounted, 2 file open, 4 at its end, 8 directory open, 16 directory at
// its end.
void tst_D64Driver::statusByteThroughALoad()
{
    FolderFixture folder;
    const QString path = folder.write(QStringLiteral("S.D64"), D64Maker::makeD64({{"ONE", Content::distinct(300, 1)}}));
    DiskImageDriver d64(DiskFormat::d64(), path);
    QCOMPARE(int(d64.status()), 1);
    QVERIFY(d64.seekFirstDir());
    // 1 + 8: the directory is open on a mounted image.
    QCOMPARE(int(d64.status()), 9);
    DiskImageDriver::DirEntry entry;
    int walked = 0;
    // The bound of 100 ends the loop should the walk never report its end.
    while (d64.getDirEntry(entry) && walked < 100)
        ++walked;
    // getDirEntry() hands out each slot of the one directory block, the seven unused ones too;
    // leaving those out is up to the caller.
    QCOMPARE(walked, 8);
    // 1 + 8 + 16: the directory stays open after its last slot.
    QCOMPARE(int(d64.status()), 25);

    QVERIFY(d64.fopen(QStringLiteral("ONE")));
    // 1 + 2: opening a file clears the bits of the directory walk.
    QCOMPARE(int(d64.status()), 3);
    QCOMPARE(int(d64.openedFileSize()), 300);
    // Writing into images is off unless the setting allows it.
    QCOMPARE(d64.fopenWrite(QStringLiteral("NEW"), false), CBM::StatusWriteProtectOn);
    // The refused write must leave the file that is open for reading as it was.
    QCOMPARE(int(d64.status()), 3);
    QByteArray read;
    // The file has 300 bytes; the bound of 1000 keeps a missing end from running on for ever.
    while (!d64.isEOF() && read.size() < 1000)
        read.append(d64.getc());
    QCOMPARE(read, Content::distinct(300, 1));
    // 1 + 2 + 4: the file counts as open until it is closed, though its last byte is out.
    QCOMPARE(int(d64.status()), 7);
    // Reading past the end gives a zero byte and does no harm.
    QCOMPARE(d64.getc(), '\0');
    QVERIFY(d64.close());
    QCOMPARE(int(d64.status()), 1);
    QVERIFY(!d64.fopen(QStringLiteral("TWO")));
    // A failed opening leaves no name behind, neither the one asked for nor that of the file
    // before it.
    QVERIFY(d64.openedFileName().isEmpty());
    d64.unmountHostImage();
    QCOMPARE(int(d64.status()), 0);
    // The name that opened above is refused now, since no image is mounted any more.
    QVERIFY(!d64.fopen(QStringLiteral("ONE")));
}

// The rows lie where the number of sectors per track changes: 21 up to track 17, 19 up to 24, 18
// up to 30 and 17 after that.
void tst_D64Driver::blockIndex_data()
{
    QTest::addColumn<int>("track");
    QTest::addColumn<int>("sector");
    QTest::addColumn<int>("index");
    QTest::newRow("track 1 sector 0") << 1 << 0 << 0;
    QTest::newRow("track 2 sector 0") << 2 << 0 << 21;
    QTest::newRow("BAM") << 18 << 0 << 357;
    QTest::newRow("first directory block") << 18 << 1 << 358;
    // 17 * 21 + 7 * 19 = 357 + 133 = 490.
    QTest::newRow("track 25 sector 0") << 25 << 0 << 490;
    // The six tracks from 25 to 30 add 6 * 18 = 108 blocks to 490.
    QTest::newRow("track 31 sector 0") << 31 << 0 << 598;
    QTest::newRow("last block of 35 tracks") << 35 << 16 << 682;
    // The index is worked out for tracks up to 40, no matter how many an image has; whether the
    // block exists in the image is a question of its own.
    QTest::newRow("last block of 40 tracks") << 40 << 16 << 767;
    // Tracks outside 1 to 40 have no index and give -1.
    QTest::newRow("track 0") << 0 << 0 << -1;
    QTest::newRow("track 41") << 41 << 0 << -1;
}

// Checks the driver's index against fixed numbers and, for real blocks, against the maker's own
// offset. The other tests place their damage with the maker's offset, so the two must agree.
void tst_D64Driver::blockIndex()
{
    QFETCH(int, track);
    QFETCH(int, sector);
    QFETCH(int, index);
    QCOMPARE(DiskImageDriver::blockIndex(static_cast<unsigned char>(track), static_cast<unsigned char>(sector)), index);
    if (index >= 0)
        QCOMPARE(index * 256, D64Maker::blockOffset(track, sector));
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_D64Driver)
#include "tst_d64driver.moc"

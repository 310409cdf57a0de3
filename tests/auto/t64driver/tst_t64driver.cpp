// Tests of the T64 driver through the Channels: images from a small maker, checked against cbmconvert, broken ones included.
#include "content.h"
#include "folderfixture.h"
#include "loadsession.h"
#include "logcapture.h"
#include "t64maker.h"

#include "drivers/nativefs.h"
#include "drivers/t64driver.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using T64Maker::makeT64;

namespace {

const QString cbmconvertMissing = QStringLiteral("cbmconvert not found; install it with: sudo apt-get install cbmconvert");
// Captured log lines are compared with this text, so a change to the logged wording has to be made
// here too.
const QString mountFailedLog = QStringLiteral("E IFACE|Error initializing driver for FS.ext: T64. Going back to Native FS.");

// A PRG stream: load address low, high, then the data.
QByteArray prg(unsigned short loadAddress, const QByteArray& data)
{
    // The low byte goes in as a one-byte QByteArray so that the + signs append; two plain chars
    // would be added as integers. $0801 gives the bytes 01 08.
    return QByteArray(1, char(loadAddress & 0xFF)) + char(loadAddress >> 8) + data;
}

// The answer expected after a load is closed: the letter N, the name's length in one byte, then
// the name itself. GAME gives N, 4, GAME.
QByteArray closeResponse(const QByteArray& name)
{
    return QByteArray(1, 'N') + char(name.size()) + name;
}

// A tape listing line in a disk's layout: one to three blanks by the block count, the quoted name (its
// padding blanks outside the quotes), PRG, blanks up to 27 characters.
QByteArray fileLine(QByteArray name, int blocks)
{
    // The name field of a slot is padded with blanks, and a listing puts the closing quote
    // straight after the last real character. A blank inside the name stays.
    while (name.endsWith(' '))
        name.chop(1);
    // One blank fewer for each extra digit keeps the names in one column once the line number is
    // printed: 5 gets three blanks, 25 two and 259 one.
    const int leading = blocks < 10 ? 3 : blocks < 100 ? 2 : 1;
    // The name and its closing quote fill 17 characters, enough for a 16-character name, so PRG
    // starts at the same place whatever the name's length. With 5 blocks that makes 3 + 1 + 17 + 5
    // = 26 characters, and the last blank brings it to 27.
    return (QByteArray(leading, ' ') + '"' + (name + '"').leftJustified(17, ' ') + " PRG ").leftJustified(27, ' ');
}

// A disk's header shape: the first 16 characters of the tape name, then five more where the id stands.
QByteArray tapeHeader(const QByteArray& tapeName)
{
    // Padding to 24 characters lets short names fill both the 16-character part and the five after
    // it, so the header has the same length for a short tape name as for a long one.
    QByteArray name = tapeName + QByteArray(24 - tapeName.size(), ' ');
    // Shifted blanks in the tape name are expected as plain blanks. File names are not treated
    // this way: fileLine() keeps a $A0 byte as it is.
    name.replace('\xA0', ' ');
    return "\x12\"" + name.left(16) + "\" " + name.mid(16, 5);
}

// Counts directory entries by their leading blank. The header starts with the reverse-on code $12
// and the end line with a letter, so neither is counted.
int countFileLines(const QList<LoadSession::Line>& lines)
{
    int count = 0;
    for (const auto& line : lines)
        count += line.text.startsWith(' ') ? 1 : 0;
    return count;
}

// One file of the oracle tape, kept beside cbmconvert's result so that a test can compare the
// driver's output with both.
struct OracleFile {
    QByteArray name;
    unsigned short loadAddress;
    QByteArray data;  // what the image holds for the file
    QByteArray extracted; // what cbmconvert wrote for it
};

// One tape with files of many sizes, the last one declaring more bytes than the image holds, and
// cbmconvert's extraction of it.
struct Oracle {
    // Stays false when the tool is not installed, which skips the tests. A tool that is there but
    // does not deliver sets failure instead, and that makes them fail.
    bool available = false;
    QString failure;
    QByteArray image;
    QList<OracleFile> files;
};

// Builds the tape and runs cbmconvert on the first call; later calls get the same result, so the
// rows of filesMatchCbmconvert() share one extraction. The reference stays valid until the program
// ends.
const Oracle& oracle()
{
    static Oracle made = [] {
        Oracle o;
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("cbmconvert"));
        if (tool.isEmpty())
            return o;
        o.available = true;
        // The sizes sit on both sides of the limits that matter: a 256-byte page, a signed 16-bit
        // count at 32767 and 32768, and 65535 as the longest span two 16-bit addresses can
        // describe. The order must match the row names in filesMatchCbmconvert_data(), which
        // refers to these files by index.
        const struct {
            const char* name;
            unsigned short load;
            int size;
        } wanted[] = {
            {"ONE", 0x0801, 1},          {"FILE 255", 0x0801, 255},  {"FILE 256", 0x1000, 256},
            {"FILE 257", 0x2000, 257},   {"BASIC 1023", 0x0801, 1023}, {"FIVE K", 0xC000, 5000},
            {"SIGNED MAX", 0x0801, 32767}, {"PAST SIGNED", 0x0400, 32768}, {"FORTY K", 0x0801, 40000},
            {"LARGEST", 0x0000, 65535},  {"CUT AT END", 0x0801, 700},
        };
        QList<T64Maker::File> files;
        int seed = 1;
        for (const auto& want : wanted) {
            // A seed of its own for each file makes the contents differ, so bytes taken from a
            // neighbouring file show up in the comparison.
            o.files.append({want.name, want.load, Content::distinct(want.size, seed++), QByteArray()});
            files.append({want.name, want.load, o.files.last().data});
        }
        // The last slot claims 1,000 bytes more than the image holds.
        files.last().endAddress = files.last().loadAddress + files.last().data.size() + 1000;
        o.image = makeT64(files);

        QTemporaryDir dir;
        QFile image(dir.filePath(QStringLiteral("oracle.t64")));
        image.open(QIODevice::WriteOnly);
        image.write(o.image);
        // Closing flushes the buffered bytes to disk; cbmconvert could otherwise read a shortened
        // image.
        image.close();
        QProcess convert;
        // The tool is given a bare file name and writes its results to its working directory, so
        // both stay inside the temporary directory.
        convert.setWorkingDirectory(dir.path());
        convert.start(tool, {QStringLiteral("-N"), QStringLiteral("-t"), QStringLiteral("oracle.t64")});
        if (!convert.waitForFinished(30000) || convert.exitCode() != 0) {
            o.failure = QStringLiteral("cbmconvert failed: ") + QString::fromLocal8Bit(convert.readAllStandardError());
            return o;
        }
        // The results are read into memory here because the temporary directory is deleted with
        // everything in it when this function returns.
        for (OracleFile& file : o.files) {
            // cbmconvert writes the PETSCII capitals as lower-case ASCII.
            QFile out(dir.filePath(QString::fromLatin1(file.name.toLower()) + QStringLiteral(".prg")));
            if (!out.open(QIODevice::ReadOnly)) {
                // Listing what the directory does hold shows whether the file is absent or was
                // written under another name.
                o.failure = QStringLiteral("cbmconvert wrote no file for %1; it wrote: %2")
                                .arg(QString::fromLatin1(file.name), QDir(dir.path()).entryList().join(QLatin1Char(' ')));
                return o;
            }
            file.extracted = out.readAll();
        }
        return o;
    }();
    return made;
}

} // namespace

// Qt Test calls a slot once for each row made by the slot of the same name ending in _data. The
// tests build their own folder and session, so they do not depend on each other's order; what they
// can share is the result of oracle(). Most go through a session, while statusByteThroughALoad()
// drives the T64 object directly.
class tst_T64Driver : public QObject
{
    Q_OBJECT

private slots:
    void filesMatchCbmconvert_data();
    void filesMatchCbmconvert();

    void listing();
    void nameBytesPassOneToOne();
    void mediaInformation();
    void namePatterns_data();
    void namePatterns();
    void emptyDirectory();

    void lengthsCut_data();
    void lengthsCut();
    void slotCountBeyondTheImage_data();
    void slotCountBeyondTheImage();
    void mountRefusals_data();
    void mountRefusals();
    void statusByteThroughALoad();
};

void tst_T64Driver::filesMatchCbmconvert_data()
{
    QTest::addColumn<int>("index");
    const char* rows[] = {"1 byte", "255 bytes", "256 bytes, one page", "257 bytes", "1023 bytes", "5000 bytes at $C000",
                          "32767 bytes", "32768 bytes, past a signed 16-bit count", "40000 bytes", "65535 bytes, the largest",
                          "end address past the end of the image"};
    // The row number is the file's index in the oracle's list, so a size added there needs a name
    // here at the same position. The rows are made without running cbmconvert.
    for (int i = 0; i < int(sizeof rows / sizeof *rows); ++i)
        QTest::newRow(rows[i]) << i;
}

void tst_T64Driver::filesMatchCbmconvert()
{
    // A missing tool has to be ruled out first: the file list is empty then, and at(index) would
    // be out of range.
    if (!oracle().available)
        QSKIP(qPrintable(cbmconvertMissing));
    QVERIFY2(oracle().failure.isEmpty(), qPrintable(oracle().failure));
    QFETCH(int, index);
    const OracleFile& file = oracle().files.at(index);
    FolderFixture folder;
    folder.write(QStringLiteral("ORACLE.T64"), oracle().image);
    LoadSession session;
    QCOMPARE(session.open("ORACLE.T64"), int(Channels::DirectoryListing));

    const LoadSession::Load load = session.load(file.name);
    QCOMPARE(load.openState, int(Channels::FileReading));
    QVERIFY(load.framingOk);
    // The size is what arrives: the load address and the data.
    QCOMPARE(load.size, (file.data.size() + 2) & 0xFFFF);
    // Comparing the sizes first gives a short message when the lengths differ. The data must then
    // equal both cbmconvert's file and the bytes put into the image, so an error common to driver
    // and tool would still show.
    QCOMPARE(load.data.size(), file.extracted.size());
    QCOMPARE(load.data, file.extracted);
    QCOMPARE(load.data, prg(file.loadAddress, file.data));
    QCOMPARE(load.closeResponse, closeResponse(file.name));
}

void tst_T64Driver::listing()
{
    // Two kinds of slot have to stay out of the listing: one with entry type 0 and one with file
    // type 0. They stand between real files to show that the listing goes on after them.
    T64Maker::File freeSlot {"FREE", 0x0801, Content::distinct(10, 1)};
    freeSlot.entryType = 0;
    T64Maker::File noType {"NO TYPE", 0x0801, Content::distinct(10, 2)};
    noType.fileType = 0;
    FolderFixture folder;
    // The slot count of 7 includes the two slots that are not listed. The last file's end would be
    // 2049 + 65535 = 67584, more than 16 bits can hold, yet its full length has to be listed.
    folder.write(QStringLiteral("LIST.T64"),
                 makeT64({{"BASIC", 2049, Content::distinct(1023, 3)},
                          freeSlot,
                          {"ONE PAGE", 0x0801, Content::distinct(256, 4)},
                          noType,
                          {"PAGE AND A BYTE", 0x0801, Content::distinct(257, 5)},
                          {"EMPTY", 0x0801, QByteArray()},
                          {"SIXTEEN CHARS 16", 0x0801, Content::distinct(65535, 6)}},
                         {"A TAPE NAME OF 19 BYTES", 7}));
    LoadSession session;
    bool complete = false;
    const auto lines = session.listing("LIST.T64", &complete);
    QVERIFY(complete);
    QCOMPARE(session.channels.pendingStatus(), CBM::StatusOk);

    struct Expected {
        int lineNo;
        QByteArray text;
    };
    // Blocks hold 254 bytes and are rounded up with the two address bytes included: 1023 + 2 =
    // 1025 bytes need 5, 257 + 2 = 259 need 2, an empty file's 2 bytes need 1, and 65535 + 2 =
    // 65537 need 259.
    const QList<Expected> expected = {
        {0, tapeHeader("A TAPE NAME OF 19 BYTES")},
        // The blocks of a disk file of the same bytes, its load address included.
        {5, fileLine("BASIC", 5)},
        {2, fileLine("ONE PAGE", 2)},
        {2, fileLine("PAGE AND A BYTE", 2)},
        {1, fileLine("EMPTY", 1)},
        {259, fileLine("SIXTEEN CHARS 16", 259)},
        {0, "TAPE END."},
    };
    QCOMPARE(lines.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(lines.at(i).lineNo, expected.at(i).lineNo);
        QCOMPARE(lines.at(i).text, expected.at(i).text);
    }
    // Spelled out in full as a check on tapeHeader() itself: the name splits after its 16th
    // character, and the two characters beyond the 21st are dropped.
    QCOMPARE(lines.first().text, QByteArray("\x12\"A TAPE NAME OF 1\" 9 BYT"));
}

void tst_T64Driver::nameBytesPassOneToOne()
{
    // Bytes above 127 are PETSCII characters and reach the board unchanged, whatever the host's encoding.
    const QByteArray name("\xC1\xA0\x5C\xFF\xE4\x80\x01Z", 8);
    FolderFixture folder;
    folder.write(QStringLiteral("BYTES.T64"), makeT64({{name, 0x0801, Content::distinct(300, 1)}}, {QByteArray("\xA0TAPE\xA0", 6), -1}));
    LoadSession session;
    bool complete = false;
    const auto lines = session.listing("BYTES.T64", &complete);
    QVERIFY(complete);
    QCOMPARE(lines.size(), 3);
    // The shifted blanks around the tape name arrive as plain ones, while the $A0 inside the file
    // name on the next line is kept.
    QCOMPARE(lines.at(0).text, tapeHeader(" TAPE "));
    QCOMPARE(lines.at(1).text, fileLine(name, 2));

    const LoadSession::Load load = session.load(name);
    QCOMPARE(load.data, prg(0x0801, Content::distinct(300, 1)));
}

void tst_T64Driver::mediaInformation()
{
    T64Maker::File freeSlot {"FREE", 0x0801, QByteArray()};
    freeSlot.entryType = 0;
    const QByteArray image = makeT64({{"ONE", 0x0801, Content::distinct(10, 1)}, freeSlot, {"TWO", 0x0801, Content::distinct(20, 2)}});
    FolderFixture folder;
    folder.write(QStringLiteral("tape.t64"), image);
    LogCapture log;
    LoadSession session;
    QCOMPARE(session.open("tape.t64"), int(Channels::DirectoryListing));
    bool complete = false;
    // With an image mounted, the name !! asks for information about it, which arrives in the form
    // of a listing.
    const auto lines = session.listing("!!", &complete);
    QVERIFY(complete);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0).lineNo, 0);
    QCOMPARE(lines.at(0).text, QByteArray("T64 FS -> tape.t64")); // the path as given, not upper-cased
    QCOMPARE(lines.at(1).lineNo, 1);
    QCOMPARE(lines.at(1).text, "FILE SIZE: " + QByteArray::number(image.size()));
    QCOMPARE(lines.at(2).lineNo, 2);
    QCOMPARE(lines.at(2).text, QByteArray("3 FILE(S) IN IMAGE.")); // free slots count
    QVERIFY(log.contains(QStringLiteral("I T64|sendMediaInfo.")));
}

void tst_T64Driver::namePatterns_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("opens"); // empty: not found (62)
    // The two unusable slots come first on the tape, so a bare * has to pass over both before it
    // reaches GAMES.
    QTest::newRow("* skips free slots") << QByteArray("*") << QByteArray("GAMES");
    QTest::newRow("GA*") << QByteArray("GA*") << QByteArray("GAMES");
    // GAMES is stored before GAME, so a comparison that stopped at the end of the pattern would
    // open the wrong file here.
    QTest::newRow("GAME is not GAMES") << QByteArray("GAME") << QByteArray("GAME");
    QTest::newRow("GAM? wants four characters") << QByteArray("GAM?") << QByteArray("GAME");
    QTest::newRow("?AMES") << QByteArray("?AMES") << QByteArray("GAMES");
    QTest::newRow("16 characters compare all") << QByteArray("SIXTEEN CHARS 16") << QByteArray("SIXTEEN CHARS 16");
    QTest::newRow("case matters") << QByteArray("game") << QByteArray();
    QTest::newRow("prefix alone does not match") << QByteArray("GAM") << QByteArray();
    QTest::newRow("free slot never opens") << QByteArray("FREE") << QByteArray();
    QTest::newRow("slot without file type never opens") << QByteArray("NO TYPE") << QByteArray();
}

void tst_T64Driver::namePatterns()
{
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, opens);
    T64Maker::File freeSlot {"FREE", 0x0801, Content::distinct(10, 1)};
    freeSlot.entryType = 0;
    T64Maker::File noType {"NO TYPE", 0x0801, Content::distinct(10, 2)};
    noType.fileType = 0;
    // The order of the slots is part of the test: the first match wins, so GA* opens GAMES
    // although GAME fits as well.
    const QList<T64Maker::File> files = {
        freeSlot, noType, {"GAMES", 0x0801, Content::distinct(20, 3)}, {"GAME", 0x1000, Content::distinct(30, 4)},
        {"SIXTEEN CHARS 16", 0x0801, Content::distinct(40, 5)},
    };
    FolderFixture folder;
    folder.write(QStringLiteral("NAMES.T64"), makeT64(files));
    LoadSession session;
    QCOMPARE(session.open("NAMES.T64"), int(Channels::DirectoryListing));
    const LoadSession::Load load = session.load(pattern);
    if (opens.isEmpty()) {
        QCOMPARE(load.openState, int(Channels::NothingOpen));
        QCOMPARE(session.channels.pendingStatus(), CBM::StatusFileNotFound);
        return;
    }
    // The match is recognised by its contents, which differ from file to file, and by its load
    // address.
    for (const auto& file : files) {
        if (file.name == opens)
            QCOMPARE(load.data, prg(file.loadAddress, file.data));
    }
    // The answer repeats the name that was asked for, not the one that was found: loading GA*
    // gives GA* back.
    QCOMPARE(load.closeResponse, closeResponse(pattern));
}

void tst_T64Driver::emptyDirectory()
{
    // A header and nothing else: slot count 0.
    FolderFixture folder;
    // A slot count of -1 leaves the maker to write the real number of files, here 0.
    folder.write(QStringLiteral("EMPTY.T64"), makeT64({}, {"NOTHING HERE", -1}));
    LoadSession session;
    bool complete = false;
    const auto lines = session.listing("EMPTY.T64", &complete);
    QVERIFY(complete);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0).text, tapeHeader("NOTHING HERE"));
    QCOMPARE(lines.at(1).text, QByteArray("TAPE END."));
    QCOMPARE(session.channels.pendingStatus(), CBM::StatusOk);
    QCOMPARE(session.load("*").openState, int(Channels::NothingOpen));
    QCOMPARE(session.channels.pendingStatus(), CBM::StatusFileNotFound);
}

void tst_T64Driver::lengthsCut_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("blocks");    // line number in the listing: the load address and the data
    QTest::addColumn<QByteArray>("stream"); // what a LOAD of FIRST delivers
    QTest::addColumn<int>("status");        // the status once it is delivered

    const QByteArray first = Content::distinct(300, 1);
    const QByteArray second = Content::distinct(200, 2);
    // The value -1 leaves the end address or data offset to the maker. SECOND follows FIRST in the
    // image, so its data is what bounds FIRST in the rows built with this helper.
    auto tape = [&](int firstEnd, qint64 firstOffset = -1) {
        T64Maker::File a {"FIRST", 0x0801, first, firstEnd, firstOffset};
        return makeT64({a, {"SECOND", 0x0801, second}});
    };
    const int ok = CBM::StatusOk;
    const int readError = CBM::StatusReadDataChecksum;
    // Another file's data ends a file quietly: end addresses in the wild are often too large.
    QTest::newRow("exact") << tape(-1) << 2 << prg(0x0801, first) << ok;
    QTest::newRow("end address past the next file's data") << tape(0x0801 + 5000) << 2 << prg(0x0801, first) << ok;
    // As a 16-bit difference, $0800 - $0801 is 65535 rather than a negative length. The file
    // therefore runs on until SECOND's data begins, and its 300 bytes arrive without an error.
    QTest::newRow("end address below the start") << tape(0x0800) << 2 << prg(0x0801, first) << ok;
    QTest::newRow("end address equal to the start") << tape(0x0801) << 1 << prg(0x0801, QByteArray()) << ok;
    QTest::newRow("shorter than the data") << tape(0x0801 + 10) << 1 << prg(0x0801, first.left(10)) << ok;
    // The image's end does not: the file was cut.
    QTest::newRow("data offset beyond the image") << tape(-1, 100000) << 1 << prg(0x0801, QByteArray()) << readError;
    // $FFFFFFF0 is -16 when read as a signed 32-bit number, so it must not be taken for a position
    // before the data.
    QTest::newRow("negative data offset") << tape(-1, 0xFFFFFFF0LL) << 1 << prg(0x0801, QByteArray()) << readError;

    // The last file's data runs to the end of the image only.
    T64Maker::File last {"FIRST", 0x0801, first, 0xFFFF};
    QTest::newRow("last file, end address past the image")
        << makeT64({{"SECOND", 0x0801, second}, last}) << 2 << prg(0x0801, first) << readError;
    QByteArray cut = makeT64({{"SECOND", 0x0801, second}, {"FIRST", 0x0801, first}});
    // Of FIRST's 300 bytes 255 remain. With the load address that is 257 bytes, still 2 blocks.
    cut.chop(45);
    QTest::newRow("last file cut by the image end") << cut << 2 << prg(0x0801, first.left(300 - 45)) << readError;
    QTest::newRow("last file exactly at the image end")
        << makeT64({{"SECOND", 0x0801, second}, {"FIRST", 0x0801, first}}) << 2 << prg(0x0801, first) << ok;

    // Data stored in another order than the slots: each file ends where the next data in the image begins.
    QByteArray swapped = makeT64({{"FIRST", 0x0801, first, 0xFFFF}, {"SECOND", 0x0801, second, 0xFFFF}});
    const int dataStart = T64Maker::headerSize + 2 * T64Maker::slotSize;
    // Both pieces together keep their length, so the image does not change in size. The two data
    // offsets, 8 bytes into their slots, must then be exchanged to match: SECOND's 200 bytes now
    // come first and FIRST starts right after them.
    swapped.replace(dataStart, second.size() + first.size(), second + first);
    T64Maker::put32(swapped, T64Maker::headerSize + 8, dataStart + second.size());
    T64Maker::put32(swapped, T64Maker::headerSize + T64Maker::slotSize + 8, dataStart);
    // FIRST's end address runs past the image's end, which ends it.
    QTest::newRow("data in reverse slot order") << swapped << 2 << prg(0x0801, first) << readError;
}

void tst_T64Driver::lengthsCut()
{
    QFETCH(QByteArray, image);
    QFETCH(int, blocks);
    QFETCH(QByteArray, stream);
    QFETCH(int, status);
    FolderFixture folder;
    folder.write(QStringLiteral("CUT.T64"), image);
    LoadSession session;
    bool complete = false;
    const auto lines = session.listing("CUT.T64", &complete);
    QVERIFY(complete);
    // Starting from -1, a value no row expects, makes a listing without FIRST fail the comparison.
    int listedBlocks = -1;
    for (const auto& line : lines) {
        if (line.text.contains("\"FIRST\""))
            listedBlocks = line.lineNo;
    }
    QCOMPARE(listedBlocks, blocks);

    const LoadSession::Load load = session.load("FIRST");
    QVERIFY(load.framingOk);
    // The size announced is already that of the shortened stream, so a cut file still arrives with
    // correct framing; the status afterwards is what tells that bytes are missing.
    QCOMPARE(load.size, stream.size());
    QCOMPARE(load.data, stream);
    QCOMPARE(session.channels.pendingStatus(), CBM::IOErrorMessage(status));
    // The neighbour is not disturbed.
    QCOMPARE(session.load("SECOND").data, prg(0x0801, Content::distinct(200, 2)));
    // A read error from the load before must not linger: after a good load the status is back to
    // OK.
    QCOMPARE(session.channels.pendingStatus(), CBM::StatusOk);
}

void tst_T64Driver::slotCountBeyondTheImage_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("files");
    QTest::addColumn<QString>("warning");
    // Data of ones: read as slots, the file data would hold files of its own.
    const QList<T64Maker::File> files = {{"ONE", 0x0801, QByteArray(40, 1)}, {"TWO", 0x0801, QByteArray(50, 1)}};
    auto holds = [](int real, int claimed) {
        return QStringLiteral("W T64|The image holds %1 of its %2 directory slots; the directory ends there.").arg(real).arg(claimed);
    };
    QTest::newRow("slot count 3") << makeT64(files, {"TAPE", 3}) << 2 << holds(2, 3);
    QTest::newRow("slot count 1000") << makeT64(files, {"TAPE", 1000}) << 2 << holds(2, 1000);
    QTest::newRow("slot count 65535") << makeT64(files, {"TAPE", 65535}) << 2 << holds(2, 65535);
    // The first data in the image bounds the directory, whichever slot it belongs to.
    QByteArray swapped = makeT64(files, {"TAPE", 1000});
    const int dataStart = T64Maker::headerSize + 2 * T64Maker::slotSize;
    // The offsets can be exchanged without moving any data because all 90 bytes are alike: TWO
    // takes the first 50 and ONE the 40 after them. The directory has to end at slot 1's offset,
    // which is now the lower one.
    T64Maker::put32(swapped, T64Maker::headerSize + 8, dataStart + 50);
    T64Maker::put32(swapped, T64Maker::headerSize + T64Maker::slotSize + 8, dataStart);
    QTest::newRow("second slot's data first") << swapped << 2 << holds(2, 1000);
    // The claimed slots would start exactly where the image ends, so not even the first can be
    // read.
    QByteArray headerOnly = makeT64({}, {"TAPE", 3});
    QTest::newRow("slots but no room for one") << headerOnly << 0
                                               << QStringLiteral("W T64|The image holds none of its 3 directory slots; the directory ends there.");
}

void tst_T64Driver::slotCountBeyondTheImage()
{
    QFETCH(QByteArray, image);
    QFETCH(int, files);
    QFETCH(QString, warning);
    FolderFixture folder;
    folder.write(QStringLiteral("LONG.T64"), image);
    LogCapture log;
    LoadSession session;
    bool complete = false;
    const auto lines = session.listing("LONG.T64", &complete);
    QVERIFY(complete);
    QCOMPARE(countFileLines(lines), files);
    QCOMPARE(lines.last().text, QByteArray("TAPE END."));
    // The listing itself arrives whole, with its end line, and the shortened directory is reported
    // through the status alone.
    QCOMPARE(session.channels.pendingStatus(), CBM::StatusDirectoryError);
    QVERIFY2(log.contains(warning), qPrintable(log.lines.join(QLatin1Char('\n'))));
    // The two extra lines are the tape header and the end line.
    QVERIFY(log.contains(QStringLiteral("W IFACE|The listing of the %1 image is incomplete; sending the %2 lines there are.").arg(QStringLiteral("T64")).arg(files + 2)));

    // The image keeps serving its files, and the host folder is reached again with "_".
    if (files > 0)
        QCOMPARE(session.load("TWO").data, prg(0x0801, QByteArray(50, 1)));
    QCOMPARE(session.load("THREE").openState, int(Channels::NothingOpen));
    const auto host = session.listing("_", &complete);
    QVERIFY(complete);
    QVERIFY(host.at(1).text.contains("\"LONG.T64\""));
}

void tst_T64Driver::mountRefusals_data()
{
    QTest::addColumn<QByteArray>("image");
    const QByteArray good = makeT64({{"GAME", 0x0801, Content::distinct(100, 1)}});
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("63 bytes") << good.left(63);
    QTest::newRow("signature C46") << makeT64({{"GAME", 0x0801, Content::distinct(100, 1)}}, {"TAPE", -1, "C46S tape image file"});
    QTest::newRow("signature in lower case") << makeT64({{"GAME", 0x0801, Content::distinct(100, 1)}}, {"TAPE", -1, "c64s tape image file"});
    // The row changes a copy, because replace() works in place. Position 2 is the 4 of C64, so one
    // wrong digit has to be enough for a refusal.
    QTest::newRow("signature C65") << QByteArray(good).replace(2, 1, "5");
    // The size is that of a 35-track disk image, 683 sectors of 256 bytes. Being large enough for
    // a tape header does not make up for the absent signature.
    QTest::newRow("a D64 named T64") << QByteArray(174848, '\0');
}

void tst_T64Driver::mountRefusals()
{
    QFETCH(QByteArray, image);
    FolderFixture folder;
    folder.write(QStringLiteral("BAD.T64"), image);
    LogCapture log;
    LoadSession session;
    QCOMPARE(session.open("BAD.T64"), int(Channels::OpenFailed));
    QCOMPARE(session.channels.pendingStatus(), CBM::StatusDriveNotReady);
    // After a refused mount the native file system must be the current driver again; the host
    // listing below depends on it.
    QCOMPARE(session.channels.currentDriver(), &session.channels.nativeFS());
    QVERIFY(log.contains(mountFailedLog));

    bool complete = false;
    const auto host = session.listing("$", &complete);
    QVERIFY(complete);
    QCOMPARE(countFileLines(host), 1);
    QVERIFY(host.at(1).text.contains("\"BAD.T64\""));
}

void tst_T64Driver::statusByteThroughALoad()
{
    FolderFixture folder;
    const QString path = folder.write(QStringLiteral("S.T64"), makeT64({{"ONE", 2049, Content::distinct(1023, 1)}}));
    // The constructor mounts the image, so the status starts at 1. The values that follow are sums
    // of bits: 8 is added by seekFirstDir(), 16 after the last entry, 2 by an open file and 4 at
    // its end.
    T64 t64(path);
    QCOMPARE(int(t64.status()), 1);
    QVERIFY(t64.seekFirstDir());
    QCOMPARE(int(t64.status()), 9);
    T64::DirEntry entry;
    QVERIFY(t64.getDirEntry(entry));
    QCOMPARE(int(t64.calcFileLength(entry)), 1023);
    // 1 + 8 + 16: the only slot has been read, so the next getDirEntry() has nothing left to
    // return.
    QCOMPARE(int(t64.status()), 25);
    QVERIFY(!t64.getDirEntry(entry));

    QVERIFY(t64.fopen(QStringLiteral("ONE")));
    // Opening a file clears both directory bits, taking the status from 25 to 1 + 2 = 3.
    QCOMPARE(int(t64.status()), 3);
    // The opened size counts the two load address bytes, 1023 + 2, while calcFileLength() above
    // gives the data alone.
    QCOMPARE(int(t64.openedFileSize()), 1025);
    // A refused write must leave the file that is open for reading as it was, which the unchanged
    // status and the complete read below confirm.
    QCOMPARE(t64.fopenWrite(QStringLiteral("NEW"), false), CBM::StatusNotImplemented);
    QCOMPARE(int(t64.status()), 3);
    QByteArray read;
    // The limit of 5000 bytes ends the loop even if the end of the file is never reported.
    while (!t64.isEOF() && read.size() < 5000)
        read.append(t64.getc());
    QCOMPARE(read, prg(0x0801, Content::distinct(1023, 1)));
    QCOMPARE(int(t64.status()), 7);
    // Reading past the end gives a zero byte, which looks like data, so a caller has to ask
    // isEOF() before each getc().
    QCOMPARE(t64.getc(), '\0');
    QVERIFY(t64.close());
    QCOMPARE(int(t64.status()), 1);
    QVERIFY(!t64.fopen(QStringLiteral("TWO")));
    QVERIFY(t64.openedFileName().isEmpty());
    // Unmounting clears the last bit, and a name that opened before is no longer found.
    t64.unmountHostImage();
    QCOMPARE(int(t64.status()), 0);
    QVERIFY(!t64.fopen(QStringLiteral("ONE")));
}

// The tests need an event loop and processes but no windows, so they also run without a display.
// The moc file is included because the class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(tst_T64Driver)
#include "tst_t64driver.moc"

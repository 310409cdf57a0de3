// Tests of the host-folder driver: listing lines byte for byte, reads, writes and file management.
#include "chunkreads.h"
#include "drivers/listingline.h"
#include "drivers/nativefs.h"
#include "drivers/x00fs.h"
#include "folderfixture.h"
#include "logcapture.h"
#include "x00maker.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class CollectLines : public ISendLine
{
public:
    void send(short lineNo, const QString& text) override { lines.append({lineNo, text}); }
    QList<QPair<short, QString>> lines;
};

// The header of a folder's listing as a 1541 prints a disk's: the name in quotes padded to 16, then an id
// and the DOS type.
QString header(const QString& name)
{
    return QString(QChar(0x12)) + QChar(0x22) + name.leftJustified(16, QLatin1Char(' ')) + QChar(0x22) + QStringLiteral(" PC 2A");
}

// A file line as a 1541 lays it out: one to three blanks by the blocks, the quoted name padded to 16, the
// type between blanks, blanks up to 27 characters.
QString fileText(const QString& name, const QString& type, int blocks)
{
    const int leading = blocks < 10 ? 3 : blocks < 100 ? 2 : 1;
    return (QString(leading, QLatin1Char(' ')) + QLatin1Char('"') + (name + QLatin1Char('"')).leftJustified(17, QLatin1Char(' '))
            + QLatin1Char(' ') + type + QLatin1Char(' '))
        .leftJustified(27, QLatin1Char(' '));
}

// The entries' lines of a listing: all but the header and the BLOCKS FREE. line.
QList<QPair<short, QString>> entryLines(const QList<QPair<short, QString>>& lines)
{
    return lines.mid(1, lines.size() - 2);
}

void makeSized(const QString& name, qint64 size)
{
    QFile file(name);
    if (file.open(QIODevice::WriteOnly))
        file.resize(size);
}

// A file by the very bytes of its name, which need not be a name in the host's encoding.
bool makeRaw(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0600);
    return fd >= 0 && ::close(fd) == 0;
}

// A folder with every kind of entry a host folder can hold: hidden ones, links to files and to folders,
// broken and looping links, a named pipe and a link to it, a name that is not plain ASCII and one that is
// not even UTF-8.
bool makeEntryKinds(const FolderFixture& fixture)
{
    fixture.write(QStringLiteral("plain.prg"), QByteArray(3000, 'p'));
    fixture.write(QStringLiteral("NoEnding"), QByteArray(1500, 'n'));
    fixture.write(QStringLiteral("notes.txt"), "n");
    fixture.write(QStringLiteral("Zeta.PRG"), "z");
    fixture.write(QStringLiteral("alpha.prg"), "a");
    fixture.write(QString::fromUtf8("caf\xc3\xa9.prg"), "c");
    fixture.write(QStringLiteral(".hidden.prg"), "h");
    fixture.mkdir(QStringLiteral(".hiddendir"));
    fixture.mkdir(QStringLiteral("games"));
    const QByteArray at = QFile::encodeName(fixture.path()) + '/';
    const auto link = [&at](const char* target, const char* name) {
        return ::symlink(target, (at + name).constData()) == 0;
    };
    return link("plain.prg", "tolink.prg") && link("games", "tofolder") && link("missing.prg", "broken.prg")
        && link("loop.prg", "loop.prg") && link("games", ".hiddenlink") && ::mkfifo((at + "fifo.prg").constData(), 0600) == 0
        && link("fifo.prg", "tofifo.prg") && makeRaw(at + "caf\xe9.prg");
}

} // namespace

class tst_NativeFS : public QObject
{
    Q_OBJECT

private slots:
    void headerLine_data();
    void headerLine();
    void fileLines_data();
    void fileLines();
    void foldersFirstWithShowDirectories();
    void filtersIgnoreCase();
    void listedInTheOrderOfTheCapitals();
    void entryKinds_data();
    void entryKinds();
    void readToTheEnd();
    void chunksAsByteByByte_data();
    void chunksAsByteByByte();
    void writeOpenRules();
    void copyFiles();
    void renameAndDelete();
    void failedDirectoryChangeIsLogged();
};

void tst_NativeFS::headerLine_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("short name") << "games" << header(QStringLiteral("GAMES"));
    QTest::newRow("16 characters") << "abcdefghijklmnop" << header(QStringLiteral("ABCDEFGHIJKLMNOP"));
    QTest::newRow("longer is cut to 16") << "abcdefghijklmnopqrstuvwxyz" << header(QStringLiteral("ABCDEFGHIJKLMNOP"));
}

void tst_NativeFS::headerLine()
{
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    FolderFixture fixture;
    fixture.mkdir(folder);
    QDir::setCurrent(folder);
    NativeFS fs;
    fs.setCurrentDirectory(QDir::currentPath()); // the fixture's folder
    CollectLines out;
    QVERIFY(fs.sendListing(out));
    QCOMPARE(out.lines.size(), 2);
    QCOMPARE(out.lines.at(0).first, short(0));
    QCOMPARE(out.lines.at(0).second, expected);
    // The last line is a 1541's: BLOCKS FREE. and 13 blanks, the count as its number.
    QCOMPARE(out.lines.at(1).second, QStringLiteral("BLOCKS FREE.") + QString(13, QLatin1Char(' ')));
}

void tst_NativeFS::fileLines_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("lineNo");
    QTest::addColumn<QString>("text");
    // Blocks of 254 bytes, rounded up, as on a disk.
    QTest::newRow("empty") << "empty" << qint64(0) << 0 << fileText("EMPTY", "PRG", 0);
    QTest::newRow("30 bytes are a block") << "small" << qint64(30) << 1 << fileText("SMALL", "PRG", 1);
    QTest::newRow("254 bytes, one block") << "one" << qint64(254) << 1 << fileText("ONE", "PRG", 1);
    QTest::newRow("255 bytes, two") << "two" << qint64(255) << 2 << fileText("TWO", "PRG", 2);
    QTest::newRow("20002 bytes, as in a D64") << "mid" << qint64(20002) << 79 << fileText("MID", "PRG", 79);
    QTest::newRow("1000 blocks") << "big" << qint64(1000 * 254) << 1000 << fileText("BIG", "PRG", 1000);
    QTest::newRow("beyond 16 bits: 65535") << "huge" << qint64(65536) * 1024 << 65535 << fileText("HUGE", "PRG", 65535);
    QTest::newRow("a long name shows 16 characters") << "abcdefghijklmnopqrst" << qint64(5) << 1
                                                      << fileText("ABCDEFGHIJKLMNOP", "PRG", 1);
    QTest::newRow("SEQ file") << "notes.seq" << qint64(300) << 2 << fileText("NOTES", "SEQ", 2);
    QTest::newRow("USR file") << "tool.USR" << qint64(300) << 2 << fileText("TOOL", "USR", 2);
}

void tst_NativeFS::fileLines()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(int, lineNo);
    QFETCH(QString, text);
    FolderFixture fixture;
    makeSized(name, size);
    NativeFS fs;
    fs.setCurrentDirectory(QDir::currentPath()); // the fixture's folder
    CollectLines out;
    QVERIFY(fs.sendListing(out));
    QCOMPARE(out.lines.size(), 3);
    QCOMPARE(int(static_cast<unsigned short>(out.lines.at(1).first)), lineNo);
    QCOMPARE(out.lines.at(1).second, text);
    QCOMPARE(text.size(), 27);
}

void tst_NativeFS::foldersFirstWithShowDirectories()
{
    FolderFixture fixture;
    fixture.write(QStringLiteral("aaa.prg"), "x");
    fixture.write(QStringLiteral("zzz.d64"), "x");
    fixture.mkdir(QStringLiteral("music"));
    NativeFS fs;
    fs.setCurrentDirectory(QDir::currentPath()); // the fixture's folder

    fs.setListingFilters(QStringLiteral("*.d64"), true);
    CollectLines out;
    fs.sendListing(out);
    QStringList texts;
    for (const auto& line : entryLines(out.lines))
        texts << line.second.trimmed();
    // Folders come first (".." among them, "." never) and ignore the patterns.
    QCOMPARE(texts, (QStringList{QStringLiteral("\"..\"               DIR"), QStringLiteral("\"MUSIC\"            DIR"),
                                 QStringLiteral("\"ZZZ.D64\"          PRG")}));

    fs.setListingFilters(QString(), false);
    CollectLines plain;
    fs.sendListing(plain);
    QCOMPARE(plain.lines.size(), 4); // header, the two files, blocks free
}

void tst_NativeFS::filtersIgnoreCase()
{
    FolderFixture fixture;
    fixture.write(QStringLiteral("UPPER.D64"), "x");
    fixture.write(QStringLiteral("lower.d64"), "x");
    fixture.write(QStringLiteral("other.t64"), "x");
    NativeFS fs;
    fs.setCurrentDirectory(QDir::currentPath()); // the fixture's folder
    fs.setListingFilters(QStringLiteral(" *.d64 ,,"), false);
    CollectLines out;
    fs.sendListing(out);
    QCOMPARE(out.lines.size(), 4);
}

// The listing shows capitals, so it is sorted as capitals are: "apple" before "Banana" before "cherry".
// A saved file has no ending and shows whatever the filters are; a file with another ending does not.
void tst_NativeFS::listedInTheOrderOfTheCapitals()
{
    FolderFixture fixture;
    for (const char* name : {"cherry.d64", "Banana.D64", "apple.d64", "MYSAVE", "notes.txt", "Apple.d64"})
        fixture.write(QString::fromLatin1(name), "x");
    NativeFS fs;
    fs.setCurrentDirectory(QDir::currentPath()); // the fixture's folder
    fs.setListingFilters(QStringLiteral("*.d64"), false);
    CollectLines out;
    fs.sendListing(out);
    QStringList names;
    for (const auto& line : entryLines(out.lines))
        names << line.second.section(QLatin1Char('"'), 1, 1);
    QCOMPARE(names, (QStringList{QStringLiteral("APPLE.D64"), QStringLiteral("APPLE.D64"), QStringLiteral("BANANA.D64"),
                                 QStringLiteral("CHERRY.D64"), QStringLiteral("MYSAVE")}));
}

// What the listing shows of each kind of entry: hidden ones never, ".." among the folders, a link as what it
// points to (a link to a folder is a folder, with the folder's size), a broken or looping link and a named
// pipe never, but a link to a pipe as a file; the filters reach files only.
void tst_NativeFS::entryKinds_data()
{
    QTest::addColumn<QString>("filters");
    QTest::addColumn<bool>("showDirectories");
    QTest::addColumn<QStringList>("expected");
    const QStringList files = {QStringLiteral("ALPHA.PRG PRG 1"), QString::fromUtf8("CAF\xc3\x89.PRG PRG 1"),
                               QStringLiteral("NOENDING PRG 6"), QStringLiteral("NOTES.TXT PRG 1"),
                               QStringLiteral("PLAIN.PRG PRG 12"), QStringLiteral("TOFIFO.PRG PRG 0"),
                               QStringLiteral("TOLINK.PRG PRG 12"), QStringLiteral("ZETA.PRG PRG 1")};
    // A folder takes no blocks.
    const QStringList folders = {QStringLiteral(".. DIR 0"), QStringLiteral("GAMES DIR 0"), QStringLiteral("TOFOLDER DIR 0")};
    QStringList prgOnly = files;
    prgOnly.removeAll(QStringLiteral("NOTES.TXT PRG 1"));

    QTest::newRow("files") << QString() << false << files;
    QTest::newRow("folders first") << QString() << true << folders + files;
    QTest::newRow("filters reach files only") << QStringLiteral("*.PRG") << true << folders + prgOnly;
    QTest::newRow("a file without ending passes")
        << QStringLiteral("*.txt") << false << QStringList{QStringLiteral("NOENDING PRG 6"), QStringLiteral("NOTES.TXT PRG 1")};
}

void tst_NativeFS::entryKinds()
{
    QFETCH(QString, filters);
    QFETCH(bool, showDirectories);
    QFETCH(QStringList, expected);
    FolderFixture fixture;
    QVERIFY(makeEntryKinds(fixture));
    NativeFS fs;
    fs.setCurrentDirectory(QDir::currentPath()); // the fixture's folder
    fs.setListingFilters(filters, showDirectories);
    CollectLines out;
    QVERIFY(fs.sendListing(out));
    QStringList listed;
    for (const auto& line : entryLines(out.lines)) {
        listed << line.second.section(QLatin1Char('"'), 1, 1) + QLatin1Char(' ') + ListingLine::typeOf(line.second)
                + QLatin1Char(' ') + QString::number(static_cast<unsigned short>(line.first));
    }
    QCOMPARE(listed, expected);
}

void tst_NativeFS::readToTheEnd()
{
    FolderFixture fixture;
    fixture.write(QStringLiteral("F"), "ab");
    NativeFS fs;
    fs.setCurrentDirectory(QDir::currentPath()); // the fixture's folder
    QVERIFY(fs.isEOF()); // nothing open
    QVERIFY(!fs.fopen(QStringLiteral("MISSING")));
    QCOMPARE(fs.status(), quint8(0));
    QVERIFY(fs.fopen(QStringLiteral("F")));
    QCOMPARE(fs.status(), quint8(FileDriverBase::FILE_OPEN));
    QCOMPARE(fs.openedFileSize(), quint16(2));
    QCOMPARE(fs.getc(), 'a');
    QVERIFY(!fs.isEOF());
    QCOMPARE(fs.getc(), 'b');
    QVERIFY(fs.isEOF()); // true right after the last byte, not after a failed read
    fs.getc();
    QCOMPARE(fs.status(), quint8(FileDriverBase::FILE_EOF));
    QVERIFY(fs.close());
    QCOMPARE(fs.status(), quint8(0));
}

void tst_NativeFS::chunksAsByteByByte_data()
{
    QTest::addColumn<bool>("x00");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("chunk");
    // The size the file has on the host once both drivers have opened it; -1 leaves it whole.
    QTest::addColumn<int>("shrinkTo");
    // The file is closed after this many chunks and reading goes on; -1 never closes it.
    QTest::addColumn<int>("closeAfter");

    // Files that end inside a chunk, at its last byte, and across the host reads of 4096 bytes.
    QTest::newRow("one byte") << false << 1 << 254 << -1 << -1;
    QTest::newRow("empty file") << false << 0 << 254 << -1 << -1;
    QTest::newRow("one chunk exactly") << false << 254 << 254 << -1 << -1;
    QTest::newRow("one byte past a chunk") << false << 255 << 254 << -1 << -1;
    QTest::newRow("host block exactly") << false << 4096 << 254 << -1 << -1;
    QTest::newRow("across host blocks") << false << 10000 << 253 << -1 << -1;
    QTest::newRow("chunk of one byte") << false << 60 << 1 << -1 << -1;
    QTest::newRow("chunk of 4096") << false << 9000 << 4096 << -1 << -1;
    // A file cut on the host meanwhile: the read ends early, inside the first host block or later.
    QTest::newRow("shrunk in the first block") << false << 10000 << 254 << 1000 << -1;
    QTest::newRow("shrunk after the first block") << false << 10000 << 254 << 5000 << -1;
    QTest::newRow("emptied") << false << 600 << 254 << 0 << -1;
    // The board reads on after its close: what the driver still holds is no file any more.
    QTest::newRow("read after the close") << false << 3000 << 254 << -1 << 2;
    QTest::newRow("p00 across host blocks") << true << 9000 << 254 << -1 << -1;
    QTest::newRow("p00 one byte") << true << 1 << 254 << -1 << -1;
}

void tst_NativeFS::chunksAsByteByByte()
{
    QFETCH(bool, x00);
    QFETCH(int, size);
    QFETCH(int, chunk);
    QFETCH(int, shrinkTo);
    QFETCH(int, closeAfter);

    FolderFixture fixture;
    const QByteArray data = FolderFixture::pattern(size);
    const QString name = QStringLiteral("FILE");
    const QString path = fixture.write(name, x00 ? X00Maker::makeX00("GAME", data) : data);
    NativeFS native[2];
    x00FS p00s[2];
    for (NativeFS* fs : {&native[0], &native[1], static_cast<NativeFS*>(&p00s[0]), static_cast<NativeFS*>(&p00s[1])})
        fs->setCurrentDirectory(fixture.path());
    FileDriverBase& inChunks = x00 ? static_cast<FileDriverBase&>(p00s[0]) : native[0];
    FileDriverBase& byteByByte = x00 ? static_cast<FileDriverBase&>(p00s[1]) : native[1];
    QVERIFY(inChunks.fopen(name));
    QVERIFY(byteByByte.fopen(name));
    if (shrinkTo >= 0)
        QVERIFY(QFile::resize(path, shrinkTo));

    // Every file here ends within 100 chunks.
    const ChunkReads::Outcome outcome = ChunkReads::compare(inChunks, byteByByte, chunk, 100, [&](int i) {
        if (i == closeAfter) {
            inChunks.close();
            byteByByte.close();
        }
    });
    QVERIFY2(outcome.mismatch.isEmpty(), qPrintable(outcome.mismatch));
    if (shrinkTo < 0 && closeAfter < 0)
        QCOMPARE(outcome.served.left(size), data);
}

void tst_NativeFS::writeOpenRules()
{
    FolderFixture fixture;
    fixture.write(QStringLiteral("OLD"), "keep me");
    NativeFS fs;
    fs.setCurrentDirectory(QDir::currentPath()); // the fixture's folder
    QCOMPARE(fs.fopenWrite(QStringLiteral("OLD"), false), CBM::StatusFileExists);
    QCOMPARE(fixture.read(QStringLiteral("OLD")), QByteArray("keep me"));
    QCOMPARE(fs.fopenWrite(QStringLiteral("OLD"), true), CBM::StatusOk);
    QVERIFY(fs.putc('n'));
    fs.close();
    QCOMPARE(fixture.read(QStringLiteral("OLD")), QByteArray("n"));

    fixture.mkdir(QStringLiteral("ro"));
    QFile::setPermissions(fixture.filePath(QStringLiteral("ro")), QFile::ReadOwner | QFile::ExeOwner);
    QFile probe(fixture.filePath(QStringLiteral("ro/probe")));
    if (probe.open(QIODevice::WriteOnly)) {
        probe.close();
        probe.remove();
        QSKIP("running with rights that ignore folder permissions (root); the read-only case needs a normal user");
    }
    QVERIFY(fs.setCurrentDirectory(fixture.filePath(QStringLiteral("ro"))));
    QCOMPARE(fs.fopenWrite(QStringLiteral("NEW"), false), CBM::StatusWriteProtectOn);
    QVERIFY(fs.setCurrentDirectory(fixture.path()));
    QFile::setPermissions(fixture.filePath(QStringLiteral("ro")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void tst_NativeFS::copyFiles()
{
    FolderFixture fixture;
    fixture.write(QStringLiteral("A"), "first,");
    fixture.write(QStringLiteral("B"), "second");
    NativeFS fs;
    fs.setCurrentDirectory(QDir::currentPath()); // the fixture's folder
    QCOMPARE(fs.copyFiles({QStringLiteral("A"), QStringLiteral("B")}, QStringLiteral("AB")).status, CBM::StatusOk);
    QCOMPARE(fixture.read(QStringLiteral("AB")), QByteArray("first,second"));

    QCOMPARE(fs.copyFiles({QStringLiteral("A"), QStringLiteral("MISSING")}, QStringLiteral("PART")).status, CBM::StatusFileNotFound);
    QVERIFY(!QFile::exists(QStringLiteral("PART")));

    QCOMPARE(fs.copyFiles({QStringLiteral("A")}, QStringLiteral("../OUTSIDE")).status, CBM::StatusSyntaxInvalidName);
    QCOMPARE(fs.copyFiles({QStringLiteral("/etc/hostname")}, QStringLiteral("IN")).status, CBM::StatusSyntaxInvalidName);
    QVERIFY(!QFile::exists(QStringLiteral("IN")));
}

void tst_NativeFS::renameAndDelete()
{
    FolderFixture fixture;
    fixture.write(QStringLiteral("OLD"), "x");
    NativeFS fs;
    fs.setCurrentDirectory(QDir::currentPath()); // the fixture's folder
    QVERIFY(fs.fileExists(QStringLiteral("OLD")));
    QCOMPARE(fs.renameFile(QStringLiteral("OLD"), QStringLiteral("NEW")).status, CBM::StatusOk);
    QCOMPARE(fs.renameFile(QStringLiteral("OLD"), QStringLiteral("NEWER")).status, CBM::StatusFileNotFound);
    // A new name another program took after the command's own check: 63, and both files stay.
    fixture.write(QStringLiteral("TAKEN"), "theirs");
    QCOMPARE(fs.renameFile(QStringLiteral("NEW"), QStringLiteral("TAKEN")).status, CBM::StatusFileExists);
    QCOMPARE(fixture.read(QStringLiteral("TAKEN")), QByteArray("theirs"));
    QCOMPARE(fixture.read(QStringLiteral("NEW")), QByteArray("x"));
    QCOMPARE(fs.renameFile(QStringLiteral("NEW"), QStringLiteral("../NEW")).status, CBM::StatusSyntaxInvalidName);
    QVERIFY(QFile::exists(QStringLiteral("NEW")));
    QVERIFY(!fs.deleteFile(QStringLiteral("../NEW")));
    QVERIFY(fs.deleteFile(QStringLiteral("NEW")));
    QVERIFY(!fs.deleteFile(QStringLiteral("NEW")));
}

void tst_NativeFS::failedDirectoryChangeIsLogged()
{
    FolderFixture fixture;
    LogCapture log;
    NativeFS fs;
    fs.setCurrentDirectory(QDir::currentPath()); // the fixture's folder
    const QString before = fs.folder();
    QVERIFY(!fs.setCurrentDirectory(QStringLiteral("no-such-folder")));
    QCOMPARE(fs.folder(), before);
    QVERIFY(log.contains(QStringLiteral("W NATIVEFS|The folder no-such-folder cannot be opened; the board sees no files until it can.")));
    fixture.mkdir(QStringLiteral("sub"));
    QVERIFY(fs.setCurrentDirectory(QStringLiteral("sub")));
    QCOMPARE(fs.folder(), QDir::cleanPath(fixture.filePath(QStringLiteral("sub"))));
}

QTEST_GUILESS_MAIN(tst_NativeFS)
#include "tst_nativefs.moc"

// Tests of the host-folder driver: listing lines byte for byte, reads, writes and file management.
#include "chunkreads.h"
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

QString header(const QString& nameAndIdPart)
{
    return QString(QChar(0x12)) + QChar(0x22) + nameAndIdPart + QChar(0x22);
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
    QTest::newRow("short name") << "games" << header(QStringLiteral("GAMES           \"      "));
    QTest::newRow("16 characters") << "abcdefghijklmnop" << header(QStringLiteral("ABCDEFGHIJKLMNOP\"      "));
    // The 17th character gives way to the closing quote; 18 to 23 follow it.
    QTest::newRow("23 characters") << "abcdefghijklmnopqrstuvw" << header(QStringLiteral("ABCDEFGHIJKLMNOP\"RSTUVW"));
    QTest::newRow("longer is cut") << "abcdefghijklmnopqrstuvwxyz" << header(QStringLiteral("ABCDEFGHIJKLMNOP\"RSTUVW"));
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
    QCOMPARE(out.lines.size(), 1);
    QCOMPARE(out.lines.at(0).first, short(0));
    QCOMPARE(out.lines.at(0).second, expected);
    QCOMPARE(expected.size(), 26);
}

void tst_NativeFS::fileLines_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("lineNo");
    QTest::addColumn<QString>("text");
    QTest::newRow("1023 bytes keeps its spaces") << "small" << qint64(1023) << 0
                                                 << "   \"SMALL\"            PRG";
    QTest::newRow("10 KiB loses one space") << "ten" << qint64(10240) << 10 << "  \"TEN\"              PRG";
    QTest::newRow("664 KiB loses two") << "big" << qint64(664 * 1024) << 664 << " \"BIG\"              PRG";
    QTest::newRow("10000 KiB loses the quote too") << "huge" << qint64(10000) * 1024 << 10000
                                                   << "HUGE\"             PRG";
    QTest::newRow("20-character name in full") << "abcdefghijklmnopqrst" << qint64(5) << 0
                                               << "   \"ABCDEFGHIJKLMNOPQRST\" PRG";
    // Only the low 16 bits of the KiB count are shown.
    QTest::newRow("64 MiB wraps to 0") << "wrap" << qint64(65536) * 1024 << 0 << "   \"WRAP\"             PRG";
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
    QCOMPARE(out.lines.size(), 2);
    QCOMPARE(int(static_cast<unsigned short>(out.lines.at(1).first)), lineNo);
    QCOMPARE(out.lines.at(1).second, text);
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
    for (int i = 1; i < out.lines.size(); ++i)
        texts << out.lines.at(i).second.trimmed();
    // Folders come first (".." among them, "." never) and ignore the patterns.
    QCOMPARE(texts, (QStringList{QStringLiteral("\"..\"               DIR"), QStringLiteral("\"MUSIC\"            DIR"),
                                 QStringLiteral("\"ZZZ.D64\"          PRG")}));

    fs.setListingFilters(QString(), false);
    CollectLines plain;
    fs.sendListing(plain);
    QCOMPARE(plain.lines.size(), 3); // header and the two files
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
    QCOMPARE(out.lines.size(), 3);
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
    for (int i = 1; i < out.lines.size(); ++i)
        names << out.lines.at(i).second.section(QLatin1Char('"'), 1, 1);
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
    const QStringList files = {QStringLiteral("ALPHA.PRG PRG 0"), QString::fromUtf8("CAF\xc3\x89.PRG PRG 0"),
                               QStringLiteral("NOENDING PRG 1"), QStringLiteral("NOTES.TXT PRG 0"),
                               QStringLiteral("PLAIN.PRG PRG 2"), QStringLiteral("TOFIFO.PRG PRG 0"),
                               QStringLiteral("TOLINK.PRG PRG 2"), QStringLiteral("ZETA.PRG PRG 0")};
    const QStringList folders = {QStringLiteral(".. DIR"), QStringLiteral("GAMES DIR"), QStringLiteral("TOFOLDER DIR")};
    QStringList prgOnly = files;
    prgOnly.removeAll(QStringLiteral("NOTES.TXT PRG 0"));

    QTest::newRow("files") << QString() << false << files;
    QTest::newRow("folders first") << QString() << true << folders + files;
    QTest::newRow("filters reach files only") << QStringLiteral("*.PRG") << true << folders + prgOnly;
    QTest::newRow("a file without ending passes")
        << QStringLiteral("*.txt") << false << QStringList{QStringLiteral("NOENDING PRG 1"), QStringLiteral("NOTES.TXT PRG 0")};
}

void tst_NativeFS::entryKinds()
{
    QFETCH(QString, filters);
    QFETCH(bool, showDirectories);
    QFETCH(QStringList, expected);
    FolderFixture fixture;
    QVERIFY(makeEntryKinds(fixture));
    // A folder's size is what the host file system makes of it.
    for (QString& line : expected) {
        if (line.endsWith(QLatin1String(" DIR"))) {
            const QString name = line.section(QLatin1Char(' '), 0, 0);
            const QString path = fixture.filePath(name == QLatin1String("..") ? name : name.toLower());
            line += QLatin1Char(' ') + QString::number(QFileInfo(path).size() / 1024);
        }
    }
    NativeFS fs;
    fs.setCurrentDirectory(QDir::currentPath()); // the fixture's folder
    fs.setListingFilters(filters, showDirectories);
    CollectLines out;
    QVERIFY(fs.sendListing(out));
    QStringList listed;
    for (int i = 1; i < out.lines.size(); ++i) {
        const QString& text = out.lines.at(i).second;
        listed << text.section(QLatin1Char('"'), 1, 1) + QLatin1Char(' ') + text.right(3) + QLatin1Char(' ')
                + QString::number(static_cast<unsigned short>(out.lines.at(i).first));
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

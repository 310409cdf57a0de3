// Tests of how names from the Commodore side find host files: the 1541 pattern rules, and loads, mounts
// and saves by the names a user reads off the listing, in a folder of files named as they were downloaded.
#include "cbmtools.h"
#include "content.h"
#include "d64maker.h"
#include "drivers/hostfiletype.h"
#include "drivers/hostnames.h"
#include "drivers/nativefs.h"
#include "folderfixture.h"
#include "loadsession.h"
#include "t64maker.h"
#include "x00maker.h"

#include <QtTest>

namespace {

// Files as people keep them after downloading: mixed case, blanks, commas, brackets, twins in case.
void fillDownloads(const FolderFixture& folder)
{
    // The same one-file disk goes into all four images, so their contents cannot tell them apart.
    // A test learns which image was reached only from the host name reported.
    const QByteArray disk = D64Maker::makeD64({{"GAME", FolderFixture::pattern(300)}});
    folder.mkdir(QStringLiteral("Demos"));
    folder.write(QStringLiteral("1942 (Capcom).d64"), disk);
    folder.write(QStringLiteral("Last Ninja, The - Disk 1.d64"), disk);
    folder.write(QStringLiteral("Last Ninja, The - Disk 2.d64"), disk);
    folder.write(QStringLiteral("games.d64"), disk);
    // The host name is cut short while the x00 header carries the full name, so a lookup of
    // ARKANOID can succeed only by reading the header. The literal is split after \x08 because the
    // a of "ark" is a hex digit and would be taken into the escape.
    folder.write(QStringLiteral("arkan~1.p00"), X00Maker::makeX00("ARKANOID", "\x01\x08" "ark"));
    folder.write(QStringLiteral("test1.p00"), X00Maker::makeX00("TEST1", "\x01\x08" "t1"));
    folder.write(QStringLiteral("Boulder Dash (1984)(First Star).prg"), "\x01\x08" "bd");
    // This and the next file differ in name only by letter case, so the folder must lie on a
    // case-sensitive file system; elsewhere the second write would replace the first. The contents
    // "upper" and "lower" show which twin was loaded.
    folder.write(QStringLiteral("Giana Sisters.PRG"), "\x01\x08" "upper");
    folder.write(QStringLiteral("giana sisters.prg"), "\x01\x08" "lower");
    // The pair "Intro,S" and "intro" sets the whole name against the name left after its type
    // suffix is dropped. INTRO,S could mean either, and their contents differ.
    folder.write(QStringLiteral("Intro,S"), "whole");
    folder.write(QStringLiteral("intro"), "stripped");
    folder.write(QStringLiteral("readme"), "text");
    // The only file here whose ending gives a type other than program: it is reached as LETTER, as
    // LETTER with a type after it, and as LETTER.SEQ.
    folder.write(QStringLiteral("Letter.seq"), "dear");
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs a test once for every row of
// the slot with the same name plus _data. Both names must therefore change together. Tests build
// their own folder and session, so none depends on what an earlier one left behind.
class tst_HostNames : public QObject
{
    Q_OBJECT

private slots:
    void matchesPattern_data();
    void matchesPattern();
    void typeSuffix_data();
    void typeSuffix();
    void typeInTheEnding_data();
    void typeInTheEnding();
    void loadByListedName_data();
    void loadByListedName();
    void loadedBytesAreTheFound();
    void saveByListedName_data();
    void saveByListedName();
    void patternsReachWhatIsListed_data();
    void patternsReachWhatIsListed();
    void savedFileIsListed();
    void folderListsAsTheSameFilesOnADisk();
    void longNamesShowSixteenAndLoadByThem_data();
    void longNamesShowSixteenAndLoadByThem();
    void listingPatterns_data();
    void listingPatterns();
    void listingTypeFilters_data();
    void listingTypeFilters();
    void listingFilters_data();
    void listingFilters();
    void listingOrder_data();
    void listingOrder();
};

// Rows for the bare comparison of a pattern with a name, without a folder. The values streamed
// into a row must follow the order and the types of the columns, since the test fetches them by
// column name and type.
void tst_HostNames::matchesPattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");

    QTest::newRow("same name") << QStringLiteral("GAME") << QStringLiteral("GAME") << true;
    QTest::newRow("letter case ignored") << QStringLiteral("GAMES.D64") << QStringLiteral("games.d64") << true;
    QTest::newRow("longer name") << QStringLiteral("GAME") << QStringLiteral("GAMES") << false;
    QTest::newRow("shorter name") << QStringLiteral("GAMES") << QStringLiteral("GAME") << false;
    QTest::newRow("? one character") << QStringLiteral("GA?E") << QStringLiteral("GAME") << true;
    QTest::newRow("? needs a character") << QStringLiteral("GAME?") << QStringLiteral("GAME") << false;
    QTest::newRow("? not two") << QStringLiteral("G?E") << QStringLiteral("GAME") << false;
    // What follows the star is not compared: GA matches the start of GAME, and XYZ is ignored
    // although the name does not contain it.
    QTest::newRow("* ends the comparison") << QStringLiteral("GA*XYZ") << QStringLiteral("GAME") << true;
    QTest::newRow("* matches nothing more") << QStringLiteral("GAME*") << QStringLiteral("GAME") << true;
    QTest::newRow("* alone") << QStringLiteral("*") << QStringLiteral("anything at all") << true;
    QTest::newRow("before * must match") << QStringLiteral("GB*") << QStringLiteral("GAME") << false;
    // The ? takes the g, the A matches the a in the other case, and the star takes "me.prg".
    QTest::newRow("? then *") << QStringLiteral("?A*") << QStringLiteral("game.prg") << true;
    // An empty pattern is no wildcard. It equals an empty name and, as the next row shows, matches
    // no longer one.
    QTest::newRow("empty pattern, empty name") << QStringLiteral("") << QStringLiteral("") << true;
    QTest::newRow("empty pattern") << QStringLiteral("") << QStringLiteral("GAME") << false;
}

void tst_HostNames::matchesPattern()
{
    QFETCH(QString, pattern);
    QFETCH(QString, name);
    QFETCH(bool, matches);
    QCOMPARE(HostNames::matchesPattern(pattern, name), matches);
}

// A suffix is a comma with a single type or mode letter at the very end. Rows that keep their name
// show what must not be taken for one.
void tst_HostNames::typeSuffix_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stripped");

    QTest::newRow(",P") << QStringLiteral("GAME,P") << QStringLiteral("GAME");
    QTest::newRow(",S,W") << QStringLiteral("DATA,S,W") << QStringLiteral("DATA");
    QTest::newRow(",U") << QStringLiteral("X,U") << QStringLiteral("X");
    QTest::newRow("lower case") << QStringLiteral("data,s,r") << QStringLiteral("data");
    // Two suffixes go, counted from the end: ",W" and then ",S". The ",P" before them stays as
    // part of the name.
    QTest::newRow("at most two") << QStringLiteral("A,P,S,W") << QStringLiteral("A,P");
    QTest::newRow("not a type letter") << QStringLiteral("GAME,X") << QStringLiteral("GAME,X");
    QTest::newRow("comma inside the name") << QStringLiteral("Last Ninja, The") << QStringLiteral("Last Ninja, The");
    QTest::newRow("longer word") << QStringLiteral("GAME,PRG") << QStringLiteral("GAME,PRG");
    // The suffix is dropped even when no name is left, so a caller can get an empty string back.
    QTest::newRow("nothing before") << QStringLiteral(",P") << QStringLiteral("");
}

void tst_HostNames::typeSuffix()
{
    QFETCH(QString, name);
    QFETCH(QString, stripped);
    QCOMPARE(HostNames::withoutTypeSuffix(name), stripped);
}

// Rows of what a user types, the open state expected and the host entry reached. A file ends in
// FileReading, a mounted image or an entered folder in DirectoryListing, and a name that finds
// nothing in NothingOpen.
void tst_HostNames::loadByListedName_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<int>("state");
    // The host entry reached: the file loaded, the image mounted or the folder entered; empty: none.
    QTest::addColumn<QString>("reached");

    const int load = Channels::FileReading;
    const int listing = Channels::DirectoryListing;
    const QString ninja1 = QStringLiteral("Last Ninja, The - Disk 1.d64");
    QTest::newRow("capitals of a lower-case image") << QByteArray("GAMES.D64") << listing << QStringLiteral("games.d64");
    QTest::newRow("exact name") << QByteArray("games.d64") << listing << QStringLiteral("games.d64");
    QTest::newRow("drive prefix") << QByteArray("0:GAMES.D64") << listing << QStringLiteral("games.d64");
    QTest::newRow("commas in the host name") << QByteArray("LAST NINJA, THE - DISK 1.D64") << listing << ninja1;
    // Both Last Ninja images match, so the order of the listing decides and Disk 1 comes before
    // Disk 2. The next row has the same choice to make with a ? in place of the number.
    QTest::newRow("* picks the first listed") << QByteArray("LAST NINJA*") << listing << ninja1;
    QTest::newRow("? in the disk number") << QByteArray("LAST NINJA, THE - DISK ?.D64") << listing << ninja1;
    QTest::newRow("blanks and brackets") << QByteArray("BOULDER DASH (1984)(FIRST STAR).PRG") << load
                                         << QStringLiteral("Boulder Dash (1984)(First Star).prg");
    QTest::newRow("pattern") << QByteArray("BOULDER*") << load << QStringLiteral("Boulder Dash (1984)(First Star).prg");
    QTest::newRow(",P dropped") << QByteArray("BOULDER DASH (1984)(FIRST STAR).PRG,P") << load
                                << QStringLiteral("Boulder Dash (1984)(First Star).prg");
    QTest::newRow("type and mode dropped") << QByteArray("README,S,R") << load << QStringLiteral("readme");
    // The folder is searched for the name as typed before any suffix is dropped. "Intro,S" answers
    // to it, so "intro" is not taken although INTRO would match it.
    QTest::newRow("whole name wins over its comma") << QByteArray("INTRO,S") << load << QStringLiteral("Intro,S");
    QTest::newRow("name without the suffix") << QByteArray("INTRO") << load << QStringLiteral("intro");
    // The typed capitals equal neither twin exactly, so both match only by ignoring case and the
    // one listed first is taken. In the next row one twin matches letter for letter, and that
    // beats the order.
    QTest::newRow("case twins: first listed") << QByteArray("GIANA SISTERS.PRG") << load << QStringLiteral("Giana Sisters.PRG");
    QTest::newRow("case twins: exact wins") << QByteArray("giana sisters.prg") << load << QStringLiteral("giana sisters.prg");
    // "1942 (Capcom).d64" lists before every other file and Demos is a folder, yet a lone star
    // passes over both and takes the first file that loads as a program.
    QTest::newRow("* alone: first program, no folder or image") << QByteArray("*") << load << QStringLiteral("arkan~1.p00");
    QTest::newRow("P00 header name") << QByteArray("TEST1") << load << QStringLiteral("test1.p00");
    QTest::newRow("P00 header name unlike the host name") << QByteArray("ARKANOID") << load << QStringLiteral("arkan~1.p00");
    QTest::newRow("pattern on a P00 header name") << QByteArray("ARKANO*") << load << QStringLiteral("arkan~1.p00");
    QTest::newRow("folder in capitals") << QByteArray("DEMOS") << listing << QStringLiteral("Demos");
    QTest::newRow("pattern reaches the folder listed first") << QByteArray("D*") << listing << QStringLiteral("Demos");
    // Without a star the whole name must match, so the start of "Boulder Dash (1984)(First
    // Star).prg" is not enough.
    QTest::newRow("no prefix match without *") << QByteArray("BOULDER") << int(Channels::NothingOpen) << QStringLiteral("");
    QTest::newRow("SEQ file by its Commodore name") << QByteArray("LETTER") << load << QStringLiteral("Letter.seq");
    QTest::newRow("SEQ file by name and type") << QByteArray("LETTER,S,R") << load << QStringLiteral("Letter.seq");
    QTest::newRow("SEQ file by its host name") << QByteArray("LETTER.SEQ") << load << QStringLiteral("Letter.seq");
    QTest::newRow("pattern on a SEQ file's name") << QByteArray("LETT?R") << load << QStringLiteral("Letter.seq");
    // X is no type letter, so the suffix stays and the name looked for is "README,X", which no
    // entry has. Compare README,S,R above, which reaches the file.
    QTest::newRow("unknown suffix letter") << QByteArray("README,X") << int(Channels::NothingOpen) << QStringLiteral("");
    QTest::newRow("missing") << QByteArray("NOPE") << int(Channels::NothingOpen) << QStringLiteral("");
}

// Opens the typed name and works out the entry reached from the events the listener recorded,
// because the open state alone cannot tell one image or file from another.
void tst_HostNames::loadByListedName()
{
    QFETCH(QByteArray, typed);
    QFETCH(int, state);
    QFETCH(QString, reached);

    FolderFixture folder;
    fillDownloads(folder);
    LoadSession session;
    // Folders are listed, so a pattern may reach one.
    session.channels.setImageFilters(QString(), true);
    // Drops what was recorded while the session was set up, so the loop below sees only the events
    // of this open.
    session.listener.events.clear();

    QCOMPARE(session.open(typed), state);
    QString found;
    // A later event overwrites an earlier one, so the last mount, load or folder change decides.
    // With no such event the string stays null, which compares equal to the empty name of the rows
    // that reach nothing.
    for (const QString& event : qAsConst(session.listener.events)) {
        if (event.startsWith(QLatin1String("imageMounted:")))
            found = event.section(QLatin1Char(':'), 1);
        else if (event.startsWith(QLatin1String("fileLoading:")))
            found = event.section(QLatin1Char(':'), 1, -2);
        else if (event.startsWith(QLatin1String("directoryChanged:")))
            found = QFileInfo(event.section(QLatin1Char(':'), 1)).fileName();
    }
    QCOMPARE(found, reached);
    // A name that reaches nothing must also leave the file-not-found status; the others must leave
    // 0.
    QCOMPARE(int(session.channels.pendingStatus()), reached.isEmpty() ? int(CBM::StatusFileNotFound) : 0);
}

// The bytes that come are those of the entry found, its close names it, and the x00 header stays out.
void tst_HostNames::loadedBytesAreTheFound()
{
    // The test above checks which entry is reported; this one checks that the data and the close
    // response belong to that same entry, for a case twin and for an x00 file.
    FolderFixture folder;
    fillDownloads(folder);
    LoadSession session;

    const LoadSession::Load lower = session.load("GIANA SISTERS.PRG");
    QCOMPARE(lower.data, QByteArray("\x01\x08" "upper"));
    // The response gives the host's spelling, not the typed one. The byte 0x11 is 17, the length
    // of "Giana Sisters.PRG".
    QCOMPARE(lower.closeResponse, QByteArray("N\x11Giana Sisters.PRG"));

    const LoadSession::Load x00 = session.load("ARKANOID");
    // The data starts at the load address, bytes 01 08, with nothing of the x00 header in front.
    QCOMPARE(x00.data, QByteArray("\x01\x08" "ark"));
    // An x00 file is read by the native file system driver itself, so loading one must not switch
    // the session to another driver as mounting an image would.
    QCOMPARE(session.channels.currentDriver(), static_cast<FileDriverBase*>(&session.channels.nativeFS()));
}

// Rows of a typed save name, the status its open must answer and the files in the folder
// afterwards. The folder starts with the single file "hiscore".
void tst_HostNames::saveByListedName_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("files");

    const QStringList before{QStringLiteral("hiscore")};
    // The list stays at one file: the replacement goes into "hiscore" under its own spelling, and
    // no second file HISCORE appears beside it on a case-sensitive host.
    QTest::newRow("@ replaces the file listed under the name") << QByteArray("@HISCORE") << 0 << before;
    QTest::newRow("@0: with the name") << QByteArray("@0:HISCORE") << 0 << before;
    QTest::newRow("the listed name is taken") << QByteArray("HISCORE") << 63 << before;
    // NEWFILE stands first because QDir::Name without QDir::IgnoreCase sorts capitals before small
    // letters; ignoring case, "hiscore" would come first.
    QTest::newRow("new file without its type") << QByteArray("NEWFILE,P") << 0
                                               << QStringList{QStringLiteral("NEWFILE"), QStringLiteral("hiscore")};
    // A pattern is refused with 33 whether or not it is marked for replacing, although HI* would
    // match the existing file.
    QTest::newRow("no pattern as a new name") << QByteArray("HI*") << 33 << before;
    QTest::newRow("no pattern to replace") << QByteArray("@HI*") << 33 << before;
}

// Plays a whole save, open, data and close, and checks the answer to the open as well as what the
// folder holds in the end.
void tst_HostNames::saveByListedName()
{
    QFETCH(QByteArray, typed);
    QFETCH(int, code);
    QFETCH(QStringList, files);

    FolderFixture folder;
    folder.write(QStringLiteral("hiscore"), "old");
    LoadSession session;
    // Empties the listener, so the next take returns the answer to the open alone.
    session.listener.take();
    session.channels.processOpenCommand(1, typed, false);
    // The answer is the byte 0x3e, the status as one raw byte and a carriage return. A taken name,
    // for example, gives 0x3e, 63 and 0x0d.
    QCOMPARE(session.listener.take(), QByteArray("\x3e") + char(code) + '\r');
    // Data and close are sent even after a refused open. They must then create no file and leave
    // the old one as it was.
    session.channels.processWriteFileRequest("new");
    session.channels.processCloseCommand();

    QCOMPARE(QDir(folder.path()).entryList(QDir::Files, QDir::Name), files);
    // The file list is the same whether a replacement worked or was refused, so only the content
    // tells: "new" after status 0, "old" after 33.
    if (typed.startsWith('@'))
        QCOMPARE(folder.read(QStringLiteral("hiscore")), code == 0 ? QByteArray("new") : QByteArray("old"));
}

// Rows for a folder where aaa.txt is hidden by the filters and folders are not listed. An empty
// result means that nothing was found.
void tst_HostNames::patternsReachWhatIsListed_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QString>("found");

    // In sorted order aaa.txt would come first, but it is hidden, and a lone star does not take
    // the folder Demos, so bar.prg is the first left.
    QTest::newRow("* alone skips what the filters hide") << QByteArray("*") << QStringLiteral("bar.prg");
    QTest::newRow("pattern skips a hidden file") << QByteArray("A*") << QString();
    // Both Demos and demo.prg match. The folder is taken, although folders are switched off in the
    // listing.
    QTest::newRow("pattern reaches a folder, listed or not") << QByteArray("D*") << QStringLiteral("Demos");
    // aaa.txt also has an A in second place, but as a hidden file it is passed over for bar.prg.
    QTest::newRow("pattern skips a hidden file for a listed one") << QByteArray("?A*") << QStringLiteral("bar.prg");
    // The hiding applies to patterns only. A name typed in full names one entry, and that entry is
    // found even if the listing leaves it out.
    QTest::newRow("a hidden file by its whole name") << QByteArray("AAA.TXT") << QStringLiteral("aaa.txt");
    QTest::newRow("a folder not listed by its name") << QByteArray("DEMOS") << QStringLiteral("Demos");
    QTest::newRow("a file without ending is listed") << QByteArray("M*") << QStringLiteral("mysave");
}

// With image filters and folders not shown, a pattern or "*" picks among what the listing shows, as the
// user reads it; the whole name of any entry still reaches it.
void tst_HostNames::patternsReachWhatIsListed()
{
    QFETCH(QByteArray, typed);
    QFETCH(QString, found);

    FolderFixture folder;
    folder.mkdir(QStringLiteral("Demos"));
    folder.write(QStringLiteral("aaa.txt"), "text");
    folder.write(QStringLiteral("bar.prg"), "bar");
    folder.write(QStringLiteral("demo.prg"), "demo");
    folder.write(QStringLiteral("mysave"), "saved");
    folder.write(QStringLiteral("zzz.prg"), "program");
    HostNames names;
    // The blank after the comma belongs to the test: the second filter has to work with it there.
    // The false keeps folders out of the listing.
    names.setListingFilters(QStringLiteral("*.prg, *.d64"), false);
    // The lookup is called directly, without a session, so the result is the host name found and
    // not the effect of an open.
    QCOMPARE(names.find(QString::fromLatin1(typed), QDir(folder.path())), found);

    // A scratch pattern removes only what the listing shows.
    QCOMPARE(names.findFiles(QStringLiteral("*"), QDir(folder.path())),
             (QStringList{QStringLiteral("bar.prg"), QStringLiteral("demo.prg"), QStringLiteral("mysave"),
                          QStringLiteral("zzz.prg")}));
}

// SAVE"MYSAVE" then LOAD"$" with the usual image filters: the saved file is listed, by the name saved.
void tst_HostNames::savedFileIsListed()
{
    FolderFixture folder;
    folder.write(QStringLiteral("games.d64"), D64Maker::makeD64({{"GAME", "x"}}));
    folder.write(QStringLiteral("notes.txt"), "hidden by the filters");
    LoadSession session;
    // None of these filters matches MYSAVE, which has no ending. It is listed only because a name
    // without an ending is not held against the filters.
    session.channels.setImageFilters(QStringLiteral("*.d64,*.t64,*.prg"), false);
    session.channels.processOpenCommand(1, "MYSAVE", false);
    session.channels.processWriteFileRequest("\x01\x08saved");
    session.channels.processCloseCommand();

    bool complete = false;
    QStringList names;
    // The first line is the header, whose title also stands in quotes and would be read as an
    // entry, so it is skipped. The closing line has no quotes and drops out by the test inside the
    // loop.
    for (const LoadSession::Line& line : session.listing("$", &complete).mid(1)) {
        if (line.text.contains('"'))
            names << QString::fromLatin1(line.text).section(QLatin1Char('"'), 1, 1);
    }
    QVERIFY(complete);
    // The list proves three things at once: the saved file is there, notes.txt is hidden, and the
    // host's "games.d64" is shown in capitals.
    QCOMPARE(names, (QStringList{QStringLiteral("GAMES.D64"), QStringLiteral("MYSAVE")}));
    QCOMPARE(session.load("MYSAVE").data, QByteArray("\x01\x08saved"));
}

// The folder's listing reads as a disk with the same files made by cc1541 reads: header shape, names cut to
// 16, types by ending, blocks of 254 bytes; only the free blocks differ.
void tst_HostNames::folderListsAsTheSameFilesOnADisk()
{
    REQUIRE_TOOLS();
    struct File {
        const char* host;
        int size;
        const char* onDisk;
        const char* type;
    };
    // The entries must stand in the order in which a folder lists them. The disk keeps the order
    // in which cc1541 is given its files, the folder sorts its own, and the listings are compared
    // line by line. The sizes test the rounding up to blocks of 254 bytes: 1 and 254 bytes take 1
    // block, 300 take 2, 700 take 3 and 20,002 take 79.
    const File files[] = {
        {"a name of twenty chars.prg", 100, "a name of twenty", "PRG"},
        {"big", 20002, "big", "PRG"},
        {"empty one", 1, "empty one", "PRG"},
        {"game.prg", 700, "game.prg", "PRG"},
        {"notes.seq", 300, "notes", "SEQ"},
        {"tiny", 30, "tiny", "PRG"},
        {"tool.usr", 254, "tool", "USR"},
    };
    FolderFixture folder;
    folder.mkdir(QStringLiteral("fixture"));
    // The disk gets the folder's name as its title, and the id is chosen so that its header line
    // equals the one a folder shows.
    QStringList args {QStringLiteral("-n"), QStringLiteral("fixture"), QStringLiteral("-i"), QStringLiteral("pc 2a")};
    int seed = 1;
    for (const File& file : files) {
        // The seed is raised here, after its use, so the first file has the bytes of seed 1 but
        // the staged name "staged2". The two uses below both come after the increment and agree
        // with each other.
        const QByteArray bytes = Content::distinct(file.size, seed++);
        folder.write(QStringLiteral("fixture/") + QString::fromLatin1(file.host), bytes);
        // The same bytes are written a second time outside "fixture", for cc1541 to read. The
        // staged name has no ending, as name and type on the disk come from the arguments.
        folder.write(QStringLiteral("staged%1").arg(seed), bytes);
        args << QStringLiteral("-f") << QString::fromLatin1(file.onDisk) << QStringLiteral("-T") << QString::fromLatin1(file.type)
             << QStringLiteral("-w") << QStringLiteral("staged%1").arg(seed);
    }
    // The tool runs in the fixture's folder, so the staged names and the image's name can be
    // relative. A null result means that the run failed.
    QVERIFY(!run("cc1541", args << QStringLiteral("disk.d64"), folder.path()).isNull());
    folder.write(QStringLiteral("DISK.D64"), folder.read(QStringLiteral("disk.d64")));

    // Two sessions are used because listing an image or a folder by name moves the session into
    // it, and the second name would then be looked for in the wrong place.
    LoadSession onDisk;
    bool complete = false;
    const QList<LoadSession::Line> disk = onDisk.listing("DISK.D64", &complete);
    QVERIFY(complete);
    LoadSession inFolder;
    const QList<LoadSession::Line> host = inFolder.listing("fixture", &complete);
    QVERIFY(complete);
    QCOMPARE(host.size(), disk.size());
    // The last line is left out of the loop because its line number is the count of free blocks,
    // which differs between a host folder and a disk. Its text is compared after the loop.
    for (int i = 0; i + 1 < host.size(); ++i) {
        QCOMPARE(host.at(i).lineNo, disk.at(i).lineNo);
        QCOMPARE(host.at(i).text, disk.at(i).text);
    }
    QCOMPARE(host.last().text, disk.last().text);
}

// Rows of a typed name and the file it must load, given as an index into the list of host names in
// the test. Reordering that list changes what the numbers mean.
void tst_HostNames::longNamesShowSixteenAndLoadByThem_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<int>("file"); // the index of the file that loads; -1 none
    // The blank at the end counts: "THE GREAT GIANA " has 16 characters, the last being the blank
    // before "Sisters".
    QTest::newRow("the shown name") << QByteArray("THE GREAT GIANA ") << 0;
    QTest::newRow("the shown name, lower case") << QByteArray("the great giana ") << 0;
    // The three long names share their first 16 characters. From the second on, a digit takes the
    // place of the sixteenth, here the blank, so the name stays at 16 and becomes unique.
    QTest::newRow("the second, marked 1") << QByteArray("THE GREAT GIANA1") << 1;
    QTest::newRow("the third, marked 2") << QByteArray("THE GREAT GIANA2") << 2;
    QTest::newRow("the whole host name") << QByteArray("THE GREAT GIANA SISTERS (1988).PRG") << 1;
    // The year lies far behind the sixteenth character, so the pattern can match only the host
    // name. In the cut names the three files would look alike.
    QTest::newRow("a pattern on the host name") << QByteArray("THE GREAT GIANA SISTERS (1989*") << 2;
    QTest::newRow("a short name finds its .PRG") << QByteArray("GAME") << 3;
    QTest::newRow("a SEQ file by its shown name") << QByteArray("NOTES") << 4;
    // Three files share the cut name, so the marks end at 2. A 3 in that place belongs to no entry
    // and must not fall back to one of the others.
    QTest::newRow("a cut name of no file") << QByteArray("THE GREAT GIANA3") << -1;
}

// A name longer than 16 characters shows as its first 16, unique in the listing, and what it shows loads it.
void tst_HostNames::longNamesShowSixteenAndLoadByThem()
{
    QFETCH(QByteArray, typed);
    QFETCH(int, file);
    // Ignoring case, the three long names sort by their year, so the marks 1 and 2 fall on the
    // files with index 1 and 2. If they sorted otherwise, the expected indexes would be wrong.
    const QStringList hostNames {QStringLiteral("The Great Giana Sisters (1987).prg"), QStringLiteral("THE GREAT GIANA SISTERS (1988).PRG"),
                                 QStringLiteral("the great giana sisters (1989).prg"), QStringLiteral("game.prg"),
                                 QStringLiteral("notes.seq")};
    FolderFixture folder;
    // The bytes depend on the index through the seed i + 1, so the loaded data proves which file
    // came. The check at the end uses the same sum, file + 1.
    for (int i = 0; i < hostNames.size(); ++i)
        folder.write(hostNames.at(i), Content::distinct(100, i + 1));
    LoadSession session;
    session.channels.setImageFilters(QStringLiteral("*.D64,*.D71,*.D81,*.T64,*.M2I,*.PRG,*.P00,*.SID"), false);
    bool complete = false;
    QStringList shown;
    for (const LoadSession::Line& line : session.listing("$", &complete)) {
        // An entry has exactly one pair of quotes. The header has a pair as well, but starts with
        // 0x12, the reverse-on character, and is left out by that.
        if (line.text.count('"') == 2 && !line.text.startsWith('\x12'))
            shown << QString::fromLatin1(line.text).section(QLatin1Char('"'), 1, 1);
    }
    QVERIFY(complete);
    // The default filters hide no file the board loads with its type.
    QCOMPARE(shown, (QStringList {QStringLiteral("GAME.PRG"), QStringLiteral("NOTES"), QStringLiteral("THE GREAT GIANA "),
                                  QStringLiteral("THE GREAT GIANA1"), QStringLiteral("THE GREAT GIANA2")}));
    const LoadSession::Load load = session.load(typed);
    if (file < 0) {
        // The row for a name of no file has no bytes to compare, so only the open state is
        // checked.
        QCOMPARE(load.openState, int(Channels::NothingOpen));
    } else {
        QCOMPARE(load.openState, int(Channels::FileReading));
        QCOMPARE(load.data, Content::distinct(100, file + 1));
    }
}

// The same requests are run against four media that hold the same three names, so a filter that
// works on one kind of medium and not on another shows up in the row named after it.
void tst_HostNames::listingPatterns_data()
{
    QTest::addColumn<QString>("medium"); // the image to mount first; empty: the host folder
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QStringList>("entries");

    // The test uses these lists only to look a name up and to count, so their order has no effect.
    // The order expected on screen is taken from the medium's full listing.
    const QStringList all{QStringLiteral("DEMO"), QStringLiteral("GALAXY"), QStringLiteral("GAME")};
    const QStringList ga{QStringLiteral("GALAXY"), QStringLiteral("GAME")};
    for (const QString& medium : {QStringLiteral(""), QStringLiteral("DISK.D64"), QStringLiteral("TAPE.T64"),
                                 QStringLiteral("INDEX.M2I")}) {
        const QByteArray on = (medium.isEmpty() ? QStringLiteral("host folder") : medium).toLatin1();
        QTest::newRow((on + ", $").constData()) << medium << QByteArray("$") << all;
        QTest::newRow((on + ", $0").constData()) << medium << QByteArray("$0") << all;
        QTest::newRow((on + ", $:GA*").constData()) << medium << QByteArray("$:GA*") << ga;
        QTest::newRow((on + ", $0:GA*").constData()) << medium << QByteArray("$0:GA*") << ga;
        // In GAME the ? stands for the M. GALAXY fails at the fourth character, where the pattern
        // wants an E and the name has an A.
        QTest::newRow((on + ", ? in capitals").constData()) << medium << QByteArray("$:ga?e*") << QStringList{QStringLiteral("GAME")};
        // An entry stays if one of the patterns separated by commas matches it.
        QTest::newRow((on + ", several patterns").constData()) << medium << QByteArray("$:DEMO*,GAL*")
                                                 << QStringList{QStringLiteral("DEMO"), QStringLiteral("GALAXY")};
        // Every entry of these media is a program.
        QTest::newRow((on + ", programs").constData()) << medium << QByteArray("$:G*=P") << ga;
        // With no sequential file on the media the list of entries is empty, but the listing must
        // still come through complete with its header.
        QTest::newRow((on + ", sequential files").constData()) << medium << QByteArray("$:*=S") << QStringList();
        QTest::newRow((on + ", nothing matches").constData()) << medium << QByteArray("$:X*") << QStringList();
    }
}

// The header and the lines without an entry (blocks free, the index's end line) stay; of the entries only
// those that match remain, in their order.
void tst_HostNames::listingPatterns()
{
    // Lists the medium twice, once in full and once filtered, and builds the expected lines by
    // striking the unwanted entries from the full listing. The exact layout of a medium's lines
    // thus need not be written down here.
    QFETCH(QString, medium);
    QFETCH(QByteArray, name);
    QFETCH(QStringList, entries);

    FolderFixture folder;
    const QByteArray prg("\x01\x08" "data");
    QList<D64Maker::File> disk;
    QList<T64Maker::File> tape;
    // The names are not given in sorted order, so media that keep their own order list them
    // differently from the host folder, which sorts.
    for (const char* file : {"GAME", "GALAXY", "DEMO"}) {
        folder.write(QString::fromLatin1(file).toLower() + QStringLiteral(".prg"), prg);
        disk.append({file, prg});
        // The tape format holds the load address apart from the data. It is passed as 0x0801, and
        // mid(2) drops the same address, the bytes 01 08, from the front of the program.
        tape.append({file, 0x0801, prg.mid(2)});
    }
    folder.write(QStringLiteral("DISK.D64"), D64Maker::makeD64(disk));
    folder.write(QStringLiteral("TAPE.T64"), T64Maker::makeT64(tape));
    // The index begins with a title line; each line after it gives a type letter, the host file
    // and the name shown. It points at the .prg files written by the loop, so those must exist
    // beside it.
    folder.write(QStringLiteral("INDEX.M2I"), "FIXTURE\r\nP:game.prg:GAME\r\nP:galaxy.prg:GALAXY\r\nP:demo.prg:DEMO\r\n");
    LoadSession session;
    // For the host folder the filter hides the three image files, which would otherwise be listed
    // among the programs and spoil the count of entries.
    if (!medium.isEmpty())
        QCOMPARE(session.open(medium.toLatin1()), int(Channels::DirectoryListing));
    else
        session.channels.setImageFilters(QStringLiteral("*.prg"), false);

    bool complete = false;
    const QList<LoadSession::Line> full = session.listing("$", &complete);
    QVERIFY(complete && full.size() > 1);
    const QList<LoadSession::Line> filtered = session.listing(name, &complete);
    QVERIFY(complete);

    QList<QByteArray> expected{full.first().text};
    for (int i = 1; i < full.size(); ++i) {
        const QString text = QString::fromLatin1(full.at(i).text);
        // A tape pads its names with blanks inside the quotes.
        const QString shown = text.section(QLatin1Char('"'), 1, 1).section(QLatin1Char('.'), 0, 0).trimmed();
        if (!text.contains(QLatin1Char('"')) || entries.contains(shown))
            expected << full.at(i).text;
    }
    QList<QByteArray> texts;
    for (const LoadSession::Line& line : filtered)
        texts << line.text;
    // Compares text and order. The line numbers are not compared.
    QCOMPARE(texts, expected);
    // The expected lines come from the full listing, so an entry missing there would be missing
    // from both sides unnoticed. Counting the quoted lines against the row's own list closes that
    // gap: $:GA* must show 2.
    int shownEntries = 0;
    for (int i = 1; i < texts.size(); ++i)
        shownEntries += texts.at(i).contains('"') ? 1 : 0;
    QCOMPARE(shownEntries, entries.size());
}

// Rows for the type letter after an equals sign, on a disk with every type and in a host folder.
// Here the order of the names matters, as the test compares whole lists.
void tst_HostNames::listingTypeFilters_data()
{
    QTest::addColumn<QString>("medium"); // the image to mount first; empty: the host folder
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QStringList>("entries");

    const QString disk = QStringLiteral("TYPES.D64");
    // LOCKED and OPEN are programs too. The flags for a locked or an unclosed file stand in other
    // bits of the type byte and must not keep them out.
    QTest::newRow("disk, =P") << disk << QByteArray("$:*=P") << QStringList{"GAME", "LOCKED", "OPEN"};
    QTest::newRow("disk, =S") << disk << QByteArray("$:*=S") << QStringList{"NOTES"};
    QTest::newRow("disk, =U") << disk << QByteArray("$:*=U") << QStringList{"TOOL"};
    QTest::newRow("disk, =R") << disk << QByteArray("$:*=R") << QStringList{"RECORDS"};
    QTest::newRow("disk, =D: deleted entries") << disk << QByteArray("$:*=D") << QStringList{"ART"};
    QTest::newRow("disk, pattern and type") << disk << QByteArray("$0:L*=P") << QStringList{"LOCKED"};
    // The type belongs to its own pattern. N*=S finds NOTES and T*=U finds TOOL, while G*=S finds
    // nothing because GAME is a program.
    QTest::newRow("disk, a type per pattern") << disk << QByteArray("$:N*=S,T*=U,G*=S") << QStringList{"NOTES", "TOOL"};
    // An empty pattern before the type stands for any name here, unlike in the comparison of a
    // single name, where it matches only an empty one.
    QTest::newRow("disk, type alone") << disk << QByteArray("$:=S") << QStringList{"NOTES"};
    QTest::newRow("disk, lower-case letter") << disk << QByteArray("$:*=s") << QStringList{"NOTES"};
    QTest::newRow("disk, unknown letter") << disk << QByteArray("$:*=X") << QStringList();
    // An equals sign without a letter sets no type, so the pattern alone decides.
    QTest::newRow("disk, no type after =") << disk << QByteArray("$:G*=") << QStringList{"GAME"};
    QTest::newRow("folder, =P") << QString() << QByteArray("$:*=P") << QStringList{"GAME.PRG"};
    // In a host folder D selects the folders, including the entry for the parent, whereas on a
    // disk it selects deleted entries.
    QTest::newRow("folder, =D: folders") << QString() << QByteArray("$:*=D") << QStringList{"..", "SUB"};
}

// A type after '=' keeps only the entries of that type; the header and the last line stay.
void tst_HostNames::listingTypeFilters()
{
    QFETCH(QString, medium);
    QFETCH(QByteArray, name);
    QFETCH(QStringList, entries);

    FolderFixture folder;
    const QByteArray data("\x01\x08" "data");
    // In the type byte the low bits are the type (0 DEL, 1 SEQ, 2 PRG, 3 USR, 4 REL), bit 7 marks
    // a closed file and bit 6 a locked one. So 0xC2 is a closed and locked program, and 0x02 a
    // program that was not closed.
    folder.write(QStringLiteral("TYPES.D64"),
                 D64Maker::makeD64({{"GAME", data}, {"NOTES", data, 0x81}, {"TOOL", data, 0x83}, {"RECORDS", data, 0x84},
                                    {"ART", data, 0x80}, {"LOCKED", data, 0xC2}, {"OPEN", data, 0x02}}));
    folder.write(QStringLiteral("game.prg"), data);
    folder.mkdir(QStringLiteral("sub"));
    LoadSession session;
    // The filter keeps TYPES.D64 out of the folder's listing, and the true lets folders in,
    // without which the row for folders would have nothing to show.
    session.channels.setImageFilters(QStringLiteral("*.prg"), true);
    if (!medium.isEmpty())
        QCOMPARE(session.open(medium.toLatin1()), int(Channels::DirectoryListing));

    bool complete = false;
    const QList<LoadSession::Line> full = session.listing("$", &complete);
    QVERIFY(complete);
    const QList<LoadSession::Line> filtered = session.listing(name, &complete);
    QVERIFY(complete);
    QCOMPARE(filtered.first().text, full.first().text);
    // The last line is compared only where it is not an entry; a quoted last line could rightly be
    // filtered away.
    if (!full.last().text.contains('"'))
        QCOMPARE(filtered.last().text, full.last().text);
    QStringList shown;
    for (const LoadSession::Line& line : filtered) {
        if (line.text.count('"') == 2 && !line.text.startsWith('\x12'))
            shown << QString::fromLatin1(line.text).section(QLatin1Char('"'), 1, 1);
    }
    QCOMPARE(shown, entries);
}

// The listing's filters read as wildcards for the whole name in any letter case, exactly as QDir::match reads
// them: the filters are made into expressions once, so both readings are compared name by name.
void tst_HostNames::listingFilters_data()
{
    // Rows of a filter list, a host name and whether it is shown. Many of them sit at the edges of
    // a simple check of the ending: signs with a meaning in expressions, letters with unusual case
    // pairs, and a second wildcard after the star.
    QTest::addColumn<QString>("filters");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("shown");

    QTest::newRow("ending in other case") << QStringLiteral("*.d64") << QStringLiteral("GAME.D64") << true;
    QTest::newRow("more after the ending") << QStringLiteral("*.d64") << QStringLiteral("game.d64x") << false;
    QTest::newRow("ending not last") << QStringLiteral("*.d64") << QStringLiteral("game.d64.bak") << false;
    QTest::newRow("one character") << QStringLiteral("?ame.prg") << QStringLiteral("Game.prg") << true;
    QTest::newRow("one character, not two") << QStringLiteral("?ame.prg") << QStringLiteral("gaame.prg") << false;
    QTest::newRow("character class") << QStringLiteral("[gh]ame.prg") << QStringLiteral("hame.prg") << true;
    QTest::newRow("outside the class") << QStringLiteral("[gh]ame.prg") << QStringLiteral("fame.prg") << false;
    QTest::newRow("second of a list, blanks around") << QStringLiteral("*.prg , *.d64") << QStringLiteral("a.d64")
                                                     << true;
    QTest::newRow("in no pattern") << QStringLiteral("*.prg,*.d64") << QStringLiteral("notes.txt") << false;
    // Filters judge names by their ending, and "mysave" has none, so it is shown whatever the
    // filters say.
    QTest::newRow("no ending passes whatever") << QStringLiteral("*.d64") << QStringLiteral("mysave") << true;
    QTest::newRow("expression characters are plain") << QStringLiteral("a+b.prg") << QStringLiteral("a+b.prg")
                                                     << true;
    QTest::newRow("plus is no repetition") << QStringLiteral("a+b.prg") << QStringLiteral("aab.prg") << false;
    QTest::newRow("latin letters in any case") << QStringLiteral("*.prg") << QStringLiteral("\u00dcBER.PRG")
                                               << true;
    // "prg" has no dot and does not match *.prg at all. It is shown for the same reason as
    // "mysave", so a check of the ending has to cope with a name shorter than the ending it looks
    // for.
    QTest::newRow("ending shorter than the name") << QStringLiteral("*.prg") << QStringLiteral("prg") << true;
    // The star may stand for nothing, so a name that consists of the ending alone still matches.
    QTest::newRow("whole name is the ending") << QStringLiteral("*.prg") << QStringLiteral(".PRG") << true;
    QTest::newRow("ending is no ending") << QStringLiteral("*.prg") << QStringLiteral("a.prgprg.t64") << false;
    // U+212A, the kelvin sign, has the small k as its case folding, and U+017F in the next row has
    // s. A comparison that folds only A to Z would miss both.
    QTest::newRow("kelvin sign folds to k") << QStringLiteral("*.k64") << QStringLiteral("GAME.\u212a64") << true;
    QTest::newRow("long s folds to s") << QStringLiteral("*.seq") << QStringLiteral("DATA.\u017fEQ") << true;
    // The dotless i folds to itself in simple case folding, and so does the dotted capital in the
    // next row, so neither may be taken for the i of "bin".
    QTest::newRow("dotless i is no i") << QStringLiteral("*.bin") << QStringLiteral("X.B\u0131N") << false;
    QTest::newRow("dotted capital i is no i") << QStringLiteral("*.bin") << QStringLiteral("X.B\u0130N") << false;
    QTest::newRow("accented ending") << QStringLiteral("*.d\u00e4t") << QStringLiteral("X.D\u00c4T") << true;
    QTest::newRow("star alone") << QStringLiteral("*") << QStringLiteral("x.y") << true;
    // Here and in the next row what follows the star holds another wildcard, so the rest cannot be
    // compared as a plain ending.
    QTest::newRow("second star") << QStringLiteral("*.d*4") << QStringLiteral("a.d6x4") << true;
    QTest::newRow("star then class") << QStringLiteral("*.[dt]64") << QStringLiteral("a.T64") << true;
}

// Checks the verdict for a name twice: against the row, and then as agreement between the compiled
// filters and the plain patterns.
void tst_HostNames::listingFilters()
{
    QFETCH(QString, filters);
    QFETCH(QString, name);
    QFETCH(bool, shown);

    HostNames names;
    names.setListingFilters(filters, false);
    // The test creates no file of this name, so the result rests on the name alone.
    const QFileInfo entry(name);
    QCOMPARE(names.shows(entry), shown);

    // Splits and trims the list by hand, because the two calls below take separate patterns:
    // "*.prg , *.d64" becomes "*.prg" and "*.d64".
    QStringList patterns;
    for (const QString& part : filters.split(QLatin1Char(',')))
        patterns << part.trimmed();
    // This compares only the two readings with each other; whether the result is the right one is
    // settled by the check against the row above.
    QCOMPARE(HostNames::passesFilters(entry, HostNames::compileFilters(patterns)),
             HostNames::passesFilters(entry, patterns));
}

// The sort of a whole listing puts entries in the order of the comparison of two entries, for names whose
// letter cases do not map one to one: twins in case, folders among files, letters with special foldings
// and letters outside the basic plane.
void tst_HostNames::listingOrder_data()
{
    // Rows of names in a jumbled order and those among them that are folders. No sorted result is
    // given, as the test checks the order with the comparison of two entries.
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("folders");

    QTest::newRow("twins in case") << QStringList{QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("a"),
                                                  QStringLiteral("A"), QStringLiteral("B2"), QStringLiteral("b2")}
                                   << QStringList();
    // The folder "zeta" has to come before the file "Alpha", so being a folder outweighs the
    // letters.
    QTest::newRow("folders first") << QStringList{QStringLiteral("zeta"), QStringLiteral("Alpha"), QStringLiteral(".."),
                                                  QStringLiteral("music"), QStringLiteral("beta")}
                                   << QStringList{QStringLiteral("zeta"), QStringLiteral("..")};
    // "A" and "ab" are beginnings of longer names, and the signs ! and ~ lie below and above the
    // letters in code order.
    QTest::newRow("prefix before longer") << QStringList{QStringLiteral("ab"), QStringLiteral("A"), QStringLiteral("abc"),
                                                         QStringLiteral("AB~"), QStringLiteral("ab!")}
                                          << QStringList();
    // The sharp s becomes "ss" only under full case folding, and sigma has two small forms for one
    // capital. A sort that prepares its keys with another folding than the comparison would put
    // such names in a different order.
    QTest::newRow("special foldings")
        << QStringList{QStringLiteral("\u00df"), QStringLiteral("ss"), QStringLiteral("SS"), QStringLiteral("\u03a3"),
                       QStringLiteral("\u03c3"), QStringLiteral("\u03c2"), QStringLiteral("\u0130"), QStringLiteral("i"),
                       QStringLiteral("\u0131"), QStringLiteral("I"), QStringLiteral("\u1e9e"), QStringLiteral("\u212a")}
        << QStringList();
    // QString holds these characters as pairs of 16-bit units from 0xD800 on. By units they sort
    // before U+FF21 and U+FFFD, by code points after them, so the sort and the comparison must use
    // the same reading. U+10400 and U+10428 are a capital and its small letter.
    QTest::newRow("outside the basic plane")
        << QStringList{QString::fromUcs4(U"\U00010400x"), QString::fromUcs4(U"\U00010428X"), QString::fromUcs4(U"\U00010428a"),
                       QString::fromUcs4(U"\U00010400b"), QStringLiteral("\uff21"),
                       QStringLiteral("\uff41"), QString::fromUcs4(U"\U0001F600"), QStringLiteral("\ufffd"),
                       QString::fromUcs4(U"\U00010400")}
        << QStringList();
}

// Sorts a list of entries and checks two things: no neighbours stand in the wrong order by the
// comparison of two entries, and the names are still the same ones.
void tst_HostNames::listingOrder()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, folders);
    HostEntries entries;
    for (const QString& name : names)
        entries.append({name, 0, folders.contains(name)});
    HostNames::sortForListing(entries);
    QCOMPARE(entries.size(), names.size());
    QStringList sorted;
    for (int i = 0; i < entries.size(); ++i) {
        sorted << entries.at(i).name;
        if (i > 0) {
            const HostEntry& before = entries.at(i - 1);
            const HostEntry& after = entries.at(i);
            // Asks whether the later entry should come before the earlier one, which must be
            // false. Neighbours that the comparison ranks as equal therefore pass.
            QVERIFY2(!HostNames::entryListsBefore(after.isFolder, after.name, before.isFolder, before.name),
                     qPrintable(after.name + QLatin1String(" belongs before ") + before.name));
        }
    }
    // Both lists are brought into the same plain order and compared, which shows that the sort
    // neither lost a name nor doubled one; the size alone would not reveal one name overwritten by
    // another.
    QStringList given = names;
    given.sort();
    sorted.sort();
    QCOMPARE(sorted, given);
}

// A host file's ending carries its type; a PRG is every file without one of those endings.
void tst_HostNames::typeInTheEnding_data()
{
    // Rows of a host name, the type its ending gives and the name shown on the Commodore side.
    // Only an ending that sets a type is removed from the name.
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("cbmName");

    const int seq = DiskLayout::typeSeq;
    const int prg = DiskLayout::typePrg;
    const int usr = DiskLayout::typeUsr;
    QTest::newRow("seq") << QStringLiteral("DATA.seq") << seq << QStringLiteral("DATA");
    QTest::newRow("SEQ in capitals") << QStringLiteral("DATA.SEQ") << seq << QStringLiteral("DATA");
    QTest::newRow("usr") << QStringLiteral("LOG.usr") << usr << QStringLiteral("LOG");
    QTest::newRow("name with spaces and dots") << QStringLiteral("MY.OLD FILE.seq") << seq
                                               << QStringLiteral("MY.OLD FILE");
    QTest::newRow("no ending") << QStringLiteral("GAME") << prg << QStringLiteral("GAME");
    // The .PRG ending carries no type of its own here: the file would be a program without it, so
    // it remains part of the name.
    QTest::newRow("prg keeps its name") << QStringLiteral("GAME.PRG") << prg << QStringLiteral("GAME.PRG");
    QTest::newRow("other ending") << QStringLiteral("NOTES.TXT") << prg << QStringLiteral("NOTES.TXT");
    // With nothing in front of the ending no name would be left, so the whole is kept and the file
    // counts as a program.
    QTest::newRow("the ending alone") << QStringLiteral(".seq") << prg << QStringLiteral(".seq");
    QTest::newRow("seq inside the name") << QStringLiteral("A.SEQUENCE") << prg << QStringLiteral("A.SEQUENCE");
}

// Tests both directions: from host name to type and Commodore name, and from these back to a host
// name that must be read the same way.
void tst_HostNames::typeInTheEnding()
{
    QFETCH(QString, hostName);
    QFETCH(int, type);
    QFETCH(QString, cbmName);
    QCOMPARE(int(HostFileType::typeOf(hostName)), type);
    QCOMPARE(HostFileType::cbmName(hostName), cbmName);
    // A new file of the type and the name gets an ending that gives both back.
    const QString made = HostFileType::hostName(cbmName, static_cast<unsigned char>(type));
    QCOMPARE(int(HostFileType::typeOf(made)), type);
    QCOMPARE(HostFileType::cbmName(made), cbmName);
    // The made name itself is compared only for types that have an ending, and without regard to
    // case: DATA.seq and DATA.SEQ both give DATA, so the one name made from it cannot equal both.
    if (type != DiskLayout::typePrg)
        QCOMPARE(made.toLower(), hostName.toLower());
}

// Runs the tests with a QCoreApplication, without a display. The generated .moc must be included
// below because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(tst_HostNames)
#include "tst_hostnames.moc"

// Tests of file types and modes as the board opens files: a SEQ or USR file written keeps its type in the host
// folder and in a disk image, a type that is not the file's answers 64, and append adds to a file.
#include "d64maker.h"
#include "folderfixture.h"
#include "loadsession.h"

#include <QtTest>

namespace {

// The data tables store this as an int and each test casts it back, so a new medium needs no
// column type of its own.
enum Medium { Folder, Image };

// A session on a fixture folder, in the folder itself or with a writable D64 of it mounted.
struct Drive {
    // The write protection is lifted before the image is opened, and the image file has to be in
    // the folder before the session can open it. In the folder case nothing is mounted and the
    // session works on the host files directly.
    explicit Drive(Medium medium)
        : medium(medium)
    {
        session.listener.writeProtected = false;
        session.channels.setImagesWritable(true);
        if (medium == Image) {
            // The two bytes in front of "game" are the load address $0801, low byte first, as a
            // Commodore program file begins. The g is no hex digit, so it ends the \x08 escape.
            folder.write(QStringLiteral("DISK.D64"), D64Maker::makeD64({{"GAME", "\x01\x08game"}}));
            mounted = session.open("DISK.D64") == Channels::DirectoryListing;
        }
    }

    // OPEN on the save channel, the bytes, CLOSE; the status the open answered.
    int write(const QByteArray& name, const QByteArray& bytes, bool close = true)
    {
        // Answers left from an earlier call are dropped first, so that the response taken below
        // belongs to this open alone.
        session.listener.take();
        session.channels.processOpenCommand(1, name, false);
        const QByteArray response = session.listener.take();
        // A status answer has three bytes with the code in the middle. Any other length gives -1,
        // which no test expects, so a malformed answer fails the comparison instead of passing as
        // a status.
        const int code = response.size() == 3 ? static_cast<unsigned char>(response.at(1)) : -1;
        if (code == 0) {
            // The bytes go out in pieces of at most 200: 450 bytes would be sent as 200, 200 and
            // 50. An empty array sends no write request, and a refused open sends neither data nor
            // a close.
            for (int at = 0; at < bytes.size(); at += 200)
                session.channels.processWriteFileRequest(bytes.mid(at, 200));
            // With close false the save stays open when the method returns, and the caller has to
            // end it.
            if (close)
                session.channels.processCloseCommand();
        }
        session.listener.take();
        return code;
    }
    // LOAD of the name: the bytes, or the status when nothing opened.
    QByteArray read(const QByteArray& name, int* status)
    {
        // The status is taken after the whole load: 0 when the file opened for reading, otherwise
        // what the channels hold pending. Empty data with status 0 is therefore an empty file, not
        // a failed open.
        const LoadSession::Load load = session.load(name);
        *status = load.openState == Channels::FileReading ? 0 : int(session.channels.pendingStatus());
        return load.data;
    }
    // The type the listing shows for a name, empty when it is not listed.
    QByteArray listedType(const QByteArray& name)
    {
        bool complete = false;
        // For a line such as 3 "OUT" *SEQ the text after the last quote is trimmed to *SEQ, and
        // its last three characters give SEQ. The name is searched with both quotes, so OUT does
        // not match OUT2.
        for (const LoadSession::Line& line : session.listing("$", &complete)) {
            if (line.text.contains('"' + name + '"'))
                return line.text.mid(line.text.lastIndexOf('"') + 1).trimmed().right(3);
        }
        return QByteArray();
    }

    // Declared before the session, so the folder is made first and is still there when the session
    // is destroyed.
    FolderFixture folder;
    LoadSession session;
    Medium medium;
    // Stays true for a folder, where there is nothing to mount, so the tests can check it for both
    // media.
    bool mounted = true;
};

} // namespace

// A slot ending in _data supplies the rows for the slot of the same name. Each test function
// builds its own Drive, so no file or status carries over from one row to the next.
class tst_FileTypes : public QObject
{
    Q_OBJECT

private slots:
    void typeKept_data();
    void typeKept();
    void typeMismatch_data();
    void typeMismatch();
    void untypedHostFilesReadAsAnyType();
    void append_data();
    void append();
    void appendErrors_data();
    void appendErrors();
    void appendNeverClosedKeepsTheFile();
};

void tst_FileTypes::typeKept_data()
{
    QTest::addColumn<int>("medium");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("readAs");
    // An empty name also tells the test that the row is about the image, where no host file is
    // compared.
    QTest::addColumn<QString>("hostFile"); // in the folder: the file made
    QTest::addColumn<QByteArray>("type");  // in the image: the type listed

    QTest::newRow("folder SEQ") << int(Folder) << QByteArray("DATA,S,W") << QByteArray("DATA,S,R")
                                << QStringLiteral("DATA.seq") << QByteArray();
    QTest::newRow("folder SEQ in words") << int(Folder) << QByteArray("DATA,SEQ,WRITE") << QByteArray("DATA,SEQ,READ")
                                         << QStringLiteral("DATA.seq") << QByteArray();
    // The @0: prefix asks for replacement on drive 0. Here there is nothing to replace, so the row
    // shows that the prefix does not end up in the host name and that a read without a type finds
    // the typed file.
    QTest::newRow("folder SEQ read without a type") << int(Folder) << QByteArray("@0:DATA,S,W") << QByteArray("DATA")
                                                    << QStringLiteral("DATA.seq") << QByteArray();
    QTest::newRow("folder USR") << int(Folder) << QByteArray("LOG,U,W") << QByteArray("LOG,U")
                                << QStringLiteral("LOG.usr") << QByteArray();
    // A program gets no ending in the host folder, unlike SEQ and USR.
    QTest::newRow("folder PRG as today") << int(Folder) << QByteArray("PROG,P,W") << QByteArray("PROG,P")
                                         << QStringLiteral("PROG") << QByteArray();
    QTest::newRow("image SEQ") << int(Image) << QByteArray("OUT,S,W") << QByteArray("OUT,S,R") << QString()
                               << QByteArray("SEQ");
    QTest::newRow("image SEQ in words") << int(Image) << QByteArray("OUT,SEQ,W") << QByteArray("OUT") << QString()
                                        << QByteArray("SEQ");
    QTest::newRow("image USR") << int(Image) << QByteArray("OUT,USR,W") << QByteArray("OUT,U") << QString()
                               << QByteArray("USR");
    // Written with neither type nor mode, the file has to be listed as PRG.
    QTest::newRow("image PRG") << int(Image) << QByteArray("OUT") << QByteArray("OUT,P") << QString()
                               << QByteArray("PRG");
}

void tst_FileTypes::typeKept()
{
    QFETCH(int, medium);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, readAs);
    QFETCH(QString, hostFile);
    QFETCH(QByteArray, type);
    Drive drive(static_cast<Medium>(medium));
    QVERIFY(drive.mounted);
    const QByteArray bytes = FolderFixture::pattern(600, 5);

    QCOMPARE(drive.write(written, bytes), 0);
    if (!hostFile.isEmpty()) {
        QCOMPARE(drive.folder.read(hostFile), bytes);
        // Nothing else was made beside it.
        QCOMPARE(FolderFixture::contentsOf(drive.folder.path()).keys(), QStringList{hostFile});
    } else {
        // The name is the part before the first comma: "OUT,S,W" is looked up in the listing as
        // OUT.
        QCOMPARE(drive.listedType(QByteArray(written).split(',').first()), type);
    }
    // Starts at a value that is no status, so the 0 compared below must have come from the read.
    int status = -1;
    QCOMPARE(drive.read(readAs, &status), bytes);
    QCOMPARE(status, 0);
}

void tst_FileTypes::typeMismatch_data()
{
    QTest::addColumn<int>("medium");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("readAs");
    // The file is written with one type and asked for with another. For a folder the type kept is
    // the host ending, for an image the one in its listing.
    QTest::newRow("folder SEQ as PRG") << int(Folder) << QByteArray("DATA,S,W") << QByteArray("DATA,P,R");
    QTest::newRow("folder SEQ as USR") << int(Folder) << QByteArray("DATA,S,W") << QByteArray("DATA,U");
    QTest::newRow("folder USR as SEQ") << int(Folder) << QByteArray("DATA,U,W") << QByteArray("DATA,S");
    QTest::newRow("image SEQ as PRG") << int(Image) << QByteArray("OUT,S,W") << QByteArray("OUT,P");
    QTest::newRow("image PRG as SEQ") << int(Image) << QByteArray("OUT") << QByteArray("OUT,SEQ,R");
}

void tst_FileTypes::typeMismatch()
{
    QFETCH(int, medium);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, readAs);
    Drive drive(static_cast<Medium>(medium));
    QVERIFY(drive.mounted);
    QCOMPARE(drive.write(written, "abc"), 0);
    int status = -1;
    // The read has to run before the status is compared, since it fills it in. No byte of the file
    // may come back with the error.
    QVERIFY(drive.read(readAs, &status).isEmpty());
    QCOMPARE(status, int(CBM::StatusFileTypeMismatch));
    // The file is let go: the right type still reads it.
    QCOMPARE(drive.read(QByteArray(written).split(',').first(), &status), QByteArray("abc"));
}

// A file the user put into the folder, or one saved before types were kept, has no typed ending: a program
// reads it as the SEQ file it wrote, and writing it again with @ keeps its name.
void tst_FileTypes::untypedHostFilesReadAsAnyType()
{
    Drive drive(Folder);
    // Written through the fixture and not through the session, so the file gets no .seq or .usr
    // ending.
    drive.folder.write(QStringLiteral("LETTER"), "dear");
    int status = -1;
    QCOMPARE(drive.read("LETTER,S,R", &status), QByteArray("dear"));
    QCOMPARE(drive.read("LETTER,U", &status), QByteArray("dear"));
    // Without @ the existing name is refused, even though the new file would be a SEQ and the old
    // one has no type.
    QCOMPARE(drive.write("LETTER,S,W", "new"), int(CBM::StatusFileExists));
    QCOMPARE(drive.write("@:LETTER,S,W", "new"), 0);
    // The replacement goes into the old host file. A second file LETTER.seq would give two host
    // files for one Commodore name.
    QCOMPARE(FolderFixture::contentsOf(drive.folder.path()).keys(), QStringList{QStringLiteral("LETTER")});
    QCOMPARE(drive.folder.read(QStringLiteral("LETTER")), QByteArray("new"));
    // One Commodore name, one file: a SEQ file of the name is there already.
    drive.folder.write(QStringLiteral("NOTE.seq"), "x");
    // A program would be stored as NOTE, which does not clash with NOTE.seq on the host, so the
    // refusal has to come from comparing the Commodore names.
    QCOMPARE(drive.write("NOTE", "prg"), int(CBM::StatusFileExists));
}

void tst_FileTypes::append_data()
{
    QTest::addColumn<int>("medium");
    QTest::addColumn<QByteArray>("created");
    QTest::addColumn<QByteArray>("appended");
    QTest::addColumn<QString>("hostFile");
    QTest::newRow("folder SEQ") << int(Folder) << QByteArray("DATA,S,W") << QByteArray("DATA,S,A")
                                << QStringLiteral("DATA.seq");
    // Append without a type has to find DATA.seq, and the 0: in front must not count as part of
    // the name.
    QTest::newRow("folder without the type") << int(Folder) << QByteArray("DATA,S,W") << QByteArray("0:DATA,A")
                                             << QStringLiteral("DATA.seq");
    // The S in the append does not rename the file: it stays PLAIN and no PLAIN.seq appears.
    QTest::newRow("folder untyped file") << int(Folder) << QByteArray("PLAIN") << QByteArray("PLAIN,S,A")
                                         << QStringLiteral("PLAIN");
    QTest::newRow("image SEQ") << int(Image) << QByteArray("OUT,S,W") << QByteArray("OUT,SEQ,APPEND") << QString();
}

void tst_FileTypes::append()
{
    QFETCH(int, medium);
    QFETCH(QByteArray, created);
    QFETCH(QByteArray, appended);
    QFETCH(QString, hostFile);
    Drive drive(static_cast<Medium>(medium));
    QVERIFY(drive.mounted);
    const QByteArray first = FolderFixture::pattern(300, 1);
    const QByteArray second = FolderFixture::pattern(400, 2);
    QCOMPARE(drive.write(created, first), 0);
    QCOMPARE(drive.write(appended, second), 0);
    // Appending a second time shows that the file left by the first append can itself be extended.
    QCOMPARE(drive.write(appended, "end"), 0);
    const QByteArray name = created.split(',').first();
    int status = -1;
    // The order matters as well as the length: the first write, then each append in turn. A name
    // without a comma, such as PLAIN, is left whole by the split above.
    QCOMPARE(drive.read(name, &status), first + second + "end");
    // The image branch expects SEQ outright, which fits the one image row. A row with another type
    // would need a column for it.
    if (!hostFile.isEmpty())
        QCOMPARE(FolderFixture::contentsOf(drive.folder.path()).keys(), QStringList{hostFile});
    else
        QCOMPARE(drive.listedType(name), QByteArray("SEQ"));
}

void tst_FileTypes::appendErrors_data()
{
    QTest::addColumn<int>("medium");
    QTest::addColumn<QByteArray>("appended");
    QTest::addColumn<int>("code");
    QTest::newRow("folder, no such file") << int(Folder) << QByteArray("NOPE,S,A") << int(CBM::StatusFileNotFound);
    // The test writes DATA as a SEQ file before each row's open, so asking for it as USR or PRG is
    // a mismatch and not a missing file.
    QTest::newRow("folder, other type") << int(Folder) << QByteArray("DATA,U,A") << int(CBM::StatusFileTypeMismatch);
    // DA* would match the existing DATA, yet a pattern is refused as a name to append to.
    QTest::newRow("folder, a pattern") << int(Folder) << QByteArray("DA*,S,A") << int(CBM::StatusSyntaxInvalidName);
    QTest::newRow("image, no such file") << int(Image) << QByteArray("NOPE,S,A") << int(CBM::StatusFileNotFound);
    QTest::newRow("image, other type") << int(Image) << QByteArray("DATA,P,A") << int(CBM::StatusFileTypeMismatch);
    // This row is a write, not an append. It sits here because it needs the same checks: an error
    // code and an unchanged folder.
    QTest::newRow("REL is not made") << int(Folder) << QByteArray("REC,L,W") << int(CBM::StatusNotImplemented);
}

void tst_FileTypes::appendErrors()
{
    QFETCH(int, medium);
    QFETCH(QByteArray, appended);
    QFETCH(int, code);
    Drive drive(static_cast<Medium>(medium));
    QVERIFY(drive.mounted);
    QCOMPARE(drive.write("DATA,S,W", "old"), 0);
    // Taken after DATA is written, so a file that the refused open makes, removes or renames shows
    // up as a difference.
    const auto before = FolderFixture::contentsOf(drive.folder.path());
    QCOMPARE(drive.write(appended, "new"), code);
    QCOMPARE(FolderFixture::contentsOf(drive.folder.path()), before);
}

// The old file stays whole until the close puts the longer one in place.
void tst_FileTypes::appendNeverClosedKeepsTheFile()
{
    Drive drive(Folder);
    QCOMPARE(drive.write("DATA,S,W", "old"), 0);
    // The bytes are sent but the close is held back, so the append is still under way in the lines
    // below.
    QCOMPARE(drive.write("DATA,S,A", "more", false), 0);
    QCOMPARE(drive.folder.read(QStringLiteral("DATA.seq")), QByteArray("old"));
    // Ends the open append without a close. Afterwards the folder must hold neither the longer
    // file nor a leftover beside the old one.
    QVERIFY(drive.session.channels.abortSave());
    QCOMPARE(FolderFixture::contentsOf(drive.folder.path()).keys(), QStringList{QStringLiteral("DATA.seq")});
    QCOMPARE(drive.folder.read(QStringLiteral("DATA.seq")), QByteArray("old"));
}

// The tests need an event loop but no window, so this main makes a QCoreApplication. The moc file
// is included below because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(tst_FileTypes)
#include "tst_filetypes.moc"

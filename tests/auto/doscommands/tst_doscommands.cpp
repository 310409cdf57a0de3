// Tests of the DOS command channel: matching of command strings, each command's answers and effects, and
// a command's status read back by the board through the request decoder.
#include "folderfixture.h"
#include "iec/doscommands.h"
#include "drivers/nativefs.h"
#include "drivers/servedfolder.h"
#include "iec/channels.h"
#include "iec/requestdecoder.h"
#include "logcapture.h"
#include "recordinglistener.h"
#include "wireframes.h"

#include <QBuffer>
#include <QtTest>

namespace {

using WireFrames::openFrame;

// Builds binary parameters from numbers, so a row can hold bytes a C string cannot: bytes({0, 5,
// 1}) has size 3, whereas a literal starting with NUL would end at once. Values are given as int,
// so 0xC0 needs no cast in the row; the cast to char below keeps its eight bits.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int v : values)
        result.append(static_cast<char>(v));
    return result;
}

// How the write-protect switch stands for a row.
enum Protection { Off = 0, On = 1, NoListener = 2 };

// A medium claiming the ending ".FAK" that records every call that would change it.
class FakeMedium : public FileDriverBase
{
public:
    // The ending routes names to this medium: opening MEDIUM.FAK mounts it, and N:DISK.FAK formats
    // through it even while the host folder is current.
    QStringList extension() const override { return {QStringLiteral(".FAK")}; }
    // Accepts any file without reading it, which is why mountFake() can offer an empty one. The
    // status set here is the base class's, and unmountHostImage() takes it back to 0.
    bool mountHostImage(const QString&) override
    {
        m_status = IMAGE_OK;
        return true;
    }
    void unmountHostImage() override { m_status = 0; }
    QString openedFileName() const override { return QString(); }
    unsigned short openedFileSize() const override { return 0; }
    char getc() override { return 0; }
    bool isEOF() const override { return true; }
    bool close() override { return true; }

    // An exact, case-sensitive look into the list: no pattern is expanded and nothing on the host
    // is asked. A row can therefore declare a file called "NE*W" or "../OLD" to exist and see
    // which check answers first.
    bool fileExists(const QString& name) override { return files.contains(name); }
    WriteResult deleteFiles(const QString& name) override
    {
        calls << QStringLiteral("delete:") + name;
        // removeAll() returns how many entries went, so a name that is not listed gives StatusOk
        // with a count of 0.
        return {CBM::StatusOk, int(files.removeAll(name)), QString()};
    }
    // Writes down the request and leaves the file list as it was. The record puts the old name
    // first, the reverse of the command: R:NEW=OLD becomes "rename:OLD>NEW".
    WriteResult renameFile(const QString& oldName, const QString& newName) override
    {
        calls << QStringLiteral("rename:%1>%2").arg(oldName, newName);
        return {result, 0, QString()};
    }
    WriteResult copyFiles(const QStringList& sources, const QString& destination) override
    {
        // The sources are joined with a bar rather than a comma, so the record shows whether the
        // command split them: A,B as two names reads "copy:A|B>NEW", as one name it would read
        // "copy:A,B>NEW".
        calls << QStringLiteral("copy:%1>%2").arg(sources.join(QLatin1Char('|')), destination);
        return {result, 0, QString()};
    }
    WriteResult newDisk(const QString& name, const QString& id) override
    {
        // Both parts are recorded even when the id is empty, so N0:DISK.FAK leaves "new:DISK|"
        // with nothing after the bar.
        calls << QStringLiteral("new:%1|%2").arg(name, id);
        return {result, 0, QString()};
    }

    // The names fileExists() confirms. Tests fill it after mounting and before the command runs.
    QStringList files;
    // The changing calls in the order they came. An empty list proves that a command was refused
    // before it reached the medium.
    QStringList calls;
    // The answer given by renameFile(), copyFiles() and newDisk(); deleteFiles() does not look at
    // it.
    CBM::IOErrorMessage result = CBM::StatusOk;
};

// Every file and folder below a folder with its content, to show that a refused command touched nothing.
QStringList tree(const QString& root)
{
    QStringList entries;
    // Hidden entries are included so that a stray dot file counts as a change too. Subdirectories
    // makes the walk go below the first level, which unsafeNamesTouchNothing() needs to see the
    // served folder and the one above it.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // Opening a folder as a file fails, and that failure marks the entry as a folder. An empty
        // file still differs from a folder: it gives "NAME=" and the folder "NAME=<dir>".
        const QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<dir>");
        // Paths are relative to the root, as in "served/LOCAL=local". Latin-1 turns each byte into
        // one character, so binary content compares without loss.
        entries << QDir(root).relativeFilePath(path) + QLatin1Char('=') + QString::fromLatin1(content);
    }
    // The iterator promises no order; without sorting, two snapshots of the same folder could
    // differ.
    entries.sort();
    return entries;
}

// Keeps the captured lines of the DOSCMD facility, in their order, so messages logged by other
// parts during the same command do not disturb the comparison.
QStringList dosLines(const LogCapture& log)
{
    QStringList lines;
    for (const QString& line : log.lines) {
        // The first character is the level letter and is skipped: "I DOSCMD|About to..." is tested
        // as " DOSCMD|About to...". The returned line still has its letter, so the level is
        // compared as well.
        if (line.mid(1).startsWith(QLatin1String(" DOSCMD|")))
            lines << line;
    }
    return lines;
}

// Passes the Channels's output on to the decoder, as the main window does, so it takes the decoder's route.
class DecoderListener : public RecordingListener
{
public:
    // Keeps a reference, so the decoder has to outlive this listener. The test that uses it
    // declares the decoder first, and locals are destroyed in reverse order.
    explicit DecoderListener(RequestDecoder& decoder)
        : m_decoder(decoder)
    {
    }
    // Replaces the recording of the base class: the bytes end up in the decoder's port and not in
    // what take() returns. The other callbacks stay those of RecordingListener.
    void writePort(const QByteArray& data, bool flush) override { m_decoder.writePort(data, flush); }

private:
    RequestDecoder& m_decoder;
};

} // namespace

// Lets a command pointer be stored in a test table; addColumn and QFETCH need the type known to
// the meta-type system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(CBMDos::Command*)

class tst_DosCommands : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each row of each test. The functions ending
    // in _data run before init(), so they must not touch the fixture members; a row that needs the
    // fixture's path has to have it filled in by the test itself.
    void init();
    void cleanup();

    void find_data();
    void find();
    void executeAnswersUnknown_data();
    void executeAnswersUnknown();
    void illegalNames_data();
    void illegalNames();

    void initialize_data();
    void initialize();
    void resetDriveClosesTheOpenFile();
    void blockNumbers_data();
    void blockNumbers();
    void blockCommandSeparators_data();
    void blockCommandSeparators();
    void notImplemented_data();
    void notImplemented();
    void scratch_data();
    void scratch();
    void rename_data();
    void rename();
    void renameOnHostFolder();
    void copy_data();
    void copy();
    void copyOnHostFolder();
    void newDisk_data();
    void newDisk();
    void newDiskThroughM2I();
    void unsafeNamesTouchNothing_data();
    void unsafeNamesTouchNothing();

    void memoryWrite_data();
    void memoryWrite();
    void deviceAddress_data();
    void deviceAddress();
    void changeDirectory_data();
    void changeDirectory();
    void changeDirectoryWaitsForTheSave();
    void logLines_data();
    void logLines();

    void statusThroughTheBoardsFrames_data();
    void statusThroughTheBoardsFrames();

private:
    // Hands the command straight to the DOS layer, with no open frame and no channel 15 in
    // between. What comes back is the command's own answer, which most tests compare as a number.
    CBM::IOErrorMessage run(const QByteArray& command) { return CBMDos::Command::execute(command, *m_channels); }
    void mountFake()
    {
        // The file must exist on the host for openFile() to find it; its content plays no part. It
        // stays in the folder, so a snapshot of the tree has to be taken after this call.
        m_folder->write(QStringLiteral("MEDIUM.FAK"), QByteArray());
        QCOMPARE(m_channels->openFile(QStringLiteral("MEDIUM.FAK")), CBM::StatusOk);
        // QCOMPARE wants both sides to have the same type, hence the cast to the base class.
        QCOMPARE(m_channels->currentDriver(), static_cast<FileDriverBase*>(m_fake));
        // Drops what the mounting itself reported, so a later look at the events shows the
        // command's effects alone.
        m_listener->events.clear();
    }
    // Brings the write-protect switch into the state a row asks for. With no listener attached
    // there is nobody to ask for the switch, and the rows expect the same answer as for a
    // protected disk, 26.
    void setProtection(int protection)
    {
        m_listener->writeProtected = protection == On;
        if (protection == NoListener)
            attach(*m_channels, nullptr);
    }

    // The four objects are made anew by init() and deleted by cleanup(), so no file, mount, drive
    // memory or recorded event passes from one row to the next.
    FolderFixture* m_folder = nullptr;
    Channels* m_channels = nullptr;
    RecordingListener* m_listener = nullptr;
    // Channels is given this pointer by appendDriver(), but the deletion stays here, in cleanup().
    FakeMedium* m_fake = nullptr;
};

void tst_DosCommands::init()
{
    m_folder = new FolderFixture;
    m_channels = new Channels;
    m_listener = new RecordingListener;
    m_fake = new FakeMedium;
    // Adds the medium to the drivers Channels already has, so a name ending in .FAK finds it while
    // the host folder stays current until something mounts it.
    m_channels->appendDriver(m_fake);
    attach(*m_channels, m_listener);
}

void tst_DosCommands::cleanup()
{
    // The listener is detached first, so nothing is reported to it while Channels is being torn
    // down. Channels then goes before the medium and the listener, since it was given pointers to
    // both. A test that attached its own listener or none needs no extra care here.
    attach(*m_channels, nullptr);
    delete m_channels;
    delete m_fake;
    delete m_listener;
    delete m_folder;
}

// ---- Matching

void tst_DosCommands::find_data()
{
    using namespace CBMDos;
    // Three columns: the raw command, the command object it must select, and the bytes left over
    // as parameters. The last one is compared only when a command is expected, so rows that match
    // nothing leave it empty.
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<Command*>("expected");
    QTest::addColumn<QByteArray>("params");

    // A typed null pointer: the value streamed into a row must have exactly the type of its
    // column, which a bare nullptr has not. The casts of the command objects to Command* serve the
    // same end.
    Command* none = nullptr;
    QTest::newRow("I") << QByteArray("I") << static_cast<Command*>(&initDriveCmd) << QByteArray();
    QTest::newRow("i") << QByteArray("i") << static_cast<Command*>(&initDriveCmd) << QByteArray();
    QTest::newRow("INITIALIZE") << QByteArray("INITIALIZE") << static_cast<Command*>(&initDriveCmd) << QByteArray();
    QTest::newRow("initialize falls to I") << QByteArray("initialize") << static_cast<Command*>(&initDriveCmd)
                                           << QByteArray("nitialize");
    QTest::newRow("I0") << QByteArray("I0") << static_cast<Command*>(&initDriveCmd) << QByteArray("0");
    QTest::newRow("I0:") << QByteArray("I0:") << static_cast<Command*>(&initDriveCmd) << QByteArray("0:");
    QTest::newRow("IGNORED starts with I") << QByteArray("IGNORED") << static_cast<Command*>(&initDriveCmd)
                                           << QByteArray("GNORED");
    QTest::newRow("UJ") << QByteArray("UJ") << static_cast<Command*>(&resetDriveCmd) << QByteArray();
    // Letter case is not ignored everywhere: "i" selects a command, "uj" does not.
    QTest::newRow("uj") << QByteArray("uj") << none << QByteArray();
    QTest::newRow("U:") << QByteArray("U:") << none << QByteArray();
    QTest::newRow("V") << QByteArray("V") << static_cast<Command*>(&validateDiskCmd) << QByteArray();
    QTest::newRow("VALIDATE") << QByteArray("VALIDATE") << static_cast<Command*>(&validateDiskCmd) << QByteArray();
    QTest::newRow("N:DISK,ID") << QByteArray("N:DISK,ID") << static_cast<Command*>(&newDiskCmd)
                               << QByteArray("DISK,ID");
    QTest::newRow("S alone") << QByteArray("S") << static_cast<Command*>(&scratchFileCmd) << QByteArray();
    QTest::newRow("S:NAME") << QByteArray("S:NAME") << static_cast<Command*>(&scratchFileCmd) << QByteArray("NAME");
    // The drive number between the letter and the colon is swallowed and does not appear in the
    // parameters, which are the same as for S:NAME.
    QTest::newRow("S0:NAME") << QByteArray("S0:NAME") << static_cast<Command*>(&scratchFileCmd) << QByteArray("NAME");
    QTest::newRow("SCRATCH:NAME") << QByteArray("SCRATCH:NAME") << static_cast<Command*>(&scratchFileCmd)
                                  << QByteArray("NAME");
    // The drive number goes with the short form. After the full word the 0 stands where the colon
    // should be and nothing matches.
    QTest::newRow("SCRATCH0:NAME") << QByteArray("SCRATCH0:NAME") << none << QByteArray();
    QTest::newRow("s:NAME (case of a colon keyword)") << QByteArray("s:NAME") << none << QByteArray();
    // The split happens at the first colon, so a later one belongs to the name: S:A:B gives "A:B".
    QTest::newRow("S:A:B") << QByteArray("S:A:B") << static_cast<Command*>(&scratchFileCmd) << QByteArray("A:B");
    // Colons directly at the start of the parameters are dropped, unlike the one inside A:B in the
    // row above.
    QTest::newRow("S::B") << QByteArray("S::B") << static_cast<Command*>(&scratchFileCmd) << QByteArray("B");
    QTest::newRow("R0:OLD=NEW") << QByteArray("R0:OLD=NEW") << static_cast<Command*>(&renameFileCmd)
                                << QByteArray("OLD=NEW");
    QTest::newRow("C:NEW=OLD1,OLD2") << QByteArray("C:NEW=OLD1,OLD2") << static_cast<Command*>(&copyFilesCmd)
                                     << QByteArray("NEW=OLD1,OLD2");
    QTest::newRow("c:x") << QByteArray("c:x") << none << QByteArray();
    QTest::newRow("POSITION") << QByteArray("POSITION") << static_cast<Command*>(&setPositionCmd) << QByteArray();
    QTest::newRow("U1:2 0 18 0") << QByteArray("U1:2 0 18 0") << static_cast<Command*>(&blockReadCmd)
                                 << QByteArray("2 0 18 0");
    QTest::newRow("U1 with a space") << QByteArray("U1 2 0 18 0") << static_cast<Command*>(&blockReadCmd)
                                     << QByteArray("2 0 18 0");
    // The keyword may be followed by a digit at once: U12 0 18 0 is U1 with the channel 2, not a
    // command U12.
    QTest::newRow("U1 and the channel at once") << QByteArray("U12 0 18 0") << static_cast<Command*>(&blockReadCmd)
                                                << QByteArray("2 0 18 0");
    // A letter after U1 is neither a separator nor a number, so the match fails altogether instead
    // of passing "X" on.
    QTest::newRow("U1X") << QByteArray("U1X") << none << QByteArray();
    QTest::newRow("u1:2 0 18 0 (case before the numbers)") << QByteArray("u1:2 0 18 0") << none << QByteArray();
    QTest::newRow("B-W:2 0 18 0") << QByteArray("B-W:2 0 18 0") << static_cast<Command*>(&lengthBlockWriteCmd)
                                  << QByteArray("2 0 18 0");
    QTest::newRow("B-P:2 0") << QByteArray("B-P:2 0") << static_cast<Command*>(&bufferPointerCmd)
                             << QByteArray("2 0");
    QTest::newRow("B-P with a space") << QByteArray("B-P 2 0") << static_cast<Command*>(&bufferPointerCmd)
                                      << QByteArray("2 0");
    // The parameters of the memory commands are raw bytes: low address, high address, count. For
    // {0, 5, 1} that is one byte at $0500.
    QTest::newRow("M-R") << QByteArray("M-R") + bytes({0, 5, 1}) << static_cast<Command*>(&memoryReadCmd)
                         << bytes({0, 5, 1});
    QTest::newRow("M-W with a NUL") << QByteArray("M-W") + bytes({0, 5, 3, 'A', 0, 'C'})
                                    << static_cast<Command*>(&memoryWriteCmd) << bytes({0, 5, 3, 'A', 0, 'C'});
    // The colon here is the low address byte, standing directly after the keyword. It must stay,
    // unlike the colon after U1 or B-P; dropping it would shift the address, the count and the
    // data by one byte.
    QTest::newRow("M-W with colons in the data") << QByteArray("M-W") + bytes({':', 5, 2, ':', ':'})
                                                 << static_cast<Command*>(&memoryWriteCmd)
                                                 << bytes({':', 5, 2, ':', ':'});
    QTest::newRow("M-E") << QByteArray("M-E") << static_cast<Command*>(&memoryExecuteCmd) << QByteArray();
    // U3 is followed by a 0 that is left as a parameter; the command is still recognised.
    QTest::newRow("U30") << QByteArray("U30") << static_cast<Command*>(&memoryExecuteCmd) << QByteArray("0");
    QTest::newRow("USER7") << QByteArray("USER7") << static_cast<Command*>(&memoryExecuteCmd) << QByteArray();
    QTest::newRow("U9") << QByteArray("U9") << none << QByteArray();
    QTest::newRow("UI+") << QByteArray("UI+") << static_cast<Command*>(&vc20ModeOnOffCmd) << QByteArray("+");
    QTest::newRow("UI-") << QByteArray("UI-") << static_cast<Command*>(&vc20ModeOnOffCmd) << QByteArray("-");
    QTest::newRow("U0>9") << QByteArray("U0>9") << static_cast<Command*>(&deviceAddressCmd) << QByteArray("9");
    // CD keeps its colon in the parameters, whereas S, N, R and C lose theirs. The directory code
    // therefore sees ":GAMES", and logLines() expects the colon in the log as well.
    QTest::newRow("CD:GAMES") << QByteArray("CD:GAMES") << static_cast<Command*>(&chDirCmd) << QByteArray(":GAMES");
    QTest::newRow("cd:games") << QByteArray("cd:games") << static_cast<Command*>(&chDirCmd) << QByteArray(":games");
    QTest::newRow("CHDIR_") << QByteArray("CHDIR_") << static_cast<Command*>(&chDirCmd) << QByteArray("_");
    QTest::newRow("MD:NEW") << QByteArray("MD:NEW") << static_cast<Command*>(&makeDirCmd) << QByteArray(":NEW");
    QTest::newRow("RD:OLD") << QByteArray("RD:OLD") << static_cast<Command*>(&rmDirCmd) << QByteArray(":OLD");
    QTest::newRow("empty") << QByteArray() << none << QByteArray();
    QTest::newRow("unknown") << QByteArray("XYZ") << none << QByteArray();
}

void tst_DosCommands::find()
{
    QFETCH(QByteArray, command);
    QFETCH(CBMDos::Command*, expected);
    QFETCH(QByteArray, params);

    // Receives what follows the keyword. It is looked at below only when the row expects a
    // command.
    QByteArray found;
    CBMDos::Command* selected = CBMDos::Command::find(command, found);
    // The commands are single global objects, so comparing addresses tells which one was chosen.
    // The failure message uses the command's text because an address would tell the reader
    // nothing.
    if (selected != expected)
        QFAIL(qPrintable(QStringLiteral("selected %1").arg(selected ? selected->full() : QStringLiteral("nothing"))));
    // Compared as hex so that NULs and control bytes show up in a failure message.
    if (expected)
        QCOMPARE(found.toHex(), params.toHex());
}

void tst_DosCommands::executeAnswersUnknown_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("unknown keyword") << QByteArray("XYZ");
    QTest::newRow("U:") << QByteArray("U:");
    QTest::newRow("U9") << QByteArray("U9");
    // Once the spaces and line ends are taken off nothing is left, and an empty command answers
    // like an unknown one.
    QTest::newRow("only spaces and CRs") << QByteArray("  \r \r");
    QTest::newRow("c:x") << QByteArray("c:x");
}

void tst_DosCommands::executeAnswersUnknown()
{
    QFETCH(QByteArray, command);
    // The answer alone would not show a side effect, so the folder is compared before and after,
    // and the listener must have heard nothing.
    const QStringList before = tree(m_folder->path());
    QCOMPARE(run(command), CBM::StatusSyntaxUnknownCommand);
    QCOMPARE(tree(m_folder->path()), before);
    QVERIFY(m_listener->events.isEmpty());
}

void tst_DosCommands::illegalNames_data()
{
    // Characters that have a meaning in a command or a pattern make a name illegal: comma,
    // asterisk, question mark, equals sign and double quote.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("illegal");
    QTest::newRow("comma") << QStringLiteral("A,B") << true;
    QTest::newRow("asterisk") << QStringLiteral("GAME*") << true;
    QTest::newRow("question mark") << QStringLiteral("G?ME") << true;
    QTest::newRow("equals") << QStringLiteral("A=B") << true;
    QTest::newRow("double quote") << QStringLiteral("\"GAME") << true;
    QTest::newRow("NAME.PRG") << QStringLiteral("NAME.PRG") << false;
    QTest::newRow("colon and spaces") << QStringLiteral("MY GAME:2") << false;
    // An empty name passes this check. Missing names have an answer of their own: R:NEW= gives 34,
    // where an illegal character gives 30.
    QTest::newRow("empty") << QString() << false;
}

void tst_DosCommands::illegalNames()
{
    QFETCH(QString, name);
    QFETCH(bool, illegal);
    QCOMPARE(CBMDos::Command::isIllegalCBMName(name), illegal);
}

// ---- Initialize, the drive's reset and the commands that only answer 98

// I keeps the disk and everything else; UJ and UI reset the drive but keep the disk too; UI+ and UI- only
// answer.
void tst_DosCommands::initialize_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("memoryCleared");

    // The codes go into an int column, and the values streamed into a row must match it exactly,
    // so the enum values are converted here once.
    const int ok = CBM::StatusOk;
    const int banner = CBM::StatusDosVersion;
    // The line end sent after a command is taken off and does not count as a parameter.
    QTest::newRow("I CR") << QByteArray("I\r") << ok << false;
    QTest::newRow("I0") << QByteArray("I0") << ok << false;
    QTest::newRow("I0:") << QByteArray("I0:") << ok << false;
    QTest::newRow("INITIALIZE") << QByteArray("INITIALIZE") << ok << false;
    QTest::newRow("UJ") << QByteArray("UJ") << banner << true;
    QTest::newRow("UJ CR") << QByteArray("UJ\r") << banner << true;
    QTest::newRow("UI") << QByteArray("UI") << banner << true;
    QTest::newRow("USERI") << QByteArray("USERI") << banner << true;
    // The sign decides: UI resets and answers with the banner, while UI+ and UI- answer OK and
    // leave the drive memory alone.
    QTest::newRow("UI+") << QByteArray("UI+") << ok << false;
    QTest::newRow("UI-") << QByteArray("UI-") << ok << false;
}

void tst_DosCommands::initialize()
{
    QFETCH(QByteArray, command);
    QFETCH(int, code);
    QFETCH(bool, memoryCleared);
    // A mounted medium is the thing that would be lost if a reset went back to the host folder, so
    // it is mounted in each row and must still be current afterwards.
    mountFake();
    // A marker in drive memory. It tells a reset, which leaves four zero bytes there, from a
    // command that merely answers.
    m_channels->writeDriveMemory(0x0100, "DATA");

    QCOMPARE(int(run(command)), code);
    QCOMPARE(m_channels->currentDriver(), static_cast<FileDriverBase*>(m_fake));
    // A reset is reported exactly once; a command that does not reset reports nothing at all.
    QCOMPARE(m_listener->events, memoryCleared ? QStringList{QStringLiteral("deviceReset")} : QStringList());
    QByteArray memory;
    m_channels->readDriveMemory(0x0100, 4, memory);
    QCOMPARE(memory, memoryCleared ? QByteArray(4, '\0') : QByteArray("DATA"));
}

// The reset closes what the board had open on the host folder: a save not closed leaves nothing, a file
// being read is let go, and the folder the board was in stays current.
void tst_DosCommands::resetDriveClosesTheOpenFile()
{
    m_folder->mkdir(QStringLiteral("SUB"));
    m_folder->write(QStringLiteral("SUB/GAME"), "content");
    // Opening a folder by name walks into it, so the files below are opened and saved in SUB.
    QCOMPARE(m_channels->openFile(QStringLiteral("SUB")), CBM::StatusOk);
    // The save that follows needs a writable disk, otherwise it would not get as far as
    // FileWriting.
    m_listener->writeProtected = false;

    // Opening on channel 1 saves and on channel 0 loads, as the states checked after each open
    // show.
    m_channels->processOpenCommand(1, "NEW", false);
    QCOMPARE(m_channels->openState(), Channels::FileWriting);
    m_channels->processWriteFileRequest("half a file");
    QCOMPARE(run("UJ"), CBM::StatusDosVersion);
    QVERIFY(!m_channels->saveOpen());
    // The board does not know of the reset and still sends its close. That close must not complete
    // the dropped save, which is why the file is looked for only afterwards.
    m_channels->processCloseCommand();
    QVERIFY(!QFile::exists(m_folder->path() + QStringLiteral("/SUB/NEW")));

    m_channels->processOpenCommand(0, "GAME", false);
    QCOMPARE(m_channels->openState(), Channels::FileReading);
    // The second half uses UI in place of UJ, so both ways to reset are covered, once while
    // writing and once while reading.
    QCOMPARE(run("UI"), CBM::StatusDosVersion);
    QCOMPARE(m_channels->openState(), Channels::NothingOpen);
    // Still in SUB: its file loads by name.
    m_channels->processOpenCommand(0, "GAME", false);
    QCOMPARE(m_channels->openState(), Channels::FileReading);
}

// Every separator BASIC sends between the numbers of a block command reads the same.
void tst_DosCommands::blockNumbers_data()
{
    // The numbers are compared only where the parameters are valid, so the refused rows leave an
    // empty list.
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QVector<int>>("numbers");

    // The usual arguments of a block read: channel 5, drive 0, track 18, sector 0.
    const QVector<int> u1{5, 0, 18, 0};
    QTest::newRow("spaces") << QByteArray("5 0 18 0") << true << u1;
    QTest::newRow("commas") << QByteArray("5,0,18,0") << true << u1;
    QTest::newRow("semicolons") << QByteArray("5;0;18;0") << true << u1;
    QTest::newRow("colon first") << QByteArray(":5 0 18 0") << true << u1;
    // PRINT#15,"U1";5;0;T;S: every number with a space before and after it.
    QTest::newRow("as PRINT# sends numbers") << QByteArray(" 5  0  18  0 ") << true << u1;
    // The literal is cut after each \x1d because a hex escape takes every hex digit that follows:
    // "\x1d0" would be read as a single escape. 0x1d is the cursor-right character.
    QTest::newRow("cursor right") << QByteArray("5\x1d" "0\x1d" "18\x1d" "0") << true << u1;
    QTest::newRow("mixed") << QByteArray("5, 0;18 ,0") << true << u1;
    // No number at all is valid and gives an empty list, so a caller has to check how many numbers
    // it got.
    QTest::newRow("none") << QByteArray() << true << QVector<int>();
    QTest::newRow("a letter") << QByteArray("5 X 18 0") << false << QVector<int>();
    // The minus is neither a digit nor a separator, so the whole list is refused rather than read
    // as 5 and 1.
    QTest::newRow("a minus") << QByteArray("5 -1") << false << QVector<int>();
    // A number has at most three digits. 1800 is refused and not cut to 180, while 255 in the next
    // row passes.
    QTest::newRow("four digits") << QByteArray("5 0 1800 0") << false << QVector<int>();
    QTest::newRow("three digits") << QByteArray("255") << true << QVector<int>{255};
}

void tst_DosCommands::blockNumbers()
{
    QFETCH(QByteArray, params);
    QFETCH(bool, valid);
    QFETCH(QVector<int>, numbers);
    // Starts with a leftover value to show that readNumbers() replaces the list and does not
    // append to it; the row without numbers would otherwise end with 99 in it.
    QVector<int> read{99};
    QCOMPARE(CBMDos::readNumbers(params, read), valid);
    // After a refusal the content of the list is left open; callers should not use it.
    if (valid)
        QCOMPARE(read, numbers);
}

// The answer of a block command does not depend on how its numbers are separated.
void tst_DosCommands::blockCommandSeparators_data()
{
    QTest::addColumn<QByteArray>("command");
    // The table mixes spaces, commas, semicolons, doubled spaces and no separator at all. Each
    // command doubles as the name of its row.
    for (const char* command : {"U1:5 0 18 0", "U1 5 0 18 0", "U1,5,0,18,0", "U1;5;0;18;0", "U15 0 18 0",
                                "U1 5  0  18  0 ", "B-R:5 0 18 0", "B-R 5 0 18 0", "B-P:5 2", "B-P 5 2",
                                "B-P5 2", "B-P 5,2", "U2 5 0 18 0", "B-A 0 18 1", "B-F 0 18 1", "B-E 5 0 18 0"})
        QTest::newRow(command) << QByteArray(command);
}

void tst_DosCommands::blockCommandSeparators()
{
    QFETCH(QByteArray, command);
    QByteArray params;
    const CBMDos::Command* found = CBMDos::Command::find(command, params);
    QVERIFY(found);
    // Rebuilds the command in its plain form: full() lists the accepted spellings divided by bars,
    // the last one is taken, and a colon and the parameters found are put behind it. For "U1 5 0
    // 18 0" the part behind the colon is "5 0 18 0".
    const QByteArray colonForm = found->full().split(QLatin1Char('|')).last().toLatin1() + ':' + params;
    QByteArray colonParams;
    // The rebuilt form has to select the same object, otherwise the comparisons below would be
    // between two different commands.
    QCOMPARE(CBMDos::Command::find(colonForm, colonParams), found);
    QVector<int> numbers;
    QVector<int> colonNumbers;
    QVERIFY(CBMDos::readNumbers(params, numbers));
    QVERIFY(CBMDos::readNumbers(colonParams, colonNumbers));
    // The raw parameters may differ in their separators, so the numbers read from them are
    // compared instead.
    QCOMPARE(numbers, colonNumbers);
    // Both forms run on the same Channels one after the other. No buffer channel or image is open,
    // so neither run should leave anything that changes the answer of the other.
    QCOMPARE(run(command), run(colonForm));
}

void tst_DosCommands::notImplemented_data()
{
    QTest::addColumn<QByteArray>("command");
    for (const char* command : {"V", "VALIDATE", "V0", "B-E:2 0 18 0", "M-E", "U3", "USER7", "U30", "MD:NEW", "RD:OLD",
                                "MAKEDIR:NEW", "RMDIR:OLD"})
        QTest::newRow(command) << QByteArray(command);
    // Formatting is refused here because the host folder is current and the name has no ending.
    // The newDisk() rows show the same command reaching a medium.
    QTest::newRow("N on the host folder") << QByteArray("N:DISK,ID");
}

void tst_DosCommands::notImplemented()
{
    QFETCH(QByteArray, command);
    // Gives RD:OLD a folder it could remove and N a file it could wipe, so the unchanged tree
    // shows a refusal and not a lack of targets.
    m_folder->mkdir(QStringLiteral("OLD"));
    m_folder->write(QStringLiteral("DATA"), "content");
    const QStringList before = tree(m_folder->path());
    QByteArray ram;
    // Reads the drive's first 2048 bytes, $0000 to $07FF, to show that a refused M-E or U3 left
    // them as they were.
    m_channels->readDriveMemory(0, 2048, ram);

    QCOMPARE(run(command), CBM::StatusNotImplemented);
    QCOMPARE(tree(m_folder->path()), before);
    QVERIFY(m_listener->events.isEmpty());
    QByteArray after;
    m_channels->readDriveMemory(0, 2048, after);
    QCOMPARE(after, ram);
}

// ---- Scratch, rename, copy and new

void tst_DosCommands::scratch_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("protection");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<QByteArray>("status"); // the error string the board reads next

    // Without capitals to fold: the command names the files exactly. The second set below has
    // names in mixed and small letters, as a host folder does.
    const QStringList game{QStringLiteral("GAME"), QStringLiteral("OTHER")};
    const QStringList other{QStringLiteral("OTHER")};
    // GA* matches the first three without regard to letter case. The folder GAMES made by the test
    // fits the pattern as well and must stay.
    const QStringList downloads{QStringLiteral("Galaxy.prg"), QStringLiteral("game.d64"), QStringLiteral("gamma"),
                                QStringLiteral("OTHER")};
    // The answer to an error-string request: a colon, the text and a CR. The code is 01 however
    // many files went; their number is in the third field, 01 for one file and 03 for the pattern
    // row.
    const QByteArray one(":01,FILES SCRATCHED,01,00\r");
    const QByteArray notFound(":62,FILE NOT FOUND,00,00\r");
    const QByteArray protectedText(":26,WRITE PROTECT ON,00,00\r");
    QTest::newRow("existing") << QByteArray("S:GAME") << game << int(Off) << 1 << other << one;
    QTest::newRow("drive 0") << QByteArray("S0:GAME") << game << int(Off) << 1 << other << one;
    QTest::newRow("trailing spaces") << QByteArray("S:GAME  ") << game << int(Off) << 1 << other << one;
    // S:GAMMA finds the host file "gamma". The remaining names are listed as QDir sorts them,
    // capitals before small letters, so OTHER comes before game.d64.
    QTest::newRow("in capitals") << QByteArray("S:GAMMA") << downloads << int(Off) << 1
                                 << QStringList{QStringLiteral("Galaxy.prg"), QStringLiteral("OTHER"),
                                                QStringLiteral("game.d64")}
                                 << one;
    QTest::newRow("pattern") << QByteArray("S0:GA*") << downloads << int(Off) << 1 << other
                             << QByteArray(":01,FILES SCRATCHED,03,00\r");
    // The question mark covers one character: GAM?A fits gamma, but neither game.d64 nor
    // Galaxy.prg.
    QTest::newRow("? pattern") << QByteArray("S0:GAM?A") << downloads << int(Off) << 1
                               << QStringList{QStringLiteral("Galaxy.prg"), QStringLiteral("OTHER"),
                                              QStringLiteral("game.d64")}
                               << one;
    QTest::newRow("several names") << QByteArray("S:GAME,OTHER") << game << int(Off) << 1 << QStringList()
                                   << QByteArray(":01,FILES SCRATCHED,02,00\r");
    // A missing name among several is passed over; the count covers what was really removed. Only
    // when nothing at all was removed does the answer become 62.
    QTest::newRow("several, one missing") << QByteArray("S:NOPE,OTHER") << game << int(Off) << 1
                                          << QStringList{QStringLiteral("GAME")} << one;
    // Names and patterns may be mixed in one list: GAMMA takes gamma and GAME.?64 takes game.d64,
    // which makes two.
    QTest::newRow("names and patterns") << QByteArray("S:GAMMA,GAME.?64") << downloads << int(Off) << 1
                                        << QStringList{QStringLiteral("Galaxy.prg"), QStringLiteral("OTHER")}
                                        << QByteArray(":01,FILES SCRATCHED,02,00\r");
    QTest::newRow("missing") << QByteArray("S:NOPE") << game << int(Off) << 62 << game << notFound;
    QTest::newRow("pattern matching nothing") << QByteArray("S:X*") << game << int(Off) << 62 << game << notFound;
    QTest::newRow("no name") << QByteArray("S") << game << int(Off) << 62 << game << notFound;
    // The whole text is tried as one name before it is split at the comma, so a host file called
    // "A,B" can be removed without touching A and B. The next row has no such file and removes
    // both.
    QTest::newRow("a file named with the comma wins")
        << QByteArray("S:A,B") << QStringList{QStringLiteral("A"), QStringLiteral("A,B"), QStringLiteral("B")}
        << int(Off) << 1 << QStringList{QStringLiteral("A"), QStringLiteral("B")} << one;
    QTest::newRow("comma separates names")
        << QByteArray("S:A,B") << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")} << int(Off)
        << 1 << QStringList{QStringLiteral("C")} << QByteArray(":01,FILES SCRATCHED,02,00\r");
    QTest::newRow("write protected") << QByteArray("S:GAME") << game << int(On) << 26 << game << protectedText;
    QTest::newRow("write protected pattern") << QByteArray("S:*") << game << int(On) << 26 << game << protectedText;
    // The command answers 26 just as with the switch on. The status text is empty because the
    // detached listener gets no output.
    QTest::newRow("no listener") << QByteArray("S:GAME") << game << int(NoListener) << 26 << game << QByteArray();
}

void tst_DosCommands::scratch()
{
    QFETCH(QByteArray, command);
    QFETCH(QStringList, files);
    QFETCH(int, protection);
    QFETCH(int, code);
    QFETCH(QStringList, remaining);
    QFETCH(QByteArray, status);

    // Each file holds its own name, so the files differ in content too.
    for (const QString& file : files)
        m_folder->write(file, file.toLatin1());
    // A pattern removes files only, never a folder.
    m_folder->mkdir(QStringLiteral("GAMES"));
    setProtection(protection);
    QCOMPARE(int(run(command)), code);
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files, QDir::Name), remaining);
    QVERIFY(QFileInfo(m_folder->filePath(QStringLiteral("GAMES"))).isDir());
    // Throws away whatever the command itself sent, so the next take() returns the error string
    // alone.
    m_listener->take();
    // The request passes the code the row expects; the number of files in the text comes from the
    // scratch that was just run.
    m_channels->processErrorStringRequest(CBM::IOErrorMessage(code));
    QCOMPARE(m_listener->take(), status);
}

void tst_DosCommands::rename_data()
{
    // The parameters stand here without the keyword; rename() puts "R:" in front.
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("protection");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("call");

    const QStringList old{QStringLiteral("OLD")};
    const QStringList both{QStringLiteral("OLD"), QStringLiteral("NEW")};
    // The command names the new file first, the medium is given the old one first.
    const QString renamed = QStringLiteral("rename:OLD>NEW");
    QTest::newRow("renames") << QByteArray("NEW=OLD") << old << int(Off) << 0 << renamed;
    // OLD=NEW asks to create OLD, which exists, so the answer is 63 even though the source NEW is
    // missing: the new name is checked first.
    QTest::newRow("the reverse order is refused") << QByteArray("OLD=NEW") << old << int(Off) << 63 << QString();
    QTest::newRow("new name exists, old missing") << QByteArray("NEW=OLD") << QStringList{QStringLiteral("NEW")}
                                                  << int(Off) << 63 << QString();
    QTest::newRow("new name exists") << QByteArray("NEW=OLD") << both << int(Off) << 63 << QString();
    QTest::newRow("old name missing") << QByteArray("NEW=OLD") << QStringList() << int(Off) << 62 << QString();
    // With the switch on, a missing source still answers 62. Protection is looked at after the
    // names have been found to fit.
    QTest::newRow("existence before protection") << QByteArray("NEW=OLD") << QStringList() << int(On) << 62
                                                 << QString();
    QTest::newRow("write protected") << QByteArray("NEW=OLD") << old << int(On) << 26 << QString();
    QTest::newRow("no listener") << QByteArray("NEW=OLD") << old << int(NoListener) << 26 << QString();
    // An empty name on either side of the equals sign answers 34, while no equals sign, or more
    // than one, answers 30.
    QTest::newRow("NEW=") << QByteArray("NEW=") << old << int(Off) << 34 << QString();
    QTest::newRow("=OLD") << QByteArray("=OLD") << old << int(Off) << 34 << QString();
    QTest::newRow("OLD alone") << QByteArray("OLD") << old << int(Off) << 30 << QString();
    QTest::newRow("A=B=C") << QByteArray("A=B=C") << QStringList{QStringLiteral("A")} << int(Off) << 30 << QString();
    // Both files are declared to exist, so a check for existence made first would give 63. The 30
    // shows that illegal characters are refused earlier.
    QTest::newRow("NE*W=OLD before existence") << QByteArray("NE*W=OLD")
                                               << QStringList{QStringLiteral("OLD"), QStringLiteral("NE*W")}
                                               << int(Off) << 30 << QString();
    QTest::newRow("NE,W=OLD") << QByteArray("NE,W=OLD") << old << int(Off) << 30 << QString();
    QTest::newRow("separator in the new name") << QByteArray("../NEW=OLD") << old << int(Off) << 33 << QString();
    // The new name exists, which alone would give 63. The 33 shows that a path in either name is
    // refused before existence is checked.
    QTest::newRow("separator in the old name, new exists")
        << QByteArray("NEW=../OLD") << QStringList{QStringLiteral("../OLD"), QStringLiteral("NEW")} << int(Off) << 33
        << QString();
    QTest::newRow("new name ..") << QByteArray("..=OLD") << old << int(Off) << 33 << QString();
}

void tst_DosCommands::rename()
{
    QFETCH(QByteArray, params);
    QFETCH(QStringList, files);
    QFETCH(int, protection);
    QFETCH(int, code);
    QFETCH(QString, call);

    mountFake();
    // Replaces the medium's file list; the names are known to fileExists() only and no host file
    // stands behind them.
    m_fake->files = files;
    setProtection(protection);
    QCOMPARE(int(run("R:" + params)), code);
    // Either exactly the one call expected or none: a refusal must come before the medium is asked
    // to change anything.
    QCOMPARE(m_fake->calls, call.isEmpty() ? QStringList() : QStringList{call});
}

void tst_DosCommands::renameOnHostFolder()
{
    m_folder->write(QStringLiteral("old"), "old content");
    m_folder->write(QStringLiteral("taken"), "taken");

    // The names as the listing shows them, the new one first.
    QCOMPARE(run("R0:NEW=OLD"), CBM::StatusOk);
    // The file gets the new name as it was typed, and its content is untouched.
    QCOMPARE(m_folder->read(QStringLiteral("NEW")), QByteArray("old content"));
    QVERIFY(!QFile::exists(m_folder->filePath(QStringLiteral("old"))));

    // TAKEN collides with "taken" because names are compared without regard to letter case. Both
    // files must survive the refusal.
    QCOMPARE(run("R:TAKEN=NEW"), CBM::StatusFileExists);
    QCOMPARE(m_folder->read(QStringLiteral("NEW")), QByteArray("old content"));
    QCOMPARE(m_folder->read(QStringLiteral("taken")), QByteArray("taken"));

    // A pattern names the first file it matches in listing order.
    QCOMPARE(run("R:FIRST=T*"), CBM::StatusOk);
    // By now the folder holds NEW and taken, so T* can only mean taken.
    QCOMPARE(m_folder->read(QStringLiteral("FIRST")), QByteArray("taken"));
}

void tst_DosCommands::copy_data()
{
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("protection");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("call");

    const QStringList sources{QStringLiteral("A"), QStringLiteral("B")};
    const QStringList taken{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("NEW")};
    // The checks run in a fixed order, which the rows below pin down: the destination's name,
    // write protection, the sources from left to right, and last whether the destination exists.
    QTest::newRow("NEW=A,B") << QByteArray("NEW=A,B") << sources << int(Off) << 0 << QStringLiteral("copy:A|B>NEW");
    QTest::newRow("NEW=A") << QByteArray("NEW=A") << sources << int(Off) << 0 << QStringLiteral("copy:A>NEW");
    // An empty piece between two commas is an error, 34, and is not skipped as it is at the start
    // of an N command.
    QTest::newRow("NEW=A,,B") << QByteArray("NEW=A,,B") << sources << int(Off) << 34 << QString();
    QTest::newRow("NEW=") << QByteArray("NEW=") << sources << int(Off) << 34 << QString();
    QTest::newRow("=A") << QByteArray("=A") << sources << int(Off) << 34 << QString();
    QTest::newRow("NEW alone") << QByteArray("NEW") << sources << int(Off) << 30 << QString();
    QTest::newRow("NEW=A=B") << QByteArray("NEW=A=B") << sources << int(Off) << 30 << QString();
    // A pattern is legal in a source and is passed on as written; expanding it is the driver's
    // work. In the destination the same character answers 30.
    QTest::newRow("pattern source") << QByteArray("NEW=A*B") << sources << int(Off) << 0 << QStringLiteral("copy:A*B>NEW");
    QTest::newRow("quote in a source") << QByteArray("NEW=A\"B") << sources << int(Off) << 30 << QString();
    QTest::newRow("NE?W=A") << QByteArray("NE?W=A") << sources << int(Off) << 30 << QString();
    QTest::newRow("destination exists") << QByteArray("NEW=A,B") << taken << int(Off) << 63 << QString();
    // NEW exists here, yet the empty source answers first with 34 rather than 63.
    QTest::newRow("empty source before existing destination") << QByteArray("NEW=A,,B") << taken << int(Off) << 34
                                                              << QString();
    QTest::newRow("illegal source before existing destination") << QByteArray("NEW=A,B\"") << taken << int(Off) << 30
                                                                << QString();
    // The sources are A", an empty one and B. The quote in the first gives 30 before the empty
    // second could give 34.
    QTest::newRow("first offending source decides") << QByteArray("NEW=A\",,B") << sources << int(Off) << 30
                                                    << QString();
    QTest::newRow("write protected") << QByteArray("NEW=A,B") << sources << int(On) << 26 << QString();
    // With the switch on, the empty source is never reached: 26 instead of 34. The next row shows
    // that the destination's name still comes before the switch.
    QTest::newRow("protection before sources") << QByteArray("NEW=A,,B") << sources << int(On) << 26 << QString();
    QTest::newRow("destination before protection") << QByteArray("NE*W=A") << sources << int(On) << 30 << QString();
    QTest::newRow("no listener") << QByteArray("NEW=A") << sources << int(NoListener) << 26 << QString();
    QTest::newRow("separator in the destination") << QByteArray("../NEW=A") << sources << int(Off) << 33
                                                  << QString();
    QTest::newRow("separator in a source") << QByteArray("NEW=A,../B") << sources << int(Off) << 33 << QString();
    // A source of two dots names a folder above and is refused as a path, although it holds no
    // separator.
    QTest::newRow("source ..") << QByteArray("NEW=..") << sources << int(Off) << 33 << QString();
    QTest::newRow("destination .") << QByteArray(".=A") << sources << int(Off) << 33 << QString();
}

void tst_DosCommands::copy()
{
    QFETCH(QByteArray, params);
    QFETCH(QStringList, files);
    QFETCH(int, protection);
    QFETCH(int, code);
    QFETCH(QString, call);

    mountFake();
    m_fake->files = files;
    setProtection(protection);
    QCOMPARE(int(run("C:" + params)), code);
    // The sources must arrive in one call, as one list; a call for each source would fail this
    // comparison.
    QCOMPARE(m_fake->calls, call.isEmpty() ? QStringList() : QStringList{call});
}

void tst_DosCommands::copyOnHostFolder()
{
    m_folder->write(QStringLiteral("A"), "first,");
    m_folder->write(QStringLiteral("B"), "second");

    // The sources are joined in the order given, with nothing put between them: "first," and
    // "second" become "first,second".
    QCOMPARE(run("C0:NEW=A,B"), CBM::StatusOk);
    QCOMPARE(m_folder->read(QStringLiteral("NEW")), QByteArray("first,second"));
    QCOMPARE(m_folder->read(QStringLiteral("A")), QByteArray("first,"));

    // An existing destination is refused and not overwritten or added to, as the unchanged content
    // shows.
    QCOMPARE(run("C:NEW=B"), CBM::StatusFileExists);
    QCOMPARE(m_folder->read(QStringLiteral("NEW")), QByteArray("first,second"));
    // Sources by the names the listing shows them under, or by a pattern; a destination taken in
    // another letter case exists.
    m_folder->write(QStringLiteral("intro.prg"), "intro,");
    // INTRO.PRG finds intro.prg by its listed name. N* matches NEW, the only file here starting
    // with that letter, so the result is "intro," followed by "first,second".
    QCOMPARE(run("C:JOINED=INTRO.PRG,N*"), CBM::StatusOk);
    QCOMPARE(m_folder->read(QStringLiteral("JOINED")), QByteArray("intro,first,second"));
    QCOMPARE(run("C:Joined=A"), CBM::StatusFileExists);
    // A host name with a comma is one source; otherwise the comma separates two.
    m_folder->write(QStringLiteral("Last Ninja, The"), "ninja");
    // As with scratch, the text is first tried as one name: with its comma and space it fits "Last
    // Ninja, The". No file is called "A,B", so the copy further down splits.
    QCOMPARE(run("C:NINJA=LAST NINJA, THE"), CBM::StatusOk);
    QCOMPARE(m_folder->read(QStringLiteral("NINJA")), QByteArray("ninja"));
    QCOMPARE(run("C:BOTH=A,B"), CBM::StatusOk);
    QCOMPARE(m_folder->read(QStringLiteral("BOTH")), QByteArray("first,second"));
}

void tst_DosCommands::newDisk_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("mounted");
    QTest::addColumn<int>("protection");
    QTest::addColumn<int>("code");
    // The record the medium must hold afterwards; empty where it must not have been called.
    QTest::addColumn<QString>("call");

    // With the host folder current, only a name ending in .FAK reaches the fake medium.
    QTest::newRow("DISK.FAK,ID by its ending") << QByteArray("N:DISK.FAK,ID") << false << int(Off) << 0
                                               << QStringLiteral("new:DISK|ID");
    QTest::newRow("without id") << QByteArray("N0:DISK.FAK") << false << int(Off) << 0 << QStringLiteral("new:DISK|");
    // The ending is what follows the last dot, so A.B.FAK makes a disk called A.B.
    QTest::newRow("cut at the last dot") << QByteArray("NEW:A.B.FAK,ID") << false << int(Off) << 0
                                         << QStringLiteral("new:A.B|ID");
    // Empty pieces at the start are dropped before the pieces are counted, so this is the name X
    // without an id.
    QTest::newRow(",,X.FAK is one name") << QByteArray("N:,,X.FAK") << false << int(Off) << 0
                                         << QStringLiteral("new:X|");
    QTest::newRow("DISK asks the host folder") << QByteArray("N:DISK,ID") << false << int(Off) << 98 << QString();
    // A name and an id are the most an N command may have; three pieces answer 30.
    QTest::newRow("A,B,C") << QByteArray("N:A,B,C") << false << int(Off) << 30 << QString();
    QTest::newRow("empty") << QByteArray("N:") << false << int(Off) << 30 << QString();
    QTest::newRow("only commas") << QByteArray("N:,,") << false << int(Off) << 30 << QString();
    // An ending no driver claims answers 74 and does not fall back to the host folder, which would
    // give 98.
    QTest::newRow("DISK.XYZ has no driver") << QByteArray("N:DISK.XYZ,ID") << false << int(Off) << 74 << QString();
    QTest::newRow("write protected") << QByteArray("N:DISK.FAK,ID") << false << int(On) << 26 << QString();
    QTest::newRow("no listener") << QByteArray("N:DISK.FAK,ID") << false << int(NoListener) << 26 << QString();
    // The pieces are counted before the switch is looked at, so a malformed command gives 30 even
    // on a protected disk.
    QTest::newRow("pieces before protection") << QByteArray("N:A,B,C") << false << int(On) << 30 << QString();
    QTest::newRow("separator in the name") << QByteArray("N:../DISK.FAK,ID") << false << int(Off) << 33 << QString();
    // Cut at the last dot, "...FAK" leaves "..", which is refused. The check has to look at the
    // name after the ending is gone.
    QTest::newRow("name .. after its ending") << QByteArray("N:...FAK,ID") << false << int(Off) << 33 << QString();
    // With the fake medium current, a name without ending or with its ending stays there.
    QTest::newRow("mounted: DISK,ID") << QByteArray("N:DISK,ID") << true << int(Off) << 0
                                      << QStringLiteral("new:DISK|ID");
    QTest::newRow("mounted: DISK.FAK,ID") << QByteArray("N:DISK.FAK,ID") << true << int(Off) << 0
                                          << QStringLiteral("new:DISK|ID");
    // An ending decides even when a medium is mounted: .XYZ belongs to nobody, so the current
    // medium is not asked.
    QTest::newRow("mounted: DISK.XYZ") << QByteArray("N:DISK.XYZ") << true << int(Off) << 74 << QString();
}

void tst_DosCommands::newDisk()
{
    QFETCH(QByteArray, command);
    QFETCH(bool, mounted);
    QFETCH(int, protection);
    QFETCH(int, code);
    QFETCH(QString, call);

    // Mounting writes MEDIUM.FAK into the folder, so it comes before the snapshot.
    if (mounted)
        mountFake();
    setProtection(protection);
    const QStringList before = tree(m_folder->path());
    QCOMPARE(int(run(command)), code);
    QCOMPARE(m_fake->calls, call.isEmpty() ? QStringList() : QStringList{call});
    // The fake medium creates no files, so a formatted disk leaves no trace on the host either;
    // any new file would have come from another driver.
    QCOMPARE(tree(m_folder->path()), before);
}

void tst_DosCommands::newDiskThroughM2I()
{
    const CBM::IOErrorMessage code = run("N:WORK.M2I,ID");
    // Whether index files can be made depends on the driver built in, and the command's 98 is how
    // the test finds out.
    if (code == CBM::StatusNotImplemented)
        QSKIP("the M2I driver cannot create index files in this build");
    QCOMPARE(code, CBM::StatusOk);
    QVERIFY(QFile::exists(m_folder->filePath(QStringLiteral("WORK.M2I"))));
    // The index file starts with the disk name, which the driver takes from the command without
    // the ending.
    QVERIFY(m_folder->read(QStringLiteral("WORK.M2I")).startsWith("WORK"));

    // With the index mounted, a name without ending goes to the M2I driver itself.
    QCOMPARE(m_channels->openFile(QStringLiteral("WORK.M2I")), CBM::StatusOk);
    // The driver is looked up through any name with its ending; X.M2I itself need not exist.
    QCOMPARE(m_channels->currentDriver(), m_channels->driverForFile(QStringLiteral("X.M2I")));
    QCOMPARE(run("N:SECOND,ID"), CBM::StatusOk);
    // The command gave no ending, so the one in the file name was added by the driver.
    QVERIFY(m_folder->read(QStringLiteral("SECOND.M2I")).startsWith("SECOND"));
}

void tst_DosCommands::unsafeNamesTouchNothing_data()
{
    // The rows cover parent steps, full paths, lone dots and a backslash, in each name a command
    // takes. In "N:...M2I" the two dots appear only once the ending is cut off.
    QTest::addColumn<QByteArray>("command");
    // %ROOT% stands for the folder above the served one.
    for (const char* command :
         {"S:../OUTSIDE", "S:%ROOT%/OUTSIDE", "S:..", "S:.", "S:..\\OUTSIDE", "R:../OUTSIDE=STOLEN",
          "R:LOCAL=../ESCAPED", "R:LOCAL=%ROOT%/ESCAPED", "R:..=X", "R:LOCAL=.", "C:../COPY=LOCAL",
          "C:%ROOT%/COPY=LOCAL", "C:NEW=../OUTSIDE", "C:NEW=LOCAL,%ROOT%/OUTSIDE", "C:..=LOCAL", "N:../DISK.M2I,ID",
          "N:%ROOT%/DISK.M2I", "N:..", "N:...M2I"})
        QTest::newRow(command) << QByteArray(command);
}

void tst_DosCommands::unsafeNamesTouchNothing()
{
    QFETCH(QByteArray, command);
    // OUTSIDE lies one level above the served folder: it is what a name that gets out would
    // delete, read or move.
    m_folder->write(QStringLiteral("OUTSIDE"), "outside");
    m_folder->mkdir(QStringLiteral("served"));
    m_folder->write(QStringLiteral("served/LOCAL"), "local");
    // The process's current folder is changed as well, so a relative name resolved against it
    // would also start in the served folder.
    QVERIFY(QDir::setCurrent(m_folder->filePath(QStringLiteral("served"))));
    QVERIFY(m_channels->changeNativeFSDirectory(QDir::currentPath()));
    // The placeholder is filled in here because the fixture, and with it the path, does not exist
    // yet when the table is built.
    command.replace("%ROOT%", m_folder->path().toLatin1());

    // The snapshot starts above the served folder, so a file removed, created or changed on either
    // level is noticed.
    const QStringList before = tree(m_folder->path());
    QCOMPARE(run(command), CBM::StatusSyntaxInvalidName);
    QCOMPARE(tree(m_folder->path()), before);
}

// ---- Memory write, device address, change directory

void tst_DosCommands::memoryWrite_data()
{
    // The bytes after M-W are the low address, the high address, the count and the data: 0x00,
    // 0x05, 3 means three bytes from $0500.
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("expected"); // what reading at address shows afterwards; null: as before

    const QByteArray mw("M-W");
    // Before every row "#####" stands at $0500.
    QTest::newRow("ABC at $0500") << mw + bytes({0x00, 0x05, 3, 'A', 'B', 'C'}) << 0 << 0x0500
                                  << QByteArray("ABC##");
    // Without a count byte there is no complete request; it answers 30 and writes nothing.
    QTest::newRow("two parameter bytes") << mw + bytes({0x00, 0x05}) << 30 << 0x0500 << QByteArray("#####");
    QTest::newRow("no parameters") << mw << 30 << 0x0500 << QByteArray("#####");
    // The count rules over the data sent: of X, Y and Z only X is written.
    QTest::newRow("n=1 with three data bytes") << mw + bytes({0x00, 0x05, 1, 'X', 'Y', 'Z'}) << 0 << 0x0500
                                               << QByteArray("X####");
    // When fewer bytes arrive than the count says, the rest is written as zeros: AB and three NULs
    // replace all five marks.
    QTest::newRow("n=5 with two data bytes") << mw + bytes({0x00, 0x05, 5, 'A', 'B'}) << 0 << 0x0500
                                             << QByteArray("AB") + QByteArray(3, '\0');
    QTest::newRow("n=0") << mw + bytes({0x00, 0x05, 0, 'A'}) << 0 << 0x0500 << QByteArray("#####");
    QTest::newRow("NUL bytes in the data") << mw + bytes({0x00, 0x05, 3, 0, 'A', 0}) << 0 << 0x0500
                                           << bytes({0, 'A', 0, '#', '#'});
    // The CR lies within the three counted bytes and is data. Taking line ends and spaces off
    // first, as is done for text commands, would lose both bytes.
    QTest::newRow("CR and space at the end are data") << mw + bytes({0x00, 0x05, 3, 'A', '\r', ' '}) << 0 << 0x0500
                                                      << QByteArray("A\r ##");
    QTest::newRow("CR after the counted data is dropped") << mw + bytes({0x00, 0x05, 2, 'A', 'B', '\r'}) << 0
                                                          << 0x0500 << QByteArray("AB###");
    QTest::newRow("low address") << mw + bytes({0x05, 0x00, 1, 'Q'}) << 0 << 0x0005 << QByteArray("Q");
    QTest::newRow("registers") << mw + bytes({0x00, 0x18, 2, 'R', 'S'}) << 0 << 0x1800 << QByteArray("RS");
    // A write to ROM answers OK but changes nothing. What stands there is not spelled out; the
    // null value makes the test read it beforehand.
    QTest::newRow("ROM stays") << mw + bytes({0x00, 0xC0, 2, 'X', 'X'}) << 0 << 0xC000 << QByteArray();
}

void tst_DosCommands::memoryWrite()
{
    QFETCH(QByteArray, command);
    QFETCH(int, code);
    QFETCH(int, address);
    QFETCH(QByteArray, expected);

    // Known marks around the target, so a byte too many or too few shows up.
    m_channels->writeDriveMemory(0x0500, "#####");
    // A null value, not just an empty one, means "unchanged"; 16 bytes are then compared with
    // their earlier state.
    const int length = expected.isNull() ? 16 : expected.size();
    QByteArray before;
    m_channels->readDriveMemory(static_cast<unsigned short>(address), static_cast<unsigned short>(length), before);
    if (expected.isNull())
        expected = before;

    QCOMPARE(int(run(command)), code);
    QByteArray after;
    m_channels->readDriveMemory(static_cast<unsigned short>(address), static_cast<unsigned short>(length), after);
    QCOMPARE(after.toHex(), expected.toHex());
}

void tst_DosCommands::deviceAddress_data()
{
    // Two spellings are accepted: decimal digits as text, or a single raw byte. U0>9 carries the
    // character 9, the row "the byte 9" the value 9.
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("device");

    // Addresses from 4 to 30 are taken; 3 and 31 just outside are refused with 30. A refusal
    // leaves the device at 8, where the listener starts.
    QTest::newRow("U0>9") << QByteArray("U0>9") << 0 << 9;
    QTest::newRow("U0>4") << QByteArray("U0>4") << 0 << 4;
    QTest::newRow("U0>30") << QByteArray("U0>30") << 0 << 30;
    QTest::newRow("U0>3") << QByteArray("U0>3") << 30 << 8;
    QTest::newRow("U0>31") << QByteArray("U0>31") << 30 << 8;
    QTest::newRow("U0>X") << QByteArray("U0>X") << 30 << 8;
    // Digits followed by anything else are refused as a whole; the 9 is not used.
    QTest::newRow("U0>9X") << QByteArray("U0>9X") << 30 << 8;
    QTest::newRow("U0> alone") << QByteArray("U0>") << 30 << 8;
    QTest::newRow("the byte 9") << QByteArray("U0>") + bytes({9}) << 0 << 9;
    // 13 is also the code of CR. For this command it must not be taken off as a line end, or the
    // address would be lost and the answer would be 30.
    QTest::newRow("the byte 13 is no line end") << QByteArray("U0>") + bytes({13}) << 0 << 13;
    QTest::newRow("the byte 30") << QByteArray("U0>") + bytes({30}) << 0 << 30;
    QTest::newRow("the byte 3") << QByteArray("U0>") + bytes({3}) << 30 << 8;
    QTest::newRow("the byte 31") << QByteArray("U0>") + bytes({31}) << 30 << 8;
    QTest::newRow("two bytes") << QByteArray("U0>") + bytes({9, 9}) << 30 << 8;
}

void tst_DosCommands::deviceAddress()
{
    QFETCH(QByteArray, command);
    QFETCH(int, code);
    QFETCH(int, device);

    QCOMPARE(int(run(command)), code);
    // The address is read from the listener, since that is where the change must arrive, not
    // merely in the command's answer.
    QCOMPARE(int(m_listener->device), device);
}

void tst_DosCommands::changeDirectory_data()
{
    // Where the board stands before the command, relative to the fixture; a folder to walk into,
    // an image to mount, or empty for the root.
    QTest::addColumn<QString>("start");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("folder"); // the served folder afterwards, relative to the fixture
    QTest::addColumn<bool>("mounted");   // the image-like medium is current afterwards

    QTest::newRow("CD:GAMES") << QString() << QByteArray("CD:GAMES") << 0 << QStringLiteral("GAMES") << false;
    QTest::newRow("CHDIR:GAMES") << QString() << QByteArray("CHDIR:GAMES") << 0 << QStringLiteral("GAMES") << false;
    QTest::newRow("CD:GAMES/DEEP") << QString() << QByteArray("CD:GAMES/DEEP") << 0 << QStringLiteral("GAMES/DEEP")
                                   << false;
    QTest::newRow("CD_ to the parent") << QStringLiteral("GAMES") << QByteArray("CD_") << 0 << QString() << false;
    QTest::newRow("CD:_ to the parent") << QStringLiteral("GAMES/DEEP") << QByteArray("CD:_") << 0
                                        << QStringLiteral("GAMES") << false;
    // The served folder is the top: going up from there answers OK and stays, instead of leading
    // to the host folder above.
    QTest::newRow("CD:.. at the root stays") << QString() << QByteArray("CD:..") << 0 << QString() << false;
    QTest::newRow("CD// to the root") << QStringLiteral("GAMES/DEEP") << QByteArray("CD//") << 0 << QString() << false;
    QTest::newRow("CD:MISSING") << QString() << QByteArray("CD:MISSING") << 62 << QString() << false;
    // A failed CD leaves the board where it was, also when its name went up or to the root first.
    QTest::newRow("CD:_MISSING stays") << QStringLiteral("GAMES/DEEP") << QByteArray("CD:_MISSING") << 62
                                       << QStringLiteral("GAMES/DEEP") << false;
    QTest::newRow("CD//MISSING stays") << QStringLiteral("GAMES/DEEP") << QByteArray("CD//MISSING") << 62
                                       << QStringLiteral("GAMES/DEEP") << false;
    // Leaving a mounted image for a name that is not there leaves the image mounted, not only the folder.
    QTest::newRow("CD:_MISSING in an image stays mounted") << QStringLiteral("MEDIUM.FAK") << QByteArray("CD:_MISSING")
                                                          << 62 << QString() << true;
    QTest::newRow("CD//MISSING in an image stays mounted") << QStringLiteral("MEDIUM.FAK") << QByteArray("CD//MISSING")
                                                          << 62 << QString() << true;
    QTest::newRow("CD:_GAMES in an image leaves it") << QStringLiteral("MEDIUM.FAK") << QByteArray("CD:_GAMES") << 0
                                                    << QStringLiteral("GAMES") << false;
    QTest::newRow("CD:_ in an image leaves it") << QStringLiteral("MEDIUM.FAK") << QByteArray("CD:_") << 0 << QString()
                                               << false;
    // With no name at all the command answers 62, the same as for a name that is not there.
    QTest::newRow("CD alone") << QString() << QByteArray("CD") << 62 << QString() << false;
    // A file with a driver's ending is mounted like a folder is entered, but the served folder
    // stays where it was.
    QTest::newRow("CD:MEDIUM.FAK mounts") << QString() << QByteArray("CD:MEDIUM.FAK") << 0 << QString() << true;
    // The folder is found without regard to letter case, and the served path then carries the
    // host's spelling, Music.
    QTest::newRow("CD:MUSIC finds Music") << QString() << QByteArray("CD:MUSIC") << 0 << QStringLiteral("Music")
                                          << false;
    QTest::newRow("CD:MU* pattern") << QString() << QByteArray("CD:MU*") << 0 << QStringLiteral("Music") << false;
    QTest::newRow("CD:medium.fak mounts") << QString() << QByteArray("CD:medium.fak") << 0 << QString() << true;
}

void tst_DosCommands::changeDirectory()
{
    QFETCH(QString, start);
    QFETCH(QByteArray, command);
    QFETCH(int, code);
    QFETCH(QString, folder);
    QFETCH(bool, mounted);

    m_folder->mkdir(QStringLiteral("GAMES/DEEP"));
    m_folder->mkdir(QStringLiteral("Music"));
    m_folder->write(QStringLiteral("MEDIUM.FAK"), QByteArray());
    // The fixture is the served folder; the board walks to the start.
    QVERIFY(m_channels->changeNativeFSDirectory(m_folder->path()));
    // openFile() enters a folder or mounts an image alike, so one column serves for both kinds of
    // start.
    if (!start.isEmpty())
        QCOMPARE(int(m_channels->openFile(start)), 0);
    QCOMPARE(int(run(command)), code);
    // For the root the row's folder is empty and the joined path ends in a slash; cleanPath
    // removes it so that it equals the served path.
    QCOMPARE(m_channels->servedFolder().current(), QDir::cleanPath(m_folder->path() + QLatin1Char('/') + folder));
    // Both results must hold: a failed CD could restore the folder and still have lost the mounted
    // image.
    QCOMPARE(m_channels->currentDriver(), mounted ? static_cast<FileDriverBase*>(m_fake) : &m_channels->nativeFS());
}

// The file being saved belongs to the folder it was opened in: a CD meanwhile answers 60 and moves
// nothing, and the save goes on to its close.
void tst_DosCommands::changeDirectoryWaitsForTheSave()
{
    m_folder->mkdir(QStringLiteral("GAMES"));
    m_channels->processOpenCommand(1, "SAVED", false);
    m_channels->processWriteFileRequest("saved bytes");
    // Sent by opening channel 15, as the board does, and not through run(): the answer then waits
    // as the pending status.
    m_channels->processOpenCommand(15, "CD:GAMES", false);
    QCOMPARE(m_channels->pendingStatus(), CBM::StatusWriteFileOpen);
    QCOMPARE(m_channels->servedFolder().current(), QDir::cleanPath(m_folder->path()));
    // Completes the save that was open all along. The content is checked afterwards to show that
    // the refused CD did not cut it short.
    m_channels->processCloseCommand();
    QCOMPARE(m_folder->read(QStringLiteral("SAVED")), QByteArray("saved bytes"));
    QCOMPARE(run("CD:GAMES"), CBM::StatusOk);
}

void tst_DosCommands::logLines_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("protection");
    QTest::addColumn<QStringList>("lines");

    // A message starting "About to" comes right before the action, so a command refused earlier
    // leaves none, as the protected row shows.
    QTest::newRow("scratch") << QByteArray("S:GAME") << int(Off)
                             << QStringList{QStringLiteral("I DOSCMD|About to scratch file: GAME")};
    QTest::newRow("scratch protected") << QByteArray("S:GAME") << int(On) << QStringList();
    QTest::newRow("rename") << QByteArray("R:NEW=GAME") << int(Off)
                            << QStringList{QStringLiteral("I DOSCMD|About to rename file: GAME to NEW")};
    QTest::newRow("rename missing") << QByteArray("R:NEW=NOPE") << int(Off) << QStringList();
    // The copy logs its progress step by step. The lines are compared in number and order, so a
    // changed check order in the command shows up here.
    QTest::newRow("copy") << QByteArray("C:NEW=GAME,GAME") << int(Off)
                          << QStringList{QStringLiteral("I DOSCMD|Reached copy1"),
                                         QStringLiteral("I DOSCMD|Reached copy2:NEW"),
                                         QStringLiteral("I DOSCMD|Reached copy3"),
                                         QStringLiteral("I DOSCMD|About to copy file(s): GAME,GAME to NEW")};
    // The destination is logged before it is judged, and the refusal ends the trace there: the
    // third step is not reached.
    QTest::newRow("copy, illegal destination") << QByteArray("C:NE*W=GAME") << int(Off)
                                               << QStringList{QStringLiteral("I DOSCMD|Reached copy1"),
                                                              QStringLiteral("I DOSCMD|Reached copy2:NE*W")};
    QTest::newRow("memory write") << QByteArray("M-W") + bytes({0x00, 0x05, 3, 'A', 'B', 'C'}) << int(Off)
                                  << QStringList{QStringLiteral("W DOSCMD|M-W 0x500:3")};
    // The address is shown in hex without leading zeros and the count in decimal. The count is
    // logged as sent, here 200, although no data bytes follow.
    QTest::newRow("memory write, registers") << QByteArray("M-W") + bytes({0x0F, 0x18, 200}) << int(Off)
                                             << QStringList{QStringLiteral("W DOSCMD|M-W 0x180f:200")};
    // The text is compared character by character, so the spelling in the row must follow the one
    // in the command.
    QTest::newRow("device address") << QByteArray("U0>9") << int(Off)
                                    << QStringList{QStringLiteral("S DOSCMD|Now changing device adress from #8 to #9")};
    // Without a listener to ask, the old address is given as 8.
    QTest::newRow("device address, no listener")
        << QByteArray("U0>12") << int(NoListener)
        << QStringList{QStringLiteral("S DOSCMD|Now changing device adress from #8 to #12")};
    QTest::newRow("device address refused") << QByteArray("U0>31") << int(Off) << QStringList();
    QTest::newRow("change directory") << QByteArray("CD:GAMES") << int(Off)
                                      << QStringList{QStringLiteral("I DOSCMD|Changing to directory: :GAMES")};
    QTest::newRow("initialize") << QByteArray("I") << int(Off) << QStringList();
}

void tst_DosCommands::logLines()
{
    QFETCH(QByteArray, command);
    QFETCH(int, protection);
    QFETCH(QStringList, lines);

    m_folder->write(QStringLiteral("GAME"), "game");
    m_folder->mkdir(QStringLiteral("GAMES"));
    setProtection(protection);
    // Made after the files are set up, so that it sees the command's messages alone.
    LogCapture log;
    // The answer is not checked here; the other tests do that.
    run(command);
    QCOMPARE(dosLines(log), lines);
}

// ---- The whole road: command open, status open, error-string request

void tst_DosCommands::statusThroughTheBoardsFrames_data()
{
    // The code is what the board reads as a single byte, the text what it gets when it asks for
    // the error string.
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("initialize") << QByteArray("I\r") << 0 << QByteArray("00,OK,00,00");
    QTest::newRow("reset") << QByteArray("UJ") << 73 << QByteArray("73,VELDRIN DOS V0.2,00,00");
    QTest::newRow("UI") << QByteArray("UI") << 73 << QByteArray("73,VELDRIN DOS V0.2,00,00");
    QTest::newRow("UI+") << QByteArray("UI+") << 0 << QByteArray("00,OK,00,00");
    QTest::newRow("block read, no buffer channel open") << QByteArray("U1 5 0 18 0") << 70 << QByteArray("70,NO CHANNEL,00,00");
    QTest::newRow("block allocate on the host folder") << QByteArray("B-A 0 18 1") << 74 << QByteArray("74,DRIVE NOT READY,00,00");
    // The code of a successful scratch is 1 and not 0. In the text the third field counts the
    // files: G* finds GAME and giana, hence 02 in the next row.
    QTest::newRow("scratch") << QByteArray("S0:GAME") << 1 << QByteArray("01,FILES SCRATCHED,01,00");
    QTest::newRow("scratch a pattern") << QByteArray("S0:G*") << 1 << QByteArray("01,FILES SCRATCHED,02,00");
    QTest::newRow("scratch several") << QByteArray("S0:GAME,GIANA,NOPE") << 1
                                     << QByteArray("01,FILES SCRATCHED,02,00");
    QTest::newRow("scratch missing") << QByteArray("S:NOPE") << 62 << QByteArray("62,FILE NOT FOUND,00,00");
    // The file exists as the new name, and that is checked before anything else about the pair, so
    // renaming it to itself answers 63.
    QTest::newRow("rename onto existing") << QByteArray("R:GAME=GAME") << 63 << QByteArray("63,FILE EXISTS,00,00");
    QTest::newRow("unsafe name") << QByteArray("R:GAME=../GAME") << 33 << QByteArray("33,SYNTAX ERROR,00,00");
    QTest::newRow("validate") << QByteArray("V") << 98 << QByteArray("98,NOT IMPLEMENTED,00,00");
    QTest::newRow("unknown") << QByteArray("XYZ") << 39 << QByteArray("39,SYNTAX ERROR,00,00");
    QTest::newRow("memory write with NULs") << QByteArray("M-W") + bytes({0, 5, 2, 0, 0}) << 0 << QByteArray("00,OK,00,00");
    QTest::newRow("device address") << QByteArray("U0>9") << 0 << QByteArray("00,OK,00,00");
    // The raw byte 13 passes through the frame and the decoder too; nothing on that way may treat
    // it as a line end.
    QTest::newRow("device address as a byte") << QByteArray("U0>") + bytes({13}) << 0 << QByteArray("00,OK,00,00");
}

void tst_DosCommands::statusThroughTheBoardsFrames()
{
    QFETCH(QByteArray, command);
    QFETCH(int, code);
    QFETCH(QByteArray, text);

    m_folder->write(QStringLiteral("GAME"), "game");
    m_folder->write(QStringLiteral("giana"), "giana");
    RequestDecoder decoder(*m_channels);
    // A buffer in memory takes the place of the serial port, so what the decoder writes can be
    // read back byte by byte.
    QBuffer port;
    QVERIFY(port.open(QIODevice::WriteOnly));
    decoder.setPort(&port);
    decoder.setConnected(true);
    DecoderListener listener(decoder);
    // From here on Channels reports to this listener, and its output goes through the decoder into
    // the buffer.
    attach(*m_channels, &listener);

    // Whatever the decoder wrote since the last call.
    auto take = [&port]() {
        const QByteArray written = port.data();
        // Emptying the buffer is not enough: the write position would stay behind the end and the
        // next answer would follow a gap, so it is set back to 0 as well.
        port.buffer().clear();
        port.seek(0);
        return written;
    };

    // Clear the status left by start-up, then send the command: the command itself is not answered.
    decoder.receive(openFrame(15, QByteArray()));
    // Discards the reply to the opening status query, which depends on the start-up state and is
    // not part of the row.
    take();
    decoder.receive(openFrame(15, command));
    QCOMPARE(take().toHex(), QByteArray());

    // Opening channel 15 without a command asks for the status. The reply is three bytes, '>', the
    // code and CR; for a missing file that is '>', 62, CR.
    decoder.receive(openFrame(15, QByteArray()));
    QCOMPARE(take().toHex(), bytes({'>', code, '\r'}).toHex());
    // The board asks for the text by sending the code back after an 'E'. The answer comes between
    // a colon and a CR.
    decoder.receive(bytes({'E', code}));
    QCOMPARE(take(), ':' + text + '\r');

    // Reading the status cleared it.
    decoder.receive(openFrame(15, QByteArray("\r")));
    // A frame holding just a CR counts as a status query too, not as an unknown command, and now
    // gives 0.
    QCOMPARE(take().toHex(), bytes({'>', 0, '\r'}).toHex());
    // The local listener and decoder are about to go out of scope, so Channels gets back the
    // listener that lives until cleanup().
    attach(*m_channels, m_listener);
}

// Runs the tests with a core application, so no display is needed. The moc file is included after
// it because the test class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_DosCommands)
#include "tst_doscommands.moc"

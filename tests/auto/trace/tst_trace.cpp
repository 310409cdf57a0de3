// Tests of recording and replaying the board's traffic: sessions over a pseudo-terminal recorded and replayed
// against fresh hosts, a changed file named at its record, traces without file data, damaged traces, and
// recordings that cannot be written.
#include "boardplayer.h"
#include "folderfixture.h"
#include "iec/drive.h"
#include "iec/trace.h"
#include "iec/tracerecorder.h"
#include "iec/tracereplayer.h"
#include "ptypair.h"
#include "settingsstore.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The size matters to the tests: 700 is 0x02BC, the number sought in the size answer "S\x02\xbc",
// and it spans several chunks, so that offset 600 falls in the third.
const QByteArray gameBytes = FolderFixture::pattern(700, 3);
// Text no trace may show when file data is left out.
const QByteArray secretText = QByteArrayLiteral("SECRET-LETTER-TO-AUNT-EDNA");
// 26 bytes of text and 400 of pattern, 426 in all. It has to stand below secretText: constants of
// one source file are initialised in the order they are written.
const QByteArray savedBytes = secretText + FolderFixture::pattern(400, 9);

// The program's drive serving the far end of a pseudo-terminal from a private settings store.
class TracedDrive
{
public:
    // Starts the host at once, so the folder must be filled and copied before this runs. The
    // settings go into the store first because the drive takes port and folder from there before
    // it starts.
    TracedDrive(const QString& slavePath, const QString& folder, bool keepData)
    {
        store.set(QStringLiteral("portName"), slavePath);
        store.set(QStringLiteral("imageDirectory"), folder);
        // The setting is stored the other way round: keepData true becomes false here.
        store.set(QStringLiteral("traceLeavesFileDataOut"), !keepData);
        auto settings = store.open();
        drive.readSettings(*settings);
        drive.start();
    }

    // Members are destroyed in reverse order, so the drive goes before the store it was set up
    // from. Keep the store declared first.
    SettingsStore store;
    Drive drive;
};

// Handed to the board's reads as a callback. The host is created on the test's own thread, so its
// events have to be handled while the board's side waits, or the answer waited for would not come.
// One call spends about 5 ms at most on pending events.
void pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Reads the status the way a board does: a status open, then the text for its code.
QByteArray readStatus(PtyPair& pty)
{
    // Each failure on the way answers an empty array, which no caller's startsWith() check
    // accepts, so a timeout shows as a wrong status.
    if (!pty.write(WireFrames::openFrame(15, QByteArray())))
        return QByteArray();
    // The answer to the open is three bytes, and the middle one is the code. It is sent back
    // behind an "E" to ask for the text that belongs to it.
    const QByteArray open = pty.readExactly(3, 3000, pump);
    if (open.size() != 3)
        return QByteArray();
    QByteArray request("E");
    request.append(open.at(1));
    if (!pty.write(request))
        return QByteArray();
    return pty.readLine(3000, pump);
}

// Copies the files (no folders) of one folder into another.
void copyFiles(const QString& from, const QString& to)
{
    // QFile::copy() does not overwrite, so the target folder should be empty. Hidden files are not
    // listed by QDir::Files and stay behind.
    for (const QFileInfo& info : QDir(from).entryInfoList(QDir::Files))
        QFile::copy(info.filePath(), QDir(to).filePath(info.fileName()));
}

// Everything below folder by path: a file's bytes, a link's target text, a folder's mark.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> seen;
    // The System filter is what makes Qt list links that lead nowhere. Without FollowSymlinks the
    // iterator does not descend into linked folders, so a link such as sub/UP, which points back
    // to its parent, cannot send it round in circles.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QByteArray what;
        // Links have to be asked about first: isDir() and reading follow a link, so a link to a
        // folder would otherwise be noted as a plain folder, and a link turned into a copy of its
        // target would go unnoticed.
        if (info.isSymLink()) {
            what = "-> " + QFile::encodeName(info.symLinkTarget());
        } else if (info.isDir()) {
            what = "<folder>";
        } else {
            QFile file(path);
            what = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
        }
        seen.insert(QDir(folder).relativeFilePath(path), what);
    }
    return seen;
}

// A temporary folder of the process's own for the test's life: what a replay makes shows there.
class PrivateTemp
{
public:
    // The folder itself is made before TMPDIR changes, since members are initialised ahead of this
    // body, so it lies in the usual temporary place. From here on QDir::tempPath() and each
    // QTemporaryDir made without a template lead into it. Create other temporary folders of a test
    // first, or they show up in entries().
    PrivateTemp()
        : m_before(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
    }
    // Runs before the members are destroyed, so TMPDIR no longer names the folder when m_dir
    // removes it.
    ~PrivateTemp() { qputenv("TMPDIR", m_before); }
    // Sorted by name, as QDir does by default; a comparison needs its expected list in the same
    // order.
    QStringList entries() const { return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }

private:
    QTemporaryDir m_dir;
    QByteArray m_before;
};

} // namespace

// The first five tests record a live host and replay the trace against a copy of the folder taken
// beforehand; the others write traces by hand or drive the recorder alone. Where a test must prove
// that the replay notices something, it alters the trace or the folder and expects the difference
// at one certain record.
class tst_Trace : public QObject
{
    Q_OBJECT

private slots:
    void recordedSessionReplaysWithoutDifference_data();
    void recordedSessionReplaysWithoutDifference();
    void changedFileIsNamedAtItsRecord_data();
    void changedFileIsNamedAtItsRecord();
    void leftOutDataReplaysAgainstRebuiltFolder();
    void lostPortAndReconnectionReplay();
    void settingsChangedWhileRecording_data();
    void settingsChangedWhileRecording();
    void damagedTraceReportsItsLine_data();
    void damagedTraceReportsItsLine();
    void formatRoundTrip();
    void commandExitCodes_data();
    void commandExitCodes();
    void recordingThatCannotBeWritten();
    void boundedBufferAccountsForEveryRecord();
    void replayStaysInsideItsCopy();
    void hostileHeaderIsRefused_data();
    void hostileHeaderIsRefused();
    void killedReplaysLeftoversGoWithTheNext();

private:
    // Records a session (LOAD, listing, SAVE, DOS command, status reads) in a fresh folder, keeping a copy of
    // the folder as it was before; answers the trace's path.
    // midConnection: the recording starts once the board is connected, as one from the window does.
    QString recordSession(QTemporaryDir& root, bool keepData, bool midConnection = false);
};

// Answers an empty string when any step fails, so callers check it before they read the trace. The
// session is chosen to change the folder: it adds NOTES.PRG and removes OLD.PRG, and a replay on
// the wrong starting state would show differences.
QString tst_Trace::recordSession(QTemporaryDir& root, bool keepData, bool midConnection)
{
    const QString pristine = root.filePath(QStringLiteral("pristine"));
    QDir().mkpath(pristine);
    const QString tracePath = root.filePath(QStringLiteral("session.trace"));
    FolderFixture folder;
    folder.write(QStringLiteral("GAME.PRG"), gameBytes);
    folder.write(QStringLiteral("OLD.PRG"), FolderFixture::pattern(30, 1));
    // Has to happen before the host runs: a replay needs the files as they were at the first
    // record, with OLD.PRG and without NOTES.PRG.
    copyFiles(folder.path(), pristine);

    PtyPair pty;
    if (!pty.isValid())
        return QString();
    TracedDrive host(pty.slavePath(), folder.path(), keepData);
    // Started ahead of the board's connection, so that the handshake becomes the first two
    // records.
    if (!midConnection && !host.drive.startRecording(tracePath))
        return QString();
    BoardPlayer board(pty, pump);
    // From here played gathers the outcome: after the first failure the && chain skips the
    // remaining steps, which would only wait for answers that do not come.
    bool played = board.connect(5000) >= 0;
    if (midConnection && !(played && host.drive.startRecording(tracePath)))
        return QString();
    played = played && board.load("GAME.PRG") == gameBytes;
    played = played && board.listing(50).size() >= 3;
    played = played && board.save("NOTES.PRG", savedBytes, 100);
    played = played && readStatus(pty).startsWith(":00,OK");
    played = played && pty.write(WireFrames::openFrame(15, "S:OLD.PRG"));
    played = played && readStatus(pty).startsWith(":01,FILES SCRATCHED");
    // Reading the file back proves that the save arrived whole, and puts the secret text into the
    // traffic from the host as well as into that from the board.
    played = played && board.load("NOTES.PRG") == savedBytes;
    // stopRecording() stands first in the condition so that it runs even when the session failed;
    // with the operands swapped, a failed session would leave the recording open.
    if (!host.drive.stopRecording() || !played) {
        qWarning() << "the session stopped:" << board.fault;
        return QString();
    }
    return tracePath;
}

void tst_Trace::recordedSessionReplaysWithoutDifference_data()
{
    // The two columns are independent, so the four rows are all combinations of them.
    QTest::addColumn<bool>("keepData");
    QTest::addColumn<bool>("midConnection");
    QTest::newRow("file data kept") << true << false;
    QTest::newRow("file data left out") << false << false;
    QTest::newRow("started mid-connection, file data kept") << true << true;
    QTest::newRow("started mid-connection, file data left out") << false << true;
}

void tst_Trace::recordedSessionReplaysWithoutDifference()
{
    QFETCH(bool, keepData);
    QFETCH(bool, midConnection);
    QTemporaryDir root;
    const QString tracePath = recordSession(root, keepData, midConnection);
    QVERIFY2(!tracePath.isEmpty(), "the session could not be played and recorded");

    const Trace::ReadResult trace = Trace::readTrace(tracePath);
    QVERIFY2(trace.ok, qPrintable(trace.error));
    QCOMPARE(trace.header.fileDataKept, keepData);
    QCOMPARE(trace.header.connected, midConnection);
    QVERIFY(!trace.header.programVersion.isEmpty());
    // The handshake in both directions opens the trace, unless the board was connected already.
    QCOMPARE(trace.records.first().direction, Trace::Direction::In);
    // Compared with !midConnection rather than just verified, so a trace begun in mid-connection
    // is also shown not to hold a handshake.
    QCOMPARE(trace.records.first().bytes.startsWith("connect_arduino:2"), !midConnection);
    QCOMPARE(trace.records.at(1).bytes.startsWith("OK>8|5|4|3|7|2|"), !midConnection);

    QFile file(tracePath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The raw text is searched, not the parsed records, since it is the file a user would hand on.
    // Eight bytes are sought and not the whole data, because one record carries only a chunk of
    // it. In hex, "SECRET-L" reads 53 45 43 52 45 54 2d 4c.
    const QByteArray text = file.readAll();
    // Neither the SAVE's data nor the LOAD's, where file data is left out.
    for (const QByteArray& data : {secretText.left(8), gameBytes.mid(100, 8)})
        QCOMPARE(text.contains(data.toHex(' ')), keepData);
    // The same eight bytes once more as plain letters, for the printable column beside the hex:
    // leaving data out of one column only would still give it away.
    QCOMPARE(text.contains(secretText.left(8)), keepData);

    const TraceReplay::Result result = TraceReplay::replay(trace, root.filePath(QStringLiteral("pristine")));
    QVERIFY2(result.ok, qPrintable(result.report()));
    // A replay that stopped early without a difference would pass the check above; this one
    // demands that it reached the last record.
    QCOMPARE(result.recordsPlayed, trace.records.size());
    // The replay works on a copy: the SAVE and the scratch of the trace left the given folder alone.
    QVERIFY(QFile::exists(root.filePath(QStringLiteral("pristine/OLD.PRG"))));
    QVERIFY(!QFile::exists(root.filePath(QStringLiteral("pristine/NOTES.PRG"))));
}

void tst_Trace::changedFileIsNamedAtItsRecord_data()
{
    // The offsets cover both ends of the file and its middle. With data left out the replay has
    // only a hash of the chunk to go by, yet must name the same record.
    QTest::addColumn<bool>("keepData");
    QTest::addColumn<int>("offset");
    QTest::newRow("first byte, data kept") << true << 0;
    QTest::newRow("byte in the third chunk, data kept") << true << 600;
    QTest::newRow("byte in the third chunk, data left out") << false << 600;
    QTest::newRow("last byte, data left out") << false << int(gameBytes.size() - 1);
}

void tst_Trace::changedFileIsNamedAtItsRecord()
{
    QFETCH(bool, keepData);
    QFETCH(int, offset);
    QTemporaryDir root;
    const QString tracePath = recordSession(root, keepData);
    QVERIFY2(!tracePath.isEmpty(), "the session could not be played and recorded");
    const Trace::ReadResult trace = Trace::readTrace(tracePath);
    QVERIFY(trace.ok);

    // The record that carries the changed byte: the answers to the first LOAD's chunk requests, in order.
    int expected = 0;
    // File bytes delivered up to and including the record looked at. If the answers carried 254,
    // 254 and 192 bytes, the sums would be 254, 508 and 700; for offset 600 the third is the first
    // to exceed it.
    int fileOffset = 0;
    // Expected doubles as the stop sign: it stays 0 until the record is found. The first LOAD is
    // the first file transfer of the session, so counting from the start of the trace counts bytes
    // of GAME.PRG.
    for (int i = 0; i < trace.records.size() && expected == 0; ++i) {
        const QByteArray& bytes = trace.records.at(i).bytes;
        // A chunk is a 'B' or 'E' frame whose second byte counts the data behind it, so the frame
        // is that count plus two bytes long. The cast is needed because a char may be signed: a
        // count of 254 would come out as -2. Left-out data keeps its length in the record, so the
        // test works for such traces too.
        if (trace.records.at(i).direction != Trace::Direction::Out || bytes.size() < 3
            || (bytes.at(0) != 'B' && bytes.at(0) != 'E') || static_cast<unsigned char>(bytes.at(1)) + 2 != bytes.size())
            continue;
        fileOffset += bytes.size() - 2;
        // Records are numbered from 1 in results and reports, while the list counts from 0. The
        // comparison is strict because offsets count from 0: byte 699 is the last of 700.
        if (fileOffset > offset)
            expected = i + 1;
    }
    QVERIFY(expected > 0);

    const QString pristine = root.filePath(QStringLiteral("pristine"));
    QByteArray changed = gameBytes;
    // Flipping one bit is sure to give another byte and leaves the size alone, so the difference
    // cannot show earlier, at the size answer.
    changed[offset] = static_cast<char>(changed.at(offset) ^ 0x40);
    QFile game(QDir(pristine).filePath(QStringLiteral("GAME.PRG")));
    QVERIFY(game.open(QIODevice::WriteOnly));
    game.write(changed);
    // Closed before the replay so that the changed bytes are on disk and not in the write buffer
    // when the folder is read.
    game.close();

    const TraceReplay::Result result = TraceReplay::replay(trace, pristine);
    QVERIFY(!result.ok);
    QCOMPARE(result.differenceRecord, expected);
    // The line is that of the trace file, which lies further down than the record's number because
    // the header comes first.
    QCOMPARE(result.differenceLine, trace.records.at(expected - 1).line);
    QVERIFY(result.recorded != result.replayed);
    const QString report = result.report();
    QVERIFY2(report.contains(QStringLiteral("record %1").arg(expected)), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("GAME.PRG is not the recorded file")), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("recorded: ")) && report.contains(QStringLiteral("replayed: ")),
             qPrintable(report));
}

void tst_Trace::leftOutDataReplaysAgainstRebuiltFolder()
{
    QTemporaryDir root;
    const QString tracePath = recordSession(root, false);
    QVERIFY2(!tracePath.isEmpty(), "the session could not be played and recorded");
    const Trace::ReadResult trace = Trace::readTrace(tracePath);
    QVERIFY(trace.ok);
    // GAME.PRG and OLD.PRG. NOTES.PRG is missing since the header describes the folder as it was
    // when the recording began.
    QCOMPARE(trace.header.files.size(), 2);

    // An empty folder path asks the replay to build a folder from the sizes and names in the
    // header. The contents cannot be the real ones, so this works only if left-out data is not
    // held against them.
    const TraceReplay::Result result = TraceReplay::replay(trace, QString());
    QVERIFY2(result.ok, qPrintable(result.report()));
    QVERIFY(result.report().contains(QStringLiteral("built from the trace's header")));

    // Sizes still count in a rebuilt folder: a file recorded one byte longer shows at the size answer.
    Trace::ReadResult longer = trace;
    // Changes the header of a copy only; the records stay the recorded ones, so their indexes
    // agree with those of trace below.
    for (Trace::FileEntry& entry : longer.header.files) {
        if (entry.path == QLatin1String("GAME.PRG"))
            entry.size += 1;
    }
    const TraceReplay::Result differs = TraceReplay::replay(longer, QString());
    QVERIFY(!differs.ok);
    const Trace::Record& at = trace.records.at(differs.differenceRecord - 1);
    // 0x02BC is 700, high byte first. The rebuilt file has 701 bytes, so the replayed host answers
    // 02 BD here, before any data is asked for.
    QCOMPARE(at.bytes, QByteArray("S\x02\xbc", 3));
}

void tst_Trace::lostPortAndReconnectionReplay()
{
    QTemporaryDir root;
    const QString pristine = root.filePath(QStringLiteral("pristine"));
    QDir().mkpath(pristine);
    const QString tracePath = root.filePath(QStringLiteral("lost.trace"));
    {
        // The block ends the host, the pseudo-terminal and the served folder before the trace is
        // read; the replay has only the trace and the pristine copy to work from.
        FolderFixture folder;
        folder.write(QStringLiteral("GAME.PRG"), gameBytes);
        copyFiles(folder.path(), pristine);
        PtyPair pty;
        QVERIFY(pty.isValid());
        TracedDrive host(pty.slavePath(), folder.path(), false);
        QVERIFY(host.drive.startRecording(tracePath));
        BoardPlayer board(pty, pump);
        QVERIFY(board.connect(5000) >= 0);
        // A SAVE cut off by the loss of the port: the host must drop it, and the replay must too.
        QCOMPARE(board.openWrite("HALF.PRG"), 0);
        QVERIFY(board.writeData(FolderFixture::pattern(300)));
        // The frames have been taken in when a request behind them is answered.
        QVERIFY(board.size() >= 0);
        QCOMPARE(host.drive.channels().openState(), Channels::FileWriting);
        // The loss is reported by hand, for the pseudo-terminal itself stays up. This lets the
        // host open the same port again on the next line and the board connect anew.
        host.drive.link().portLost(host.drive.port().portName(), QStringLiteral("unplugged"));
        QVERIFY(host.drive.link().openPort());
        QVERIFY(board.connect(5000) >= 0);
        // The board's close after it is back: nothing is open any more.
        QCOMPARE(board.close(), QByteArray("C\x08", 2));
        QCOMPARE(board.load("GAME.PRG"), gameBytes);
        QCOMPARE(board.listing(20).size(), 3); // the header, GAME.PRG and BLOCKS FREE.
        QVERIFY(host.drive.stopRecording());
        // GAME.PRG must be the only file left: a save that was not closed by the board leaves
        // nothing behind, which the three lines of the listing show as well.
        QVERIFY2(!QFile::exists(folder.filePath(QStringLiteral("HALF.PRG"))), "the cut-off save was kept");
    }
    const Trace::ReadResult trace = Trace::readTrace(tracePath);
    QVERIFY(trace.ok);
    bool sawLoss = false;
    for (const Trace::Record& record : trace.records)
        sawLoss = sawLoss || (record.direction == Trace::Direction::Event && record.event == Trace::EventKind::PortLost);
    QVERIFY2(sawLoss, "the loss of the port is not in the trace");

    const TraceReplay::Result result = TraceReplay::replay(trace, pristine);
    QVERIFY2(result.ok, qPrintable(result.report()));

    // Without the loss, the replayed host keeps the save open, and the close completes it: a difference.
    Trace::ReadResult withoutLoss = trace;
    // Removing a record moves the next one into its place, hence the step back. With i at 4,
    // record 4 goes, i drops to 3 and the loop raises it to 4 again, where the former record 5 now
    // is.
    for (int i = 0; i < withoutLoss.records.size(); ++i) {
        if (withoutLoss.records.at(i).direction == Trace::Direction::Event)
            withoutLoss.records.removeAt(i--);
    }
    // Guards the check above: if the replay ignored events, the unaltered trace might pass for the
    // wrong reason.
    QVERIFY(!TraceReplay::replay(withoutLoss, pristine).ok);
}

void tst_Trace::settingsChangedWhileRecording_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("answer");
    // What the board asks after the change, and what the changed setting makes the host answer.
    QTest::newRow("write protection on") << "write-protect" << QByteArray(">\x1a\r", 3);
    // The answer to a close carries the device number in its second byte: it is 8 in the test of
    // the lost port and must be 9 after the change.
    QTest::newRow("device number 9") << "device" << QByteArray("C\x09", 2);
}

void tst_Trace::settingsChangedWhileRecording()
{
    QFETCH(QString, change);
    QFETCH(QByteArray, answer);
    QTemporaryDir root;
    const QString pristine = root.filePath(QStringLiteral("pristine"));
    QDir().mkpath(pristine);
    const QString tracePath = root.filePath(QStringLiteral("settings.trace"));
    {
        FolderFixture folder;
        folder.write(QStringLiteral("GAME.PRG"), gameBytes);
        copyFiles(folder.path(), pristine);
        PtyPair pty;
        QVERIFY(pty.isValid());
        TracedDrive host(pty.slavePath(), folder.path(), false);
        // Recording begins before the change, so the header holds the old setting, and only an
        // event among the records can tell the replay of the new one.
        QVERIFY(host.drive.startRecording(tracePath));
        BoardPlayer board(pty, pump);
        QVERIFY(board.connect(5000) >= 0);
        if (change == QLatin1String("write-protect")) {
            host.drive.setWriteProtected(true);
            QVERIFY(pty.write(WireFrames::openFrame(1, "NEW.PRG")));
            QCOMPARE(pty.readExactly(3, 3000, pump), answer);
        } else {
            // The settings are copied, changed in one field and applied as a whole, so nothing but
            // the device number differs from what the header says.
            AppSettings changed = host.drive.settings();
            changed.deviceNumber = 9;
            host.drive.applySettings(changed);
            QCOMPARE(board.close(), answer);
        }
        QVERIFY(host.drive.stopRecording());
    }
    const Trace::ReadResult trace = Trace::readTrace(tracePath);
    QVERIFY(trace.ok);
    const TraceReplay::Result result = TraceReplay::replay(trace, pristine);
    QVERIFY2(result.ok, qPrintable(result.report()));

    // Without the change the replayed host answers as before it: the difference is at that answer.
    Trace::ReadResult unchanged = trace;
    // Both fields are checked because event has a value in records of bytes too, where it means
    // nothing; the direction tells which records are events.
    for (int i = 0; i < unchanged.records.size(); ++i) {
        if (unchanged.records.at(i).event == Trace::EventKind::Setting
            && unchanged.records.at(i).direction == Trace::Direction::Event)
            unchanged.records.removeAt(i--);
    }
    // Exactly one record may be gone: a change of one setting is recorded once.
    QCOMPARE(unchanged.records.size(), trace.records.size() - 1);
    const TraceReplay::Result differs = TraceReplay::replay(unchanged, pristine);
    QVERIFY(!differs.ok);
    // The index goes into the shortened list, for the replay counted its records; in trace the
    // same answer sits one place later.
    QCOMPARE(unchanged.records.at(differs.differenceRecord - 1).bytes, answer);
}

void tst_Trace::damagedTraceReportsItsLine_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");

    const QByteArray head = "# VELDRIN board traffic\n# format 1\n# device 8\n\n";
    const QByteArray good = "         10 in    43  |C|\n";
    QTest::newRow("byte that is no hex") << head + good + "         20 out   43 zz  |C.|\n" << 6 << "no byte in hex";
    QTest::newRow("three-digit byte") << head + "         20 in    4f 123  |O.|\n" << 5 << "no byte in hex";
    QTest::newRow("unknown direction") << head + good + good + "         30 sideways 43  |C|\n" << 7 << "no direction";
    QTest::newRow("time that is no number") << head + "        1x0 in    43  |C|\n" << 5 << "time stamp";
    QTest::newRow("negative time") << head + "        -10 in    43  |C|\n" << 5 << "time stamp";
    QTest::newRow("record without bytes") << head + "         10 in      |C|\n" << 5 << "holds no bytes";
    QTest::newRow("cut off after the time") << head + "         10\n" << 5 << "a time, a direction";
    QTest::newRow("unknown event") << head + "         10 event melted\n" << 5 << "no event";
    QTest::newRow("left-out bytes without hash") << head + "         10 out   42 fe *254:  |B.|\n" << 5 << "left-out";
    QTest::newRow("left-out bytes of no size") << head + "         10 out   42 00 *0:da39a3ee5e6b4b0d3255bfef95601890afd80709\n"
                                               << 5 << "left-out";
    // A short line must not be able to claim a huge block: taken at its word, this one would have
    // the reader set aside some 100 MB for a single record.
    QTest::newRow("huge left-out count")
        << head + "         10 out   42 *99999999:da39a3ee5e6b4b0d3255bfef95601890afd80709\n" << 5 << "left-out";
    QTest::newRow("header file line without hash") << QByteArray("# VELDRIN board traffic\n# format 1\n# file 12 GAME\n")
                                                   << 3 << "\"file\" line";
    QTest::newRow("header with a later format") << QByteArray("# VELDRIN board traffic\n# format 9\n") << 2 << "format 9";
    QTest::newRow("no title") << QByteArray("         10 in    43  |C|\n") << 1 << "no trace";
    QTest::newRow("empty file") << QByteArray() << 1 << "empty";
    // The reason must be the length and not the bad hex, so the length has to be looked at before
    // the content.
    QTest::newRow("overlong line") << head + "         10 in    " + QByteArray(20000, 'a') + '\n' << 5 << "longer than";
    // The length is given because the text begins with a zero byte, where a plain C string would
    // end.
    QTest::newRow("binary garbage") << head + QByteArray("\x00\xff\x10 in \x01", 7) + '\n' << 5 << "time stamp";
}

void tst_Trace::damagedTraceReportsItsLine()
{
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(QString, reason);

    const Trace::ReadResult read = Trace::parseTrace(text);
    QVERIFY(!read.ok);
    QCOMPARE(read.errorLine, line);
    QVERIFY2(read.error.contains(reason), qPrintable(read.error));

    // A failed read is handed on as it is: the replay has to refuse it without playing the records
    // that were read before the damage, and pass the line number on to its report.
    const TraceReplay::Result replayed = TraceReplay::replay(read, QString());
    QVERIFY(!replayed.ok);
    QCOMPARE(replayed.recordsPlayed, 0);
    QVERIFY2(replayed.report().contains(QStringLiteral("line %1").arg(line)), qPrintable(replayed.report()));
}

void tst_Trace::formatRoundTrip()
{
    // The flags are all set to true and compared with true, so a flag lost on the way shows up if
    // it falls back to false.
    Trace::Header header;
    header.programVersion = QStringLiteral("1.2.3");
    header.deviceNumber = 9;
    header.pins = {6, 5, 4, 8, 3};
    header.imageFilters = QStringLiteral("*.D64, *.PRG");
    header.showDirectories = true;
    header.writeProtected = true;
    header.browseWholeFileSystem = true;
    header.writableImages = true;
    // A line break and a percent sign in a name: the header is made of lines, so both have to be
    // written in another form and come back unchanged.
    header.folderName = QStringLiteral("my games\n%");
    header.currentFolder = QStringLiteral("sub dir/ä");
    // A folder entry has no size and no hash. The second path holds a blank and a '|', which also
    // separate the parts of a trace line.
    header.files = {{QStringLiteral("sub dir"), 0, QByteArray(), true},
                    {QStringLiteral("sub dir/a b|c.prg"), 12, QByteArray(40, 'a'), false}};

    Trace::Record in;
    in.micros = 1234567;
    in.bytes = QByteArray("W\x07\0\0\0\0\0", 7);
    // Bytes 2 to 6 are left out: five bytes from offset 2, with the hash of five letters in their
    // stead. The seven bytes of the record are its two leading ones plus these five.
    in.omitted = {{2, 5, Trace::sha1Hex("hello")}};
    Trace::Record out;
    out.direction = Trace::Direction::Out;
    out.micros = 1234999;
    // Begins with '|', the mark that frames the printable column, and ends with a blank, which
    // trimming a line could lose. The length is given because of the zero byte.
    out.bytes = QByteArray("|\x00\x7f\r ", 5);
    Trace::Record event;
    event.direction = Trace::Direction::Event;
    event.event = Trace::EventKind::PortLost;
    // Unlike a folder name, the detail is text to be read, so its line break is not restored: it
    // comes back as a blank.
    event.detail = QStringLiteral("gone\nfor good");

    const QByteArray text = Trace::formatHeader(header) + Trace::formatRecord(in) + Trace::formatRecord(out)
        + Trace::formatRecord(event);
    const Trace::ReadResult read = Trace::parseTrace(text);
    QVERIFY2(read.ok, qPrintable(QStringLiteral("line %1: %2").arg(read.errorLine).arg(read.error)));
    QCOMPARE(read.header.deviceNumber, header.deviceNumber);
    QCOMPARE(read.header.pins, header.pins);
    QCOMPARE(read.header.imageFilters, header.imageFilters);
    QCOMPARE(read.header.showDirectories, true);
    QCOMPARE(read.header.writeProtected, true);
    QCOMPARE(read.header.browseWholeFileSystem, true);
    QCOMPARE(read.header.writableImages, true);
    QCOMPARE(read.header.folderName, header.folderName);
    QCOMPARE(read.header.currentFolder, header.currentFolder);
    QCOMPARE(read.header.files.size(), 2);
    QCOMPARE(read.header.files.at(1).path, header.files.at(1).path);
    QCOMPARE(read.header.files.at(1).size, 12);
    QVERIFY(read.header.files.at(0).isFolder);
    QCOMPARE(read.records.size(), 3);
    QCOMPARE(read.records.at(0).micros, in.micros);
    // Only the length is compared: the left-out content cannot come back from a hash, but later
    // sizes and offsets depend on the record keeping its seven bytes.
    QCOMPARE(read.records.at(0).bytes.size(), 7);
    QCOMPARE(read.records.at(0).omitted.size(), 1);
    QCOMPARE(read.records.at(0).omitted.at(0).sha1Hex, Trace::sha1Hex("hello"));
    QCOMPARE(read.records.at(1).bytes, out.bytes);
    QCOMPARE(read.records.at(2).event, Trace::EventKind::PortLost);
    QCOMPARE(read.records.at(2).detail, QStringLiteral("gone for good"));
    // One record per line, readable: the printable text stands beside the hex.
    QVERIFY(text.contains("7c 00 7f 0d 20  ||... |\n"));
}

void tst_Trace::commandExitCodes_data()
{
    // The exit codes are 0 for a replay without a difference, 1 for a difference and 2 for a trace
    // that could not be read, so scripts can tell a changed host from a bad file.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    const QByteArray head = "# VELDRIN board traffic\n# format 1\n# device 8\n\n";
    Trace::Record connect;
    // The direction is left at its default, which is the board's side.
    connect.bytes = "connect_arduino:2\r";
    Trace::Record accept;
    accept.direction = Trace::Direction::Out;
    // A moment long past, so a replayed host that looked at the real clock could not give this
    // reply; it has to take the moment from the record.
    accept.bytes = "OK>8|5|4|3|7|2|1999-12-31.23:59:58\r";
    Trace::Record refuse = accept;
    refuse.bytes = "NOK>\r";
    // Record 1 is the connection, record 2 the host's reply, which is why the refused variant
    // differs at 2.
    QTest::newRow("same") << head + Trace::formatRecord(connect) + Trace::formatRecord(accept) << 0
                          << "without a difference";
    QTest::newRow("different") << head + Trace::formatRecord(connect) + Trace::formatRecord(refuse) << 1
                               << "First difference at record 2";
    // The replayed host takes the recorded reply's JiffyDOS setting along with its moment.
    Trace::Record acceptWithoutJiffy = accept;
    acceptWithoutJiffy.bytes = "OK>8|5|4|3|7|2|1999-12-31.23:59:58|0\r";
    QTest::newRow("JiffyDOS off") << head + Trace::formatRecord(connect) + Trace::formatRecord(acceptWithoutJiffy)
                                  << 0 << "without a difference";
    QTest::newRow("damaged") << head + "  12 in   4" << 2 << "line 5";
    // An empty text means that the test does not create the file at all.
    QTest::newRow("missing") << QByteArray() << 2 << "cannot open";
}

void tst_Trace::commandExitCodes()
{
    QFETCH(QByteArray, text);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("t.trace"));
    if (!text.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QString output;
    QTextStream out(&output);
    QCOMPARE(int(TraceReplay::replayCommand(path, QString(), out)), exitCode);
    QVERIFY2(output.contains(said), qPrintable(output));
}

void tst_Trace::recordingThatCannotBeWritten()
{
    TraceRecorder recorder;
    QString why;
    // The recorder does not create missing folders, and the message has to name the path so that
    // the user knows which file was meant.
    QVERIFY(!recorder.start(QStringLiteral("/nonexistent-folder/x.trace"), Trace::Header(), &why));
    QVERIFY2(why.contains(QStringLiteral("/nonexistent-folder/x.trace")), qPrintable(why));
    QVERIFY(!recorder.isRecording());

    // A disk that fills up: the header fits in the first write's buffer only on a device that takes it.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    // On Linux this device opens normally and fails each write for lack of space. Depending on
    // when the header leaves the buffer, the failure shows in start() or only in stop(); either
    // way it must be reported.
    const bool started = recorder.start(QStringLiteral("/dev/full"), Trace::Header(), &why);
    if (started) {
        recorder.received(QByteArray(1000, 'R'));
        QVERIFY(!recorder.stop());
        QVERIFY(!recorder.error().isEmpty());
    } else {
        QVERIFY(!why.isEmpty());
    }
}

void tst_Trace::boundedBufferAccountsForEveryRecord()
{
    // Far more than the buffer holds, as fast as the request path can append: whatever the writer keeps up
    // with, every record is either in the trace or counted in a "dropped" record.
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("burst.trace"));
    TraceRecorder recorder;
    QVERIFY(recorder.start(path, Trace::Header()));
    const QByteArray chunk(400, 'R');
    // Three times the buffer's limit in data alone, cut into chunks of 400 bytes. Being tied to
    // the constant, the test still overruns the buffer when its size is changed.
    const int appended = int(3 * TraceRecorder::maxBufferedBytes / chunk.size());
    for (int i = 0; i < appended; ++i)
        recorder.received(chunk);
    QVERIFY(recorder.stop());

    const Trace::ReadResult read = Trace::readTrace(path);
    QVERIFY2(read.ok, qPrintable(read.error));
    // Counts written records as one each and adds the number in each "dropped" record. With 100
    // appended, 60 written and two gaps of 25 and 15, the sum is 100 again.
    qint64 accounted = 0;
    for (const Trace::Record& record : read.records) {
        if (record.direction == Trace::Direction::Event) {
            QCOMPARE(record.event, Trace::EventKind::Dropped);
            // The detail has to be a bare number: toLongLong() answers 0 for anything else, and
            // the sum below would then fall short.
            accounted += record.detail.toLongLong();
        } else {
            QCOMPARE(record.bytes, chunk);
            ++accounted;
        }
    }
    QCOMPARE(accounted, qint64(appended));
}


// A folder whose links lead in, out and nowhere, and a trace that goes through each link and saves there:
// nothing outside the folder changes, nor the folder itself, and the replay says which links it did not copy
// as they are.
void tst_Trace::replayStaysInsideItsCopy()
{
    QTemporaryDir root;
    const QString outside = root.filePath(QStringLiteral("outside"));
    const QString served = root.filePath(QStringLiteral("served"));
    QVERIFY(QDir().mkpath(outside + QStringLiteral("/deeper")));
    QVERIFY(QDir().mkpath(served + QStringLiteral("/sub")));
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(write(outside + QStringLiteral("/VICTIM.PRG"), "precious"));
    QVERIFY(write(outside + QStringLiteral("/deeper/VICTIM.PRG"), "precious too"));
    QVERIFY(write(served + QStringLiteral("/GAME.PRG"), gameBytes));
    QVERIFY(write(served + QStringLiteral("/sub/A.PRG"), "inside"));
    // Pairs of link name and target. SNEAKY goes into sub, back, and up once more to reach
    // outside. For sub/UPUP the text alone misleads: shortened as text, ../sub/UP/.. gives sub,
    // inside the folder. Followed step by step, UP leads to the served folder and the last ".." to
    // the one above it, so links must be resolved, not shortened.
    const QList<QPair<QString, QString>> links = {
        {QStringLiteral("ABSLINK"), outside},
        {QStringLiteral("ABSFILE"), outside + QStringLiteral("/VICTIM.PRG")},
        {QStringLiteral("ESCAPE"), QStringLiteral("../outside")},
        {QStringLiteral("ESCFILE"), QStringLiteral("../outside/VICTIM.PRG")},
        {QStringLiteral("SNEAKY"), QStringLiteral("sub/../../outside")},
        {QStringLiteral("RELIN"), QStringLiteral("sub")},
        {QStringLiteral("RELFILE"), QStringLiteral("sub/A.PRG")},
        {QStringLiteral("ABSIN"), served + QStringLiteral("/sub")},
        {QStringLiteral("sub/UP"), QStringLiteral("..")},
        {QStringLiteral("sub/UPUP"), QStringLiteral("../sub/UP/..")},
        {QStringLiteral("BROKEN"), QStringLiteral("nowhere")},
    };
    // QFile::link() takes the target first and the link's name second. A relative target is stored
    // as it stands and counts from the folder the link is in.
    for (const auto& link : links)
        QVERIFY(QFile::link(link.second, QDir(served).filePath(link.first)));
    // Taken after the links are made, so they are part of what must not change.
    const QMap<QString, QByteArray> outsideBefore = snapshot(outside);
    const QMap<QString, QByteArray> servedBefore = snapshot(served);

    // Only the board's side: every request is played, whatever the host answers.
    QByteArray text = Trace::formatHeader(Trace::Header());
    // Records default to the board's direction, and none of the host's answers is in the trace, so
    // there is nothing to compare and the replay does not end early when a request is refused.
    const auto send = [&text](const QByteArray& bytes) {
        Trace::Record record;
        record.bytes = bytes;
        text += Trace::formatRecord(record);
    };
    // The "@:" is Commodore DOS's request to replace an existing file. The targets exist already,
    // so without it a save could be refused for that reason and prove nothing about the links.
    const auto saveAs = [&send](const QByteArray& name) {
        send(WireFrames::openFrame(1, "@:" + name));
        send(WireFrames::writeFrame("overwritten"));
        send("C");
    };
    send(WireFrames::connectString());
    // The last three paths reach a link by way of other links, first out of sub and back to the
    // top. Each element is turned into a QByteArray by the loop variable, as the list holds plain
    // strings.
    for (const QByteArray folder : {"ABSLINK", "ESCAPE", "SNEAKY", "RELIN/UP/ESCAPE", "RELIN/UPUP/ABSLINK",
                                    "ABSIN/UP/ABSLINK"}) {
        send(WireFrames::openFrame(15, "CD:" + folder));
        saveAs("VICTIM.PRG");
        send(WireFrames::openFrame(15, "CD:DEEPER"));
        saveAs("VICTIM.PRG");
        // Back to the top before the next round, since the paths of the list start there.
        send(WireFrames::openFrame(15, "CD://"));
    }
    // These links stand for files, so the save itself goes through them and no change of folder is
    // needed. Writing through BROKEN could create its missing target.
    for (const QByteArray name : {"ABSFILE", "ESCFILE", "RELFILE", "BROKEN"})
        saveAs(name);
    const Trace::ReadResult trace = Trace::parseTrace(text);
    QVERIFY2(trace.ok, qPrintable(trace.error));

    // Made after root, so that root lies elsewhere and entries() shows only what the replay makes.
    PrivateTemp temp;
    const TraceReplay::Result result = TraceReplay::replay(trace, served);
    QCOMPARE(result.recordsPlayed, trace.records.size());
    QCOMPARE(snapshot(outside), outsideBefore);
    // RELFILE points inside, so the save through it changes sub/A.PRG in the copy; in the served
    // folder that file must still read "inside".
    QCOMPARE(snapshot(served), servedBefore);
    const QString report = result.report();
    // Links to folders are left out, links to files are replaced by the file's content. In the
    // list of names that must not appear, "sub/UP " ends in a blank because "sub/UP" alone would
    // also match the report on sub/UPUP.
    for (const char* said : {"The link ABSLINK leads out of the folder: left out.",
                             "The link ESCAPE leads out of the folder: left out.",
                             "The link SNEAKY leads out of the folder: left out.",
                             "The link ABSFILE leads out of the folder: copied as the file it points to.",
                             "The link ESCFILE leads out of the folder: copied as the file it points to.",
                             // Through a link to the folder itself, ".." is the folder above it.
                             "The link sub/UPUP leads out of the folder: left out.",
                             "The link BROKEN leads nowhere: left out."})
        QVERIFY2(report.contains(QLatin1String(said)), qPrintable(report));
    // Links that stay inside are copied as links and not reported.
    for (const char* name : {"RELIN", "RELFILE", "ABSIN", "sub/UP "})
        QVERIFY2(!report.contains(QLatin1String("The link ") + QLatin1String(name)), qPrintable(report));
    // The copy is gone once replay() has returned.
    QCOMPARE(temp.entries(), QStringList());
}

void tst_Trace::hostileHeaderIsRefused_data()
{
    QTest::addColumn<QByteArray>("text"); // a trace's text; empty: the header below, built in memory
    QTest::addColumn<int>("files");       // entries of the header built in memory
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<QString>("said");
    const QByteArray head = "# VELDRIN board traffic\n# format 1\n";
    const QByteArray sha(40, 'a');
    QByteArray million = head;
    // A line takes at most 58 bytes: 9 up to the hash, 40 for it, 2 for " F", up to 6 digits and
    // the line end. A million of them stay below the 70 million reserved, so the text is not moved
    // while it grows.
    million.reserve(70 * 1000 * 1000);
    for (int i = 0; i < 1000 * 1000; ++i)
        million += "# file 1 " + sha + " F" + QByteArray::number(i) + '\n';
    million += "\n";
    QTest::newRow("a million entries") << million << 0 << qint64(0) << "describes more than 20000 entries";
    // One entry above the limit. This header does not pass through the parser, so the replay has
    // to count for itself.
    QTest::newRow("too many entries in memory") << QByteArray() << TraceReplay::maxCopyEntries + 1 << qint64(1)
                                                << "describes more than 20000 entries";
    // Each file alone is within the limit, and two together reach it exactly: 2 times 1073741824
    // is 2147483648. Only the third exceeds it, so the sizes have to be added up.
    QTest::newRow("too many bytes") << QByteArray() << 3 << TraceReplay::maxCopyBytes / 2
                                    << "hold more than 2147483648 bytes";
    // The first entry is a proper one, so the check must cover all entries before the first is
    // created.
    QTest::newRow("outside the folder")
        << head + "# file 1 " + sha + " A\n# file 1 " + sha + " ../ESCAPED\n\n" << 0 << qint64(0)
        << "lies outside its folder";
}

// A header is outside input: one that would make more entries or bytes than a copied folder may hold, or
// name a place outside it, is refused before anything is made, and the replay leaves no temporary folder.
void tst_Trace::hostileHeaderIsRefused()
{
    QFETCH(QByteArray, text);
    QFETCH(int, files);
    QFETCH(qint64, fileSize);
    QFETCH(QString, said);
    Trace::ReadResult trace;
    if (text.isEmpty()) {
        // Set by hand, since no parser ran; otherwise the replay would turn the trace down as
        // unreadable, not for its size.
        trace.ok = true;
        for (int i = 0; i < files; ++i) {
            Trace::FileEntry entry;
            entry.path = QStringLiteral("F%1").arg(i);
            entry.size = fileSize;
            entry.sha1Hex = QByteArray(40, 'a');
            trace.header.files << entry;
        }
    } else {
        trace = Trace::parseTrace(text);
    }
    PrivateTemp temp;
    const TraceReplay::Result result = TraceReplay::replay(trace, QString());
    QVERIFY(!result.ok);
    QVERIFY2(result.report().contains(said), qPrintable(result.report()));
    QCOMPARE(temp.entries(), QStringList());
}

// A replay killed outright leaves its temporary folder; the next replay removes those of runs that are gone,
// never one of a replay that runs, nor anything else.
void tst_Trace::killedReplaysLeftoversGoWithTheNext()
{
    // Has to be in place before tempPath() is asked below, so that the leftovers are planted, and
    // looked for, in this folder.
    PrivateTemp temp;
    QProcess ended;
    ended.start(QStringLiteral("true"), QStringList());
    QVERIFY(ended.waitForStarted(10000));
    // Asked between start and end: QProcess forgets the number once it has noticed that the
    // process finished.
    const qint64 endedPid = ended.processId();
    // Waiting also collects the ended process; until then its number would still count as taken.
    QVERIFY(ended.waitForFinished(10000));
    QProcess alive;
    alive.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(alive.waitForStarted(10000));
    const QString tempPath = QDir::tempPath();
    const QString stale = QStringLiteral("veldrin-replay.%1.abcdef").arg(endedPid);
    // Three near misses: the right form with the number of a running process, the right beginning
    // without a number, and the number of the ended process under another beginning.
    const QStringList kept = {QStringLiteral("veldrin-replay.%1.abcdef").arg(alive.processId()),
                              QStringLiteral("veldrin-replay.notes"), QStringLiteral("other.%1.abcdef").arg(endedPid)};
    // Filled with nested folders and a file, so that removing the stale one takes more than
    // deleting an empty folder.
    for (const QString& name : QStringList{stale} + kept) {
        QVERIFY(QDir().mkpath(QDir(tempPath).filePath(name + QStringLiteral("/folder/sub"))));
        QFile file(QDir(tempPath).filePath(name + QStringLiteral("/folder/sub/F")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
    }
    Trace::ReadResult trace;
    // A trace without records is enough: the result is not looked at, only what the run does to
    // the folders beside its own.
    trace.ok = true;
    TraceReplay::replay(trace, QString());
    QStringList expected = kept;
    // Brings the names into the order in which entries() lists them.
    expected.sort();
    QCOMPARE(temp.entries(), expected);
    // Stops the sleeper now and waits for its end, since destroying a QProcess that still runs
    // would block and warn.
    alive.kill();
    alive.waitForFinished(10000);
}

// Provides a QCoreApplication, which pump() and QProcess need, without asking for a display.
QTEST_GUILESS_MAIN(tst_Trace)
#include "tst_trace.moc"

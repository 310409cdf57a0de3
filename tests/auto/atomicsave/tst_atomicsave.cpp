// Tests that a save reaches the host only when the board closes it: on the drivers and through Channels.
#include "drivers/m2idriver.h"
#include "drivers/nativefs.h"
#include "drivers/x00fs.h"
#include "drivers/hostsave.h"
#include "iec/trace.h"
#include "folderfixture.h"
#include "loadsession.h"
#include "logcapture.h"
#include "savemedia.h"

#include <QtTest>

#include <memory>

using namespace SaveMedia;

namespace {

const QString target = QStringLiteral("TARGET");
const QString other = QStringLiteral("OTHER");
const QString second = QStringLiteral("SECOND");
const QString indexName = QStringLiteral("DISK.M2I");
const QByteArray oldContents = "old contents";

// How a save on a driver ends.
enum DriverEnding { Close, NextLoad, NextSave, Unmount, Cancel, Destroy };

// How the board's save is ended at the request layer.
enum BoardEnding {
    BoardClose,
    Listing,
    LoadOther,
    CommandChannelMeanwhile, // not an ending: the save goes on and the board's close commits it
    Command,
    OtherChannel,
    Reset,
    ResetWithNotice,
    AbortSave,
    LocalUnmount,
    Destruction
};

// The file OTHER and, when asked, an old TARGET on the medium; for an index both are listed.
void writeFiles(Medium medium, const FolderFixture& folder, bool withTarget)
{
    if (medium == X00) {
        folder.write(saveName(medium, other), X00Maker::makeX00("OTHER", "other"));
        if (withTarget)
            folder.write(saveName(medium, target), X00Maker::makeX00("OLD", oldContents));
        return;
    }
    folder.write(other, "other");
    if (withTarget)
        folder.write(target, oldContents);
    if (medium == Index)
        folder.write(indexName, indexText(withTarget ? QStringList{other, target} : QStringList{other}));
}

std::unique_ptr<FileDriverBase> makeDriver(Medium medium)
{
    switch (medium) {
    case Host: {
        auto host = std::make_unique<NativeFS>();
        host->setCurrentDirectory(QDir::currentPath()); // the fixture's folder
        return host;
    }
    case Index: {
        auto m2i = std::make_unique<M2I>();
        if (!m2i->mountHostImage(indexName))
            return nullptr;
        return m2i;
    }
    case X00: {
        auto x00 = std::make_unique<x00FS>();
        x00->setCurrentDirectory(QDir::currentPath());
        return x00;
    }
    }
    return nullptr;
}

QStringList sortedWith(QStringList names, const QString& added)
{
    if (!names.contains(added))
        names << added;
    names.sort();
    return names;
}

} // namespace

class tst_AtomicSave : public QObject
{
    Q_OBJECT

private slots:
    void driverSave_data();
    void driverSave();
    void boardSave_data();
    void boardSave();
    void abortSaveKeepsTheMedium();
    void saveThroughLink_data();
    void saveThroughLink();
    void nameTakenMeanwhile_data();
    void nameTakenMeanwhile();
    void leftoversOfEndedRunsOnly();
};

void tst_AtomicSave::driverSave_data()
{
    QTest::addColumn<int>("medium");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<int>("ending");
    const QList<QPair<int, const char*>> endings = {
        {Close, "closed"},          {NextLoad, "next load"},         {NextSave, "next save"},
        {Unmount, "unmounted"},     {Cancel, "cancelled"},           {Destroy, "driver destroyed"},
    };
    for (Medium medium : {Host, Index, X00}) {
        for (bool existing : {false, true}) {
            for (const auto& ending : endings) {
                QTest::addRow("%s, %s, %s", label(medium), existing ? "over an old file" : "new file", ending.second)
                    << int(medium) << existing << ending.first;
            }
        }
    }
}

// The bytes of a save sit in a temporary file beside the target until close(); every other end
// removes that file and leaves the target, and an index, exactly as they were.
void tst_AtomicSave::driverSave()
{
    QFETCH(int, medium);
    QFETCH(bool, existing);
    QFETCH(int, ending);
    const auto m = static_cast<Medium>(medium);
    FolderFixture folder;
    writeFiles(m, folder, existing);
    const QString name = saveName(m, target);
    const QStringList before = entries(folder.path());
    const QByteArray oldTarget = folder.read(name);
    const QByteArray oldIndex = folder.read(indexName);

    std::unique_ptr<FileDriverBase> driver = makeDriver(m);
    QVERIFY(driver);
    QCOMPARE(int(driver->fopenWrite(name, existing)), int(CBM::StatusOk));
    const QByteArray data = FolderFixture::pattern(700, medium);
    for (char c : data)
        QVERIFY(driver->putc(c));

    // Half way: the target and the index are untouched.
    QCOMPARE(QFileInfo::exists(folder.filePath(name)), existing);
    QCOMPARE(folder.read(name), oldTarget);
    QCOMPARE(folder.read(indexName), oldIndex);

    QStringList expectedEntries = before;
    QByteArray expectedIndex = oldIndex;
    switch (ending) {
    case Close:
        QVERIFY(driver->close() == (m != X00));
        break;
    case NextLoad:
        QVERIFY(driver->fopen(saveName(m, other)));
        break;
    case NextSave:
        // The first save is dropped; the second one is closed and lands.
        QCOMPARE(int(driver->fopenWrite(saveName(m, second), false)), int(CBM::StatusOk));
        QVERIFY(driver->putc('2'));
        driver->close();
        expectedEntries = sortedWith(before, saveName(m, second));
        if (m == Index)
            expectedIndex += indexLine(second);
        QCOMPARE(folder.read(saveName(m, second)), savedBytes(m, second, "2"));
        break;
    case Unmount:
        driver->unmountHostImage();
        break;
    case Cancel:
        driver->cancelWrite();
        break;
    case Destroy:
        driver.reset();
        break;
    }

    if (ending == Close) {
        QCOMPARE(folder.read(name), savedBytes(m, target, data));
        QCOMPARE(entries(folder.path()), sortedWith(before, name));
        if (m == Index)
            QCOMPARE(folder.read(indexName), existing ? oldIndex : oldIndex + indexLine(target));
        return;
    }
    QCOMPARE(QFileInfo::exists(folder.filePath(name)), existing);
    QCOMPARE(folder.read(name), oldTarget);
    QCOMPARE(folder.read(indexName), expectedIndex);
    QCOMPARE(entries(folder.path()), expectedEntries);
    // Nothing the board sends afterwards reaches a file.
    if (driver) {
        QVERIFY(!driver->putc('x'));
        driver->close();
        QCOMPARE(entries(folder.path()), expectedEntries);
        QCOMPARE(folder.read(name), oldTarget);
    }
}

void tst_AtomicSave::boardSave_data()
{
    QTest::addColumn<int>("medium");
    QTest::addColumn<int>("ending");
    const QList<QPair<int, const char*>> endings = {
        {BoardClose, "board closes"},
        {Listing, "LOAD\"$\" instead of a close"},
        {LoadOther, "LOAD of another file"},
        {CommandChannelMeanwhile, "status read and a command meanwhile, then the close"},
        {Command, "reset command"},
        {OtherChannel, "open on channel 2"},
        {Reset, "reset"},
        {ResetWithNotice, "reset with unmount notice"},
        {AbortSave, "abortSave (board gone)"},
        {LocalUnmount, "user unmounts"},
        {Destruction, "program closes"},
    };
    for (Medium medium : {Host, Index, X00}) {
        for (const auto& ending : endings)
            QTest::addRow("%s, %s", label(medium), ending.second) << int(medium) << ending.first;
    }
}

// A SAVE"@TARGET" over an old file: only the board's close puts the new file in place; every
// other end of the save leaves the old file and the folder as they were, a later close commits
// nothing, and the program goes on serving.
void tst_AtomicSave::boardSave()
{
    QFETCH(int, medium);
    QFETCH(int, ending);
    const auto m = static_cast<Medium>(medium);
    FolderFixture folder;
    writeFiles(m, folder, true);
    auto session = std::make_unique<LoadSession>();
    QVERIFY(makeCurrent(m, *session, folder, {other, target}));
    const QString name = saveName(m, target);
    const QStringList before = entries(folder.path());
    const QByteArray oldIndex = folder.read(indexName);

    LogCapture log;
    QCOMPARE(openSave(*session, "@" + name.toLatin1()), int(CBM::StatusOk));
    const QByteArray data = FolderFixture::pattern(700, medium);
    sendData(*session, data);
    Channels& channels = session->channels;

    switch (ending) {
    case BoardClose:
        channels.processCloseCommand();
        break;
    case Listing:
        QCOMPARE(session->open("$"), int(Channels::DirectoryListing));
        break;
    case LoadOther:
        QCOMPARE(session->open(saveName(m, other).toLatin1()), int(Channels::FileReading));
        break;
    case CommandChannelMeanwhile:
        // The command channel is a channel of its own: later bytes still reach the file.
        QCOMPARE(readStatus(*session), QByteArray(":00,OK,00,00\r"));
        channels.processOpenCommand(15, QByteArray("U0>\x09"), false);
        QCOMPARE(session->listener.device, static_cast<unsigned short>(9));
        QCOMPARE(readStatus(*session), QByteArray(":00,OK,00,00\r"));
        sendData(*session, "more");
        channels.processCloseCommand();
        break;
    case Command:
        channels.processOpenCommand(15, "UJ", false);
        break;
    case OtherChannel:
        channels.processOpenCommand(2, "X", false);
        break;
    case Reset:
        channels.reset(false);
        break;
    case ResetWithNotice:
        channels.reset(true);
        break;
    case AbortSave:
        QVERIFY(channels.abortSave());
        break;
    case LocalUnmount:
        channels.processOpenCommand(0, QByteArray(), true);
        break;
    case Destruction:
        session.reset();
        break;
    }

    if (ending == BoardClose || ending == CommandChannelMeanwhile) {
        const QByteArray closeName = m == Index ? target.toLatin1() : name.toLatin1();
        QCOMPARE(session->listener.take(), QByteArray(1, 'n') + char(closeName.size()) + closeName);
        QCOMPARE(channels.pendingStatus(), CBM::StatusOk);
        const QByteArray sent = ending == BoardClose ? data : data + "more";
        QCOMPARE(folder.read(name), savedBytes(m, target, sent));
        QCOMPARE(entries(folder.path()), before);
        return;
    }

    const QByteArray oldTarget = m == X00 ? X00Maker::makeX00("OLD", oldContents) : oldContents;
    QCOMPARE(folder.read(name), oldTarget);
    QCOMPARE(folder.read(indexName), oldIndex);
    QCOMPARE(entries(folder.path()), before);
    if (!session)
        return;
    // The x00 file was the medium; with its save gone the host folder serves again (until the
    // next x00 file is loaded).
    if (m == X00 && ending != LoadOther)
        QCOMPARE(channels.currentDriver(), &channels.nativeFS());

    // Bytes and a close that still arrive for the dropped save change nothing.
    sendData(*session, "late bytes");
    session->listener.take();
    channels.processCloseCommand();
    QVERIFY(!session->listener.take().startsWith('n'));
    QCOMPARE(folder.read(name), oldTarget);
    QCOMPARE(entries(folder.path()), before);
    QVERIFY(log.containsPrefix(QStringLiteral("W IFACE|Save of ")));

    // The program keeps serving: a status read and a listing answer.
    const QByteArray status = readStatus(*session);
    QVERIFY2(status.startsWith(':') && status.endsWith('\r'), status.constData());
    bool complete = false;
    session->listing("$", &complete);
    QVERIFY(complete);
}

// The operation for a board that went away ends the save but not the mount: the index stays
// current, nothing goes to the board, the pending status stays, no device reset is reported.
void tst_AtomicSave::abortSaveKeepsTheMedium()
{
    FolderFixture folder;
    writeFiles(Index, folder, false);
    LoadSession session;
    QVERIFY(makeCurrent(Index, session, folder, {other}));
    FileDriverBase* m2i = session.channels.currentDriver();
    const QStringList before = entries(folder.path());

    QVERIFY(!session.channels.abortSave()); // nothing open
    QCOMPARE(openSave(session, "NEW"), int(CBM::StatusOk));
    sendData(session, FolderFixture::pattern(300));
    session.listener.events.clear();
    QVERIFY(session.channels.abortSave());
    QVERIFY(!session.channels.abortSave());
    QCOMPARE(session.listener.take(), QByteArray());
    QCOMPARE(session.listener.events, QStringList());
    QCOMPARE(session.channels.pendingStatus(), CBM::StatusOk);
    QCOMPARE(session.channels.openState(), Channels::NothingOpen);
    QCOMPARE(session.channels.currentDriver(), m2i);
    QCOMPARE(entries(folder.path()), before);

    bool complete = false;
    const QList<LoadSession::Line> lines = session.listing("$", &complete);
    QVERIFY(complete);
    QCOMPARE(lines.size(), 3); // title, OTHER, footer: no NEW
    QCOMPARE(lines.at(0).text, QByteArray("\x12\"DEMOS           \" M2I  "));
}

void tst_AtomicSave::saveThroughLink_data()
{
    QTest::addColumn<bool>("closed");
    QTest::newRow("closed") << true;
    QTest::newRow("dropped") << false;
}

// A name that is a link to a file elsewhere: "@" replaces the file the link points to and keeps
// the link, the way writing through a link does; a dropped save leaves both as they were.
void tst_AtomicSave::saveThroughLink()
{
    QFETCH(bool, closed);
    FolderFixture folder;
    folder.mkdir(QStringLiteral("elsewhere"));
    folder.write(QStringLiteral("elsewhere/REAL"), oldContents);
    QVERIFY(QFile::link(QStringLiteral("elsewhere/REAL"), folder.filePath(QStringLiteral("LINK"))));
    const QStringList before = entries(folder.path());
    const QStringList beforeElsewhere = entries(folder.filePath(QStringLiteral("elsewhere")));

    NativeFS fs;
    fs.setCurrentDirectory(QDir::currentPath()); // the fixture's folder
    QCOMPARE(fs.fopenWrite(QStringLiteral("LINK"), true), CBM::StatusOk);
    for (char c : QByteArray("new contents"))
        QVERIFY(fs.putc(c));
    if (closed)
        fs.close();
    else
        fs.cancelWrite();

    QVERIFY(QFileInfo(folder.filePath(QStringLiteral("LINK"))).isSymLink());
    QCOMPARE(folder.read(QStringLiteral("elsewhere/REAL")), closed ? QByteArray("new contents") : oldContents);
    QCOMPARE(entries(folder.path()), before);
    QCOMPARE(entries(folder.filePath(QStringLiteral("elsewhere"))), beforeElsewhere);
}

void tst_AtomicSave::nameTakenMeanwhile_data()
{
    QTest::addColumn<int>("medium");
    QTest::addColumn<bool>("replace");
    for (Medium medium : {Host, Index, X00}) {
        QTest::addRow("%s, SAVE", label(medium)) << int(medium) << false;
        QTest::addRow("%s, SAVE\"@\"", label(medium)) << int(medium) << true;
    }
}

// Another program makes a file of the saved name between the board's open and its close: a save
// without "@" answers 63 and leaves that file; one with "@" replaces it, as it replaces any file.
void tst_AtomicSave::nameTakenMeanwhile()
{
    QFETCH(int, medium);
    QFETCH(bool, replace);
    const auto m = static_cast<Medium>(medium);
    FolderFixture folder;
    writeFiles(m, folder, false);
    LoadSession session;
    QVERIFY(makeCurrent(m, session, folder, {other}));
    const QString name = saveName(m, target);
    const QStringList after = sortedWith(entries(folder.path()), name);

    QCOMPARE(openSave(session, (replace ? "@" : "") + name.toLatin1()), int(CBM::StatusOk));
    const QByteArray data = FolderFixture::pattern(600, medium);
    sendData(session, data);
    const QByteArray theirs = "written by another program";
    folder.write(name, theirs);
    const QByteArray oldIndex = folder.read(indexName);

    LogCapture log;
    session.channels.processCloseCommand();
    QCOMPARE(entries(folder.path()), after);
    if (replace) {
        QCOMPARE(folder.read(name), savedBytes(m, target, data));
        QCOMPARE(readStatus(session), QByteArray(":00,OK,00,00\r"));
        return;
    }
    QCOMPARE(folder.read(name), theirs);
    // An index lists no file that the save did not make.
    QCOMPARE(folder.read(indexName), oldIndex);
    QCOMPARE(readStatus(session), QByteArray(":63,FILE EXISTS,00,00\r"));
    QVERIFY2(log.lines.join(QLatin1Char('\n')).contains(QStringLiteral("another program made a file of that name meanwhile")),
             qPrintable(log.lines.join(QLatin1Char('\n'))));
}

// A save leaves nothing in the folder before its commit but, where the system gives files no name, a
// hidden file named for this machine and process. A folder served again loses those of processes that
// ended, never those of one that runs, of another machine, nor any file not made by a save.
void tst_AtomicSave::leftoversOfEndedRunsOnly()
{
    FolderFixture folder;
    folder.write(QStringLiteral("GAME"), "game");
    HostSave running;
    QCOMPARE(running.open(folder.filePath(QStringLiteral("GAME"))), CBM::StatusOk);
    QVERIFY(running.write("new game"));
    QStringList temporary = entries(folder.path());
    temporary.removeAll(QStringLiteral("GAME"));
    QVERIFY2(temporary.size() <= 1, qPrintable(temporary.join(QLatin1Char(' '))));
    for (const QString& name : temporary)
        QVERIFY2(name.startsWith(QLatin1Char('.')) && HostSave::isTemporaryName(name), qPrintable(name));
    // The trace header's listing shows none (the board's and the image list show no hidden files).
    QCOMPARE(Trace::listFolder(folder.path()).size(), 1);

    const QString mine = HostSave::temporaryName(QCoreApplication::applicationPid());
    QVERIFY(mine.startsWith(QLatin1Char('.')) && HostSave::isTemporaryName(mine));
    QProcess ended;
    ended.start(QStringLiteral("true"), QStringList());
    QVERIFY(ended.waitForStarted(10000));
    const qint64 endedPid = ended.processId();
    QVERIFY(ended.waitForFinished(10000));
    QProcess alive;
    alive.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(alive.waitForStarted(10000));
    const QString endedName = HostSave::temporaryName(endedPid);
    const QString aliveName = HostSave::temporaryName(alive.processId());
    // ".veldrin-save.HOST.PID.RANDOM" of another host.
    QStringList fields = endedName.split(QLatin1Char('.'));
    QCOMPARE(fields.size(), 5);
    fields[2] += QStringLiteral("x");
    const QString elsewhere = fields.join(QLatin1Char('.'));
    const QStringList notOurs = {QStringLiteral(".veldrin-save"), QStringLiteral("veldrin-save.x.1.2"),
                                 QStringLiteral(".veldrin-save.notes"), endedName.mid(1)};
    const QStringList kept = QStringList{mine, aliveName, elsewhere} + notOurs;
    for (const QString& name : QStringList{endedName} + kept)
        folder.write(name, FolderFixture::pattern(819200));

    LogCapture log;
    QCOMPARE(HostSave::removeLeftovers(folder.path()), 1);
    QVERIFY(!QFileInfo::exists(folder.filePath(endedName)));
    for (const QString& name : kept + temporary)
        QVERIFY2(QFileInfo::exists(folder.filePath(name)), qPrintable(name));
    QVERIFY(log.lines.join(QLatin1Char('\n')).contains(endedName));
    alive.kill();
    alive.waitForFinished(10000);

    // The running save goes on and commits, and leaves nothing of its own.
    QCOMPARE(running.commit(), CBM::StatusOk);
    QCOMPARE(folder.read(QStringLiteral("GAME")), QByteArray("new game"));
    QCOMPARE(entries(folder.path()), sortedWith(kept, QStringLiteral("GAME")));
}

QTEST_GUILESS_MAIN(tst_AtomicSave)
#include "tst_atomicsave.moc"

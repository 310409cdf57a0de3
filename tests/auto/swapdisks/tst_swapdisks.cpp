// Tests of the drive's lists of disks through the request hub: a list mounted by a load, a CD or the window,
// the disk swapped from channel 15 and by the host, wrapping round; lists from disk-numbered names and the
// folder's AUTOSWAP.LST; what may not be swapped, and what a list may not reach.
#include "content.h"
#include "d64maker.h"
#include "folderfixture.h"
#include "loadsession.h"
#include "drivers/nativefs.h"

#include <QtTest>

namespace {

// A disk whose one file DISK tells which disk it is.
QByteArray numberedDisk(int number)
{
    return D64Maker::makeD64({{QByteArrayLiteral("DISK"), Content::distinct(300, number)}});
}

// The disk in the drive, by the file DISK on it: its number, 0 when none of the numbered disks is in.
int diskIn(LoadSession& session)
{
    const LoadSession::Load load = session.load("DISK");
    for (int number = 1; number <= 9; ++number) {
        if (load.framingOk && load.data == Content::distinct(300, number))
            return number;
    }
    return 0;
}

int command(LoadSession& session, const QByteArray& text)
{
    session.channels.processOpenCommand(15, text, false);
    return session.channels.pendingStatus();
}

} // namespace

class TestSwapDisks : public QObject
{
    Q_OBJECT
private slots:
    void mountsListAndSwapsRound_data();
    void mountsListAndSwapsRound();
    void diskNumberedNamesFormAList_data();
    void diskNumberedNamesFormAList();
    void refusesWhatCannotBeSwapped();
    void listReachesOnlyTheServedFolder_data();
    void listReachesOnlyTheServedFolder();
    void skipsDisksThatAreGone();
};

void TestSwapDisks::mountsListAndSwapsRound_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("LOAD\"GAME.LST\"") << QStringLiteral("load");
    QTest::newRow("CD:GAME.LST") << QStringLiteral("cd");
    QTest::newRow("from the window") << QStringLiteral("window");
}

void TestSwapDisks::mountsListAndSwapsRound()
{
    QFETCH(QString, how);
    FolderFixture folder;
    folder.mkdir(QStringLiteral("disks"));
    for (int n = 1; n <= 3; ++n)
        folder.write(QStringLiteral("disks/part%1.d64").arg(n), numberedDisk(n));
    folder.write(QStringLiteral("GAME.LST"), "# The game\ndisks/part1.d64\ndisks/part2.d64\n\ndisks/part3.d64\n");
    LoadSession session;

    if (how == QLatin1String("load")) {
        QCOMPARE(session.open("GAME.LST"), int(Channels::DirectoryListing));
    } else if (how == QLatin1String("cd")) {
        QCOMPARE(command(session, "CD:GAME.LST"), int(CBM::StatusOk));
    } else {
        // The window names the file relative to the board's folder, as its image list does.
        session.channels.processOpenCommand(0, "GAME.LST", true);
        QVERIFY(session.listener.take().isEmpty());
    }
    QVERIFY(session.listener.hasEvent(QStringLiteral("imageMounted:disks/part1.d64")));
    QCOMPARE(diskIn(session), 1);
    const SwapList* list = session.channels.swapListInDrive();
    QVERIFY(list);
    QCOMPARE(list->size(), 3);
    QCOMPARE(list->position(), 0);

    // Channel 15 and the host's own way (the window, the signals) step the same list.
    QCOMPARE(command(session, "X+"), int(CBM::StatusOk));
    QCOMPARE(diskIn(session), 2);
    QCOMPARE(int(session.channels.swapDisk(1)), int(CBM::StatusOk));
    QCOMPARE(diskIn(session), 3);
    QCOMPARE(command(session, "X+"), int(CBM::StatusOk));
    QCOMPARE(diskIn(session), 1);
    QCOMPARE(int(session.channels.swapDisk(-1)), int(CBM::StatusOk));
    QCOMPARE(diskIn(session), 3);
    QCOMPARE(command(session, "X-"), int(CBM::StatusOk));
    QCOMPARE(diskIn(session), 2);
    QCOMPARE(session.channels.swapListInDrive()->position(), 1);
    QVERIFY(session.listener.hasEvent(QStringLiteral("imageMounted:disks/part2.d64")));
}

void TestSwapDisks::diskNumberedNamesFormAList_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QByteArray>("autoswap");
    QTest::addColumn<int>("mounted");
    // The disks in after each of four X+, by their index in names; empty when there is no list.
    QTest::addColumn<QList<int>>("after");

    const QStringList numbered{QStringLiteral("Quest Disk 1.d64"), QStringLiteral("Quest Disk 2.d64"),
                               QStringLiteral("Quest Disk 3.d64")};
    QTest::newRow("disk numbers") << numbered << QByteArray() << 1 << QList<int>{2, 0, 1, 2};
    QTest::newRow("sides") << QStringList{QStringLiteral("quest-side-a.d64"), QStringLiteral("quest-side-b.d64")}
                           << QByteArray() << 0 << QList<int>{1, 0, 1, 0};
    QTest::newRow("the folder's list first") << numbered << QByteArray("Quest Disk 3.d64\nQuest Disk 1.d64\n") << 2
                                             << QList<int>{0, 2, 0, 2};
    QTest::newRow("numbered games are no disks")
        << QStringList{QStringLiteral("Quest 1.d64"), QStringLiteral("Quest 2.d64")} << QByteArray() << 0 << QList<int>();
}

void TestSwapDisks::diskNumberedNamesFormAList()
{
    QFETCH(QStringList, names);
    QFETCH(QByteArray, autoswap);
    QFETCH(int, mounted);
    QFETCH(QList<int>, after);

    FolderFixture folder;
    for (int i = 0; i < names.size(); ++i)
        folder.write(names.at(i), numberedDisk(i + 1));
    if (!autoswap.isEmpty())
        folder.write(SwapList::autoswapName, autoswap);
    LoadSession session;
    QCOMPARE(session.open(CBM::toWire(names.at(mounted))), int(Channels::DirectoryListing));
    QCOMPARE(diskIn(session), mounted + 1);
    if (after.isEmpty()) {
        QVERIFY(!session.channels.swapListInDrive());
        QCOMPARE(command(session, "X+"), int(CBM::StatusDriveNotReady));
        QCOMPARE(diskIn(session), mounted + 1);
        return;
    }
    for (int index : after) {
        QCOMPARE(command(session, "X+"), int(CBM::StatusOk));
        QCOMPARE(diskIn(session), index + 1);
    }
}

void TestSwapDisks::refusesWhatCannotBeSwapped()
{
    FolderFixture folder;
    folder.write(QStringLiteral("one.d64"), numberedDisk(1));
    folder.write(QStringLiteral("two.d64"), numberedDisk(2));
    folder.write(QStringLiteral("GAME.LST"), "one.d64\ntwo.d64\n");
    LoadSession session;
    session.channels.setImagesWritable(true);

    // Nothing in: no list to step.
    QCOMPARE(command(session, "X+"), int(CBM::StatusDriveNotReady));
    QCOMPARE(session.open("GAME.LST"), int(Channels::DirectoryListing));

    // A save keeps its disk in: the board's file must reach the disk it was opened on.
    session.channels.processOpenCommand(1, "NEW", false);
    QCOMPARE(session.listener.take(), QByteArray(">\x00\r", 3));
    QCOMPARE(int(session.channels.swapDisk(1)), int(CBM::StatusWriteFileOpen));
    session.channels.processWriteFileRequest("AB");
    session.channels.processCloseCommand();
    session.listener.take();
    QCOMPARE(diskIn(session), 1);

    // A load that is open ends; the board's next open is on the new disk.
    QCOMPARE(session.open("DISK"), int(Channels::FileReading));
    QCOMPARE(int(session.channels.swapDisk(1)), int(CBM::StatusOk));
    QCOMPARE(diskIn(session), 2);

    // Leaving the image leaves the list: nothing is put in behind the board's back.
    QCOMPARE(session.open("_"), int(Channels::DirectoryListing));
    QVERIFY(!session.channels.swapListInDrive());
    QCOMPARE(command(session, "X-"), int(CBM::StatusDriveNotReady));
}

void TestSwapDisks::listReachesOnlyTheServedFolder_data()
{
    QTest::addColumn<bool>("fromWindow");
    QTest::addColumn<bool>("wholeFileSystem");
    QTest::addColumn<int>("disks");
    QTest::newRow("the board's list") << false << false << 1;
    QTest::newRow("the board's list, whole file system open") << false << true << 2;
    QTest::newRow("the user's list") << true << false << 2;
}

void TestSwapDisks::listReachesOnlyTheServedFolder()
{
    QFETCH(bool, fromWindow);
    QFETCH(bool, wholeFileSystem);
    QFETCH(int, disks);

    FolderFixture folder;
    folder.mkdir(QStringLiteral("served"));
    folder.write(QStringLiteral("outside.d64"), numberedDisk(2));
    folder.write(QStringLiteral("served/inside.d64"), numberedDisk(1));
    folder.write(QStringLiteral("served/GAME.LST"), "inside.d64\n../outside.d64\n");
    folder.write(QStringLiteral("served/AWAY.LST"), "../outside.d64\n");
    LoadSession session;
    QVERIFY(session.channels.changeNativeFSDirectory(folder.filePath(QStringLiteral("served"))));
    session.channels.setBrowseWholeFileSystem(wholeFileSystem);

    if (!fromWindow && !wholeFileSystem) {
        // A list of nothing but disks outside mounts nothing.
        QCOMPARE(session.open("AWAY.LST"), int(Channels::OpenFailed));
        QCOMPARE(int(session.channels.pendingStatus()), int(CBM::StatusDriveNotReady));
        QVERIFY(!session.listener.hasEvent(QStringLiteral("imageMounted")));
    }
    if (fromWindow)
        session.channels.processOpenCommand(0, "GAME.LST", true);
    else
        QCOMPARE(session.open("GAME.LST"), int(Channels::DirectoryListing));
    QCOMPARE(diskIn(session), 1);
    QCOMPARE(session.channels.swapListInDrive()->size(), disks);
    QCOMPARE(command(session, "X+"), int(CBM::StatusOk));
    QCOMPARE(diskIn(session), disks == 2 ? 2 : 1);
}

void TestSwapDisks::skipsDisksThatAreGone()
{
    FolderFixture folder;
    folder.write(QStringLiteral("one.d64"), numberedDisk(1));
    folder.write(QStringLiteral("two.d64"), numberedDisk(2));
    folder.write(QStringLiteral("three.d64"), numberedDisk(3));
    folder.write(QStringLiteral("notes.txt"), "no disk");
    // A name that is not there is left out when the list is read; one that goes later is skipped.
    folder.write(QStringLiteral("GAME.LST"), "lost.d64\none.d64\nnotes.txt\ntwo.d64\nthree.d64\n");
    LoadSession session;
    QCOMPARE(session.open("GAME.LST"), int(Channels::DirectoryListing));
    QCOMPARE(diskIn(session), 1);
    QCOMPARE(session.channels.swapListInDrive()->size(), 4);
    QVERIFY(QFile::remove(folder.filePath(QStringLiteral("two.d64"))));
    QCOMPARE(command(session, "X+"), int(CBM::StatusOk));
    QCOMPARE(diskIn(session), 3);
    QCOMPARE(command(session, "X-"), int(CBM::StatusOk));
    QCOMPARE(diskIn(session), 1);

    // With no disk left that mounts, the host folder is served.
    for (const char* name : {"one.d64", "three.d64"})
        QVERIFY(QFile::remove(folder.filePath(QString::fromLatin1(name))));
    QCOMPARE(command(session, "X+"), int(CBM::StatusDriveNotReady));
    QVERIFY(!session.channels.swapListInDrive());
    QCOMPARE(session.channels.currentDriver(), static_cast<FileDriverBase*>(&session.channels.nativeFS()));
}

QTEST_GUILESS_MAIN(TestSwapDisks)
#include "tst_swapdisks.moc"

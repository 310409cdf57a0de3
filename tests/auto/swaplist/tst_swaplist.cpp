// Tests of the swap list: list files read within bounds, disk-numbered names gathered, the folder's list, stepping.
#include "iec/swaplist.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A folder of empty files (images need no content to be listed) and list files.
class DiskFolder
{
public:
    QString path() const { return m_dir.path(); }
    // Cleaned because the tests compare these paths as plain strings, for instance with
    // SwapList::current(), where a leftover "./" or "sub/.." would make equal files differ.
    QString filePath(const QString& name) const { return QDir::cleanPath(m_dir.filePath(name)); }
    QString write(const QString& name, const QByteArray& content = QByteArray()) const
    {
        const QString path = filePath(name);
        // Opening for writing creates a file but not its parent folders, so a name such as
        // disks/a.d64 needs disks made first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
        // The QFile closes as it goes out of scope here, so the content is on disk before a
        // SwapList reads it.
        return path;
    }
    void writeAll(const QStringList& names) const
    {
        for (const QString& name : names)
            write(name);
    }
    // The paths as names relative to the folder, for comparing with a table.
    QStringList relative(const QStringList& paths) const
    {
        // The temporary folder has a different name on each run, so the tables can only hold
        // relative names. Order and repeats are kept, since both are part of what is tested.
        QStringList names;
        const QDir root(m_dir.path());
        for (const QString& path : paths)
            names << root.relativeFilePath(path);
        return names;
    }

private:
    // Deletes the folder with all its files when the DiskFolder goes. Each test run makes its own,
    // so disks of one table row can't turn up as siblings in the next.
    QTemporaryDir m_dir;
};

} // namespace

// Qt Test runs a slot once per row of the table that its _data namesake fills. The two names must
// stay matched, and so must each QFETCH variable and its column, in name and type.
class TestSwapList : public QObject
{
    Q_OBJECT
private slots:
    void readsListFile_data();
    void readsListFile();
    void refusesOversizedListFile();
    void leavesOutImagesPastTheBound();
    void gathersDiskNumberedNames_data();
    void gathersDiskNumberedNames();
    void folderListComesFirst_data();
    void folderListComesFirst();
    void stepsAndWraps_data();
    void stepsAndWraps();
    void selectsOnlyItsOwnImages();
};

void TestSwapList::readsListFile_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("images");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<bool>("fails");

    const QStringList two{QStringLiteral("one.d64"), QStringLiteral("two.d64")};
    // The file three.d64 does not exist, yet missing is expected empty: a line starting with #
    // must be dropped before any lookup. The last entry needs its spaces trimmed to be found.
    QTest::newRow("comments, blanks, CRLF and spaces") << two << QByteArray("# Game\r\n\r\none.d64\r\n  two.d64  \n#three.d64\n")
                                                       << two << QStringList() << false;
    // The last line has no newline and must still count as an entry.
    QTest::newRow("missing entry reported, the rest kept")
        << two << QByteArray("one.d64\nnone.d64\ntwo.d64") << two << QStringList{QStringLiteral("none.d64")} << false;
    QTest::newRow("relative to the list's folder, not the process's")
        << QStringList{QStringLiteral("disks/a.d64"), QStringLiteral("b.d64")} << QByteArray("disks/a.d64\n./disks/../b.d64\n")
        << QStringList{QStringLiteral("disks/a.d64"), QStringLiteral("b.d64")} << QStringList() << false;
    // Writing sub/a.d64 also creates sub, so the entry exists on disk. It must be reported missing
    // all the same, because only a file can be an image.
    QTest::newRow("a folder is no image") << QStringList{QStringLiteral("sub/a.d64")} << QByteArray("sub\nsub/a.d64\n")
                                          << QStringList{QStringLiteral("sub/a.d64")} << QStringList{QStringLiteral("sub")}
                                          << false;
    QTest::newRow("order of the file, repeats kept")
        << two << QByteArray("two.d64\none.d64\ntwo.d64\n")
        << QStringList{QStringLiteral("two.d64"), QStringLiteral("one.d64"), QStringLiteral("two.d64")} << QStringList() << false;
    QTest::newRow("nothing there") << two << QByteArray("gone.d64\nlost.d64\n") << QStringList()
                                   << QStringList{QStringLiteral("gone.d64"), QStringLiteral("lost.d64")} << true;
    // Nothing is missing here, but a list that yields no image is an error even so.
    QTest::newRow("only comments") << two << QByteArray("# nothing\n\n") << QStringList() << QStringList() << true;
    // The length is given because the data contains a zero byte, where a plain C string would end.
    // Five bytes are the entry and its newline, so the expected entry takes four.
    QTest::newRow("binary rubbish") << two << QByteArray("\x00\x01\xff\xfe\n", 5) << QStringList()
                                    << QStringList{QString::fromUtf8(QByteArray("\x00\x01\xff\xfe", 4))} << true;
}

void TestSwapList::readsListFile()
{
    QFETCH(QStringList, files);
    QFETCH(QByteArray, list);
    QFETCH(QStringList, images);
    QFETCH(QStringList, missing);
    QFETCH(bool, fails);

    DiskFolder folder;
    folder.writeAll(files);
    const QString listPath = folder.write(QStringLiteral("GAME.LST"), list);
    // The process moves away from where it was started, so entries resolved against the current
    // folder instead of the list's own would not be found.
    const QString elsewhere = QDir::currentPath();
    QDir::setCurrent(QDir::tempPath());
    const SwapList::Reading reading = SwapList::readFile(listPath);
    // Restored before the first check: a failing QCOMPARE returns from the function at once and
    // would leave the later tests in the wrong folder.
    QDir::setCurrent(elsewhere);

    QCOMPARE(folder.relative(reading.images), images);
    QCOMPARE(reading.missing.size(), missing.size());
    // Rows that fail are held only to the number of missing entries, checked above. For the binary
    // row that means one entry, whatever text its bytes are turned into.
    if (!fails)
        QCOMPARE(reading.missing, missing);
    // An error means that no image was found at all. Some missing entries beside a good one, as
    // with none.d64, leave it empty.
    QCOMPARE(!reading.error.isEmpty(), fails);
}

void TestSwapList::refusesOversizedListFile()
{
    DiskFolder folder;
    folder.write(QStringLiteral("a.d64"));
    // The first line names a disk that exists, so reading just the part within the bound would
    // give one image. The test wants none: a file of maxListBytes + 6 bytes is refused whole.
    QByteArray big("a.d64\n");
    big.append(QByteArray(SwapList::maxListBytes, '#'));
    const SwapList::Reading reading = SwapList::readFile(folder.write(QStringLiteral("BIG.LST"), big));
    QVERIFY(reading.images.isEmpty());
    QVERIFY(!reading.error.isEmpty());

    const SwapList::Reading unreadable = SwapList::readFile(folder.filePath(QStringLiteral("NONE.LST")));
    QVERIFY(unreadable.images.isEmpty());
    QVERIFY(!unreadable.error.isEmpty());
}

void TestSwapList::leavesOutImagesPastTheBound()
{
    DiskFolder folder;
    folder.write(QStringLiteral("a.d64"));
    QByteArray many;
    // One file is enough, since repeats are kept. At 6 bytes an entry, the whole list has to stay
    // within maxListBytes, or it would be refused for its size before the image count mattered.
    for (int i = 0; i < SwapList::maxImages + 5; ++i)
        many.append("a.d64\n");
    const SwapList::Reading reading = SwapList::readFile(folder.write(QStringLiteral("MANY.LST"), many));
    QCOMPARE(reading.images.size(), SwapList::maxImages);
    QCOMPARE(reading.leftOut, 5);
    // Entries past the bound are only counted in leftOut; the images before them stay usable, so
    // this is no error.
    QVERIFY(reading.error.isEmpty());
}

void TestSwapList::gathersDiskNumberedNames_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("mounted");
    QTest::addColumn<QStringList>("list");

    // Sorting as text would give 1, 10, 2. The other three files stay out for a different title, a
    // different extension and the lack of a disk number.
    QTest::newRow("disk numbers in their order, 10 after 2")
        << QStringList{QStringLiteral("Game Disk 10.d64"), QStringLiteral("Game Disk 1.d64"), QStringLiteral("Game Disk 2.d64"),
                       QStringLiteral("Other Disk 1.d64"), QStringLiteral("Game Disk 3.d71"), QStringLiteral("Game.d64")}
        << QStringLiteral("Game Disk 2.d64")
        << QStringList{QStringLiteral("Game Disk 1.d64"), QStringLiteral("Game Disk 2.d64"), QStringLiteral("Game Disk 10.d64")};
    QTest::newRow("sides") << QStringList{QStringLiteral("elite-side-b.d64"), QStringLiteral("elite-side-a.d64")}
                           << QStringLiteral("elite-side-b.d64")
                           << QStringList{QStringLiteral("elite-side-a.d64"), QStringLiteral("elite-side-b.d64")};
    // The disk number sorts before the side, giving 1A, 1B, 2A, although the files are written in
    // another order.
    QTest::newRow("disk and side together")
        << QStringList{QStringLiteral("Saga Disk 2 Side A.d64"), QStringLiteral("Saga Disk 1 Side B.d64"),
                       QStringLiteral("Saga Disk 1 Side A.d64")}
        << QStringLiteral("Saga Disk 1 Side A.d64")
        << QStringList{QStringLiteral("Saga Disk 1 Side A.d64"), QStringLiteral("Saga Disk 1 Side B.d64"),
                       QStringLiteral("Saga Disk 2 Side A.d64")};
    // Title and extension match without regard to letter case, but each name comes back spelled as
    // it is on disk.
    QTest::newRow("short form and letter case")
        << QStringList{QStringLiteral("ultima_d2.D64"), QStringLiteral("Ultima_D1.d64")} << QStringLiteral("ultima_d2.D64")
        << QStringList{QStringLiteral("Ultima_D1.d64"), QStringLiteral("ultima_d2.D64")};
    QTest::newRow("disk n of m") << QStringList{QStringLiteral("Quest (Disk 2 of 2).d64"), QStringLiteral("Quest (Disk 1 of 2).d64")}
                                 << QStringLiteral("Quest (Disk 1 of 2).d64")
                                 << QStringList{QStringLiteral("Quest (Disk 1 of 2).d64"), QStringLiteral("Quest (Disk 2 of 2).d64")};
    QTest::newRow("numbered games are no disks")
        << QStringList{QStringLiteral("Elite 1.d64"), QStringLiteral("Elite 2.d64")} << QStringLiteral("Elite 1.d64") << QStringList();
    // If the word were matched by its beginning alone, "diskette a" and "diskette b" would pass
    // for two disks of one set.
    QTest::newRow("words that only begin like disk or side")
        << QStringList{QStringLiteral("Sidewinder.d64"), QStringLiteral("Sidewalk.d64"), QStringLiteral("diskette a.d64"),
                       QStringLiteral("diskette b.d64")}
        << QStringLiteral("diskette a.d64") << QStringList();
    // The other file has a different extension, which leaves a single disk. There is nothing to
    // swap it with, so the list is empty, not one entry long.
    QTest::newRow("one disk alone") << QStringList{QStringLiteral("Game Disk 1.d64"), QStringLiteral("Game Disk 2.t64")}
                                    << QStringLiteral("Game Disk 1.d64") << QStringList();
}

void TestSwapList::gathersDiskNumberedNames()
{
    QFETCH(QStringList, files);
    QFETCH(QString, mounted);
    QFETCH(QStringList, list);

    DiskFolder folder;
    folder.writeAll(files);
    QCOMPARE(folder.relative(SwapList::diskSiblings(folder.filePath(mounted))), list);
    // No list file is in the folder, so forImage has to fall back on the names and agree with
    // diskSiblings.
    const SwapList swap = SwapList::forImage(folder.filePath(mounted));
    QCOMPARE(folder.relative(swap.images()), list);
    if (!list.isEmpty()) {
        // The list starts at its lowest disk, not at the mounted one, so the position must be
        // moved to match. With Game Disk 2 mounted among 1, 2 and 10, that is position 1.
        QCOMPARE(swap.current(), folder.filePath(mounted));
        QVERIFY(swap.listFile().isEmpty());
    }
}

void TestSwapList::folderListComesFirst_data()
{
    QTest::addColumn<QString>("listName");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("mounted");
    QTest::addColumn<QStringList>("images");

    const QStringList numbered{QStringLiteral("Game Disk 1.d64"), QStringLiteral("Game Disk 2.d64")};
    // The file's own order wins over the numbers, and intro.d64 gets a list although its name has
    // no disk number.
    QTest::newRow("the folder's list names the image")
        << SwapList::autoswapName << QByteArray("Game Disk 2.d64\nintro.d64\nGame Disk 1.d64\n") << QStringLiteral("intro.d64")
        << QStringList{QStringLiteral("Game Disk 2.d64"), QStringLiteral("intro.d64"), QStringLiteral("Game Disk 1.d64")};
    QTest::newRow("in any letter case") << QStringLiteral("autoswap.lst") << QByteArray("intro.d64\nGame Disk 1.d64\n")
                                        << QStringLiteral("Game Disk 1.d64")
                                        << QStringList{QStringLiteral("intro.d64"), QStringLiteral("Game Disk 1.d64")};
    // The list file is there but does not name the mounted disk, so it is passed over and the
    // numbered names are used.
    QTest::newRow("a list without the image leaves the numbered names")
        << SwapList::autoswapName << QByteArray("intro.d64\n") << QStringLiteral("Game Disk 2.d64") << numbered;
    QTest::newRow("nothing for an image neither names") << SwapList::autoswapName << QByteArray("Game Disk 1.d64\n")
                                                        << QStringLiteral("intro.d64") << QStringList();
}

void TestSwapList::folderListComesFirst()
{
    QFETCH(QString, listName);
    QFETCH(QByteArray, list);
    QFETCH(QString, mounted);
    QFETCH(QStringList, images);

    DiskFolder folder;
    folder.writeAll({QStringLiteral("Game Disk 1.d64"), QStringLiteral("Game Disk 2.d64"), QStringLiteral("intro.d64")});
    folder.write(listName, list);
    const SwapList swap = SwapList::forImage(folder.filePath(mounted));
    QCOMPARE(folder.relative(swap.images()), images);
    if (!images.isEmpty())
        QCOMPARE(swap.current(), folder.filePath(mounted));
}

void TestSwapList::stepsAndWraps_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("expected");

    QTest::newRow("next") << 3 << 0 << 1 << 1;
    QTest::newRow("next from the last wraps to the first") << 3 << 2 << 1 << 0;
    // 0 - 1 is -1, and in C++ the remainder of -1 by 3 is still -1, so a negative result has to be
    // brought back into range to reach 2.
    QTest::newRow("previous from the first wraps to the last") << 3 << 0 << -1 << 2;
    QTest::newRow("previous") << 3 << 2 << -1 << 1;
    QTest::newRow("one disk stays") << 1 << 0 << 1 << 0;
    // 1 - 7 is -6, two whole rounds of three back from 0. Adding the size just once would leave
    // -3.
    QTest::newRow("steps larger than the list") << 3 << 1 << -7 << 0;
}

void TestSwapList::stepsAndWraps()
{
    QFETCH(int, size);
    QFETCH(int, position);
    QFETCH(int, step);
    QFETCH(int, expected);

    // These paths need not exist: stepping works on the list alone and looks at no disk.
    QStringList images;
    for (int i = 0; i < size; ++i)
        images << QStringLiteral("/disks/%1.d64").arg(i);
    SwapList swap(images, QStringLiteral("/disks/GAME.LST"));
    QCOMPARE(swap.position(), 0);
    swap.setPosition(position);
    QCOMPARE(swap.steppedFrom(step), expected);
    // steppedFrom only works out the target. The position stays until it is set, so a caller can
    // try that disk first.
    QCOMPARE(swap.position(), position);
    // An empty list has no position to give, so the answer is -1 for every step in the table.
    QCOMPARE(SwapList().steppedFrom(step), -1);
}

void TestSwapList::selectsOnlyItsOwnImages()
{
    SwapList swap({QStringLiteral("/disks/a.d64"), QStringLiteral("/disks/b.d64")}, QStringLiteral("/disks/GAME.LST"));
    // The path is cleaned before it is compared: "/disks/./sub/../b.d64" comes down to
    // "/disks/b.d64", the second entry.
    QVERIFY(swap.select(QStringLiteral("/disks/./sub/../b.d64")));
    QCOMPARE(swap.position(), 1);
    // A failed select must leave the position where it was, still on b.d64.
    QVERIFY(!swap.select(QStringLiteral("/disks/c.d64")));
    QCOMPARE(swap.position(), 1);
    // Two images allow positions 0 and 1 only; after a request for 5 the position must still be a
    // valid one.
    swap.setPosition(5);
    QCOMPARE(swap.position(), 1);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSwapList)
#include "tst_swaplist.moc"

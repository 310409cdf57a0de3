// Tests of the image list: the folder read through the name patterns and narrowed by the filter text (wildcards
// or a regular expression), the folder watch, and mounting and unmounting from the list, from "Mount specific
// file" and by dropping a file, with nothing sent to the board; a failed mount keeps the image mounted before.
#include "boardplayer.h"
#include "d64maker.h"
#include "drivers/hostnames.h"
#include "drivers/diskimagedriver.h"
#include "drivers/nativefs.h"
#include "drivers/servedfolder.h"
#include "cbmscreen.h"
#include "drivenotices.h"
#include "mainwindow.h"
#include "newdiskdialog.h"
#include "modalwatch.h"
#include "mountspecificfile.h"
#include "ptypair.h"
#include "settingsstore.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QFileSystemWatcher>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <memory>

namespace {

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The list as shown: "name|size", with a "*" after a row whose both items are bold.
QStringList rowsOf(const QAbstractItemModel* model)
{
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex name = model->index(row, 0);
        const QModelIndex size = model->index(row, 1);
        const bool bold = name.data(Qt::FontRole).value<QFont>().bold() && size.data(Qt::FontRole).value<QFont>().bold();
        rows << name.data().toString() + QLatin1Char('|') + size.data().toString() + (bold ? "*" : "");
    }
    return rows;
}

// Types a name into the chooser's name field as a user would. selectFile leaves the field alone while it has
// the keyboard focus, which the dialog may take back at any moment on a busy machine: the accept then found
// no name and the chooser stayed open for good.
void typeFileName(QFileDialog* chooser, const QString& name)
{
    auto* field = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(field);
    field->setText(name);
}

QStringList headersOf(const QAbstractItemModel* model)
{
    QStringList headers;
    for (int column = 0; column < model->columnCount(); ++column)
        headers << model->headerData(column, Qt::Horizontal).toString();
    return headers;
}

} // namespace

class tst_ImageList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listShowsTheFolder_data();
    void listShowsTheFolder();
    void filterTextNarrowsWithoutReading();
    void filterModes_data();
    void filterModes();
    void missingFolderGivesAnEmptyList();
    void watcherFollowsTheImageFolder();
    void mountFromTheList_data();
    void mountFromTheList();
    void unmountAfterAMount();
    void disksOfAListSwapFromTheMenu();
    void enteringAFolderKeepsTheImageFolder();
    void failedMountKeepsTheImage_data();
    void failedMountKeepsTheImage();
    void droppedFileIsMounted_data();
    void droppedFileIsMounted();
    void droppedImageOfTheListIsTheOneSelectedRow();
    void mountSpecificFile_data();
    void mountSpecificFile();
    void specificFileIsOfferedAfterARestart();
    void browseReplacesThePathWhenChosen_data();
    void browseReplacesThePathWhenChosen();
    void newDiskImage_data();
    void newDiskImage();
    void listFollowsTheBoardsOrder();
    void changedFolderKeepsTheView();
    void burstOfChangesGivesOneRebuild();
    void typingOverABigListShowsTheLastText();
    void readOfAnotherFolderDropsTheStaleOne();
    void imageMountedWhileItsFolderIsReadIsPickedOut();
    void rowsOfTheFolderLeftStillMeanTheirEntries();
    void boardIsServedWhileAFolderIsRead();

private:
    // The image folder: three images of sizes that show the rounding, a hidden one, other files, folders.
    void makeFolder();
    // count empty images "Disk 0000.d64" on, every third of them named in capitals ("DISK 0002.D64").
    void makeManyImages(const QString& folder, int count);
    QStringList shownNames() const;
    void startWindow();
    // The folder is read on a thread of its own: until it is shown, the list is not the folder's yet.
    void waitForTheList() const { QTRY_VERIFY_WITH_TIMEOUT(m_window->imageListPane().isCurrent(), 5000); }
    QTreeView* list() const { return m_window->findChild<QTreeView*>(QStringLiteral("dirList")); }
    QPushButton* button(const char* name) const { return m_window->findChild<QPushButton*>(QLatin1String(name)); }
    QString mountedText() const { return m_window->findChild<QLabel*>(QStringLiteral("nowMounted"))->text(); }
    // Every image these tests mount is a disk image.
    bool imageMounted() const { return dynamic_cast<const DiskImageDriver*>(m_window->drive().channels().currentDriver()) != nullptr; }
    QModelIndex rowNamed(const QString& name) const;
    // Closes the message box a failed mount shows and answers its text (empty: there was none).
    QString takeMountFailure() const;
    // Nothing of a local mount may reach the board.
    void verifyNothingSent();

    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<PtyPair> m_board;
    std::unique_ptr<MainWindow> m_window;
    QString m_images;
    QString m_startDir;
};

void tst_ImageList::initTestCase()
{
    Q_INIT_RESOURCE(resources);
    m_startDir = QDir::currentPath();
}

void tst_ImageList::init()
{
    Logging::loggerInstance()->facilityFilters().clear();
    Logging::loggerInstance()->levelFilters() = QVector<bool>(4, true);
    m_root = std::make_unique<QTemporaryDir>();
    m_images = QDir(m_root->path()).filePath(QStringLiteral("images"));
    QVERIFY(QDir().mkpath(m_images));
    m_store = std::make_unique<SettingsStore>();
    m_board = std::make_unique<PtyPair>();
    QVERIFY2(m_board->isValid(), "no pseudo-terminal");
    // The program's port is a pseudo-terminal, so anything it sends can be seen.
    m_store->set(QStringLiteral("portName"), m_board->slavePath());
    m_store->set(QStringLiteral("imageDirectory"), m_images);
    m_store->set(QStringLiteral("imageFilters"), QStringLiteral("*.D64,*.T64,*.PRG"));
}

void tst_ImageList::cleanup()
{
    m_window.reset();
    m_board.reset();
    m_store.reset();
    m_root.reset();
    QDir::setCurrent(m_startDir);
}

void tst_ImageList::makeFolder()
{
    const QDir dir(m_images);
    QVERIFY(writeFile(dir.filePath("GAME.D64"), D64Maker::makeD64({{"GAME", QByteArray(300, 'g')}})));
    QVERIFY(writeFile(dir.filePath("demo.d64"), QByteArray(1023, 'd'))); // one byte short of 1 KiB
    QVERIFY(writeFile(dir.filePath("Arcade.T64"), QByteArray()));
    QVERIFY(writeFile(dir.filePath("alpha.t64"), QByteArray(1536, 'a')));
    QVERIFY(writeFile(dir.filePath("NOTES.PRG"), QByteArray(2, '\x01')));
    QVERIFY(writeFile(dir.filePath("readme.txt"), QByteArray("no image")));
    QVERIFY(writeFile(dir.filePath(".hidden.d64"), QByteArray(10, 'h')));
    QVERIFY(writeFile(dir.filePath("_MENU.D64"), D64Maker::makeD64({{"MENU", QByteArray(10, 'm')}})));
    QVERIFY(dir.mkpath("sub"));
    QVERIFY(dir.mkpath("Beta"));
    QVERIFY(dir.mkpath("disks.d64"));
    QVERIFY(dir.mkpath(".git"));
}

void tst_ImageList::startWindow()
{
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    waitForTheList();
    // Whatever the start-up sent (nothing is expected) is not the mounts' doing.
    m_board->readAvailable(20, [] { QCoreApplication::processEvents(); });
}

void tst_ImageList::makeManyImages(const QString& folder, int count)
{
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("Disk %1.d64").arg(i, 4, 10, QLatin1Char('0'));
        QVERIFY(writeFile(QDir(folder).filePath(i % 3 == 2 ? name.toUpper() : name), QByteArray()));
    }
}

QStringList tst_ImageList::shownNames() const
{
    QStringList names;
    const QAbstractItemModel* model = list()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 0).data().toString();
    return names;
}

QModelIndex tst_ImageList::rowNamed(const QString& name) const
{
    const QAbstractItemModel* model = list()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toString() == name)
            return model->index(row, 0);
    }
    return QModelIndex();
}

QString tst_ImageList::takeMountFailure() const
{
    auto* box = m_window->findChild<QMessageBox*>(QStringLiteral("mountFailedBox"));
    if (!box)
        return QString();
    const QString text = box->text();
    box->close();
    delete box;
    return text;
}

void tst_ImageList::verifyNothingSent()
{
    const QByteArray sent = m_board->readAvailable(100, [] { QCoreApplication::processEvents(); });
    QVERIFY2(sent.isEmpty(), sent.toHex().constData());
    // The port itself works: what the window writes for the board does arrive.
    m_window->drive().writePort(QByteArrayLiteral("probe"), true);
    QCOMPARE(m_board->readExactly(5, 2000, [] { QCoreApplication::processEvents(); }), QByteArray("probe"));
}

void tst_ImageList::listShowsTheFolder_data()
{
    QTest::addColumn<QString>("patterns");
    QTest::addColumn<bool>("directories");
    QTest::addColumn<QString>("filterText");
    QTest::addColumn<QStringList>("rows");

    // The order of the board's listing: folders first, then names without regard to case.
    const QString files = "_MENU.D64|170.8,alpha.t64|1.5,Arcade.T64|0.0,demo.d64|1.0,GAME.D64|170.8,NOTES.PRG|0.0";
    const QString folders = "..|<DIR>*,Beta|<DIR>*,disks.d64|<DIR>*,sub|<DIR>*";
    const auto rows = [](const QString& list) { return list.isEmpty() ? QStringList() : list.split(','); };

    QTest::newRow("patterns ignore case") << "*.D64,*.T64,*.PRG" << false << "" << rows(files);
    QTest::newRow("folders first, bold") << "*.D64,*.T64,*.PRG" << true << "" << rows(folders + ',' + files);
    QTest::newRow("empty pieces dropped") << ",*.t64,,*.prg," << false << ""
                                          << rows("alpha.t64|1.5,Arcade.T64|0.0,NOTES.PRG|0.0");
    QTest::newRow("blanks around patterns") << " *.t64 , *.prg" << false << ""
                                            << rows("alpha.t64|1.5,Arcade.T64|0.0,NOTES.PRG|0.0");
    QTest::newRow("no pattern lists no files") << ", ," << true << "" << rows(folders);
    QTest::newRow("text d64 in any case") << "*.D64,*.T64,*.PRG" << true << "d64"
                                          << rows("disks.d64|<DIR>*,_MENU.D64|170.8,demo.d64|1.0,GAME.D64|170.8");
    QTest::newRow("expression /^A") << "*.D64,*.T64,*.PRG" << true << "/^A" << rows("alpha.t64|1.5,Arcade.T64|0.0");
    QTest::newRow("text on the name only") << "*.D64,*.T64,*.PRG" << false << "images" << QStringList();
    QTest::newRow("invalid expression") << "*.D64,*.T64,*.PRG" << true << "/(d64" << QStringList();
}

void tst_ImageList::listShowsTheFolder()
{
    QFETCH(QString, patterns);
    QFETCH(bool, directories);
    QFETCH(QString, filterText);
    QFETCH(QStringList, rows);

    makeFolder();
    m_store->set(QStringLiteral("imageFilters"), patterns);
    m_store->set(QStringLiteral("showDirectories"), directories);
    m_store->set(QStringLiteral("imageFilter"), filterText);
    startWindow();

    const QAbstractItemModel* model = list()->model();
    if (rows.isEmpty()) {
        // Said in a row of its own, which cannot be selected, and without the column titles.
        QCOMPARE(rowsOf(model), QStringList({"No matching images|"}));
        QCOMPARE(model->index(0, 0).flags(), Qt::NoItemFlags);
        QCOMPARE(headersOf(model).size(), 1);
        QVERIFY(headersOf(model).first() != QStringLiteral("Name"));
        return;
    }
    QCOMPARE(rowsOf(model), rows);
    QCOMPARE(headersOf(model), QStringList({"Name", "Size (KiB)"}));
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < 2; ++column) {
            const Qt::ItemFlags flags = model->index(row, column).flags();
            QVERIFY(flags & Qt::ItemIsSelectable);
            QVERIFY(!(flags & Qt::ItemIsEditable));
        }
    }
}

void tst_ImageList::filterTextNarrowsWithoutReading()
{
    makeFolder();
    startWindow();
    auto* filter = m_window->findChild<QLineEdit*>(QStringLiteral("imageFilter"));
    const QStringList all = rowsOf(list()->model());
    QCOMPARE(all.size(), 6);

    filter->setText(QStringLiteral("/("));
    QCOMPARE(rowsOf(list()->model()), QStringList({"No matching images|"}));

    // Typing rebuilds from what was read before: a file made meanwhile shows only after a reload.
    QVERIFY(writeFile(QDir(m_images).filePath("NEW.PRG"), QByteArray(3, 'n')));
    filter->setText(QStringLiteral("game"));
    QCOMPARE(rowsOf(list()->model()), QStringList({"GAME.D64|170.8"}));
    filter->setText(QString());
    QCOMPARE(rowsOf(list()->model()), all);

    button("reloadImageDir")->click();
    waitForTheList();
    QVERIFY(rowsOf(list()->model()).contains(QStringLiteral("NEW.PRG|0.0")));
    QVERIFY(m_window->logPane().text().contains(QLatin1String(" I MAIN The image list was read again.\n")));
}

void tst_ImageList::missingFolderGivesAnEmptyList()
{
    m_store->set(QStringLiteral("imageDirectory"), QDir(m_root->path()).filePath(QStringLiteral("gone")));
    m_store->set(QStringLiteral("showDirectories"), true);
    startWindow();
    QCOMPARE(rowsOf(list()->model()), QStringList({"No matching images|"}));
}

void tst_ImageList::filterModes_data()
{
    QTest::addColumn<QString>("filterText");
    QTest::addColumn<QStringList>("rows"); // names
    QTest::addColumn<bool>("invalid");

    QTest::newRow("wildcard *.d64, any case") << "*.d64" << QStringList{"_MENU.D64", "demo.d64", "GAME.D64"} << false;
    QTest::newRow("wildcard GAME*") << "GAME*" << QStringList{"GAME.D64"} << false;
    QTest::newRow("wildcard ?LPHA.*") << "?LPHA.*" << QStringList{"alpha.t64"} << false;
    QTest::newRow("wildcard set [ag]*") << "[ag]*" << QStringList{"alpha.t64", "Arcade.T64", "GAME.D64"} << false;
    QTest::newRow("wildcards match the whole name") << "*.d6" << QStringList() << false;
    QTest::newRow("plain text anywhere in the name") << "men" << QStringList{"_MENU.D64"} << false;
    QTest::newRow("plain text is not an expression") << "a.*" << QStringList() << false;
    QTest::newRow("blanks around are no part of it") << " game* " << QStringList{"GAME.D64"} << false;
    QTest::newRow("expression") << "/^a.*4$" << QStringList{"alpha.t64", "Arcade.T64"} << false;
    QTest::newRow("expression between slashes") << "/^[gd]/" << QStringList{"demo.d64", "GAME.D64"} << false;
    QTest::newRow("invalid expression") << "/[a" << QStringList() << true;
    QTest::newRow("a lone slash keeps everything") << "/" << QStringList{"_MENU.D64", "alpha.t64", "Arcade.T64",
                                                                         "demo.d64", "GAME.D64", "NOTES.PRG"}
                                                 << false;
}

void tst_ImageList::filterModes()
{
    QFETCH(QString, filterText);
    QFETCH(QStringList, rows);
    QFETCH(bool, invalid);

    makeFolder();
    startWindow();
    auto* filter = m_window->findChild<QLineEdit*>(QStringLiteral("imageFilter"));
    const QColor normalBase = filter->palette().color(QPalette::Base);
    filter->setText(filterText);

    QStringList names;
    const QAbstractItemModel* model = list()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 0).data().toString();
    QCOMPARE(names, rows.isEmpty() ? QStringList{"No matching images"} : rows);
    // An invalid expression is marked, and the field says why; correcting it takes the mark away.
    QCOMPARE(filter->property("invalid").toBool(), invalid);
    QCOMPARE(filter->palette().color(QPalette::Base) != normalBase, invalid);
    if (invalid)
        QVERIFY2(filter->toolTip().contains(QStringLiteral("regular expression")), qPrintable(filter->toolTip()));
    filter->setText(QStringLiteral("GAME*"));
    QVERIFY(!filter->property("invalid").toBool());
    QCOMPARE(filter->palette().color(QPalette::Base), normalBase);
}

void tst_ImageList::watcherFollowsTheImageFolder()
{
    makeFolder();
    startWindow();
    const QString watcherLine = QStringLiteral(" I MAIN The image folder changed; the image list shows it as it is now.");

    QVERIFY(writeFile(QDir(m_images).filePath("FROM OUTSIDE.D64"), QByteArray(2048, 'o')));
    QTRY_VERIFY_WITH_TIMEOUT(rowsOf(list()->model()).contains(QStringLiteral("FROM OUTSIDE.D64|2.0")), 3000);
    QVERIFY(m_window->logPane().text().contains(watcherLine));
    // What the board saves has no ending and shows whatever the filters; other files still follow them.
    QVERIFY(writeFile(QDir(m_images).filePath("MYSAVE"), QByteArray(1024, 's')));
    QVERIFY(writeFile(QDir(m_images).filePath("later.txt"), QByteArray(10, 't')));
    QTRY_VERIFY_WITH_TIMEOUT(rowsOf(list()->model()).contains(QStringLiteral("MYSAVE|1.0")), 3000);
    QVERIFY(!rowNamed(QStringLiteral("later.txt")).isValid());

    // The Commodore machine enters a folder: the list follows it, the watch stays where it was, and changes
    // there are no longer the list's.
    const QString sub = QDir(m_images).filePath(QStringLiteral("sub"));
    driveNotices(*m_window).directoryChanged(sub);
    waitForTheList();
    QCOMPARE(rowsOf(list()->model()), QStringList({"No matching images|"}));
    button("clearLog")->click();
    QVERIFY(writeFile(QDir(m_images).filePath("LATER.D64"), QByteArray(10, 'l')));
    QVERIFY(writeFile(QDir(sub).filePath("INSIDE.D64"), QByteArray(10, 'i')));
    QTest::qWait(300);
    QVERIFY(!m_window->logPane().text().contains(watcherLine));
    QCOMPARE(rowsOf(list()->model()), QStringList({"No matching images|"}));
}

void tst_ImageList::mountFromTheList_data()
{
    QTest::addColumn<QString>("premount"); // mounted from the list first, when not empty
    QTest::addColumn<QString>("entry");    // empty: no row selected
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<bool>("mounted");
    QTest::addColumn<QString>("label"); // %1 the image folder

    QTest::newRow("image by the button") << "" << "GAME.D64" << false << true << "GAME.D64";
    QTest::newRow("image by double click") << "" << "GAME.D64" << true << true << "GAME.D64";
    // Led by the Commodore left arrow, which as a load name would mean "up one folder".
    QTest::newRow("image named with an arrow") << "" << "_MENU.D64" << false << true << "./_MENU.D64";
    QTest::newRow("another image over a mounted one") << "_MENU.D64" << "GAME.D64" << false << true << "GAME.D64";
    QTest::newRow("no row selected") << "" << "" << false << false << "None, Local FS: %1";
    QTest::newRow("no row selected, image stays") << "GAME.D64" << "" << false << true << "GAME.D64";
    // Not an image: the mount fails and the image mounted before stays.
    QTest::newRow("plain file over a mounted image") << "GAME.D64" << "NOTES.PRG" << false << true << "GAME.D64";
    QTest::newRow("parent folder over a mounted image") << "GAME.D64" << ".." << false << false << "None, Local FS: %2";
    QTest::newRow("folder over a mounted image") << "GAME.D64" << "sub" << false << false << "None, Local FS: %1/sub";
}

void tst_ImageList::mountFromTheList()
{
    QFETCH(QString, premount);
    QFETCH(QString, entry);
    QFETCH(bool, doubleClick);
    QFETCH(bool, mounted);
    QFETCH(QString, label);

    makeFolder();
    m_store->set(QStringLiteral("showDirectories"), true);
    startWindow();
    const QString folder = QDir(m_images).absolutePath();
    QItemSelectionModel* selection = list()->selectionModel();

    if (!premount.isEmpty()) {
        selection->select(rowNamed(premount), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        button("mountSelected")->click();
        QVERIFY(imageMounted());
        QVERIFY(button("unmountCurrent")->isEnabled());
    }

    if (entry.isEmpty()) {
        selection->clearSelection();
        button("mountSelected")->click();
    } else {
        const QModelIndex index = rowNamed(entry);
        QVERIFY2(index.isValid(), qPrintable(entry));
        if (doubleClick) {
            list()->scrollTo(index);
            const QPoint at = list()->visualRect(index).center();
            // QtTest's double click sends no release after its first press; a click before it does.
            QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseDClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            // The press of the button shows first; the mount follows with its click.
            QVERIFY(!imageMounted());
            QTRY_VERIFY_WITH_TIMEOUT(imageMounted(), 2000);
        } else {
            selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            button("mountSelected")->click();
        }
    }

    QCOMPARE(imageMounted(), mounted);
    QCOMPARE(button("unmountCurrent")->isEnabled(), mounted);
    label.replace(QLatin1String("%1"), folder).replace(QLatin1String("%2"), QFileInfo(folder).absolutePath());
    QCOMPARE(mountedText(), label);
    QCOMPARE(!takeMountFailure().isEmpty(), entry == QLatin1String("NOTES.PRG"));
    verifyNothingSent();
}

// The list follows the folder entered, but the configured image folder stays what it was: it is the root of
// what the board may reach, also at the next start.
void tst_ImageList::enteringAFolderKeepsTheImageFolder()
{
    makeFolder();
    QVERIFY(writeFile(QDir(m_images).filePath("sub/INNER.PRG"), QByteArray(2, '\x01')));
    m_store->set(QStringLiteral("showDirectories"), true);
    startWindow();
    list()->selectionModel()->select(rowNamed(QStringLiteral("sub")), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    button("mountSelected")->click();
    QTRY_VERIFY(rowNamed(QStringLiteral("INNER.PRG")).isValid());
    QVERIFY(!rowNamed(QStringLiteral("GAME.D64")).isValid());
    m_window->close();
    QVERIFY2(m_store->contains(QStringLiteral("mainWindowGeometry")), "the settings were not written");
    QCOMPARE(m_store->value(QStringLiteral("imageDirectory")).toString(), m_images);
}

void tst_ImageList::unmountAfterAMount()
{
    makeFolder();
    startWindow();
    list()->selectionModel()->select(rowNamed(QStringLiteral("GAME.D64")),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    button("mountSelected")->click();
    QVERIFY(imageMounted());
    // The title names what is served: the image, then the folder again.
    QCOMPARE(m_window->windowTitle(), QStringLiteral("VELDRIN \u2014 GAME.D64"));

    button("unmountCurrent")->click();
    QVERIFY(!imageMounted());
    QVERIFY(!button("unmountCurrent")->isEnabled());
    QCOMPARE(mountedText(), QStringLiteral("None, Local FS: ") + QDir(m_images).absolutePath());
    QCOMPARE(m_window->windowTitle(), QStringLiteral("VELDRIN \u2014 ") + QDir(m_images).absolutePath());
    QCOMPARE(m_window->drive().channels().servedFolder().current(), QDir(m_images).absolutePath());
    verifyNothingSent();
}

// A list mounted from the window puts its first disk in; the menu's entries swap round, the mounted text
// says which disk is in, and without a list the entries cannot be used.
void tst_ImageList::disksOfAListSwapFromTheMenu()
{
    const QDir dir(m_images);
    QVERIFY(writeFile(dir.filePath("one.d64"), D64Maker::makeD64({{"ONE", QByteArray(10, '1')}})));
    QVERIFY(writeFile(dir.filePath("two.d64"), D64Maker::makeD64({{"TWO", QByteArray(10, '2')}})));
    QVERIFY(writeFile(dir.filePath("GAME.LST"), "one.d64\ntwo.d64\n"));
    startWindow();
    auto* next = m_window->findChild<QAction*>(QStringLiteral("actionNext_disk"));
    auto* previous = m_window->findChild<QAction*>(QStringLiteral("actionPrevious_disk"));
    QVERIFY(next && previous);
    QVERIFY(!next->isEnabled() && !previous->isEnabled());

    QVERIFY(m_window->imageListPane().mountImageFile(dir.filePath("GAME.LST"), true));
    QCOMPARE(mountedText(), QStringLiteral("one.d64 (disk 1 of 2)"));
    QVERIFY(next->isEnabled() && previous->isEnabled());
    const QList<std::pair<QAction*, QString>> steps{{next, QStringLiteral("two.d64 (disk 2 of 2)")},
                                                    {next, QStringLiteral("one.d64 (disk 1 of 2)")},
                                                    {previous, QStringLiteral("two.d64 (disk 2 of 2)")}};
    for (const auto& step : steps) {
        step.first->trigger();
        QCOMPARE(mountedText(), step.second);
        QVERIFY(imageMounted());
    }
    QCOMPARE(m_window->windowTitle(), QStringLiteral("VELDRIN \u2014 two.d64"));

    button("unmountCurrent")->click();
    QVERIFY(!next->isEnabled() && !previous->isEnabled());
    verifyNothingSent();
}

void tst_ImageList::failedMountKeepsTheImage_data()
{
    QTest::addColumn<QString>("file");      // written into the image folder unless "missing"
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("fromWindow");   // by "Mount specific file", else through the program's call
    QTest::addColumn<QString>("reason");

    QTest::newRow("a disk image of the wrong size") << "BROKEN.D64" << QByteArray(1000, 'x') << true
                                                    << "it is not a valid D64 image";
    QTest::newRow("no image at all") << "readme.txt" << QByteArray("text") << true << "it is not a disk or tape image";
    QTest::newRow("a file that is not there") << "missing" << QByteArray() << true << "the file is not there";
    QTest::newRow("not from the window: no box") << "BROKEN.D64" << QByteArray(1000, 'x') << false
                                                 << "it is not a valid D64 image";
}

void tst_ImageList::failedMountKeepsTheImage()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(bool, fromWindow);
    QFETCH(QString, reason);

    makeFolder();
    const QString path = QDir(m_images).filePath(file == QLatin1String("missing") ? QStringLiteral("GONE.D64") : file);
    if (file != QLatin1String("missing"))
        QVERIFY(writeFile(path, content));
    startWindow();
    list()->selectionModel()->select(rowNamed(QStringLiteral("GAME.D64")),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    button("mountSelected")->click();
    QVERIFY(imageMounted());
    auto* screen = m_window->findChild<CbmScreen*>(QStringLiteral("imageDirList"));
    const QStringList listing = screen->grid().screenRows();
    QVERIFY(listing.join(QString()).contains(QStringLiteral("\"GAME\"")));

    if (fromWindow) {
        ModalWatch<MountSpecificFile> watch([&](MountSpecificFile* dialog) {
            dialog->findChild<QLineEdit*>(QStringLiteral("singleImageName"))->setText(path);
            dialog->findChild<QPushButton*>(QStringLiteral("mountSingle"))->click();
        });
        m_window->findChild<QAction*>(QStringLiteral("actionSingle_file_mount"))->trigger();
        QCOMPARE(watch.count(), 1);
    } else {
        QVERIFY(!m_window->imageListPane().mountImageFile(path, false));
    }

    // The image stays, screen and label included, and the status row says why.
    QVERIFY(imageMounted());
    QCOMPARE(mountedText(), QStringLiteral("GAME.D64"));
    QCOMPARE(screen->grid().screenRows(), listing);
    QVERIFY(button("unmountCurrent")->isEnabled());
    const QString status = m_window->screenPane().statusMessage();
    QVERIFY2(status.contains(QFileInfo(path).fileName()) && status.contains(reason), qPrintable(status));
    const QString boxText = takeMountFailure();
    QCOMPARE(boxText.isEmpty(), !fromWindow);
    if (fromWindow)
        QCOMPARE(boxText, status);
    verifyNothingSent();
}

void tst_ImageList::droppedFileIsMounted_data()
{
    QTest::addColumn<QString>("dropped"); // "image", "folder", "text" or "two files"
    QTest::addColumn<bool>("accepted");

    QTest::newRow("an image file") << "image" << true;
    QTest::newRow("a folder is refused") << "folder" << false;
    QTest::newRow("plain text is refused") << "text" << false;
    QTest::newRow("two files: the first that is a file") << "two files" << true;
}

void tst_ImageList::droppedFileIsMounted()
{
    QFETCH(QString, dropped);
    QFETCH(bool, accepted);

    makeFolder();
    const QString elsewhere = QDir(m_root->path()).filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    const QString image = QDir(elsewhere).filePath(QStringLiteral("DROPPED.D64"));
    QVERIFY(writeFile(image, D64Maker::makeD64({{"DROPPED", QByteArray(5, 'd')}})));
    startWindow();

    QMimeData data;
    if (dropped == QLatin1String("image"))
        data.setUrls({QUrl::fromLocalFile(image)});
    else if (dropped == QLatin1String("folder"))
        data.setUrls({QUrl::fromLocalFile(elsewhere)});
    else if (dropped == QLatin1String("two files"))
        data.setUrls({QUrl::fromLocalFile(elsewhere), QUrl::fromLocalFile(image),
                      QUrl::fromLocalFile(QDir(m_images).filePath(QStringLiteral("GAME.D64")))});
    else
        data.setText(image);

    const QPoint at = m_window->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window.get(), &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    if (!accepted) {
        QVERIFY(!imageMounted());
        return;
    }
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window.get(), &drop);
    QVERIFY(imageMounted());
    QCOMPARE(mountedText(), QDir(m_window->drive().channels().servedFolder().current()).relativeFilePath(image));
    // Remembered as "Mount specific file" remembers its choice.
    QCOMPARE(m_window->drive().settings().singleImageName, image);
    QCOMPARE(takeMountFailure(), QString());
    verifyNothingSent();
}

// An image of the listed folder dropped while another row is selected: the list highlights the mounted
// image's row alone.
void tst_ImageList::droppedImageOfTheListIsTheOneSelectedRow()
{
    makeFolder();
    startWindow();
    list()->selectionModel()->setCurrentIndex(rowNamed(QStringLiteral("_MENU.D64")),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QDir(m_images).filePath(QStringLiteral("GAME.D64")))});
    const QPoint at = m_window->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window.get(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window.get(), &drop);
    QVERIFY(imageMounted());

    const QModelIndexList chosen = list()->selectionModel()->selectedRows();
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().data().toString(), QStringLiteral("GAME.D64"));
    QCOMPARE(list()->selectionModel()->currentIndex().row(), chosen.first().row());
}

void tst_ImageList::mountSpecificFile_data()
{
    QTest::addColumn<QString>("path"); // %1 a folder outside the image folder, %2 the image folder
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("mounted");

    QTest::newRow("full path elsewhere") << "%1/FAR AWAY.D64" << true << true;
    QTest::newRow("full path in the image folder") << "%2/GAME.D64" << true << true;
    QTest::newRow("relative to the image folder") << "GAME.D64" << true << true;
    QTest::newRow("full path, cancelled") << "%1/FAR AWAY.D64" << false << false;
    QTest::newRow("path to nothing") << "%1/NOT THERE.D64" << true << false;
    QTest::newRow("empty path") << "" << true << false;
}

void tst_ImageList::mountSpecificFile()
{
    QFETCH(QString, path);
    QFETCH(bool, accept);
    QFETCH(bool, mounted);

    makeFolder();
    const QString elsewhere = QDir(m_root->path()).filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(writeFile(QDir(elsewhere).filePath("FAR AWAY.D64"), D64Maker::makeD64({{"FAR", QByteArray(5, 'f')}})));
    QString chosen = path;
    chosen.replace(QLatin1String("%1"), elsewhere).replace(QLatin1String("%2"), m_images);
    m_store->set(QStringLiteral("singleImageName"), QStringLiteral("/earlier/choice.d64"));
    startWindow();

    QString offered;
    ModalWatch<MountSpecificFile> watch([&](MountSpecificFile* dialog) {
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("singleImageName"));
        offered = field->text();
        field->setText(chosen);
        dialog->findChild<QPushButton*>(accept ? "mountSingle" : "cancel")->click();
    });
    m_window->findChild<QAction*>(QStringLiteral("actionSingle_file_mount"))->trigger();

    QCOMPARE(watch.count(), 1);
    QCOMPARE(offered, QStringLiteral("/earlier/choice.d64"));
    QCOMPARE(m_window->drive().settings().singleImageName, accept ? chosen : QStringLiteral("/earlier/choice.d64"));
    QCOMPARE(imageMounted(), mounted);
    // A path that mounts nothing says so.
    QCOMPARE(!takeMountFailure().isEmpty(), accept && !mounted);
    QCOMPARE(button("unmountCurrent")->isEnabled(), mounted);
    // Mounting a file elsewhere leaves the host folder where it was.
    QCOMPARE(m_window->drive().channels().servedFolder().current(), QDir(m_images).absolutePath());
    verifyNothingSent();
}

void tst_ImageList::specificFileIsOfferedAfterARestart()
{
    makeFolder();
    const QString chosen = QDir(m_images).filePath(QStringLiteral("GAME.D64"));
    startWindow();
    {
        ModalWatch<MountSpecificFile> first([&](MountSpecificFile* dialog) {
            dialog->findChild<QLineEdit*>(QStringLiteral("singleImageName"))->setText(chosen);
            dialog->findChild<QPushButton*>(QStringLiteral("mountSingle"))->click();
        });
        m_window->findChild<QAction*>(QStringLiteral("actionSingle_file_mount"))->trigger();
    }
    QVERIFY(imageMounted());
    m_window->close();
    m_window.reset();

    startWindow();
    QString offered;
    ModalWatch<MountSpecificFile> second([&](MountSpecificFile* dialog) {
        offered = dialog->findChild<QLineEdit*>(QStringLiteral("singleImageName"))->text();
        dialog->reject();
    });
    m_window->findChild<QAction*>(QStringLiteral("actionSingle_file_mount"))->trigger();
    QCOMPARE(offered, chosen);
}

void tst_ImageList::browseReplacesThePathWhenChosen_data()
{
    QTest::addColumn<bool>("choose");
    QTest::newRow("chosen") << true;
    QTest::newRow("cancelled") << false;
}

void tst_ImageList::browseReplacesThePathWhenChosen()
{
    QFETCH(bool, choose);
    makeFolder();
    const QString image = QDir(m_images).filePath(QStringLiteral("GAME.D64"));
    const QString start = QDir(m_images).filePath(QStringLiteral("demo.d64"));

    MountSpecificFile dialog(start, nullptr);
    QString caption;
    QStringList filters;
    ModalWatch<QFileDialog> watch([&](QFileDialog* chooser) {
        caption = chooser->windowTitle();
        filters = chooser->nameFilters();
        if (!choose) {
            chooser->reject();
            return;
        }
        typeFileName(chooser, image);
        static_cast<QDialog*>(chooser)->accept(); // QFileDialog::accept, through the public slot
    });
    dialog.findChild<QPushButton*>(QStringLiteral("browseSingle"))->click();

    QCOMPARE(watch.count(), 1);
    QCOMPARE(caption, QStringLiteral("Please choose image to mount."));
    QCOMPARE(filters, QStringList({"CBM Images (*.d64 *.d71 *.d81 *.t64 *.m2i)", "All files (*)"}));
    QCOMPARE(dialog.chosenFile(), choose ? image : start);
}

void tst_ImageList::newDiskImage_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("filter"); // the kind of disk chosen in the dialog
    QTest::addColumn<QString>("made");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("name"); // typed over the one offered, unless empty
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("D64 by the kind") << "scores" << 0 << "scores.d64" << qint64(174848) << "" << ""
                                     << QByteArray("\x12\"SCORES          \" 01 2A");
    QTest::newRow("the ending wins over the kind") << "Fresh.D71" << 0 << "Fresh.D71" << qint64(349696) << "" << ""
                                                   << QByteArray("\x12\"FRESH           \" 01 2A");
    QTest::newRow("D81 by the kind") << "big" << 2 << "big.d81" << qint64(819200) << "" << ""
                                     << QByteArray("\x12\"BIG             \" 01 3D");
    QTest::newRow("name and ID typed") << "hs" << 0 << "hs.d64" << qint64(174848) << "high scores" << "h1"
                                       << QByteArray("\x12\"HIGH SCORES     \" H1 2A");
}

void tst_ImageList::newDiskImage()
{
    QFETCH(QString, typed);
    QFETCH(int, filter);
    QFETCH(QString, made);
    QFETCH(qint64, size);
    QFETCH(QString, name);
    QFETCH(QString, id);
    QFETCH(QByteArray, header);
    m_store->set(QStringLiteral("imageFilters"), QStringLiteral("*.D64,*.D71,*.D81"));
    startWindow();
    auto* action = m_window->findChild<QAction*>(QStringLiteral("actionNew_disk_image"));
    QVERIFY(action);

    QString folder;
    ModalWatch<QFileDialog> watch([&](QFileDialog* chooser) {
        folder = chooser->directory().absolutePath();
        chooser->selectNameFilter(chooser->nameFilters().value(filter));
        typeFileName(chooser, typed);
        static_cast<QDialog*>(chooser)->accept(); // QFileDialog::accept, through the public slot
    });
    QString offeredName;
    ModalWatch<NewDiskDialog> naming([&](NewDiskDialog* dialog) {
        offeredName = dialog->diskName();
        if (!name.isEmpty())
            dialog->findChild<QLineEdit*>(QStringLiteral("diskName"))->setText(name);
        if (!id.isEmpty())
            dialog->findChild<QLineEdit*>(QStringLiteral("diskId"))->setText(id);
        dialog->accept();
    });
    action->trigger();
    QCOMPARE(watch.count(), 1);
    QCOMPARE(naming.count(), 1);
    QCOMPARE(offeredName, QFileInfo(typed).completeBaseName().toUpper());
    QCOMPARE(folder, QDir(m_images).absolutePath());
    const QString path = QDir(m_images).filePath(made);
    QCOMPARE(QFileInfo(path).size(), size);
    waitForTheList();
    QVERIFY(rowNamed(made).isValid());

    // A blank disk, mounted at once, with the name and ID asked for.
    QVERIFY(imageMounted());
    QCOMPARE(mountedText(), made);
    Channels& channels = m_window->drive().channels();
    struct Lines : ISendLine {
        QList<QByteArray> texts;
        void send(short, const QString& text) override { texts << CBM::toWire(text); }
    } lines;
    channels.currentDriver()->sendListing(lines);
    QCOMPARE(lines.texts.size(), 2);
    QCOMPARE(lines.texts.first(), header);
    channels.processOpenCommand(0, "_", true);

    // The same name again: the window says so, and the image is left as it is.
    const QByteArray marker = "kept";
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    file.write(marker);
    file.close();
    QString warning;
    ModalWatch<QMessageBox> box([&](QMessageBox* message) {
        warning = message->text();
        message->accept();
    });
    action->trigger();
    QCOMPARE(box.count(), 1);
    QVERIFY2(warning.contains(QStringLiteral("exists already")), qPrintable(warning));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.read(4), marker);
}

// The list and the board's listing of the folder show the same entries in the same order.
void tst_ImageList::listFollowsTheBoardsOrder()
{
    makeFolder();
    for (const char* name : {"b.prg", "B2.PRG", "a.prg", "~tilde.prg", "0zero.prg", "Zulu.prg"})
        QVERIFY(writeFile(QDir(m_images).filePath(QLatin1String(name)), QByteArray(1, 'x')));
    m_store->set(QStringLiteral("showDirectories"), true);
    startWindow();

    HostNames board;
    board.setListingFilters(QStringLiteral("*.D64,*.T64,*.PRG"), true);
    QStringList listed;
    for (const HostEntry& entry : board.listing(QDir(m_images)))
        listed << entry.name;
    QCOMPARE(shownNames(), listed);
}

// Files written and removed from outside in a big folder: the list shows the folder as it is now, in the
// board's order and through the filter, and the user's view of it stays: the mounted image bold, the
// selected row selected, the row at the top still at the top.
void tst_ImageList::changedFolderKeepsTheView()
{
    makeFolder();
    makeManyImages(m_images, 3000);
    m_store->set(QStringLiteral("showDirectories"), true);
    m_store->set(QStringLiteral("imageFilter"), QStringLiteral("*7*"));
    startWindow();
    const QString mounted = QStringLiteral("Disk 0007.d64");
    QVERIFY(writeFile(QDir(m_images).filePath(mounted), D64Maker::makeD64({{"SEVEN", QByteArray(5, '7')}})));
    QVERIFY(m_window->imageListPane().mountImageFile(QDir(m_images).filePath(mounted), false));
    waitForTheList();
    const QString selected = QStringLiteral("Disk 1701.d64");
    const QString top = QStringLiteral("Disk 2071.d64");
    list()->selectionModel()->select(rowNamed(selected), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list()->scrollTo(rowNamed(top), QAbstractItemView::PositionAtTop);
    QCOMPARE(list()->indexAt(QPoint(0, 0)).data().toString(), top);

    // Rows above the top one go, rows come before and after it.
    for (int i = 0; i < 300; ++i) {
        const QString name = QStringLiteral("Disk %1.d64").arg(i * 3, 4, 10, QLatin1Char('0'));
        if (name != mounted)
            QVERIFY(QFile::remove(QDir(m_images).filePath(name)));
    }
    for (int i = 0; i < 200; ++i)
        QVERIFY(writeFile(QDir(m_images).filePath(QStringLiteral("%1 %2.T64").arg(i % 2 ? "alpha" : "ZULU").arg(i * 7)),
                          QByteArray(1024, 'n')));
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(QStringLiteral("ZULU 1372.T64")).isValid(), 5000);
    waitForTheList();

    // What the folder holds, ordered and filtered by other means than the list's.
    QStringList expected;
    const QStringList entries = QDir(m_images).entryList({"*.D64", "*.T64", "*.PRG"}, QDir::Files | QDir::AllDirs | QDir::NoDot,
                                                         QDir::Name | QDir::IgnoreCase | QDir::DirsFirst);
    for (const QString& name : entries) {
        if (QDir::match(QStringLiteral("*7*"), name))
            expected << name;
    }
    QCOMPARE(shownNames(), expected);
    const QStringList rows = rowsOf(list()->model());
    for (int row = 0; row < rows.size(); ++row) {
        const bool bold = rows.at(row).endsWith(QLatin1Char('*'));
        QCOMPARE(bold, expected.at(row) == mounted);
    }
    const QModelIndexList chosen = list()->selectionModel()->selectedRows();
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().data().toString(), selected);
    QCOMPARE(list()->indexAt(QPoint(0, 0)).data().toString(), top);
}

// Many changes reported at once (files written in a burst) are read as one: the list is rebuilt once, and
// the watcher line is logged once.
void tst_ImageList::burstOfChangesGivesOneRebuild()
{
    makeFolder();
    startWindow();
    button("clearLog")->click();
    QSignalSpy rebuilds(list()->model(), &QAbstractItemModel::modelReset);
    for (int i = 0; i < 100; ++i) {
        QVERIFY(writeFile(QDir(m_images).filePath(QStringLiteral("BURST %1.PRG").arg(i)), QByteArray(1, 'b')));
        m_window->imageListPane().onWatchedFolderChanged(m_images);
    }
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(QStringLiteral("BURST 99.PRG")).isValid(), 5000);
    waitForTheList();
    QTest::qWait(300);

    QCOMPARE(rebuilds.count(), 1);
    QCOMPARE(shownNames().filter(QStringLiteral("BURST")).size(), 100);
    QCOMPARE(m_window->logPane().text().count(QStringLiteral("The image folder changed")), 1);
}

// Typing over a big list: matching its names is no work of the window's, the list shows what the last
// text leaves and only that, and the selected row stays selected.
void tst_ImageList::typingOverABigListShowsTheLastText()
{
    makeManyImages(m_images, 3000);
    startWindow();
    const QString selected = QStringLiteral("Disk 1234.d64");
    list()->selectionModel()->select(rowNamed(selected), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QSignalSpy rebuilds(list()->model(), &QAbstractItemModel::modelReset);
    auto* filter = m_window->findChild<QLineEdit*>(QStringLiteral("imageFilter"));
    for (const char* text : {"1", "12", "123", "1234", "/"})
        filter->setText(QLatin1String(text));
    filter->setText(QStringLiteral("123"));
    waitForTheList();

    QStringList expected;
    for (const QString& name : QDir(m_images).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        if (name.contains(QStringLiteral("123")))
            expected << name;
    }
    QCOMPARE(shownNames(), expected);
    QCOMPARE(rebuilds.count(), 1);
    const QModelIndexList chosen = list()->selectionModel()->selectedRows();
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().data().toString(), selected);
}

// The Commodore machine moves on while the folder it left is still being read: the list goes straight to
// the new folder and never shows the old one.
void tst_ImageList::readOfAnotherFolderDropsTheStaleOne()
{
    makeFolder();
    const QString big = QDir(m_root->path()).filePath(QStringLiteral("big"));
    QVERIFY(QDir().mkpath(big));
    makeManyImages(big, 3000);
    startWindow();
    QSignalSpy rebuilds(list()->model(), &QAbstractItemModel::modelReset);

    driveNotices(*m_window).directoryChanged(big);
    driveNotices(*m_window).directoryChanged(QDir(m_images).filePath(QStringLiteral("sub")));
    waitForTheList();
    QTest::qWait(200);

    QCOMPARE(rowsOf(list()->model()), QStringList({"No matching images|"}));
    QCOMPARE(rebuilds.count(), 1);
}

// The Commodore machine mounts an image before the list has its folder: the row is selected and bold once
// the folder shows, and unmounting takes the bold away.
void tst_ImageList::imageMountedWhileItsFolderIsReadIsPickedOut()
{
    makeFolder();
    startWindow();
    driveNotices(*m_window).directoryChanged(m_window->drive().channels().servedFolder().current());
    QVERIFY(!m_window->imageListPane().isCurrent());
    QVERIFY(m_window->imageListPane().mountImageFile(QDir(m_images).filePath(QStringLiteral("GAME.D64")), false));
    waitForTheList();

    const QModelIndexList chosen = list()->selectionModel()->selectedRows();
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().data().toString(), QStringLiteral("GAME.D64"));
    QVERIFY(rowsOf(list()->model()).contains(QStringLiteral("GAME.D64|170.8*")));

    button("unmountCurrent")->click();
    QVERIFY(rowsOf(list()->model()).contains(QStringLiteral("GAME.D64|170.8")));
}

// The Commodore machine has entered a folder and the list still shows the one it left: a folder row of
// that list is no folder of the current one and enters nothing; an image row is still that image.
void tst_ImageList::rowsOfTheFolderLeftStillMeanTheirEntries()
{
    makeFolder();
    QVERIFY(QDir(m_images).mkpath(QStringLiteral("sub/Beta")));
    m_store->set(QStringLiteral("showDirectories"), true);
    startWindow();
    const QString sub = QDir(m_images).filePath(QStringLiteral("sub"));
    QVERIFY(m_window->drive().channels().changeCurrentFolder(sub));
    driveNotices(*m_window).directoryChanged(m_window->drive().channels().servedFolder().current());

    list()->selectionModel()->select(rowNamed(QStringLiteral("Beta")), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    button("mountSelected")->click();
    QCOMPARE(m_window->drive().channels().servedFolder().current(), QDir(sub).absolutePath());
    list()->selectionModel()->select(rowNamed(QStringLiteral("GAME.D64")), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    button("mountSelected")->click();
    QVERIFY(imageMounted());
    waitForTheList();
}

// A folder of many files takes a while to read; the board is answered meanwhile, and the list follows.
void tst_ImageList::boardIsServedWhileAFolderIsRead()
{
    makeManyImages(m_images, 20000);
    startWindow();
    BoardPlayer board(*m_board, [] { QCoreApplication::processEvents(); });
    QVERIFY(board.connect(5000) >= 0);

    QVERIFY(writeFile(QDir(m_images).filePath(QStringLiteral("AAA NEW.D64")), QByteArray()));
    button("reloadImageDir")->click();
    QVERIFY(board.status() >= 0);
    QVERIFY2(!m_window->imageListPane().isCurrent(), "the board was answered only after the folder was read");
    waitForTheList();
    QCOMPARE(list()->model()->index(0, 0).data().toString(), QStringLiteral("AAA NEW.D64"));
    QCOMPARE(list()->model()->rowCount(), 20001);
}

QTEST_MAIN(tst_ImageList)
#include "tst_imagelist.moc"

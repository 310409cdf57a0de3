// Tests of the main window's form and life: every named widget, menu entry and shortcut, the event log
// toggle, the window states stored on every way of closing and read back, the teardown, and the start-up
// helpers (style choice, embedded fonts).
#include "cbmscreen.h"
#include "logcapture.h"
#include "logview.h"
#include "drivenotices.h"
#include "drivers/servedfolder.h"
#include "mainwindow.h"
#include "modalwatch.h"
#include "ptypair.h"
#include "settingsstore.h"
#include "startup.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSerialPort>
#include <QSplitter>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <ctime>
#include <functional>
#include <memory>

namespace {

// Neither a dock nor a menu has a "text" property, so those two are asked for their titles.
// Labels, buttons, line edits and the progress bar are read by property name, which spares a cast
// for each class.
QString textOf(const QObject* object)
{
    if (auto* dock = qobject_cast<const QDockWidget*>(object))
        return dock->windowTitle();
    if (auto* menu = qobject_cast<const QMenu*>(object))
        return menu->title();
    // An object without such a property gives an invalid variant, which turns into an empty
    // string.
    return object->property("text").toString();
}

// Counts the layout requests that reach a widget with a layout, that is, a new layout of the window or a part.
class LayoutRequestCounter : public QObject
{
public:
    // A filter on the application object sees events before the objects they are meant for, so one
    // counter covers the whole window. Counting lasts exactly as long as this object lives.
    LayoutRequestCounter() { qApp->installEventFilter(this); }
    ~LayoutRequestCounter() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    // Returns false so that the event still reaches its widget: counting must not stop the layout
    // that the test looks at.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest) {
            // A widget without a layout can be sent this event too, but it has nothing to arrange,
            // so it is not counted.
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->layout())
                ++count;
        }
        return false;
    }
};

// Gives a menu as a flat list in display order, with "-" for a separator. One comparison of lists
// then checks wording, order and separators together.
QStringList entryTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

} // namespace

// Qt Test runs the private slots in the order declared here, with init() and cleanup() around each
// test and around each row of a test with data. Tests that show, resize or close a window build
// their own on the stack; those that just look at the form share one through formWindow().
class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void formWidgets_data();
    void formWidgets();
    void formActions_data();
    void formActions();
    void menusInOrder();
    void screenViewConstruction();
    void dockPlacement();
    void defaultSizeHasRoomForTheScreenAtTwice();
    void eventLogToggleComesFirst();
    void transferTextLaysOutOnlyForMoreRoom_data();
    void transferTextLaysOutOnlyForMoreRoom();
    void everyWayOfClosingStoresTheSettings_data();
    void everyWayOfClosingStoresTheSettings();
    void closingWhileAFileIsOpenAsks_data();
    void closingWhileAFileIsOpenAsks();
    void recentFolders();
    void storedWindowStatesAreRestored();
    void splitterNeedsBothSizes_data();
    void splitterNeedsBothSizes();
    void loggingAfterTheWindowIsGone();
    void resetButtonWaitsForANewHandshake();
    void lostPortIsClosedOnce();
    void styleChoice_data();
    void styleChoice();
    void extensionArrowsAsTheStyleDrawsThem_data();
    void extensionArrowsAsTheStyleDrawsThem();
    void embeddedFontsRegister();
    void missingFontsWarnOnce();

private:
    // One window for the checks of the form, which change nothing.
    MainWindow& formWindow();

    // Made in init() and deleted in cleanup(), so it is not the same object from one row to the
    // next. Tests write to it before they build a window and read it after the window closes.
    SettingsStore* m_store = nullptr;
    // An empty folder for the images, made anew for each row; deleting the object removes the
    // folder from disk.
    QTemporaryDir* m_images = nullptr;
    // The process's current directory before the first test, put back after each one.
    QString m_startDir;
    // Empty until formWindow() is first called, then kept until cleanupTestCase(). It therefore
    // outlives the store and the image folder of the test that happened to create it.
    std::unique_ptr<MainWindow> m_formWindow;
};

void tst_MainWindow::initTestCase()
{
    // Resources linked in from a static library are not registered by themselves. This has to come
    // before the first window is built, or icons and fonts taken from the resources could not be
    // found.
    Q_INIT_RESOURCE(resources);
    m_startDir = QDir::currentPath();
}

void tst_MainWindow::cleanupTestCase()
{
    // Runs after the last cleanup(), so the shared window goes at a fixed point, not along with
    // the test object.
    m_formWindow.reset();
}

void tst_MainWindow::init()
{
    // The store comes first because the lines below write into it. Both values must be in place
    // before a test builds its window, which takes its port and folder from them.
    m_store = new SettingsStore;
    m_images = new QTemporaryDir;
    // No serial port in these tests: a name that opens nothing.
    m_store->set(QStringLiteral("portName"), QStringLiteral("/nonexistent/tty"));
    m_store->set(QStringLiteral("imageDirectory"), m_images->path());
}

void tst_MainWindow::cleanup()
{
    // Leaves the temporary folder before it is deleted: some systems refuse to remove a directory
    // that is a process's current one. It also gives the next test the same starting point.
    // Windows on a test's stack are already destroyed when this runs.
    QDir::setCurrent(m_startDir);
    delete m_images;
    delete m_store;
}

MainWindow& tst_MainWindow::formWindow()
{
    // Built on first use, so a run of a single test that does not need the shared window does not
    // pay for it. Callers must leave the window as they found it, since later tests look at the
    // same one.
    if (!m_formWindow)
        m_formWindow = std::make_unique<MainWindow>();
    return *m_formWindow;
}

void tst_MainWindow::formWidgets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("iconSize"); // 0: no icon
    QTest::addColumn<bool>("enabled");

    // The object name also serves as the row name, so a failure report names the widget at once.
    // With the defaults, a row states a widget that is enabled and, if it is a button, has no
    // icon.
    const auto row = [](const char* name, const char* className, const QString& text, int icon = 0,
                        bool enabled = true) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(className) << text << icon << enabled;
    };
    row("centralWidget", "QWidget", QString());
    row("label_9", "QLabel", QStringLiteral("T64 / D64 Image List"));
    row("label_2", "QLabel", QStringLiteral("Current T64 / D64 Internal Directory Listing"));
    row("splitter", "QSplitter", QString());
    row("verticalLayoutWidget", "QWidget", QString());
    row("dirList", "QTreeView", QString());
    row("label_12", "QLabel", QStringLiteral("Filter"));
    row("imageFilter", "QLineEdit", QString());
    row("reloadImageDir", "QPushButton", QString(), 24);
    row("mountSelected", "QPushButton", QStringLiteral("&Mount Selected Image"), 24);
    row("verticalLayoutWidget_2", "QWidget", QString());
    row("imageDirList", "CbmScreen", QString());
    row("label_13", "QLabel", QStringLiteral("Mounted now:"));
    // This row and those of progressInfoText and loadProgress are the ones that expect a disabled
    // widget: in the shared window nothing has been mounted or loaded.
    row("unmountCurrent", "QPushButton", QStringLiteral("&Unmount"), 24, false);
    row("resetArduino", "QPushButton", QStringLiteral("&Reset Arduino"), 32);
    row("progressInfoText", "QLabel", QString(), 0, false);
    // A progress bar makes its text from its value and gives none while the value is below the
    // minimum, so "0%" also shows that the value has been set.
    row("loadProgress", "QProgressBar", QStringLiteral("0%"), 0, false);
    row("quit", "QPushButton", QStringLiteral("&Quit"), 32);
    row("menuBar", "QMenuBar", QString());
    row("menuMain", "QMenu", QStringLiteral("Main"));
    row("menuHelp", "QMenu", QStringLiteral("Help"));
    row("menuDirectory_Listing_Colors", "QMenu", QStringLiteral("Directory Listing Theme"));
    row("menuMachine", "QMenu", QStringLiteral("Machine"));
    row("menuEmulator_Palette", "QMenu", QStringLiteral("Emulator Palette"));
    row("dockWidget", "QDockWidget", QStringLiteral("Event Log"));
    row("dockWidgetContents", "QWidget", QString());
    row("log", "LogView", QString());
    row("pauseLog", "QPushButton", QStringLiteral("&Pause Log"), 32);
    row("clearLog", "QPushButton", QStringLiteral("Clear Log"), 32);
    row("filterSetup", "QPushButton", QStringLiteral("Filter Setup..."), 32);
    row("saveLog", "QPushButton", QStringLiteral("Save Log"), 32);
    row("saveHtml", "QPushButton", QStringLiteral("Save Log as Html"), 32);
}

// Looks up one widget by object name and compares it with its row. The name is the link between
// the form and the code that searches it, so a renamed widget fails here first, at the null check.
void tst_MainWindow::formWidgets()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, text);
    QFETCH(int, iconSize);
    QFETCH(bool, enabled);

    MainWindow& window = formWindow();
    QVERIFY2(window.windowTitle().startsWith(QStringLiteral("VELDRIN")), qPrintable(window.windowTitle()));
    QWidget* widget = window.findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name));
    // Accepts subclasses as well, so a row with "QWidget" sets a lower bound, not the exact class.
    QVERIFY2(widget->inherits(qPrintable(className)), widget->metaObject()->className());
    // A row with a text is compared in any case. A row without one is compared just where the
    // class has a text property: the line edit must really be empty, while the splitter, which has
    // no text to read, is passed over.
    if (!text.isEmpty() || widget->property("text").isValid())
        QCOMPARE(textOf(widget), text);
    QCOMPARE(widget->isEnabled(), enabled);
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        // Works in both directions: a size of 0 in the row demands that the button has no icon.
        QCOMPARE(!button->icon().isNull(), iconSize > 0);
        if (iconSize > 0) {
            QCOMPARE(button->iconSize(), QSize(iconSize, iconSize));
            // An icon can be non-null although its file cannot be read, so a pixmap is asked for
            // to prove that the picture loads.
            QVERIFY2(!button->icon().pixmap(iconSize).isNull(), "the icon resource did not load");
            // Drawn at the size shown and at twice it, for a screen of double density: never scaled.
            const QList<QSize> sizes = button->icon().availableSizes();
            // An icon size of 24 needs pictures of 24 x 24 and 48 x 48 pixels, one of 32 needs 32
            // x 32 and 64 x 64.
            QVERIFY(sizes.contains(QSize(iconSize, iconSize)));
            QVERIFY(sizes.contains(QSize(2 * iconSize, 2 * iconSize)));
        }
    }
}

void tst_MainWindow::formActions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<bool>("hasIcon");
    QTest::addColumn<QString>("toolTip"); // empty: the text

    QTest::newRow("settings") << "actionSettings" << "Settings" << "Ctrl+O" << false << true << QString();
    QTest::newRow("mount specific file") << "actionSingle_file_mount" << "Mount specific file" << "Ctrl+M" << false
                                         << true << "Mount specific image file on any location";
    QTest::newRow("next disk") << "actionNext_disk" << "Next Disk" << "Ctrl+PgDown" << false << false
                               << "Puts the next disk of the list in; after the last comes the first";
    QTest::newRow("previous disk") << "actionPrevious_disk" << "Previous Disk" << "Ctrl+PgUp" << false << false
                                   << "Puts the previous disk of the list in; before the first comes the last";
    QTest::newRow("write protect") << "actionDisk_Write_Protected" << "Disk Write Protected" << "Ctrl+W" << true
                                   << false << "Prevents writing files on disk image or native file system.";
    // The platform's Quit key; Esc is typed on the screen.
    QTest::newRow("quit") << "actionQuit" << "Quit" << "Ctrl+Q" << false << true << QString();
    QTest::newRow("about") << "actionAbout" << "About" << QString() << false << true << QString();
    // Pairs of object name and shown text for the entries that are checkable and have neither icon
    // nor shortcut. Some names differ by an underscore alone: actionVic_20 and actionPlus_4 belong
    // to the machine menu, actionVic20 and actionPlus4 to the palette menu.
    const char* const checkable[][2] = {
        {"actionVic_20", "VIC 20"},  {"actionCommodore_64", "C 64"}, {"actionC128", "C 128"},
        {"actionC_128_80_Col", "C 128 (80 Col)"}, {"actionPlus_4", "Plus 4"}, {"actionInternal", "internal"},
        {"actionDefault", "default"}, {"actionC64hq", "c64hq"},      {"actionC64s", "c64s"},
        {"actionCcs64", "ccs64"},    {"actionFrodo", "frodo"},       {"actionGodot", "godot"},
        {"actionVice", "vice"},      {"actionPc64", "pc64"},         {"actionVic20", "vic20"},
        {"actionPlus4", "plus4"}};
    for (const auto& entry : checkable)
        QTest::newRow(entry[0]) << entry[0] << entry[1] << QString() << true << false << QString();
}

// Compares one action with its row. Actions are found by object name anywhere below the window, so
// this says nothing of the menu they are in; menusInOrder() checks that.
void tst_MainWindow::formActions()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, shortcut);
    QFETCH(bool, checkable);
    QFETCH(bool, hasIcon);
    QFETCH(QString, toolTip);

    MainWindow& window = formWindow();
    auto* action = window.findChild<QAction*>(name);
    QVERIFY2(action, qPrintable(name));
    QCOMPARE(action->text(), text);
    // An empty string makes an empty key sequence, so a row without a shortcut also proves that
    // none is set.
    QCOMPARE(action->shortcut(), QKeySequence(shortcut));
    QCOMPARE(action->isCheckable(), checkable);
    QCOMPARE(!action->icon().isNull(), hasIcon);
    if (hasIcon) {
        // A menu shows it at the style's small icon size, on a screen of double density at twice that.
        const int shown = window.style()->pixelMetric(QStyle::PM_SmallIconSize);
        const QList<QSize> sizes = action->icon().availableSizes();
        QVERIFY(sizes.contains(QSize(shown, shown)));
        QVERIFY(sizes.contains(QSize(2 * shown, 2 * shown)));
    }
    // An action without a tool tip of its own reports its text instead, which is why an empty
    // column is compared with the text.
    QCOMPARE(action->toolTip(), toolTip.isEmpty() ? text : toolTip);
}

// Compares whole lists, so an entry that is added, dropped, renamed or moved fails the test. A
// submenu shows up in its parent's list under its title, as "Machine" does in the theme menu.
void tst_MainWindow::menusInOrder()
{
    MainWindow& window = formWindow();
    QMenuBar* bar = window.menuBar();
    QStringList titles;
    for (const QAction* action : bar->actions())
        titles << action->text();
    QCOMPARE(titles, QStringList({"Main", "Help"}));
    // The leading "Event Log" is the dock's own toggle action, which takes its text from the
    // dock's title; eventLogToggleComesFirst() checks that it is that very action.
    QCOMPARE(entryTexts(window.findChild<QMenu*>(QStringLiteral("menuMain"))),
             QStringList({"Event Log", "Settings", "Directory Listing Theme", "Recent Folders", "Mount specific file",
                          "Next Disk", "Previous Disk", "New disk image…", "Record board traffic…", "Disk Write Protected", "-", "Quit"}));
    QCOMPARE(entryTexts(window.findChild<QMenu*>(QStringLiteral("menuDirectory_Listing_Colors"))),
             QStringList({"Machine", "Emulator Palette"}));
    QCOMPARE(entryTexts(window.findChild<QMenu*>(QStringLiteral("menuMachine"))),
             QStringList({"VIC 20", "C 64", "C 128", "C 128 (80 Col)", "Plus 4"}));
    QCOMPARE(entryTexts(window.findChild<QMenu*>(QStringLiteral("menuEmulator_Palette"))),
             QStringList({"internal", "default", "c64hq", "c64s", "ccs64", "frodo", "godot", "vice", "pc64",
                          "vic20", "plus4"}));
    QCOMPARE(entryTexts(window.findChild<QMenu*>(QStringLiteral("menuHelp"))), QStringList({"About"}));
}

// Checks the properties set on the screen, the image list, the labels and the log when the window
// is built. It works on the shared window, so the one input it makes, typing into the log, is one
// that must have no effect.
void tst_MainWindow::screenViewConstruction()
{
    MainWindow& window = formWindow();
    auto* screen = window.findChild<CbmScreen*>(QStringLiteral("imageDirList"));
    QVERIFY(screen);
    QCOMPARE(screen->contextMenuPolicy(), Qt::NoContextMenu);
    // Strong focus takes the keyboard by Tab as well as by a click, which a widget that handles
    // typed keys needs.
    QCOMPARE(screen->focusPolicy(), Qt::StrongFocus);
    // A Commodore screen shows capitals, and asks input methods for them.
    QVERIFY(screen->inputMethodHints() & Qt::ImhPreferUppercase);
    // Without this attribute Qt does not offer the widget to input methods, and the hint above
    // would have no effect.
    QVERIFY(screen->testAttribute(Qt::WA_InputMethodEnabled));

    auto* list = window.findChild<QTreeView*>(QStringLiteral("dirList"));
    QVERIFY(list->alternatingRowColors());
    QVERIFY(!list->rootIsDecorated());
    QVERIFY(!list->itemsExpandable());
    QVERIFY(!list->showDropIndicator());
    // The view must have its model from the start, before a folder has been read.
    QVERIFY(list->model());
    QCOMPARE(ImageListPane::HEADERS, QStringList({"Name", "Size (KiB)"}));

    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("imageFilter"))->minimumWidth(), 100);
    auto* mounted = window.findChild<QLabel*>(QStringLiteral("nowMounted"));
    QVERIFY(mounted->minimumSize().width() >= 80 && mounted->minimumSize().height() >= 20);
    QCOMPARE(mounted->frameShape(), QFrame::StyledPanel);
    QCOMPARE(window.findChild<QPushButton*>(QStringLiteral("resetArduino"))->toolTip(),
             QStringLiteral("If arduino is trying to connect, or using raspberry to reset, click here."));
    auto* log = window.findChild<LogView*>(QStringLiteral("log"));
    // Read-only: typing into it changes nothing.
    const QString logged = window.logPane().text();
    QTest::keyClicks(log, QStringLiteral("typed"));
    QTest::keyClick(log, Qt::Key_Delete);
    QCOMPARE(window.logPane().text(), logged);
    // Readable: the columns of its lines line up, in normal and bold runs alike (whatever the font database
    // says of the font), and the font is no smaller than the window's other text.
    QFont boldLogFont = log->font();
    // The bold font is a copy of the log's font with just the weight changed, as a bold run within
    // a line would have it.
    boldLogFont.setWeight(QFont::Bold);
    const QFontMetricsF normalMetrics(log->font());
    const QFontMetricsF boldMetrics(boldLogFont);
    // The width of one "0" in the normal font is the measure for both weights. Each sample has
    // eight characters, narrow, wide or mixed, and must come within one pixel of eight columns:
    // with a column of 7.2 that is more than 56.6 and less than 58.6. Measuring bold text against
    // the normal column is what keeps a bold run from shifting the text after it.
    const qreal column = normalMetrics.horizontalAdvance(QStringLiteral("0"));
    for (const QString& cells : {QStringLiteral("iiiiiiii"), QStringLiteral("WWWWWWWW"), QStringLiteral("12:00:00"),
                                 QStringLiteral("MAIN    "), QStringLiteral("..,;:!|l"), QStringLiteral("mw@#%&MW")}) {
        QVERIFY2(qAbs(normalMetrics.horizontalAdvance(cells) - 8 * column) < 1, qPrintable(log->font().family() + cells));
        QVERIFY2(qAbs(boldMetrics.horizontalAdvance(cells) - 8 * column) < 1, qPrintable(log->font().family() + cells));
    }
    // A font whose size was set in pixels reports a point size of -1, so it would fail here
    // however big it looks.
    QVERIFY(log->font().pointSizeF() >= QApplication::font().pointSizeF());
    QVERIFY(window.findChild<QPushButton*>(QStringLiteral("pauseLog"))->isCheckable());
    QVERIFY(window.findChild<QProgressBar*>(QStringLiteral("loadProgress"))->isTextVisible());
}

// Without a stored geometry the window opens as big as its panes want, within the screen; at that size the
// Commodore screen is drawn at twice its resolution.
void tst_MainWindow::defaultSizeHasRoomForTheScreenAtTwice()
{
    // A window of its own, because the test shows and resizes it. The store from init() has no
    // geometry in it, so the window has to choose its size itself.
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The available geometry leaves out panels and task bars, so the window must fit into what is
    // really free.
    const QSize room = window.screen()->availableGeometry().size();
    QVERIFY2(window.width() <= room.width() && window.height() <= room.height(),
             qPrintable(QStringLiteral("%1 x %2").arg(window.width()).arg(window.height())));

    // On a small screen the window may have opened below the size it wants. Setting the wanted
    // size makes the check of the scale independent of the screen the tests run on.
    window.resize(window.sizeHint());
    // Lets pending layout work finish before the scale is read.
    QCoreApplication::processEvents();
    auto* screen = window.findChild<CbmScreen*>(QStringLiteral("imageDirList"));
    QCOMPARE(screen->scale(), 2);
}

// Reads the dock's settings in the shared window, whose dock nobody has moved: it may go to the
// top or the bottom, not to the sides, and starts at the bottom.
void tst_MainWindow::dockPlacement()
{
    MainWindow& window = formWindow();
    auto* dock = window.findChild<QDockWidget*>(QStringLiteral("dockWidget"));
    QVERIFY(dock);
    QCOMPARE(dock->allowedAreas(), Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    QCOMPARE(window.dockWidgetArea(dock), Qt::BottomDockWidgetArea);
    // No fixed minimum: the window must fit a small screen (see tst_scalefactor).
    QCOMPARE(dock->minimumSize(), QSize(0, 0));
    QVERIFY(!dock->windowIcon().isNull());
}

// Needs a window of its own that is really shown: the dock of a hidden window reports itself
// invisible whatever its toggle says, and the toggle is worked here several times.
void tst_MainWindow::eventLogToggleComesFirst()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* dock = window.findChild<QDockWidget*>(QStringLiteral("dockWidget"));
    // value(0) gives a null pointer for an empty menu, so the comparison below would fail in an
    // orderly way where an index out of range would not.
    QAction* first = window.findChild<QMenu*>(QStringLiteral("menuMain"))->actions().value(0);
    QCOMPARE(first, dock->toggleViewAction());
    QVERIFY(first->isCheckable());
    QCOMPARE(first->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));

    QVERIFY(dock->isVisible());
    first->trigger();
    QVERIFY(!dock->isVisible());
    first->trigger();
    QVERIFY(dock->isVisible());

    // A shortcut acts in the active window, so the keys must wait until the window has become
    // active.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Pressed twice, so that the shortcut is seen both to hide the log and to bring it back, and
    // the test ends in the state it began with.
    QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
    QVERIFY2(!dock->isVisible(), "CTRL+L did not hide the event log");
    QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
    QVERIFY(dock->isVisible());
}

// Each row gives texts to show one after the other and whether showing them may cause a new
// layout. In the last row the list is made of the first three usual texts and the third again, so
// the READY text comes twice, the second time with the font at three times its size.
void tst_MainWindow::transferTextLaysOutOnlyForMoreRoom_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("fontGrowth"); // times the label's font is grown before the last text
    QTest::addColumn<bool>("laidOut");
    // Begins and ends with an empty text, so both the appearance of a text and its removal are
    // covered.
    const QStringList usual{QString(), QStringLiteral("LOADING: GAME (254 bytes)"),
                            QStringLiteral("READY. (GAME 700 bytes)"), QString()};
    QTest::newRow("usual texts of a load") << usual << 1 << false;
    // Forty letters W, among the widest of a proportional font, make a text of 61 characters that
    // needs more room than the usual ones.
    QTest::newRow("longer than the usual")
        << QStringList{QStringLiteral("READY. (%1 65535 bytes)").arg(QString(40, QLatin1Char('W')))} << 1 << true;
    // A text shown before, in a font too big for the room: measured anew, not taken from before.
    QTest::newRow("a text seen before in a bigger font") << QStringList(usual.mid(0, 3) + usual.mid(2, 1)) << 3 << true;
}

// Shows the texts of a row in a settled window and counts the layout requests they cause. Then it
// checks that the label is big enough for the last text, so that avoiding a layout cannot pass by
// cutting the text off.
void tst_MainWindow::transferTextLaysOutOnlyForMoreRoom()
{
    QFETCH(QStringList, texts);
    QFETCH(int, fontGrowth);
    QFETCH(bool, laidOut);

    MainWindow window;
    // A wide window, so that there is room for the label to grow when the long text or the bigger
    // font asks for it.
    window.resize(1600, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* label = window.findChild<QLabel*>(QStringLiteral("progressInfoText"));
    QVERIFY(label->isVisible());
    QTest::qWait(100); // the window settles after being shown

    // Set up after the wait above; earlier, the requests that come from showing the window would
    // be counted as well.
    LayoutRequestCounter layouts;
    for (int i = 0; i < texts.size(); ++i) {
        // The font grows just before the last text, so the earlier ones are measured in the normal
        // font first. A growth of 1 leaves the font alone.
        if (i == texts.size() - 1 && fontGrowth > 1) {
            QFont bigger = label->font();
            bigger.setPointSizeF(bigger.pointSizeF() * fontGrowth);
            label->setFont(bigger);
        }
        label->setText(texts.at(i));
        // Layout requests are posted, not delivered at once, so they are pushed through here for
        // each text. The second call covers requests that handling the first ones may have added.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    // Whether a layout took place is what counts; the number of requests may vary with the nesting
    // of the widgets.
    QCOMPARE(layouts.count > 0, laidOut);
    // Laid out or not, the whole text has room.
    QVERIFY2(label->width() >= label->sizeHint().width(),
             qPrintable(QStringLiteral("%1 < %2").arg(label->width()).arg(label->sizeHint().width())));
    // The label must fill its parent from top to bottom as well, even when no layout pass has
    // placed it anew.
    QCOMPARE(label->height(), label->parentWidget()->height());
}

void tst_MainWindow::everyWayOfClosingStoresTheSettings_data()
{
    QTest::addColumn<QString>("way");
    // The strings are matched by the chain of conditions in the test, whose last branch has no
    // name check: a row with an unknown way would be run as the Quit key.
    QTest::newRow("close control") << "close";
    QTest::newRow("quit button") << "button";
    QTest::newRow("Quit entry") << "action";
    QTest::newRow("Ctrl+Q") << "quit key";
}

// Changes several settings in a shown window, closes it in the way the row names, and reads the
// values back from the store. The same checks follow each way, so one that skipped the saving
// would be found.
void tst_MainWindow::everyWayOfClosingStoresTheSettings()
{
    QFETCH(QString, way);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(700, 650);
    window.drive().setDeviceNumber(12);
    window.findChild<QLineEdit*>(QStringLiteral("imageFilter"))->setText(QStringLiteral("game"));
    window.findChild<QAction*>(QStringLiteral("actionDisk_Write_Protected"))->setChecked(true);
    // Read after the resize and before the close, so these are the widths that the close has to
    // store.
    const QList<int> panes = window.findChild<QSplitter*>(QStringLiteral("splitter"))->sizes();
    // Proves that nothing has been written so far, so a value found later comes from the close.
    QVERIFY(!m_store->contains(QStringLiteral("mainWindowGeometry")));

    if (way == QLatin1String("close")) {
        // close() returns false if the window refuses, which shows a refused close apart from one
        // that fails to store.
        QVERIFY(window.close());
    } else if (way == QLatin1String("button")) {
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("quit")), Qt::LeftButton);
    } else if (way == QLatin1String("action")) {
        window.findChild<QAction*>(QStringLiteral("actionQuit"))->trigger();
    } else {
        // The Quit key is a shortcut and needs the active window, unlike the direct calls and
        // clicks of the other ways.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Esc closes nothing, wherever the focus is; the platform's Quit key does.
        QTest::keyClick(&window, Qt::Key_Escape);
        QTest::keyClick(window.findChild<QWidget*>(QStringLiteral("imageDirList")), Qt::Key_Escape);
        QVERIFY(window.isVisible());
        QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+Q")));
    }
    // The window is on the stack, so closing hides it and the object can still be asked.
    QVERIFY2(!window.isVisible(), "the window did not close");

    // Geometry and state are opaque bytes, so here they just have to be there;
    // storedWindowStatesAreRestored() shows that they can be read back.
    QVERIFY(!m_store->value(QStringLiteral("mainWindowGeometry")).toByteArray().isEmpty());
    QVERIFY(!m_store->value(QStringLiteral("mainWindowState")).toByteArray().isEmpty());
    QCOMPARE(m_store->value(QStringLiteral("splitterpos1_size")).toInt(), panes.at(0));
    QCOMPARE(m_store->value(QStringLiteral("splitterpos2_size")).toInt(), panes.at(1));
    QCOMPARE(m_store->value(QStringLiteral("deviceNumber")).toString(), QStringLiteral("12"));
    QCOMPARE(m_store->value(QStringLiteral("imageFilter")).toString(), QStringLiteral("game"));
    QCOMPARE(m_store->value(QStringLiteral("diskWriteProtected")).toBool(), true);
    // The test did not touch the port name or the machine. They must be stored all the same, the
    // port name as init() set it.
    QCOMPARE(m_store->value(QStringLiteral("portName")).toString(), QStringLiteral("/nonexistent/tty"));
    QCOMPARE(m_store->value(QStringLiteral("cbmMachine")).toString(), QStringLiteral("C 64"));
    QVERIFY(m_store->contains(QStringLiteral("logLevels/size")));
}

void tst_MainWindow::closingWhileAFileIsOpenAsks_data()
{
    QTest::addColumn<QString>("transfer"); // "load", "save", "closed" (a load that ended) or "none"
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closes");

    QTest::newRow("load running, stay") << "load" << false << true << false;
    QTest::newRow("load running, quit") << "load" << true << true << true;
    QTest::newRow("save running, stay") << "save" << false << true << false;
    QTest::newRow("load ended") << "closed" << false << false << true;
    QTest::newRow("nothing open") << "none" << false << false << true;
}

// Puts the window in the state of a running or ended transfer, triggers Quit, and answers the
// question if one comes. The window must ask when a file is open, and stay if the answer is No.
void tst_MainWindow::closingWhileAFileIsOpenAsks()
{
    QFETCH(QString, transfer);
    QFETCH(bool, answerYes);
    QFETCH(bool, asked);
    QFETCH(bool, closes);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The drive's notices are given straight to the window, so no board is needed. The "closed"
    // row starts as a load like the first rows and then ends it, which must take the question away
    // again.
    if (transfer == QLatin1String("load") || transfer == QLatin1String("closed"))
        driveNotices(window).fileLoading(QStringLiteral("GAME"), 300);
    else if (transfer == QLatin1String("save"))
        driveNotices(window).fileSaving(QStringLiteral("NEW"));
    if (transfer == QLatin1String("closed"))
        driveNotices(window).fileClosed(QStringLiteral("GAME"));

    QString question;
    // Has to exist before Quit is triggered: a modal question holds up that call until it is
    // answered, so the answer must come from the watch.
    ModalWatch<QMessageBox> watch([&](QMessageBox* box) {
        question = box->text();
        box->button(answerYes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    window.findChild<QAction*>(QStringLiteral("actionQuit"))->trigger();
    // A count of 0 is checked too: with no file open, the window must close without a question.
    QCOMPARE(watch.count(), asked ? 1 : 0);
    // The question has to name the open file, "NEW" for the save and "GAME" for the load.
    if (asked)
        QVERIFY2(question.contains(transfer == QLatin1String("save") ? "NEW" : "GAME"), qPrintable(question));
    QCOMPARE(window.isVisible(), !closes);
    // Settings are written only by a close that happens.
    QCOMPARE(m_store->contains(QStringLiteral("mainWindowGeometry")), closes);
}

void tst_MainWindow::recentFolders()
{
    QTemporaryDir root;
    QStringList folders;
    // Two folders more than the list holds, numbered 0 to 9 with a limit of eight, so that the
    // oldest ones must fall out.
    for (int i = 0; i < MainWindow::MAX_RECENT_FOLDERS + 2; ++i) {
        folders << QDir(root.path()).filePath(QStringLiteral("disks %1").arg(i));
        QVERIFY(QDir().mkpath(folders.last()));
    }
    {
        MainWindow window;
        // Each folder served, one twice: newest first, no repeats, at most eight. Folders the Commodore
        // machine enters are not served ones.
        for (const QString& folder : qAsConst(folders))
            window.serveFolder(folder);
        // After the loop the list is 9, 8, 7, 6, 5, 4, 3, 2, as 0 and 1 have fallen out. Serving 5
        // again moves it to the front and adds no second entry: 5, 9, 8, 7, 6, 4, 3, 2.
        window.serveFolder(folders.at(5));
        // Folder 1 is no longer in the list, so if entering it counted as serving it, it would
        // show up at the front.
        driveNotices(window).directoryChanged(folders.at(1));
        QStringList expected = {folders.at(5), folders.at(9), folders.at(8), folders.at(7), folders.at(6),
                                folders.at(4), folders.at(3), folders.at(2)};
        QCOMPARE(window.recentFolders(), expected);
        auto* menu = window.findChild<QMenu*>(QStringLiteral("menuRecentFolders"));
        QCOMPARE(entryTexts(menu), expected);
        // Closing is what stores the settings, and the next window reads its list from them.
        window.close();
    }

    // Kept across a restart, and an entry serves its folder: the list, the label and the host folder follow.
    MainWindow window;
    QCOMPARE(window.recentFolders().first(), folders.at(5));
    // Created before the folder is served, so that the first reading of the folder finds it. An
    // empty file will do, as the list goes by its name here.
    QFile image(QDir(folders.at(3)).filePath(QStringLiteral("THREE.D64")));
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.close();
    auto* menu = window.findChild<QMenu*>(QStringLiteral("menuRecentFolders"));
    // Serving a folder changes the order of the menu's entries, while the loop runs over a copy of
    // the old list. It stops right after the trigger, so it does not touch actions that may have
    // been replaced.
    for (QAction* action : menu->actions()) {
        if (action->text() == folders.at(3)) {
            action->trigger();
            break;
        }
    }
    // The same folder must have arrived in the settings, in the drive's file access and at the
    // front of the recent list; these are set before the list of images has been read.
    QCOMPARE(window.drive().settings().imageDirectory, folders.at(3));
    QCOMPARE(window.drive().channels().servedFolder().current(), folders.at(3));
    QCOMPARE(window.recentFolders().first(), folders.at(3));
    auto* list = window.findChild<QTreeView*>(QStringLiteral("dirList"));
    // The folder is read on a thread of its own; the list shows it once read.
    QTRY_VERIFY(window.imageListPane().isCurrent());
    QCOMPARE(list->model()->index(0, 0).data().toString(), QStringLiteral("THREE.D64"));

    // A folder that is gone is dropped from the menu and said so.
    QVERIFY(QDir(folders.at(4)).removeRecursively());
    for (QAction* action : menu->actions()) {
        if (action->text() == folders.at(4)) {
            action->trigger();
            break;
        }
    }
    // Choosing the missing folder costs it its entry, and folder 3 stays the one being served.
    QVERIFY(!window.recentFolders().contains(folders.at(4)));
    QCOMPARE(window.drive().settings().imageDirectory, folders.at(3));
}

// The first window is changed, closed and destroyed within its own block, so the second one can
// know of the changes only through the store.
void tst_MainWindow::storedWindowStatesAreRestored()
{
    QSize closedSize;
    {
        MainWindow first;
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        first.resize(720, 660);
        first.findChild<QDockWidget*>(QStringLiteral("dockWidget"))->hide();
        first.findChild<QAction*>(QStringLiteral("actionDisk_Write_Protected"))->setChecked(true);
        first.findChild<QLineEdit*>(QStringLiteral("imageFilter"))->setText(QStringLiteral("^A"));
        // Read back, not taken from the resize call, because the window system or the window's
        // minimum size may not grant exactly 720 x 660.
        closedSize = first.size();
        first.close();
    }
    MainWindow second;
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    QCOMPARE(second.size(), closedSize);
    QVERIFY(closedSize != QSize(634, 609));
    QVERIFY2(!second.findChild<QDockWidget*>(QStringLiteral("dockWidget"))->isVisible(), "dock state not restored");
    QVERIFY(second.drive().isWriteProtected());
    QCOMPARE(second.findChild<QLineEdit*>(QStringLiteral("imageFilter"))->text(), QStringLiteral("^A"));
}

// The two numbers mean different things: in the row that is applied they are added to the built-in
// widths, in the other rows they are stored as they stand.
void tst_MainWindow::splitterNeedsBothSizes_data()
{
    // Offsets from the built-in pane widths; a width of 0 is stored as 0.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<bool>("applied");

    // The list is near its minimum width by default, so the stored sizes give the screen pane the less room.
    QTest::newRow("both stored") << 40 << -40 << true;
    QTest::newRow("first is 0") << 0 << 300 << false;
    QTest::newRow("second is 0") << 300 << 0 << false;
}

// Finds the built-in widths with a plain window, stores a pair, and looks at the widths of a
// second window. A pair with a 0 in it must be ignored as a whole, not just the half that is 0.
void tst_MainWindow::splitterNeedsBothSizes()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(bool, applied);

    // Measured, not written down, because the widths depend on the style and the fonts of the
    // machine.
    QList<int> builtIn;
    {
        MainWindow plain;
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        builtIn = plain.findChild<QSplitter*>(QStringLiteral("splitter"))->sizes();
    }
    QCOMPARE(builtIn.size(), 2);
    // With built-in widths of 300 and 330, the offsets 40 and -40 store 340 and 290. The sum stays
    // the same, so the splitter can take the sizes exactly and has no need to scale them. A row
    // that is not applied stores, say, 0 and 300 unchanged.
    const QList<int> stored = applied ? QList<int>{builtIn.at(0) + first, builtIn.at(1) + second}
                                      : QList<int>{first, second};
    m_store->set(QStringLiteral("splitterpos1_size"), stored.at(0));
    m_store->set(QStringLiteral("splitterpos2_size"), stored.at(1));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QList<int> sizes = window.findChild<QSplitter*>(QStringLiteral("splitter"))->sizes();
    QCOMPARE(sizes, applied ? stored : builtIn);
}

// The first half proves that a message does reach the log of a living window, without which the
// second half would show nothing. The second half has no check: the test passes if the call
// returns without a crash.
void tst_MainWindow::loggingAfterTheWindowIsGone()
{
    {
        MainWindow window;
        Logging::Log(QStringLiteral("MAIN"), Logging::LevelInfo, QStringLiteral("while the window lives"));
        QVERIFY(window.logPane().text().contains(QStringLiteral("while the window lives")));
    }
    // The logger outlives every window; a message now must not reach the destroyed one.
    Logging::Log(QStringLiteral("MAIN"), Logging::LevelInfo, QStringLiteral("after the window"));
}

// Plays the board on the far end of a terminal pair: handshake, a request that is answered, the
// reset button, the same request without an answer, a new handshake, and the request answered
// again.
void tst_MainWindow::resetButtonWaitsForANewHandshake()
{
    PtyPair board;
    QVERIFY(board.isValid());
    // Replaces the unusable name from init(). It must be stored before the window is built, since
    // the port is expected to be open right after the constructor.
    m_store->set(QStringLiteral("portName"), board.slavePath());
    MainWindow window;
    auto* port = &window.drive().port();
    QVERIFY(port && port->isOpen());
    // Window and board share one thread, so the reads below are given this to run: it lets the
    // window handle its input while the test waits for the answer.
    const auto pump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); };
    const QByteArray handshake("connect_arduino:2\r");
    // The length is given because these are raw bytes, not text: the letter O and the values 3 and
    // 15.
    const QByteArray statusOpen("O\x03\x0f", 3);
    QVERIFY(board.write(handshake));
    QVERIFY(board.readLine(3000, pump).startsWith("OK>"));
    QVERIFY(board.write(statusOpen));
    QCOMPARE(board.readExactly(3, 3000, pump), QByteArray(">\x49\r", 3));

    // Set up after the first handshake, so it counts just the closing caused by the button.
    QSignalSpy closings(port, &QIODevice::aboutToClose);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("resetArduino")), Qt::LeftButton);
    // One closing and an open port right after the click: the reset closes the port and opens it
    // again before the click returns.
    QCOMPARE(closings.count(), 1);
    QVERIFY(port->isOpen());
    QVERIFY(!window.drive().link().isConnected());
    QVERIFY(board.write(statusOpen));
    // The request that was answered before must now meet silence for 200 ms. It must not be kept
    // for later either, as the next line read has to be the answer to the handshake.
    QCOMPARE(board.readAvailable(200, pump), QByteArray());

    QVERIFY(board.write(handshake));
    QVERIFY(board.readLine(3000, pump).startsWith("OK>"));
    QVERIFY(board.write(statusOpen));
    // The drive was reset with the link: its status is the DOS version again.
    QCOMPARE(board.readExactly(3, 3000, pump), QByteArray(">\x49\r", 3));
}

// Connects a board, takes it away, and checks that the window closes the port, drops the link,
// reports the loss once and then rests. Locals are destroyed in reverse order, so the window goes
// before the log capture and the terminal it uses.
void tst_MainWindow::lostPortIsClosedOnce()
{
    PtyPair board;
    QVERIFY(board.isValid());
    // The port through a link that goes with the board, as a device node does: the window's retries must not
    // open the terminal another test is given next, which may get the freed number.
    QTemporaryDir devices;
    const QString portLink = devices.filePath(QStringLiteral("ttyBOARD"));
    QVERIFY(QFile::link(board.slavePath(), portLink));
    m_store->set(QStringLiteral("portName"), portLink);
    LogCapture log;
    MainWindow window;
    auto* port = &window.drive().port();
    QVERIFY(port && port->isOpen());
    const auto pump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); };
    QVERIFY(board.write(QByteArrayLiteral("connect_arduino:2\r")));
    QVERIFY(!board.readLine(3000, pump).isEmpty());
    QVERIFY(window.drive().link().isConnected());

    // The link goes before the hang-up. The other way round, the window could find the name still
    // there and open it again in between.
    QVERIFY(QFile::remove(portLink));
    board.hangUp();
    // The loss is noticed in the event loop, so the test waits up to three seconds and goes on as
    // soon as the port is closed.
    QTRY_VERIFY_WITH_TIMEOUT(!port->isOpen(), 3000);
    QVERIFY(!window.drive().link().isConnected());

    // Nothing keeps failing in the background: the window idles.
    const std::clock_t before = std::clock();
    QTest::qWait(300);
    const double busyMs = 1000.0 * double(std::clock() - before) / CLOCKS_PER_SEC;
    QVERIFY2(busyMs < 150, qPrintable(QStringLiteral("%1 ms of CPU while idle").arg(busyMs)));
    int lost = 0;
    // Counted after the idle wait, so a report repeated by later retries would be seen as well.
    for (const QString& line : log.lines)
        lost += line.startsWith(QStringLiteral("E MAIN|Serial port ")) ? 1 : 0;
    QCOMPARE(lost, 1);
}

// The order of the offered names must not matter: WindowsXP wins although Fusion stands before it,
// and Fusion and CleanLooks each win over a Windows that comes first. If no name matches, the
// choice is an empty string, as with names in lower case.
void tst_MainWindow::styleChoice_data()
{
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("chosen");

    QTest::newRow("Linux: Windows and Fusion") << QStringList({"Windows", "Fusion"}) << "Fusion";
    QTest::newRow("WindowsXP first") << QStringList({"Fusion", "WindowsXP", "Windows"}) << "WindowsXP";
    QTest::newRow("only Windows") << QStringList({"Windows"}) << "Windows";
    QTest::newRow("CleanLooks before Windows") << QStringList({"Windows", "CleanLooks"}) << "CleanLooks";
    QTest::newRow("names compare exactly") << QStringList({"fusion", "windows"}) << QString();
    QTest::newRow("none offered") << QStringList() << QString();
}

void tst_MainWindow::styleChoice()
{
    QFETCH(QStringList, offered);
    QFETCH(QString, chosen);
    QCOMPARE(Startup::chooseStyle(offered), chosen);
}

void tst_MainWindow::extensionArrowsAsTheStyleDrawsThem_data()
{
    // The enum value travels as an int, which needs no registration as a type for test data; the
    // test casts it back.
    QTest::addColumn<int>("which");
    QTest::addColumn<bool>("rightToLeft");
    QTest::newRow("horizontal") << int(QStyle::SP_ToolBarHorizontalExtensionButton) << false;
    // The horizontal arrow depends on the reading direction, so it is compared both ways.
    QTest::newRow("horizontal, right to left") << int(QStyle::SP_ToolBarHorizontalExtensionButton) << true;
    QTest::newRow("vertical") << int(QStyle::SP_ToolBarVerticalExtensionButton) << false;
    // Every other icon comes from the style itself.
    QTest::newRow("another icon") << int(QStyle::SP_TitleBarCloseButton) << false;
}

// The style the window runs with reads the arrows itself, and must show the very pictures its base does.
void tst_MainWindow::extensionArrowsAsTheStyleDrawsThem()
{
    QFETCH(int, which);
    QFETCH(bool, rightToLeft);
    // Each side gets a Fusion style of its own, so nothing the wrapper does to its base can change
    // the pictures it is compared with.
    const std::unique_ptr<QStyle> base(QStyleFactory::create(QStringLiteral("Fusion")));
    const std::unique_ptr<QStyle> wrapped(Startup::withPngOnlyStandardIcons(QStyleFactory::create(QStringLiteral("Fusion"))));
    QVERIFY(base && wrapped);
    // The direction reaches the style through the option; without it the right-to-left row would
    // repeat the first.
    QStyleOption option;
    option.direction = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
    const auto pixmap = static_cast<QStyle::StandardPixmap>(which);
    const QIcon expected = base->standardIcon(pixmap, &option);
    const QIcon shown = wrapped->standardIcon(pixmap, &option);
    QVERIFY(!expected.isNull());
    // The sizes are compared first, so a picture missing from the wrapped icon is found before the
    // loop compares the images pixel by pixel at each expected size.
    QCOMPARE(shown.availableSizes(), expected.availableSizes());
    for (const QSize& size : expected.availableSizes())
        QCOMPARE(shown.pixmap(size).toImage(), expected.pixmap(size).toImage());
}

void tst_MainWindow::embeddedFontsRegister()
{
    // No box is expected, but one that did appear would block the run. The watch closes it, and
    // the count below then fails the test.
    ModalWatch<QMessageBox> boxes([](QMessageBox* box) { box->accept(); });
    // The return value lists the fonts that failed, so an empty list means success.
    QCOMPARE(Startup::registerFonts(Startup::fontFolder, Startup::embeddedFonts), QStringList());
    QCOMPARE(boxes.count(), 0);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // In Qt 6 this is a static function; before that it needs an object.
    const QStringList families = QFontDatabase::families();
#else
    const QStringList families = QFontDatabase().families();
#endif
    // The font database knows a font by its family name, not by its file: PetMe2X.ttf, for one, is
    // to be found as "Pet Me 2X".
    for (const char* family : {"Pet Me 64", "Pet Me 2X", "Pet Me 128 2Y"})
        QVERIFY2(families.contains(QString::fromLatin1(family)), family);
}

// Registers the fonts from a folder where just the first one exists. Both missing fonts must be
// reported to the caller, but the user gets a single box, which names the first of them.
void tst_MainWindow::missingFontsWarnOnce()
{
    // Only the first font is present; the next two fail.
    QTemporaryDir folder;
    // The copy keeps its file name, because the fonts are looked for in the new folder under the
    // same names.
    QVERIFY(QFile::copy(Startup::fontFolder + Startup::embeddedFonts.at(0), folder.filePath(Startup::embeddedFonts.at(0))));

    QStringList titles;
    QStringList texts;
    ModalWatch<QMessageBox> boxes([&titles, &texts](QMessageBox* box) {
        titles << box->windowTitle();
        texts << box->text();
        QCOMPARE(box->buttons().size(), 1);
        box->accept();
    });
    // The folder needs its closing slash: folder and file name are simply joined, as the copy
    // above does with the built-in folder.
    const QStringList failed = Startup::registerFonts(folder.path() + QLatin1Char('/'), Startup::embeddedFonts);
    QCOMPARE(failed, QStringList({"PetMe2X.ttf", "PetMe1282Y.ttf"}));
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(titles, QStringList({"Application"}));
    QCOMPARE(texts, QStringList({QStringLiteral("Can't open the font \u00AB PetMe2X.ttf \u00BB.")}));
}

// Makes the application object that widgets need and runs the test class. The class is declared in
// this source file, so its moc output has to be included after it.
QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"

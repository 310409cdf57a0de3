// The main window: its panes made and wired, its menus, settings, dropped files, recent folders and About.
//
// The panes live in files of their own, each owning its widgets' behaviour:
//   imagelistpane.cpp  the image list: the folder's entries, the folder watch and the mount controls
//   screenpane.cpp     the Commodore screen: its themes, its console, the transfer display and the status row
//   logpane.cpp        the event log: the logger's transport into logview.h's view and its buttons
// and two menu entries beside this file: mainwindow_newdisk.cpp and mainwindow_trace.cpp.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "aboutdialog.h"
#include "mountspecificfile.h"
#include "settingsdialog.h"
#include "smallscreen.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeySequence>
#include <QLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSerialPort>
#include <QSettings>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QUrl>

namespace {
const QString FAC_MAIN = QStringLiteral("MAIN");

const QString PROGRAM_VERSION = QStringLiteral(VELDRIN_VERSION);

const char* const PROGRAM_VERSION_HISTORY = QT_TRANSLATE_NOOP(
    "MainWindow",
    "<hr>"
    "<ul>"
    "<li>NEW: The program runs as VELDRIN, with its own screen fonts, icons and drive ROM image.</li>"
    "<li>NEW: A port name that is a device path (a udev link, a Bluetooth or network bridge) is opened as it is.</li>"
    "<li>NEW: A board unplugged and plugged in again is served again without a click; the port is tried "
    "once a second meanwhile.</li>"
    "<li>CHANGE: Settings that cannot be shown in the settings dialog are kept when OK is pressed.</li>"
    "<li>FIX: A save cut short by an unplugged board or by closing the program leaves the host file as it "
    "was.</li>"
    "<li>FIX: Host file names from the Commodore machine cannot reach outside the current folder.</li>"
    "</ul>"
    "<p><b><font color=\"#0404c2\">Application Version 0.4.0:</font></b></p>"
    "<hr>"
    "<ul>"
    "<li>NEW: Commands typed on the CBM screen are sent as if a board had sent them.</li>"
    "<li>NEW: Emulator palettes and machine themes for the CBM screen.</li>"
    "<li>CHG: The event log can be filtered by facility and level.</li>"
    "</ul>"
    "<p><b><font color=\"#0404c2\">Application Version 0.3.0:</font></b></p>"
    "<hr>"
    "<ul>"
    "<li>NEW: M2I index files and P00 files.</li>"
    "<li>BUGFIX: The last chunk of a file that fills a chunk exactly is marked as the end.</li>"
    "</ul>"
    "<p><b><font color=\"#0404c2\">Application Version 0.2.1:</font></b></p>"
    "<hr>"
    "<ul>"
    "<li>NEW: D64 and T64 images are mounted by loading their names.</li>"
    "<li>FIX: The drive status is cleared after it has been read.</li>"
    "</ul>");

// Window states stored beside the settings record.
const QString keyImageFilter = QStringLiteral("imageFilter");
const QString keyGeometry = QStringLiteral("mainWindowGeometry");
const QString keyState = QStringLiteral("mainWindowState");
const QString keySplitter1 = QStringLiteral("splitterpos1_size");
const QString keySplitter2 = QStringLiteral("splitterpos2_size");
const QString keyRecentFolders = QStringLiteral("recentFolders");
constexpr int windowStateVersion = 0;
} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    m_formSize = size();
    // Quit on the platform's key (Ctrl+Q), also where the platform names none: Esc belongs to the screen,
    // where it is typed by mistake.
    QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (quitKeys.isEmpty())
        quitKeys << QKeySequence(Qt::CTRL | Qt::Key_Q);
    ui->actionQuit->setShortcuts(quitKeys);
    // Image files dropped onto the window are mounted.
    setAcceptDrops(true);
    m_logPane = std::make_unique<LogPane>(LogPane::Widgets{ui->log, ui->pauseLog, ui->clearLog, ui->filterSetup,
                                                           ui->saveLog, ui->saveHtml},
                                          this);
    m_screenPane = std::make_unique<ScreenPane>(
        ScreenPane::Widgets{ui->imageDirList, ui->horizontalLayout_2, ui->progressInfoText, ui->loadProgress}, m_drive);
    // The log's new messages are painted together with a transfer's views.
    connect(m_screenPane.get(), &ScreenPane::transferViewsHeld, m_logPane.get(), &LogPane::holdMessages);
    m_imageListPane = std::make_unique<ImageListPane>(
        ImageListPane::Widgets{ui->dirList, ui->imageFilter, ui->reloadImageDir, ui->mountSelected, ui->nowMounted,
                               ui->unmountCurrent},
        m_drive);
    connect(m_imageListPane.get(), &ImageListPane::mountFailed, m_screenPane.get(), &ScreenPane::showStatusMessage);
    // The title names the program and what it serves, as an editor's names its document.
    connect(m_imageListPane.get(), &ImageListPane::mediumShown, this, [this](const QString& medium) {
        setWindowTitle(medium.isEmpty() ? QStringLiteral("VELDRIN") : QStringLiteral("VELDRIN \u2014 %1").arg(medium));
    });
    fitSmallScreens();

    readSettings();
    m_drive.start();

    connect(ui->actionDisk_Write_Protected, &QAction::toggled, this,
            [this](bool on) { m_drive.setWriteProtected(on); });

    QAction* logToggle = ui->dockWidget->toggleViewAction();
    logToggle->setShortcut(QKeySequence(QStringLiteral("CTRL+L")));
    const QList<QAction*> mainEntries = ui->menuMain->actions();
    ui->menuMain->insertAction(mainEntries.isEmpty() ? nullptr : mainEntries.first(), logToggle);
    m_recentFoldersMenu = new QMenu(tr("Recent Folders"), this);
    m_recentFoldersMenu->setObjectName(QStringLiteral("menuRecentFolders"));
    ui->menuMain->insertMenu(ui->actionSingle_file_mount, m_recentFoldersMenu);
    rebuildRecentFoldersMenu();

    setupActionGroups();
    setupTraceRecording();
    setupNewDiskImage();
    setupDiskSwap();

    m_imageListPane->start();
    rememberFolder(m_drive.settings().imageDirectory);
    // The list before the screen: the screen takes the focus a mount gives the list's entry.
    m_drive.addViewer(m_imageListPane.get());
    m_drive.addViewer(m_screenPane.get());

    Logging::Log(FAC_MAIN, Logging::LevelSuccess, QStringLiteral("The window is ready."));
}

MainWindow::~MainWindow()
{
    // Nothing may reach a half-destroyed window: neither the drive nor the process-wide logger, which
    // outlives the window. The drive drops a save the board never closed while the log still shows it.
    m_drive.shutDown();
    m_imageListPane.reset();
    m_screenPane.reset();
    m_logPane.reset();
    delete ui;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A LOAD or SAVE under way would be cut short: the Commodore machine would hang waiting for the drive.
    if (m_screenPane->isTransferOpen() && !m_closingWithoutAsking) {
        const QMessageBox::StandardButton answer = QMessageBox::question(
            this, tr("Quit VELDRIN"),
            tr("The Commodore machine has the file %1 open on the drive. Quit anyway?").arg(m_screenPane->transferFileName()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            event->ignore();
            return;
        }
    }
    writeSettings();
    QMainWindow::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_defaultSizeDue)
        return;
    m_defaultSizeDue = false;
    if (size() != m_formSize)
        return;
    // By default as big as the panes want, the Commodore screen at twice its resolution, where the screen it
    // opens on has room: measured once the panes are polished, as they are when the window first shows.
    SmallScreen::resizeToFit(this, sizeHint().expandedTo(size()));
    if (!m_storedPaneWidths.isEmpty()) {
        // On the panes' new widths, laid out now rather than when the window next lays out.
        layout()->activate();
        ui->centralWidget->layout()->activate();
        ui->splitter->setSizes(m_storedPaneWidths);
    }
}

void MainWindow::fitSmallScreens()
{
    // Buttons and labels may shrink below their texts where there is no room (they have their full size
    // whenever there is), the lists below a few lines, and a long folder name must not widen the window.
    ui->nowMounted->setSizePolicy(QSizePolicy::Ignored, ui->nowMounted->sizePolicy().verticalPolicy());
    const QList<QPushButton*> buttons = {ui->pauseLog,     ui->clearLog, ui->filterSetup, ui->saveLog,
                                         ui->saveHtml,     ui->resetArduino, ui->quit,    ui->mountSelected,
                                         ui->unmountCurrent, ui->reloadImageDir};
    for (QLabel* label : {ui->label_9, ui->label_2, ui->label_13})
        label->setMinimumWidth(40);
    ui->dirList->setMinimumHeight(48);
    ui->log->setMinimumHeight(40);

    // A small screen gets small icons and margins, so that the whole window fits on it.
    if (SmallScreen::isSmall()) {
        for (QPushButton* button : buttons)
            button->setIconSize(QSize(16, 16));
        ui->log->setMinimumHeight(24);
        constexpr int margin = 4;
        ui->verticalLayout_11->setContentsMargins(margin, margin, margin, margin);
        ui->verticalLayout_4->setContentsMargins(margin, margin, margin, margin);
        constexpr int spacing = 2;
        ui->verticalLayout_11->setSpacing(spacing);
        ui->verticalLayout_4->setSpacing(spacing);
    }
    for (QPushButton* button : buttons)
        button->setMinimumWidth(button->iconSize().width() + 16);
}

// ---- Settings -------------------------------------------------------------------------------------------

void MainWindow::readSettings()
{
    QSettings store;
    m_drive.readSettings(store);
    m_screenPane->setLook(WindowSettingsStore::read(store));

    m_imageListPane->setFilterText(store.value(keyImageFilter).toString());
    m_recentFolders = store.value(keyRecentFolders).toStringList().mid(0, MAX_RECENT_FOLDERS);
    ui->actionDisk_Write_Protected->setChecked(m_drive.isWriteProtected());

    const QByteArray geometry = store.value(keyGeometry).toByteArray();
    if (!geometry.isEmpty())
        m_defaultSizeDue = !restoreGeometry(geometry);
    const QByteArray state = store.value(keyState).toByteArray();
    if (!state.isEmpty())
        restoreState(state, windowStateVersion);

    const int pane1 = store.value(keySplitter1, 0).toInt();
    const int pane2 = store.value(keySplitter2, 0).toInt();
    if (pane1 != 0 && pane2 != 0) {
        m_storedPaneWidths = {pane1, pane2};
        ui->splitter->setSizes(m_storedPaneWidths);
    }

    Logging::loggerInstance()->loadFilters(store);
}

void MainWindow::writeSettings() const
{
    QSettings store;
    store.setValue(keyGeometry, saveGeometry());
    store.setValue(keyState, saveState(windowStateVersion));
    const QList<int> panes = ui->splitter->sizes();
    if (panes.size() > 1) {
        store.setValue(keySplitter1, panes.at(0));
        store.setValue(keySplitter2, panes.at(1));
    }
    m_drive.writeSettings(store);
    WindowSettingsStore::write(store, m_screenPane->look());
    store.setValue(keyImageFilter, m_imageListPane->filterText());
    store.setValue(keyRecentFolders, m_recentFolders);
    Logging::loggerInstance()->saveFilters(store);
}

void MainWindow::on_actionSettings_triggered()
{
    m_drive.enumerateComPorts();
    QList<QSerialPortInfo> ports = m_drive.enumeratedPorts();
    AppSettings edited = m_drive.settings();
    const AppSettings before = edited;
    WindowSettings look = m_screenPane->look();
    SettingsDialog dialog(ports, edited, look, this);
    dialog.offerLooks(choicesOf(ui->menuMachine->actions()), choicesOf(ui->menuEmulator_Palette->actions()));
    if (dialog.exec() != QDialog::Accepted)
        return;

    const WindowSettings& shown = m_screenPane->look();
    if (look.cbmBorderWidth != shown.cbmBorderWidth || look.cbmMachine != shown.cbmMachine
        || look.emulatorPalette != shown.emulatorPalette) {
        m_screenPane->setLook(look);
        selectActionByKey(ui->menuMachine->actions(), look.cbmMachine);
        selectActionByKey(ui->menuEmulator_Palette->actions(), look.emulatorPalette);
    }

    m_drive.applySettings(edited);
    if (edited.imageFilters != before.imageFilters || edited.showDirectories != before.showDirectories
        || edited.imageDirectory != before.imageDirectory) {
        m_imageListPane->followImageFolder();
        rememberFolder(m_drive.settings().imageDirectory);
    }
}

void MainWindow::on_resetArduino_clicked()
{
    m_drive.resetLink();
}

// ---- Mounting, dropped files and recent folders --------------------------------------------------------

void MainWindow::on_actionSingle_file_mount_triggered()
{
    MountSpecificFile dialog(m_drive.settings().singleImageName, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_drive.settings().singleImageName = dialog.chosenFile();
    m_imageListPane->mountImageFile(m_drive.settings().singleImageName, true);
}

QString MainWindow::droppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return QString();
    const QList<QUrl> urls = data->urls();
    for (const QUrl& url : urls) {
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            return url.toLocalFile();
    }
    return QString();
}

bool MainWindow::openPath(const QString& path)
{
    const QFileInfo named(path);
    if (named.isDir()) {
        serveFolder(named.absoluteFilePath());
        return true;
    }
    if (!named.isFile()) {
        m_screenPane->showStatusMessage(tr("%1 is neither a folder nor a file.").arg(path));
        return false;
    }
    m_drive.settings().singleImageName = named.absoluteFilePath();
    return m_imageListPane->mountImageFile(named.absoluteFilePath(), true);
}

void MainWindow::closeWithoutAsking()
{
    m_closingWithoutAsking = true;
    close();
    m_closingWithoutAsking = false;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QString file = droppedFile(event->mimeData());
    if (file.isEmpty())
        return;
    event->acceptProposedAction();
    // As "Mount specific file" does, so the dialog offers it the next time.
    m_drive.settings().singleImageName = file;
    m_imageListPane->mountImageFile(file, true);
}

void MainWindow::rememberFolder(const QString& path)
{
    if (path.isEmpty())
        return;
    const QString folder = QDir::cleanPath(QDir(path).absolutePath());
    m_recentFolders.removeAll(folder);
    m_recentFolders.prepend(folder);
    while (m_recentFolders.size() > MAX_RECENT_FOLDERS)
        m_recentFolders.removeLast();
    rebuildRecentFoldersMenu();
}

void MainWindow::rebuildRecentFoldersMenu()
{
    if (!m_recentFoldersMenu)
        return;
    // An entry may be the one being triggered: it goes once its signal is through.
    const QList<QAction*> old = m_recentFoldersMenu->actions();
    for (QAction* action : old) {
        m_recentFoldersMenu->removeAction(action);
        action->deleteLater();
    }
    for (const QString& folder : qAsConst(m_recentFolders)) {
        QAction* action = m_recentFoldersMenu->addAction(folder);
        connect(action, &QAction::triggered, this, [this, folder] { serveFolder(folder); });
    }
    m_recentFoldersMenu->setEnabled(!m_recentFolders.isEmpty());
}

void MainWindow::serveFolder(const QString& path)
{
    if (!m_imageListPane->serveFolder(path)) {
        m_recentFolders.removeAll(path);
        rebuildRecentFoldersMenu();
        m_screenPane->showStatusMessage(tr("The folder %1 is not there any more.").arg(path));
        return;
    }
    rememberFolder(path);
}

// ---- The screen's theme menus ------------------------------------------------------------------------

void MainWindow::setupActionGroups()
{
    // Each entry carries its settings key, the name of its table entry: the text it shows may be translated.
    const QList<QPair<QAction*, QString>> palettes = {
        {ui->actionInternal, QStringLiteral("internal")}, {ui->actionDefault, QStringLiteral("default")},
        {ui->actionC64hq, QStringLiteral("c64hq")},       {ui->actionC64s, QStringLiteral("c64s")},
        {ui->actionCcs64, QStringLiteral("ccs64")},       {ui->actionFrodo, QStringLiteral("frodo")},
        {ui->actionGodot, QStringLiteral("godot")},       {ui->actionVice, QStringLiteral("vice")},
        {ui->actionPc64, QStringLiteral("pc64")},         {ui->actionVic20, QStringLiteral("vic20")},
        {ui->actionPlus4, QStringLiteral("plus4")}};
    auto* paletteGroup = new QActionGroup(this);
    paletteGroup->setExclusive(true);
    for (const auto& entry : palettes) {
        entry.first->setData(entry.second);
        paletteGroup->addAction(entry.first);
    }
    connect(paletteGroup, &QActionGroup::triggered, this, [this](QAction* action) {
        WindowSettings look = m_screenPane->look();
        look.emulatorPalette = action->data().toString();
        m_screenPane->setLook(look);
    });
    selectActionByKey(ui->menuEmulator_Palette->actions(), m_screenPane->look().emulatorPalette);

    const QList<QPair<QAction*, QString>> machines = {
        {ui->actionVic_20, QStringLiteral("VIC 20")}, {ui->actionCommodore_64, QStringLiteral("C 64")},
        {ui->actionC128, QStringLiteral("C 128")},    {ui->actionC_128_80_Col, QStringLiteral("C 128 (80 Col)")},
        {ui->actionPlus_4, QStringLiteral("Plus 4")}};
    auto* machineGroup = new QActionGroup(this);
    machineGroup->setExclusive(true);
    for (const auto& entry : machines) {
        entry.first->setData(entry.second);
        machineGroup->addAction(entry.first);
    }
    connect(machineGroup, &QActionGroup::triggered, this, [this](QAction* action) {
        WindowSettings look = m_screenPane->look();
        look.cbmMachine = action->data().toString();
        m_screenPane->setLook(look);
    });
    selectActionByKey(ui->menuMachine->actions(), m_screenPane->look().cbmMachine);
}

QList<QPair<QString, QString>> MainWindow::choicesOf(const QList<QAction*>& actions)
{
    QList<QPair<QString, QString>> choices;
    for (const QAction* action : actions) {
        if (action->data().isValid())
            choices.append({action->text().remove(QLatin1Char('&')), action->data().toString()});
    }
    return choices;
}

void MainWindow::selectActionByKey(const QList<QAction*>& actions, const QString& key)
{
    for (QAction* action : actions) {
        if (action->data().toString().compare(key, Qt::CaseInsensitive) == 0) {
            action->setChecked(true);
            return;
        }
    }
}

// ---- About ----------------------------------------------------------------------------------------------

void MainWindow::checkVersion()
{
    const QString before = m_drive.settings().lastProgramVersion;
    if (before == PROGRAM_VERSION)
        return;
    m_drive.settings().lastProgramVersion = PROGRAM_VERSION;
    // A new version says so in the status row once; the notes stay one click away under Help, and a first
    // start has nothing to compare with.
    if (!before.isEmpty() && before != QStringLiteral("unset"))
        m_screenPane->showStatusMessage(
            tr("VELDRIN %1 is new here: Help, About, Version history tells what changed.").arg(PROGRAM_VERSION));
}

QString MainWindow::aboutText()
{
    return tr("<p><b><span style=\"font-size:14pt;\">VELDRIN</span></b></p>"
              "<p>Makes this computer the disk drive of a Commodore 64, VIC-20, C128 or Plus/4. A board on the "
              "Commodore's IEC bus passes every drive request over USB; VELDRIN answers it from a folder of "
              "this computer and from D64, D71, D81, T64, M2I and P00 files, keeps the drive status and runs "
              "the DOS commands.</p>"
              "<p><b>Version %1</b></p>"
              "<p>Copyright &copy; 2026 The VELDRIN developers.<br>"
              "Free software under the MIT License: use, copy, change and pass it on, keeping the copyright "
              "and licence notice. It comes without any warranty.</p>"
              "<p>Authors: The VELDRIN developers.</p>")
        .arg(PROGRAM_VERSION);
}

QString MainWindow::versionHistory()
{
    return tr("<p><b><font color=\"#c20404\">Version %1 (this one):</font></b></p>").arg(PROGRAM_VERSION)
           + tr(PROGRAM_VERSION_HISTORY);
}

void MainWindow::on_actionAbout_triggered()
{
    AboutDialog dialog(aboutText(), versionHistory(), this);
    dialog.exec();
}

// The main window's construction and teardown, its settings, the serial port and the About window.
//
// The window's other duties live beside this file, one per subject:
//   mainwindow_screen.cpp    the CBM screen, its themes and the transfer display (Interface notifications)
//   mainwindow_imagelist.cpp the image list, the folder watch and the mounting controls
//   mainwindow_log.cpp       the event log view (the logger's transport) and its buttons
//   mainwindow_sim.cpp       the simulation console and the simulated device
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "aboutdialog.h"
#include "iec/serialports.h"
#include "settingsdialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QFileSystemWatcher>
#include <QKeySequence>
#include <QSerialPort>
#include <QSettings>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTimer>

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
const QString keyDiskWriteProtected = QStringLiteral("diskWriteProtected");
const QString keyGeometry = QStringLiteral("mainWindowGeometry");
const QString keyState = QStringLiteral("mainWindowState");
const QString keySplitter1 = QStringLiteral("splitterpos1_size");
const QString keySplitter2 = QStringLiteral("splitterpos2_size");
constexpr int windowStateVersion = 0;

bool isListed(const QList<QSerialPortInfo>& ports, const QString& name)
{
    for (const QSerialPortInfo& info : ports) {
        if (info.portName() == name)
            return true;
    }
    return false;
}
} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , m_port(new QSerialPort(this))
    , m_link(m_iface, m_settings)
    , m_imageListModel(nullptr)
    , m_isInitialized(false)
    , m_transferredBytes(0)
    , m_dirWatcher(new QFileSystemWatcher(this))
{
    m_link.setPort(m_port);
    m_link.setSimulatedDevice([this](const QByteArray& data) { simulatedDevice(data); });

    ui->setupUi(this);

    m_imageListModel = new QStandardItemModel(0, IMAGE_LIST_HEADERS.size(), this);
    ui->dirList->setModel(m_imageListModel);

    Logging::loggerInstance()->addTransport(this);

    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    m_port->setStopBits(QSerialPort::OneStop);

    enumerateComPorts();
    readSettings();

    m_port->setBaudRate(static_cast<qint32>(m_settings.baudRate), QSerialPort::AllDirections);
    // Every opening of the port goes this way: at start, after a port change and on each retry while the
    // board is away.
    m_link.setPortOpener([this] {
        // A board plugged in after the list was made is not in it yet.
        if (!QDir::isAbsolutePath(m_settings.portName) && !isListed(m_ports, m_settings.portName))
            enumerateComPorts();
        usePortByFriendlyName(m_settings.portName);
        return m_port->open(QIODevice::ReadWrite);
    });
    // Without a board the program still runs, responses are dropped and the port is tried again every second.
    m_link.openPort();
    Logging::Log(FAC_MAIN, Logging::LevelSuccess,
                 QStringLiteral("Application Started, using port %1 @ %2").arg(m_port->portName()).arg(m_port->baudRate()));

    connect(m_port, &QSerialPort::readyRead, this, &MainWindow::onDataAvailable);
    // Handled after the port has finished the read that failed.
    connect(m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        QTimer::singleShot(0, this, [this, error] { onSerialPortError(error); });
    });
    connect(ui->imageDirList, &CbmScreen::commandIssued, this, &MainWindow::onCommandIssued);

    QAction* logToggle = ui->dockWidget->toggleViewAction();
    logToggle->setShortcut(QKeySequence(QStringLiteral("CTRL+L")));
    const QList<QAction*> mainEntries = ui->menuMain->actions();
    ui->menuMain->insertAction(mainEntries.isEmpty() ? nullptr : mainEntries.first(), logToggle);

    fillThemeTables();
    setupActionGroups();
    m_isInitialized = true;

    directoryChanged(m_settings.imageDirectory);
    // The configured folder is the root of what the board can reach.
    m_iface.changeNativeFSDirectory(m_settings.imageDirectory);
    m_iface.setBrowseWholeFileSystem(m_settings.browseWholeFileSystem);
    m_iface.setMountNotifyListener(this);
    m_iface.setImageFilters(m_settings.imageFilters, m_settings.showDirectories);
    updateDirListColors();

    connect(m_dirWatcher, &QFileSystemWatcher::directoryChanged, this, &MainWindow::on_directoryChanged);
    watchDirectory(m_settings.imageDirectory);

    Logging::Log(FAC_MAIN, Logging::LevelSuccess, QStringLiteral("Application Initialized."));
}

MainWindow::~MainWindow()
{
    // A save the board never closed is dropped (the host keeps its old file), while the log still shows it.
    m_iface.abortSave();
    // Nothing may reach a half-destroyed window: neither the request hub nor the process-wide logger,
    // which outlives the window.
    m_iface.setMountNotifyListener(nullptr);
    Logging::loggerInstance()->removeTransport(this);
    if (m_port->isOpen())
        m_port->close();
    delete ui;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    writeSettings();
    QMainWindow::closeEvent(event);
}

// ---- Settings -------------------------------------------------------------------------------------------

void MainWindow::readSettings()
{
    QSettings store;
    const QString defaultPort = m_ports.isEmpty() ? AppSettingsStore::fallbackPortName : m_ports.first().portName();
    m_settings = AppSettingsStore::read(store, defaultPort);
    QDir::setCurrent(m_settings.imageDirectory);

    ui->imageFilter->setText(store.value(keyImageFilter).toString());
    ui->actionDisk_Write_Protected->setChecked(store.value(keyDiskWriteProtected, false).toBool());

    const QByteArray geometry = store.value(keyGeometry).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    const QByteArray state = store.value(keyState).toByteArray();
    if (!state.isEmpty())
        restoreState(state, windowStateVersion);

    const int pane1 = store.value(keySplitter1, 0).toInt();
    const int pane2 = store.value(keySplitter2, 0).toInt();
    if (pane1 != 0 && pane2 != 0)
        ui->splitter->setSizes({pane1, pane2});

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
    AppSettingsStore::write(store, m_settings);
    store.setValue(keyImageFilter, ui->imageFilter->text());
    store.setValue(keyDiskWriteProtected, ui->actionDisk_Write_Protected->isChecked());
    Logging::loggerInstance()->saveFilters(store);
}

void MainWindow::on_actionSettings_triggered()
{
    enumerateComPorts();
    const AppSettings before = m_settings;
    SettingsDialog dialog(m_ports, m_settings, this);
    if (dialog.exec() != QDialog::Accepted)
        return;

    if (m_settings.cbmBorderWidth != before.cbmBorderWidth)
        updateDirListColors();

    if (m_settings.imageFilters != before.imageFilters || m_settings.showDirectories != before.showDirectories
        || m_settings.imageDirectory != before.imageDirectory) {
        m_iface.setImageFilters(m_settings.imageFilters, m_settings.showDirectories);
        m_iface.changeNativeFSDirectory(m_settings.imageDirectory);
        watchDirectory(m_settings.imageDirectory);
        directoryChanged(m_settings.imageDirectory);
    }

    if (m_settings.browseWholeFileSystem != before.browseWholeFileSystem)
        m_iface.setBrowseWholeFileSystem(m_settings.browseWholeFileSystem);

    if (m_settings.baudRate != before.baudRate)
        m_port->setBaudRate(static_cast<qint32>(m_settings.baudRate), QSerialPort::AllDirections);

    if (m_settings.portName != before.portName)
        changePort(m_settings.portName);
    // The device number and the pins need nothing more: deviceNumber() answers the new number at once and
    // the pins travel with the next accept reply.
}

// ---- Serial port and the link to the board ---------------------------------------------------------------

void MainWindow::enumerateComPorts()
{
    m_ports = SerialPorts::enumerate();
}

void MainWindow::usePortByFriendlyName(const QString& name)
{
    SerialPorts::usePortByFriendlyName(*m_port, m_ports, name);
}

void MainWindow::changePort(const QString& name)
{
    m_link.setConnected(false);
    if (m_port->isOpen())
        m_port->close();
    usePortByFriendlyName(name);
    m_link.openPort();
    Logging::Log(FAC_MAIN, Logging::LevelInfo, QStringLiteral("Port name changed to %1").arg(m_port->portName()));
}

void MainWindow::onSerialPortError(int error)
{
    // Once the device is gone every read fails again at once (a hung-up terminal reports it without end),
    // so the link closes the port, logs the loss once and opens the port again when the device is back.
    // Failed opens of those retries arrive here too and are ignored.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    m_link.portLost(m_port->portName(), m_port->errorString());
}

bool MainWindow::checkConnectRequest(QByteArray& buffer)
{
    return m_link.checkConnectRequest(buffer);
}

void MainWindow::onDataAvailable()
{
    m_link.onDataAvailable();
}

void MainWindow::processData()
{
    m_link.processData();
}

void MainWindow::processAddNewFacility(const QString& line)
{
    m_link.processAddNewFacility(line);
}

void MainWindow::processDebug(const QString& line)
{
    m_link.processDebug(line);
}

void MainWindow::writePort(const QByteArray& data, bool flush)
{
    m_link.writePort(data, flush);
}

void MainWindow::on_resetArduino_clicked()
{
    m_link.resetLink();
}

bool MainWindow::isWriteProtected() const
{
    return ui->actionDisk_Write_Protected->isChecked();
}

unsigned short MainWindow::deviceNumber() const
{
    return m_settings.deviceNumber;
}

void MainWindow::setDeviceNumber(unsigned short deviceNumber)
{
    m_settings.deviceNumber = deviceNumber;
}

// ---- About ----------------------------------------------------------------------------------------------

void MainWindow::checkVersion()
{
    if (m_settings.lastProgramVersion == PROGRAM_VERSION)
        return;
    m_settings.lastProgramVersion = PROGRAM_VERSION;
    on_actionAbout_triggered();
}

void MainWindow::on_actionAbout_triggered()
{
    const QString text = tr("<b><span style=\"font-size:12pt;\">Qt based host application for Arduino to CBM over "
                            "IEC.</span></b><br><br><b><font color=\"#c20404\">Application Version </font></b>")
                         + m_settings.lastProgramVersion
                         + tr("<i><font color=\"#c20404\">: Current</font></i>") + tr(PROGRAM_VERSION_HISTORY);
    AboutDialog dialog(text, this);
    dialog.exec();
}

// The drive: owns the serial port, the board link and the request hub, and hands every change on to its viewers.
#include "drive.h"

#include "logging/logger.h"
#include "serialports.h"
#include "trafficobserver.h"

#include <QDir>
#include <QSettings>
#include <QTimer>

#include <poll.h>

namespace {
const QString FAC_MAIN = QStringLiteral("MAIN");

bool isListed(const QList<QSerialPortInfo>& ports, const QString& name)
{
    for (const QSerialPortInfo& info : ports) {
        if (info.portName() == name)
            return true;
    }
    return false;
}

// A device that is gone (unplugged, the far end of a bridge closed) shows a hang-up or an error to poll; a
// line that is only full shows neither.
bool deviceIsGone(qintptr fd)
{
    if (fd < 0)
        return true;
    pollfd probe = {static_cast<int>(fd), POLLOUT, 0};
    return ::poll(&probe, 1, 0) == 1 && (probe.revents & (POLLHUP | POLLERR | POLLNVAL));
}
} // namespace

const QString Drive::keyDiskWriteProtected = QStringLiteral("diskWriteProtected");

Drive::Drive(QObject* parent)
    : QObject(parent)
    , m_link(m_channels, m_settings)
{
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    m_port.setStopBits(QSerialPort::OneStop);

    m_link.setPort(&m_port);
    // While the answers wait (a board that reads slowly), the board's requests wait in the line, not here.
    m_port.setReadBufferSize(RequestDecoder::maxPendingOutput);
    m_channels.setOutput(this);
    m_channels.setMountNotifyListener(this);

    // Every opening of the port goes this way: at start, after a port change and on each retry while the
    // board is away.
    m_link.setPortOpener([this](PortProblem::Diagnosis& why) {
        if (m_settings.portName.isEmpty()) {
            why = PortProblem::diagnose(m_settings.portName, false, QString());
            return false;
        }
        // A board plugged in after the list was made is not in it yet.
        if (!QDir::isAbsolutePath(m_settings.portName) && !isListed(m_ports, m_settings.portName))
            enumerateComPorts();
        // A name that is not there (yet) must not leave the port on the one chosen before.
        if (!SerialPorts::usePortByFriendlyName(m_port, m_ports, m_settings.portName))
            m_port.setPortName(m_settings.portName);
        if (m_port.open(QIODevice::ReadWrite))
            return true;
        why = PortProblem::diagnose(m_settings.portName, m_port.error() == QSerialPort::PermissionError,
                                    m_port.errorString());
        return false;
    });

    connect(&m_port, &QSerialPort::readyRead, this, [this] {
        const Logging::SourceScope board(m_logSource);
        m_link.onDataAvailable();
    });
    // Handled after the port has finished the read that failed.
    connect(&m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        QTimer::singleShot(0, this, [this, error] {
            const Logging::SourceScope board(m_logSource);
            onSerialPortError(error);
        });
    });

    enumerateComPorts();
}

Drive::~Drive()
{
    shutDown();
    m_channels.setMountNotifyListener(nullptr);
    m_channels.setOutput(nullptr);
}

void Drive::readSettings(QSettings& store)
{
    configure(loadSettings(store));
}

AppSettings Drive::loadSettings(QSettings& store)
{
    // A board is a USB serial device; the machine's own first serial port is no guess for one, so without a
    // USB serial device no port is chosen until the user chooses one (or plugs a board in before a start).
    const QString defaultPort = SerialPorts::defaultPortName(m_ports);
    m_writeProtected = store.value(keyDiskWriteProtected, false).toBool();
    AppSettings settings = AppSettingsStore::read(store, defaultPort);
    if (settings.portName.isEmpty())
        settings.portName = defaultPort;
    return settings;
}

void Drive::configure(const AppSettings& settings)
{
    m_settings = settings;
    m_channels.setImageFilters(m_settings.imageFilters, m_settings.showDirectories);
    // The configured folder is the root of what the board can reach.
    m_channels.changeNativeFSDirectory(m_settings.imageDirectory);
    m_channels.setBrowseWholeFileSystem(m_settings.browseWholeFileSystem);
    m_channels.setImagesWritable(m_settings.writableImages);
}

void Drive::writeSettings(QSettings& store) const
{
    AppSettingsStore::write(store, m_settings);
    store.setValue(keyDiskWriteProtected, m_writeProtected);
}

void Drive::start()
{
    m_port.setBaudRate(static_cast<qint32>(m_settings.baudRate), QSerialPort::AllDirections);
    // Without a board the program still runs, responses are dropped and the port is tried again every second.
    m_link.openPort();
    if (m_settings.portName.isEmpty())
        Logging::Log(FAC_MAIN, Logging::LevelSuccess, QStringLiteral("Started without a serial port."));
    else
        Logging::Log(FAC_MAIN, Logging::LevelSuccess,
                     QStringLiteral("Started on port %1 at %2 baud.")
                         .arg(m_port.portName())
                         .arg(m_port.baudRate()));
}

void Drive::applySettings(const AppSettings& changed)
{
    const AppSettings before = m_settings;
    m_settings = changed;

    if (m_settings.imageFilters != before.imageFilters || m_settings.showDirectories != before.showDirectories
        || m_settings.imageDirectory != before.imageDirectory) {
        m_channels.setImageFilters(m_settings.imageFilters, m_settings.showDirectories);
        m_channels.changeNativeFSDirectory(m_settings.imageDirectory);
    }
    if (m_settings.browseWholeFileSystem != before.browseWholeFileSystem)
        m_channels.setBrowseWholeFileSystem(m_settings.browseWholeFileSystem);
    m_channels.setImagesWritable(m_settings.writableImages);
    if (m_settings.baudRate != before.baudRate)
        m_port.setBaudRate(static_cast<qint32>(m_settings.baudRate), QSerialPort::AllDirections);
    if (m_settings.portName != before.portName)
        changePort(m_settings.portName);
    recordSettingChanges(before, m_writeProtected);
    // The device number and the pins need nothing more: deviceNumber() answers the new number at once and
    // the pins travel with the next accept reply.
}

void Drive::resetLink()
{
    m_link.resetLink();
}

void Drive::shutDown()
{
    stopRecording();
    m_channels.abortSave();
    m_viewers.clear();
    if (m_port.isOpen())
        m_port.close();
}

void Drive::addViewer(Channels::IFileOpsNotify* viewer)
{
    if (viewer && !m_viewers.contains(viewer))
        m_viewers.append(viewer);
}

void Drive::removeViewer(Channels::IFileOpsNotify* viewer)
{
    m_viewers.removeAll(viewer);
}

void Drive::writePort(const QByteArray& data, bool flush)
{
    m_link.writePort(data, flush);
}

void Drive::setLogSource(const QString& source)
{
    m_logSource = source;
    m_link.setLogSource(source);
}

void Drive::enumerateComPorts()
{
    m_ports = SerialPorts::enumerate();
}

void Drive::usePortByFriendlyName(const QString& name)
{
    SerialPorts::usePortByFriendlyName(m_port, m_ports, name);
}

void Drive::changePort(const QString& name)
{
    if (TrafficObserver* observer = m_link.trafficObserver())
        observer->linkEvent(Trace::EventKind::PortChanged, QString());
    m_link.setConnected(false);
    if (m_port.isOpen())
        m_port.close();
    usePortByFriendlyName(name);
    m_link.openPort();
    Logging::Log(FAC_MAIN, Logging::LevelInfo, QStringLiteral("Port name changed to %1").arg(m_port.portName()));
}

void Drive::onSerialPortError(int error)
{
    // Once the device is gone every read fails again at once (a hung-up terminal reports it without end),
    // so the link closes the port, logs the loss once and opens the port again when the device is back.
    // Failed opens of those retries arrive here too and are ignored.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    // A write into a full line fails with EAGAIN, which the serial port reports as a ResourceError too. Qt 6
    // meets it in the port's own write: it reports bytesWritten and writes on in the same turn, and the
    // decoding that signal resumes may have filled the line meanwhile. The write buffer keeps every byte and
    // the port writes on as the line drains.
    if (error == QSerialPort::ResourceError && m_port.isOpen() && !deviceIsGone(m_port.handle())) {
        m_port.clearError();
        return;
    }
    m_link.portLost(m_port.portName(), m_port.errorString());
}

// ---- Notifications, handed on in the order the viewers came ----------------------------------------------

template <typename Call>
void Drive::tellViewers(Call call)
{
    // A viewer may leave while it is told; one that left is not told any more.
    const auto viewers = m_viewers;
    for (Channels::IFileOpsNotify* viewer : viewers) {
        if (m_viewers.contains(viewer))
            call(viewer);
    }
}

void Drive::directoryChanged(const QString& path)
{
    tellViewers([&](Channels::IFileOpsNotify* v) { v->directoryChanged(path); });
}

void Drive::imageMounted(const QString& name, FileDriverBase* driver)
{
    tellViewers([&](Channels::IFileOpsNotify* v) { v->imageMounted(name, driver); });
}

void Drive::imageUnmounted()
{
    tellViewers([](Channels::IFileOpsNotify* v) { v->imageUnmounted(); });
}

void Drive::fileLoading(const QString& name, unsigned short size)
{
    tellViewers([&](Channels::IFileOpsNotify* v) { v->fileLoading(name, size); });
}

void Drive::fileSaving(const QString& name)
{
    tellViewers([&](Channels::IFileOpsNotify* v) { v->fileSaving(name); });
}

void Drive::bytesRead(unsigned int count)
{
    tellViewers([count](Channels::IFileOpsNotify* v) { v->bytesRead(count); });
}

void Drive::bytesWritten(unsigned int count)
{
    tellViewers([count](Channels::IFileOpsNotify* v) { v->bytesWritten(count); });
}

void Drive::fileClosed(const QString& name)
{
    tellViewers([&](Channels::IFileOpsNotify* v) { v->fileClosed(name); });
}

void Drive::deviceReset()
{
    tellViewers([](Channels::IFileOpsNotify* v) { v->deviceReset(); });
}

void Drive::listingLine(short lineNo, const QString& text)
{
    tellViewers([&](Channels::IFileOpsNotify* v) { v->listingLine(lineNo, text); });
}

// The connection handshake with the board, its reconnection rules and the reset of the link.
#include "boardlink.h"

#include "appsettings.h"
#include "channels.h"
#include "logging/logger.h"
#include "protocol/wire.h"
#include "trafficobserver.h"

#include <QByteArrayList>
#include <QIODevice>

namespace {
const QString FAC_MAIN = QStringLiteral("MAIN");
} // namespace

const QByteArray BoardLink::ConnectionString = QByteArray(Wire::connectString);
const QByteArray BoardLink::NOkString = QByteArray(Wire::refuseReply) + Wire::endOfLine;

BoardLink::BoardLink(Channels& channels, const AppSettings& settings)
    : RequestDecoder(channels)
    , m_channels(channels)
    , m_settings(settings)
    , m_clock([] { return QDateTime::currentDateTime(); })
{
    m_retryTimer.setInterval(retryIntervalMs);
    QObject::connect(&m_retryTimer, &QTimer::timeout, &m_retryTimer, [this] {
        const Logging::SourceScope board(m_logSource);
        retry();
    });
}

BoardLink::~BoardLink() = default;

void BoardLink::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

QByteArray BoardLink::acceptReply(const QDateTime& now) const
{
    QByteArrayList fields {
        QByteArray::number(m_settings.deviceNumber), QByteArray::number(m_settings.atnPin),
        QByteArray::number(m_settings.clockPin),     QByteArray::number(m_settings.dataPin),
        QByteArray::number(m_settings.resetPin),     QByteArray::number(m_settings.srqInPin),
        now.date().toString(QStringLiteral("yyyy-MM-dd")).toLatin1() + Wire::dateTimeSeparator
            + now.time().toString(QStringLiteral("hh:mm:ss")).toLatin1()};
    // Only when off: with JiffyDOS on, the reply is the one every board has always had.
    if (!m_settings.jiffyDos)
        fields << QByteArray::number(Wire::jiffyDosOff);
    return Wire::acceptReply + fields.join(Wire::fieldSeparator) + Wire::endOfLine;
}

bool BoardLink::checkConnectRequest(QByteArray& buffer)
{
    const int at = buffer.indexOf(ConnectionString);
    if (at < 0)
        return false;
    const int versionStart = at + ConnectionString.size();
    const int cr = buffer.indexOf(Wire::endOfLine, versionStart);
    // Without its CR the string is left where it is; the check runs again when more data has arrived.
    if (cr < 0)
        return false;

    // Text that is no 16-bit number counts as version 0.
    const unsigned short version = buffer.mid(versionStart, cr - versionStart).trimmed().toUShort();
    clearBuffers();

    if (version != protocolVersion) {
        Logging::Log(FAC_MAIN, Logging::LevelError,
                     QStringLiteral("Received connection string from arduino, but the protocol version (%1) mismatched "
                                    "our version (%2). Not accepting connection, please upgrade the Arduino!")
                         .arg(version)
                         .arg(protocolVersion));
        writeDirect(NOkString);
        return false;
    }

    if (isConnected()) {
        Logging::Log(FAC_MAIN, Logging::LevelWarning,
                     QStringLiteral("Got reconnection attempt from Arduino for unknown reason. Accepting new connection."));
    } else {
        setConnected(true);
        Logging::Log(FAC_MAIN, Logging::LevelSuccess, QStringLiteral("Now connected to Arduino."));
    }
    writeDirect(acceptReply(m_clock()));
    clearFacilities();
    return true;
}

void BoardLink::resetLink()
{
    if (TrafficObserver* observer = trafficObserver())
        observer->linkEvent(Trace::EventKind::LinkReset, QString());
    setConnected(false);
    m_channels.reset(false);
    if (QIODevice* device = port()) {
        if (device->isOpen())
            device->close();
        openPort();
    }
}

void BoardLink::setPortOpener(std::function<bool(PortProblem::Diagnosis&)> opener)
{
    m_opener = std::move(opener);
}

bool BoardLink::tryOpen(PortProblem::Diagnosis& why)
{
    QIODevice* device = port();
    if (!device)
        return false;
    if (device->isOpen())
        return true;
    const bool opened = m_opener ? m_opener(why) : device->open(QIODevice::ReadWrite);
    if (opened) {
        if (TrafficObserver* observer = trafficObserver())
            observer->linkEvent(Trace::EventKind::PortOpened, QString());
    }
    return opened;
}

bool BoardLink::openPort()
{
    // An opening asked for anew (start, reset button, port change) puts an earlier loss and its causes behind.
    m_lostPortName.clear();
    m_reportedProblem.clear();
    PortProblem::Diagnosis why;
    if (tryOpen(why)) {
        m_retryTimer.stop();
        return true;
    }
    // The program runs without a board until it appears; the user is told once why it has none.
    report(why);
    m_retryTimer.start();
    return false;
}

void BoardLink::report(const PortProblem::Diagnosis& why)
{
    if (why.text.isEmpty() || why.text == m_reportedProblem)
        return;
    m_reportedProblem = why.text;
    // A board not plugged in (or no port chosen yet) is an everyday state; a port that exists and still
    // does not open needs the user.
    const bool everyday = why.kind == PortProblem::Kind::Missing || why.kind == PortProblem::Kind::NotChosen;
    Logging::Log(FAC_MAIN, everyday ? Logging::LevelWarning : Logging::LevelError, why.text);
}

void BoardLink::portLost(const QString& portName, const QString& reason)
{
    QIODevice* device = port();
    if (!device || !device->isOpen())
        return;
    if (TrafficObserver* observer = trafficObserver())
        observer->linkEvent(Trace::EventKind::PortLost, reason);
    setConnected(false);
    // The board can never close it now; the host keeps the file as it was before the save began.
    m_channels.boardGone();
    // A hung-up device reports every read as failed at once and without end: only closing it stops that.
    device->close();
    m_lostPortName = portName;
    m_reportedProblem.clear();
    Logging::Log(FAC_MAIN, Logging::LevelError,
                 QStringLiteral("Serial port %1 lost (%2), port closed. Trying to open it again every second.")
                     .arg(portName, reason));
    m_retryTimer.start();
}

void BoardLink::retry()
{
    PortProblem::Diagnosis why;
    if (!tryOpen(why)) {
        // The loss has said that the device went away; a device not there after it is no news.
        if (!m_lostPortName.isEmpty() && m_reportedProblem.isEmpty() && why.kind == PortProblem::Kind::Missing)
            m_reportedProblem = why.text;
        else
            report(why);
        return;
    }
    m_retryTimer.stop();
    // A port that was lost says it is back, one that was reported closed that it opened; one that was
    // never spoken of opens silently.
    if (!m_lostPortName.isEmpty())
        Logging::Log(FAC_MAIN, Logging::LevelInfo,
                     QStringLiteral("Serial port %1 open again, waiting for the board to connect.").arg(m_lostPortName));
    else if (!m_reportedProblem.isEmpty())
        Logging::Log(FAC_MAIN, Logging::LevelInfo,
                     QStringLiteral("Serial port %1 open, waiting for the board to connect.").arg(m_settings.portName));
    m_lostPortName.clear();
    m_reportedProblem.clear();
}

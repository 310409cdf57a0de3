// Decodes the board's request frames and routes the host's responses back.
#include "requestdecoder.h"

#include "drivers/cbmstatus.h"
#include "channels.h"
#include "logging/logger.h"
#include "protocol/wire.h"
#include "trafficobserver.h"

#include <QIODevice>
#include <QSerialPort>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {
const QString boardFacilityPrefix = QStringLiteral("R:");
const QString generalFacility = QStringLiteral("GENERAL");

bool hasRoom(qintptr fd)
{
    pollfd probe = {static_cast<int>(fd), POLLOUT, 0};
    return ::poll(&probe, 1, 0) == 1 && (probe.revents & POLLOUT);
}
} // namespace

RequestDecoder::RequestDecoder(Channels& channels)
    : m_channels(channels)
    , m_port(nullptr)
    , m_connected(false)
    , m_simulationState(0)
{
    keepReceiveRoom();
}

void RequestDecoder::keepReceiveRoom()
{
    // Reserved room survives the removal of every consumed frame; without it each emptied buffer is
    // given back and taken anew with the next request.
    m_receiveBuffer.reserve(2 * receiveBlockSize);
}

RequestDecoder::~RequestDecoder()
{
    QObject::disconnect(m_drainConnection);
}

void RequestDecoder::setPort(QIODevice* port)
{
    QObject::disconnect(m_drainConnection);
    m_port = port;
    m_heldByOutput = false;
    if (m_port)
        m_drainConnection = QObject::connect(m_port, &QIODevice::bytesWritten, m_port, [this] { onPortDrained(); });
}

bool RequestDecoder::outputFull() const
{
    return m_port && m_port->bytesToWrite() > maxPendingOutput;
}

void RequestDecoder::onPortDrained()
{
    // Emitted from inside a write as well: the loop that wrote checks the bound itself.
    if (!m_heldByOutput || m_decoding || outputFull())
        return;
    m_heldByOutput = false;
    onDataAvailable();
}

void RequestDecoder::setSimulatedDevice(std::function<void(const QByteArray&)> device)
{
    m_simulatedDevice = std::move(device);
}

void RequestDecoder::onDataAvailable()
{
    if (!m_port)
        return;
    // The bytes wait in the port (whose read buffer is bounded) until the answers before them are out.
    if (outputFull()) {
        m_heldByOutput = true;
        return;
    }
    // Straight onto the end of the receive buffer, which keeps its room: readAll() would make and grow a
    // block of the port's read size for every request. Asking for more than the port holds makes it look
    // at the device once more, which switches its read notification back on after a full read buffer.
    const int start = m_receiveBuffer.size();
    const qint64 room = m_port->bytesAvailable() + receiveBlockSize;
    m_receiveBuffer.resize(static_cast<int>(start + room));
    const qint64 got = m_port->read(m_receiveBuffer.data() + start, room);
    m_receiveBuffer.resize(start + static_cast<int>(qMax<qint64>(got, 0)));
    if (m_observer && got > 0)
        m_observer->received(m_receiveBuffer.mid(start));
    handleReceived();
}

void RequestDecoder::receive(const QByteArray& bytes)
{
    if (m_observer && !bytes.isEmpty())
        m_observer->received(bytes);
    m_receiveBuffer.append(bytes);
    handleReceived();
}

void RequestDecoder::handleReceived()
{
    checkConnectRequest(m_receiveBuffer);
    if (m_connected)
        processData();
    else
        keepNewest(m_receiveBuffer, maxPendingBytes);
}

int RequestDecoder::completeTextLine(const QByteArray& buffer)
{
    const int cr = buffer.indexOf(Wire::endOfLine);
    if (cr >= 0 && cr < maxTextLine)
        return cr;
    if (buffer.size() >= maxTextLine)
        return maxTextLine;
    return -1;
}

void RequestDecoder::processData()
{
    decodeFrames(m_receiveBuffer, true);
}

void RequestDecoder::decodeSimulated(const QByteArray& bytes)
{
    // The simulated device always hands over whole frames, so a local buffer is enough: a broken frame is
    // dropped here instead of waiting for bytes that will never come, and nothing of it can mix with a
    // board's half-received frame in the receive buffer.
    QByteArray frames = bytes;
    decodeFrames(frames, false);
}

void RequestDecoder::decodeFrames(QByteArray& buffer, bool fromBoard)
{
    const bool wasDecoding = m_decoding;
    m_decoding = true;
    decodeFrameLoop(buffer, fromBoard);
    m_decoding = wasDecoding;
}

void RequestDecoder::decodeFrameLoop(QByteArray& buffer, bool fromBoard)
{
    while ((m_connected || !fromBoard) && !buffer.isEmpty()) {
        if (fromBoard && outputFull()) {
            m_heldByOutput = true;
            return;
        }
        const char letter = buffer.at(0);
        const int buffered = buffer.size();
        switch (letter) {
        case Wire::facilityLine:
        case Wire::logLine: {
            const int length = completeTextLine(buffer);
            if (length < 0)
                return;
            const QString line = QString::fromLatin1(buffer.left(length));
            // The CR (when there is one) goes with the line.
            buffer.remove(0, qMin(length + 1, buffered));
            if (letter == Wire::facilityLine)
                processAddNewFacility(line);
            else
                processDebug(line);
            break;
        }
        case Wire::closeRequest:
            buffer.remove(0, 1);
            m_channels.processCloseCommand();
            break;
        case Wire::errorStringRequest: {
            if (buffered < 2)
                return;
            const auto code = static_cast<signed char>(buffer.at(1));
            buffer.remove(0, 2);
            m_channels.processErrorStringRequest(static_cast<CBM::IOErrorMessage>(code));
            break;
        }
        case Wire::lineRequest:
            buffer.remove(0, 1);
            m_channels.processLineRequest();
            break;
        case Wire::readSizedRequest: {
            if (buffered < 2)
                return;
            const auto chunkSize = static_cast<unsigned char>(buffer.at(1));
            buffer.remove(0, 2);
            m_channels.processReadFileRequest(chunkSize);
            break;
        }
        case Wire::openRequest: {
            if (buffered < 2)
                return;
            const int length = static_cast<unsigned char>(buffer.at(1));
            if (length < Wire::openHeaderSize) {
                buffer.remove(0, 2);
                break;
            }
            if (buffered < length)
                return;
            const auto channel = static_cast<unsigned char>(buffer.at(2));
            const QByteArray name = buffer.mid(Wire::openHeaderSize, length - Wire::openHeaderSize);
            buffer.remove(0, length);
            m_channels.processOpenCommand(channel, name, false);
            break;
        }
        case Wire::readRequest:
            buffer.remove(0, 1);
            m_channels.processReadFileRequest(0);
            break;
        case Wire::sizeRequest:
            buffer.remove(0, 1);
            m_channels.processGetOpenFileSize();
            break;
        case Wire::writeRequest: {
            if (buffered < 2)
                return;
            const int length = static_cast<unsigned char>(buffer.at(1));
            // A length below 2 describes no frame; dropping letter and length keeps the decoder moving.
            if (length < Wire::writeHeaderSize) {
                buffer.remove(0, 2);
                break;
            }
            if (buffered < length)
                return;
            const QByteArray data = buffer.mid(Wire::writeHeaderSize, length - Wire::writeHeaderSize);
            buffer.remove(0, length);
            m_channels.processWriteFileRequest(data);
            break;
        }
        default:
            buffer.remove(0, 1);
            // Only the board can ask for a connection; a stray byte of the console is simply dropped.
            if (!fromBoard)
                break;
            m_handshakeBuffer.append(letter);
            keepNewest(m_handshakeBuffer, maxHandshakeBytes);
            if (checkConnectRequest(m_handshakeBuffer))
                return;
            break;
        }
    }
}

void RequestDecoder::processAddNewFacility(const QString& line)
{
    if (line.size() < 2) {
        Logging::Log(boardFacilityPrefix + generalFacility, Logging::LevelInfo, line.mid(1));
        return;
    }
    m_facilities.insert(line.at(1), line.mid(2));
}

void RequestDecoder::processDebug(const QString& line)
{
    Logging::LogLevelE level = Logging::LevelInfo;
    if (line.size() > 1) {
        switch (line.at(1).toUpper().unicode()) {
        case Wire::logError:
            level = Logging::LevelError;
            break;
        case Wire::logWarning:
            level = Logging::LevelWarning;
            break;
        case Wire::logSuccess:
            level = Logging::LevelSuccess;
            break;
        default:
            break;
        }
    }
    const QString name = line.size() > 2 ? m_facilities.value(line.at(2), generalFacility) : generalFacility;
    Logging::Log(boardFacilityPrefix + name, level, line.mid(3));
}

void RequestDecoder::writePort(const QByteArray& data, bool flush)
{
    if (m_simulationState != 0) {
        if (m_simulatedDevice)
            m_simulatedDevice(data);
        return;
    }
    if (!m_port || !m_port->isOpen())
        return;
    if (m_observer)
        m_observer->sent(data);
    auto* serial = qobject_cast<QSerialPort*>(m_port);
    const qint64 straight = writeStraight(serial, data);
    if (straight == data.size())
        return;
    m_port->write(straight > 0 ? data.mid(static_cast<int>(straight)) : data);
    if (flush) {
        // Only into a line with room: a full one answers the write with EAGAIN, which the serial port would
        // report as a lost device. The rest leaves, in order, as the line drains.
        if (serial && hasRoom(serial->handle()))
            serial->flush();
    }
}

qint64 RequestDecoder::writeStraight(QSerialPort* serial, const QByteArray& data)
{
    // Only while nothing waits in the port before these bytes, so the order stays; the serial port opens
    // its device non-blocking, so a full line takes what fits and the rest waits in the port.
    if (!serial || serial->bytesToWrite() > 0)
        return 0;
    const int fd = static_cast<int>(serial->handle());
    if (fd < 0)
        return 0;
    ssize_t written;
    do {
        written = ::write(fd, data.constData(), static_cast<size_t>(data.size()));
    } while (written < 0 && errno == EINTR);
    // A failure other than a full line (a device gone) is left to the port, which reports it.
    return written > 0 ? written : 0;
}

void RequestDecoder::writeDirect(const QByteArray& data)
{
    if (m_port && m_port->isOpen()) {
        if (m_observer)
            m_observer->sent(data);
        m_port->write(data);
    }
}

bool RequestDecoder::checkConnectRequest(QByteArray&)
{
    return false;
}

void RequestDecoder::clearBuffers()
{
    m_receiveBuffer.clear();
    keepReceiveRoom();
    m_handshakeBuffer.clear();
}

void RequestDecoder::keepNewest(QByteArray& buffer, int limit)
{
    if (buffer.size() > limit)
        buffer.remove(0, buffer.size() - limit);
}

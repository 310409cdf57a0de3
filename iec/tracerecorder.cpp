// The buffered trace recorder and its writer thread, which finds the file data that a trace leaves out.
#include "tracerecorder.h"

#include <QFile>

#include <chrono>

namespace {

// The longest run of received bytes on one line; a longer arrival is written as several records.
constexpr int maxRecordBytes = 512;
// The longest text line the decoder waits for (see RequestDecoder::maxTextLine).
constexpr int maxTextLine = 1024;

// Follows the board's frames through the received bytes, as the decoder cuts them, to find the data of write
// frames, and the host's answers to find the data of read chunks. Only while connected are bytes decoded.
class FileDataFinder
{
public:
    // The parts of the received bytes that are data of write frames, as offsets into bytes.
    QList<Trace::OmittedBytes> receivedData(const QByteArray& bytes)
    {
        QList<Trace::OmittedBytes> parts;
        if (!m_connected)
            return parts;
        for (int i = 0; i < bytes.size(); ++i) {
            const char c = bytes.at(i);
            switch (m_state) {
            case State::Idle:
                startFrame(c);
                break;
            case State::Skip:
                if (--m_remaining == 0)
                    m_state = State::Idle;
                break;
            case State::TextLine:
                if (c == '\r' || ++m_remaining >= maxTextLine)
                    m_state = State::Idle;
                break;
            case State::OpenLength: {
                const int length = static_cast<unsigned char>(c);
                m_remaining = length - 2;
                m_state = length <= 2 ? State::Idle : State::Skip;
                break;
            }
            case State::WriteLength: {
                const int length = static_cast<unsigned char>(c);
                m_remaining = length - 2;
                m_state = length <= 2 ? State::Idle : State::WriteData;
                break;
            }
            case State::WriteData: {
                const int run = qMin(m_remaining, static_cast<int>(bytes.size()) - i);
                Trace::OmittedBytes part;
                part.offset = i;
                part.size = run;
                part.sha1Hex = Trace::sha1Hex(bytes.mid(i, run));
                parts << part;
                m_remaining -= run;
                i += run - 1;
                if (m_remaining == 0)
                    m_state = State::Idle;
                break;
            }
            }
        }
        return parts;
    }

    // The data of a read chunk ('B' or 'E', count, data), when bytes is one.
    QList<Trace::OmittedBytes> sentData(const QByteArray& bytes)
    {
        if (bytes.startsWith("OK>")) {
            // An accepted handshake empties the decoder's buffers and starts decoding.
            m_connected = true;
            m_state = State::Idle;
            return {};
        }
        QList<Trace::OmittedBytes> parts;
        if (m_connected && bytes.size() > 2 && (bytes.at(0) == 'B' || bytes.at(0) == 'E')
            && static_cast<unsigned char>(bytes.at(1)) + 2 == bytes.size()) {
            Trace::OmittedBytes part;
            part.offset = 2;
            part.size = static_cast<int>(bytes.size()) - 2;
            part.sha1Hex = Trace::sha1Hex(bytes.mid(2));
            parts << part;
        }
        return parts;
    }

    void disconnected()
    {
        m_connected = false;
        m_state = State::Idle;
    }

private:
    enum class State { Idle, Skip, TextLine, OpenLength, WriteLength, WriteData };

    void startFrame(char letter)
    {
        switch (letter) {
        case '!':
        case 'D':
            m_state = State::TextLine;
            m_remaining = 1;
            break;
        case 'E':
        case 'N':
            m_state = State::Skip;
            m_remaining = 1;
            break;
        case 'O':
            m_state = State::OpenLength;
            break;
        case 'W':
            m_state = State::WriteLength;
            break;
        default:
            // One-byte requests and bytes that start no request.
            break;
        }
    }

    bool m_connected = false;
    State m_state = State::Idle;
    int m_remaining = 0;
};

} // namespace

TraceRecorder::TraceRecorder() = default;

TraceRecorder::~TraceRecorder()
{
    stop();
}

bool TraceRecorder::start(const QString& fileName, const Trace::Header& header, QString* error)
{
    stop();
    auto file = std::make_unique<QFile>(fileName);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = QStringLiteral("Cannot write the trace %1: %2").arg(fileName, file->errorString());
        return false;
    }
    const QByteArray head = Trace::formatHeader(header);
    if (file->write(head) != head.size() || !file->flush()) {
        if (error)
            *error = QStringLiteral("Cannot write the trace %1: %2").arg(fileName, file->errorString());
        file->close();
        return false;
    }
    m_file = std::move(file);
    m_fileName = fileName;
    m_keepFileData = header.fileDataKept;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.clear();
        m_pendingBytes = 0;
        m_droppedRecords = 0;
        m_stopping = false;
        m_error.clear();
    }
    m_clock.start();
    m_recording = true;
    m_writer = std::thread([this] { writerLoop(); });
    return true;
}

bool TraceRecorder::stop()
{
    if (!m_recording)
        return true;
    m_recording = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_writer.join();
    const bool flushed = m_file->flush();
    m_file->close();
    m_file.reset();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!flushed && m_error.isEmpty())
        m_error = QStringLiteral("Cannot write the trace %1").arg(m_fileName);
    return m_error.isEmpty();
}

QString TraceRecorder::error() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

void TraceRecorder::received(const QByteArray& bytes)
{
    append(Trace::Direction::In, Trace::EventKind::PortLost, bytes, QString());
}

void TraceRecorder::sent(const QByteArray& bytes)
{
    append(Trace::Direction::Out, Trace::EventKind::PortLost, bytes, QString());
}

void TraceRecorder::linkEvent(Trace::EventKind kind, const QString& detail)
{
    append(Trace::Direction::Event, kind, QByteArray(), detail);
}

void TraceRecorder::append(Trace::Direction direction, Trace::EventKind event, const QByteArray& bytes,
                           const QString& detail)
{
    if (!m_recording || (direction != Trace::Direction::Event && bytes.isEmpty()))
        return;
    const qint64 micros = m_clock.nsecsElapsed() / 1000;
    // What a record costs the buffer: its bytes (shared, not copied) and a fixed share for its bookkeeping.
    const qint64 cost = bytes.size() + detail.size() * 2 + 64;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pendingBytes + cost > maxBufferedBytes) {
            ++m_droppedRecords;
            return;
        }
        if (m_droppedRecords > 0) {
            m_pending.push_back({micros, Trace::Direction::Event, Trace::EventKind::Dropped, QByteArray(),
                                 QString::number(m_droppedRecords)});
            m_droppedRecords = 0;
        }
        m_pending.push_back({micros, direction, event, bytes, detail});
        const bool below = m_pendingBytes < wakeBytes;
        m_pendingBytes += cost;
        wake = below && m_pendingBytes >= wakeBytes;
    }
    if (wake)
        m_wake.notify_one();
}

void TraceRecorder::writerLoop()
{
    FileDataFinder finder;
    std::vector<Pending> batch;
    for (;;) {
        bool stopping = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(writeIntervalMs),
                            [this] { return m_stopping || m_pendingBytes >= wakeBytes; });
            batch.swap(m_pending);
            m_pendingBytes = 0;
            stopping = m_stopping;
            if (stopping && m_droppedRecords > 0) {
                batch.push_back({m_clock.nsecsElapsed() / 1000, Trace::Direction::Event, Trace::EventKind::Dropped,
                                 QByteArray(), QString::number(m_droppedRecords)});
                m_droppedRecords = 0;
            }
        }
        QByteArray text;
        for (const Pending& pending : batch) {
            Trace::Record record;
            record.micros = pending.micros;
            record.direction = pending.direction;
            if (pending.direction == Trace::Direction::Event) {
                record.event = pending.event;
                record.detail = pending.detail;
                if (pending.event != Trace::EventKind::PortOpened && pending.event != Trace::EventKind::Dropped)
                    finder.disconnected();
                text += Trace::formatRecord(record);
                continue;
            }
            for (int at = 0; at < pending.bytes.size(); at += maxRecordBytes) {
                record.bytes = pending.bytes.mid(at, maxRecordBytes);
                const QList<Trace::OmittedBytes> data = pending.direction == Trace::Direction::In
                                                            ? finder.receivedData(record.bytes)
                                                            : finder.sentData(record.bytes);
                record.omitted = m_keepFileData ? QList<Trace::OmittedBytes>() : data;
                text += Trace::formatRecord(record);
            }
        }
        batch.clear();
        bool written = true;
        if (!text.isEmpty()) {
            written = m_file->write(text) == text.size() && m_file->flush();
        }
        if (!written) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_error.isEmpty())
                m_error = QStringLiteral("Cannot write the trace %1: %2").arg(m_fileName, m_file->errorString());
        }
        if (stopping)
            return;
    }
}

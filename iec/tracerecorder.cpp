// The buffered trace recorder and its writer thread, which finds the file data that a trace leaves out.
#include "tracerecorder.h"

#include "protocol/wire.h"

#include <QFile>

#include <cstring>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define VELDRIN_CYCLE_COUNTER 1
#endif

namespace {

// The longest run of received bytes on one line; a longer arrival is written as several records.
constexpr int maxRecordBytes = 512;
// The longest text line the decoder waits for (see RequestDecoder::maxTextLine).
constexpr int maxTextLine = 1024;
constexpr int writerNice = 10;

} // namespace

// Follows the board's frames through the received bytes, as the decoder cuts them, to find the data of write
// frames, and the host's answers to find the data of read chunks. Only while connected are bytes decoded.
class TraceDataFinder
{
public:
    // connected: the recording starts after the handshake, so the board's frames are decoded from the start.
    explicit TraceDataFinder(bool connected)
        : m_connected(connected)
    {
    }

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
                if (c == Wire::endOfLine || ++m_remaining >= maxTextLine)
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
        if (bytes.startsWith(Wire::acceptReply)) {
            // An accepted handshake empties the decoder's buffers and starts decoding.
            m_connected = true;
            m_state = State::Idle;
            return {};
        }
        QList<Trace::OmittedBytes> parts;
        const char first = bytes.isEmpty() ? '\0' : bytes.at(0);
        if (m_connected && bytes.size() > 2 && (first == Wire::chunkResponse || first == Wire::lastChunkResponse)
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
        case Wire::facilityLine:
        case Wire::logLine:
            m_state = State::TextLine;
            m_remaining = 1;
            break;
        case Wire::errorStringRequest:
        case Wire::readSizedRequest:
            m_state = State::Skip;
            m_remaining = 1;
            break;
        case Wire::openRequest:
            m_state = State::OpenLength;
            break;
        case Wire::writeRequest:
            m_state = State::WriteLength;
            break;
        default:
            // One-byte requests and bytes that start no request.
            break;
        }
    }

    bool m_connected;
    State m_state = State::Idle;
    int m_remaining = 0;
};


TraceRecorder::TraceRecorder()
{
    m_handOverTimer.setInterval(writeIntervalMs);
    QObject::connect(&m_handOverTimer, &QTimer::timeout, &m_handOverTimer, [this] { handOver(); });
}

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
    m_finder = std::make_unique<TraceDataFinder>(header.connected);
    // The request path's buffer, the writer's waiting one and the one it works on.
    for (Buffer* buffer : {&m_fill, &m_queue}) {
        if (!buffer->data) {
            buffer->data.reset(new char[maxBufferedBytes]);
            buffer->capacity = maxBufferedBytes;
        }
        buffer->size = 0;
    }
    m_droppedRecords = 0;
    m_lastHandOver = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = false;
        m_error.clear();
    }
    m_clock.start();
    m_startTicks = ticks();
    m_lastHandOver = m_startTicks;
    // The hand-over interval in ticks, measured on a short stretch now; it only decides when to hand over.
    const quint64 probeStart = ticks();
    QElapsedTimer probe;
    probe.start();
    while (probe.nsecsElapsed() < 200000) {
    }
    const quint64 perMillisecond = qMax<quint64>(1, (ticks() - probeStart) * 1000000 / quint64(probe.nsecsElapsed()));
    m_handOverTicks = perMillisecond * writeIntervalMs;
    m_recording = true;
    m_writer = std::thread([this] { writerLoop(); });
    m_handOverTimer.start();
    return true;
}

bool TraceRecorder::stop()
{
    if (!m_recording)
        return true;
    m_recording = false;
    m_handOverTimer.stop();
    if (m_droppedRecords > 0) {
        const QByteArray count = QByteArray::number(m_droppedRecords);
        put(m_fill, ticks(), Trace::Direction::Event, Trace::EventKind::Dropped,
            count.constData(), static_cast<int>(count.size()));
        m_droppedRecords = 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_writer.join();
    // The writer has gone; what the request path still held is written here.
    m_queue.swap(m_fill);
    m_fill.size = 0;
    writeBatch(m_queue);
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
    append(Trace::Direction::In, Trace::EventKind::PortLost, bytes.constData(), static_cast<int>(bytes.size()));
}

void TraceRecorder::sent(const QByteArray& bytes)
{
    append(Trace::Direction::Out, Trace::EventKind::PortLost, bytes.constData(), static_cast<int>(bytes.size()));
}

void TraceRecorder::linkEvent(Trace::EventKind kind, const QString& detail)
{
    const QByteArray text = detail.toUtf8();
    append(Trace::Direction::Event, kind, text.constData(), static_cast<int>(text.size()));
}

quint64 TraceRecorder::ticks() const
{
#ifdef VELDRIN_CYCLE_COUNTER
    return __rdtsc();
#else
    return static_cast<quint64>(m_clock.nsecsElapsed());
#endif
}

void TraceRecorder::put(Buffer& buffer, quint64 ticks, Trace::Direction direction, Trace::EventKind event,
                        const char* data, int size)
{
    const Entry entry {ticks, size, static_cast<quint8>(direction), static_cast<quint8>(event)};
    char* at = buffer.data.get() + buffer.size;
    std::memcpy(at, &entry, sizeof entry);
    if (size > 0)
        std::memcpy(at + sizeof entry, data, static_cast<size_t>(size));
    buffer.size += sizeof entry + static_cast<size_t>(size);
}

void TraceRecorder::append(Trace::Direction direction, Trace::EventKind event, const char* data, int size)
{
    if (!m_recording || (direction != Trace::Direction::Event && size == 0))
        return;
    const quint64 now = ticks();
    // Room is kept for the record that says how many were left out.
    if (m_fill.size + 2 * sizeof(Entry) + 32 + static_cast<size_t>(size) > m_fill.capacity) {
        ++m_droppedRecords;
        handOver();
        return;
    }
    if (m_droppedRecords > 0) {
        const QByteArray count = QByteArray::number(m_droppedRecords);
        put(m_fill, now, Trace::Direction::Event, Trace::EventKind::Dropped, count.constData(),
            static_cast<int>(count.size()));
        m_droppedRecords = 0;
    }
    put(m_fill, now, direction, event, data, size);
    if (m_fill.size >= static_cast<size_t>(handOverBytes) || now - m_lastHandOver >= m_handOverTicks)
        handOver();
}

void TraceRecorder::handOver()
{
    if (m_fill.empty())
        return;
    m_lastHandOver = ticks();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queue.empty()) {
            m_queue.swap(m_fill);
        } else if (m_queue.size + m_fill.size <= m_queue.capacity) {
            std::memcpy(m_queue.data.get() + m_queue.size, m_fill.data.get(), m_fill.size);
            m_queue.size += m_fill.size;
        } else {
            return; // the writer is behind: the request path keeps filling its own, up to its bound
        }
        m_fill.size = 0;
    }
    m_wake.notify_one();
}

void TraceRecorder::writerLoop()
{
#ifdef __linux__
    // The writer yields to the request path on a busy machine (on Linux the nice value is the thread's own).
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), writerNice);
#endif
    Buffer batch;
    batch.data.reset(new char[maxBufferedBytes]);
    batch.capacity = maxBufferedBytes;
    for (;;) {
        bool stopping = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            batch.swap(m_queue);
            stopping = m_stopping;
        }
        writeBatch(batch);
        batch.size = 0;
        if (stopping)
            return;
    }
}

void TraceRecorder::writeBatch(const Buffer& batch)
{
    // Ticks to time: the longer the recording has run, the finer this ratio.
    const quint64 nowTicks = ticks();
    const double nanosPerTick =
        nowTicks > m_startTicks ? double(m_clock.nsecsElapsed()) / double(nowTicks - m_startTicks) : 1.0;
    QByteArray text;
    for (size_t at = 0; at + sizeof(Entry) <= batch.size;) {
        Entry entry;
        std::memcpy(&entry, batch.data.get() + at, sizeof entry);
        const QByteArray bytes(batch.data.get() + at + sizeof entry, entry.size);
        at += sizeof entry + static_cast<size_t>(entry.size);
        Trace::Record record;
        record.micros = entry.ticks > m_startTicks ? qint64(double(entry.ticks - m_startTicks) * nanosPerTick / 1000) : 0;
        record.direction = static_cast<Trace::Direction>(entry.direction);
        if (record.direction == Trace::Direction::Event) {
            record.event = static_cast<Trace::EventKind>(entry.event);
            record.detail = QString::fromUtf8(bytes);
            if (record.event != Trace::EventKind::PortOpened && record.event != Trace::EventKind::Dropped)
                m_finder->disconnected();
            text += Trace::formatRecord(record);
            continue;
        }
        for (int from = 0; from < bytes.size(); from += maxRecordBytes) {
            record.bytes = bytes.mid(from, maxRecordBytes);
            const QList<Trace::OmittedBytes> data = record.direction == Trace::Direction::In
                                                        ? m_finder->receivedData(record.bytes)
                                                        : m_finder->sentData(record.bytes);
            record.omitted = m_keepFileData ? QList<Trace::OmittedBytes>() : data;
            text += Trace::formatRecord(record);
        }
    }
    if (!text.isEmpty() && !(m_file->write(text) == text.size() && m_file->flush())) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_error.isEmpty())
            m_error = QStringLiteral("Cannot write the trace %1: %2").arg(m_fileName, m_file->errorString());
    }
}

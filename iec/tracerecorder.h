// Records the board's traffic to a trace file: the request path only appends to a bounded memory buffer of its
// own, handed on every 64 KiB or 100 ms (a timer sees to quiet times); a worker thread turns it into text and
// writes it.
#pragma once

#include "trace.h"
#include "trafficobserver.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

class QFile;
class TraceDataFinder;

class TraceRecorder : public TrafficObserver
{
public:
    TraceRecorder();
    ~TraceRecorder() override;

    // Writes the header and starts recording; false with a reason when the file cannot be written. A recording
    // that runs already is stopped first. header.fileDataKept decides whether LOAD and SAVE data is written
    // or only its counts and hashes.
    bool start(const QString& fileName, const Trace::Header& header, QString* error = nullptr);
    // Writes what is buffered and closes the file. Answers whether the whole trace reached the file.
    bool stop();
    bool isRecording() const { return m_recording; }
    QString fileName() const { return m_fileName; }
    // Why writing failed, once it has (the request path goes on unharmed; the trace is incomplete).
    QString error() const;

    // TrafficObserver: the request path. Each call copies the bytes and a time stamp into the buffer, nothing more.
    void received(const QByteArray& bytes) override;
    void sent(const QByteArray& bytes) override;
    void linkEvent(Trace::EventKind kind, const QString& detail) override;

    // The bound of the request path's buffer and of the one waiting for the writer (each): beyond it records are
    // left out, and the trace says how many.
    static constexpr qint64 maxBufferedBytes = 4 * 1024 * 1024;
    // The request path hands its buffer on this often, or sooner when this much is in it.
    static constexpr int writeIntervalMs = 100;
    static constexpr qint64 handOverBytes = 64 * 1024;

    TraceRecorder(const TraceRecorder&) = delete;
    TraceRecorder& operator=(const TraceRecorder&) = delete;

private:
    // The buffer holds records back to back: this, then size bytes (an event's detail in UTF-8). Copying into
    // storage the writer hands back keeps the request path free of allocations and of memory freed by the
    // other thread.
    struct Entry
    {
        quint64 ticks;
        qint32 size;
        quint8 direction;
        quint8 event;
    };

    // Storage of a fixed capacity, never grown and never cleared byte by byte: the pages are only touched as
    // records fill them, and buffers change hands by swapping pointers.
    struct Buffer
    {
        std::unique_ptr<char[]> data;
        size_t size = 0;
        size_t capacity = 0;
        bool empty() const { return size == 0; }
        void swap(Buffer& other)
        {
            data.swap(other.data);
            std::swap(size, other.size);
            std::swap(capacity, other.capacity);
        }
    };

    void append(Trace::Direction direction, Trace::EventKind event, const char* data, int size);
    // A time stamp as cheap as the machine has (its cycle counter where there is one); the writer turns them into
    // microseconds since the start.
    quint64 ticks() const;
    static void put(Buffer& buffer, quint64 ticks, Trace::Direction direction, Trace::EventKind event,
                    const char* data, int size);
    // Gives the filled buffer to the writer, unless the writer's is full still.
    void handOver();
    void writerLoop();
    // Turns records into text and writes them; only one thread at a time (the writer, or stop() after it).
    void writeBatch(const Buffer& batch);

    bool m_recording = false;
    QString m_fileName;
    bool m_keepFileData = false;
    QElapsedTimer m_clock;
    quint64 m_startTicks = 0;
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<TraceDataFinder> m_finder;
    std::thread m_writer;
    QTimer m_handOverTimer;

    // The request path's own (no lock needed).
    Buffer m_fill;
    quint64 m_lastHandOver = 0;
    quint64 m_handOverTicks = 0;
    qint64 m_droppedRecords = 0;

    // Shared with the writer.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    Buffer m_queue;
    bool m_stopping = false;
    QString m_error;
};

// Records the board's traffic to a trace file: the request path only appends to a bounded memory buffer, a
// worker thread turns the buffer into text and writes it.
#pragma once

#include "trace.h"
#include "trafficobserver.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QFile;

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

    // TrafficObserver: the request path. Each call copies a reference to the bytes and a time stamp, nothing more.
    void received(const QByteArray& bytes) override;
    void sent(const QByteArray& bytes) override;
    void linkEvent(Trace::EventKind kind, const QString& detail) override;

    // The buffer's bound: beyond it records are left out, and the trace says how many.
    static constexpr qint64 maxBufferedBytes = 8 * 1024 * 1024;
    // The writer wakes this often, or sooner when this much is buffered.
    static constexpr int writeIntervalMs = 100;
    static constexpr qint64 wakeBytes = 64 * 1024;

    TraceRecorder(const TraceRecorder&) = delete;
    TraceRecorder& operator=(const TraceRecorder&) = delete;

    struct Pending
    {
        qint64 micros;
        Trace::Direction direction;
        Trace::EventKind event;
        QByteArray bytes;
        QString detail;
    };

private:
    void append(Trace::Direction direction, Trace::EventKind event, const QByteArray& bytes, const QString& detail);
    void writerLoop();

    bool m_recording = false;
    QString m_fileName;
    bool m_keepFileData = false;
    QElapsedTimer m_clock;
    std::unique_ptr<QFile> m_file;
    std::thread m_writer;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Pending> m_pending;
    qint64 m_pendingBytes = 0;
    qint64 m_droppedRecords = 0;
    bool m_stopping = false;
    QString m_error;
};

// The event log's messages as a list model: a ring of compact records, filled in batches.
#pragma once

#include "logger.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <deque>
#include <memory>
#include <vector>

namespace Logging {

// One row per message, oldest first; a full log drops its oldest message for each new one. Messages are
// taken at once but become rows in batches, once per event-loop turn and at most every batchIntervalMs:
// a view that is told of every message lays itself out for every message.
class LogModel : public QAbstractListModel
{
    Q_OBJECT
public:
    // The three runs of a line, each as shown: the time, " L FACILITY " and the message.
    enum Role {
        TimeRole = Qt::UserRole + 1,
        LevelRole, // the level as an int, from LevelError to LevelSuccess
        LevelAndFacilityRole,
        MessageRole,
    };

    static constexpr int batchIntervalMs = 50;

    explicit LogModel(int capacity, QObject* parent = nullptr);

    void append(LogLevelE level, const QString& time, const QString& levelAndFacility, const QString& message);
    // Makes every message taken so far a row now, instead of at the next batch.
    void flush();
    // Held, messages wait for flush() instead of a batch of their own (a viewer that paints the log with
    // its other views in one go holds them); let go, what waits comes as the next batch.
    void holdBatches(bool held);
    // Drops every row and every message that waits.
    void clear();

    int capacity() const { return m_capacity; }
    // The messages the log holds: rows and those waiting to become rows, at most the capacity.
    int messageCount() const;
    // Taken, not yet rows.
    int waitingCount() const { return static_cast<int>(m_waiting.size() + m_taken.size()); }
    // A row as the text form of the log shows it: the three runs, with no line feed after it.
    QString lineAt(int row) const;
    // Every message held, one line each ended by a line feed.
    QString toPlainText() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // Without the base's checks through virtual calls: a view lays out asks for every row's index.
    QModelIndex index(int row, int column = 0, const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

signals:
    // A batch became rows.
    void batchShown();

private:
    // A message: where its line (UTF-8) lies in the text chunks, and where its level-and-facility run and
    // its message begin in it. The lines are packed into large chunks instead of an allocation each, which
    // with its header and the heap's own overhead cost some 60 bytes per message more.
    // Twelve bytes: a full log holds 20,000 of them.
    struct Record {
        quint32 chunk = 0; // serial number of the chunk
        quint16 offset = 0; // a chunk holds 32 KiB; a longer line has one of its own, from its start
        quint16 size = 0; // longLine: the line fills its chunk, whatever its length
        quint16 messageStart = 0;
        quint8 levelStart = 0;
        quint8 level = LevelInfo;
    };
    static_assert(sizeof(Record) == 12, "a record packs into twelve bytes");
    static constexpr quint16 longLine = 0xFFFF;
    // Messages come and go oldest first, so a chunk is given back once its last message is dropped. Only the
    // chunk being filled is kept as it is; a full one is packed (a log's lines repeat a lot, so they pack to a
    // fraction), and unpacked again when one of its lines is read.
    struct Chunk {
        std::unique_ptr<char[]> bytes;
        QByteArray packed;
        quint32 capacity = 0;
        quint32 used = 0;
        quint32 live = 0; // messages whose line is in it
    };

    // A message as it came, not yet packed into a record.
    struct Taken {
        QString time;
        QString levelAndFacility;
        QString message;
        LogLevelE level;
    };
    // Messages come while the board waits for its next answer: they are kept as they came, and packed into
    // records with the next batch, or once this many wait.
    static constexpr int mostTaken = 256;

    Record makeRecord(LogLevelE level, const QString& time, const QString& levelAndFacility, const QString& message);
    // The taken messages into records, in order; full chunks are packed.
    void recordTaken();
    // The records waiting become rows.
    void flushRecords();
    // Valid until the next call (it may unpack another chunk in place of the last one unpacked).
    const char* textOf(const Record& record) const;
    int sizeOf(const Record& record) const;
    void pack(Chunk& chunk);
    QByteArray lineOf(const Record& record) const;
    void dropText(const Record& record);
    const Record& recordAt(int row) const;
    void scheduleBatch();

    int m_capacity;
    // The rows: m_count records from m_first on, wrapping at the capacity.
    std::vector<Record> m_ring;
    int m_first = 0;
    int m_count = 0;
    // Taken, not yet rows; never more than the capacity. The messages in m_taken come after them.
    std::deque<Record> m_waiting;
    std::vector<Taken> m_taken;
    // The lines of the rows and of the waiting messages, in the order they came; m_chunks.front() has the
    // serial number m_firstChunk.
    std::deque<Chunk> m_chunks;
    quint32 m_firstChunk = 0;
    // The packed chunk last read, unpacked, and its serial number (none: -1).
    mutable QByteArray m_unpacked;
    mutable qint64 m_unpackedChunk = -1;
    QTimer m_batchTimer;
    QElapsedTimer m_lastBatch;
    bool m_batchesHeld = false;
};

} // namespace Logging

// The event log's ring of messages and the batches in which they become rows.
#include "logmodel.h"

#include <algorithm>
#include <limits>

namespace Logging {

LogModel::LogModel(int capacity, QObject* parent)
    : QAbstractListModel(parent)
    , m_capacity(std::max(1, capacity))
{
    m_batchTimer.setSingleShot(true);
    connect(&m_batchTimer, &QTimer::timeout, this, &LogModel::flush);
}

namespace {
// Large enough that the heap's overhead per chunk does not count and that a chunk packs as well as a longer
// one would (the packer looks back 32 KiB at most), small enough that the chunk being filled, the one read
// last, unpacked, and the oldest one, partly dropped, waste little.
constexpr quint32 chunkSize = 32 * 1024;

// A message's three runs as its line holds them.
struct LineRuns {
    QByteArray time;
    QByteArray levelAndFacility;
    QByteArray message;
};

LineRuns lineRuns(const QString& time, const QString& levelAndFacility, const QString& message)
{
    // Times and facilities are short; one that is not is cut rather than pushing the message's start out of
    // reach of its 16 bits.
    return LineRuns{time.toUtf8().left(std::numeric_limits<quint8>::max()),
                    levelAndFacility.toUtf8().left(std::numeric_limits<quint8>::max()), message.toUtf8()};
}
} // namespace

LogModel::Record LogModel::makeRecord(LogLevelE level, const QString& time, const QString& levelAndFacility,
                                      const QString& message)
{
    const LineRuns runs = lineRuns(time, levelAndFacility, message);

    Record record;
    record.levelStart = static_cast<quint8>(runs.time.size());
    record.messageStart = static_cast<quint16>(runs.time.size() + 1 + runs.levelAndFacility.size() + 1);
    const quint32 size = static_cast<quint32>(record.messageStart + runs.message.size());
    // A line too long for the record's size has a chunk of its own, which it fills.
    const bool alone = size >= longLine;
    record.size = alone ? longLine : static_cast<quint16>(size);
    record.level = static_cast<quint8>(level);

    if (m_chunks.empty() || alone || m_chunks.back().capacity - m_chunks.back().used < size) {
        // Only ever while records are made from taken messages, with a batch: not while the board waits.
        if (!m_chunks.empty())
            pack(m_chunks.back());
        Chunk chunk;
        chunk.capacity = std::max(chunkSize, size);
        chunk.bytes.reset(new char[chunk.capacity]);
        m_chunks.push_back(std::move(chunk));
    }
    Chunk& chunk = m_chunks.back();
    record.chunk = m_firstChunk + static_cast<quint32>(m_chunks.size() - 1);
    record.offset = static_cast<quint16>(chunk.used);
    char* out = chunk.bytes.get() + chunk.used;
    std::copy(runs.time.cbegin(), runs.time.cend(), out);
    out += runs.time.size();
    *out++ = ' ';
    std::copy(runs.levelAndFacility.cbegin(), runs.levelAndFacility.cend(), out);
    out += runs.levelAndFacility.size();
    *out++ = ' ';
    std::copy(runs.message.cbegin(), runs.message.cend(), out);
    chunk.used += size;
    if (alone)
        chunk.capacity = chunk.used;
    ++chunk.live;
    return record;
}

void LogModel::pack(Chunk& chunk)
{
    if (!chunk.bytes || chunk.used == 0)
        return;
    // The fastest level: packing happens while the board waits for its answer.
    QByteArray packed = qCompress(reinterpret_cast<const uchar*>(chunk.bytes.get()), static_cast<int>(chunk.used), 1);
    // Lines that do not pack stay as they are.
    if (packed.isEmpty() || static_cast<quint32>(packed.size()) >= chunk.used)
        return;
    packed.squeeze();
    chunk.packed = std::move(packed);
    chunk.bytes.reset();
}

const char* LogModel::textOf(const Record& record) const
{
    const Chunk& chunk = m_chunks[record.chunk - m_firstChunk];
    if (chunk.bytes)
        return chunk.bytes.get() + record.offset;
    if (m_unpackedChunk != record.chunk) {
        m_unpacked = qUncompress(chunk.packed);
        m_unpackedChunk = record.chunk;
    }
    // A chunk that would not unpack (memory short) reads as spaces rather than out of bounds.
    if (static_cast<quint32>(m_unpacked.size()) < chunk.used) {
        m_unpacked = QByteArray(static_cast<int>(chunk.used), ' ');
        m_unpackedChunk = -1;
    }
    return m_unpacked.constData() + record.offset;
}

int LogModel::sizeOf(const Record& record) const
{
    if (record.size == longLine)
        return static_cast<int>(m_chunks[record.chunk - m_firstChunk].used);
    return record.size;
}

QByteArray LogModel::lineOf(const Record& record) const
{
    const int size = sizeOf(record);
    return QByteArray::fromRawData(textOf(record), size);
}

void LogModel::dropText(const Record& record)
{
    Chunk& chunk = m_chunks[record.chunk - m_firstChunk];
    --chunk.live;
    // The chunk being filled stays, emptied; the others go once nothing in them is shown or waits.
    if (chunk.live == 0 && m_chunks.size() == 1)
        chunk.used = 0;
    while (m_chunks.size() > 1 && m_chunks.front().live == 0) {
        if (m_unpackedChunk == m_firstChunk) {
            m_unpacked = QByteArray();
            m_unpackedChunk = -1;
        }
        m_chunks.pop_front();
        ++m_firstChunk;
    }
}

void LogModel::append(LogLevelE level, const QString& time, const QString& levelAndFacility, const QString& message)
{
    m_taken.push_back(Taken{time, levelAndFacility, message, level});
    if (static_cast<int>(m_taken.size()) >= mostTaken)
        recordTaken();
    scheduleBatch();
}

void LogModel::recordTaken()
{
    for (const Taken& taken : m_taken) {
        // A whole log waits: it becomes rows now, so that no message waiting is ever dropped before the
        // rows, which keeps the chunks in the order their messages go.
        if (static_cast<int>(m_waiting.size()) >= m_capacity)
            flushRecords();
        m_waiting.push_back(makeRecord(taken.level, taken.time, taken.levelAndFacility, taken.message));
    }
    m_taken.clear();
}

void LogModel::holdBatches(bool held)
{
    m_batchesHeld = held;
    if (held)
        m_batchTimer.stop();
    else if (waitingCount() > 0)
        scheduleBatch();
}

void LogModel::scheduleBatch()
{
    if (m_batchesHeld || m_batchTimer.isActive())
        return;
    // The first message after a quiet spell is shown on the next turn of the event loop; a burst waits
    // for the rest of the interval and comes as one batch.
    qint64 wait = 0;
    if (m_lastBatch.isValid())
        wait = std::max<qint64>(0, batchIntervalMs - m_lastBatch.elapsed());
    m_batchTimer.start(static_cast<int>(wait));
}

void LogModel::flush()
{
    m_batchTimer.stop();
    recordTaken();
    flushRecords();
}

void LogModel::flushRecords()
{
    if (m_waiting.empty())
        return;
    m_lastBatch.start();

    const int incoming = static_cast<int>(m_waiting.size());
    const int dropped = std::max(0, m_count + incoming - m_capacity);
    if (dropped > 0) {
        // The ring is full (nothing is dropped before it is): the oldest rows give up their places.
        beginRemoveRows(QModelIndex(), 0, dropped - 1);
        for (int i = 0; i < dropped; ++i) {
            dropText(m_ring[static_cast<std::size_t>(m_first)]);
            m_first = (m_first + 1) % m_capacity;
        }
        m_count -= dropped;
        endRemoveRows();
    }

    if (m_ring.empty())
        m_ring.reserve(static_cast<std::size_t>(m_capacity));
    beginInsertRows(QModelIndex(), m_count, m_count + incoming - 1);
    for (const Record& record : m_waiting) {
        if (static_cast<int>(m_ring.size()) < m_capacity)
            m_ring.push_back(record);
        else
            m_ring[static_cast<std::size_t>((m_first + m_count) % m_capacity)] = record;
        ++m_count;
    }
    m_waiting.clear();
    endInsertRows();
    emit batchShown();
}

void LogModel::clear()
{
    m_batchTimer.stop();
    beginResetModel();
    m_waiting.clear();
    m_taken.clear();
    // Given back, not kept: a cleared log should not hold on to the room of a full one.
    std::vector<Record>().swap(m_ring);
    m_chunks.clear();
    m_firstChunk = 0;
    m_unpacked = QByteArray();
    m_unpackedChunk = -1;
    m_first = 0;
    m_count = 0;
    endResetModel();
}

int LogModel::messageCount() const
{
    return std::min(m_capacity, m_count + waitingCount());
}

const LogModel::Record& LogModel::recordAt(int row) const
{
    return m_ring[static_cast<std::size_t>((m_first + row) % m_capacity)];
}

QString LogModel::lineAt(int row) const
{
    if (row < 0 || row >= m_count)
        return QString();
    return QString::fromUtf8(lineOf(recordAt(row)));
}

QString LogModel::toPlainText() const
{
    // The rows, then what waits, as the rows will be once the batch is in (the oldest beyond the capacity
    // dropped).
    const int waiting = static_cast<int>(m_waiting.size());
    const int taken = static_cast<int>(m_taken.size());
    const int skipped = std::max(0, m_count + waiting + taken - m_capacity);
    QByteArray text;
    for (int row = skipped; row < m_count; ++row) {
        text += lineOf(recordAt(row));
        text += '\n';
    }
    for (int i = std::max(0, skipped - m_count); i < waiting; ++i) {
        text += lineOf(m_waiting[static_cast<std::size_t>(i)]);
        text += '\n';
    }
    for (int i = std::max(0, skipped - m_count - waiting); i < taken; ++i) {
        const Taken& message = m_taken[static_cast<std::size_t>(i)];
        const LineRuns runs = lineRuns(message.time, message.levelAndFacility, message.message);
        text += runs.time;
        text += ' ';
        text += runs.levelAndFacility;
        text += ' ';
        text += runs.message;
        text += '\n';
    }
    return QString::fromUtf8(text);
}

int LogModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_count;
}

QModelIndex LogModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || row >= m_count || column != 0 || parent.isValid())
        return QModelIndex();
    return createIndex(row, column);
}

QVariant LogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_count)
        return QVariant();
    const Record& record = recordAt(index.row());
    const int size = sizeOf(record);
    const char* text = textOf(record);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return QString::fromUtf8(text, size);
    case TimeRole:
        return QString::fromUtf8(text, record.levelStart);
    case LevelRole:
        return static_cast<int>(record.level);
    case LevelAndFacilityRole:
        return QString::fromUtf8(text + record.levelStart, record.messageStart - record.levelStart);
    case MessageRole:
        return QString::fromUtf8(text + record.messageStart, size - record.messageStart);
    default:
        return QVariant();
    }
}

} // namespace Logging

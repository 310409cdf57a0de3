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

LogModel::Record LogModel::makeRecord(LogLevelE level, const QString& time, const QString& levelAndFacility,
                                      const QString& message)
{
    Record record;
    QByteArray text = time.toUtf8();
    // The offsets are 16 bits; times and facilities are short, and one that is not is cut rather than
    // pushing the message's start out of reach.
    constexpr int offsetLimit = std::numeric_limits<quint16>::max() - 2;
    text.truncate(offsetLimit / 2);
    record.levelStart = static_cast<quint16>(text.size());
    text += ' ';
    text += levelAndFacility.toUtf8().left(offsetLimit / 2);
    text += ' ';
    record.messageStart = static_cast<quint16>(text.size());
    text += message.toUtf8();
    // Growing the array left spare room at its end; a full log would hold up to twice its text.
    text.squeeze();
    record.text = std::move(text);
    record.level = static_cast<quint8>(level);
    return record;
}

void LogModel::append(LogLevelE level, const QString& time, const QString& levelAndFacility, const QString& message)
{
    // More waiting than the log can hold: the oldest of them would only be dropped on arrival.
    if (static_cast<int>(m_waiting.size()) >= m_capacity)
        m_waiting.pop_front();
    m_waiting.push_back(makeRecord(level, time, levelAndFacility, message));
    scheduleBatch();
}

void LogModel::scheduleBatch()
{
    if (m_batchTimer.isActive())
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
    if (m_waiting.empty())
        return;
    m_lastBatch.start();

    const int incoming = static_cast<int>(m_waiting.size());
    const int dropped = std::max(0, m_count + incoming - m_capacity);
    if (dropped > 0) {
        // The ring is full (nothing is dropped before it is): the oldest rows give up their places.
        beginRemoveRows(QModelIndex(), 0, dropped - 1);
        for (int i = 0; i < dropped; ++i) {
            m_ring[static_cast<std::size_t>(m_first)] = Record();
            m_first = (m_first + 1) % m_capacity;
        }
        m_count -= dropped;
        endRemoveRows();
    }

    beginInsertRows(QModelIndex(), m_count, m_count + incoming - 1);
    for (Record& record : m_waiting) {
        if (static_cast<int>(m_ring.size()) < m_capacity)
            m_ring.push_back(std::move(record));
        else
            m_ring[static_cast<std::size_t>((m_first + m_count) % m_capacity)] = std::move(record);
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
    // Given back, not kept: a cleared log should not hold on to the room of a full one.
    std::vector<Record>().swap(m_ring);
    m_first = 0;
    m_count = 0;
    endResetModel();
}

int LogModel::messageCount() const
{
    return std::min(m_capacity, m_count + static_cast<int>(m_waiting.size()));
}

const LogModel::Record& LogModel::recordAt(int row) const
{
    return m_ring[static_cast<std::size_t>((m_first + row) % m_capacity)];
}

QString LogModel::lineAt(int row) const
{
    if (row < 0 || row >= m_count)
        return QString();
    return QString::fromUtf8(recordAt(row).text);
}

QString LogModel::toPlainText() const
{
    // The rows, then what waits, as the rows will be once the batch is in (the oldest beyond the capacity
    // dropped).
    const int waiting = static_cast<int>(m_waiting.size());
    const int skipped = std::max(0, m_count + waiting - m_capacity);
    QByteArray text;
    for (int row = skipped; row < m_count; ++row) {
        text += recordAt(row).text;
        text += '\n';
    }
    for (int i = std::max(0, skipped - m_count); i < waiting; ++i) {
        text += m_waiting[static_cast<std::size_t>(i)].text;
        text += '\n';
    }
    return QString::fromUtf8(text);
}

int LogModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_count;
}

QVariant LogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_count)
        return QVariant();
    const Record& record = recordAt(index.row());
    const char* text = record.text.constData();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return QString::fromUtf8(record.text);
    case TimeRole:
        return QString::fromUtf8(text, record.levelStart);
    case LevelRole:
        return static_cast<int>(record.level);
    case LevelAndFacilityRole:
        return QString::fromUtf8(text + record.levelStart, record.messageStart - record.levelStart);
    case MessageRole:
        return QString::fromUtf8(text + record.messageStart, record.text.size() - record.messageStart);
    default:
        return QVariant();
    }
}

} // namespace Logging

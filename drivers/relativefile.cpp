// Records of a relative file: positioning, reading up to the last byte in use, writing with padding and extension.
#include "relativefile.h"

#include <algorithm>

namespace {
// A 1541 counts records in two bytes.
constexpr int mostRecords = 65535;
} // namespace

RelativeFile::RelativeFile(const QString& name, int recordLength, const QByteArray& records)
    : m_name(name)
    , m_recordLength(std::clamp(recordLength, 1, maxRecordLength))
    , m_data(records.left(records.size() - records.size() % m_recordLength))
{
}

void RelativeFile::stored(const QByteArray& records)
{
    m_data = records.left(records.size() - records.size() % m_recordLength);
    m_changed = false;
}

void RelativeFile::fillEmpty(QByteArray& records, int from, int recordLength)
{
    for (int at = from; at < records.size(); ++at)
        records[at] = at % recordLength == 0 ? static_cast<char>(emptyRecordMark) : '\0';
}

CBM::IOErrorMessage RelativeFile::position(int record, int byte)
{
    m_record = std::clamp(record, 1, mostRecords) - 1;
    m_offset = std::max(byte, 1) - 1;
    if (m_offset >= m_recordLength) {
        m_offset = 0;
        return CBM::StatusOverflowInRecord;
    }
    return m_record < records() ? CBM::StatusOk : CBM::StatusRecordNotPresent;
}

CBM::IOErrorMessage RelativeFile::read(QByteArray& bytes)
{
    bytes.clear();
    if (m_record >= records())
        return CBM::StatusRecordNotPresent;
    const char* start = m_data.constData() + m_record * m_recordLength;
    // The drive sends a record up to its last byte in use: the zeros a write padded it with stay behind.
    int end = m_recordLength;
    while (end > m_offset + 1 && start[end - 1] == '\0')
        --end;
    bytes = QByteArray(start + m_offset, end - m_offset);
    ++m_record;
    m_offset = 0;
    return CBM::StatusOk;
}

CBM::IOErrorMessage RelativeFile::write(const QByteArray& bytes)
{
    if (m_record >= records()) {
        const int oldSize = m_data.size();
        m_data.resize((m_record + 1) * m_recordLength);
        fillEmpty(m_data, oldSize, m_recordLength);
    }
    const int room = m_recordLength - m_offset;
    const int kept = std::min<int>(room, bytes.size());
    char* start = m_data.data() + m_record * m_recordLength;
    std::copy_n(bytes.constData(), kept, start + m_offset);
    std::fill(start + m_offset + kept, start + m_recordLength, '\0');
    m_changed = true;
    if (m_record + 1 < mostRecords)
        ++m_record;
    m_offset = 0;
    return bytes.size() > room ? CBM::StatusOverflowInRecord : CBM::StatusOk;
}

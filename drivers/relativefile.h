// A relative (REL) file as a channel works on it: fixed-length records, the position P sets, record reads and writes.
#pragma once

#include "cbmstatus.h"

#include <QByteArray>
#include <QString>

// The records are held as one run of bytes, record 1 first; the medium that holds the file loads them and
// stores them again after every write (a disk image in its blocks and side sectors, the host folder as an
// R00 file). Records count from 1 on the bus and from 0 here.
class RelativeFile
{
public:
    static constexpr int maxRecordLength = 254;
    static constexpr unsigned char emptyRecordMark = 0xFF;

    RelativeFile() = default;
    // records: whole records of recordLength (1 to 254) bytes; a partial record at the end is dropped.
    RelativeFile(const QString& name, int recordLength, const QByteArray& records);

    bool isOpen() const { return m_recordLength > 0; }
    const QString& name() const { return m_name; }
    int recordLength() const { return m_recordLength; }
    int records() const { return m_recordLength > 0 ? m_data.size() / m_recordLength : 0; }
    const QByteArray& data() const { return m_data; }
    // The medium stored the records and may have added empty ones (a disk fills its last block with them).
    void stored(const QByteArray& records);
    // Whether a write changed the records since they were last stored.
    bool isChanged() const { return m_changed; }

    // P: record from 1 and byte in the record from 1 (0 counts as 1 for both). 50 for a record past the
    // end (a write there extends the file), 51 for a byte past the record length; 0 otherwise.
    CBM::IOErrorMessage position(int record, int byte);
    int record() const { return m_record + 1; }

    // The bytes of the current record from the position up to its last byte that is not zero (a record of
    // zeros gives one), then on to the next record. 50 and no bytes past the last record.
    CBM::IOErrorMessage read(QByteArray& bytes);
    // One write of the computer (up to its EOI) into the current record from the position; the rest of the
    // record becomes zeros, and the next write goes to the next record. A record past the end extends the
    // file with empty records (255 then zeros). 51 when the bytes do not fit: what fits is kept.
    CBM::IOErrorMessage write(const QByteArray& bytes);

    // The empty records of a run from byte at on: 255 at every record's start, zeros between.
    static void fillEmpty(QByteArray& records, int from, int recordLength);

private:
    QString m_name;
    int m_recordLength = 0;
    QByteArray m_data;
    int m_record = 0;
    int m_offset = 0;
    bool m_changed = false;
};

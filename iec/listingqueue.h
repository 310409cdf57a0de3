// The listing a board fetches line by line: made from a medium at the open, handed out one record per request.
#pragma once

#include "drivers/filedriverbase.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

class IFileOpsNotify;

class ListingQueue : public ISendLine
{
public:
    // One pattern of a listing name, and the type letter after its '=' (P, S, U, R, D; null for any type).
    struct Selection {
        QString pattern;
        QChar type;
    };

    // Which entries the next listing shows: "$:A*,B*" and "$0:A*" only those matching a pattern,
    // "$:*=P" only the programs, "$" and "$0" all of them. clearSelection() lets all through again.
    void select(const QString& dollarName);
    void clearSelection() { m_selections.clear(); }

    // Replaces the queue with the medium's listing (as selected) or its media information; false
    // when the medium reported an error (the lines it sent are still queued).
    bool fillListing(FileDriverBase& medium);
    bool fillMediaInfo(FileDriverBase& medium);
    void clear() { m_records.clear(); }

    bool isEmpty() const { return m_records.isEmpty(); }
    int size() const { return m_records.size(); }
    // The next wire record ('L', length, line number, text); the queue must not be empty.
    QByteArray takeNext() { return m_records.takeFirst(); }

    // Hears every line as it is queued; not owned, null for none.
    void setListener(IFileOpsNotify* listener) { m_listener = listener; }

    // ISendLine: queues one line as its wire record.
    void send(short lineNo, const QString& text) override;

private:
    QList<QByteArray> m_records;
    QVector<Selection> m_selections;
    IFileOpsNotify* m_listener = nullptr;
};

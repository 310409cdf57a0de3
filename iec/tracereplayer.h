// Plays the board's side of a trace against a fresh host and compares every answer with the recorded one.
#pragma once

#include "trace.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace TraceReplay {

struct Result
{
    bool ok = false;
    // Records played before the replay stopped (all of them when ok).
    int recordsPlayed = 0;
    // The first difference: its record (1-based, in trace order), the trace line and both sides.
    int differenceRecord = 0;
    int differenceLine = 0;
    qint64 differenceMicros = 0;
    // Each side as the trace shows bytes (hex, left-out data as its count and hash).
    QString recorded;
    QString replayed;
    // What kept the replay from starting (an unreadable trace, a folder that cannot be copied), or why it
    // stopped other than by a difference.
    QString error;
    // Things worth knowing that are no difference (file data compared by size only, a folder that is not the
    // recorded one).
    QStringList notes;

    // The human-readable account: the notes, then the difference or the error, or that all records matched.
    QString report() const;
};

// folder: the host folder to serve; empty builds one from the trace's header (files of the recorded sizes).
// Either way the replay works on a copy in a temporary folder, so the given folder is never changed. The
// process's current directory is restored afterwards.
Result replay(const Trace::ReadResult& trace, const QString& folder);
Result replayFile(const QString& traceFile, const QString& folder);

// What a replay from the command line answers: no difference, a difference, or no replay possible.
enum ExitCode { ExitSame = 0, ExitDifferent = 1, ExitUnusable = 2 };
// Replays traceFile against folder (empty: rebuilt from the header) and prints the report to out. Without a
// folder, a difference after the board named a disk or tape image of the header is no difference but a trace
// that cannot be replayed without its folder (ExitUnusable).
ExitCode replayCommand(const QString& traceFile, const QString& folder, QTextStream& out);

// The copy of a served folder that a replay uses is bounded.
constexpr qint64 maxCopyBytes = qint64(2) * 1024 * 1024 * 1024;
constexpr int maxCopyEntries = 20000;

} // namespace TraceReplay

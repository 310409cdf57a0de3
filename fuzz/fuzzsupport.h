// Shared pieces of the fuzz targets: a scratch folder, a quiet logger, a listing sink and a bounded file read.
#pragma once

#include "drivers/cbmstatus.h"
#include "drivers/filedriverbase.h"
#include "logging/logger.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace FuzzSupport {

// A fault the sanitizers cannot see (a read that never ends, a size that does not match the data):
// libFuzzer keeps the input that got here.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "FUZZ FAULT: %s\n", what);
    std::abort();
}

// Formatting a time stamp for every message would cost more than the work under test; the filters are
// still consulted, so the logger's own bookkeeping runs as in the program. Qt's own warnings are dropped too.
inline void quietLogger()
{
    Logging::loggerInstance()->levelFilters().fill(false);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

// Most inputs get a read budget that keeps them fast; every sixteenth, and the first of a process, reads without
// one, so long files are still read to their ends now and then. A budgeted run reads a prefix of what the full
// run reads, so an input replayed on its own (a first input) meets every fault the budgeted run met.
inline qint64 readBudget(qint64 usual, qint64 full)
{
    static unsigned int runs = 0;
    return (runs++ % 16) == 0 ? full : usual;
}

// One folder per process, under TMPDIR, removed at exit.
inline const QTemporaryDir& scratchFolder()
{
    static const QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/veldrin-fuzz-XXXXXX"));
    if (!folder.isValid())
        fail("no scratch folder");
    return folder;
}

inline bool writeFile(const QString& path, const char* bytes, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes, size) == size;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    return writeFile(path, bytes.constData(), bytes.size());
}

// Takes listing lines as the request layer would: each becomes wire bytes; the number of lines is bounded.
class ListingSink : public ISendLine
{
public:
    explicit ListingSink(int maxLines)
        : m_maxLines(maxLines)
    {
    }
    void send(short lineNo, const QString& text) override
    {
        if (++m_lines > m_maxLines)
            fail("listing does not end");
        m_bytes += CBM::toWire(text).size() + (lineNo & 1);
    }
    int lines() const { return m_lines; }

private:
    int m_maxLines;
    int m_lines = 0;
    qint64 m_bytes = 0;
};

// Reads the open file to its end, spending the budget; the count, or -1 when the budget ran out first.
// A file that goes on past maxBytes, more than its medium can hold, never ends.
inline qint64 readWithin(FileDriverBase& driver, qint64& budget, qint64 maxBytes)
{
    qint64 count = 0;
    while (!driver.isEOF()) {
        if (count == maxBytes)
            fail("file read does not end");
        if (budget == 0)
            return -1;
        driver.getc();
        --budget;
        ++count;
    }
    return count;
}

} // namespace FuzzSupport

// A log transport for tests: collects every delivered message as "L FACILITY|message".
#pragma once

#include "logging/logger.h"

#include <QStringList>

// Registers with the global logger on construction and leaves it on destruction, so it records
// only while it lives. Time and level text come in separate calls and are held until
// appendMessage, which completes a record from whichever values were stored last. lines and times
// grow and are cleared together, so one index in both belongs to one message.
class LogCapture : public Logging::ILogTransport
{
public:
    LogCapture() { Logging::loggerInstance()->addTransport(this); }
    ~LogCapture() { Logging::loggerInstance()->removeTransport(this); }

    void appendTime(const QString& time) override { m_time = time; }
    void appendLevelAndFacility(Logging::LogLevelE, const QString& levelAndFacility) override
    {
        m_levelAndFacility = levelAndFacility;
    }
    void appendMessage(const QString& message) override
    {
        lines << m_levelAndFacility + QLatin1Char('|') + message;
        times << m_time;
    }

    // Matches a whole line, level and facility included; containsPrefix needs just its beginning.
    bool contains(const QString& line) const { return lines.contains(line); }
    // True when some line starts with the given text.
    bool containsPrefix(const QString& prefix) const
    {
        for (const QString& line : lines) {
            if (line.startsWith(prefix))
                return true;
        }
        return false;
    }
    void clear()
    {
        lines.clear();
        times.clear();
    }

    QStringList lines;
    QStringList times;

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

private:
    QString m_time;
    QString m_levelAndFacility;
};

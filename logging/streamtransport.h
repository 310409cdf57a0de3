// A log transport that writes each message as one line of text to a file descriptor (standard error).
#pragma once

#include "logger.h"

#include <QByteArray>
#include <QString>

namespace Logging {

// Lines in the event log's text form: the time, a space, the level letter and facility, a space, the text.
class StreamTransport : public ILogTransport
{
public:
    explicit StreamTransport(int fd);

    void appendTime(const QString& time) override;
    void appendLevelAndFacility(LogLevelE level, const QString& levelAndFacility) override;
    void appendMessage(const QString& message) override;

private:
    int m_fd;
    QByteArray m_line;
};

} // namespace Logging

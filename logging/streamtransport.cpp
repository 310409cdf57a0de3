// Writes log messages as text lines, one write per message so that lines of several writers do not mix.
#include "streamtransport.h"

#include <cerrno>
#include <unistd.h>

namespace Logging {

StreamTransport::StreamTransport(int fd)
    : m_fd(fd)
{
}

void StreamTransport::appendTime(const QString& time)
{
    m_line = time.toUtf8();
}

void StreamTransport::appendLevelAndFacility(LogLevelE, const QString& levelAndFacility)
{
    m_line += ' ';
    m_line += levelAndFacility.toUtf8();
}

void StreamTransport::appendMessage(const QString& message)
{
    m_line += ' ';
    m_line += message.toUtf8();
    m_line += '\n';
    const char* at = m_line.constData();
    qint64 left = m_line.size();
    // A closed or full descriptor loses the line; the program goes on either way.
    for (int attempts = 0; left > 0 && attempts < 100; ++attempts) {
        const ssize_t written = ::write(m_fd, at, static_cast<size_t>(left));
        if (written < 0 && errno != EINTR)
            break;
        if (written > 0) {
            at += written;
            left -= written;
        }
    }
    m_line.clear();
}

} // namespace Logging

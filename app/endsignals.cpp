// The end signals' pipe and handler.
#include "endsignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

int s_signalPipe[2] = {-1, -1};

extern "C" void onEndSignal(int)
{
    const char byte = 1;
    const ssize_t written = ::write(s_signalPipe[1], &byte, 1);
    (void)written;
}

} // namespace

struct EndSignals::Previous {
    struct sigaction interrupt = {};
    struct sigaction terminate = {};
};

EndSignals::EndSignals(std::function<void()> onEnd)
    : m_onEnd(std::move(onEnd))
{
    if (s_signalPipe[0] >= 0 || ::pipe2(s_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_previous = new Previous;
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &m_previous->interrupt);
    ::sigaction(SIGTERM, &action, &m_previous->terminate);
    m_notifier = new QSocketNotifier(s_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier, &QSocketNotifier::activated, [this] {
        char byte = 0;
        // Bounded by the pipe's contents: it is non-blocking.
        while (::read(s_signalPipe[0], &byte, 1) > 0) {
        }
        if (m_onEnd)
            m_onEnd();
    });
}

EndSignals::~EndSignals()
{
    if (!m_notifier)
        return;
    ::sigaction(SIGINT, &m_previous->interrupt, nullptr);
    ::sigaction(SIGTERM, &m_previous->terminate, nullptr);
    delete m_previous;
    delete m_notifier;
    ::close(s_signalPipe[0]);
    ::close(s_signalPipe[1]);
    s_signalPipe[0] = s_signalPipe[1] = -1;
}

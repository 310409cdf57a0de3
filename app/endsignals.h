// SIGINT and SIGTERM turned into a call on the window's event loop, so that the window closes as it does when
// closed from within: the handler itself only writes a byte to a pipe.
#pragma once

#include <functional>

class QSocketNotifier;

class EndSignals
{
public:
    // Watches for the signals while it lives (one watch at a time); onEnd runs on the event loop after each.
    explicit EndSignals(std::function<void()> onEnd);
    ~EndSignals();
    bool isWatching() const { return m_notifier != nullptr; }

    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

private:
    QSocketNotifier* m_notifier = nullptr;
    std::function<void()> m_onEnd;
    struct Previous;
    Previous* m_previous = nullptr;
};

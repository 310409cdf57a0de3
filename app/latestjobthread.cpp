// The newest job run on a thread of its own.
#include "latestjobthread.h"

#include <utility>

// One worker sleeps until post fills the single job slot or the destructor sets the stop flag,
// both guarded by the mutex. The thread is the last member, so everything run uses exists before
// it starts.
LatestJobThread::LatestJobThread()
    : m_thread([this] { run(); })
{
}

LatestJobThread::~LatestJobThread()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void LatestJobThread::post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_job = std::move(job);
    }
    m_wake.notify_one();
}

void LatestJobThread::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_job; });
            if (m_stop)
                return;
            job = std::move(m_job);
            // A moved-from function may still count as set, which would wake the loop for a job
            // already taken.
            m_job = nullptr;
        }
        job();
    }
}

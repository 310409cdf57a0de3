// A thread of its own for work the window must not wait for, running only the newest of the jobs handed
// to it: a job handed over while another runs replaces any job still waiting.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class LatestJobThread
{
public:
    LatestJobThread();
    // Waits for the job under way; a job still waiting is dropped.
    ~LatestJobThread();

    void post(std::function<void()> job);

    LatestJobThread(const LatestJobThread&) = delete;
    LatestJobThread& operator=(const LatestJobThread&) = delete;

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::function<void()> m_job;
    bool m_stop = false;
    std::thread m_thread;
};

// Threads that run transfers; a finished transfer's thread waits for the next one,
// so a session fetching many small files does not pay for a new thread each time.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace oruftpd {

class WorkerPool {
public:
    WorkerPool() = default;
    ~WorkerPool();   // waits for every thread; jobs must have ended (they are cancelled first)
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    void submit(std::function<void()> job);

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    size_t m_idle = 0;
    bool m_stopping = false;
};

} // namespace oruftpd

// Threads that run transfers and password checks; a finished job's thread waits for the
// next one, so a session fetching many small files does not pay for a new thread each time.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace oruftpd {

class WorkerPool {
public:
    static constexpr int kStopWaitMs = 5000;

    WorkerPool();
    // Waits for every thread, but at most kStopWaitMs: a thread still stuck in a job
    // then is left to end by itself (it owns what it uses).
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    void submit(std::function<void()> job);

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable exited;
        std::deque<std::function<void()>> jobs;
        size_t threads = 0;
        size_t idle = 0;
        bool stopping = false;
    };
    static void work(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
};

} // namespace oruftpd

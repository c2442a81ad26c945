// Threads that run transfers and password checks; a finished job's thread waits for the
// next one, so a session fetching many small files does not pay for a new thread each time.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace oruftpd {

class WorkerPool {
public:
    static constexpr int kStopWaitMs = 5000;

    WorkerPool();
    // Waits for every thread, but at most kStopWaitMs: when all have left their jobs they
    // are joined (their thread-local state is gone before the pool is); when one is still
    // stuck in a job, every thread is left to end by itself (each owns what it uses).
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    void submit(std::function<void()> job);

private:
    // One waiting thread; it lives on that thread's stack while the thread runs.
    struct Waiter {
        std::condition_variable wake;
        bool woken = false;
    };
    struct Shared {
        std::mutex mutex;
        std::condition_variable exited;
        std::deque<std::function<void()>> jobs;
        // The waiting threads, the one that went idle last at the back: it is woken
        // first, its stack and data still in a cache and its processor likely awake.
        std::vector<Waiter *> idle;
        size_t threads = 0;
        bool stopping = false;
    };
    static void work(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
    std::vector<std::thread> m_threads;   // submit() and the destructor only
};

} // namespace oruftpd

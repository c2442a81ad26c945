/*
 * Runs queued jobs on threads that are kept and reused. submit() and the workers meet in one
 * shared state under one mutex, and each worker holds its own reference to it, so a detached
 * thread can outlive the pool object. Stopping drops no queued job: a worker leaves only when it
 * finds the queue empty.
 */
#include "workerpool.h"

#include <chrono>
#include <thread>

namespace oruftpd {

WorkerPool::WorkerPool() : m_shared(std::make_shared<Shared>()) {}

WorkerPool::~WorkerPool()
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->stopping = true;
    m_shared->wake.notify_all();
    const bool allLeft = m_shared->exited.wait_for(lock, std::chrono::milliseconds(kStopWaitMs),
                                                   [this] { return m_shared->threads == 0; });
    lock.unlock();
    for (auto &t : m_threads) {
        if (allLeft)
            t.join();   // past its last job: it only returns
        else
            t.detach();
    }
}

void WorkerPool::submit(std::function<void()> job)
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->jobs.push_back(std::move(job));
    // idle still counts a woken worker that has not yet taken its job. With one idle worker, a
    // second job submitted at once sees 1 < 2 and gets a new thread.
    if (m_shared->idle >= m_shared->jobs.size()) {
        lock.unlock();
        m_shared->wake.notify_one();
        return;
    }
    ++m_shared->threads;
    m_threads.emplace_back(work, m_shared);   // a thread is added only when all are busy
}

void WorkerPool::work(std::shared_ptr<Shared> shared)
{
    std::unique_lock lock(shared->mutex);
    for (;;) {
        ++shared->idle;
        shared->wake.wait(lock, [&] { return shared->stopping || !shared->jobs.empty(); });
        --shared->idle;
        if (shared->jobs.empty())
            break;   // stopping
        auto job = std::move(shared->jobs.front());
        shared->jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr;   // what the job holds goes before the pool may end
        lock.lock();
    }
    --shared->threads;
    shared->exited.notify_all();
}

} // namespace oruftpd

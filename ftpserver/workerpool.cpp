#include "workerpool.h"

#include <chrono>
#include <thread>

namespace oruftpd {

WorkerPool::WorkerPool() : m_shared(std::make_shared<Shared>()) {}

WorkerPool::~WorkerPool()
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->stopping = true;
    for (Waiter *w : m_shared->idle)
        w->wake.notify_one();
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
    if (!m_shared->idle.empty()) {
        Waiter *w = m_shared->idle.back();
        m_shared->idle.pop_back();
        w->woken = true;
        lock.unlock();
        // The waiter outlives this call: a thread leaves only once the destructor,
        // on this same thread as every submit(), has set stopping.
        w->wake.notify_one();
        return;
    }
    ++m_shared->threads;
    m_threads.emplace_back(work, m_shared);   // a thread is added only when all are busy
}

void WorkerPool::work(std::shared_ptr<Shared> shared)
{
    std::unique_lock lock(shared->mutex);
    Waiter me;
    for (;;) {
        if (shared->jobs.empty() && !shared->stopping) {
            me.woken = false;
            shared->idle.push_back(&me);
            me.wake.wait(lock, [&] { return me.woken || shared->stopping; });
            if (!me.woken)
                std::erase(shared->idle, &me);
        }
        if (shared->jobs.empty()) {
            if (shared->stopping)
                break;
            continue;   // a thread that just finished its job took this one
        }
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

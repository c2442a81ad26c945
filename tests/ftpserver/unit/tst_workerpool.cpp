// The pool of transfer threads: every job runs once, a burst gets a thread for each job,
// idle threads are reused, and the pool ends with idle threads waiting.
#include "workerpool.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace oruftpd;

namespace {

// A latch the jobs wait on, so that a burst is really running at the same time.
class Gate {
public:
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool waitOpen()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Counts finished jobs and lets the test wait for a number of them.
class Done {
public:
    void add()
    {
        std::lock_guard lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
    }
    bool waitFor(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_count >= count; });
    }
    int count()
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

} // namespace

class tst_WorkerPool : public QObject {
    Q_OBJECT
private slots:
    void burstGetsAThreadEach();
    void endsWithIdleThreads();
};

void tst_WorkerPool::burstGetsAThreadEach()
{
    // Each job of a burst waits for all the others: it can only finish when every job
    // has a thread of its own. Then a second burst, on threads that went idle.
    constexpr int kBurst = 8;
    Done done;   // outlives the pool's threads
    WorkerPool pool;
    for (int round = 0; round < 2; ++round) {
        std::atomic<int> running{0};
        Gate all;
        for (int i = 0; i < kBurst; ++i) {
            pool.submit([&] {
                if (++running == kBurst)
                    all.open();
                if (all.waitOpen())
                    done.add();
            });
        }
        QVERIFY(done.waitFor(kBurst * (round + 1)));
    }
    QCOMPARE(done.count(), 2 * kBurst);
}

void tst_WorkerPool::endsWithIdleThreads()
{
    // Threads waiting for work and a job queued just before the end: the destructor
    // returns, and the queued job has either run or is dropped with the pool, never run twice.
    std::atomic<int> runs{0};
    {
        Done done;
        WorkerPool pool;
        for (int i = 0; i < 3; ++i)
            pool.submit([&] { done.add(); });
        QVERIFY(done.waitFor(3));
        pool.submit([&] { ++runs; });
    }
    QVERIFY(runs.load() <= 1);
}

QTEST_GUILESS_MAIN(tst_WorkerPool)
#include "tst_workerpool.moc"

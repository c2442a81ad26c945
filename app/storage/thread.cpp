#include "thread.h"

#include "filecopier.h"
#include "storagelog.h"

#include <QFileInfo>

class Thread::Control : public CopyControl
{
public:
    Control(Thread &thread, int id) : m_thread(thread), m_id(id) {}

    bool proceed() override
    {
        QMutexLocker locker(&m_thread.controlMutex);
        while (m_thread.paused && !stopped())
            m_thread.controlChanged.wait(&m_thread.controlMutex);
        return !stopped();
    }

    void progress(int percent) override { emit m_thread.SendPercent(percent, m_id); }

private:
    bool stopped() const { return m_thread.stopping || m_thread.cancelledId == m_id; }

    Thread &m_thread;
    int m_id;
};

Thread::Thread(QObject *parent)
    : QThread(parent)
{
    // The worker may decide to end just as a pair arrives; the enqueue then sees a
    // running thread and does not start it. Finishing with work left starts it again.
    connect(this, &QThread::finished, this, &Thread::startIfPending);
}

Thread::~Thread()
{
    {
        QMutexLocker locker(&queueMutex);
        fileQueue.clear();
    }
    {
        QMutexLocker locker(&controlMutex);
        stopping = true;
        controlChanged.wakeAll();
    }
    wait();
}

Thread::Enqueued Thread::enqueue(const QString &source, const QString &target)
{
    Enqueued queued;
    {
        QMutexLocker locker(&queueMutex);
        queued.id = nextId++;
        queued.startsNow = running.id < 0 && fileQueue.empty();
        fileQueue.push_back({queued.id, source, target});
    }
    qCDebug(lcCopy).noquote() << "queued" << queued.id << source << "->" << target;
    if (!isRunning())
        start();
    return queued;
}

void Thread::startIfPending()
{
    bool pending;
    {
        QMutexLocker locker(&queueMutex);
        pending = !fileQueue.empty();
    }
    if (pending && !isRunning())
        start();
}

bool Thread::cancel(int id)
{
    {
        QMutexLocker locker(&queueMutex);
        for (auto it = fileQueue.begin(); it != fileQueue.end(); ++it) {
            if (it->id == id) {
                fileQueue.erase(it);
                ++finishedCount;
                qCDebug(lcCopy) << "cancelled waiting transfer" << id;
                return true;
            }
        }
        if (running.id != id)
            return false;
    }
    QMutexLocker locker(&controlMutex);
    cancelledId = id;
    controlChanged.wakeAll();
    qCDebug(lcCopy) << "cancelling transfer" << id;
    return true;
}

void Thread::setPaused(bool pause)
{
    QMutexLocker locker(&controlMutex);
    paused = pause;
    controlChanged.wakeAll();
}

bool Thread::isPaused() const
{
    QMutexLocker locker(&controlMutex);
    return paused;
}

bool Thread::hasWork() const
{
    QMutexLocker locker(&queueMutex);
    return running.id >= 0 || !fileQueue.empty();
}

bool Thread::usesDirectory(const QString &dir) const
{
    const QString prefix = dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
    auto below = [&](const QString &path) { return path == dir || path.startsWith(prefix); };
    auto involves = [&](const CopyJob &job) { return below(job.source) || below(job.target); };
    QMutexLocker locker(&queueMutex);
    if (running.id >= 0 && involves(running))
        return true;
    for (const CopyJob &job : fileQueue) {
        if (involves(job))
            return true;
    }
    return false;
}

void Thread::run()
{
    FileCopier copier;   // its block buffer serves every copy of this run
    for (;;) {
        CopyJob job;
        {
            QMutexLocker locker(&queueMutex);
            if (fileQueue.empty()) {
                locker.unlock();
                queueDrained();
                return;
            }
            job = std::move(fileQueue.front());
            fileQueue.pop_front();
            running = job;
            copying = true;
        }
        copyfile(job, copier);
        qCDebug(lcCopy).noquote() << job.source;
    }
}

void Thread::copyfile(const CopyJob &job, FileCopier &copier)
{
    qCDebug(lcCopy).noquote() << job.source << job.target;
    Control control(*this, job.id);
    const CopyOutcome outcome = copier.copy(job.source, job.target, control);
    {
        QMutexLocker locker(&queueMutex);
        running = CopyJob();
        copying = false;
    }
    ++finishedCount;
    switch (outcome.status) {
    case CopyOutcome::Finished: {
        const QString name = QLatin1Char('/') + QFileInfo(job.target).fileName();
        qCDebug(lcCopy).noquote() << name;
        emit GetFinished(name, job.id);
        break;
    }
    case CopyOutcome::Failed:
        qCWarning(lcCopy).noquote() << "transfer" << job.id << "failed:" << outcome.reason;
        emit GetFailed(outcome.reason, job.id);
        break;
    case CopyOutcome::Cancelled:
        qCDebug(lcCopy) << "transfer" << job.id << "cancelled";
        break;
    }
}

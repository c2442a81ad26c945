/*
 * Copies queued jobs one at a time on a worker thread. Callers add jobs under queueMutex; run()
 * moves the front one into `running`, and copyfile() hands it to FileCopier with a Control,
 * through which pause and cancel requests reach the copy and its progress goes out as signals.
 * Requests to pause, cancel or stop are flags under controlMutex, and each change wakes a waiting
 * worker. The worker ends on an empty queue; enqueue() or the finished signal starts it again.
 */
#include "thread.h"

#include "filecopier.h"
#include "mountcheck.h"
#include "storagelog.h"

#include <QFileInfo>

#include <unistd.h>

class Thread::Control : public CopyControl
{
public:
    Control(Thread &thread, int id) : m_thread(thread), m_id(id) {}

    bool proceed() override
    {
        // Blocks the worker while paused. A stop or a cancel of this id also ends the wait, so a
        // paused copy can be given up without a resume.
        std::unique_lock locker(m_thread.controlMutex);
        m_thread.controlChanged.wait(locker, [this] { return !m_thread.paused || stopped(); });
        return !stopped();
    }

    void progress(int percent) override { emit m_thread.SendPercent(percent, m_id); }

    void phase(CopyPhase phase) override
    {
        switch (phase) {
        case CopyPhase::Copying:
            emit m_thread.StateChanged(QStringLiteral("Sending"), m_id);
            break;
        case CopyPhase::Flushing:
            emit m_thread.StateChanged(QStringLiteral("Writing to the stick"), m_id);
            break;
        case CopyPhase::Verifying:
            emit m_thread.StateChanged(QStringLiteral("Verifying"), m_id);
            break;
        case CopyPhase::Idle:
            break;
        }
    }

    void beforeReadBack(const QString &path) override { m_thread.beforeReadBack(path); }

private:
    // Needs controlMutex held, as it is in proceed(), where the wait also tests its condition
    // under the lock.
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
    stopAndWait();
}

void Thread::stopAndWait()
{
    {
        // Emptied before the stop flag is set, so the worker finds no further job once the current
        // copy gives up. The jobs dropped here get no GetCancelled.
        std::unique_lock locker(queueMutex);
        fileQueue.clear();
    }
    {
        std::unique_lock locker(controlMutex);
        stopping = true;
        controlChanged.notify_all();
    }
    wait();
}

Thread::Enqueued Thread::enqueue(const QString &source, const QString &target)
{
    return enqueue(source, target, QString());
}

Thread::Enqueued Thread::enqueue(const QString &source, const QString &target, const QString &receivingRoot)
{
    Enqueued queued;
    {
        std::unique_lock locker(queueMutex);
        queued.id = nextId++;
        // Worked out before the push, after which the queue could not be empty.
        queued.startsNow = running.id < 0 && fileQueue.empty();
        fileQueue.push_back({queued.id, source, target, receivingRoot});
    }
    qCDebug(lcCopy).noquote() << "queued" << queued.id << source << "->" << target;
    // Sent after the lock is released: a directly connected slot may call hasWork() or cancel(),
    // which take the same non-recursive mutex.
    emit Queued(queued.id, source, target, receivingRoot);
    if (!isRunning())
        start();
    return queued;
}

void Thread::startIfPending()
{
    bool pending;
    {
        std::unique_lock locker(queueMutex);
        pending = !fileQueue.empty();
    }
    // finished reaches this object through its own thread's event loop, so an enqueue may have
    // started the worker again by now.
    if (pending && !isRunning())
        start();
}

bool Thread::cancel(int id)
{
    {
        std::unique_lock locker(queueMutex);
        for (auto it = fileQueue.begin(); it != fileQueue.end(); ++it) {
            if (it->id == id) {
                fileQueue.erase(it);
                // copyfile() counts the jobs the worker took; one cancelled while waiting never
                // gets there and is counted here.
                ++finishedCount;
                locker.unlock();
                qCDebug(lcCopy) << "cancelled waiting transfer" << id;
                emit GetCancelled(id);
                return true;
            }
        }
        if (running.id != id)
            return false;
    }
    std::unique_lock locker(controlMutex);
    // One id is enough because one job runs at a time. Ids count upward, so a value left here
    // after its job ended matches no later job.
    cancelledId = id;
    controlChanged.notify_all();
    qCDebug(lcCopy) << "cancelling transfer" << id;
    return true;
}

void Thread::setPaused(bool pause)
{
    std::unique_lock locker(controlMutex);
    paused = pause;
    controlChanged.notify_all();
}

bool Thread::isPaused() const
{
    std::unique_lock locker(controlMutex);
    return paused;
}

CopyProgress Thread::progress() const
{
    CopyProgress now;
    now.transfer = liveCounters.transfer;
    now.phase = CopyPhase(liveCounters.phase.load());
    now.bytesDone = liveCounters.bytesDone;
    now.bytesTotal = liveCounters.bytesTotal;
    now.bytesVerified = liveCounters.bytesVerified;
    now.filesDone = liveCounters.filesDone;
    now.filesTotal = liveCounters.filesTotal;
    return now;
}

QByteArray Thread::temporaryPrefix(int id)
{
    return FileCopier::temporaryPrefix(QByteArray::number(::getpid()) + '-' + QByteArray::number(id));
}

bool Thread::hasWork() const
{
    std::unique_lock locker(queueMutex);
    return running.id >= 0 || !fileQueue.empty();
}

namespace {

bool below(const QString &path, const QString &dir)
{
    // The closing slash keeps "/media/usb1" from covering "/media/usb10/a"; dir itself still
    // counts through the equality test.
    const QString prefix = dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
    return path == dir || path.startsWith(prefix);
}

bool involves(const CopyJob &job, const QString &dir)
{
    return below(job.source, dir) || below(job.target, dir);
}

} // namespace

bool Thread::usesDirectory(const QString &dir) const
{
    // The lambda hides the free function of the same name, hence the "::" in the call.
    auto involves = [&](const CopyJob &job) { return ::involves(job, dir); };
    std::unique_lock locker(queueMutex);
    if (running.id >= 0 && involves(running))
        return true;
    for (const CopyJob &job : fileQueue) {
        if (involves(job))
            return true;
    }
    return false;
}

void Thread::withdrawDirectory(const QString &dir)
{
    std::unique_lock locker(queueMutex);
    if (!withdrawnDirs.contains(dir))
        withdrawnDirs.append(dir);
}

void Thread::restoreDirectory(const QString &dir)
{
    std::unique_lock locker(queueMutex);
    withdrawnDirs.removeAll(dir);
}

void Thread::run()
{
    FileCopier copier;   // its block buffer serves every copy of this run
    copier.setCounters(&liveCounters);
    for (;;) {
        CopyJob job;
        {
            std::unique_lock locker(queueMutex);
            if (fileQueue.empty()) {
                // Released first so that an override of queueDrained() may enqueue. Such a job
                // finds the thread still running and is picked up by startIfPending() after the
                // end.
                locker.unlock();
                queueDrained();
                return;
            }
            // The job leaves the queue and becomes `running` under one lock, so hasWork(),
            // usesDirectory() and cancel() cannot look in between and miss it.
            job = std::move(fileQueue.front());
            fileQueue.pop_front();
            running = job;
            liveCounters.clear(job.id);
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
    bool withdrawn = false;
    {
        std::unique_lock locker(queueMutex);
        // Looked up once, as the job starts. A folder withdrawn later does not stop this copy,
        // which usesDirectory() goes on reporting.
        for (const QString &dir : std::as_const(withdrawnDirs))
            withdrawn = withdrawn || involves(job, dir);
    }
    copier.setVerify(verifyCopies);
    // The same tag as in temporaryPrefix(), "812-3" for process 812 and transfer 3. Both must
    // change together, or the prefix no longer matches the files of this copy.
    copier.setTemporaryTag(QByteArray::number(::getpid()) + '-' + QByteArray::number(job.id));
    // Nothing goes into a mount folder whose stick is not mounted on it.
    const bool mounted = job.receivingRoot.isEmpty() || isMountPoint(job.receivingRoot);
    // Withdrawal is tested first, so its reason wins when the stick is also no longer mounted. In
    // both refusals the copier is not called at all.
    const CopyOutcome outcome = withdrawn
            ? CopyOutcome{CopyOutcome::Failed, QStringLiteral("device removed")}
            : !mounted ? CopyOutcome{CopyOutcome::Failed, QLatin1String(kNotMounted)}
                       : copier.copy(job.source, job.target, control, job.receivingRoot);
    {
        // Cleared before the end is signalled: whoever reacts to the signal no longer finds this
        // job running, and cancel() with its id returns false.
        std::unique_lock locker(queueMutex);
        running = CopyJob();
        liveCounters.clear(-1);
        copying = false;
    }
    ++finishedCount;
    switch (outcome.status) {
    case CopyOutcome::Finished: {
        const QString name = QLatin1Char('/') + QFileInfo(job.target).fileName();
        qCDebug(lcCopy).noquote() << name;
        if (outcome.verified) {
            emit verified(job.id);
            emit StateChanged(QStringLiteral("Verified"), job.id);
        }
        emit GetFinished(name, job.id);
        break;
    }
    case CopyOutcome::Failed:
        qCWarning(lcCopy).noquote() << "transfer" << job.id << "failed:" << outcome.reason;
        emit GetFailed(outcome.reason, job.id);
        break;
    case CopyOutcome::Cancelled:
    {
        qCDebug(lcCopy) << "transfer" << job.id << "cancelled";
        // Stopped because the worker is going away: not the operator's cancellation,
        // the transfer is still to be done.
        std::unique_lock locker(controlMutex);
        if (!stopping) {
            locker.unlock();
            emit GetCancelled(job.id);
        }
        break;
    }
    }
}

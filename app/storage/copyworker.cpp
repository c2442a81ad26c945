/*
 * Runs queued copies one at a time on a worker thread. run takes the front job and copyfile hands
 * it to the FileCopier, which asks Control whether to go on. The queue is guarded by queueMutex;
 * pause, cancel and shutdown reach a running copy through controlMutex and its condition variable.
 * The two mutexes are taken one after the other, never nested, and signals are emitted with
 * neither held.
 */
#include "copyworker.h"

#include "filecopier.h"
#include "mountcheck.h"
#include "storagelog.h"

#include <QFileInfo>

#include <unistd.h>

class CopyWorker::Control : public CopyControl
{
public:
    Control(CopyWorker &thread, int id) : m_thread(thread), m_id(id) {}

    bool proceed() override
    {
        std::unique_lock locker(m_thread.controlMutex);
        // The wait also ends when stopped() turns true, so a paused copy can be cancelled or shut
        // down without being resumed first.
        m_thread.controlChanged.wait(locker, [this] { return !m_thread.paused || stopped(); });
        return !stopped();
    }

    // The queue reads the counters on its tick: no signal per step.
    void progress(int) override {}

    void phase(CopyPhase phase) override { emit m_thread.phaseChanged(m_id, phase); }

    void beforeReadBack(const QString &path) override { m_thread.beforeReadBack(path); }

private:
    // Call with controlMutex held. Nothing resets cancelledId, and nothing has to: ids are not
    // reused, so an old one matches no later copy.
    bool stopped() const { return m_thread.stopping || m_thread.cancelledId == m_id; }

    CopyWorker &m_thread;
    int m_id;
};

CopyWorker::CopyWorker(QObject *parent)
    : QThread(parent)
{
    // finished carries a JobOutcome out of the worker thread, and a queued connection needs the
    // type registered to copy it.
    qRegisterMetaType<JobOutcome>();
    // The worker may decide to end just as a pair arrives; the enqueue then sees a
    // running thread and does not start it. Finishing with work left starts it again.
    connect(this, &QThread::finished, this, &CopyWorker::startIfPending);
}

CopyWorker::~CopyWorker()
{
    stopAndWait();
}

// The queue is emptied first, so run finds no next job once the current copy gives up. wait()
// comes after both locks are released because the worker needs them to get out; holding either
// would deadlock. Dropped jobs get no finished signal.
void CopyWorker::stopAndWait()
{
    {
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

int CopyWorker::enqueue(const QString &source, const QString &target, const QString &receivingRoot)
{
    int id;
    {
        // The id is taken and the job queued under one lock, so jobs from several threads still
        // stand in id order.
        std::unique_lock locker(queueMutex);
        id = nextId++;
        fileQueue.push_back({id, source, target, receivingRoot});
    }
    qCDebug(lcCopy).noquote() << "queued" << id << source << "->" << target;
    if (!isRunning())
        start();
    return id;
}

void CopyWorker::startIfPending()
{
    bool pending;
    {
        std::unique_lock locker(queueMutex);
        pending = !fileQueue.empty();
    }
    if (pending && !isRunning())
        start();
}

bool CopyWorker::cancel(int id)
{
    {
        std::unique_lock locker(queueMutex);
        for (auto it = fileQueue.begin(); it != fileQueue.end(); ++it) {
            if (it->id == id) {
                fileQueue.erase(it);
                // Released before the emit: a directly connected slot may call hasWork or enqueue,
                // which lock this non-recursive mutex.
                locker.unlock();
                qCDebug(lcCopy) << "cancelled waiting transfer" << id;
                emit finished(id, JobOutcome::failed(JobOutcome::Error::Cancelled, QString()));
                return true;
            }
        }
        if (running.id != id)
            return false;
    }
    std::unique_lock locker(controlMutex);
    cancelledId = id;
    controlChanged.notify_all();
    qCDebug(lcCopy) << "cancelling transfer" << id;
    return true;
}

void CopyWorker::setPaused(bool pause)
{
    std::unique_lock locker(controlMutex);
    paused = pause;
    controlChanged.notify_all();
}

bool CopyWorker::isPaused() const
{
    std::unique_lock locker(controlMutex);
    return paused;
}

CopyProgress CopyWorker::progress() const
{
    // Each atomic is read on its own without a lock, so the values may lie a moment apart.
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

bool CopyWorker::hasWork() const
{
    std::unique_lock locker(queueMutex);
    return running.id >= 0 || !fileQueue.empty();
}

namespace {

bool below(const QString &path, const QString &dir)
{
    // The added slash keeps sibling names apart: /media/a covers /media/a/x but not /media/ab/x.
    const QString prefix = dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
    return path == dir || path.startsWith(prefix);
}

bool involves(const CopyJob &job, const QString &dir)
{
    return below(job.source, dir) || below(job.target, dir);
}

} // namespace

bool CopyWorker::usesDirectory(const QString &dir) const
{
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

void CopyWorker::withdrawDirectory(const QString &dir)
{
    // No job is removed here. copyfile looks at this list when it starts a job, so a waiting one
    // fails in its turn and still gets its finished signal.
    std::unique_lock locker(queueMutex);
    if (!withdrawnDirs.contains(dir))
        withdrawnDirs.append(dir);
}

void CopyWorker::restoreDirectory(const QString &dir)
{
    std::unique_lock locker(queueMutex);
    withdrawnDirs.removeAll(dir);
}

void CopyWorker::run()
{
    FileCopier copier;   // its block buffer serves every copy of this run
    copier.setCounters(&liveCounters);
    for (;;) {
        CopyJob job;
        {
            std::unique_lock locker(queueMutex);
            if (fileQueue.empty()) {
                // Unlocked first, since an override of queueDrained may call enqueue, which takes
                // the same mutex.
                locker.unlock();
                queueDrained();
                return;
            }
            job = std::move(fileQueue.front());
            fileQueue.pop_front();
            // Set in the same locked step as the pop, so hasWork and cancel never find the job in
            // neither place.
            running = job;
            liveCounters.clear(job.id);
        }
        copyfile(job, copier);
        qCDebug(lcCopy).noquote() << job.source;
    }
}

void CopyWorker::copyfile(const CopyJob &job, FileCopier &copier)
{
    qCDebug(lcCopy).noquote() << job.source << job.target;
    Control control(*this, job.id);
    bool withdrawn = false;
    {
        std::unique_lock locker(queueMutex);
        for (const QString &dir : std::as_const(withdrawnDirs))
            withdrawn = withdrawn || involves(job, dir);
    }
    copier.setVerify(verifyCopies);
    // Job ids start at 0 in every process, so the process id is added: process 4242 and job 7 give
    // "4242-7".
    copier.setTemporaryTag(QByteArray::number(::getpid()) + '-' + QByteArray::number(job.id));
    // Nothing goes into a mount folder whose stick is not mounted on it.
    const bool mounted = job.receivingRoot.isEmpty() || isMountPoint(job.receivingRoot);
    JobOutcome result;
    // Withdrawal is tested before the mount, so a removed stick is reported as removed and not as
    // unmounted.
    if (withdrawn) {
        result = JobOutcome::failed(JobOutcome::Error::DeviceRemoved, FileCopier::kDeviceRemoved);
    } else if (!mounted) {
        result = JobOutcome::failed(JobOutcome::Error::NotMounted, QString::fromUtf8(QT_TRANSLATE_NOOP("TransferReasons", "USB 장치가 마운트되어 있지 않습니다")));
    } else {
        const CopyOutcome outcome = copier.copy(job.source, job.target, control, job.receivingRoot);
        switch (outcome.status) {
        case CopyOutcome::Finished:
            result = JobOutcome::done(outcome.verified);
            break;
        case CopyOutcome::Failed:
            result = JobOutcome::failed(JobOutcome::Error::Failed, outcome.reason);
            break;
        case CopyOutcome::Cancelled:
            result = JobOutcome::failed(JobOutcome::Error::Cancelled, QString());
            break;
        }
    }
    {
        // Cleared before finished goes out, so a slot that calls cancel or usesDirectory finds
        // this copy already ended.
        std::unique_lock locker(queueMutex);
        running = CopyJob();
        liveCounters.clear(-1);
    }
    if (result.error == JobOutcome::Error::Cancelled) {
        // Stopped because the worker is going away: not the operator's cancellation,
        // the transfer is still to be done.
        std::unique_lock locker(controlMutex);
        // Only a cancelled result is held back; a copy that finished or failed during shutdown
        // still reports.
        if (stopping)
            return;
    }
    if (result.error == JobOutcome::Error::Failed || result.error == JobOutcome::Error::DeviceRemoved
        || result.error == JobOutcome::Error::NotMounted)
        qCWarning(lcCopy).noquote() << "transfer" << job.id << "failed:" << result.text;
    else
        qCDebug(lcCopy).noquote() << "transfer" << job.id << "ended" << int(result.error) << job.target;
    emit finished(job.id, result);
}

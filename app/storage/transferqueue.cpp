#include "transferqueue.h"

#include "thread.h"
#include "transferplan.h"

TransferQueue::TransferQueue(QObject *parent)
    : QObject(parent)
    , m_worker(std::make_unique<Thread>())
{
    connect(m_worker.get(), &Thread::SendPercent, this, &TransferQueue::percent);
    connect(m_worker.get(), &Thread::GetFinished, this, &TransferQueue::finished);
    connect(m_worker.get(), &Thread::GetFailed, this, &TransferQueue::failed);
}

TransferQueue::~TransferQueue() = default;

bool TransferQueue::add(const QString &receivePath, const QString &sendPath)
{
    const TransferPlan plan = planTransfer(receivePath, sendPath);
    if (!plan.ok)
        return false;
    const Thread::Enqueued queued = m_worker->enqueue(plan.source, plan.target);
    // Reports arrive queued on this thread, so the row exists before the first one.
    emit added(queued.id, QStringLiteral("usb"), QStringLiteral("usb"), plan.name, queued.startsNow);
    return true;
}

void TransferQueue::cancel(int id)
{
    if (id >= 0)
        m_worker->cancel(id);
}

void TransferQueue::setPaused(bool paused) { m_worker->setPaused(paused); }
bool TransferQueue::isPaused() const { return m_worker->isPaused(); }
bool TransferQueue::usesDirectory(const QString &dir) const { return m_worker->usesDirectory(dir); }
void TransferQueue::withdrawDirectory(const QString &dir) { m_worker->withdrawDirectory(dir); }
void TransferQueue::restoreDirectory(const QString &dir) { m_worker->restoreDirectory(dir); }

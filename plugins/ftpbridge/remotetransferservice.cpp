#include "remotetransferservice.h"

#include <QFile>

namespace {

constexpr const char *kNotConnected = "not connected";

} // namespace

RemoteTransferService::RemoteTransferService()
{
    m_timer.setInterval(kProgressIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &RemoteTransferService::report);
}

RemoteTransferService::~RemoteTransferService()
{
    // The program ends: what is under way stays for a resume after the next start.
    for (const auto &job : std::as_const(m_jobs))
        job->transfer->suspend();
    // All jobs are told to suspend before the first wait, so they can wind down side by side. The
    // wait itself is needed because the threads use the transfers that are destroyed together with
    // m_jobs.
    for (const auto &job : std::as_const(m_jobs))
        job->thread->wait();
}

oruftp::TransferLogin RemoteTransferService::parseLogin(const QString &address, const QString &user,
                                                        const QString &password)
{
    oruftp::TransferLogin login;
    const QString text = address.trimmed();
    const qsizetype colon = text.lastIndexOf(u':');
    bool ok = false;
    // "host:2121" has its colon at 4, so the port is read from position 5 and the address is the
    // first four characters. A port that is missing, not a number, 0 or above 65535 leaves the
    // whole text as the address and the port at its default.
    const uint port = colon > 0 ? text.mid(colon + 1).toUInt(&ok) : 0;
    if (ok && port > 0 && port <= 65535) {
        login.address = text.left(colon).toLatin1();
        login.port = quint16(port);
    } else {
        login.address = text.toLatin1();
    }
    login.user = user.toLatin1();
    login.password = password.toLatin1();
    return login;
}

void RemoteTransferService::setLogin(const QString &address, const QString &user, const QString &password)
{
    m_login = parseLogin(address, user, password);
}

void RemoteTransferService::setTimeouts(const oruftp::Timeouts &t, int retryDelayMs)
{
    m_timeouts = t;
    m_retryDelayMs = retryDelayMs;
}

quint64 RemoteTransferService::start(const RemoteTransferRequest &request)
{
    const quint64 id = m_nextId++;
    if (m_login.address.isEmpty()) {
        endSoon(id, QString::fromLatin1(kNotConnected));
        return id;
    }
    oruftp::TransferJob spec;
    spec.direction = request.direction == RemoteTransferRequest::Direction::Download
                         ? oruftp::TransferJob::Direction::Download
                         : oruftp::TransferJob::Direction::Upload;
    spec.remotePath = request.remotePath.toUtf8();
    spec.localPath = QFile::encodeName(request.localPath);
    spec.isFolder = request.isFolder;
    spec.verify = request.verify;
    spec.resume = request.resumeFrom > 0;
    if (spec.direction == oruftp::TransferJob::Direction::Upload && !request.remoteTarget.isEmpty()) {
        const QByteArray target = request.remoteTarget.toUtf8();
        const qsizetype slash = target.lastIndexOf('/');
        if (!target.startsWith('/') || slash == target.size() - 1 || target.contains("//")) {
            endSoon(id, QStringLiteral("remote name refused: \"%1\"").arg(request.remoteTarget));
            return id;
        }
        spec.remotePath = slash == 0 ? QByteArray("/") : target.left(slash);
        spec.remoteName = target.mid(slash + 1);
        spec.makeRemoteParents = true;
    }

    auto job = std::make_shared<Job>();
    job->upload = request.direction == RemoteTransferRequest::Direction::Upload;
    job->transfer = std::make_unique<oruftp::Transfer>(m_login, spec);
    run(id, job, [](oruftp::Transfer &transfer) { return transfer.run(); });
    return id;
}

quint64 RemoteTransferService::removeTemporary(const QString &remotePath)
{
    const quint64 id = m_nextId++;
    if (m_login.address.isEmpty()) {
        endSoon(id, QString::fromLatin1(kNotConnected));
        return id;
    }
    auto job = std::make_shared<Job>();
    // Keeps the job out of report and makes finished send the end alone. The job description stays
    // empty because the path travels in the work function below.
    job->cleanup = true;
    job->transfer = std::make_unique<oruftp::Transfer>(m_login, oruftp::TransferJob{});
    const QByteArray path = remotePath.toUtf8();
    run(id, job, [path](oruftp::Transfer &transfer) { return transfer.removeRemoteTemporary(path); });
    return id;
}

// The job's work on a thread of its own, with the session's login and time limits.
void RemoteTransferService::run(quint64 id, const std::shared_ptr<Job> &job,
                                std::function<bool(oruftp::Transfer &)> work)
{
    job->transfer->setTimeouts(m_timeouts);
    job->transfer->setRetryDelay(m_retryDelayMs);
    // The thread works with plain pointers, so the job must outlive it: m_jobs holds the job until
    // finished takes it out, and both finished and the destructor wait for the thread before
    // letting go.
    oruftp::Transfer *transfer = job->transfer.get();
    Job *raw = job.get();
    job->thread.reset(QThread::create([transfer, raw, work = std::move(work)] { raw->ok = work(*transfer); }));
    job->thread->setObjectName(QStringLiteral("ftp transfer %1").arg(id));
    // The signal comes from the ending thread; queueing it brings finished to this object's
    // thread, where m_jobs is used without a lock.
    connect(job->thread.get(), &QThread::finished, this, [this, id] { finished(id); }, Qt::QueuedConnection);
    m_jobs.insert(id, job);
    job->thread->start();
    // report stops the timer once no job is left, so the next job has to start it again. Starting
    // a running timer anew would push back the tick that other jobs wait for.
    if (!m_timer.isActive())
        m_timer.start();
}

// Queued instead of called directly, so the caller has the id in hand before the listener hears
// that it ended. The listener is looked up on delivery, and one removed by then is not called.
void RemoteTransferService::endSoon(quint64 id, const QString &reason)
{
    QMetaObject::invokeMethod(this, [this, id, reason] {
        if (m_listener)
            m_listener->remoteTransferEnded(id, false, reason);
    }, Qt::QueuedConnection);
}

void RemoteTransferService::pause(quint64 id, bool paused)
{
    if (const auto job = m_jobs.value(id)) {
        // This flag only feeds the "paused" note in progressOf; the transfer is told separately.
        job->paused = paused;
        job->transfer->setPaused(paused);
    }
}

void RemoteTransferService::cancel(quint64 id)
{
    if (const auto job = m_jobs.value(id)) {
        // Silences the job: neither progress nor an end is reported for it from here on. It stays
        // in m_jobs, and busy() stays true, until its thread has ended.
        job->cancelled = true;
        job->transfer->cancel();
    }
}

void RemoteTransferService::suspend(quint64 id)
{
    if (const auto job = m_jobs.value(id)) {
        job->cancelled = true;
        job->transfer->suspend();
    }
}

void RemoteTransferService::connectionChanged(bool connected)
{
    if (m_listener)
        m_listener->remoteConnectionChanged(connected);
}

RemoteTransferProgress RemoteTransferService::progressOf(const Job &job) const
{
    const oruftp::Transfer &t = *job.transfer;
    RemoteTransferProgress p;
    p.bytesDone = t.bytesDone();
    p.bytesTotal = t.bytesTotal();
    p.filesDone = t.filesDone();
    p.filesTotal = t.filesTotal();
    p.currentName = t.currentName();
    p.verifying = t.verifying();
    p.filesVerified = t.filesVerified();
    p.partialPath = job.upload ? QString::fromUtf8(t.partialPath()) : QFile::decodeName(t.partialPath());
    // At most one note is given: a retry hides a pause, and a pause hides a resume. With 250 of
    // 1000 bytes resumed it reads "resumed at 25%", rounded down; a total of 0 drops the
    // percentage, which would otherwise divide by zero.
    if (const int retry = t.retry())
        p.note = QStringLiteral("retrying (%1 of %2)").arg(retry).arg(oruftp::Transfer::kRetries);
    else if (job.paused)
        p.note = QStringLiteral("paused");
    else if (const qint64 resumed = t.resumedBytes(); resumed > 0 && p.bytesTotal > 0)
        p.note = QStringLiteral("resumed at %1%").arg(resumed * 100 / p.bytesTotal);
    else if (resumed > 0)
        p.note = QStringLiteral("resumed");
    return p;
}

// Decides whether the listener is called at all: a progress field left out of this comparison
// would not be reported when it alone changes.
static bool sameProgress(const RemoteTransferProgress &a, const RemoteTransferProgress &b)
{
    return a.bytesDone == b.bytesDone && a.bytesTotal == b.bytesTotal && a.filesDone == b.filesDone
           && a.filesTotal == b.filesTotal && a.currentName == b.currentName && a.note == b.note
           && a.verifying == b.verifying && a.filesVerified == b.filesVerified
           && a.partialPath == b.partialPath;
}

void RemoteTransferService::report()
{
    if (m_jobs.isEmpty()) {
        m_timer.stop();
        return;
    }
    // The listener may start or cancel transfers from its calls: work on a copy.
    const auto jobs = m_jobs;
    for (auto it = jobs.cbegin(); it != jobs.cend(); ++it) {
        Job &job = *it.value();
        // The copy shares its jobs with m_jobs, so one that a listener call cancelled earlier in
        // this pass is already skipped here.
        if (job.cancelled || job.cleanup)
            continue;
        const RemoteTransferProgress now = progressOf(job);
        // A paused or stalled transfer whose values stand still causes no further calls.
        if (sameProgress(now, job.last))
            continue;
        job.last = now;
        if (m_listener)
            m_listener->remoteTransferProgress(it.key(), now);
    }
}

void RemoteTransferService::finished(quint64 id)
{
    // Taken out before the listener is called, so busy() and the calls by id already treat the job
    // as gone, while the local pointer keeps it alive to the end of this method.
    const auto job = m_jobs.take(id);
    if (!job)
        return;
    // The signal is sent shortly before the thread has really stopped, and destroying a QThread
    // that still runs aborts the program.
    job->thread->wait();
    if (job->cancelled || !m_listener)
        return;
    if (job->cleanup) {
        m_listener->remoteTransferEnded(id, job->ok, job->ok ? QString() : job->transfer->error());
        return;
    }
    // Whatever moved since the last tick is sent first, so the listener has the final counts
    // before it hears of the end.
    const RemoteTransferProgress last = progressOf(*job);
    if (!sameProgress(last, job->last))
        m_listener->remoteTransferProgress(id, last);
    m_listener->remoteTransferEnded(id, job->ok, job->ok ? QString() : job->transfer->error());
}

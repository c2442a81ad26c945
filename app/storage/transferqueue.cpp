/*
 * Keeps one ordered list of transfers of two kinds: plain copies, held in m_rows with their
 * workings in m_work and carried out by the CopyWorker, and TransferJob objects in m_jobs that do
 * their own work and report by signals. A copy passes through add(), a background check,
 * applyCheck(), perhaps a decision, and start(), which waits for the journal before the worker
 * gets its jobs; onWorkerFinished() and endRow() close it. Jobs that need the remote connection
 * get it one at a time from startRemoteIfIdle(). Both kinds take ids from the same counter, so one
 * id names one row whichever map holds it. A single timer polls the worker and the jobs for
 * progress and stops once nothing is left to watch.
 */
#include "transferqueue.h"

#include "automount.h"
#include "background.h"
#include "mountcheck.h"
#include "storagelog.h"
#include "copyworker.h"
#include "receptionjob.h"
#include "stickbackupjob.h"
#include "temporarynames.h"
#include "transferjob.h"
#include "remotejob.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace {

// Why a row was skipped, kept in the row (translated where it is shown).
constexpr const char *kTargetAsNew = QT_TRANSLATE_NOOP("TransferReasons", "받는 곳의 파일이 같거나 더 새롭습니다");
// Used when a merge leaves no file to copy; the row then ends as Skipped, not as Finished.
constexpr const char *kAllThere = QT_TRANSLATE_NOOP("TransferReasons", "모든 파일이 이미 있습니다");

bool below(const QString &path, const QString &dir)
{
    return isPathBelow(path, dir);
}

// The name brings its own leading "/": "/mnt/b" and "/a.txt" give "/mnt/b/a.txt". For the root
// folder the dir is dropped, or the result would begin with two slashes.
QString joinPath(const QString &dir, const QString &name)
{
    return (dir == QLatin1String("/") ? QString() : dir) + name;
}

} // namespace

// Takes the stick's name out of the words shown for a place: "usb Stick B/photos" loses its first
// four characters and all from the first "/", which leaves "Stick B". Other places, and a name
// that comes out empty, give the folder instead.
QString stickNameOfPlace(const QString &place, const QString &folder)
{
    if (place.startsWith(QLatin1String("usb "))) {
        const QString name = place.mid(4).section(u'/', 0, 0).trimmed();
        if (!name.isEmpty())
            return name;
    }
    return folder;
}

// Tries the scan's key first, then the words shown for the target, and falls back on the mount
// folder or, without one, the target folder.
QString receivingStickName(const TransferRequest &request)
{
    const QString name = stickNameOfKey(request.receivingKey);
    if (!name.isEmpty())
        return name;
    return stickNameOfPlace(request.toText, request.receivingRoot.isEmpty() ? request.targetDir : request.receivingRoot);
}


// Strips the trailing number and then the fixed ending of 11 characters: "Stick B USB Device2"
// becomes "Stick B USB Device" and then "Stick B". The digits have to go first, or the ending
// would not be found. The result can be empty, and receivingStickName() then looks elsewhere.
QString stickNameOfKey(QString key)
{
    while (!key.isEmpty() && key.back().isDigit())
        key.chop(1);
    if (key.endsWith(QLatin1String(" USB Device")))
        key.chop(11);
    return key.trimmed();
}

// The folder itself counts as below. The slash added to the prefix keeps "/mnt/ab" from passing as
// below "/mnt/a". Only the texts are compared: links and ".." are not resolved.
bool isPathBelow(const QString &path, const QString &dir)
{
    if (path.isEmpty() || dir.isEmpty())
        return false;
    const QString prefix = dir.endsWith(u'/') ? dir : dir + u'/';
    return path == dir || path.startsWith(prefix);
}

TransferJob::TransferJob(const TransferRow &row, QObject *parent)
    : QObject(parent)
    , m_row(row)
{
}

// 500 of 1000 bytes give 50; 1000 of 1000 still give 99 until the state is Finished. An unknown or
// zero total gives 0, which also avoids the division.
int TransferRow::percent() const
{
    if (state == State::Finished)
        return 100;
    if (bytesTotal <= 0)
        return 0;
    // 100 only once the data is on the device.
    return int(qMin<qint64>(99, bytesDone * 100 / bytesTotal));
}

// Unlike percent() this may reach 100 while the row is still running, since it measures only the
// reading back.
int TransferRow::verifyPercent() const
{
    if (verifyTotal <= 0)
        return 0;
    return int(qBound(qint64(0), verifyDone * 100 / verifyTotal, qint64(100)));
}

TransferQueue::TransferQueue(QObject *parent)
    : TransferQueue(std::make_unique<CopyWorker>(), parent)
{
}

TransferQueue::TransferQueue(std::unique_ptr<CopyWorker> worker, QObject *parent)
    : QObject(parent)
    , m_worker(std::move(worker))
{
    connect(m_worker.get(), &CopyWorker::finished, this, &TransferQueue::onWorkerFinished);
    connect(&m_cleanups, &RemoteCleanups::listChanged, this, &TransferQueue::remoteCleanupsChanged);
    connect(&m_cleanups, &RemoteCleanups::rowNote, this, &TransferQueue::noteCleanup);
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &TransferQueue::tick);
    // Time base of the speed samples; only differences between its readings are used.
    m_clock.start();
}

// The listeners are taken off first, so neither the remote side nor the reception source can call
// into a queue that is going.
TransferQueue::~TransferQueue()
{
    if (m_remote)
        m_remote->setRemoteTransferListener(nullptr);
    if (m_receptionSource)
        m_receptionSource->setReceptionListener(nullptr);
    // Jobs stop before the queue they report to goes (a backup's thread is waited for).
    for (auto &[id, job] : m_jobs) {
        // Without this a job that ends inside cancel() would run jobFinished(), which starts other
        // jobs and emits signals from a queue being destroyed.
        disconnect(job.get(), nullptr, this, nullptr);
        if (job->row().active())
            job->cancel(TransferJob::Stop::ForShutdown);
    }
    m_jobs.clear();
}

// The old remote loses its listener before the new one gets it, so only one can report here. Null
// is accepted and leaves the queue without a connection.
void TransferQueue::setRemote(RemoteTransferInterface *remote)
{
    if (m_remote)
        m_remote->setRemoteTransferListener(nullptr);
    m_remote = remote;
    m_cleanups.setRemote(remote);
    if (m_remote)
        m_remote->setRemoteTransferListener(this);
}

// The pointer leads into the row's own storage and holds only while the row is listed. Null means
// the id is unknown, for example because the row was removed.
const TransferRow *TransferQueue::row(int id) const
{
    const auto it = m_rows.find(id);
    if (it != m_rows.end())
        return &it->second;
    const TransferJob *job = jobOf(id);
    return job ? &job->row() : nullptr;
}

TransferJob *TransferQueue::jobOf(int id) const
{
    const auto it = m_jobs.find(id);
    return it == m_jobs.end() ? nullptr : it->second.get();
}

const TransferJob *TransferQueue::job(int id) const
{
    return jobOf(id);
}

// Takes the job over and lists it. The connections carry the id, not the pointer, so each report
// looks the job up afresh.
int TransferQueue::addJob(std::unique_ptr<TransferJob> job)
{
    const int id = m_nextId++;
    TransferJob *added = job.get();
    added->m_row.id = id;
    added->m_queue = this;
    if (!added->m_row.queuedAt.isValid())
        added->m_row.queuedAt = QDateTime::currentDateTime();
    connect(added, &TransferJob::changed, this, [this, id] { changed(id); });
    connect(added, &TransferJob::finished, this, [this, id](const JobOutcome &outcome) { jobFinished(id, outcome); });
    connect(added, &TransferJob::decisionNeeded, this, [this, id] { emit decisionNeeded(id); });
    m_jobs.emplace(id, std::move(job));
    m_order.append(id);
    // Told before the job starts, so listeners know the row by the time its first change or its
    // end is reported.
    emit rowAdded(id);
    // A job restored with its outcome is listed but not run again.
    if (added->row().active())
        startJob(*added);
    emit queueChanged();
    return id;
}

// Shared by the first run and by retry(). The state is set before start(), so whatever the job
// makes of it in there stands, and the old speed samples go, so the new run is not measured
// against the last one's bytes.
void TransferQueue::startJob(TransferJob &job)
{
    job.m_row.state = TransferRow::State::Waiting;
    m_jobSamples.erase(job.row().id);
    if (!m_tick.isActive())
        m_tick.start();
    job.start();
    changed(job.row().id);
}

// Closes a job's row, as endRow() does for a copy. A second report for a row that has ended is
// dropped by the first test, so an outcome is written once per run.
void TransferQueue::jobFinished(int id, const JobOutcome &outcome)
{
    TransferJob *job = jobOf(id);
    if (!job || !job->row().active())
        return;
    TransferRow &row = job->m_row;
    using Error = JobOutcome::Error;
    switch (outcome.error) {
    case Error::None:
        row.state = TransferRow::State::Finished;
        break;
    case Error::Cancelled:
        row.state = TransferRow::State::Cancelled;
        break;
    case Error::Skipped:
        row.state = TransferRow::State::Skipped;
        break;
    default:
        row.state = TransferRow::State::Failed;
    }
    if (!row.startedAt.isValid() && row.state == TransferRow::State::Finished)
        row.startedAt = QDateTime::currentDateTime();
    row.reason = outcome.text;
    row.verified = outcome.verified;
    row.endedAt = QDateTime::currentDateTime();
    row.speed = 0;
    row.verifySpeed = 0;
    if (row.state == TransferRow::State::Finished) {
        // A negative total means the size was never known; the bytes counted so far then stay as
        // they are.
        if (row.bytesTotal >= 0)
            row.bytesDone = row.bytesTotal;
        row.filesDone = row.filesTotal;
    }
    m_jobSamples.erase(id);
    qCDebug(lcTransfer).noquote() << row.fromText << row.toText << row.name << int(row.state) << row.reason;
    changed(id);
    // Refused before it began: told where the queue's other refusals are.
    if (outcome.error == Error::NoSpace || outcome.error == Error::Refused)
        emit refused(outcome.text);
    // An "apply to all" answer ends with the last active row, so the next batch is asked again.
    if (!hasActive())
        m_hasPolicy = false;
    updateRemotePending();
    startRemoteIfIdle();
    emit queueChanged();
}

// Lets reports that carry only the remote side's id find their row. The timer is started here
// because those reports are drawn on its tick.
void TransferQueue::bindRemote(quint64 remoteId, int id)
{
    m_rowOfRemote.insert(remoteId, id);
    if (!m_tick.isActive())
        m_tick.start();
}

void TransferQueue::remoteLaneChanged()
{
    updateRemotePending();
    startRemoteIfIdle();
    emit queueChanged();
}

// What other rows still have to write to one file system: two rows with 300 and 200 bytes left
// give 500. Device 0 stands for unknown and holds nothing. As except, -1 matches no row, so all
// are counted.
qint64 TransferQueue::reservedOn(quint64 device, int except) const
{
    qint64 held = 0;
    for (const auto &[fs, bytes] : reservations(except)) {
        if (fs == device && device != 0)
            held += bytes;
    }
    return held;
}

// Without a journal the step runs at once, inside this call. With one it runs later, and the guard
// drops it if the context object was destroyed in between.
void TransferQueue::whenJournaled(QObject *context, std::function<void()> then)
{
    if (!m_writeAhead) {
        then();
        return;
    }
    m_writeAhead([guard = QPointer<QObject>(context), then = std::move(then)] {
        if (guard)
            then();
    });
}

void TransferQueue::addBackup(const BackupRequest &request)
{
    auto job = std::make_unique<StickBackupJob>(request, m_devices);
    // Two runs into one mirror at once would each take the other's files for their own.
    for (const int id : std::as_const(m_order)) {
        const TransferRow *other = row(id);
        // Plain copies are compared too, not only backups. An ended row with the same target does
        // not stand in the way.
        if (other && other->active() && other->target == job->row().target) {
            const QString why = StickBackupJob::alreadyQueuedText(job->row().target);
            qCInfo(lcTransfer).noquote() << "refused:" << why;
            emit refused(why);
            return;
        }
    }
    addJob(std::move(job));
}

// A remote request becomes a row at once, or is refused when there is no connection. A plain copy
// gets its row only in applyCheck(), so a refused one is reported but never listed.
void TransferQueue::add(const TransferRequest &request)
{
    if (std::unique_ptr<RemoteJob> job = makeRemoteJob(request)) {
        if (!m_remote || !m_remote->remoteConnected()) {
            emit refused(QCoreApplication::translate("TransferReasons", "FTP 서버에 연결되어 있지 않습니다."));
            return;
        }
        addJob(std::move(job));
        return;
    }
    // The -1 marks a request without a row yet. The serial lets the check's answer be matched to
    // this very request.
    m_pending.push_back({-1, request, m_nextSerial++});
    emit queueChanged();
    checkNext();
}

const TransferRequest *TransferQueue::request(int id) const
{
    if (const TransferJob *job = jobOf(id))
        return job->transferRequest();
    const auto it = m_work.find(id);
    return it == m_work.end() ? nullptr : &it->second.request;
}

// True only for a copy found to have no conflict or given a new name by "keep both". Rows run by a
// job answer false here, since they have no entry in m_work.
bool TransferQueue::targetWasFree(int id) const
{
    const auto it = m_work.find(id);
    return it != m_work.end() && it->second.targetFree;
}

std::optional<TransferQueue::Choice> TransferQueue::decision(int id) const
{
    if (const TransferJob *job = jobOf(id))
        return job->decision();
    const auto it = m_work.find(id);
    if (it == m_work.end() || !it->second.hasChoice)
        return std::nullopt;
    return it->second.choice;
}

// Lists a row from an earlier run. An ended one keeps its outcome; one that was waiting or running
// starts over with its counters at zero and passes the check again, keeping the operator's answer
// if there was one.
int TransferQueue::restoreRow(const TransferRow &saved, const TransferRequest &request,
                              std::optional<Choice> decision)
{
    if (std::unique_ptr<RemoteJob> job = restoreRemoteJob(saved, request, decision))
        return addJob(std::move(job));
    const int id = m_nextId++;
    TransferRow row = saved;
    row.id = id;
    const bool again = row.active();
    if (again) {
        row.state = TransferRow::State::Waiting;
        row.reason.clear();
        row.bytesDone = 0;
        row.filesDone = 0;
        row.speed = 0;
    }
    RowWork &rowWork = m_work[id];
    rowWork.request = request;
    rowWork.hasChoice = decision.has_value();
    // The fallback value is never acted on: hasChoice says whether there was a decision at all.
    rowWork.choice = decision.value_or(Choice::Replace);
    m_rows.emplace(id, row);
    m_order.append(id);
    emit rowAdded(id);
    if (again)
        requeue(id);
    emit queueChanged();
    return id;
}

bool TransferQueue::targetTaken(const QString &path) const
{
    // exists() follows links and says no for one whose target is gone; isSymLink() still finds
    // that name occupied.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return true;
    // A queued row may not have written anything yet, so its name is taken although the disk does
    // not show it.
    for (const auto &[id, row] : m_rows) {
        if (row.active() && row.target == path)
            return true;
    }
    return false;
}

// Runs one check at a time, each seeing the targets and reservations the ones before it left. The
// request stays at the front of m_pending while it is checked, so activeCount() and
// usesDirectory() still see it.
void TransferQueue::checkNext()
{
    if (m_checking || m_pending.empty())
        return;
    m_checking = true;
    const Pending &pending = m_pending.front();
    // Everything the check needs is copied here, because it runs in the background while the queue
    // goes on changing.
    CheckInput input;
    input.source = pending.request.source;
    input.target = joinPath(pending.request.targetDir, pending.request.name);
    input.freeSpace = m_freeSpace;
    input.receivingRoot = pending.request.receivingRoot;
    input.leftoverPrefix = pending.request.leftoverPrefix;
    for (const auto &[id, row] : m_rows) {
        // A row being checked again is left out, or it would find its own target claimed by
        // itself.
        if (row.active() && id != pending.rowId)
            input.queuedTargets.append(row.target);
    }
    input.reserved = reservations(pending.rowId);
    const quint64 serial = pending.serial;
    runInBackground(this, [input] { return checkTransfer(input); },
                    [this, serial](const CheckResult &result) {
                        m_checking = false;
                        // stopAll() dropped the request meanwhile: its answer is for nothing.
                        if (m_pending.empty() || m_pending.front().serial != serial) {
                            // The flag is already down, so the request now at the front gets its
                            // own check.
                            checkNext();
                            return;
                        }
                        // A copy, since the pop destroys the entry that applyCheck() still reads.
                        const Pending done = m_pending.front();
                        m_pending.pop_front();
                        applyCheck(done, result);
                        checkNext();
                        emit queueChanged();
                    });
}

// Turns the check's answer into a refused request, a parked row, a started copy or a question to
// the operator. The same path serves new requests, retried rows and rows whose stick came back.
void TransferQueue::applyCheck(const Pending &pending, const CheckResult &result)
{
    if (pending.rowId >= 0) {
        const auto it = m_rows.find(pending.rowId);
        if (it == m_rows.end() || it->second.state != TransferRow::State::Waiting)
            return;   // cancelled or removed while it was checked
    }
    if (result.refused) {
        qCInfo(lcTransfer).noquote() << "refused:" << pending.request.source << result.message;
        // An existing row keeps its place and shows the reason; a new request has no row and
        // leaves only the signal.
        if (pending.rowId >= 0)
            endRow(m_rows[pending.rowId], TransferRow::State::Failed, result.message);
        emit refused(result.message);
        return;
    }
    int id = pending.rowId;
    const bool fresh = id < 0;
    if (fresh) {
        id = m_nextId++;
        TransferRow row;
        row.id = id;
        row.senderSide = QStringLiteral("usb");
        row.receiverSide = QStringLiteral("usb");
        row.queuedAt = QDateTime::currentDateTime();
        m_rows.emplace(id, row);
        m_work[id].request = pending.request;
        m_order.append(id);
    }
    TransferRow &row = m_rows[id];
    RowWork &rowWork = work(id);
    const TransferRequest &request = pending.request;
    row.name = request.name;
    row.source = request.source;
    row.target = joinPath(request.targetDir, request.name);
    row.fromText = request.fromText;
    row.toText = request.toText;
    row.folder = result.folder;
    row.bytesTotal = result.bytesTotal;
    row.filesTotal = result.filesTotal;
    row.sourceMtime = result.sourceMtime;
    row.conflictQueued = result.conflictQueued;
    row.existingSize = result.existingSize;
    row.existingMtime = result.existingMtime;
    row.clashes = result.clashes;
    rowWork.entries = result.entries;
    rowWork.device = result.device;
    // Running totals at which each file ends: sizes 10, 20 and 5 give 10, 30 and 35. tick() reads
    // from them how many files are complete. Folders add nothing, and an earlier check's list has
    // to be cleared first.
    rowWork.fileEnds.clear();
    qint64 sum = 0;
    for (const CheckedEntry &entry : result.entries) {
        if (!entry.folder)
            rowWork.fileEnds.push_back(sum += entry.size);
    }
    // Only now are the fields filled, so a listener that reads the row at once finds its name and
    // sizes.
    if (fresh)
        emit rowAdded(id);
    // Leaves before the leftover prefix is cleared, so the check made when the stick is back still
    // gets it.
    if (result.notMounted) {
        park(id, QString());
        return;
    }
    rowWork.request.leftoverPrefix.clear();   // removed by the check

    if (!result.conflict) {
        // Noted before start(), so it is already set when the write-ahead hook runs.
        rowWork.targetFree = true;
        start(id, {{row.source, row.target, row.bytesTotal}});
        return;
    }
    // The row's own earlier answer comes first, then the one given for all; only without either is
    // the operator asked.
    if (rowWork.hasChoice) {
        settle(id, rowWork.choice);   // a retried row keeps its decision
    } else if (m_hasPolicy) {
        settle(id, m_policy);
    } else {
        row.state = TransferRow::State::NeedsDecision;
        changed(id);
        emit decisionNeeded(id);
    }
}

// With applyToAll the answer is kept before any row is settled: it also serves requests still
// being checked, and endRow() clears it again if settling ends the last active row.
void TransferQueue::decide(int id, Choice choice, bool applyToAll)
{
    if (applyToAll) {
        m_hasPolicy = true;
        m_policy = choice;
    }
    // The state is looked at again for each row, so the row settled first is passed over when the
    // loop below meets it.
    auto settleIfAsked = [this, choice](int id) {
        if (TransferJob *job = jobOf(id)) {
            if (job->row().state == TransferRow::State::NeedsDecision)
                job->decide(choice);
            return;
        }
        const auto it = m_rows.find(id);
        if (it != m_rows.end() && it->second.state == TransferRow::State::NeedsDecision)
            settle(id, choice);
    };
    settleIfAsked(id);
    if (!applyToAll)
        return;
    // Walks a copy of the order, as settling emits signals whose receivers may change the list.
    for (int other : QList<int>(m_order))
        settleIfAsked(other);
}

// Carries out a decision on a name conflict. A file is settled as a whole, and so is a folder
// whose name another queued row claims; a folder that meets one on the disk is merged file by
// file, unless it is simply to replace.
void TransferQueue::settle(int id, Choice choice)
{
    TransferRow &row = m_rows[id];
    RowWork &rowWork = work(id);
    // Kept with the row, so a later check of it does not ask again.
    rowWork.hasChoice = true;
    rowWork.choice = choice;
    row.state = TransferRow::State::Waiting;
    auto taken = [this](const QString &path) { return targetTaken(path); };

    if (!row.folder || row.conflictQueued) {
        switch (choice) {
        case Choice::Skip:
            endRow(row, TransferRow::State::Skipped);
            return;
        case Choice::ReplaceIfNewer:
            // Equal times count as not newer and are skipped. Where the conflict is with a queued
            // row there is no file time to compare, so the copy goes ahead.
            if (!row.conflictQueued && row.sourceMtime <= row.existingMtime) {
                endRow(row, TransferRow::State::Skipped, QString::fromUtf8(kTargetAsNew));
                return;
            }
            break;
        case Choice::KeepBoth:
            // The new name has to be free on the disk and among the active rows, since two waiting
            // copies could otherwise settle on the same one.
            row.target = keepBothName(joinPath(rowWork.request.targetDir, row.name), taken);
            rowWork.targetFree = true;
            break;
        case Choice::Replace:
            break;
        }
        start(id, {{row.source, row.target, row.bytesTotal}});
        return;
    }

    // A folder that merges into one of the same name.
    if (choice == Choice::Replace) {
        // One job for the whole tree, with the totals the check found.
        start(id, {{row.source, row.target, row.bytesTotal}});
        return;
    }
    const QString target = row.target;
    // The plan asks for names relative to the folder, so the callback puts the target in front
    // before looking them up.
    const MergePlan plan = planMerge(rowWork.entries, choice,
                                     [&](const QString &below) { return targetTaken(target + below); });
    std::vector<Job> jobs;
    for (const MergeStep &step : plan.steps)
        jobs.push_back({row.source + step.from, row.target + step.to, step.bytes});
    // Files left out must not count: the file ends and totals become the plan's, so progress is
    // measured against what is really copied.
    rowWork.fileEnds = plan.fileEnds;
    row.bytesTotal = plan.bytes;
    row.filesTotal = plan.files;
    if (jobs.empty()) {
        endRow(row, TransferRow::State::Skipped, QString::fromUtf8(kAllThere));
        return;
    }
    start(id, jobs);
}

// Hands the row's jobs to the worker, at once without a journal, otherwise when the journal
// reports back. The two counters set here decide in endRow() whether the row counts as verified.
void TransferQueue::start(int id, const std::vector<Job> &jobs)
{
    TransferRow &row = m_rows[id];
    RowWork &rowWork = work(id);
    row.state = TransferRow::State::Waiting;
    rowWork.jobCount = int(jobs.size());
    rowWork.verifiedJobs = 0;
    if (!m_writeAhead) {
        enqueueJobs(id, jobs);
        return;
    }
    // Nothing is written on the stick before the journal names what will be written.
    const quint64 serial = m_nextStartSerial++;
    // Tells this start from a later one. If the row is cancelled and started again while the
    // journal is being written, the first callback still carries, say, 4 while the row holds 5,
    // and does nothing.
    rowWork.startSerial = serial;
    rowWork.awaitingJournal = true;
    changed(id);
    m_writeAhead([this, id, serial, jobs] {
        const auto it = m_rows.find(id);
        if (it == m_rows.end() || it->second.state != TransferRow::State::Waiting)
            return;   // cancelled meanwhile
        RowWork &waiting = work(id);
        if (!waiting.awaitingJournal || waiting.startSerial != serial)
            return;
        // Cleared before the jobs are queued, so the same callback cannot queue them twice.
        waiting.awaitingJournal = false;
        enqueueJobs(id, jobs);
    });
}

// Records each worker job in both directions: from job to row, for progress and results, and from
// row to jobs, for cancelling. The byte count is kept to be credited when the job ends.
void TransferQueue::enqueueJobs(int id, const std::vector<Job> &jobs)
{
    RowWork &rowWork = work(id);
    for (const Job &job : jobs) {
        const int queued = m_worker->enqueue(job.source, job.target, rowWork.request.receivingRoot);
        m_rowOfJob.insert(queued, id);
        rowWork.jobs.append(queued);
        rowWork.jobBytes.insert(queued, job.bytes);
    }
    if (!m_tick.isActive())
        m_tick.start();
    changed(id);
    emit queueChanged();
}

// Offers the connection to the waiting jobs. It can be called at any time: it does nothing while
// paused or while a job holds the connection.
void TransferQueue::startRemoteIfIdle()
{
    if (m_paused)
        return;
    if (!m_remote || !m_remote->remoteConnected()) {
        // Rows from before a restart wait for the client page to connect.
        for (auto &[id, job] : m_jobs) {
            // Ended rows are not told, so their outcome stays as it was.
            if (job->row().active())
                job->remoteDisconnected();
        }
        return;
    }
    for (const auto &[id, job] : m_jobs) {
        if (job->holdsRemote())
            return;   // one remote transfer at a time; the others wait their turn
    }
    // Goes by the list's order, not the map's, so the row that stands first is asked first. A job
    // that declines is passed over and the first to accept ends the search.
    for (int id : std::as_const(m_order)) {
        TransferJob *job = jobOf(id);
        if (job && job->row().active() && job->takeRemoteTurn())
            return;
    }
}

// Sends an existing row through the check again, or parks it when one of its sticks is not there.
void TransferQueue::requeue(int id)
{
    if (const QString stick = missingStick(id); !stick.isEmpty()) {
        park(id, stick);
        return;
    }
    m_pending.push_back({id, work(id).request, m_nextSerial++});
    checkNext();
}

// Leaves a row waiting for a stick, with the stick's name in its reason. Only rows marked as
// parked are taken up again by setDevices().
void TransferQueue::park(int id, const QString &stick)
{
    TransferRow &row = m_rows[id];
    RowWork &rowWork = work(id);
    QString name = stick.isEmpty() ? missingStick(id) : stick;
    // The last scan may still list the stick although the copy found it gone; missingStick() then
    // has nothing to name, and the receiving stick's name is used.
    if (name.isEmpty())
        name = receivingStickName(rowWork.request);
    row.state = TransferRow::State::Waiting;
    row.reason = QLatin1String(kWaitingFor) + name;
    row.speed = 0;
    rowWork.parked = true;
    rowWork.samples.clear();
    qCInfo(lcTransfer).noquote() << "transfer" << id << "waits for" << name;
    changed(id);
    emit queueChanged();
}

// Asks for the exact mount folder, not one above it. The pointer holds until the next setDevices()
// replaces the list.
const KnownDevice *TransferQueue::deviceMountedAt(const QString &dir) const
{
    for (const KnownDevice &device : m_devices) {
        if (!dir.isEmpty() && device.mountDir == dir)
            return &device;
    }
    return nullptr;
}

// Names the stick a copy has to wait for, or gives an empty text when both are there. The
// receiving stick is looked at first, so it is the one named if both are missing.
QString TransferQueue::missingStick(int id) const
{
    const auto rowIt = m_rows.find(id);
    const auto workIt = m_work.find(id);
    if (rowIt == m_rows.end() || workIt == m_work.end())
        return {};
    const TransferRow &row = rowIt->second;
    const TransferRequest &request = workIt->second.request;
    // Before the first scan nothing is known about the sticks. A row from an earlier run waits for
    // the scan, while a new request is let through.
    if (!m_devicesKnown)
        return request.restored ? receivingStickName(request) : QString();
    // Another stick may now be mounted in the same folder. The UUIDs decide if both sides have
    // one, otherwise the names in the keys; with neither to go by, the folder alone is enough.
    const KnownDevice *device = deviceMountedAt(request.receivingRoot);
    bool same = device != nullptr;
    if (same && !request.receivingUuid.isEmpty() && !device->uuid.isEmpty())
        same = device->uuid == request.receivingUuid;
    else if (same && !request.receivingKey.isEmpty())   // its position in the scan may differ
        same = stickNameOfKey(device->key) == stickNameOfKey(request.receivingKey);
    // A row of an earlier run always names its stick's mount folder.
    if (request.receivingRoot.isEmpty() ? request.restored : !same)
        return receivingStickName(request);
    // The source only has to lie on some mounted stick of the scan; its identity is not compared.
    bool known = false;
    for (const KnownDevice &device : m_devices)
        known = known || below(row.source, device.mountDir);
    if (!known)
        return stickNameOfPlace(row.fromText, QFileInfo(row.source).path());
    return {};
}

std::vector<std::pair<quint64, qint64>> TransferQueue::reservations(int except) const
{
    // One ledger for every row that writes to a stick: what it still has to write.
    std::vector<std::pair<quint64, qint64>> held;
    for (const auto &[id, row] : m_rows) {
        if (!row.active() || id == except)
            continue;
        // at() relies on each entry in m_rows having its partner in m_work; the two are added and
        // erased together.
        const RowWork &rowWork = m_work.at(id);
        qint64 total = row.bytesTotal;
        if (total < 0)
            total = rowWork.request.bytes;
        // Of 1000 bytes with 300 done, 700 are held. A row whose device or size is unknown holds
        // nothing, and a count past the total is taken as 0, not as room given back.
        if (rowWork.device != 0 && total > 0)
            held.emplace_back(rowWork.device, qMax<qint64>(0, total - row.bytesDone));
    }
    for (const auto &[id, job] : m_jobs) {
        if (!job->row().active() || id == except)
            continue;
        const TransferJob::Reservation reservation = job->reservation();
        if (reservation.device != 0 && reservation.bytes > 0)
            held.emplace_back(reservation.device, reservation.bytes);
    }
    return held;
}

// Takes in a new scan. Parked copies whose sticks are back go through the check again instead of
// straight to the worker, because the conflicts and free space found earlier may no longer be
// true.
void TransferQueue::setDevices(const QList<KnownDevice> &devices)
{
    m_devices.clear();
    for (const KnownDevice &device : devices) {
        // Devices without a mount folder are dropped, so the code that searches the list can rely
        // on there being one.
        if (!device.mountDir.isEmpty())
            m_devices.append(device);
    }
    m_devicesKnown = true;
    for (int id : QList<int>(m_order)) {
        if (TransferJob *job = jobOf(id)) {
            if (job->row().active())
                job->devicesChanged();
            continue;
        }
        const auto it = m_rows.find(id);
        if (it == m_rows.end() || it->second.state != TransferRow::State::Waiting)
            continue;
        RowWork &rowWork = work(id);
        if (!rowWork.parked)
            continue;
        const QString stick = missingStick(id);
        if (!stick.isEmpty()) {
            // Parked anew because the missing stick may be another one now: the receiver is back,
            // say, and the sender is not.
            park(id, stick);
            continue;
        }
        rowWork.parked = false;
        it->second.reason.clear();
        changed(id);
        m_pending.push_back({id, rowWork.request, m_nextSerial++});
    }
    // Called once after the loop, when all rows that came back are in line.
    checkNext();
    startRemoteIfIdle();
    emit queueChanged();
}

// Books the end of one worker job. A row can have several, so it finishes only with the last one,
// while the first failure ends it.
void TransferQueue::onWorkerFinished(int workerId, const JobOutcome &outcome)
{
    const auto it = m_rowOfJob.find(workerId);
    if (it == m_rowOfJob.end())
        return;   // cancelled by the queue: the row has ended already
    const int id = it.value();
    m_rowOfJob.erase(it);
    TransferRow &row = m_rows[id];
    RowWork &rowWork = work(id);
    rowWork.jobs.removeAll(workerId);
    if (outcome.ok()) {
        rowWork.verifiedJobs += outcome.verified ? 1 : 0;
        // Jobs of 100 and 50 bytes bring this to 100 and then 150; in between, tick() adds the
        // running job's bytes to it. The larger value is kept below, so the bar does not step
        // back.
        rowWork.bytesEnded += rowWork.jobBytes.take(workerId);
        row.bytesDone = qMax(row.bytesDone, rowWork.bytesEnded);
        if (rowWork.jobs.isEmpty() && row.active())
            endRow(row, TransferRow::State::Finished);
        return;
    }
    // One copy of the row failed: the rest of it stops.
    for (int job : std::as_const(rowWork.jobs)) {
        // Dropping the job from the map as well makes its own report of the cancellation end at
        // the test above.
        m_worker->cancel(job);
        m_rowOfJob.remove(job);
    }
    rowWork.jobs.clear();
    if (!row.active())
        return;
    if (outcome.error == JobOutcome::Error::NotMounted) {
        // The stick went from its folder: the row waits for it rather than failing.
        row.bytesDone = 0;
        rowWork.bytesEnded = 0;
        rowWork.jobBytes.clear();
        park(id, QString());
        return;
    }
    if (outcome.error == JobOutcome::Error::Cancelled)
        endRow(row, TransferRow::State::Cancelled);
    else
        endRow(row, TransferRow::State::Failed, outcome.text);
}

// The one place where a copy's row gets its outcome. It also tidies up for the whole queue, giving
// the remote jobs another chance to start.
void TransferQueue::endRow(TransferRow &row, TransferRow::State state, const QString &reason)
{
    // A transfer that ended between two looks at the worker still began.
    if (!row.startedAt.isValid() && (state == TransferRow::State::Finished || state == TransferRow::State::Failed))
        row.startedAt = QDateTime::currentDateTime();
    row.state = state;
    row.reason = reason;
    row.endedAt = QDateTime::currentDateTime();
    row.speed = 0;
    RowWork &rowWork = work(row.id);
    rowWork.samples.clear();
    rowWork.parked = false;
    if (state == TransferRow::State::Finished) {
        // Verified only if each of the row's jobs was; the first test keeps a row without such a
        // job from passing as 0 of 0.
        row.verified = rowWork.verifiedJobs > 0 && rowWork.verifiedJobs >= rowWork.jobCount;
        if (row.bytesTotal >= 0)
            row.bytesDone = row.bytesTotal;
        row.filesDone = row.filesTotal;
    }
    qCDebug(lcTransfer).noquote() << row.senderSide << row.receiverSide << row.name << int(state) << reason;
    // After this signal the row is not read again, as a receiver may have it removed.
    changed(row.id);
    if (!hasActive())
        m_hasPolicy = false;   // "apply to all" holds for this queue only
    updateRemotePending();
    startRemoteIfIdle();
    emit queueChanged();
}

// Does one of two things: an active row is cancelled and stays in the list, an ended one is
// removed. Getting rid of a running row therefore takes two calls.
void TransferQueue::cancelOrRemove(int id)
{
    if (const auto job = m_jobs.find(id); job != m_jobs.end()) {
        if (job->second->row().active()) {
            // The row is not ended here; its outcome comes through the job's finished signal.
            job->second->cancel(TransferJob::Stop::Cancel);
            return;
        }
        // It may be telling its end right now: it goes once that is done (or with the queue).
        TransferJob *ended = job->second.release();
        disconnect(ended, nullptr, this, nullptr);
        ended->setParent(this);
        ended->deleteLater();
        m_jobs.erase(job);
        m_jobSamples.erase(id);
        m_order.removeAll(id);
        emit rowRemoved(id);
        emit queueChanged();
        return;
    }
    const auto it = m_rows.find(id);
    if (it == m_rows.end())
        return;
    TransferRow &row = it->second;
    if (row.ended()) {
        m_order.removeAll(id);
        m_rows.erase(it);
        m_work.erase(id);
        emit rowRemoved(id);
        emit queueChanged();
        return;
    }
    RowWork &rowWork = work(id);
    for (int job : std::as_const(rowWork.jobs)) {
        m_worker->cancel(job);
        m_rowOfJob.remove(job);
    }
    rowWork.jobs.clear();
    // The journal's callback may still be on its way; with the flag down it queues nothing, even
    // if the row has been started anew.
    rowWork.awaitingJournal = false;
    endRow(row, TransferRow::State::Cancelled);
}

// How the delete of a cancelled row's temporary file goes, in the row's words.
void TransferQueue::noteCleanup(int id, const QString &note)
{
    TransferRow *row = nullptr;
    if (TransferJob *job = jobOf(id))
        row = &job->m_row;
    else if (const auto it = m_rows.find(id); it != m_rows.end())
        row = &it->second;
    // A row that was retried or removed meanwhile keeps its own words, and a note it already shows
    // causes no signal.
    if (!row || row->state != TransferRow::State::Cancelled || row->reason == note)
        return;
    row->reason = note;
    changed(id);
}

QList<RemoteCleanup> TransferQueue::remoteCleanups() const
{
    return m_cleanups.list();
}

void TransferQueue::restoreRemoteCleanup(const RemoteCleanup &cleanup)
{
    // The cancelled row it belongs to tells how it went, if it is still listed.
    int rowId = -1;
    for (const auto &[id, job] : m_jobs) {
        if (job->leftRemoteCleanup(cleanup))
            rowId = id;
    }
    // Restored even when no row matches: -1 means that nobody is told how it went.
    m_cleanups.restore(cleanup, rowId);
}

// Puts an ended row back to the start in its old place in the list. The request and any decision
// are kept; counters, times and the notes of the last attempt are reset.
void TransferQueue::retry(int id)
{
    if (TransferJob *job = jobOf(id)) {
        if (job->row().active() || !job->canRetry())
            return;
        TransferRow &row = job->m_row;
        row.reason.clear();
        row.bytesDone = 0;
        row.filesDone = 0;
        row.verified = false;
        row.startedAt = QDateTime();
        row.endedAt = QDateTime();
        startJob(*job);
        emit queueChanged();
        return;
    }
    const auto it = m_rows.find(id);
    if (it == m_rows.end() || !canRetry(it->second))
        return;
    TransferRow &row = it->second;
    RowWork &rowWork = work(id);
    row.state = TransferRow::State::Waiting;
    row.reason.clear();
    row.partial.clear();
    row.bytesDone = 0;
    row.filesDone = 0;
    row.speed = 0;
    row.startedAt = QDateTime();
    row.endedAt = QDateTime();
    rowWork.jobs.clear();
    rowWork.jobBytes.clear();
    rowWork.bytesEnded = 0;
    rowWork.samples.clear();
    // What the last attempt found no longer counts, as it may have left something under that name.
    // The new check decides afresh.
    rowWork.targetFree = false;
    rowWork.awaitingJournal = false;
    changed(id);
    requeue(id);
    emit queueChanged();
}

// A job decides for itself whether it can run again. Of the copies, only failed and cancelled ones
// can, not skipped or finished ones.
bool TransferQueue::canRetry(const TransferRow &row) const
{
    if (const TransferJob *job = jobOf(row.id))
        return !row.active() && job->canRetry();
    return row.state == TransferRow::State::Failed || row.state == TransferRow::State::Cancelled;
}

void TransferQueue::retryFailed()
{
    for (int id : QList<int>(m_order)) {
        const TransferRow *row = this->row(id);
        if (row && row->state == TransferRow::State::Failed)
            retry(id);
    }
}

// Removes the ended rows except the failed ones, which stay so that they can still be retried. As
// the rows chosen have ended, cancelOrRemove() removes them.
void TransferQueue::clearEnded()
{
    for (int id : QList<int>(m_order)) {
        const TransferRow *row = this->row(id);
        if (!row)
            continue;
        const TransferRow::State state = row->state;
        if (state == TransferRow::State::Finished || state == TransferRow::State::Skipped
            || state == TransferRow::State::Cancelled)
            cancelOrRemove(id);
    }
}

void TransferQueue::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    m_paused = paused;
    m_worker->setPaused(paused);
    for (auto &[id, row] : m_rows) {
        if (!row.active())
            continue;
        // Old samples would count the idle time of the pause as slow copying once the row goes on.
        work(id).samples.clear();
        row.speed = 0;
        changed(id);
    }
    for (auto &[id, job] : m_jobs) {
        if (!job->row().active())
            continue;
        job->setPaused(paused);
        m_jobSamples.erase(id);
        job->m_row.speed = 0;
        changed(id);
    }
    // While paused no remote job was given a turn, so resuming has to offer one.
    startRemoteIfIdle();
    emit queueChanged();
}

bool TransferQueue::hasActive() const
{
    return activeCount() > 0;
}

// Requests still to be checked count as well, so the queue is not taken for idle, nor an "apply to
// all" answer dropped, while one is waiting.
int TransferQueue::activeCount() const
{
    int count = int(m_pending.size());
    for (const auto &[id, row] : m_rows)
        count += row.active() ? 1 : 0;
    for (const auto &[id, job] : m_jobs)
        count += job->row().active() ? 1 : 0;
    return count;
}

void TransferQueue::stopAll()
{
    // Sent before anything is touched, so receivers still see the rows as they were running.
    emit stoppingAll();
    m_pending.clear();   // a check still running finds nothing to apply
    for (int id : QList<int>(m_order)) {
        if (TransferJob *job = jobOf(id)) {
            if (job->row().active())
                job->cancel(TransferJob::Stop::ForShutdown);
            continue;
        }
        if (m_rows[id].active())
            cancelOrRemove(id);
    }
    m_worker->setPaused(false);   // a paused copy has to see its cancellation
}

// Tells whether a folder is still needed. The worker is asked first, as it may still be busy with
// a copy whose row has already ended; waiting and parked rows count too, though they have nothing
// open.
bool TransferQueue::usesDirectory(const QString &dir) const
{
    if (m_worker->usesDirectory(dir))
        return true;
    for (const Pending &pending : m_pending) {
        if (below(pending.request.source, dir) || below(pending.request.targetDir, dir))
            return true;
    }
    for (const auto &[id, row] : m_rows) {
        if (!row.active())
            continue;
        for (const QString &path : {row.source, row.target}) {
            if (below(path, dir))
                return true;
        }
    }
    for (const auto &[id, job] : m_jobs) {
        if (job->row().active() && job->usesDirectory(dir))
            return true;
    }
    return false;
}

void TransferQueue::withdrawDirectory(const QString &dir) { m_worker->withdrawDirectory(dir); }
void TransferQueue::restoreDirectory(const QString &dir) { m_worker->restoreDirectory(dir); }

void TransferQueue::remoteTransferProgress(quint64 remoteId, const RemoteTransferProgress &progress)
{
    const auto it = m_rowOfRemote.find(remoteId);
    if (it == m_rowOfRemote.end())
        return;
    if (TransferJob *job = jobOf(it.value())) {
        job->remoteProgress(progress);
        if (!m_tick.isActive())
            m_tick.start();   // the row is redrawn on the next tick, not per report
    }
}

void TransferQueue::remoteTransferEnded(quint64 remoteId, bool ok, const QString &reason)
{
    // Deletes of leftover files end through this same call. The cleanups take the ones that are
    // theirs and only the rest is looked up among the rows.
    if (m_cleanups.ended(remoteId, ok, reason))
        return;
    const auto it = m_rowOfRemote.find(remoteId);
    if (it == m_rowOfRemote.end())
        return;
    if (TransferJob *job = jobOf(it.value()))
        job->remoteEnded(ok, reason);
}

void TransferQueue::remoteConnectionChanged(bool connected)
{
    if (!connected)
        return;
    // Leftover files are seen to before the next transfer is given its turn.
    m_cleanups.startAll();
    startRemoteIfIdle();
}

// Reads the worker's progress into the row it belongs to, then refreshes speeds and file counts of
// the running copies and polls the active jobs. Changes go out from here at the timer's pace, not
// with each block copied.
void TransferQueue::tick()
{
    const qint64 now = m_clock.elapsed();
    const CopyProgress progress = m_worker->progress();
    // A negative id means no copy is under way. One missing from the map was cancelled by the
    // queue and must not touch its row.
    if (progress.transfer >= 0) {
        const auto it = m_rowOfJob.find(progress.transfer);
        if (it != m_rowOfJob.end()) {
            TransferRow &row = m_rows[it.value()];
            const RowWork &rowWork = work(row.id);
            if (row.state == TransferRow::State::Waiting) {
                row.state = TransferRow::State::Sending;
                row.startedAt = QDateTime::currentDateTime();
            }
            // With 100 bytes from ended jobs and 30 of the running one the row shows 130, held to
            // the total and never below what it showed before.
            const qint64 bytes = rowWork.bytesEnded + progress.bytesDone;
            row.bytesDone = qMax(row.bytesDone, row.bytesTotal >= 0 ? qMin(bytes, row.bytesTotal) : bytes);
            // The last of the row's jobs decides what the row is doing.
            if (rowWork.jobs.size() <= 1 || progress.phase == CopyPhase::Copying) {
                // While more jobs are to follow, the flushing and checking of an earlier one is
                // not shown, or the row would flip between states with each file.
                switch (progress.phase) {
                case CopyPhase::Flushing:
                    row.state = TransferRow::State::Writing;
                    break;
                case CopyPhase::Verifying:
                    row.state = TransferRow::State::Verifying;
                    row.verifyDone = progress.bytesVerified;
                    row.verifyTotal = progress.bytesTotal;
                    break;
                default:
                    row.state = TransferRow::State::Sending;
                }
            }
        }
    }
    bool running = false;
    for (auto &[id, row] : m_rows) {
        if (row.state != TransferRow::State::Sending && row.state != TransferRow::State::Writing
            && row.state != TransferRow::State::Verifying) {
            // A waiting row keeps the timer going, because it is this poll that notices when its
            // copy begins.
            running = running || row.active();
            continue;
        }
        running = true;
        RowWork &rowWork = work(id);
        // Counts the ends already reached: with ends 10, 30 and 35 and 30 bytes done, the search
        // stops at 35 and gives 2.
        row.filesDone = row.folder
                ? int(std::upper_bound(rowWork.fileEnds.begin(), rowWork.fileEnds.end(), row.bytesDone)
                      - rowWork.fileEnds.begin())
                : 0;
        if (!m_paused)
            updateRate(row, rowWork.samples, now);
        if (row.state == TransferRow::State::Verifying && row.verifyTotal > 0 && !m_paused)
            updateVerifyRate(row, rowWork, now);
        else
            rowWork.verifySamples.clear();
        changed(id);
    }
    for (auto &[id, job] : m_jobs) {
        if (!job->row().active())
            continue;
        running = true;
        // Asked on each tick even when the job is only waiting; its answer says whether such a row
        // needs redrawing.
        const bool moved = job->poll();
        const TransferRow::State state = job->row().state;
        if (state == TransferRow::State::Sending || state == TransferRow::State::Writing
            || state == TransferRow::State::Verifying) {
            if (!m_paused)
                updateRate(job->m_row, m_jobSamples[id], now);
            changed(id);
        } else if (moved) {
            changed(id);
        }
    }
    // Not stopped while a check is pending. The places that set work going start the timer again.
    if (!running && m_pending.empty())
        m_tick.stop();
}

// Bytes gained between the oldest and the newest sample, per second: 4000 bytes over 2000 ms give
// 2000. Two samples are always kept, so a long gap between ticks still leaves something to
// measure.
void TransferQueue::updateRate(TransferRow &row, Samples &samples, qint64 now)
{
    // The speed over the last three seconds: steady enough to read, quick to follow.
    constexpr qint64 kWindowMs = 3000;
    samples.emplace_back(now, row.bytesDone);
    while (samples.size() > 2 && now - samples.front().first > kWindowMs)
        samples.pop_front();
    const qint64 span = now - samples.front().first;
    // Under half a second a single block would swing the result, so the old value stands until the
    // span is long enough.
    if (span >= 500)
        row.speed = double(row.bytesDone - samples.front().second) * 1000.0 / double(span);
}

void TransferQueue::updateVerifyRate(TransferRow &row, RowWork &rowWork, qint64 now)
{
    constexpr qint64 kWindowMs = 3000;
    auto &samples = rowWork.verifySamples;
    if (!samples.empty() && row.verifyDone < samples.back().second)
        samples.clear();   // the next job of the row began its own check
    samples.emplace_back(now, row.verifyDone);
    while (samples.size() > 2 && now - samples.front().first > kWindowMs)
        samples.pop_front();
    const qint64 span = now - samples.front().first;
    // A lone sample means the check has just begun; 0 replaces the speed of the one before.
    if (samples.size() == 1)
        row.verifySpeed = 0;
    else if (span >= 500)
        row.verifySpeed = double(row.verifyDone - samples.front().second) * 1000.0 / double(span);
}

void TransferQueue::changed(int id)
{
    emit rowChanged(id);
}

// The jobs say for themselves whether they still need the connection; one that does is enough.
void TransferQueue::updateRemotePending()
{
    if (!m_remote)
        return;
    bool pending = false;
    for (const auto &[id, job] : m_jobs)
        pending = pending || job->usesRemote();
    m_remote->setRemoteTransfersPending(pending);
}

// Order matters: the old source is silenced and its open receptions are ended before the pointer
// changes. Setting the same source again changes nothing.
void TransferQueue::setReceptionSource(ReceptionSourceInterface *source)
{
    if (m_receptionSource == source)
        return;
    if (m_receptionSource)
        m_receptionSource->setReceptionListener(nullptr);
    forgetReceptions();
    m_receptionSource = source;
    if (!m_receptionSource)
        return;
    m_receptionSource->setReceptionListener(this);
    // A plug-in object that goes before the queue is not called again.
    if (auto *object = dynamic_cast<QObject *>(source)) {
        // Only a source that is also a QObject can announce its end. The pointer is cleared first,
        // so nothing done for the open receptions can reach the destroyed object through it.
        m_receptionSourceGone = connect(object, &QObject::destroyed, this, [this] {
            m_receptionSource = nullptr;
            forgetReceptions();
        });
    }
}

void TransferQueue::forgetReceptions()
{
    disconnect(m_receptionSourceGone);
    // Receptions of a source that goes can tell nothing more.
    const QHash<quint64, int> receiving = std::exchange(m_rowOfReception, {});
    for (const int id : receiving) {
        // The cast holds because only incomingOffered() fills this map, with ids of ReceptionJobs.
        // A row removed meanwhile gives null.
        if (auto *job = static_cast<ReceptionJob *>(jobOf(id)))
            job->sourceGone();
    }
}

// Answers a source that wants to send a file. Stick and path are checked at once, the mount and
// its free space in the background, and the room is weighed back here against what the other rows
// hold. Each refusal goes both to the source and to the queue's listeners.
void TransferQueue::incomingOffered(const IncomingFile &file)
{
    if (!m_receptionSource)
        return;
    auto refuse = [this, id = file.id](const QString &why) {
        qCInfo(lcTransfer).noquote() << "reception" << id << "refused:" << why;
        // Tested again, because this also runs after the background look, when the source may be
        // gone.
        if (m_receptionSource)
            m_receptionSource->answerIncoming(id, false, why);
        emit refused(why);
    };
    // The stick of the last scan that holds the folder (the innermost mount).
    const KnownDevice *stick = nullptr;
    for (const KnownDevice &device : std::as_const(m_devices)) {
        // With mounts "/media/a" and "/media/a/b", the folder "/media/a/b/c" lies below both; the
        // longer path is the stick it is really on.
        if (isPathBelow(file.targetFolder, device.mountDir) && (!stick || device.mountDir.size() > stick->mountDir.size()))
            stick = &device;
    }
    if (!stick || !TemporaryNames::isCleanPath(file.targetFolder)) {
        refuse(ReceptionJob::noStickText(file.targetFolder));
        return;
    }
    struct Look
    {
        bool readOnly = false;
        QString readOnlyReason;
        quint64 device = 0;
        std::optional<qint64> free;
    };
    // Copied, as a new scan may replace m_devices while the background look runs and leave the
    // pointer dangling.
    const KnownDevice chosen = *stick;
    const FreeSpaceProbe probe = m_freeSpace;
    ReceptionSourceInterface *source = m_receptionSource;
    runInBackground(this, [chosen, folder = file.targetFolder, probe] {
        Look look;
        look.readOnly = mountIsReadOnly(chosen.mountDir);
        if (look.readOnly)
            look.readOnlyReason = readOnlyReasonOf(chosen.mountDir);
        // The receiving folder may not exist yet; its stick's mount folder then gives the device.
        // If neither can be read it stays 0 and no reservations are counted against it.
        struct stat st;
        if (::stat(QFile::encodeName(folder).constData(), &st) == 0
            || ::stat(QFile::encodeName(chosen.mountDir).constData(), &st) == 0)
            look.device = quint64(st.st_dev);
        if (probe)
            look.free = probe(folder);
        return look;
    }, [this, file, chosen, source, refuse](const Look &look) {
        if (m_receptionSource != source)
            return;   // the plug-in went meanwhile
        if (look.readOnly) {
            refuse(ReceptionJob::readOnlyText(look.readOnlyReason));
            return;
        }
        // The ledger as it stands now, every other row's room held.
        if (file.size >= 0 && look.free) {
            // Reached only when the size and the free space are both known; without either, the
            // file is accepted unmeasured.
            const QString why = roomRefusal(file.size, 1, *look.free, reservedOn(look.device, -1));
            if (!why.isEmpty()) {
                refuse(why);
                return;
            }
        }
        // The row and its entry in the map come before the yes, since the source may report
        // progress as soon as it has the answer.
        const int id = addJob(std::make_unique<ReceptionJob>(file, chosen, look.device, source));
        m_rowOfReception.insert(file.id, id);
        qCInfo(lcTransfer).noquote() << "reception" << file.id << "accepted:" << file.name << "from" << file.sender;
        source->answerIncoming(file.id, true, QString());
    });
}

void TransferQueue::incomingProgress(quint64 receptionId, qint64 bytesDone)
{
    // Reports for a reception that was refused or has ended find no entry and are dropped.
    const auto it = m_rowOfReception.constFind(receptionId);
    if (it == m_rowOfReception.cend())
        return;
    if (auto *job = static_cast<ReceptionJob *>(jobOf(it.value())))
        job->received(bytesDone);   // the row is redrawn on the next tick
    if (!m_tick.isActive())
        m_tick.start();
}

void TransferQueue::incomingEnded(quint64 receptionId, bool ok, const QString &savedPath, const QString &reason)
{
    const auto it = m_rowOfReception.find(receptionId);
    if (it == m_rowOfReception.end())
        return;
    const int id = it.value();
    // Taken out before the job is told, so a late or repeated report for the same reception finds
    // nothing.
    m_rowOfReception.erase(it);
    if (auto *job = static_cast<ReceptionJob *>(jobOf(id)))
        job->ended(ok, savedPath, reason);
}

/*
 * Carries a transfer from the name check to the plug-in's end, with the row staying in Waiting
 * through most of the way. start() settles a conflict and reports to the queue's remote lane;
 * takeRemoteTurn() checks the stick, beginRemote() waits for the journal, and startRemote() hands
 * the request to the plug-in. Its reports come back through remoteProgress() and remoteEnded(),
 * and end() emits finished(). The turn is held while either m_awaitingJournal or m_remoteId is
 * set, so each path out has to clear both.
 */
#include "remotejob.h"

#include "downloadjob.h"
#include "uploadjob.h"

#include "copyworker.h"
#include "remotetransferinterface.h"
#include "storagelog.h"
#include "temporarynames.h"

#include <QFileInfo>

namespace {

// The name has to bring its own leading slash: "/" and "/a" give "/a", "/dir" and "/a" give
// "/dir/a".
QString joinPath(const QString &dir, const QString &name)
{
    return (dir == QLatin1String("/") ? QString() : dir) + name;
}

// Only a row that was still active is set back to waiting; an ended one keeps its outcome and
// figures. The partial name is left in place, since a resume needs it.
TransferRow againRow(TransferRow row)
{
    if (row.active()) {
        row.state = TransferRow::State::Waiting;
        row.reason.clear();
        row.bytesDone = 0;
        row.filesDone = 0;
        row.speed = 0;
    }
    return row;
}

} // namespace

TransferRow RemoteJob::newRow(const TransferRequest &request, const QString &from, const QString &to)
{
    TransferRow row;
    row.kind = request.kind;
    row.senderSide = from;
    row.receiverSide = to;
    row.name = request.name;
    row.source = request.source;
    row.target = joinPath(request.targetDir, request.name);
    row.fromText = request.fromText;
    row.toText = request.toText;
    row.folder = request.folder;
    // A folder's file count is unknown here and stays 0 until a progress report brings it.
    row.filesTotal = request.folder ? 0 : 1;
    row.queuedAt = QDateTime::currentDateTime();
    return row;
}

RemoteJob::RemoteJob(const TransferRow &row, const TransferRequest &request)
    : TransferJob(row)
    , m_request(request)
    , m_checkConflict(true)
{
}

// m_checkConflict stays false, so a restored row is not checked for a name conflict again.
// m_startedBefore is false too, so its first start() keeps the partial name and only a later one
// drops it.
RemoteJob::RemoteJob(const TransferRow &saved, const TransferRequest &request, std::optional<ConflictChoice> decision)
    : TransferJob(againRow(saved))
    , m_request(request)
    , m_hasChoice(decision.has_value())
    , m_choice(decision.value_or(ConflictChoice::Replace))
{
}

void RemoteJob::start()
{
    TransferRow &row = mutableRow();
    m_remoteId = 0;
    m_awaitingJournal = false;
    m_filesVerified = 0;
    // The check runs once per new row: the exchange clears the flag, so a retry takes the other
    // branch.
    if (std::exchange(m_checkConflict, false)) {
        m_startedBefore = true;
        // Nothing is overwritten without a decision, on the stick or on the server.
        bool conflict = targetThere();
        // A target that does not exist yet still conflicts when another active row of the same
        // kind is going to write it.
        for (const int id : queue()->rowIds()) {
            const TransferRow *other = queue()->row(id);
            if (id != row.id && other && other->active() && other->kind == row.kind && other->target == row.target) {
                conflict = true;
                row.conflictQueued = true;
            }
        }
        if (conflict) {
            // Only Replace and Skip can be settled without asking; with any other policy, or none,
            // the user decides. Either way start() returns here, and settle() brings the row back
            // to the lane.
            const std::optional<ConflictChoice> policy = queue()->policy();
            if (policy && (*policy == ConflictChoice::Replace || *policy == ConflictChoice::Skip))
                settle(*policy);
            else
                askForDecision();
            return;
        }
    } else if (m_startedBefore) {
        row.partial.clear();   // a retry starts afresh
        row.speed = 0;
    }
    m_startedBefore = true;
    queue()->remoteLaneChanged();
}

void RemoteJob::askForDecision()
{
    mutableRow().state = TransferRow::State::NeedsDecision;
    emit changed();
    emit decisionNeeded();
}

std::optional<ConflictChoice> RemoteJob::decision() const
{
    return m_hasChoice ? std::optional<ConflictChoice>(m_choice) : std::nullopt;
}

void RemoteJob::decide(ConflictChoice choice)
{
    if (row().state == TransferRow::State::NeedsDecision)
        settle(choice);
}

// Replace leaves the row waiting and reports it to the lane, while Skip ends it. Any other choice
// is taken back, so decision() stays empty, and the question is asked again.
void RemoteJob::settle(ConflictChoice choice)
{
    m_hasChoice = true;
    m_choice = choice;
    mutableRow().state = TransferRow::State::Waiting;
    // The FTP plug-in writes under the item's own name: replace or skip.
    if (choice == ConflictChoice::Skip) {
        end({JobOutcome::Error::Skipped, QString(), false});
    } else if (choice == ConflictChoice::Replace) {
        emit changed();
        queue()->remoteLaneChanged();
    } else {
        m_hasChoice = false;
        askForDecision();
    }
}

// True from the wait for the journal on, before the plug-in has given an id; otherwise a second
// transfer could take the turn in between.
bool RemoteJob::holdsRemote() const
{
    return row().active() && (m_remoteId != 0 || m_awaitingJournal);
}

void RemoteJob::remoteDisconnected()
{
    TransferRow &row = mutableRow();
    // A row whose transfer has an id is left alone. Comparing the reason keeps repeated calls from
    // emitting changed() again.
    if (row.state == TransferRow::State::Waiting && m_remoteId == 0
        && row.reason != QString::fromUtf8(TransferQueue::kWaitsForConnection)) {
        row.reason = QString::fromUtf8(TransferQueue::kWaitsForConnection);
        emit changed();
    }
}

// True means this row took the turn, even if it is only checking something or waiting for the
// journal. False lets the queue offer the turn to another row.
bool RemoteJob::takeRemoteTurn()
{
    TransferRow &row = mutableRow();
    if (row.state != TransferRow::State::Waiting)
        return false;
    if (const QString stick = missingStick(); !stick.isEmpty()) {
        const QString reason = QLatin1String(TransferQueue::kWaitingFor) + stick;
        if (row.reason != reason) {
            row.reason = reason;
            emit changed();
        }
        return false;   // the next one may go meanwhile
    }
    // The kWaitingFor prefix is what marks a row as waiting for its stick, so it is matched
    // without the stick's name, which may have changed.
    if (row.reason.startsWith(QLatin1String(TransferQueue::kWaitingFor))) {
        row.reason.clear();
        emit changed();
    }
    if (!checkBeforeTurn())
        beginRemote();
    return true;
}

// Touches only rows that wait for a stick. Once the stick is back the reason is cleared, but no
// transfer begins here: that takes another takeRemoteTurn().
void RemoteJob::devicesChanged()
{
    TransferRow &row = mutableRow();
    if (row.state != TransferRow::State::Waiting || !row.reason.startsWith(QLatin1String(TransferQueue::kWaitingFor)))
        return;
    if (const QString stick = missingStick(); !stick.isEmpty()) {
        waitForStick(stick);
        return;
    }
    row.reason.clear();
    emit changed();
}

void RemoteJob::waitForStick(const QString &stick)
{
    TransferRow &row = mutableRow();
    row.state = TransferRow::State::Waiting;
    row.reason = QLatin1String(TransferQueue::kWaitingFor) + stick;
    row.speed = 0;
    qCInfo(lcTransfer).noquote() << "transfer" << row.id << "waits for" << stick;
    emit changed();
}

void RemoteJob::beginRemote()
{
    // The journal names the temporary file before the plug-in makes it.
    TransferRow &named = mutableRow();
    // A name that is already there is kept, as it may belong to a file to be resumed. Folders get
    // none here; theirs can come with a progress report.
    if (named.partial.isEmpty() && !named.folder)
        named.partial = TemporaryNames::partialNameOf(named.target);
    // The serial tells this start from a later one. If the row is cancelled and retried while save
    // 1 is pending, the flag is set again for start 2, and only the number shows that callback 1
    // is out of date.
    const quint64 serial = ++m_startSerial;
    m_awaitingJournal = true;
    queue()->whenJournaled(this, [this, serial] {
        if (!m_awaitingJournal || m_startSerial != serial)
            return;
        // Cleared before the checks below, so a row that cannot go on gives up the turn instead of
        // blocking the lane.
        m_awaitingJournal = false;
        if (row().state != TransferRow::State::Waiting)
            return;   // cancelled meanwhile
        RemoteTransferInterface *remote = queue()->remote();
        if (queue()->isPaused() || !remote || !remote->remoteConnected()) {
            queue()->remoteLaneChanged();   // it waits for the resume or the connection
            return;
        }
        startRemote();
    });
}

// The row stays in Waiting after this; the first progress report turns it to Sending. The new id
// is bound to the row so that the queue can match the plug-in's reports to it.
void RemoteJob::startRemote()
{
    TransferRow &row = mutableRow();
    RemoteTransferRequest request;
    request.isFolder = row.folder;
    request.verify = queue()->worker()->verifyAfterCopy();
    // Only the first start after a restart resumes; a retry starts afresh.
    request.resumeFrom = std::exchange(m_request.resumeFrom, 0);
    if (row.reason == QString::fromUtf8(TransferQueue::kWaitsForConnection)
        || row.reason == QLatin1String(TransferQueue::kWaitsForConnectionBefore)) {
        row.reason.clear();
        emit changed();
    }
    fillRequest(request);
    m_remoteId = queue()->remote()->startRemoteTransfer(request);
    queue()->bindRemote(m_remoteId, row.id);
}

void RemoteJob::remoteProgress(const RemoteTransferProgress &progress)
{
    TransferRow &row = mutableRow();
    // Sets the start time only on the way out of Waiting, so later reports leave it alone.
    if (row.state == TransferRow::State::Waiting) {
        row.state = TransferRow::State::Sending;
        row.startedAt = QDateTime::currentDateTime();
    }
    row.bytesDone = progress.bytesDone;
    // A negative total means not known, so the last known figure stays. The file count is treated
    // the same way for 0 and below.
    if (progress.bytesTotal >= 0)
        row.bytesTotal = progress.bytesTotal;
    row.filesDone = progress.filesDone;
    if (progress.filesTotal > 0)
        row.filesTotal = progress.filesTotal;
    row.reason = progress.note;
    if (!progress.partialPath.isEmpty())
        row.partial = progress.partialPath;
    // Verifying can come and go during one transfer, so the state follows each report in both
    // directions.
    if (progress.verifying)
        row.state = TransferRow::State::Verifying;
    else if (row.state == TransferRow::State::Verifying)
        row.state = TransferRow::State::Sending;
    m_filesVerified = progress.filesVerified;   // verified when every file matched the server's digest
    reported(progress);
}

void RemoteJob::remoteEnded(bool ok, const QString &reason)
{
    if (!row().active())
        return;
    // Every file has to be verified: 3 of 3 counts, 2 of 3 does not. qMax() makes an unknown count
    // of 0 require at least one.
    const bool verified = m_filesVerified > 0 && m_filesVerified >= qMax(1, row().filesTotal);
    end(ok ? JobOutcome::done(verified) : JobOutcome::failed(JobOutcome::Error::Failed, reason));
}

void RemoteJob::end(const JobOutcome &outcome)
{
    // A transfer that ended between two reports still began.
    if (outcome.error == JobOutcome::Error::Failed && !row().startedAt.isValid())
        mutableRow().startedAt = QDateTime::currentDateTime();
    // Unbound before finished() goes out, so whoever handles the signal finds the row without a
    // running transfer.
    if (m_remoteId != 0) {
        queue()->unbindRemote(m_remoteId);
        m_remoteId = 0;
    }
    emit finished(outcome);
}

void RemoteJob::setPaused(bool paused)
{
    if (m_remoteId != 0 && queue()->remote())
        queue()->remote()->pauseRemoteTransfer(m_remoteId, paused);
}

// ForShutdown suspends and leaves the partial name alone. Any other stop gives up the data: a
// running transfer is cancelled at the plug-in, and without one removeLeftovers() deals with what
// an earlier run left and supplies the row's note.
void RemoteJob::cancel(Stop how)
{
    TransferRow &row = mutableRow();
    RemoteTransferInterface *remote = queue()->remote();
    if (how == Stop::ForShutdown) {
        // It keeps what it has sent: it resumes after the next start.
        if (m_remoteId != 0 && remote)
            remote->suspendRemoteTransfer(m_remoteId);
        end({JobOutcome::Error::Cancelled, QString(), false});
        return;
    }
    // With a resumeFrom above 0 the name belongs to a file that does exist, so it is kept for
    // removeLeftovers().
    if (m_awaitingJournal && m_request.resumeFrom == 0)
        row.partial.clear();   // named for the journal only: nothing was made yet
    m_awaitingJournal = false;
    QString note;
    if (m_remoteId != 0 && remote) {
        remote->cancelRemoteTransfer(m_remoteId);   // it removes its temporary files
    } else {
        note = removeLeftovers();   // what a run before the restart left for a resume
    }
    end({JobOutcome::Error::Cancelled, note, false});
}

// The caller has to expect nullptr, which stands for a kind that does not go through the FTP
// plug-in.
std::unique_ptr<RemoteJob> makeRemoteJob(const TransferRequest &request)
{
    switch (request.kind) {
    case TransferRow::Kind::Upload:
        return std::make_unique<UploadJob>(request);
    case TransferRow::Kind::Download:
        return std::make_unique<DownloadJob>(request);
    default:
        return nullptr;
    }
}

std::unique_ptr<RemoteJob> restoreRemoteJob(const TransferRow &saved, const TransferRequest &request,
                                            std::optional<ConflictChoice> decision)
{
    // The saved row's kind decides here, not the request's.
    switch (saved.kind) {
    case TransferRow::Kind::Upload:
        return std::make_unique<UploadJob>(saved, request, decision);
    case TransferRow::Kind::Download:
        return std::make_unique<DownloadJob>(saved, request, decision);
    default:
        return nullptr;
    }
}

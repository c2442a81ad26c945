#include "uploadjob.h"

#include "copyworker.h"
#include "remotetransferinterface.h"
#include "storagelog.h"
#include "temporarynames.h"

#include <QFileInfo>

namespace {

QString joinPath(const QString &dir, const QString &name)
{
    return (dir == QLatin1String("/") ? QString() : dir) + name;
}

TransferRow newRow(const TransferRequest &request)
{
    TransferRow row;
    row.kind = TransferRow::Kind::Upload;
    row.senderSide = QStringLiteral("usb");
    row.receiverSide = QStringLiteral("ftp");
    row.name = request.name;
    row.source = request.source;
    row.target = joinPath(request.targetDir, request.name);
    row.fromText = request.fromText;
    row.toText = request.toText;
    row.folder = request.folder;
    row.filesTotal = request.folder ? 0 : 1;
    row.queuedAt = QDateTime::currentDateTime();
    return row;
}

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

// "Stick B" of a place "usb Stick B/photos"; else the folder itself.
QString stickNameOfPlace(const QString &place, const QString &folder)
{
    if (place.startsWith(QLatin1String("usb "))) {
        const QString name = place.mid(4).section(u'/', 0, 0).trimmed();
        if (!name.isEmpty())
            return name;
    }
    return folder;
}

} // namespace

UploadJob::UploadJob(const TransferRequest &request)
    : TransferJob(newRow(request))
    , m_request(request)
    , m_checkConflict(true)
{
}

UploadJob::UploadJob(const TransferRow &saved, const TransferRequest &request, std::optional<ConflictChoice> decision)
    : TransferJob(againRow(saved))
    , m_request(request)
    , m_hasChoice(decision.has_value())
    , m_choice(decision.value_or(ConflictChoice::Replace))
{
}

void UploadJob::start()
{
    TransferRow &row = mutableRow();
    m_remoteId = 0;
    m_awaitingJournal = false;
    m_filesVerified = 0;
    if (std::exchange(m_checkConflict, false)) {
        m_startedBefore = true;
        // Nothing is overwritten on the server without a decision.
        bool conflict = m_request.targetExists;
        for (const int id : queue()->rowIds()) {
            const TransferRow *other = queue()->row(id);
            if (id != row.id && other && other->active() && other->kind == row.kind && other->target == row.target) {
                conflict = true;
                row.conflictQueued = true;
            }
        }
        if (conflict) {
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

void UploadJob::askForDecision()
{
    mutableRow().state = TransferRow::State::NeedsDecision;
    emit changed();
    emit decisionNeeded();
}

std::optional<ConflictChoice> UploadJob::decision() const
{
    return m_hasChoice ? std::optional<ConflictChoice>(m_choice) : std::nullopt;
}

void UploadJob::decide(ConflictChoice choice)
{
    if (row().state == TransferRow::State::NeedsDecision)
        settle(choice);
}

void UploadJob::settle(ConflictChoice choice)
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

bool UploadJob::holdsRemote() const
{
    return row().active() && (m_remoteId != 0 || m_awaitingJournal);
}

void UploadJob::remoteDisconnected()
{
    TransferRow &row = mutableRow();
    if (row.state == TransferRow::State::Waiting && m_remoteId == 0
        && row.reason != QLatin1String(TransferQueue::kWaitsForConnection)) {
        row.reason = QLatin1String(TransferQueue::kWaitsForConnection);
        emit changed();
    }
}

QString UploadJob::missingStick() const
{
    if (!queue()->devicesKnown())
        return m_request.restored ? stickNameOfPlace(row().fromText, QFileInfo(row().source).path()) : QString();
    for (const KnownDevice &device : queue()->devices()) {
        if (isPathBelow(row().source, device.mountDir))
            return {};
    }
    return stickNameOfPlace(row().fromText, QFileInfo(row().source).path());
}

bool UploadJob::takeRemoteTurn()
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
    if (row.reason.startsWith(QLatin1String(TransferQueue::kWaitingFor))) {
        row.reason.clear();
        emit changed();
    }
    beginRemote();
    return true;
}

void UploadJob::devicesChanged()
{
    TransferRow &row = mutableRow();
    if (row.state != TransferRow::State::Waiting || !row.reason.startsWith(QLatin1String(TransferQueue::kWaitingFor)))
        return;
    if (const QString stick = missingStick(); !stick.isEmpty()) {
        row.reason = QLatin1String(TransferQueue::kWaitingFor) + stick;
        row.speed = 0;
        qCInfo(lcTransfer).noquote() << "transfer" << row.id << "waits for" << stick;
    } else {
        row.reason.clear();
    }
    emit changed();
}

void UploadJob::beginRemote()
{
    // The journal names the temporary file before the plug-in makes it.
    TransferRow &named = mutableRow();
    if (named.partial.isEmpty() && !named.folder)
        named.partial = TemporaryNames::partialNameOf(named.target);
    const quint64 serial = ++m_startSerial;
    m_awaitingJournal = true;
    queue()->whenJournaled(this, [this, serial] {
        if (!m_awaitingJournal || m_startSerial != serial)
            return;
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

void UploadJob::startRemote()
{
    TransferRow &row = mutableRow();
    RemoteTransferRequest request;
    request.isFolder = row.folder;
    request.verify = queue()->worker()->verifyAfterCopy();
    // Only the first start after a restart resumes; a retry starts afresh.
    request.resumeFrom = std::exchange(m_request.resumeFrom, 0);
    if (row.reason == QLatin1String(TransferQueue::kWaitsForConnection)) {
        row.reason.clear();
        emit changed();
    }
    request.direction = RemoteTransferRequest::Direction::Upload;
    request.localPath = m_request.source;
    request.remotePath = m_request.targetDir;
    m_remoteId = queue()->remote()->startRemoteTransfer(request);
    queue()->bindRemote(m_remoteId, row.id);
}

void UploadJob::remoteProgress(const RemoteTransferProgress &progress)
{
    TransferRow &row = mutableRow();
    if (row.state == TransferRow::State::Waiting) {
        row.state = TransferRow::State::Sending;
        row.startedAt = QDateTime::currentDateTime();
    }
    row.bytesDone = progress.bytesDone;
    if (progress.bytesTotal >= 0)
        row.bytesTotal = progress.bytesTotal;
    row.filesDone = progress.filesDone;
    if (progress.filesTotal > 0)
        row.filesTotal = progress.filesTotal;
    row.reason = progress.note;
    if (!progress.partialPath.isEmpty())
        row.partial = progress.partialPath;
    if (progress.verifying)
        row.state = TransferRow::State::Verifying;
    else if (row.state == TransferRow::State::Verifying)
        row.state = TransferRow::State::Sending;
    m_filesVerified = progress.filesVerified;   // verified when every file matched the server's digest
}

void UploadJob::remoteEnded(bool ok, const QString &reason)
{
    if (!row().active())
        return;
    const bool verified = m_filesVerified > 0 && m_filesVerified >= qMax(1, row().filesTotal);
    end(ok ? JobOutcome::done(verified) : JobOutcome::failed(JobOutcome::Error::Failed, reason));
}

void UploadJob::end(const JobOutcome &outcome)
{
    // A transfer that ended between two reports still began.
    if (outcome.error == JobOutcome::Error::Failed && !row().startedAt.isValid())
        mutableRow().startedAt = QDateTime::currentDateTime();
    if (m_remoteId != 0) {
        queue()->unbindRemote(m_remoteId);
        m_remoteId = 0;
    }
    emit finished(outcome);
}

void UploadJob::setPaused(bool paused)
{
    if (m_remoteId != 0 && queue()->remote())
        queue()->remote()->pauseRemoteTransfer(m_remoteId, paused);
}

void UploadJob::cancel(Stop how)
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
    if (m_awaitingJournal && m_request.resumeFrom == 0)
        row.partial.clear();   // named for the journal only: nothing was made yet
    m_awaitingJournal = false;
    QString note;
    if (m_remoteId != 0 && remote) {
        remote->cancelRemoteTransfer(m_remoteId);   // it removes its temporary files
    } else {
        // What a run before the restart left for a resume goes on a login of its own.
        const RemoteCleanup cleanup{row.target, row.folder, row.partial};
        row.partial.clear();
        note = queue()->remoteCleanupList().add(cleanup, row.id);
    }
    end({JobOutcome::Error::Cancelled, note, false});
}

bool UploadJob::canRetry() const
{
    if (row().state == TransferRow::State::Failed)
        return true;
    // A cancelled upload whose temporary file on the server is still to be deleted waits
    // for that: the delete would take the new attempt's file.
    return row().state == TransferRow::State::Cancelled && !queue()->remoteCleanupList().pendingFor(row().id);
}

bool UploadJob::usesDirectory(const QString &dir) const
{
    return isPathBelow(row().source, dir);
}

bool UploadJob::leftRemoteCleanup(const RemoteCleanup &cleanup) const
{
    return row().state == TransferRow::State::Cancelled && row().target == cleanup.target;
}

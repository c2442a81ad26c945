// One job of the transfer queue: what a row of the list does. The queue owns its
// jobs, orders them, reserves their room on the sticks in one ledger, keeps them in
// the journal and redraws their rows; it never asks what kind a job is. A job kind
// says what it does in these few calls and tells its end once through finished().
#pragma once

#include "joboutcome.h"
#include "transferjournal.h"
#include "transferqueue.h"

#include <QObject>

#include <optional>

class TransferJob : public QObject
{
    Q_OBJECT
public:
    // Room a job still needs on a file system (st_dev of its receiving folder).
    struct Reservation
    {
        quint64 device = 0;   // 0: writes to no stick, or not known yet
        qint64 bytes = 0;
    };

    // How a job is stopped: the operator cancelled it (its row says "Cancelled"), or
    // the program ends (it is done after the next start where it can be).
    enum class Stop { Cancel, ForShutdown };

    explicit TransferJob(const TransferRow &row, QObject *parent = nullptr);

    const TransferRow &row() const { return m_row; }
    TransferQueue *queue() const { return m_queue; }
    // Its figures as of the queue's last tick (the speed the queue worked out).
    JobProgress progress() const
    {
        return {m_row.bytesDone, m_row.bytesTotal, m_row.filesDone, m_row.filesTotal, m_row.speed};
    }

    // Begins the work; called once the row is in the list (and again on a retry).
    // The job may end at once (finished()).
    virtual void start() = 0;
    // Holds the work between steps, and lets it go on.
    virtual void setPaused(bool paused) { Q_UNUSED(paused); }
    // Stops the work; the job ends with finished() (Cancelled), at once or soon.
    virtual void cancel(Stop how) = 0;
    // Reads its figures into the row; called on every tick of the queue while the
    // row is active. True when the row changed.
    virtual bool poll() { return false; }
    virtual bool canRetry() const { return m_row.state == TransferRow::State::Failed
                                           || m_row.state == TransferRow::State::Cancelled; }
    virtual Reservation reservation() const { return {}; }
    // Whether the job reads or writes below dir while it is active.
    virtual bool usesDirectory(const QString &dir) const { Q_UNUSED(dir); return false; }
    // The sticks of the last scan; a job waiting for its stick may go on now.
    virtual void devicesChanged() {}
    // The words of its last end in full, for the screen (a backup's report); empty
    // for a kind whose row says it all.
    virtual QString reportText() const { return {}; }
    // What the journal keeps of it; nothing for a job that cannot be resumed.
    virtual std::optional<JournalRow> journalRow() const { return std::nullopt; }
    // A transfer the operator asked for: what it was queued with (kept by the journal
    // as a transfer row), and the answer to its name conflict.
    virtual const TransferRequest *transferRequest() const { return nullptr; }
    virtual std::optional<ConflictChoice> decision() const { return std::nullopt; }
    // The operator's answer while the row needs a decision (decisionNeeded()).
    virtual void decide(ConflictChoice choice) { Q_UNUSED(choice); }

    // Transfers through the FTP plug-in, one at a time in queue order. usesRemote():
    // active and going through the plug-in; holdsRemote(): its transfer runs or is
    // about to. takeRemoteTurn() is called in queue order while none holds it and the
    // server is connected: true when the job took the turn.
    virtual bool usesRemote() const { return false; }
    virtual bool holdsRemote() const { return false; }
    virtual bool takeRemoteTurn() { return false; }
    // The FTP server is not connected: a waiting job says what it waits for.
    virtual void remoteDisconnected() {}
    // The plug-in's reports of the transfer the job bound (TransferQueue::bindRemote).
    virtual void remoteProgress(const RemoteTransferProgress &progress) { Q_UNUSED(progress); }
    virtual void remoteEnded(bool ok, const QString &reason) { Q_UNUSED(ok); Q_UNUSED(reason); }
    // A temporary file on the server the journal kept is the one this cancelled job left.
    virtual bool leftRemoteCleanup(const RemoteCleanup &cleanup) const { Q_UNUSED(cleanup); return false; }

signals:
    // The row's figures or words changed (the queue redraws it on its tick or at once).
    void changed();
    // Exactly once per start.
    void finished(const JobOutcome &outcome);
    // The row needs the operator's decision (decide()).
    void decisionNeeded();

protected:
    TransferRow &mutableRow() { return m_row; }

private:
    friend class TransferQueue;
    TransferRow m_row;
    TransferQueue *m_queue = nullptr;
};

// Whether path is dir or below it.
bool isPathBelow(const QString &path, const QString &dir);
// "SanDisk Cruzer" of the scan's key "SanDisk Cruzer USB Device0".
QString stickNameOfKey(QString key);
// "Stick B" of a place "usb Stick B/photos"; else the folder itself.
QString stickNameOfPlace(const QString &place, const QString &folder);
// The name of the stick a request writes to, as the row shows it.
QString receivingStickName(const TransferRequest &request);

// A transfer between a stick and the connected FTP server, made by the FTP plug-in: an
// upload or a download (the kinds below). It waits for its turn (one remote transfer
// at a time, in queue order), for the connection and for its stick; the journal names
// its temporary file before the plug-in makes it. Cut off by the program's end it
// continues that file after the next start.
#pragma once

#include "transferjob.h"

#include <memory>

class RemoteJob : public TransferJob
{
    Q_OBJECT
public:
    // A new transfer (row: its first figures), checked for a name conflict when it starts.
    RemoteJob(const TransferRow &row, const TransferRequest &request);
    // One of an earlier run as the journal kept it (an active one runs again).
    RemoteJob(const TransferRow &saved, const TransferRequest &request, std::optional<ConflictChoice> decision);
    static TransferRow newRow(const TransferRequest &request, const QString &from, const QString &to);

    void start() override;
    void setPaused(bool paused) override;
    void cancel(Stop how) override;
    void devicesChanged() override;

    const TransferRequest *transferRequest() const override { return &m_request; }
    std::optional<ConflictChoice> decision() const override;
    void decide(ConflictChoice choice) override;

    bool usesRemote() const override { return row().active(); }
    bool holdsRemote() const override;
    bool takeRemoteTurn() override;
    void remoteDisconnected() override;
    void remoteProgress(const RemoteTransferProgress &progress) override;
    void remoteEnded(bool ok, const QString &reason) override;

protected:
    // What each direction does its own way.
    virtual bool targetThere() = 0;   // the target's name is taken where it goes (notes what is there)
    virtual QString missingStick() const = 0;   // its stick's name while the last scan did not show it
    virtual void fillRequest(RemoteTransferRequest &request) const = 0;
    // Before its first transfer: true when it checks something first (and holds the turn).
    virtual bool checkBeforeTurn() { return false; }
    // Cancelled while no transfer ran: what an earlier run left goes; the row's words.
    virtual QString removeLeftovers() = 0;
    virtual void reported(const RemoteTransferProgress &progress) { Q_UNUSED(progress); }
    void waitForStick(const QString &stick);
    void end(const JobOutcome &outcome);
    TransferRow &rowToChange() { return mutableRow(); }
    quint64 remoteId() const { return m_remoteId; }
    TransferRequest &transfer() { return m_request; }
    bool awaitingJournal() const { return m_awaitingJournal; }
    void setAwaitingJournal(bool awaiting) { m_awaitingJournal = awaiting; }
    quint64 nextSerial() { return ++m_startSerial; }
    quint64 serial() const { return m_startSerial; }

private:
    void settle(ConflictChoice choice);
    void askForDecision();
    void beginRemote();
    void startRemote();

    TransferRequest m_request;
    bool m_checkConflict = false;   // a new row: a name there already needs a decision
    bool m_startedBefore = false;   // started again: a retry
    bool m_hasChoice = false;
    ConflictChoice m_choice = ConflictChoice::Replace;
    quint64 m_remoteId = 0;
    bool m_awaitingJournal = false;
    quint64 m_startSerial = 0;
    int m_filesVerified = 0;
};

// The job of a request through the FTP plug-in (an upload or a download), new or as the
// journal kept it; nullptr for a copy between sticks.
std::unique_ptr<RemoteJob> makeRemoteJob(const TransferRequest &request);
std::unique_ptr<RemoteJob> restoreRemoteJob(const TransferRow &saved, const TransferRequest &request,
                                            std::optional<ConflictChoice> decision);

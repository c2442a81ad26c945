// An upload: a file or folder of a stick sent to the connected FTP server by the FTP
// plug-in. It waits for its turn (one remote transfer at a time, in queue order), for
// the connection and for its stick; the journal names its temporary file on the server
// before the plug-in makes it. Cut off by the program's end it continues that file
// after the next start; cancelled before it could, the file is deleted on the server.
#pragma once

#include "transferjob.h"

class UploadJob : public TransferJob
{
    Q_OBJECT
public:
    // A new upload, checked for a name conflict when it starts.
    explicit UploadJob(const TransferRequest &request);
    // An upload of an earlier run as the journal kept it (an active one runs again).
    UploadJob(const TransferRow &saved, const TransferRequest &request, std::optional<ConflictChoice> decision);

    void start() override;
    void setPaused(bool paused) override;
    void cancel(Stop how) override;
    bool canRetry() const override;
    bool usesDirectory(const QString &dir) const override;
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
    bool leftRemoteCleanup(const RemoteCleanup &cleanup) const override;

private:
    void settle(ConflictChoice choice);
    void askForDecision();
    void beginRemote();
    void startRemote();
    void end(const JobOutcome &outcome);
    // The sending stick's name while the last scan did not show it, else empty.
    QString missingStick() const;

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

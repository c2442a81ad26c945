// An upload: a file or folder of a stick sent to the FTP server. Cancelled after a
// restart before it could resume, its temporary file on the server is deleted.
#pragma once

#include "remotejob.h"

class UploadJob : public RemoteJob
{
    Q_OBJECT
public:
    explicit UploadJob(const TransferRequest &request);
    UploadJob(const TransferRow &saved, const TransferRequest &request, std::optional<ConflictChoice> decision)
        : RemoteJob(saved, request, decision) {}

    bool canRetry() const override;
    bool usesDirectory(const QString &dir) const override;
    bool leftRemoteCleanup(const RemoteCleanup &cleanup) const override;

protected:
    bool targetThere() override { return transferRequest()->targetExists; }
    QString missingStick() const override;
    void fillRequest(RemoteTransferRequest &request) const override;
    QString removeLeftovers() override;
};

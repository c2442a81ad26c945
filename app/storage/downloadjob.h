// A download: a file or folder of the FTP server written onto a stick. Before its
// first transfer the stick must be mounted on its folder and have room for it beside
// what every other row still has to write there (a folder's size is checked once the
// transfer knows it); it holds that room in the queue's ledger while it runs.
#pragma once

#include "remotejob.h"

class DownloadJob : public RemoteJob
{
    Q_OBJECT
public:
    explicit DownloadJob(const TransferRequest &request);
    DownloadJob(const TransferRow &saved, const TransferRequest &request, std::optional<ConflictChoice> decision)
        : RemoteJob(saved, request, decision) {}

    void start() override;
    bool usesDirectory(const QString &dir) const override;
    Reservation reservation() const override;
    void devicesChanged() override;

protected:
    bool targetThere() override;
    QString missingStick() const override;
    void fillRequest(RemoteTransferRequest &request) const override;
    bool checkBeforeTurn() override;
    QString removeLeftovers() override;
    void reported(const RemoteTransferProgress &progress) override;

private:
    void checkRunningRoom();
    quint64 m_device = 0;          // the receiving stick's file system, once looked at
    bool m_roomChecked = false;    // its room and stick were looked at
    bool m_sizeChecked = false;    // ... and its size once the transfer told it
};

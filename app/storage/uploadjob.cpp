#include "uploadjob.h"

#include "remotetransferinterface.h"

#include <QFileInfo>

UploadJob::UploadJob(const TransferRequest &request)
    : RemoteJob(newRow(request, QStringLiteral("usb"), QStringLiteral("ftp")), request)
{
}

QString UploadJob::missingStick() const
{
    if (!queue()->devicesKnown())
        return transferRequest()->restored ? stickNameOfPlace(row().fromText, QFileInfo(row().source).path()) : QString();
    for (const KnownDevice &device : queue()->devices()) {
        if (isPathBelow(row().source, device.mountDir))
            return {};
    }
    return stickNameOfPlace(row().fromText, QFileInfo(row().source).path());
}

void UploadJob::fillRequest(RemoteTransferRequest &request) const
{
    request.direction = RemoteTransferRequest::Direction::Upload;
    request.localPath = transferRequest()->source;
    request.remotePath = transferRequest()->targetDir;
    request.remoteTarget = row().target;   // the row's name, which may differ from the local one
}

QString UploadJob::removeLeftovers()
{
    // The temporary file on the server goes over a login of its own.
    TransferRow &row = rowToChange();
    const RemoteCleanup cleanup{row.target, row.folder, row.partial};
    row.partial.clear();
    return queue()->remoteCleanupList().add(cleanup, row.id);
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

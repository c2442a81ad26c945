// FtpBridgePlugin as RemoteTransferInterface: what the listings say of remote paths, and
// the transfers of RemoteTransferService.
#include "ftpbridgeplugin.h"

#include "remotetransferservice.h"

// Takes effect for later reports at once, since the service looks the listener up each time it has
// something to tell.
void FtpBridgePlugin::setRemoteTransferListener(RemoteTransferListener *listener)
{
    m_transfers->setListener(listener);
}

bool FtpBridgePlugin::remotePathIsFolder(const QString &remotePath) const
{
    return remotePath.startsWith(u'/') && remoteFolders.kindOf(remotePath) == QLatin1String("folder");
}

bool FtpBridgePlugin::remoteListingHas(const QString &folder, const QString &name) const
{
    return remoteFolders.listingHas(folder.toUtf8(), name.toUtf8());
}

// Gives an id even without a connection; the listener then hears of the failure later, through the
// event loop.
quint64 FtpBridgePlugin::startRemoteTransfer(const RemoteTransferRequest &request)
{
    return m_transfers->start(request);
}

void FtpBridgePlugin::pauseRemoteTransfer(quint64 id, bool paused)
{
    m_transfers->pause(id, paused);
}

void FtpBridgePlugin::cancelRemoteTransfer(quint64 id)
{
    m_transfers->cancel(id);
}

// A job still held at this call ends without a report to the listener, as after a cancel; an
// unknown id is ignored.
void FtpBridgePlugin::suspendRemoteTransfer(quint64 id)
{
    m_transfers->suspend(id);
}

quint64 FtpBridgePlugin::removeRemoteTemporary(const QString &remotePath)
{
    return m_transfers->removeTemporary(remotePath);
}

qint64 FtpBridgePlugin::remoteFileSize(const QString &remotePath) const
{
    return remoteFolders.sizeOfPath(remotePath.toUtf8());
}

// FtpBridgePlugin as RemoteTransferInterface: remote items of the device trees and the
// transfers of RemoteTransferService.
#include "ftpbridgeplugin.h"

#include "remotetransferservice.h"

void FtpBridgePlugin::setRemoteTransferListener(RemoteTransferListener *listener)
{
    m_transfers->setListener(listener);
}

QString FtpBridgePlugin::remotePathOfItem(QTreeWidgetItem *item) const
{
    return QString::fromUtf8(ftpbridge::RemoteTree::pathOf(item));
}

bool FtpBridgePlugin::remoteItemIsFolder(QTreeWidgetItem *item) const
{
    const QByteArray path = ftpbridge::RemoteTree::pathOf(item);
    return !path.isEmpty() && remoteTree.kindOfPath(path) == QLatin1String("folder");
}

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
    return remoteTree.sizeOfPath(remotePath.toUtf8());
}

#include "downloadjob.h"

#include "background.h"
#include "mountcheck.h"
#include "remotetransferinterface.h"
#include "storagelog.h"
#include "temporarynames.h"
#include "transfercheck.h"

#include <QFileInfo>

DownloadJob::DownloadJob(const TransferRequest &request)
    : RemoteJob(newRow(request, QStringLiteral("ftp"), QStringLiteral("usb")), request)
{
}

void DownloadJob::start()
{
    m_roomChecked = false;
    m_sizeChecked = false;
    RemoteJob::start();
}

bool DownloadJob::targetThere()
{
    TransferRow &row = rowToChange();
    const QFileInfo there(row.target);
    if (!there.exists() && !there.isSymLink())
        return false;
    row.existingSize = there.isDir() ? -1 : there.size();
    row.existingMtime = there.lastModified().toMSecsSinceEpoch();
    return true;
}

QString DownloadJob::missingStick() const
{
    const TransferRequest &request = *transferRequest();
    if (!queue()->devicesKnown())
        return request.restored ? receivingStickName(request) : QString();
    const KnownDevice *device = nullptr;
    for (const KnownDevice &known : queue()->devices()) {
        if (!request.receivingRoot.isEmpty() && known.mountDir == request.receivingRoot)
            device = &known;
    }
    bool same = device != nullptr;
    if (same && !request.receivingUuid.isEmpty() && !device->uuid.isEmpty())
        same = device->uuid == request.receivingUuid;
    else if (same && !request.receivingKey.isEmpty())   // its position in the scan may differ
        same = stickNameOfKey(device->key) == stickNameOfKey(request.receivingKey);
    // A row of an earlier run always names its stick's mount folder.
    if (request.receivingRoot.isEmpty() ? request.restored : !same)
        return receivingStickName(request);
    return {};
}

void DownloadJob::devicesChanged()
{
    TransferRequest &request = transfer();
    if (row().state == TransferRow::State::Waiting && request.restored && request.receivingRoot.isEmpty()) {
        // Saved without its stick's folder: the stick of the scan that holds the target.
        for (const KnownDevice &device : queue()->devices()) {
            if (isPathBelow(row().target, device.mountDir) && device.mountDir.size() > request.receivingRoot.size()) {
                request.receivingRoot = device.mountDir;
                request.receivingKey = device.key;
            }
        }
    }
    RemoteJob::devicesChanged();
}

void DownloadJob::fillRequest(RemoteTransferRequest &request) const
{
    request.direction = RemoteTransferRequest::Direction::Download;
    request.remotePath = transferRequest()->source;
    request.localPath = transferRequest()->targetDir;
}

// A download writes to a stick: before it starts, the stick must be mounted on its
// folder and have room for it beside what every other row still has to write there.
bool DownloadJob::checkBeforeTurn()
{
    if (m_roomChecked)
        return false;
    const quint64 serial = nextSerial();
    setAwaitingJournal(true);   // one remote transfer at a time, this one included
    const TransferRequest &request = *transferRequest();
    CheckInput input;
    input.freeSpace = queue()->freeSpaceProbe();
    input.receivingRoot = request.receivingRoot;
    input.reserved = queue()->reservations(row().id);
    const QString targetDir = request.targetDir;
    const qint64 bytes = request.bytes >= 0 ? qMax<qint64>(0, request.bytes - row().bytesDone) : 0;
    const int files = row().folder ? 0 : 1;
    runInBackground(this, [input, targetDir, bytes, files] {
        CheckResult result;
        if (!input.receivingRoot.isEmpty() && !isMountPoint(input.receivingRoot))
            result.notMounted = true;
        else
            checkRoom(targetDir, bytes, files, input, result);
        return result;
    }, [this, serial](const CheckResult &result) {
        if (!awaitingJournal() || this->serial() != serial)
            return;
        setAwaitingJournal(false);
        if (row().state != TransferRow::State::Waiting) {
            queue()->remoteLaneChanged();
            return;
        }
        m_device = result.device;
        if (result.notMounted) {
            const QString stick = missingStick();
            waitForStick(stick.isEmpty() ? receivingStickName(*transferRequest()) : stick);
        } else if (result.refused) {
            qCInfo(lcTransfer).noquote() << "refused:" << row().source << result.message;
            end(JobOutcome::failed(JobOutcome::Error::Refused, result.message));
            return;
        } else {
            m_roomChecked = true;
        }
        queue()->remoteLaneChanged();
    });
    return true;
}

void DownloadJob::reported(const RemoteTransferProgress &progress)
{
    // A download whose size the listing did not give (a folder) is checked against the
    // ledger once the transfer knows it.
    if (progress.bytesTotal >= 0 && transferRequest()->bytes < 0 && !m_sizeChecked) {
        m_sizeChecked = true;
        checkRunningRoom();
    }
}

void DownloadJob::checkRunningRoom()
{
    CheckInput input;
    input.freeSpace = queue()->freeSpaceProbe();
    input.reserved = queue()->reservations(row().id);
    const QString targetDir = transferRequest()->targetDir;
    const qint64 bytes = qMax<qint64>(0, row().bytesTotal - row().bytesDone);
    const quint64 running = remoteId();
    runInBackground(this, [input, targetDir, bytes] {
        CheckResult result;
        checkRoom(targetDir, bytes, 0, input, result);
        return result;
    }, [this, running](const CheckResult &result) {
        if (!row().active() || remoteId() != running || running == 0)
            return;
        m_device = result.device;
        if (!result.refused)
            return;
        qCInfo(lcTransfer).noquote() << "refused:" << row().source << result.message;
        if (RemoteTransferInterface *remote = queue()->remote())
            remote->cancelRemoteTransfer(running);   // its temporary files go
        end(JobOutcome::failed(JobOutcome::Error::Refused, result.message));
    });
}

// The temporary file a download cut off by a restart left on the stick: hidden, named
// ".<name>.filehub-part", beside the row's target or inside its target folder. Anything
// else the journal may name is left alone.
QString DownloadJob::removeLeftovers()
{
    TransferRow &row = rowToChange();
    const QString partial = std::exchange(row.partial, QString());
    if (!TemporaryNames::isPartialOf(partial, row.target, row.folder))
        return {};
    const QFileInfo info(partial);
    if (info.isSymLink() || !info.isFile())
        return {};
    if (!QFile::remove(partial))
        qCWarning(lcTransfer).noquote() << "cannot remove" << partial;
    return {};
}

TransferJob::Reservation DownloadJob::reservation() const
{
    qint64 total = row().bytesTotal;
    if (total < 0)
        total = transferRequest()->bytes;
    if (m_device == 0 || total <= 0)
        return {};
    return {m_device, qMax<qint64>(0, total - row().bytesDone)};
}

bool DownloadJob::usesDirectory(const QString &dir) const
{
    return isPathBelow(row().target, dir);
}

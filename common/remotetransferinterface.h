// Transfers between the device trees' local folders and the connected FTP server.
//
// The FTP connection plug-in implements this beside FTPSetInterface; the host finds it
// with qobject_cast and runs without it (then there are no remote items). Every call is
// made on the GUI thread and returns at once; the plug-in runs each transfer on its own
// FTP connection off the GUI thread and reports to the listener on the GUI thread.
#pragma once

#include <QtPlugin>
#include <QString>

class QTreeWidgetItem;

struct RemoteTransferRequest
{
    enum class Direction { Download, Upload };
    Direction direction = Direction::Download;
    // Download: the remote file or folder, and the local receiving folder.
    // Upload: the local file or folder, and the remote receiving folder.
    QString remotePath;
    QString localPath;
    bool isFolder = false;
    // Bytes already done by an earlier, interrupted attempt (0: start afresh). Above 0 the
    // transfer continues each file from what its temporary file holds (REST), or starts
    // it afresh where the server refuses that.
    qint64 resumeFrom = 0;
    // Compare each file with the server's own digest where the server offers one (else
    // its size only): a download read back from the stick, an upload's source before its
    // remote temporary file is renamed.
    bool verify = true;
};

struct RemoteTransferProgress
{
    qint64 bytesDone = 0;
    qint64 bytesTotal = -1; // -1 while unknown
    int filesDone = 0;
    int filesTotal = 0;     // 0 while unknown; 1 for a single file
    QString currentName;    // the file being moved now
    QString note;           // a passing state in words ("retrying (2 of 3)"), else empty
    bool verifying = false; // a file is being read back and compared
    int filesVerified = 0;  // files that matched the server's digest
    // The temporary file of the file under way (local for a download, remote for an
    // upload): what a resume after a restart continues.
    QString partialPath = QString();
};

class RemoteTransferListener
{
public:
    virtual ~RemoteTransferListener() {}
    virtual void remoteTransferProgress(quint64 id, const RemoteTransferProgress &progress) = 0;
    // ok false: reason says why in the system's words (server reply text, "connection lost").
    virtual void remoteTransferEnded(quint64 id, bool ok, const QString &reason) = 0;
    // The client page connected to a server (true) or left it (false).
    virtual void remoteConnectionChanged(bool connected) { Q_UNUSED(connected) }
};

class RemoteTransferInterface
{
public:
    virtual ~RemoteTransferInterface() {}
    virtual void setRemoteTransferListener(RemoteTransferListener *listener) = 0;
    // True while the client page is connected to a server.
    virtual bool remoteConnected() const = 0;
    // The remote path of a remote item in either device tree, or an empty string when
    // the item is not a remote item.
    virtual QString remotePathOfItem(QTreeWidgetItem *item) const = 0;
    virtual bool remoteItemIsFolder(QTreeWidgetItem *item) const = 0;
    // Starts a transfer at once on its own connection; returns its id (never 0).
    virtual quint64 startRemoteTransfer(const RemoteTransferRequest &request) = 0;
    // Holds (true) or releases (false) a running transfer between blocks.
    virtual void pauseRemoteTransfer(quint64 id, bool paused) = 0;
    // Aborts the transfer and removes its temporary files on both sides; no end is reported.
    virtual void cancelRemoteTransfer(quint64 id) = 0;
    // Stops the transfer for the program's end, keeping its temporary files for a resume
    // after the next start; no end is reported.
    virtual void suspendRemoteTransfer(quint64 id) { cancelRemoteTransfer(id); }
    // The host says whether remote rows are waiting or running; while they are, the client
    // page refuses "연결 끊기" with a message.
    virtual void setRemoteTransfersPending(bool pending) = 0;
    // Deletes the temporary file an upload of an earlier run left on the server (its hidden
    // ".<name>.filehub-part" name, nothing else) on a connection of its own. Returns an id
    // (never 0) whose end is told as a transfer's is, without progress; 0 when this
    // plug-in cannot. (Last, so that the slots above stay where they were.)
    virtual quint64 removeRemoteTemporary(const QString &remotePath)
    {
        Q_UNUSED(remotePath)
        return 0;
    }
    // The size of a remote file as the server's listing gave it, or -1 when not known
    // (a folder, or not listed yet): what a download reserves on the stick before it
    // starts. (Last, so that the slots above stay where they were.)
    virtual qint64 remoteFileSize(const QString &remotePath) const
    {
        Q_UNUSED(remotePath)
        return -1;
    }
};

#define RemoteTransferInterface_iid "filehub.RemoteTransferInterface/1.0"
Q_DECLARE_INTERFACE(RemoteTransferInterface, RemoteTransferInterface_iid)

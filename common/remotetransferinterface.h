// Transfers between the device trees' local folders and the connected FTP server, and
// the remote entries of the device trees.
//
// The FTP connection plug-in implements this beside FTPSetInterface; the host finds it
// with qobject_cast and runs without it (then there are no remote items). Every call is
// made on the GUI thread and returns at once; the plug-in runs each transfer on its own
// FTP connection off the GUI thread and reports to the listener on the GUI thread.
//
// Across this boundary a remote entry is named by its absolute remote path ("/" for the
// server's root folder), never by a widget: the remote items of the device trees carry
// their path under RemoteItem::PathRole, which is how the host tells them from its own.
#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QtPlugin>
#include <QString>

namespace RemoteItem {
// Column 0 data of every remote item: its remote path, as UTF-8 bytes (QByteArray).
// Local items never carry it.
inline constexpr int PathRole = Qt::UserRole + 32;
// Column 0 data of a remote row that is an action rather than an entry (Action).
inline constexpr int ActionRole = Qt::UserRole + 33;
enum Action { NoAction = 0, Reconnect = 1 };

// The words of the remote entries, in the language of the moment (the plug-in's
// catalogue, context "RemoteItem").
inline QString rootText()
{
    return QCoreApplication::translate("RemoteItem", "무선랜 장비");
}
inline QString disconnectedRootText()
{
    return QCoreApplication::translate("RemoteItem", "무선랜 장비: 연결 끊김");
}
inline QString reconnectText()
{
    return QCoreApplication::translate("RemoteItem", "다시 연결");
}
} // namespace RemoteItem

// One entry of a remote folder's listing, as the plug-in tells it to the host.
struct RemoteTreeEntry
{
    QString name;             // as the server names it (UTF-8)
    bool isFolder = false;
    qint64 size = -1;         // a file's size where the listing gives it, else -1
    QDateTime modified = {};  // invalid where the listing gives no time
};

// What the connection to the server means for the remote roots of the device trees.
enum class RemoteTreeState {
    NotConnected,   // empty roots
    Connected,      // the roots take the server's root folder
    Dropped,        // the server went away or refused us: the roots say so, "다시 연결"
};

// What the plug-in tells the host's device trees and asks of the host's window. The host
// builds and keeps every remote item itself; the plug-in only reports listings (by
// remote path) and the connection's state, on the GUI thread.
class RemoteTreeHost
{
public:
    virtual ~RemoteTreeHost() {}
    // Shows the device trees page as the main row shows it: a fresh device scan, fresh
    // remote roots, and FTPSetInterface::Calldir.
    virtual void showDeviceTrees() = 0;
    // The listing of the remote folder `folder`, in the server's order: every item of
    // that path waiting for it (after Calldir or FtpDo_Dir) is filled.
    virtual void remoteFolderListed(const QString &folder, const QList<RemoteTreeEntry> &entries)
    {
        Q_UNUSED(folder)
        Q_UNUSED(entries)
    }
    // The folder could not be listed: its items may ask again.
    virtual void remoteFolderFailed(const QString &folder) { Q_UNUSED(folder) }
    // The connection's state changed. Leaving Connected the roots lose their entries.
    virtual void remoteStateChanged(RemoteTreeState state) { Q_UNUSED(state) }
};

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
    // Upload: the remote path the file or folder gets, its name of its own (empty: its
    // local name in remotePath). The folders on the way to it that the server lacks are
    // made first; one there already is used as it is.
    QString remoteTarget = QString();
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

    // The device trees: where the plug-in reports listings and the connection's state,
    // and what it asks of the host's window (null: none, for example while it goes).
    virtual void setRemoteTreeHost(RemoteTreeHost *host) { Q_UNUSED(host) }
    // True when the server's listing called the remote path a folder ("/" always is).
    virtual bool remotePathIsFolder(const QString &remotePath) const
    {
        return remotePath == QLatin1String("/");
    }
    // True when the listing of the remote folder `folder` holds an entry `name`; false
    // when it does not or the folder is not listed.
    virtual bool remoteListingHas(const QString &folder, const QString &name) const
    {
        Q_UNUSED(folder)
        Q_UNUSED(name)
        return false;
    }
    // Connects to the server again with the client page's address and login (the
    // remote entry's "다시 연결" after the connection dropped).
    virtual void reconnectRemote() {}
};

#define RemoteTransferInterface_iid "filehub.RemoteTransferInterface/2.0"
Q_DECLARE_INTERFACE(RemoteTransferInterface, RemoteTransferInterface_iid)

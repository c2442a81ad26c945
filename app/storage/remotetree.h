// The remote server's folders as items of the host's two device trees, built from what
// the FTP connection plug-in reports.
#pragma once

#include "remotetransferinterface.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTreeWidget>

#include <functional>

class FTPSetInterface;

// Keeps the remote items of both trees: one root per tree (path "/"), every remote item
// carrying its remote path (RemoteItem::PathRole). A touched folder asks the plug-in for
// its listing; a listing that arrives fills every item of that path that waits for it.
// While the connection is dropped each root says so and holds one row that connects
// again (RemoteItem::Reconnect).
class RemoteTree : public RemoteTreeHost
{
public:
    static constexpr int StateRole = Qt::UserRole + 34;   // ItemState
    enum ItemState { Unlisted = 0, Awaiting = 1, Filled = 2 };

    // `showTrees` shows the device trees page with a fresh scan (showDeviceTrees).
    RemoteTree(QTreeWidget *receiveTree, QTreeWidget *sendTree, std::function<void()> showTrees = {});

    // The FTP connection plug-in (null: not loaded, no remote roots of our own) and its
    // transfer interface (for "다시 연결"; may be null).
    void setPlugin(FTPSetInterface *plugin) { m_plugin = plugin; }
    void setTransfers(RemoteTransferInterface *transfers) { m_transfers = transfers; }
    bool hasPlugin() const { return m_plugin != nullptr; }

    // Replaces the remote roots of both trees by fresh ones and asks the plug-in to fill
    // them (Calldir). Without the plug-in nothing changes.
    void addRoots();
    // A touch on a remote item: a folder is listed into it once, the reconnect row
    // connects again.
    void touch(QTreeWidgetItem *item);
    // Puts the roots' words in again, in the language of the moment.
    void retitleRoots();

    RemoteTreeState state() const { return m_state; }
    QTreeWidgetItem *receiveRoot() const { return findItem(m_receiveTree, "/"); }
    QTreeWidgetItem *sendRoot() const { return findItem(m_sendTree, "/"); }

    static QByteArray pathOf(const QTreeWidgetItem *item);
    static QByteArray childPath(const QByteArray &dir, const QByteArray &name);
    // The item of `path` under the tree's remote root, or null.
    static QTreeWidgetItem *findItem(QTreeWidget *tree, const QByteArray &path);

    // RemoteTreeHost
    void showDeviceTrees() override;
    void remoteFolderListed(const QString &folder, const QList<RemoteTreeEntry> &entries) override;
    void remoteFolderFailed(const QString &folder) override;
    void remoteStateChanged(RemoteTreeState state) override;

private:
    QList<QTreeWidgetItem *> roots() const;
    void fill(QTreeWidgetItem *item, const QByteArray &path, const QList<RemoteTreeEntry> &entries);
    void showDropped(QTreeWidgetItem *root) const;
    void emptyRoots();

    QPointer<QTreeWidget> m_receiveTree;
    QPointer<QTreeWidget> m_sendTree;
    std::function<void()> m_showTrees;
    FTPSetInterface *m_plugin = nullptr;
    RemoteTransferInterface *m_transfers = nullptr;
    RemoteTreeState m_state = RemoteTreeState::NotConnected;
};

// The remote server's folders as items of the host's two device trees.
#pragma once

#include "remotelisting.h"
#include "remotetransferinterface.h"

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTreeWidget>

namespace ftpbridge {

// Keeps the remote items of both trees keyed by their full remote path. Every remote
// item carries its path, so a folder touched anywhere in either tree is listed by
// path, and each folder is listed over the network at most once per session: a
// listing that arrives fills every item of that path that asked for it.
class RemoteTree
{
public:
    static constexpr int PathRole = RemoteItem::PathRole;   // QByteArray, "/" for a root
    static constexpr int StateRole = Qt::UserRole + 34;     // ItemState
    enum ItemState { Unlisted = 0, Awaiting = 1, Filled = 2 };

    // Adds a remote root to each tree and forgets what the earlier roots held.
    // Returns true when the server's root folder must be listed now.
    bool addRoots(QTreeWidget *receiveTree, QTreeWidget *sendTree);

    // Forgets every listing (a new session begins); the items stay.
    void clearListings();
    // The session ended: no listing is under way any more, and the remote roots
    // lose the entries of the server they showed.
    void abandonListings();
    // The connection to the server dropped (true) or a session began again (false).
    // While dropped, each root says so and holds one row that connects again
    // (RemoteItem::Reconnect); the roots of later scans say it too.
    void setDropped(bool dropped);
    bool isDropped() const { return m_dropped; }
    // Puts the roots' words in again, in the language of the moment.
    void retitleRoots();

    // The roots in the trees wait for the root folder. Returns true when it must be
    // listed now.
    bool awaitRoots();

    // A remote folder item was touched. Returns true when its folder must be listed
    // now; false when it is filled already, filled from an earlier listing, or a
    // listing of it is under way.
    bool touchFolder(QTreeWidgetItem *item);

    // A listing of `path` arrived: fills each item of that path that awaits it.
    void listingArrived(const QByteArray &path, const QList<RemoteEntry> &entries);
    // A listing of `path` could not be made: its items may ask again later.
    void listingFailed(const QByteArray &path);

    // "folder", "file" or "" for a remote path.
    QString kindOfPath(const QByteArray &path) const;
    // A listed file's size, or -1 (a folder, not listed, or the listing did not say).
    qint64 sizeOfPath(const QByteArray &path) const { return m_entrySizes.value(path, -1); }
    // "folder", "file" or "" for an item's text: the touched (current) remote item
    // with that text decides, else the entry last listed under that name.
    QString kindOfName(const QString &name) const;

    // The listing of the folder `dir` holds an entry `name`.
    bool listingHas(const QByteArray &dir, const QByteArray &name) const;

    bool isListing(const QByteArray &path) const { return m_listing.contains(path); }
    bool isListed(const QByteArray &path) const { return m_listedDirs.value(path) == "1"; }

    QTreeWidgetItem *receiveRoot() const { return findItem(m_receiveTree, "/"); }
    QTreeWidgetItem *sendRoot() const { return findItem(m_sendTree, "/"); }

    static QByteArray pathOf(const QTreeWidgetItem *item);
    static QByteArray childPath(const QByteArray &dir, const QByteArray &name);
    // The item of `path` under the tree's remote root, or null.
    static QTreeWidgetItem *findItem(QTreeWidget *tree, const QByteArray &path);

private:
    void fill(QTreeWidgetItem *item, const QByteArray &path, const QList<RemoteEntry> &entries);
    void fillAwaiting(QTreeWidget *tree, const QByteArray &path, const QList<RemoteEntry> &entries);
    void showDropped(QTreeWidgetItem *root) const;

    QPointer<QTreeWidget> m_receiveTree;
    QPointer<QTreeWidget> m_sendTree;

    QHash<QByteArray, QByteArray> m_listedDirs;       // path -> "1" once listed
    QHash<QByteArray, QString> m_entryKinds;          // path -> "folder" / "file"
    QHash<QByteArray, qint64> m_entrySizes;           // path -> a file's listed size
    QHash<QByteArray, QByteArray> m_lastPathOfName;   // entry name -> path last listed
    QHash<QByteArray, QList<RemoteEntry>> m_listings; // path -> its entries
    QSet<QByteArray> m_listing;                       // paths being listed
    bool m_dropped = false;
};

} // namespace ftpbridge

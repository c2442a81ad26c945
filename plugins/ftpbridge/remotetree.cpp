/*
 * Shows a server's folders as items in two trees and decides when a folder has to be asked for.
 * Each item carries its full path and a state, and a touched folder is either filled at once from
 * a cached listing or marked as waiting while its path is noted as under way. Methods that return
 * true leave the request itself to the caller, who answers through listingArrived or
 * listingFailed. The answer finds its items again by path, so no item pointer is kept while a
 * request runs. Both trees share one set of caches.
 */
#include "remotetree.h"

#include "naturalorder.h"

#include <algorithm>

#include <QIcon>

#include <utility>

namespace ftpbridge {

namespace {

const char *const kFolder = "folder";
const char *const kFile = "file";

QIcon entryIcon(bool isFolder)
{
    return QIcon(isFolder ? QStringLiteral("./image/folder.png") : QStringLiteral("./image/file.png"));
}

// The new root starts as Awaiting, so the next listing of "/" fills it, whether that listing is
// already under way or still to be requested.
QTreeWidgetItem *addRoot(QTreeWidget *tree)
{
    auto *root = new QTreeWidgetItem(tree);
    root->setText(0, RemoteItem::rootText());
    root->setIcon(0, QIcon(QStringLiteral("./image/6.png")));
    root->setData(0, RemoteTree::PathRole, QByteArray("/"));
    root->setData(0, RemoteTree::StateRole, RemoteTree::Awaiting);
    return root;
}

} // namespace

QByteArray RemoteTree::pathOf(const QTreeWidgetItem *item)
{
    return item ? item->data(0, PathRole).toByteArray() : QByteArray();
}

QByteArray RemoteTree::childPath(const QByteArray &dir, const QByteArray &name)
{
    // The root path already ends in a slash: "/" and "pub" give "/pub", while "/pub" and "a" give
    // "/pub/a". A doubled slash would make a path that findItem cannot match.
    return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

// The root's one row while the connection is down: a tap connects again.
static QTreeWidgetItem *reconnectRowOf(const QTreeWidgetItem *root)
{
    for (int i = 0; i < root->childCount(); ++i) {
        if (root->child(i)->data(0, RemoteItem::ActionRole).toInt() == RemoteItem::Reconnect)
            return root->child(i);
    }
    return nullptr;
}

QTreeWidgetItem *RemoteTree::findItem(QTreeWidget *tree, const QByteArray &path)
{
    if (!tree || !path.startsWith('/'))
        return nullptr;
    QTreeWidgetItem *item = nullptr;
    // Searches from the end, so if a tree holds more than one remote root, the one appended last
    // is taken.
    for (int i = tree->topLevelItemCount() - 1; i >= 0 && !item; --i) {
        QTreeWidgetItem *top = tree->topLevelItem(i);
        if (pathOf(top) == "/")
            item = top;
    }
    // Walk down one path component at a time.
    qsizetype pos = 1;
    // For "/pub/a" the first round looks for a child with path "/pub" and the second for "/pub/a".
    // For "/" the loop does not run and the root itself is returned. A component that has no item
    // yet sets item to null, which ends the walk.
    while (item && pos < path.size()) {
        qsizetype next = path.indexOf('/', pos);
        if (next < 0)
            next = path.size();
        const QByteArray prefix = path.first(next);
        QTreeWidgetItem *child = nullptr;
        for (int i = 0; i < item->childCount() && !child; ++i) {
            if (pathOf(item->child(i)) == prefix)
                child = item->child(i);
        }
        item = child;
        pos = next + 1;
    }
    return item;
}

bool RemoteTree::addRoots(QTreeWidget *receiveTree, QTreeWidget *sendTree)
{
    m_receiveTree = receiveTree;
    m_sendTree = sendTree;
    // Clears the caches but not m_listing, so a request still under way is not made a second time.
    clearListings();
    for (QTreeWidget *tree : {receiveTree, sendTree}) {
        if (!tree)
            continue;
        QTreeWidgetItem *root = addRoot(tree);
        if (m_dropped)
            showDropped(root);
    }
    // A listing of "/" already under way will fill the new roots too, as they are Awaiting.
    if (m_listing.contains("/"))
        return false;
    m_listing.insert("/");
    return true;
}

void RemoteTree::clearListings()
{
    m_listedDirs.clear();
    m_entryKinds.clear();
    m_entrySizes.clear();
    m_lastPathOfName.clear();
    m_listings.clear();
}

void RemoteTree::abandonListings()
{
    m_listing.clear();
    clearListings();
    for (QTreeWidgetItem *root : {receiveRoot(), sendRoot()}) {
        if (!root)
            continue;
        // takeChildren detaches the items without freeing them, so they are deleted here. The
        // reconnect row goes with them, which is why showDropped runs again below.
        qDeleteAll(root->takeChildren());
        // Unlisted rather than Awaiting, so fillAwaiting passes the roots by until awaitRoots or
        // touchFolder marks them again.
        root->setData(0, StateRole, Unlisted);
        if (m_dropped)
            showDropped(root);
    }
}

void RemoteTree::setDropped(bool dropped)
{
    m_dropped = dropped;
    for (QTreeWidgetItem *root : {receiveRoot(), sendRoot()}) {
        if (!root)
            continue;
        if (dropped)
            showDropped(root);
        else
            delete reconnectRowOf(root);
    }
    retitleRoots();
}

// Reuses a row that is already there, so repeated calls leave one row per root. The row is given
// no remote path and so is never taken for a folder to list.
void RemoteTree::showDropped(QTreeWidgetItem *root) const
{
    QTreeWidgetItem *row = reconnectRowOf(root);
    if (!row) {
        row = new QTreeWidgetItem(root);
        row->setIcon(0, QIcon(QStringLiteral("./image/Connect.png")));
        row->setData(0, RemoteItem::ActionRole, RemoteItem::Reconnect);
    }
    row->setText(0, RemoteItem::reconnectText());
    root->setText(0, RemoteItem::disconnectedRootText());
    root->setExpanded(true);   // the row to tap is in sight
}

void RemoteTree::retitleRoots()
{
    for (QTreeWidgetItem *root : {receiveRoot(), sendRoot()}) {
        if (!root)
            continue;
        root->setText(0, m_dropped ? RemoteItem::disconnectedRootText() : RemoteItem::rootText());
        if (QTreeWidgetItem *row = reconnectRowOf(root))
            row->setText(0, RemoteItem::reconnectText());
    }
}

bool RemoteTree::listingHas(const QByteArray &dir, const QByteArray &name) const
{
    // False also when the folder has not been listed; isListed tells that case from a missing
    // name.
    const auto listing = m_listings.constFind(dir);
    if (listing == m_listings.cend())
        return false;
    return std::any_of(listing->cbegin(), listing->cend(), [&](const RemoteEntry &e) { return e.name == name; });
}

bool RemoteTree::awaitRoots()
{
    for (QTreeWidgetItem *root : {receiveRoot(), sendRoot()}) {
        // A filled root keeps its state: fill appends, so marking it Awaiting would add its
        // entries a second time.
        if (root && root->data(0, StateRole).toInt() != Filled)
            root->setData(0, StateRole, Awaiting);
    }
    if (m_listing.contains("/"))
        return false;
    m_listing.insert("/");
    return true;
}

bool RemoteTree::touchFolder(QTreeWidgetItem *item)
{
    const QByteArray path = pathOf(item);
    // A null item gives an empty path, so the test stops before item is used. Files stop here as
    // well, since fill creates them as Filled.
    if (path.isEmpty() || item->data(0, StateRole).toInt() == Filled)
        return false;
    // The folder may have been listed earlier through the other tree; its entries are then reused
    // without a request.
    const auto cached = m_listings.constFind(path);
    if (cached != m_listings.cend()) {
        fill(item, path, *cached);
        return false;
    }
    // Set before the check for a running request, so an item touched in the second tree meanwhile
    // is filled by the same answer.
    item->setData(0, StateRole, Awaiting);
    if (m_listing.contains(path))
        return false;
    m_listing.insert(path);
    return true;
}

void RemoteTree::listingArrived(const QByteArray &path, const QList<RemoteEntry> &entries)
{
    m_listing.remove(path);
    m_listings.insert(path, entries);
    m_listedDirs.insert(path, "1");
    for (const RemoteEntry &entry : entries) {
        const QByteArray entryPath = childPath(path, entry.name);
        m_entryKinds.insert(entryPath, entry.isFolder ? kFolder : kFile);
        // A size left by an earlier listing is removed when the entry is now a folder or comes
        // without a size, so sizeOfPath then gives -1.
        if (!entry.isFolder && entry.size >= 0)
            m_entrySizes.insert(entryPath, entry.size);
        else
            m_entrySizes.remove(entryPath);
        // When several folders hold the same name, the one listed last wins.
        m_lastPathOfName.insert(entry.name, entryPath);
    }
    fillAwaiting(m_receiveTree, path, entries);
    fillAwaiting(m_sendTree, path, entries);
}

// Only waiting items go back to Unlisted; filled ones keep their entries. With the path out of
// m_listing, the next touch can request it again.
void RemoteTree::listingFailed(const QByteArray &path)
{
    m_listing.remove(path);
    for (QTreeWidget *tree : {m_receiveTree.data(), m_sendTree.data()}) {
        if (QTreeWidgetItem *item = findItem(tree, path); item && item->data(0, StateRole).toInt() == Awaiting)
            item->setData(0, StateRole, Unlisted);
    }
}

void RemoteTree::fillAwaiting(QTreeWidget *tree, const QByteArray &path, const QList<RemoteEntry> &entries)
{
    QTreeWidgetItem *item = findItem(tree, path);
    // The state check keeps an item that is already filled from getting its children twice.
    if (item && item->data(0, StateRole).toInt() == Awaiting)
        fill(item, path, entries);
}

void RemoteTree::fill(QTreeWidgetItem *item, const QByteArray &path, const QList<RemoteEntry> &entries)
{
    item->setData(0, StateRole, Filled);
    const QIcon folderIcon = entryIcon(true);
    const QIcon fileIcon = entryIcon(false);
    // Folders first, then files, each in natural order (f1, f2, f10), as in the
    // device trees' local folders.
    QList<RemoteEntry> sorted = entries;
    // Names that compare as equal keep the order in which the server listed them.
    std::stable_sort(sorted.begin(), sorted.end(), [](const RemoteEntry &a, const RemoteEntry &b) {
        if (a.isFolder != b.isFolder)
            return a.isFolder;
        return filehub::naturalCompare(QString::fromUtf8(a.name), QString::fromUtf8(b.name)) < 0;
    });
    QList<QTreeWidgetItem *> children;
    children.reserve(sorted.size());
    for (const RemoteEntry &entry : sorted) {
        auto *child = new QTreeWidgetItem;
        child->setText(0, QString::fromUtf8(entry.name));
        child->setIcon(0, entry.isFolder ? folderIcon : fileIcon);
        // The path keeps the name's bytes as listed, while the text is decoded from UTF-8. A name
        // that is not valid UTF-8 shows replacement characters but still has its exact path.
        child->setData(0, PathRole, childPath(path, entry.name));
        child->setData(0, StateRole, entry.isFolder ? Unlisted : Filled);
        children.append(child);
    }
    item->addChildren(children);   // one insertion for the whole listing
    // The roots stay folded; a touched folder opens to show what it holds.
    if (path != "/" && !item->isExpanded())
        item->setExpanded(true);
}

QString RemoteTree::kindOfPath(const QByteArray &path) const
{
    // No listing names the root as an entry, so its kind is given here. An unlisted path yields an
    // empty string below.
    if (path == "/")
        return QString::fromLatin1(kFolder);
    return m_entryKinds.value(path);
}

QString RemoteTree::kindOfName(const QString &name) const
{
    if (name.startsWith(u'/'))
        return kindOfPath(name.toUtf8());
    // The tree just touched has the focus; its current item is the touched one.
    QTreeWidget *trees[] = {m_receiveTree.data(), m_sendTree.data()};
    if (trees[1] && trees[1]->hasFocus())
        std::swap(trees[0], trees[1]);
    for (QTreeWidget *tree : trees) {
        const QTreeWidgetItem *current = tree ? tree->currentItem() : nullptr;
        // The current item counts only if its text matches and it carries a remote path; otherwise
        // the other tree is tried, then the name listed last.
        if (current && current->text(0) == name) {
            const QByteArray path = pathOf(current);
            if (!path.isEmpty())
                return kindOfPath(path);
        }
    }
    const auto last = m_lastPathOfName.constFind(name.toUtf8());
    return last == m_lastPathOfName.cend() ? QString() : m_entryKinds.value(*last);
}

} // namespace ftpbridge

/*
 * Mirrors remote folders into two tree widgets on demand, driven by a per-item state in StateRole.
 * An item becomes Awaiting when its listing is asked for, by touch() or by a new connection, and
 * Filled when fill() puts the entries in; a failure takes it back to Unlisted. Listings come back
 * by path, not by item, so findItem() looks the path up in both trees. Connection changes arrive
 * in remoteStateChanged(), which keeps m_state, the titles and the reconnect row in step.
 */
#include "remotetree.h"

#include "naturalorder.h"
#include "retranslator.h"
#include "storagelog.h"

#include <plugininterfaces.h>

#include <QIcon>

#include <algorithm>

namespace {

QTreeWidgetItem *addRoot(QTreeWidget *tree, RemoteTreeState state)
{
    auto *root = new QTreeWidgetItem(tree);
    root->setText(0, RemoteItem::rootText());
    root->setIcon(0, QIcon(QStringLiteral("./image/6.png")));
    root->setData(0, RemoteItem::PathRole, QByteArray("/"));
    // Without a connection the root waits for nothing yet; remoteStateChanged() makes it Awaiting
    // once the connection is up.
    root->setData(0, RemoteTree::StateRole,
                  state == RemoteTreeState::Connected ? RemoteTree::Awaiting : RemoteTree::Unlisted);
    return root;
}

// The root's one row while the connection is down: a tap connects again.
QTreeWidgetItem *reconnectRowOf(const QTreeWidgetItem *root)
{
    for (int i = 0; i < root->childCount(); ++i) {
        if (root->child(i)->data(0, RemoteItem::ActionRole).toInt() == RemoteItem::Reconnect)
            return root->child(i);
    }
    return nullptr;
}

} // namespace

RemoteTree::RemoteTree(QTreeWidget *receiveTree, QTreeWidget *sendTree, std::function<void()> showTrees)
    : m_receiveTree(receiveTree)
    , m_sendTree(sendTree)
    , m_showTrees(std::move(showTrees))
{
    // The roots' words follow the operator's language.
    for (QTreeWidget *tree : {receiveTree, sendTree}) {
        if (tree)
            retranslateTexts(tree, [this] { retitleRoots(); });
    }
}

QByteArray RemoteTree::pathOf(const QTreeWidgetItem *item)
{
    return item ? item->data(0, RemoteItem::PathRole).toByteArray() : QByteArray();
}

QByteArray RemoteTree::childPath(const QByteArray &dir, const QByteArray &name)
{
    // The test keeps the root from doubling the slash: "/" and "a" give "/a", "/a" and "b" give
    // "/a/b". findItem() compares whole paths, so a doubled slash would hide the item from it.
    return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

QTreeWidgetItem *RemoteTree::findItem(QTreeWidget *tree, const QByteArray &path)
{
    if (!tree || !path.startsWith('/'))
        return nullptr;
    QTreeWidgetItem *item = nullptr;
    for (int i = tree->topLevelItemCount() - 1; i >= 0 && !item; --i) {
        QTreeWidgetItem *top = tree->topLevelItem(i);
        if (pathOf(top) == "/")
            item = top;
    }
    // Walk down one path component at a time.
    qsizetype pos = 1;
    // For "/a/b" the prefixes are "/a", then "/a/b", each compared with the full path the children
    // carry. The path "/" skips the loop and gives the root; a prefix that no child has sets item
    // to null and ends the walk.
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

QList<QTreeWidgetItem *> RemoteTree::roots() const
{
    QList<QTreeWidgetItem *> found;
    for (QTreeWidgetItem *root : {receiveRoot(), sendRoot()}) {
        if (root)
            found.append(root);
    }
    return found;
}

void RemoteTree::addRoots()
{
    if (!m_plugin)
        return;
    for (QTreeWidget *tree : {m_receiveTree.data(), m_sendTree.data()}) {
        if (!tree)
            continue;
        // Counted down because a delete shifts the indexes behind it. Items without a path are not
        // remote and stay.
        for (int i = tree->topLevelItemCount() - 1; i >= 0; --i) {
            if (tree->topLevelItem(i)->data(0, RemoteItem::PathRole).isValid())
                delete tree->topLevelItem(i);
        }
        QTreeWidgetItem *root = addRoot(tree, m_state);
        if (m_state == RemoteTreeState::Dropped)
            showDropped(root);
    }
    // Asked last: remoteFolderListed() drops a listing whose path it cannot find, so the roots
    // have to be there first.
    m_plugin->Calldir();
}

void RemoteTree::touch(QTreeWidgetItem *item)
{
    // Tested before the path, since this row has none. A state change brought on by the reconnect
    // deletes the row, so item is not used after the call.
    if (item->data(0, RemoteItem::ActionRole).toInt() == RemoteItem::Reconnect) {
        if (m_transfers)
            m_transfers->reconnectRemote();
        return;
    }
    const QByteArray path = pathOf(item);
    if (!m_plugin || path.isEmpty())
        return;
    const QString kind = m_plugin->CheckFtpFileInfo(QString::fromUtf8(path));
    qCDebug(lcUsb).noquote() << kind;
    if (kind != QLatin1String("folder") || item->data(0, StateRole).toInt() != Unlisted)
        return;   // a file, filled already, or its listing is under way
    // Set before the request, because remoteFolderListed() takes entries only for an Awaiting item
    // and would drop an answer given inside the call. It also keeps a second touch from asking
    // again.
    item->setData(0, StateRole, Awaiting);
    m_plugin->FtpDo_Dir(QString::fromUtf8(path));
}

void RemoteTree::showDeviceTrees()
{
    if (m_showTrees)
        m_showTrees();
}

void RemoteTree::remoteFolderListed(const QString &folder, const QList<RemoteTreeEntry> &entries)
{
    const QByteArray path = folder.toUtf8();
    // The same folder can be in a different state in each tree. One not touched yet stays Unlisted
    // and asks for itself later, and a repeated listing does not add the entries twice.
    for (QTreeWidget *tree : {m_receiveTree.data(), m_sendTree.data()}) {
        QTreeWidgetItem *item = findItem(tree, path);
        if (item && item->data(0, StateRole).toInt() == Awaiting)
            fill(item, path, entries);
    }
}

void RemoteTree::remoteFolderFailed(const QString &folder)
{
    const QByteArray path = folder.toUtf8();
    for (QTreeWidget *tree : {m_receiveTree.data(), m_sendTree.data()}) {
        // Left Awaiting, the folder would be ignored by touch(); Unlisted lets the next touch ask
        // again.
        if (QTreeWidgetItem *item = findItem(tree, path); item && item->data(0, StateRole).toInt() == Awaiting)
            item->setData(0, StateRole, Unlisted);
    }
}

void RemoteTree::remoteStateChanged(RemoteTreeState state)
{
    const RemoteTreeState before = std::exchange(m_state, state);
    // Only a change from another state to Connected keeps the entries, since a listing may have
    // filled a root before the state was reported. Connected twice in a row empties the roots like
    // a new session.
    if (before == RemoteTreeState::Connected || state != RemoteTreeState::Connected)
        emptyRoots();
    for (QTreeWidgetItem *root : roots()) {
        if (state == RemoteTreeState::Dropped) {
            showDropped(root);
        } else {
            delete reconnectRowOf(root);
            // A root that is Filled already keeps its state; made Awaiting, it would take the next
            // listing on top of its entries.
            if (state == RemoteTreeState::Connected && root->data(0, StateRole).toInt() != Filled)
                root->setData(0, StateRole, Awaiting);
        }
    }
    retitleRoots();
}

// The session's entries go; the roots wait for nothing.
void RemoteTree::emptyRoots()
{
    for (QTreeWidgetItem *root : roots()) {
        QList<QTreeWidgetItem *> entries;
        // The reconnect row is spared so that showDropped() can reuse it instead of adding a
        // second one. The count runs down because takeChild() shifts the indexes behind the item
        // taken.
        for (int i = root->childCount() - 1; i >= 0; --i) {
            if (root->child(i)->data(0, RemoteItem::ActionRole).toInt() != RemoteItem::Reconnect)
                entries.append(root->takeChild(i));
        }
        qDeleteAll(entries);
        root->setData(0, StateRole, Unlisted);
    }
}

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

// Chooses the words by m_state, so remoteStateChanged() has to store the new state before it calls
// this.
void RemoteTree::retitleRoots()
{
    for (QTreeWidgetItem *root : roots()) {
        root->setText(0, m_state == RemoteTreeState::Dropped ? RemoteItem::disconnectedRootText()
                                                             : RemoteItem::rootText());
        if (QTreeWidgetItem *row = reconnectRowOf(root))
            row->setText(0, RemoteItem::reconnectText());
    }
}

// Appends without clearing, which suits only an item that has no entries yet. The Awaiting test in
// remoteFolderListed() ensures that: an item with entries is Filled and is not made Awaiting
// before they are removed.
void RemoteTree::fill(QTreeWidgetItem *item, const QByteArray &path, const QList<RemoteTreeEntry> &entries)
{
    item->setData(0, StateRole, Filled);
    const QIcon folderIcon(QStringLiteral("./image/folder.png"));
    const QIcon fileIcon(QStringLiteral("./image/file.png"));
    // Folders first, then files, each in natural order (f1, f2, f10), as in the
    // device trees' local folders.
    QList<RemoteTreeEntry> sorted = entries;
    std::stable_sort(sorted.begin(), sorted.end(), [](const RemoteTreeEntry &a, const RemoteTreeEntry &b) {
        if (a.isFolder != b.isFolder)
            return a.isFolder;
        return filehub::naturalCompare(a.name, b.name) < 0;
    });
    QList<QTreeWidgetItem *> children;
    children.reserve(sorted.size());
    for (const RemoteTreeEntry &entry : sorted) {
        auto *child = new QTreeWidgetItem;
        child->setText(0, entry.name);
        child->setIcon(0, entry.isFolder ? folderIcon : fileIcon);
        child->setData(0, RemoteItem::PathRole, childPath(path, entry.name.toUtf8()));
        // A file counts as Filled from the start, as it has no listing to wait for.
        child->setData(0, StateRole, entry.isFolder ? Unlisted : Filled);
        children.append(child);
    }
    item->addChildren(children);   // one insertion for the whole listing
    // The roots stay folded; a touched folder opens to show what it holds.
    if (path != "/" && !item->isExpanded())
        item->setExpanded(true);
}

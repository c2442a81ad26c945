/*
 * Fills device trees with rows, turns a row back into a path and reacts to touches. A local path
 * is built from the texts of a row and its parents, with a device's name swapped for its mount
 * folder. touchTreeItem lists a folder on its first touch and afterwards only folds or unfolds it;
 * trees marked as remote at their root go to a separate handler. RouteLabel stands apart and shows
 * a source and a target on two shortened lines.
 */
#include "devicetree.h"

#include "naturalorder.h"
#include "remotetree.h"
#include "storagelog.h"

#include <remotetransferinterface.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QResizeEvent>
#include <QTreeWidgetItem>

#include <algorithm>

QString rootPath(const QTreeWidgetItem *item, const QHash<QString, QString> &mountPoints)
{
    QString path;
    for (const QTreeWidgetItem *level = item; level; level = level->parent()) {
        QString text = level->text(0);
        const QString mountDir = mountPoints.value(text);
        if (!mountDir.isEmpty())
            text = mountDir;
        // Built from the row upwards and ending in a slash: a row "a" below "DATA", mounted at
        // /media/DATA, gives "/media/DATA/a/".
        path.prepend(text + QLatin1Char('/'));
    }
    return path;
}

QString itemPath(const QTreeWidgetItem *item, const QHash<QString, QString> &mountPoints)
{
    QString path = rootPath(item, mountPoints);
    path.truncate(path.lastIndexOf(QLatin1Char('/')));
    return path;
}

QString rootPathForWlan(const QTreeWidgetItem *item)
{
    while (item->parent())
        item = item->parent();
    return item->text(0);
}

bool isRemoteItem(const QTreeWidgetItem *item)
{
    if (!item)
        return false;
    while (item->parent())
        item = item->parent();
    // The top-level item decides for its whole tree, so a local root must leave PathRole unset.
    return item->data(0, RemoteItem::PathRole).isValid();
}

QString remotePathOfItem(const QTreeWidgetItem *item)
{
    if (!isRemoteItem(item))
        return QString();
    return QString::fromUtf8(item->data(0, RemoteItem::PathRole).toByteArray());
}

namespace {

struct ListedEntry
{
    QString name;   // as the stick stores it (UTF-8 bytes shown as such)
    bool folder;
};

// The folders and regular files of dir, folders first, each in natural order:
// f1, f2, f10. Hidden entries, links (they could lead off the stick, and are not
// copied) and special files (a FIFO would block a copy) are left out; so are "."
// and "..": going up is the tree's own collapse.
QList<ListedEntry> entriesOf(const QString &dir)
{
    QList<ListedEntry> entries;
    const QDir directory(dir);
    for (const QString &name : directory.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort)) {
        const QFileInfo info(dir + QLatin1Char('/') + name);
        // QFileInfo looks through links, so isDir() would accept a link to a folder; isSymLink()
        // has to be asked as well.
        if (info.isSymLink() || !(info.isFile() || info.isDir()))
            continue;
        entries.append({QString::fromUtf8(QFile::encodeName(name)), info.isDir()});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const ListedEntry &a, const ListedEntry &b) {
        if (a.folder != b.folder)
            return a.folder;
        return filehub::naturalCompare(a.name, b.name) < 0;
    });
    return entries;
}

} // namespace

void listDirectoryInto(QTreeWidgetItem *item, const QString &dir)
{
    syncDirectoryInto(item, dir);
}

void syncDirectoryInto(QTreeWidgetItem *item, const QString &dir)
{
    // Relative paths, looked up from the process's working directory.
    const QIcon fileIcon(QStringLiteral("./image/file.png"));
    const QIcon folderIcon(QStringLiteral("./image/folder.png"));
    const QList<ListedEntry> entries = entriesOf(dir);
    // Rows already there keep their item (its expansion, selection and children).
    QHash<QString, QTreeWidgetItem *> kept;
    // Runs backwards because takeChild shifts the rows after i. A row stays only if name and kind
    // both match, so a file that became a folder gets a new item; a second row of the same name is
    // deleted.
    for (int i = item->childCount() - 1; i >= 0; --i) {
        QTreeWidgetItem *child = item->child(i);
        const bool folder = child->data(0, kFolderRole).toBool();
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const ListedEntry &e) {
            return e.name == child->text(0) && e.folder == folder;
        });
        if (found == entries.end() || kept.contains(child->text(0)))
            delete item->takeChild(i);
        else
            kept.insert(child->text(0), child);
    }
    // Rows before position already match entries. With rows a, c and entries a, b, c, b is
    // inserted at 1, which pushes c to 2, where it needs no move.
    for (int position = 0; position < entries.size(); ++position) {
        const ListedEntry &entry = entries[position];
        QTreeWidgetItem *child = kept.value(entry.name);
        if (!child) {
            child = new QTreeWidgetItem(QStringList{entry.name});
            child->setIcon(0, entry.folder ? folderIcon : fileIcon);
            child->setData(0, kFolderRole, entry.folder);
            item->insertChild(position, child);
        } else if (item->indexOfChild(child) != position) {
            // Taking an item out of the tree loses its expanded state, so it is saved and set
            // again.
            const bool expanded = child->isExpanded();
            item->insertChild(position, item->takeChild(item->indexOfChild(child)));
            child->setExpanded(expanded);
        }
    }
}

std::optional<QString> touchTreeItem(QTreeWidgetItem *item, const TreeContext &context)
{
    const bool send = context.side == TreeSide::Send;
    if (isRemoteItem(item)) {
        if (context.remote)
            context.remote->touch(item);
        if (send)
            qCDebug(lcUsb) << "download them";
        return std::nullopt;
    }

    const QString path = itemPath(item, context.mountPoints);
    if (!send)
        qCDebug(lcUsb).noquote() << path;
    // Open on the first touch; closed by a second touch on the row already chosen.
    const bool closing = item->isExpanded() && path == context.chosenPath;
    // A top-level row is only opened or closed; its folder is not listed here.
    if (!item->parent()) {
        item->setExpanded(!closing);
        if (send)
            qCDebug(lcUsb) << "download them";
        return path;
    }

    qCDebug(lcUsb).noquote() << item->parent()->text(0);
    const QFileInfo info(path);
    if (info.isFile()) {
        qCDebug(lcUsb) << (send ? "is a file" : "Is File");
    } else {
        if (send)
            qCDebug(lcUsb) << "is a folder";
        qCDebug(lcUsb).noquote() << path;
        // The first touch lists the folder, opens it and remembers the path. If the row is open
        // and chosen, the next touch closes it, and a later one reopens it without reading the
        // folder. Only the key in listedDirs is tested, not its value.
        if (!context.listedDirs.contains(path)) {
            listDirectoryInto(item, path);
            item->setExpanded(true);
            context.listedDirs.insert(path, QStringLiteral("1"));
        } else {
            qCDebug(lcUsb) << "Return";
            item->setExpanded(!closing);
        }
    }
    if (send)
        qCDebug(lcUsb) << "download them";
    return path;
}

RouteLabel::RouteLabel(QWidget *parent)
    : QLabel(parent)
{
    // The ignored width hint keeps a long path from widening the layout; the text is cut to the
    // given width instead.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumHeight(48);
    setTextInteractionFlags(Qt::NoTextInteraction);
}

void RouteLabel::setRoute(const QString &from, const QString &to)
{
    m_from = from;
    m_to = to;
    m_route = from + QStringLiteral(" \u2192 ") + to;
    // Assistive tools get the full route even when the visible text is cut.
    setAccessibleName(m_route);
    showElided();
}

void RouteLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    showElided();
}

// One line a side, each cut in the middle where it is too long.
void RouteLabel::showElided()
{
    const int room = contentsRect().width();
    const QString arrow = QStringLiteral("\u2192 ");
    // Without any width there is nothing to cut to, so the full text is set; the next resizeEvent
    // shortens it.
    if (room <= 0) {
        setText(m_from + u'\n' + arrow + m_to);
        return;
    }
    const QFontMetrics metrics = fontMetrics();
    // The second line gives up the arrow's width: with room 200 and an arrow of 14, m_to gets 186.
    setText(metrics.elidedText(m_from, Qt::ElideMiddle, room) + u'\n' + arrow
            + metrics.elidedText(m_to, Qt::ElideMiddle, room - metrics.horizontalAdvance(arrow)));
}

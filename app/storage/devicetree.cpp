/*
 * Turns tree items into paths and fills folders in on demand. A touch first checks the text of the
 * item's top-level ancestor: items below the remote root go to the plug-in, the others are
 * resolved to a local path through the mount points. A local folder is listed on its first touch
 * and its path recorded in the caller's listedDirs, so that a later touch adds no second set of
 * children.
 */
#include "devicetree.h"

#include "naturalorder.h"
#include "storagelog.h"

#include <plugininterfaces.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QTreeWidgetItem>

#include <algorithm>

QString rootPath(const QTreeWidgetItem *item, const QHash<QString, QString> &mountPoints)
{
    QString path;
    // Climbs from the item to its root and prepends each level, so the root comes first: with sdb1
    // mapped to /media/stick, the item docs below sdb1 gives "/media/stick/docs/".
    for (const QTreeWidgetItem *level = item; level; level = level->parent()) {
        QString text = level->text(0);
        const QString mountDir = mountPoints.value(text);
        if (!mountDir.isEmpty())
            text = mountDir;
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

void listDirectoryInto(QTreeWidgetItem *item, const QString &dir)
{
    const QIcon fileIcon(QStringLiteral("./image/file.png"));
    const QIcon folderIcon(QStringLiteral("./image/folder.png"));
    const QDir directory(dir);
    struct Entry
    {
        QString name;
        bool folder;
    };
    QList<Entry> entries;
    // Unsorted here because the order is made below; QDir::System adds entries such as FIFOs,
    // device files and broken links.
    for (const QString &name : directory.entryList(QDir::AllEntries | QDir::System, QDir::NoSort)) {
        const bool dots = name == QLatin1String(".") || name == QLatin1String("..");
        const QFileInfo info(dir + QLatin1Char('/') + name);
        // Whatever is not a regular file, or a link to one, counts as a folder.
        entries.append({name, dots || !info.isFile()});
    }
    // "." and ".." first, then folders, then files, each in natural order: f1, f2, f10.
    auto rank = [](const Entry &e) {
        if (e.name == QLatin1String("."))
            return 0;
        if (e.name == QLatin1String(".."))
            return 1;
        return e.folder ? 2 : 3;
    };
    // Rank decides before the name does; names that compare equal keep the order the directory
    // gave.
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) {
        if (rank(a) != rank(b))
            return rank(a) < rank(b);
        return filehub::naturalCompare(a.name, b.name) < 0;
    });
    for (const Entry &entry : entries) {
        auto *child = new QTreeWidgetItem(item);
        // Shown as the UTF-8 bytes the stick stores.
        child->setText(0, QString::fromUtf8(QFile::encodeName(entry.name)));
        child->setIcon(0, entry.folder ? folderIcon : fileIcon);
    }
}

std::optional<QString> touchTreeItem(QTreeWidgetItem *item, const TreeContext &context)
{
    const bool send = context.side == TreeSide::Send;
    const QString top = rootPathForWlan(item);
    if (top == context.remoteRootText) {
        // Without a plug-in the touch does nothing, but the item still counts as remote and yields
        // no path.
        if (context.remote) {
            const QString kind = context.remote->CheckFtpFileInfo(item->text(0));
            qCDebug(lcUsb).noquote() << kind;
            if (kind == QLatin1String("folder"))
                context.remote->FtpDo_Dir(item->text(0), item);
        }
        if (send)
            qCDebug(lcUsb) << "download them";
        return std::nullopt;
    }

    const QString path = itemPath(item, context.mountPoints);
    if (!send)
        qCDebug(lcUsb).noquote() << path;
    // A top-level item only yields its path; its folder is not listed here.
    if (!item->parent()) {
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
        const QString name = item->text(0);
        const bool dots = name == QLatin1String(".") || name == QLatin1String("..");
        // Listing "." or ".." would hang the same folder, or its parent, below itself again.
        if (!context.listedDirs.contains(path) && !dots) {
            listDirectoryInto(item, path);
            item->setExpanded(true);
            // Only the key is looked up; the value is a mere marker.
            context.listedDirs.insert(path, QStringLiteral("1"));
        } else {
            qCDebug(lcUsb) << "Return";
        }
    }
    if (send)
        qCDebug(lcUsb) << "download them";
    return path;
}

// The two device trees: item paths, folder listing and what a touch does.
#pragma once

#include <QHash>
#include <QLabel>
#include <QString>
#include <Qt>

#include <optional>

class QTreeWidgetItem;
class RemoteTree;

// Whether the item belongs to the FTP connection plug-in's remote tree: its top-level
// item carries a remote path (RemoteItem::PathRole), whatever its words say.
bool isRemoteItem(const QTreeWidgetItem *item);
// A remote item's remote path ("/" for the root), or "" for a local item or a remote
// row that is no entry (the reconnect row).
QString remotePathOfItem(const QTreeWidgetItem *item);

// Path of an item: each level's text, a device key replaced by its mount
// directory, each followed by "/". Always ends with "/".
QString rootPath(const QTreeWidgetItem *item, const QHash<QString, QString> &mountPoints);

// The item's path without the trailing "/".
QString itemPath(const QTreeWidgetItem *item, const QHash<QString, QString> &mountPoints);

// Text of the item's top-level ancestor (the item's own text when it is top-level).
QString rootPathForWlan(const QTreeWidgetItem *item);

// Item data (column 0) that marks a listed entry as a folder.
inline constexpr int kFolderRole = Qt::UserRole + 1;

// Adds one child per entry of dir: folders, then files, in natural order (f1, f2,
// f10; case ignored), file or folder icon by the entry's type. Hidden entries,
// links, special files, "." and ".." are not shown.
void listDirectoryInto(QTreeWidgetItem *item, const QString &dir);

// The same on an item that may hold children already: rows of entries still there
// stay (with their expansion and children), gone ones go, new ones come in order.
void syncDirectoryInto(QTreeWidgetItem *item, const QString &dir);

enum class TreeSide { Receive, Send };

struct TreeContext
{
    TreeSide side;
    const QHash<QString, QString> &mountPoints;
    QHash<QString, QString> &listedDirs;        // folders already listed in this tree
    RemoteTree *remote = nullptr;               // the remote items, when the FTP plug-in is loaded
    QString chosenPath = {};   // the side's path before this touch
};

// A touch on an item: lists a folder once, hands remote items to the remote tree. The
// whole row opens a device or folder; touched again once chosen, it closes.
// Returns the new local path for the side's path member, or nothing for a remote item.
std::optional<QString> touchTreeItem(QTreeWidgetItem *item, const TreeContext &context);

// Which way "다운로드" sends what, beside the button: "usb A/a.jpg → usb B/inbox". The
// whole text is the accessible name; what is shown is cut in the middle to the
// label's width, so both ends (the sending item, the receiving folder) stay in sight.
class RouteLabel : public QLabel
{
public:
    explicit RouteLabel(QWidget *parent = nullptr);
    void setRoute(const QString &from, const QString &to);
    QString route() const { return m_route; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showElided();
    QString m_from;
    QString m_to;
    QString m_route;
};

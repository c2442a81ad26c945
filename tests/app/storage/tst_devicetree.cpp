/*
 * Drives the functions that fill, touch and resync a device tree, against a fake stick built in a
 * temporary directory and a fake FTP plug-in. QTest runs init() before each test and each data
 * row, so the stick, the tree, its device item and the two path tables start afresh, with the
 * stick's first level already listed. The tests then touch items through a TreeContext and check
 * the returned path, the child rows and what was recorded as listed. Remote items go through
 * RemoteTree to the two fakes, whose logged calls are compared at the end.
 */
#include "devicetree.h"
#include "remotetree.h"

#include <plugininterfaces.h>
#include <remotetransferinterface.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <sys/stat.h>

namespace {

// Records what the device trees ask of the FTP connection plug-in.
class FakeFtp : public FTPSetInterface
{
public:
    int FTPSetButton(QVBoxLayout *, int page) override { return page; }
    void SelectFTPClientOrServer(QStackedLayout *) override {}
    void FTPClientConnect(QStackedLayout *) override {}
    void FTPConnectPage(QStackedLayout *) override {}
    int WClientOrServerButton(QStackedLayout *, int row) override { return row; }
    void WClientButton(QStackedLayout *) override {}
    void FTPSettingButton(QStackedLayout *) override {}
    void Calldir() override {}
    // Answers "folder" for "/pub" and "file" for any other path, so remoteItems() can take both
    // branches. The question is logged before the answer, which lets the test count how often each
    // path was asked about.
    QString CheckFtpFileInfo(QString path) override
    {
        asked << path;
        return path == QLatin1String("/pub") ? QStringLiteral("folder") : QStringLiteral("file");
    }
    // Notes the request and delivers no listing, so a folder stays in the awaited state that the
    // second touch in remoteItems() has to respect.
    void FtpDo_Dir(QString path) override { listed << path; }

    QStringList asked;
    QStringList listed;
};

// The same plug-in's transfer side: only the reconnect is of interest here.
class FakeTransfers : public RemoteTransferInterface
{
public:
    void setRemoteTransferListener(RemoteTransferListener *) override {}
    bool remoteConnected() const override { return false; }
    quint64 startRemoteTransfer(const RemoteTransferRequest &) override { return 1; }
    void pauseRemoteTransfer(quint64, bool) override {}
    void cancelRemoteTransfer(quint64) override {}
    void setRemoteTransfersPending(bool) override {}
    void reconnectRemote() override { ++reconnects; }

    int reconnects = 0;
};

// The remote path goes into PathRole of column 0 as bytes; the row's text takes no part in telling
// remote items from local ones.
QTreeWidgetItem *remoteItem(QTreeWidgetItem *parent, const QString &text, const QByteArray &path)
{
    auto *item = new QTreeWidgetItem(parent, QStringList{text});
    item->setData(0, RemoteItem::PathRole, path);
    return item;
}

// QVERIFY leaves just this helper when the open fails: the test is marked as failed, but the
// caller carries on with its next line.
void writeFile(const QString &path, const QByteArray &data = "x")
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Texts come in row order, so an index found in this list can be passed straight to child(). A
// name that is not there gives -1, for which child() returns null.
QStringList childTexts(const QTreeWidgetItem *item)
{
    QStringList out;
    for (int i = 0; i < item->childCount(); ++i)
        out << item->child(i)->text(0);
    return out;
}

// One pixel from the middle is enough, because initTestCase() fills each 8 by 8 picture with a
// single colour.
QRgb iconColour(const QTreeWidgetItem *item)
{
    return item->icon(0).pixmap(8, 8).toImage().pixel(4, 4);
}

} // namespace

class tst_DeviceTree : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void paths();
    void listingRule();
    void naturalOrder();
    void touches_data();
    void touches();
    void folderIsListedOnce();
    void unreadableFolder();
    void syncKeepsRowsInPlace();
    void remoteItems();

private:
    QTemporaryDir m_work;      // working directory with the pictures
    QString m_stick;           // a fake stick's mount directory
    // From the device key, which is also the text of the device item, to the mount directory.
    QHash<QString, QString> m_mountPoints;
    // Paths of the folders already listed, with "1" as the value. touchTreeItem() writes here
    // through the TreeContext, so a test can read the result after the call.
    QHash<QString, QString> m_listed;
    std::unique_ptr<QTreeWidget> m_tree;
    // Owned by m_tree: when init() replaces the tree, the old item is deleted with it, so the
    // pointer must be set again for each test.
    QTreeWidgetItem *m_top = nullptr;
};

static const QString kKey = QStringLiteral("SanDisk Cruzer USB Device");
static const QRgb kFileColour = qRgb(255, 0, 0);
static const QRgb kFolderColour = qRgb(0, 0, 255);

void tst_DeviceTree::initTestCase()
{
    QVERIFY(m_work.isValid());
    QVERIFY(QDir(m_work.path()).mkpath(QStringLiteral("image")));
    // PNG is lossless, so the colour read back from an icon equals the one filled in here exactly.
    QImage file(8, 8, QImage::Format_RGB32);
    file.fill(kFileColour);
    QVERIFY(file.save(m_work.filePath(QStringLiteral("image/file.png"))));
    QImage folder(8, 8, QImage::Format_RGB32);
    folder.fill(kFolderColour);
    QVERIFY(folder.save(m_work.filePath(QStringLiteral("image/folder.png"))));
    // The pictures are found by the relative path image/..., so the current directory must be the
    // one that holds them before any listing is made.
    QVERIFY(QDir::setCurrent(m_work.path()));
}

void tst_DeviceTree::init()
{
    // The data tag gives each row its own stick directory. Tests without rows have no tag and
    // share one name, which is why the directory is removed before it is built again.
    m_stick = m_work.filePath(QStringLiteral("stick %1").arg(QTest::currentDataTag()).replace(QLatin1Char(':'), QLatin1Char('_')));
    QDir(m_stick).removeRecursively();
    QVERIFY(QDir().mkpath(m_stick + QStringLiteral("/Photos/2024")));
    QVERIFY(QDir().mkpath(m_stick + QStringLiteral("/music")));
    writeFile(m_stick + QStringLiteral("/b.txt"));
    writeFile(m_stick + QStringLiteral("/A.txt"));
    writeFile(m_stick + QStringLiteral("/.hidden"));
    writeFile(m_stick + QStringLiteral("/사진.jpg"));
    writeFile(m_stick + QStringLiteral("/Photos/beach.jpg"));
    // Links (to a host file, to a folder of the stick) and a FIFO are not shown.
    QVERIFY(QFile::link(QStringLiteral("/etc/hostname"), m_stick + QStringLiteral("/host.txt")));
    // A relative link is resolved from the directory it lies in, so this one leads to the stick's
    // own Photos folder.
    QVERIFY(QFile::link(QStringLiteral("Photos"), m_stick + QStringLiteral("/photos-link")));
    QCOMPARE(::mkfifo(QFile::encodeName(m_stick + QStringLiteral("/pipe")).constData(), 0644), 0);
    m_mountPoints = {{kKey, m_stick}};
    m_listed.clear();
    m_tree = std::make_unique<QTreeWidget>();
    m_top = new QTreeWidgetItem(m_tree.get(), QStringList{kKey});
    // Fills the first level alone: Photos has no child rows until a test touches it or adds them
    // by hand. The call does not get m_listed, so the device item itself is not recorded there.
    listDirectoryInto(m_top, m_stick);
}

// Numbers in names sort by value, folders before files.
void tst_DeviceTree::naturalOrder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char *name : {"f10.txt", "f2.txt", "F1.txt", "f1b.txt"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    for (const char *name : {"disc10", "disc9", "Disc1"})
        QVERIFY(QDir(dir.path()).mkdir(QString::fromLatin1(name)));
    QTreeWidget tree;
    auto *top = new QTreeWidgetItem(&tree, QStringList{kKey});
    listDirectoryInto(top, dir.path());
    // Plain string order would put "f10.txt" before "f2.txt" and "disc10" before "disc9". Here 2
    // sorts before 10 as a number, and case is ignored, so "Disc1" and "F1.txt" lead their groups.
    QCOMPARE(childTexts(top), (QStringList{"Disc1", "disc9", "disc10", "F1.txt",
                                           "f1b.txt", "f2.txt", "f10.txt"}));
}

void tst_DeviceTree::paths()
{
    // rootPath() ends in a slash and itemPath() of the same device item does not; code that joins
    // names to either must keep the two apart.
    QCOMPARE(rootPath(m_top, m_mountPoints), m_stick + QLatin1Char('/'));
    QCOMPARE(itemPath(m_top, m_mountPoints), m_stick);
    QTreeWidgetItem *photos = m_top->child(childTexts(m_top).indexOf(QStringLiteral("Photos")));
    // Added by hand rather than by a listing: the path is put together from the texts of the item
    // and its parents, below the mount directory.
    auto *year = new QTreeWidgetItem(photos, QStringList{QStringLiteral("2024")});
    QCOMPARE(itemPath(year, m_mountPoints), m_stick + QStringLiteral("/Photos/2024"));
    // Gives the device key at whatever depth the item lies, not the mount directory.
    QCOMPARE(rootPathForWlan(year), kKey);
    QCOMPARE(rootPathForWlan(m_top), kKey);
    // A device whose mount directory came out empty keeps its key in the path.
    m_mountPoints[kKey].clear();
    // With the key left out the path would be "/Photos", which names a folder of the host instead
    // of one on the device.
    QCOMPARE(itemPath(photos, m_mountPoints), kKey + QStringLiteral("/Photos"));
}

// "music" comes before "Photos" because case is ignored. ".hidden" is on the stick as well and
// must not appear among the rows.
void tst_DeviceTree::listingRule()
{
    // Folders, then files; no "." or "..", no links or special files.
    QCOMPARE(childTexts(m_top), (QStringList{"music", "Photos", "A.txt", "b.txt",
                                             "사진.jpg"}));
    for (int i = 0; i < m_top->childCount(); ++i) {
        const QString name = m_top->child(i)->text(0);
        // Works for this stick only because its file names have a dot and its folder names have
        // none.
        const bool file = name.contains(QLatin1Char('.'));
        QCOMPARE(iconColour(m_top->child(i)), file ? kFileColour : kFolderColour);
    }
}

void tst_DeviceTree::touches_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<QString>("touched");     // child of the device item; empty: the item itself
    QTest::addColumn<QString>("path");        // below the stick
    QTest::addColumn<QStringList>("children");
    // The side travels through the table as an int and is turned back into a TreeSide in
    // touches().
    const int receive = int(TreeSide::Receive);
    const int send = int(TreeSide::Send);
    // An empty child list means here that the touch must not record the path. The rows below the
    // device item are checked by their count instead.
    QTest::newRow("device item, receiving") << receive << QString() << QString() << QStringList{};
    QTest::newRow("folder, receiving") << receive << "Photos" << "/Photos"
                                       << QStringList{"2024", "beach.jpg"};
    QTest::newRow("file, sending") << send << "A.txt" << "/A.txt" << QStringList{};
    QTest::newRow("korean file name") << send << "사진.jpg" << "/사진.jpg" << QStringList{};
}

void tst_DeviceTree::touches()
{
    QFETCH(int, side);
    QFETCH(QString, touched);
    QFETCH(QString, path);
    QFETCH(QStringList, children);
    QTreeWidgetItem *item = touched.isEmpty() ? m_top : m_top->child(childTexts(m_top).indexOf(touched));
    // Catches a touched name that the listing did not produce, since child(-1) is null.
    QVERIFY(item);
    const int before = m_top->childCount();
    // The braces build a TreeContext that refers to m_listed, so what the touch records can be
    // seen in the member afterwards.
    const auto result = touchTreeItem(item, {TreeSide(side), m_mountPoints, m_listed});
    QVERIFY(result.has_value());
    QCOMPARE(*result, m_stick + path);
    if (item != m_top)
        QCOMPARE(childTexts(item), children);
    else
        QCOMPARE(m_top->childCount(), before);
    // Only a folder goes into the table: touching "Photos" adds m_stick + "/Photos", while a file
    // or the device item adds nothing.
    QCOMPARE(m_listed.contains(m_stick + path), !children.isEmpty());
}

void tst_DeviceTree::folderIsListedOnce()
{
    QTreeWidgetItem *photos = m_top->child(childTexts(m_top).indexOf(QStringLiteral("Photos")));
    const TreeContext context{TreeSide::Send, m_mountPoints, m_listed};
    touchTreeItem(photos, context);
    touchTreeItem(photos, context);
    // A second listing would append the same names again and give 4 rows instead of 2.
    QCOMPARE(photos->childCount(), 2);
    QCOMPARE(m_listed.value(m_stick + QStringLiteral("/Photos")), QStringLiteral("1"));
    QVERIFY(photos->isExpanded());
    // Touched again once chosen, the row closes; the next touch opens it again.
    TreeContext chosen{TreeSide::Send, m_mountPoints, m_listed};
    // The first context had no chosen path, so touching twice left the row open. Closing needs the
    // touched path to be the chosen one.
    chosen.chosenPath = m_stick + QStringLiteral("/Photos");
    touchTreeItem(photos, chosen);
    QVERIFY(!photos->isExpanded());
    touchTreeItem(photos, chosen);
    QVERIFY(photos->isExpanded());
    // Opening the row again must not read the folder a second time.
    QCOMPARE(photos->childCount(), 2);
    // The other tree keeps its own table.
    QHash<QString, QString> otherListed;
    QTreeWidget other;
    auto *otherTop = new QTreeWidgetItem(&other, QStringList{kKey});
    listDirectoryInto(otherTop, m_stick);
    QTreeWidgetItem *otherPhotos = otherTop->child(childTexts(otherTop).indexOf(QStringLiteral("Photos")));
    // Given m_listed instead of its own table, this tree would find Photos already marked as
    // listed and its row would stay empty.
    touchTreeItem(otherPhotos, {TreeSide::Receive, m_mountPoints, otherListed});
    QCOMPARE(otherPhotos->childCount(), 2);
}

void tst_DeviceTree::unreadableFolder()
{
    // A folder that vanished after listing (the stick was pulled) yields no children
    // and is still recorded as listed.
    QTreeWidgetItem *music = m_top->child(childTexts(m_top).indexOf(QStringLiteral("music")));
    QVERIFY(QDir(m_stick + QStringLiteral("/music")).removeRecursively());
    // init() emptied m_listed, so the entry found below can come only from this touch.
    const auto result = touchTreeItem(music, {TreeSide::Receive, m_mountPoints, m_listed});
    QCOMPARE(*result, m_stick + QStringLiteral("/music"));
    QCOMPARE(music->childCount(), 0);
    QVERIFY(m_listed.contains(m_stick + QStringLiteral("/music")));
}

void tst_DeviceTree::syncKeepsRowsInPlace()
{
    // The stick changed under a listed tree: rows still there keep their item with
    // its expansion, selection and children; gone rows go, new ones come in order.
    QTreeWidgetItem *photos = m_top->child(childTexts(m_top).indexOf(QStringLiteral("Photos")));
    touchTreeItem(photos, {TreeSide::Receive, m_mountPoints, m_listed});
    // Kept as a pointer to be compared after the sync: equality shows that the row survived and
    // was not rebuilt with the same text.
    QTreeWidgetItem *beach = photos->child(childTexts(photos).indexOf(QStringLiteral("beach.jpg")));
    m_tree->setCurrentItem(beach);
    QVERIFY(QFile::remove(m_stick + QStringLiteral("/b.txt")));
    QVERIFY(QDir(m_stick).mkdir(QStringLiteral("Movies")));
    writeFile(m_stick + QStringLiteral("/B2.txt"));
    syncDirectoryInto(m_top, m_stick);
    QCOMPARE(childTexts(m_top), (QStringList{"Movies", "music", "Photos", "A.txt", "B2.txt", "사진.jpg"}));
    // Photos was row 1, after music. The new Movies folder sorts ahead of both and pushes it to
    // row 2, yet the item must be the same one.
    QCOMPARE(m_top->child(2), photos);
    QVERIFY(photos->isExpanded());
    QCOMPARE(m_tree->currentItem(), beach);
    QCOMPARE(childTexts(photos), (QStringList{"2024", "beach.jpg"}));
    // A file that became a folder of the same name is a new row.
    QVERIFY(QFile::remove(m_stick + QStringLiteral("/A.txt")));
    QVERIFY(QDir(m_stick).mkdir(QStringLiteral("A.txt")));
    syncDirectoryInto(m_top, m_stick);
    QCOMPARE(childTexts(m_top), (QStringList{"A.txt", "Movies", "music", "Photos", "B2.txt", "사진.jpg"}));
    // Matching rows by name alone would have kept the old item with its file picture; as a folder
    // the name also moves to the front, ahead of Movies.
    QCOMPARE(iconColour(m_top->child(0)), kFolderColour);
}

void tst_DeviceTree::remoteItems()
{
    // Both fakes are declared before remoteTree, which keeps pointers to them, and so are
    // destroyed after it.
    FakeFtp ftp;
    FakeTransfers transfers;
    // Remote items are told by the path their root carries, whatever its words: a
    // local device named like the remote root stays local.
    auto *remote = new QTreeWidgetItem(m_tree.get(), QStringList{RemoteItem::disconnectedRootText()});
    remote->setData(0, RemoteItem::PathRole, QByteArray("/"));
    auto *folder = remoteItem(remote, QStringLiteral("pub"), "/pub");
    auto *file = remoteItem(remote, QStringLiteral("readme"), "/readme");
    auto *reconnect = new QTreeWidgetItem(remote, QStringList{RemoteItem::reconnectText()});
    // This row has an action and no path. It still counts as remote because its root carries one,
    // while remotePathOfItem() gives an empty string for it.
    reconnect->setData(0, RemoteItem::ActionRole, RemoteItem::Reconnect);
    // Has the words of the remote root but no PathRole, so it must count as local.
    auto *lookalike = new QTreeWidgetItem(m_tree.get(), QStringList{RemoteItem::rootText()});
    QVERIFY(isRemoteItem(folder) && isRemoteItem(reconnect) && !isRemoteItem(lookalike) && !isRemoteItem(m_top));
    QCOMPARE(remotePathOfItem(folder), QStringLiteral("/pub"));
    QCOMPARE(remotePathOfItem(reconnect), QString());
    QCOMPARE(remotePathOfItem(m_top), QString());
    RemoteTree remoteTree(m_tree.get(), nullptr);
    remoteTree.setPlugin(&ftp);
    remoteTree.setTransfers(&transfers);
    // Two rounds of three touches: four questions about paths and two reconnects are expected.
    // Remote items return no value, as there is no local path to give.
    for (auto side : {TreeSide::Receive, TreeSide::Send}) {
        const TreeContext context{side, m_mountPoints, m_listed, &remoteTree};
        QVERIFY(!touchTreeItem(folder, context).has_value());
        QVERIFY(!touchTreeItem(file, context).has_value());
        QVERIFY(!touchTreeItem(reconnect, context).has_value());
    }
    QCOMPARE(ftp.asked, (QStringList{"/pub", "/readme", "/pub", "/readme"}));
    // The folder is asked for once: the second touch finds its listing awaited.
    QCOMPARE(ftp.listed, QStringList{"/pub"});
    QCOMPARE(transfers.reconnects, 2);
    // Without the plug-in nothing is asked and nothing changes.
    QVERIFY(!touchTreeItem(folder, {TreeSide::Send, m_mountPoints, m_listed, nullptr}).has_value());
    QVERIFY(!touchTreeItem(reconnect, {TreeSide::Send, m_mountPoints, m_listed, nullptr}).has_value());
    // Remote paths stay out of the table of local folders, so "/pub" must not turn up here.
    QVERIFY(m_listed.isEmpty());
}

// QTreeWidget needs a full application object, which this macro creates before running the tests.
QTEST_MAIN(tst_DeviceTree)
#include "tst_devicetree.moc"

// The remote tree: the host's remote items keyed by remote path in both device trees,
// built from what the FTP connection plug-in reports.
#include "remotetree.h"

#include <plugininterfaces.h>

#include <QTest>

namespace {

// Records what the trees ask of the FTP connection plug-in; answers kinds by path.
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
    void Calldir() override { ++calldirs; }
    QString CheckFtpFileInfo(QString path) override { return kinds.value(path); }
    void FtpDo_Dir(QString path) override { listed << path; }

    int calldirs = 0;
    QStringList listed;
    QHash<QString, QString> kinds;   // remote path -> "folder" / "file"
};

class FakeTransfers : public RemoteTransferInterface
{
public:
    void setRemoteTransferListener(RemoteTransferListener *) override {}
    bool remoteConnected() const override { return true; }
    quint64 startRemoteTransfer(const RemoteTransferRequest &) override { return 1; }
    void pauseRemoteTransfer(quint64, bool) override {}
    void cancelRemoteTransfer(quint64) override {}
    void setRemoteTransfersPending(bool) override {}
    void reconnectRemote() override { ++reconnects; }
    int reconnects = 0;
};

const QList<RemoteTreeEntry> kRoot = {{"notes.txt", false, 12}, {"photos", true}, {"docs", true}};

} // namespace

class tst_RemoteTree : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void rootsWithoutThePluginAreNone();
    void rootListingFillsBothRoots();
    void folderIsAskedOnceAndFilledWhereAwaited();
    void naturalOrderFoldersFirst();
    void failedListingAddsNothingAndMayBeRetried();
    void rescanReplacesTheRoots();
    void endOfSessionEmptiesTheRoots();
    void droppedRootsSayItAndOfferToReconnect();

private:
    QStringList children(const QTreeWidgetItem *item) const;
    // What the plug-in says of a listing it reports.
    void report(const QString &folder, const QList<RemoteTreeEntry> &entries);

    std::unique_ptr<QTreeWidget> m_receive;
    std::unique_ptr<QTreeWidget> m_send;
    std::unique_ptr<RemoteTree> m_tree;
    FakeFtp m_ftp;
    FakeTransfers m_transfers;
};

QStringList tst_RemoteTree::children(const QTreeWidgetItem *item) const
{
    QStringList out;
    for (int i = 0; i < item->childCount(); ++i)
        out << item->child(i)->text(0) + ' ' + QString::fromUtf8(RemoteTree::pathOf(item->child(i)));
    return out;
}

void tst_RemoteTree::report(const QString &folder, const QList<RemoteTreeEntry> &entries)
{
    for (const RemoteTreeEntry &entry : entries)
        m_ftp.kinds.insert(QString::fromUtf8(RemoteTree::childPath(folder.toUtf8(), entry.name.toUtf8())),
                           entry.isFolder ? QStringLiteral("folder") : QStringLiteral("file"));
    m_tree->remoteFolderListed(folder, entries);
}

void tst_RemoteTree::init()
{
    m_receive = std::make_unique<QTreeWidget>();
    m_send = std::make_unique<QTreeWidget>();
    m_ftp = FakeFtp();
    m_ftp.kinds.insert(QStringLiteral("/"), QStringLiteral("folder"));
    m_transfers = FakeTransfers();
    m_tree = std::make_unique<RemoteTree>(m_receive.get(), m_send.get());
    m_tree->setPlugin(&m_ftp);
    m_tree->setTransfers(&m_transfers);
    m_tree->remoteStateChanged(RemoteTreeState::Connected);
    m_tree->addRoots();
    QCOMPARE(m_ftp.calldirs, 1);
}

void tst_RemoteTree::rootsWithoutThePluginAreNone()
{
    QTreeWidget receive, send;
    auto *own = new QTreeWidgetItem(&send, {RemoteItem::rootText()});   // someone else's
    own->setData(0, RemoteItem::PathRole, QByteArray("/"));
    RemoteTree tree(&receive, &send);
    tree.addRoots();
    QCOMPARE(receive.topLevelItemCount(), 0);
    QCOMPARE(send.topLevelItemCount(), 1);   // left as it was
}

void tst_RemoteTree::rootListingFillsBothRoots()
{
    QCOMPARE(m_receive->topLevelItemCount(), 1);
    QCOMPARE(m_receive->topLevelItem(0)->text(0), RemoteItem::rootText());
    QCOMPARE(m_send->topLevelItem(0)->text(0), RemoteItem::rootText());
    QCOMPARE(RemoteTree::pathOf(m_tree->sendRoot()), QByteArray("/"));

    report(QStringLiteral("/"), kRoot);
    // Folders first, then files, in natural order.
    const QStringList expected{"docs /docs", "photos /photos", "notes.txt /notes.txt"};
    QCOMPARE(children(m_tree->receiveRoot()), expected);
    QCOMPARE(children(m_tree->sendRoot()), expected);
    QVERIFY(!m_tree->receiveRoot()->isExpanded());
    // A second report of the same folder adds nothing.
    report(QStringLiteral("/"), kRoot);
    QCOMPARE(m_tree->receiveRoot()->childCount(), 3);
}

// A touched folder is asked for once; the listing fills the item touched (and any
// other item of its path that waits), not the other tree's untouched one.
void tst_RemoteTree::folderIsAskedOnceAndFilledWhereAwaited()
{
    report(QStringLiteral("/"), kRoot);
    QTreeWidgetItem *upper = m_tree->receiveRoot()->child(1);
    QTreeWidgetItem *lower = m_tree->sendRoot()->child(1);
    QTreeWidgetItem *file = m_tree->receiveRoot()->child(2);

    m_tree->touch(upper);
    m_tree->touch(upper);   // under way: not twice
    m_tree->touch(file);    // a file lists nothing
    QCOMPARE(m_ftp.listed, QStringList{"/photos"});
    report(QStringLiteral("/photos"), {{"a.jpg", false, 4096}, {"2020", true}});
    const QStringList expected{"2020 /photos/2020", "a.jpg /photos/a.jpg"};
    QCOMPARE(children(upper), expected);
    QVERIFY(upper->isExpanded());
    QCOMPARE(lower->childCount(), 0);
    m_tree->touch(upper);   // filled: nothing more
    QCOMPARE(m_ftp.listed, QStringList{"/photos"});

    // The other tree's item asks in its turn (the plug-in answers from what it knows).
    m_tree->touch(lower);
    QCOMPARE(m_ftp.listed, (QStringList{"/photos", "/photos"}));
    report(QStringLiteral("/photos"), {{"a.jpg", false, 4096}, {"2020", true}});
    QCOMPARE(children(lower), expected);
    QCOMPARE(upper->childCount(), 2);

    // A deeper folder is found by its path wherever it is.
    QTreeWidgetItem *deep = upper->child(0);
    m_tree->touch(deep);
    report(QStringLiteral("/photos/2020"), {});
    QCOMPARE(deep->childCount(), 0);   // an empty folder adds nothing
    m_tree->touch(deep);
    QCOMPARE(m_ftp.listed.size(), 3);
    QCOMPARE(RemoteTree::findItem(m_send.get(), "/photos/2020"), lower->child(0));
    QCOMPARE(RemoteTree::findItem(m_receive.get(), "/photos/nothing"), nullptr);
}

void tst_RemoteTree::naturalOrderFoldersFirst()
{
    report(QStringLiteral("/"), {{"f10", false}, {"f2", false}, {"F1", false}, {"d10", true}, {"d9", true}});
    QCOMPARE(children(m_tree->receiveRoot()), (QStringList{"d9 /d9", "d10 /d10", "F1 /F1", "f2 /f2", "f10 /f10"}));
}

void tst_RemoteTree::failedListingAddsNothingAndMayBeRetried()
{
    report(QStringLiteral("/"), kRoot);
    QTreeWidgetItem *photos = m_tree->receiveRoot()->child(1);
    m_tree->touch(photos);
    m_tree->remoteFolderFailed(QStringLiteral("/photos"));
    QCOMPARE(photos->childCount(), 0);
    m_tree->touch(photos);   // a later touch asks again
    QCOMPARE(m_ftp.listed, (QStringList{"/photos", "/photos"}));
}

void tst_RemoteTree::rescanReplacesTheRoots()
{
    report(QStringLiteral("/"), kRoot);
    m_tree->addRoots();
    QCOMPARE(m_ftp.calldirs, 2);
    QCOMPARE(m_receive->topLevelItemCount(), 1);   // one root a tree, never two
    QCOMPARE(m_send->topLevelItemCount(), 1);
    QCOMPARE(m_tree->receiveRoot()->childCount(), 0);
    report(QStringLiteral("/"), kRoot);            // the new roots wait for the root folder
    QCOMPARE(m_tree->sendRoot()->childCount(), 3);
}

void tst_RemoteTree::endOfSessionEmptiesTheRoots()
{
    report(QStringLiteral("/"), kRoot);
    m_tree->remoteStateChanged(RemoteTreeState::NotConnected);
    QCOMPARE(m_tree->receiveRoot()->childCount(), 0);
    QCOMPARE(m_tree->sendRoot()->childCount(), 0);
    report(QStringLiteral("/"), kRoot);   // nobody waits for it
    QCOMPARE(m_tree->sendRoot()->childCount(), 0);
    m_tree->remoteStateChanged(RemoteTreeState::Connected);   // a new session lists the roots
    report(QStringLiteral("/"), {{"other", true}});
    QCOMPARE(children(m_tree->sendRoot()), QStringList{"other /other"});
}

// After a drop each root says so and holds one action row (no remote path); a rescan's
// roots say it too; a new session takes the row away and lists the roots again.
void tst_RemoteTree::droppedRootsSayItAndOfferToReconnect()
{
    report(QStringLiteral("/"), kRoot);
    m_tree->remoteStateChanged(RemoteTreeState::Dropped);
    auto verifyDropped = [this] {
        for (QTreeWidgetItem *root : {m_tree->receiveRoot(), m_tree->sendRoot()}) {
            QVERIFY(root);
            QCOMPARE(root->text(0), RemoteItem::disconnectedRootText());
            QCOMPARE(root->childCount(), 1);
            QTreeWidgetItem *row = root->child(0);
            QCOMPARE(row->text(0), RemoteItem::reconnectText());
            QCOMPARE(row->data(0, RemoteItem::ActionRole).toInt(), int(RemoteItem::Reconnect));
            QVERIFY(RemoteTree::pathOf(row).isEmpty());
            QVERIFY(root->isExpanded());
        }
    };
    verifyDropped();
    m_tree->addRoots();   // a scan while not connected
    verifyDropped();
    m_tree->touch(m_tree->sendRoot()->child(0));
    QCOMPARE(m_transfers.reconnects, 1);
    QVERIFY(m_ftp.listed.isEmpty());

    m_tree->remoteStateChanged(RemoteTreeState::Connected);
    QCOMPARE(m_tree->receiveRoot()->text(0), RemoteItem::rootText());
    QCOMPARE(m_tree->sendRoot()->childCount(), 0);
    report(QStringLiteral("/"), kRoot);
    QCOMPARE(m_tree->sendRoot()->childCount(), 3);
}

QTEST_MAIN(tst_RemoteTree)
#include "tst_remotetree.moc"

// The remote tree: items keyed by remote path in both device trees.
#include "remotetree.h"

#include <QTest>

using ftpbridge::RemoteEntry;
using ftpbridge::RemoteTree;

// Runs the remote tree against two real tree widgets, one per device tree, which must show the
// same remote folders. A test touches a folder item, takes a true result as the order to list it,
// and plays the server by reporting the listing as arrived or failed. One report fills the
// matching items in both widgets, and questions about kind and size are then answered by path or
// name. Before each test, init builds new widgets and roots and leaves "/" being listed, so a test
// can report the root listing straight away.
class tst_RemoteTree : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void rootListingFillsBothRoots();
    void folderIsListedOnceAndFilledInBothTrees();
    void naturalOrderFoldersFirst();
    void sameNameInTwoFoldersIsKeptApart();
    void failedListingAddsNothingAndMayBeRetried();
    void rescanListsTheNewRootsAgain();
    void endOfSessionEmptiesTheRoots();
    void droppedRootsSayItAndOfferToReconnect();
    void listingHasAName_data();
    void listingHasAName();

private:
    QStringList children(const QTreeWidgetItem *item) const;

    // The widgets own the items that m_tree hands out. Being declared before m_tree, they are
    // destroyed after it.
    std::unique_ptr<QTreeWidget> m_receive;
    std::unique_ptr<QTreeWidget> m_send;
    RemoteTree m_tree;
};

namespace {
const QList<RemoteEntry> kRoot = {{"notes.txt", false}, {"photos", true}, {"docs", true}};
}

// Gives each direct child as its text, a space and its remote path, in display order, for example
// "docs /docs". One list comparison thus checks names, paths, sorting and count together.
QStringList tst_RemoteTree::children(const QTreeWidgetItem *item) const
{
    QStringList out;
    for (int i = 0; i < item->childCount(); ++i)
        out << item->child(i)->text(0) + ' ' + QString::fromUtf8(RemoteTree::pathOf(item->child(i)));
    return out;
}

void tst_RemoteTree::init()
{
    m_receive = std::make_unique<QTreeWidget>();
    m_send = std::make_unique<QTreeWidget>();
    m_tree = RemoteTree();
    // True tells the caller to list "/"; the tree already counts that listing as under way, as the
    // next check shows.
    QVERIFY(m_tree.addRoots(m_receive.get(), m_send.get()));
    QVERIFY(m_tree.isListing("/"));
}

void tst_RemoteTree::rootListingFillsBothRoots()
{
    QCOMPARE(m_receive->topLevelItemCount(), 1);
    QCOMPARE(m_receive->topLevelItem(0)->text(0), RemoteItem::rootText());
    QCOMPARE(m_send->topLevelItem(0)->text(0), RemoteItem::rootText());

    m_tree.listingArrived("/", kRoot);
    // Folders first, then files, in natural order.
    const QStringList expected{"docs /docs", "photos /photos", "notes.txt /notes.txt"};
    QCOMPARE(children(m_tree.receiveRoot()), expected);
    QCOMPARE(children(m_tree.sendRoot()), expected);
    // Filling a root does not open it, unlike a touched folder, which is open once its listing is
    // in.
    QVERIFY(!m_tree.receiveRoot()->isExpanded());
    QCOMPARE(m_tree.kindOfPath("/notes.txt"), QStringLiteral("file"));
    QCOMPARE(m_tree.kindOfPath("/photos"), QStringLiteral("folder"));
    QCOMPARE(m_tree.kindOfPath("/missing"), QString());
    QCOMPARE(m_tree.kindOfName("notes.txt"), QStringLiteral("file"));
    QCOMPARE(m_tree.kindOfName("photos"), QStringLiteral("folder"));
    QVERIFY(m_tree.isListed("/"));
}

void tst_RemoteTree::folderIsListedOnceAndFilledInBothTrees()
{
    m_tree.listingArrived("/", kRoot);
    // Index 1 is "photos" in both trees: sorting puts "docs" at 0 and the file "notes.txt" last,
    // whatever the order in kRoot.
    QTreeWidgetItem *upper = m_tree.receiveRoot()->child(1);
    QTreeWidgetItem *lower = m_tree.sendRoot()->child(1);

    QVERIFY(m_tree.touchFolder(upper));    // list it now
    QVERIFY(!m_tree.touchFolder(upper));   // under way: not twice
    // The pending state belongs to the path and not to the item, so touching the twin item must
    // not send a second request.
    QVERIFY(!m_tree.touchFolder(lower));   // the other tree waits for the same listing
    m_tree.listingArrived("/photos", {{"a.jpg", false, 4096}, {"2020", true}});
    // A listed file's size is known for the download's room check; a folder's is not.
    QCOMPARE(m_tree.sizeOfPath("/photos/a.jpg"), 4096);
    // A folder and a name that was never listed give the same -1, so the size alone cannot tell
    // whether an entry exists.
    QCOMPARE(m_tree.sizeOfPath("/photos/2020"), -1);
    QCOMPARE(m_tree.sizeOfPath("/photos/b.jpg"), -1);

    const QStringList expected{"2020 /photos/2020", "a.jpg /photos/a.jpg"};
    QCOMPARE(children(upper), expected);
    QCOMPARE(children(lower), expected);
    QVERIFY(upper->isExpanded());
    // The false result and the unchanged count of 2 together show that a second touch neither asks
    // again nor adds the children twice.
    QVERIFY(!m_tree.touchFolder(upper));   // filled: nothing more
    QCOMPARE(upper->childCount(), 2);

    // A deeper folder is found by its path wherever it is.
    QTreeWidgetItem *deep = upper->child(0);
    QVERIFY(m_tree.touchFolder(deep));
    m_tree.listingArrived("/photos/2020", {});
    QCOMPARE(deep->childCount(), 0);       // an empty folder adds nothing
    // Having no children does not mean "not listed yet": the empty listing was recorded, so this
    // touch asks for nothing.
    QVERIFY(!m_tree.touchFolder(deep));
    // The listing was asked for through the upper tree, yet the lower one has its own item under
    // the same path, two levels below its root.
    QCOMPARE(RemoteTree::findItem(m_send.get(), "/photos/2020"), lower->child(0));
    QCOMPARE(RemoteTree::findItem(m_receive.get(), "/photos/nothing"), nullptr);
}

void tst_RemoteTree::naturalOrderFoldersFirst()
{
    // Plain text order would put "d10" before "d9" and "f10" before "f2". Here digits compare as
    // numbers and the capital in "F1" does not set it apart, giving 1, 2, 10, while the path keeps
    // its case.
    m_tree.listingArrived("/", {{"f10", false}, {"f2", false}, {"F1", false}, {"d10", true}, {"d9", true}});
    QCOMPARE(children(m_tree.receiveRoot()),
             (QStringList{"d9 /d9", "d10 /d10", "F1 /F1", "f2 /f2", "f10 /f10"}));
}

void tst_RemoteTree::sameNameInTwoFoldersIsKeptApart()
{
    m_tree.listingArrived("/", kRoot);
    QTreeWidgetItem *photos = m_tree.receiveRoot()->child(1);
    QTreeWidgetItem *docs = m_tree.receiveRoot()->child(0);
    QVERIFY(m_tree.touchFolder(photos));
    m_tree.listingArrived("/photos", {{"misc", true}});
    QVERIFY(m_tree.touchFolder(docs));
    m_tree.listingArrived("/docs", {{"misc", false}});

    QCOMPARE(m_tree.kindOfPath("/photos/misc"), QStringLiteral("folder"));
    QCOMPARE(m_tree.kindOfPath("/docs/misc"), QStringLiteral("file"));
    // By name, the touched (current) item decides.
    m_receive->setCurrentItem(photos->child(0));
    // The "/docs" listing, where "misc" is a file, arrived last, so "folder" can only come from
    // the current item and not from the order of arrival.
    QCOMPARE(m_tree.kindOfName("misc"), QStringLiteral("folder"));
    m_receive->setCurrentItem(docs->child(0));
    QCOMPARE(m_tree.kindOfName("misc"), QStringLiteral("file"));
    // The current item is still the file "/docs/misc"; a full path must win over it.
    QCOMPARE(m_tree.kindOfName("/photos/misc"), QStringLiteral("folder"));
}

void tst_RemoteTree::failedListingAddsNothingAndMayBeRetried()
{
    m_tree.listingArrived("/", kRoot);
    QTreeWidgetItem *photos = m_tree.receiveRoot()->child(1);
    QVERIFY(m_tree.touchFolder(photos));
    m_tree.listingFailed("/photos");
    // The item itself stays in the tree, only without children, so the same pointer can be touched
    // again below.
    QCOMPARE(photos->childCount(), 0);
    QVERIFY(!m_tree.isListing("/photos"));
    QVERIFY(m_tree.touchFolder(photos));   // a later touch asks again
}

void tst_RemoteTree::rescanListsTheNewRootsAgain()
{
    m_tree.listingArrived("/", kRoot);
    QVERIFY(m_tree.touchFolder(m_tree.receiveRoot()->child(1)));
    m_tree.listingArrived("/photos", {{"a.jpg", false}});

    // The host empties both trees and asks again.
    m_receive->clear();
    // Clearing a widget deletes its items, so pointers taken before this are dead. The code below
    // fetches the roots and children anew.
    m_send->clear();
    // Must be true although "/" was listed before: the new roots are empty and need a listing of
    // their own.
    QVERIFY(m_tree.addRoots(m_receive.get(), m_send.get()));
    m_tree.listingArrived("/", kRoot);
    // Exactly the three entries of kRoot, with none carried over from the listing before the
    // rescan.
    QCOMPARE(m_tree.receiveRoot()->childCount(), 3);
    // The folder listed before the rescan is listed again, fresh.
    QVERIFY(m_tree.touchFolder(m_tree.receiveRoot()->child(1)));
}

void tst_RemoteTree::endOfSessionEmptiesTheRoots()
{
    m_tree.listingArrived("/", kRoot);
    m_tree.abandonListings();
    // The root items survive and only their children go, which is why awaitRoots below can reuse
    // them without another addRoots.
    QCOMPARE(m_tree.receiveRoot()->childCount(), 0);
    QCOMPARE(m_tree.sendRoot()->childCount(), 0);
    QCOMPARE(m_tree.kindOfName("photos"), QString());
    QVERIFY(m_tree.awaitRoots());          // a new session lists the roots
    m_tree.listingArrived("/", {{"other", true}});
    QCOMPARE(children(m_tree.sendRoot()), QStringList{"other /other"});
}

// After a drop each root says so and holds one action row (no remote path); a rescan's
// roots say it too; a new session takes the row away and lists the roots again.
void tst_RemoteTree::droppedRootsSayItAndOfferToReconnect()
{
    m_tree.listingArrived("/", kRoot);
    m_tree.setDropped(true);
    m_tree.abandonListings();
    // A failed check inside this lambda returns from the lambda only. The failure is recorded, but
    // the test carries on with the next statement.
    auto verifyDropped = [this] {
        for (QTreeWidgetItem *root : {m_tree.receiveRoot(), m_tree.sendRoot()}) {
            QVERIFY(root);
            QCOMPARE(root->text(0), RemoteItem::disconnectedRootText());
            // Exactly one row, also on the second call, where both setting up the roots and
            // abandoning the listings have happened in the dropped state.
            QCOMPARE(root->childCount(), 1);
            QTreeWidgetItem *row = root->child(0);
            QCOMPARE(row->text(0), RemoteItem::reconnectText());
            QCOMPARE(row->data(0, RemoteItem::ActionRole).toInt(), int(RemoteItem::Reconnect));
            // With an empty path the row cannot be taken for a remote entry, and touching it must
            // not start a listing; ActionRole is what identifies it.
            QVERIFY(RemoteTree::pathOf(row).isEmpty());
            QVERIFY(!m_tree.touchFolder(row));
            // A collapsed root would hide the reconnect row.
            QVERIFY(root->isExpanded());
        }
    };
    verifyDropped();
    m_receive->clear();
    m_send->clear();
    m_tree.addRoots(m_receive.get(), m_send.get());
    m_tree.abandonListings();   // a scan while not connected
    verifyDropped();

    m_tree.setDropped(false);
    QCOMPARE(m_tree.receiveRoot()->text(0), RemoteItem::rootText());
    // The row goes as soon as the dropped state ends, before any new listing arrives.
    QCOMPARE(m_tree.sendRoot()->childCount(), 0);
    QVERIFY(m_tree.awaitRoots());
    m_tree.listingArrived("/", kRoot);
    // Three children are the entries of kRoot alone; a reconnect row left behind would make four.
    QCOMPARE(m_tree.sendRoot()->childCount(), 3);
}

void tst_RemoteTree::listingHasAName_data()
{
    QTest::addColumn<QByteArray>("dir");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("has");
    QTest::newRow("file in the root") << QByteArray("/") << QByteArray("notes.txt") << true;
    QTest::newRow("folder in the root") << QByteArray("/") << QByteArray("photos") << true;
    // "a.jpg" is listed under "/photos" only, so this row fails if the folder is left out of the
    // lookup.
    QTest::newRow("name of another folder's entry") << QByteArray("/") << QByteArray("a.jpg") << false;
    QTest::newRow("entry of a listed folder") << QByteArray("/photos") << QByteArray("a.jpg") << true;
    QTest::newRow("folder not listed") << QByteArray("/docs") << QByteArray("a.jpg") << false;
    QTest::newRow("case matters") << QByteArray("/") << QByteArray("Notes.txt") << false;
}

void tst_RemoteTree::listingHasAName()
{
    QFETCH(QByteArray, dir);
    QFETCH(QByteArray, name);
    QFETCH(bool, has);
    m_tree.listingArrived("/", kRoot);
    // Reported without a touchFolder first: the names are recorded even when no item asked for
    // them.
    m_tree.listingArrived("/photos", {{"a.jpg", false}});
    QCOMPARE(m_tree.listingHas(dir, name), has);
}

// QTEST_MAIN creates the application object that must exist before init can build any widget.
QTEST_MAIN(tst_RemoteTree)
#include "tst_remotetree.moc"

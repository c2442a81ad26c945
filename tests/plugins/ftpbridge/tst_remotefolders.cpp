// What the listings said, by remote path: the plug-in's answers about remote entries.
#include "remotefolders.h"

#include <QTest>

using ftpbridge::RemoteEntry;
using ftpbridge::RemoteFolders;
using Request = RemoteFolders::Request;

// Drives one record of remote listings through the calls a caller makes: request a folder, then
// report it as arrived or failed, or reset the record with clear or abandon. Qt Test runs init
// before each test function and each data row, so every case begins with an empty record in which
// "/" is requested but unanswered. Tests that open with arrived or failed for "/" complete that
// pending request. The answers on kind, size and name are then read back from the same member.
class tst_RemoteFolders : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void eachFolderIsFetchedOnce();
    void kindsAndSizesByPath();
    void sameNameInTwoFoldersIsKeptApart();
    void failedListingMayBeAskedAgain();
    void clearAndAbandon();
    void listingHasAName_data();
    void listingHasAName();

private:
    RemoteFolders m_folders;
};

namespace {
// Deliberately not in sorted order, so comparing a returned listing with this one also proves that
// the order is kept.
const QList<RemoteEntry> kRoot = {{"notes.txt", false, 12}, {"photos", true}, {"docs", true}};
}

void tst_RemoteFolders::init()
{
    // One test object serves all the functions, so without this fresh value the listings and
    // pending requests of one test would leak into the next.
    m_folders = RemoteFolders();
    QCOMPARE(m_folders.request("/"), Request::ListNow);
    QVERIFY(m_folders.isListing("/"));
}

void tst_RemoteFolders::eachFolderIsFetchedOnce()
{
    QCOMPARE(m_folders.request("/"), Request::UnderWay);   // not twice
    m_folders.arrived("/", kRoot);
    QVERIFY(!m_folders.isListing("/"));
    QVERIFY(m_folders.isListed("/"));
    QCOMPARE(m_folders.request("/"), Request::Listed);     // answered from what is known
    QCOMPARE(m_folders.listing("/"), kRoot);               // in the server's order
    QCOMPARE(m_folders.request("/photos"), Request::ListNow);
    // An empty list must still move the folder from under way to listed; judging by the number of
    // entries would fetch it again and again.
    m_folders.arrived("/photos", {});
    QCOMPARE(m_folders.request("/photos"), Request::Listed);   // an empty folder is listed too
}

void tst_RemoteFolders::kindsAndSizesByPath()
{
    m_folders.arrived("/", kRoot);
    QCOMPARE(m_folders.request("/photos"), Request::ListNow);
    // The third entry leaves out its size, which must read back as -1 and not as 0, a size that a
    // real file can have.
    m_folders.arrived("/photos", {{"a.jpg", false, 4096}, {"2020", true}, {"b.jpg", false}});
    const struct
    {
        const char *path;
        const char *kind;
        qint64 size;
    } cases[] = {
        {"/", "folder", -1},
        {"/notes.txt", "file", 12},
        {"/photos", "folder", -1},
        {"/photos/a.jpg", "file", 4096},
        {"/photos/2020", "folder", -1},
        {"/photos/b.jpg", "file", -1},   // the listing gave no size
        {"/missing", "", -1},
        {"/docs/a.jpg", "", -1},         // a folder not listed
    };
    // A null and an empty QString compare equal here, so the "" rows accept either as "not known".
    for (const auto &c : cases) {
        QCOMPARE(m_folders.kindOf(QString::fromLatin1(c.path)), QString::fromLatin1(c.kind));
        QCOMPARE(m_folders.sizeOfPath(c.path), c.size);
    }
    // A bare name stands for the entry last listed under it.
    QCOMPARE(m_folders.kindOf(QStringLiteral("notes.txt")), QStringLiteral("file"));
    QCOMPARE(m_folders.kindOf(QStringLiteral("2020")), QStringLiteral("folder"));
}

void tst_RemoteFolders::sameNameInTwoFoldersIsKeptApart()
{
    m_folders.arrived("/", kRoot);
    m_folders.arrived("/photos", {{"misc", true}});
    // The order of these two arrivals decides the bare-name check below: with "/photos" last,
    // "misc" would be a folder.
    m_folders.arrived("/docs", {{"misc", false}});
    QCOMPARE(m_folders.kindOf(QStringLiteral("/photos/misc")), QStringLiteral("folder"));
    QCOMPARE(m_folders.kindOf(QStringLiteral("/docs/misc")), QStringLiteral("file"));
    QCOMPARE(m_folders.kindOf(QStringLiteral("misc")), QStringLiteral("file"));   // the later listing
}

void tst_RemoteFolders::failedListingMayBeAskedAgain()
{
    // A failure must end the pending state without marking the folder listed; otherwise the next
    // request would answer UnderWay with no reply to come.
    m_folders.failed("/");
    QVERIFY(!m_folders.isListing("/"));
    QVERIFY(!m_folders.isListed("/"));
    QCOMPARE(m_folders.request("/"), Request::ListNow);
}

// A rescan forgets what was listed but not what is under way; the end of a session
// forgets both.
void tst_RemoteFolders::clearAndAbandon()
{
    m_folders.arrived("/", kRoot);
    // Leaves "/photos" pending while "/" is already listed, so the clear below meets one folder in
    // each state.
    QCOMPARE(m_folders.request("/photos"), Request::ListNow);
    m_folders.clear();
    QCOMPARE(m_folders.kindOf(QStringLiteral("/photos")), QString());
    QCOMPARE(m_folders.kindOf(QStringLiteral("photos")), QString());
    QCOMPARE(m_folders.sizeOfPath("/notes.txt"), -1);
    QCOMPARE(m_folders.request("/photos"), Request::UnderWay);
    QCOMPARE(m_folders.request("/"), Request::ListNow);
    m_folders.abandon();
    QCOMPARE(m_folders.request("/photos"), Request::ListNow);
}

void tst_RemoteFolders::listingHasAName_data()
{
    QTest::addColumn<QByteArray>("dir");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("has");
    QTest::newRow("file in the root") << QByteArray("/") << QByteArray("notes.txt") << true;
    QTest::newRow("folder in the root") << QByteArray("/") << QByteArray("photos") << true;
    // The name does exist, but in "/photos", so a lookup that ignored the folder would wrongly say
    // true here.
    QTest::newRow("name of another folder's entry") << QByteArray("/") << QByteArray("a.jpg") << false;
    QTest::newRow("entry of a listed folder") << QByteArray("/photos") << QByteArray("a.jpg") << true;
    QTest::newRow("folder not listed") << QByteArray("/docs") << QByteArray("a.jpg") << false;
    QTest::newRow("case matters") << QByteArray("/") << QByteArray("Notes.txt") << false;
}

void tst_RemoteFolders::listingHasAName()
{
    QFETCH(QByteArray, dir);
    QFETCH(QByteArray, name);
    QFETCH(bool, has);
    // Loaded again for each data row, because init has just replaced the record.
    m_folders.arrived("/", kRoot);
    m_folders.arrived("/photos", {{"a.jpg", false}});
    QCOMPARE(m_folders.listingHas(dir, name), has);
}

QTEST_MAIN(tst_RemoteFolders)
#include "tst_remotefolders.moc"

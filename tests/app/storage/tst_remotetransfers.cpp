// The window with the real FTP connection plug-in, connected to our oruftpd on a free
// loopback port, and a fake stick: files and folders both ways through the transfer
// queue, as the operator touches them, each checked byte for byte.
#include "fakeboard.h"
#include "ftptestsupport.h"
#include "mainwidget.h"
#include "modalboxcloser.h"
#include "transferlist.h"
#include "transferlistmodel.h"
#include "transferrows.h"
#include "transferqueue.h"
#include "transfertexts.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTreeWidget>

namespace {

// Rows are compared by the words the list shows for a state.
using TransferTexts::stateWord;
using S = TransferRow::State;

// Must equal the text the trees show for the disk that initTestCase adds as "SanDisk " and
// "Cruzer": topItem matches the whole text, so a change on one side alone makes find() return
// null.
const QString kStick = QStringLiteral("SanDisk Cruzer USB Device");
const QString kRemoteRoot = RemoteItem::rootText();

// The same seed gives the same bytes on every run. Each generated file gets its own seed, 1 to 5,
// so content that ended up under another file's name would not compare equal.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    // Leaving out the zero fill is fine because the loop below writes every byte.
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (char &c : data)
        c = char(gen.generate() & 0xff);
    return data;
}

// An unreadable file gives a marker rather than an empty array, so a copy that never arrived
// cannot pass for an empty one and the failure message shows what happened.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Relative path -> digest (or "/" for a folder) of everything below root.
QMap<QString, QByteArray> treeOf(const QString &root)
{
    QMap<QString, QByteArray> tree;
    // Hidden entries are included, so a leftover dot file in the copy counts as a difference.
    // Folders are listed as well, which makes a lost empty folder show up.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys relative to root let two trees in different places be compared. The stick's
        // "outgoing" gives "sub" -> "/", "sub/x.bin" -> digest and "y.txt" -> digest. A SHA-256
        // digest has 32 bytes, so a file can never be taken for the one-byte folder mark.
        tree.insert(QDir(root).relativeFilePath(path),
                    it.fileInfo().isDir() ? QByteArray("/")
                                          : QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256));
    }
    return tree;
}

// Looks at direct children only and accepts a null parent, so find() can pass on the result of
// topItem() unchecked when the top item is not there.
QTreeWidgetItem *child(QTreeWidgetItem *parent, const QString &text)
{
    for (int i = 0; parent && i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    }
    return nullptr;
}

// Without Qt::MatchRecursive, findItems searches the top level only, so a folder further down with
// the same name is not returned.
QTreeWidgetItem *topItem(QTreeWidget *tree, const QString &text)
{
    const auto found = tree->findItems(text, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

} // namespace

// The server, the window and the connection are made once and shared by all tests, and nothing
// clears the transfer list or the folders in between. A new case therefore needs a file name of
// its own at its destination and must count list rows from where they stand.
class tst_RemoteTransfers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void bothWays_data();
    void bothWays();
    void theHighlightedPlaceReceives();

private:
    QTreeWidget *tree(const char *name) { return m_window->findChild<QTreeWidget *>(name); }
    QTreeWidgetItem *find(const char *treeName, const QString &top, const QString &name)
    {
        return child(topItem(tree(treeName), top), name);
    }
    // The item must not be null. It is scrolled into view first because the click goes to a point
    // in the viewport, and the rectangle of an item outside the view would lie beyond it.
    void touch(const char *treeName, QTreeWidgetItem *item)
    {
        QTreeWidget *view = tree(treeName);
        view->scrollToItem(item);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(item).center());
    }

    QTemporaryDir m_work;
    QTemporaryDir m_served;
    QTemporaryDir m_plugins;
    // Members are destroyed in reverse order, so the window goes before the server, the board and
    // the temporary folders it works on. cleanupTestCase resets them in the same order.
    std::unique_ptr<FakeBoard> m_board;
    std::unique_ptr<ftptest::OruFtpd> m_server;
    std::unique_ptr<Widget> m_window;
    QString m_stick;
};

void tst_RemoteTransfers::initTestCase()
{
    QVERIFY(m_work.isValid() && m_served.isValid() && m_plugins.isValid());
    QVERIFY(QDir::setCurrent(m_work.path()));   // the plug-in records ./ClientID.txt
    // The folder given to the window holds this one link, so the FTP connection plug-in is the
    // only one it can find there.
    QVERIFY(QFile::link(QStringLiteral(FTPBRIDGE_PLUGIN_PATH), m_plugins.filePath("libFtpBridgePlugin.so")));

    const QString served = m_served.path();
    // 3145733 bytes: the odd 5 at the end leaves a last block that is not full, and random bytes
    // include line-end values, so a text-mode conversion would change the digest. The name has a
    // space to test quoting of paths.
    QVERIFY(ftptest::writeFile(served + "/movie file.bin", randomBytes(3 * 1024 * 1024 + 5, 1)));
    QVERIFY(QDir(served).mkpath("앨범/2024"));
    QVERIFY(ftptest::writeFile(served + "/앨범/2024/a b.jpg", randomBytes(200000, 2)));
    QVERIFY(ftptest::writeFile(served + "/앨범/top.txt", "top"));
    QVERIFY(QDir(served).mkpath("uploads"));
    m_server = std::make_unique<ftptest::OruFtpd>();
    // The same name and password are typed into the client page below; the two places must agree.
    QVERIFY(m_server->start(served, "bob", "s3cret"));

    m_board = std::make_unique<FakeBoard>();
    m_board->addDisk('a', FakeBoard::usbAttributes("SanDisk ", "Cruzer"));
    m_stick = m_board->mountStick('a', QStringLiteral("usb0"));
    QVERIFY(QDir(m_stick).mkpath("inbox"));
    QVERIFY(QDir(m_stick).mkpath("outgoing/sub"));
    QVERIFY(ftptest::writeFile(m_stick + "/outgoing/sub/x.bin", randomBytes(500000, 3)));
    QVERIFY(ftptest::writeFile(m_stick + "/outgoing/y.txt", "y"));
    QVERIFY(ftptest::writeFile(m_stick + "/notes.bin", randomBytes(1024 * 1024 + 3, 4)));
    QVERIFY(ftptest::writeFile(m_stick + "/second.bin", randomBytes(70000, 5)));

    {
        ModalBoxCloser closer;   // the other three plug-ins are missing
        m_window = std::make_unique<Widget>(m_plugins.path());
    }
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // remote() is dereferenced from here on. If the plug-in did not load, the set-up fails here
    // and Qt Test runs none of the test functions.
    QVERIFY(m_window->queue()->remote());

    // Connect on the client page; the trees are scanned afresh with the remote root.
    m_window->showNetworkSettingsPage();
    for (const char *name : {"wlanFtpButton", "ftpClientButton"})
        QTest::mouseClick(m_window->findChild<QPushButton *>(name), Qt::LeftButton);
    m_window->findChild<QComboBox *>("addressBox")->setEditText(QStringLiteral("127.0.0.1:%1").arg(m_server->port()));
    m_window->findChild<QLineEdit *>("userEdit")->setText("bob");
    m_window->findChild<QLineEdit *>("passwordEdit")->setText("s3cret");
    // Made before the click, so the spy is already listening when the connection sets off the
    // scan.
    QSignalSpy scanned(m_window.get(), &Widget::usbScanFinished);
    QTest::mouseClick(m_window->findChild<QPushButton *>("connectButton"), Qt::LeftButton);
    QVERIFY(scanned.wait(20000));
    QVERIFY(m_window->queue()->remote()->remoteConnected());
    // The end of the scan does not promise that the server's root listing has arrived, so both
    // trees are polled until an entry from it shows.
    QTRY_VERIFY_WITH_TIMEOUT(find("sendTree", kRemoteRoot, "movie file.bin") && find("receiveTree", kRemoteRoot, "uploads"),
                             20000);
}

void tst_RemoteTransfers::cleanupTestCase()
{
    // "연결 끊기": the client's threads end before the window goes.
    auto *connectButton = m_window->findChild<QPushButton *>("connectButton");
    // One button both connects and disconnects. Its text is checked first, since a click in the
    // other state would open a connection instead of ending it.
    QCOMPARE(connectButton->text(), QStringLiteral("연결 끊기"));
    connectButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->queue()->remote()->remoteConnected(), 20000);
    QTRY_COMPARE(connectButton->text(), QStringLiteral("연결"));
    m_window.reset();
    m_server.reset();
    m_board.reset();
}

void tst_RemoteTransfers::bothWays_data()
{
    // Where to touch above and below, and what must be identical afterwards.
    QTest::addColumn<QString>("receiveTop");
    QTest::addColumn<QString>("receiveName");
    QTest::addColumn<QString>("sendTop");
    QTest::addColumn<QString>("sendName");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("original");
    QTest::addColumn<QString>("copy");
    // The temporary paths exist only at run time; Qt Test calls this function after initTestCase,
    // when m_stick is set too.
    const QString served = m_served.path();
    // Touching "inbox" above and "movie file.bin" below must give a row from "ftp" to "usb" and
    // the file at inbox/movie file.bin. No two data rows write to the same destination name, so
    // none meets a file left by another.
    QTest::newRow("server file -> stick") << kStick << "inbox" << kRemoteRoot << "movie file.bin" << "ftp"
                                          << served + "/movie file.bin" << m_stick + "/inbox/movie file.bin";
    QTest::newRow("stick file -> server folder") << kRemoteRoot << "uploads" << kStick << "notes.bin" << "usb"
                                                 << m_stick + "/notes.bin" << served + "/uploads/notes.bin";
    QTest::newRow("server folder -> stick") << kStick << "inbox" << kRemoteRoot << "앨범" << "ftp"
                                            << served + "/앨범" << m_stick + "/inbox/앨범";
    QTest::newRow("stick folder -> server") << kRemoteRoot << "uploads" << kStick << "outgoing" << "usb"
                                            << m_stick + "/outgoing" << served + "/uploads/outgoing";
}

void tst_RemoteTransfers::bothWays()
{
    QFETCH(QString, receiveTop);
    QFETCH(QString, receiveName);
    QFETCH(QString, sendTop);
    QFETCH(QString, sendName);
    QFETCH(QString, sender);
    QFETCH(QString, original);
    QFETCH(QString, copy);
    QTreeWidgetItem *into = find("receiveTree", receiveTop, receiveName);
    QTreeWidgetItem *what = find("sendTree", sendTop, sendName);
    QVERIFY(into && what);
    touch("receiveTree", into);
    touch("sendTree", what);
    auto *list = m_window->findChild<TransferList *>("transferList");
    // The count before the click is the index of the new row, because earlier rows stay: with two
    // in the list, row is 2 and the count must reach 3.
    const int row = TransferRows::count(list);
    m_window->findChild<QPushButton *>("downloadButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(TransferRows::count(list), row + 1, 20000);
    QCOMPARE(TransferRows::text(list, row, TransferListModel::SenderRole), sender);
    QCOMPARE(TransferRows::text(list, row, TransferListModel::ReceiverRole), sender == "ftp" ? QStringLiteral("usb") : QStringLiteral("ftp"));
    // ended() is awaited rather than the Finished state, so a failed transfer stops the wait at
    // once and the check below prints its reason. The row is looked up by id on each poll.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->queue()->row(TransferRows::id(list, row))->ended(), 60000);
    const TransferRow *done = m_window->queue()->row(TransferRows::id(list, row));
    QVERIFY2(done->state == TransferRow::State::Finished, qPrintable(done->reason));
    QCOMPARE(TransferRows::text(list, row, TransferListModel::StateRole), stateWord(S::Finished));
    // Both ways each file was compared with the server's HASH (downloads read back
    // from the stick).
    QVERIFY(done->verified);
    // A missing copy of a folder gives an empty map, which differs from the original's, and extra
    // entries in the copy fail as well.
    if (QFileInfo(original).isDir())
        QCOMPARE(treeOf(copy), treeOf(original));
    else
        QCOMPARE(readAll(copy), readAll(original));
}

void tst_RemoteTransfers::theHighlightedPlaceReceives()
{
    // A stick folder touched above first, then a server folder: the server folder
    // receives, and nothing lands in the stick folder touched before.
    touch("receiveTree", find("receiveTree", kStick, "inbox"));
    touch("receiveTree", find("receiveTree", kRemoteRoot, "uploads"));
    // No other test moves second.bin, so wherever it turns up, this transfer put it there.
    touch("sendTree", find("sendTree", kStick, "second.bin"));
    auto *list = m_window->findChild<TransferList *>("transferList");
    const int row = TransferRows::count(list);
    m_window->findChild<QPushButton *>("downloadButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(TransferRows::count(list), row + 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->queue()->row(TransferRows::id(list, row))->ended(), 60000);
    QCOMPARE(TransferRows::text(list, row, TransferListModel::StateRole), stateWord(S::Finished));
    QCOMPARE(TransferRows::text(list, row, TransferListModel::ReceiverRole), QStringLiteral("ftp"));
    QCOMPARE(readAll(m_served.path() + "/uploads/second.bin"), readAll(m_stick + "/second.bin"));
    QVERIFY(!QFileInfo::exists(m_stick + "/inbox/second.bin"));
}

QTEST_MAIN(tst_RemoteTransfers)
#include "tst_remotetransfers.moc"

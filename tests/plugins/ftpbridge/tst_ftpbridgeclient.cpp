// The plug-in as an FTP client, through its pages: connect to a real server, the
// remote folders in both device trees, listings by path, disconnect and reconnect.
#include "ftptestsupport.h"
#include "hostfixture.h"
#include "translatorset.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>

using namespace ftptest;

class tst_FtpBridgeClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void browse_data();
    void browse();
    void failedConnectionIsShown_data();
    void failedConnectionIsShown();
    void anonymousLogin();
    void changedCertificateIsRefused();
    void droppedConnectionIsShownOnTheRoots();

private:
    void connectTo(const QString &address, const QString &user, const QString &password, bool anonymous = false);
    void disconnect();
    QTreeWidgetItem *child(QTreeWidgetItem *parent, const QString &text) const;
    QStringList names(QTreeWidgetItem *item) const;
    bool sameIcon(const QTreeWidgetItem *item, const char *file) const;
    bool click(QTreeWidget *tree, QTreeWidgetItem *item);
    QByteArray record() const;

    QTemporaryDir m_work;   // working directory: ./image and ./ClientID.txt
    QTemporaryDir m_root;   // what the servers serve
    // Declared after the two folders, so it is destroyed before they are removed from disk.
    HostFixture m_host;
    QPushButton *m_connect = nullptr;
};

void tst_FtpBridgeClient::initTestCase()
{
    QVERIFY(m_work.isValid() && m_root.isValid());
    // Icons are addressed as ./image/..., so the link has to stand in the new working directory;
    // without it sameIcon finds no expected picture and fails.
    QVERIFY(QFile::link(QStringLiteral(FILEHUB_RUN_DIR "/image"), m_work.filePath("image")));
    QVERIFY(QDir::setCurrent(m_work.path()));

    QDir root(m_root.path());
    QVERIFY(writeFile(root.filePath("notes.txt"), "twelve bytes"));
    // Spaces in folder and file names check that a listing line is not cut at the first blank.
    QVERIFY(root.mkpath("photos/my album"));
    QVERIFY(writeFile(root.filePath("photos/a b.jpg"), "jpeg"));
    QVERIFY(root.mkpath("New Folder"));
    QVERIFY(root.mkpath("docs"));
    // The name photos is a folder at the top and a file in docs, which lets browse tell a lookup
    // by path from one by bare name.
    QVERIFY(writeFile(root.filePath("docs/photos"), "a file named like a folder elsewhere"));

    QVERIFY2(m_host.load(false), qPrintable(m_host.loadError));
    m_connect = m_host.find<QPushButton>("connectButton");
    QVERIFY(m_connect);
}

void tst_FtpBridgeClient::cleanup()
{
    if (m_connect->text() == QStringLiteral("연결 끊기"))
        disconnect();
    while (QLabel *notice = message())
        notice->close();
}

// Returns once the button has changed its label, which happens before the outcome of the login is
// known; the tests of failed connections rely on that. A failed check leaves only this helper, and
// the calling test runs on.
void tst_FtpBridgeClient::connectTo(const QString &address, const QString &user, const QString &password, bool anonymous)
{
    // Starts from a fixed page and row, wherever the previous test left them.
    m_host.pages->setCurrentIndex(2);
    m_host.rows->setCurrentIndex(0);
    QVERIFY(m_host.press("wlanFtpButton"));
    QVERIFY(m_host.press("ftpClientButton"));
    m_host.find<QComboBox>("addressBox")->setEditText(address);
    m_host.find<QLineEdit>("userEdit")->setText(user);
    m_host.find<QLineEdit>("passwordEdit")->setText(password);
    auto *box = m_host.find<QCheckBox>("anonymousBox");
    // The box keeps its state between tests and a click toggles it, so it is clicked only if it
    // differs. The click lands near the left edge, on the indicator, because the middle of a
    // stretched box may lie outside the part that reacts.
    if (box->isChecked() != anonymous)
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    QVERIFY(m_host.press("connectButton"));
    QCOMPARE(m_connect->text(), QStringLiteral("연결 끊기"));
    // The device trees page with the main button row.
    QCOMPARE(m_host.pages->currentIndex(), 3);
    QCOMPARE(m_host.rows->currentIndex(), 0);
}

// The button that connects also disconnects, so this may be called only while connected. Its row
// has to be brought up first, since connecting leaves the main row in front. Inside this class the
// name hides QObject::disconnect.
void tst_FtpBridgeClient::disconnect()
{
    m_host.rows->setCurrentIndex(m_host.firstRow + 1);
    QVERIFY(m_host.press("connectButton"));
    QCOMPARE(m_connect->text(), QStringLiteral("연결"));
}

// Looks at direct children only and returns the first match. A null parent or no match gives
// nullptr, which click turns into false, so a missing item fails a check.
QTreeWidgetItem *tst_FtpBridgeClient::child(QTreeWidgetItem *parent, const QString &text) const
{
    for (int i = 0; parent && i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    }
    return nullptr;
}

// Sorting makes the result independent of the server's order. It goes by character code, capitals
// first, which is why rootNames has "New Folder" before "docs".
QStringList tst_FtpBridgeClient::names(QTreeWidgetItem *item) const
{
    QStringList out;
    for (int i = 0; item && i < item->childCount(); ++i)
        out << item->child(i)->text(0);
    out.sort();
    return out;
}

// Compares pixels, as QIcon has no comparison of its own. A picture that cannot be loaded gives a
// null image and counts as different, so two missing icons never pass as equal. The item must not
// be null.
bool tst_FtpBridgeClient::sameIcon(const QTreeWidgetItem *item, const char *file) const
{
    const QImage expected = QIcon(QString::fromLatin1(file)).pixmap(16, 16).toImage();
    return !expected.isNull() && item->icon(0).pixmap(16, 16).toImage() == expected;
}

bool tst_FtpBridgeClient::click(QTreeWidget *tree, QTreeWidgetItem *item)
{
    if (!item)
        return false;
    // Scrolling comes first because visualItemRect gives viewport coordinates, and a click outside
    // the visible area would miss the item.
    tree->scrollToItem(item);
    const QRect rect = tree->visualItemRect(item);
    if (rect.isEmpty())
        return false;
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    return true;
}

QByteArray tst_FtpBridgeClient::record() const
{
    QFile file(QStringLiteral("ClientID.txt"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

void tst_FtpBridgeClient::browse_data()
{
    QTest::addColumn<bool>("ours");
    QTest::newRow("oruftpd") << true;
    QTest::newRow("pyftpdlib") << false;
}

void tst_FtpBridgeClient::browse()
{
    QFETCH(bool, ours);
    OruFtpd oruftpd;
    PyFtpServer pyftpd;
    if (ours)
        QVERIFY(oruftpd.start(m_root.path(), "bob", "s3cret"));
    else
        QVERIFY(pyftpd.start(m_root.path(), "bob", "s3cret"));
    const QString address = QStringLiteral("127.0.0.1:%1").arg(ours ? oruftpd.port() : pyftpd.port());

    // Before connecting, a scan adds empty remote roots.
    m_host.rescan();
    QTreeWidgetItem *upper = m_host.receiveTree->topLevelItem(0);
    QTreeWidgetItem *lower = m_host.sendTree->topLevelItem(0);
    QCOMPARE(upper->text(0), RemoteItem::rootText());
    QVERIFY(sameIcon(upper, "./image/6.png"));
    QCOMPARE(upper->childCount(), 0);

    // What crosses the boundary on its way to the host's trees: no widget, the listing
    // by path with each entry's kind and size, and the connection's state.
    struct Recorder : RemoteTreeHost
    {
        RemoteTreeHost *host = nullptr;
        QHash<QString, QList<RemoteTreeEntry>> listed;
        QList<RemoteTreeState> states;
        void showDeviceTrees() override { host->showDeviceTrees(); }
        void remoteFolderListed(const QString &folder, const QList<RemoteTreeEntry> &entries) override
        {
            listed.insert(folder, entries);
            host->remoteFolderListed(folder, entries);
        }
        void remoteFolderFailed(const QString &folder) override { host->remoteFolderFailed(folder); }
        void remoteStateChanged(RemoteTreeState state) override
        {
            states << state;
            host->remoteStateChanged(state);
        }
    } recorder;
    recorder.host = m_host.remoteTree.get();
    auto *transfers = qobject_cast<RemoteTransferInterface *>(m_host.pluginObject);
    QVERIFY(transfers);
    transfers->setRemoteTreeHost(&recorder);
    const auto hostBack = qScopeGuard([this, transfers] { transfers->setRemoteTreeHost(m_host.remoteTree.get()); });

    // Connecting fills the roots already shown; a scan lists them again.
    connectTo(address, "bob", "s3cret");
    const QStringList rootNames{"New Folder", "docs", "notes.txt", "photos"};
    QTRY_COMPARE(names(upper), rootNames);
    QTRY_COMPARE(names(lower), rootNames);
    QCOMPARE(recorder.states, QList<RemoteTreeState>{RemoteTreeState::Connected});
    QVERIFY(recorder.listed.contains(QStringLiteral("/")));
    for (const RemoteTreeEntry &entry : recorder.listed.value(QStringLiteral("/"))) {
        QCOMPARE(entry.isFolder, entry.name != QLatin1String("notes.txt"));
        if (!entry.isFolder)
            QCOMPARE(entry.size, 12);   // "twelve bytes"
    }
    QVERIFY(record().startsWith("Connect IP=" + address.toLatin1() + "\nClient ID=bob\nRecent IP=" + address.toLatin1() + "\n"));
    QVERIFY(!record().contains("s3cret"));

    // oruftpd offers TLS: the certificate's fingerprint is remembered beside the record,
    // shown once in a box and kept on the client page; pyftpdlib stays in the clear.
    auto *certificate = m_host.find<QLabel>("certificateLabel");
    if (ours) {
        QTRY_VERIFY(certificate->text().startsWith(QStringLiteral("TLS")));
        QFile known(QStringLiteral("KnownServers.txt"));
        QVERIFY(known.open(QIODevice::ReadOnly));
        const QList<QByteArray> entry = known.readAll().trimmed().split(' ');
        QCOMPARE(entry.value(0), address.toLatin1());
        const QString firstBytes = QString::fromLatin1(entry.value(1).left(23));  // eight bytes, one line
        QVERIFY2(certificate->text().contains(firstBytes), qPrintable(certificate->text()));
        // Told once in the notice line, not in a box.
        QTRY_VERIFY(message());
        QVERIFY2(message()->text().startsWith(QStringLiteral("새 서버 인증서")), qPrintable(message()->text()));
        QVERIFY(message()->text().contains(firstBytes));
        QVERIFY(!messageBoxShown());
        message()->close();
    } else {
        QTRY_COMPARE(certificate->text(), QStringLiteral("암호화 없는 연결 (서버에 TLS 없음)"));
    }

    m_host.rescan();
    upper = m_host.receiveTree->topLevelItem(0);
    lower = m_host.sendTree->topLevelItem(0);
    QTRY_COMPARE(names(upper), rootNames);
    QTRY_COMPARE(names(lower), rootNames);
    QVERIFY(!upper->isExpanded());
    QVERIFY(sameIcon(child(upper, "notes.txt"), "./image/file.png"));
    QVERIFY(sameIcon(child(upper, "photos"), "./image/folder.png"));
    QVERIFY(sameIcon(child(lower, "New Folder"), "./image/folder.png"));

    QCOMPARE(m_host.plugin->CheckFtpFileInfo("/notes.txt"), QStringLiteral("file"));
    QCOMPARE(m_host.plugin->CheckFtpFileInfo("/photos"), QStringLiteral("folder"));
    QCOMPARE(m_host.plugin->CheckFtpFileInfo("/nothing"), QString());
    QCOMPARE(m_host.plugin->CheckFtpFileInfo("notes.txt"), QStringLiteral("file"));

    // Touching a folder lists it under it, once, however often it is touched.
    upper->setExpanded(true);
    lower->setExpanded(true);
    QTreeWidgetItem *photos = child(upper, "photos");
    QVERIFY(click(m_host.receiveTree, photos));
    QVERIFY(click(m_host.receiveTree, photos));
    QTRY_COMPARE(names(photos), (QStringList{"a b.jpg", "my album"}));
    QVERIFY(photos->isExpanded());
    QVERIFY(sameIcon(child(photos, "my album"), "./image/folder.png"));
    QCOMPARE(m_host.plugin->CheckFtpFileInfo("/photos/a b.jpg"), QStringLiteral("file"));
    // The same folder in the other tree is filled without listing it again.
    QTreeWidgetItem *lowerPhotos = child(lower, "photos");
    QVERIFY(click(m_host.sendTree, lowerPhotos));
    QCOMPARE(names(lowerPhotos), names(photos));
    QVERIFY(click(m_host.receiveTree, photos));
    QCOMPARE(photos->childCount(), 2);
    if (!ours)
        QTRY_COMPARE(pyftpd.count(QRegularExpression("<- CWD /photos$", QRegularExpression::MultilineOption)), 1);

    // A folder deep in the tree is listed by its path, wherever the last listing was.
    QTreeWidgetItem *album = child(photos, "my album");
    QVERIFY(click(m_host.receiveTree, album));
    QTRY_VERIFY(album->isExpanded() || album->data(0, Qt::UserRole + 2).toInt() == 2);
    QCOMPARE(album->childCount(), 0);   // an empty folder adds nothing
    QTreeWidgetItem *docs = child(lower, "docs");
    QVERIFY(click(m_host.sendTree, docs));
    QTRY_COMPARE(names(docs), QStringList{"photos"});
    QCOMPARE(m_host.plugin->CheckFtpFileInfo("/docs/photos"), QStringLiteral("file"));
    QCOMPARE(m_host.plugin->CheckFtpFileInfo("/photos"), QStringLiteral("folder"));
    // The host asks by path; a bare name stands for the entry last listed under it.
    QCOMPARE(m_host.plugin->CheckFtpFileInfo("photos"), QStringLiteral("file"));
    QVERIFY(click(m_host.sendTree, child(docs, "photos")));
    QCOMPARE(child(docs, "photos")->childCount(), 0);   // a file lists nothing
    QVERIFY(click(m_host.receiveTree, photos));
    QCOMPARE(photos->childCount(), 2);

    // A folder that has gone away: the refusal is shown and nothing is added.
    QVERIFY(QDir(m_root.path()).rmdir("New Folder"));
    QTreeWidgetItem *gone = child(upper, "New Folder");
    QVERIFY(click(m_host.receiveTree, gone));
    QTRY_VERIFY(message());
    QVERIFY2(message()->text().startsWith(QStringLiteral("목록을 읽지 못했습니다\n550")), qPrintable(message()->text()));
    QVERIFY(!messageBoxShown());
    message()->close();
    QCOMPARE(gone->childCount(), 0);
    QVERIFY(QDir(m_root.path()).mkdir("New Folder"));

    // Disconnecting ends the session and empties the remote roots.
    disconnect();
    QCOMPARE(upper->childCount(), 0);
    QCOMPARE(lower->childCount(), 0);
    if (!ours)
        QTRY_VERIFY(pyftpd.log().contains("QUIT"));
}

void tst_FtpBridgeClient::failedConnectionIsShown_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("reason");
    QTest::newRow("connection refused") << true << "Connection refused";
    QTest::newRow("wrong password") << false << "530";
}

void tst_FtpBridgeClient::failedConnectionIsShown()
{
    QFETCH(bool, refused);
    QFETCH(QString, reason);
    PyFtpServer pyftpd;
    QVERIFY(pyftpd.start(m_root.path(), "bob", "s3cret"));
    const quint16 port = refused ? freePort() : pyftpd.port();

    connectTo(QStringLiteral("127.0.0.1:%1").arg(port), "bob", "wrong");
    QTRY_VERIFY(message());
    QVERIFY2(message()->text().startsWith(QStringLiteral("연결하지 못했습니다\n")), qPrintable(message()->text()));
    QVERIFY2(message()->text().contains(reason), qPrintable(message()->text()));
    QCOMPARE(m_connect->text(), QStringLiteral("연결"));
    QVERIFY(!messageBoxShown());

    // The same event again folds into the line; it stays across the window's top and
    // the main row still answers beneath it.
    connectTo(QStringLiteral("127.0.0.1:%1").arg(port), "bob", "wrong");
    QTRY_VERIFY2(message()->text().startsWith(QStringLiteral("연결하지 못했습니다 (2)\n")), qPrintable(message()->text()));
    QLabel *notice = message();
    QWidget *window = notice->window();
    QVERIFY(window->rect().contains(notice->geometry()));
    QVERIFY(notice->height() >= 48);
    QVERIFY(!messageBoxShown());
    // Touched, it has been read and goes.
    QTest::mouseClick(notice, Qt::LeftButton);
    QVERIFY(!message());
}

// A server whose certificate is not the remembered one: the page says so in its words
// with both fingerprints, and the connection ends without a login.
void tst_FtpBridgeClient::changedCertificateIsRefused()
{
    OruFtpd oruftpd;
    QVERIFY(oruftpd.start(m_root.path(), "bob", "s3cret"));
    const QByteArray address = "127.0.0.1:" + QByteArray::number(oruftpd.port());
    const QByteArray remembered = QByteArray("00:11:22:33:44:55:66:77:").repeated(4).chopped(1);
    {
        QFile known(QStringLiteral("KnownServers.txt"));
        QVERIFY(known.open(QIODevice::WriteOnly | QIODevice::Truncate));
        known.write(address + ' ' + remembered + '\n');
    }
    connectTo(QString::fromLatin1(address), "bob", "s3cret");
    QTRY_VERIFY(message());
    const QString text = message()->text();
    QVERIFY2(text.contains(QStringLiteral("서버 인증서가 바뀌었습니다.")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("00:11:22:33:44:55:66:77\n00:11:22:33:44:55:66:77")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("offered now")), qPrintable(text));
    QCOMPARE(m_connect->text(), QStringLiteral("연결"));
    QFile::remove(QStringLiteral("KnownServers.txt"));
}

void tst_FtpBridgeClient::anonymousLogin()
{
    PyFtpServer pyftpd;
    QVERIFY(pyftpd.start(m_root.path(), "bob", "s3cret"));
    // Run on its own, this test has had no scan yet, and the check below needs a root item to
    // exist.
    m_host.rescan();
    // The fields keep what was typed; the box decides.
    connectTo(QStringLiteral("127.0.0.1:%1").arg(pyftpd.port()), "bob", "wrong", true);
    QTRY_COMPARE(m_host.receiveTree->topLevelItem(0)->childCount(), 4);
    QVERIFY(!message());
    QTRY_VERIFY(pyftpd.log().contains("USER 'anonymous' logged in"));
    // The record names the login really used, not the "bob" left in the field.
    QVERIFY(record().startsWith("Connect IP=127.0.0.1:" + QByteArray::number(pyftpd.port()) + "\nClient ID=anonymous\n"));
    disconnect();
}

// A server that drops the session: both remote roots say so in words and hold a row
// that connects again; the drops fold into one notice line; no box appears.
void tst_FtpBridgeClient::droppedConnectionIsShownOnTheRoots()
{
    PyFtpServer pyftpd;
    QVERIFY(pyftpd.start(m_root.path(), "bob", "s3cret", QStringLiteral("elr"), {QStringLiteral("--idle-timeout=2")}));
    // The window's side of the boundary, as the host gives it: the trees are shown and
    // scanned, which puts the remote roots in again.
    struct
    {
        int shown = 0;
    } host;
    const auto showTrees = std::exchange(m_host.onShowTrees, [this, &host] {
        ++host.shown;
        m_host.pages->setCurrentIndex(3);
        m_host.rows->setCurrentIndex(0);
        m_host.rescan();
    });
    const auto forget = qScopeGuard([this, showTrees] { m_host.onShowTrees = showTrees; });

    connectTo(QStringLiteral("127.0.0.1:%1").arg(pyftpd.port()), "bob", "s3cret");
    QCOMPARE(host.shown, 1);   // the host was asked, not called by a slot's name
    for (int drop = 1; drop <= 2; ++drop) {
        QTreeWidgetItem *roots[] = {m_host.receiveTree->topLevelItem(0), m_host.sendTree->topLevelItem(0)};
        QTRY_VERIFY(child(roots[0], "notes.txt"));
        // The server drops the idle session.
        QTRY_VERIFY2_WITH_TIMEOUT(m_connect->text() == QStringLiteral("연결"), qPrintable(pyftpd.log().right(600)), 15000);
        for (QTreeWidgetItem *root : roots) {
            QCOMPARE(root->text(0), RemoteItem::disconnectedRootText());
            QCOMPARE(names(root), QStringList{RemoteItem::reconnectText()});
            QVERIFY(root->isExpanded());
        }
        QVERIFY(message());
        const QString headline = drop == 1 ? QStringLiteral("연결이 끊어졌습니다") : QStringLiteral("연결이 끊어졌습니다 (2)");
        QVERIFY2(message()->text().startsWith(headline + u'\n'), qPrintable(message()->text()));
        QVERIFY(!messageBoxShown());
        QVERIFY(!QApplication::activeModalWidget());
        // A later scan's roots say it too.
        m_host.rescan();
        QCOMPARE(m_host.sendTree->topLevelItem(0)->text(0), RemoteItem::disconnectedRootText());
        if (drop == 2)
            break;
        // A tap on the row below the root connects again with the page's login.
        QTreeWidgetItem *row = m_host.sendTree->topLevelItem(0)->child(0);
        QVERIFY(click(m_host.sendTree, row));
        QTRY_COMPARE(m_connect->text(), QStringLiteral("연결 끊기"));
        QCOMPARE(host.shown, 2);
        QCOMPARE(m_host.receiveTree->topLevelItem(0)->text(0), RemoteItem::rootText());
    }
    QCOMPARE(pyftpd.count(QRegularExpression("USER 'bob' logged in")), 2);

    // What stays on the screen is said again in the other language.
    TranslatorSet translators;
    translators.apply(Language::English);
    QCoreApplication::processEvents();   // the language change is posted
    QVERIFY2(message()->text().startsWith(QStringLiteral("The connection was lost (2)\n")), qPrintable(message()->text()));
    QCOMPARE(m_host.receiveTree->topLevelItem(0)->text(0), QStringLiteral("Wireless LAN Equipment: disconnected"));
    QCOMPARE(m_host.receiveTree->topLevelItem(0)->child(0)->text(0), QStringLiteral("Connect again"));
    translators.apply(Language::Korean);
    QCoreApplication::processEvents();
    QCOMPARE(m_host.receiveTree->topLevelItem(0)->text(0), RemoteItem::disconnectedRootText());
}

QTEST_MAIN(tst_FtpBridgeClient)
#include "tst_ftpbridgeclient.moc"

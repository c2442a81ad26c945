// The FTP connection plug-in loaded by the real main window, with and without the
// WLAN plug-in ahead of it: its indices, its setting button and where every button
// of its rows leads.
#include "ftptestsupport.h"
#include "mainwidget.h"
#include "modalboxcloser.h"
#include "plugininterfaces.h"
#include "startup.h"

#include <QApplication>
#include <QComboBox>
#include <QScopeGuard>
#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

// Checks the FTP plug-in inside the real main window, from where its pages and rows land to how
// the device trees show a live or lost connection. initTestCase builds two windows, one with the
// WLAN plug-in and one without, and the later tests pick one by index and drive it through
// findChild and mouse clicks. The windows are shared, so connection state carries over from test
// to test. Qt Test runs the slots in declaration order, and scanAddsTheRemoteRoots needs a window
// that has not connected yet, so it stands ahead of the two tests that log in to a server.
class tst_FtpBridgeHost : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void navigation_data();
    void navigation();
    void scanAddsTheRemoteRoots_data();
    void scanAddsTheRemoteRoots();
    void connectedScanListsTheRemoteRoot();
    void droppedConnectionInTheTrees();

private:
    // Members are destroyed in reverse order, so the window goes before the temporary directory
    // that holds the libraries it loaded. Keep plugins declared ahead of window.
    struct Host {
        QTemporaryDir plugins;
        std::unique_ptr<Widget> window;
        int firstPage = 0, firstRow = 0;
    };
    // A window whose plug-in directory holds a copy of the plug-in (and the test WLAN
    // plug-in). Each copy is a library of its own, with its own plug-in instance.
    bool makeHost(Host &host, bool withWlan);
    // Indexed by the withWlan flag: [false] has the FTP plug-in alone, [true] has both.
    Host m_hosts[2];
};

// The copies must be in place before the Widget is constructed, because it is handed the
// directory's path. Returns false when a copy fails or the window is not exposed in time, and the
// caller's QVERIFY turns that into a failure.
bool tst_FtpBridgeHost::makeHost(Host &host, bool withWlan)
{
    const QDir dir(host.plugins.path());
    if (!QFile::copy(QStringLiteral(FTPBRIDGE_PLUGIN_PATH), dir.filePath("libFtpBridgePlugin.so")))
        return false;
    if (withWlan && !QFile::copy(QStringLiteral(TEST_WLAN_PLUGIN_PATH), dir.filePath("libWlanSetupPlugin.so")))
        return false;
    {
        ModalBoxCloser closer;   // the boxes of the plug-ins that are missing
        host.window = std::make_unique<Widget>(host.plugins.path());
    }
    host.window->show();
    // The positions the plug-in is expected to get, written down here and not read from the
    // window, so that initTestCase can compare them with the real layouts. The WLAN plug-in ahead
    // of it moves both by one: page 6 becomes 7 and row 2 becomes 3.
    host.firstPage = withWlan ? 7 : 6;
    host.firstRow = withWlan ? 3 : 2;
    return QTest::qWaitForWindowExposed(host.window.get());
}

void tst_FtpBridgeHost::initTestCase()
{
    // "FTP Server" starts a server on a free port: "FTP 연결 끊기" is offered only while
    // one serves (or prepares to).
    static QTemporaryDir config;
    // Static, like its neighbours, because a QTemporaryDir deletes its directory when destroyed,
    // and the later slots still need the configuration, the served folder and the working
    // directory after this function returns.
    static QTemporaryDir root;
    QVERIFY(ftptest::writeServerConfig(config.path(), root.path(), ftptest::freePort(), "bob", "s3cret"));
    // Set before either window exists, so the plug-in finds it however early it looks.
    qputenv("ORUFTP_CONFIG_DIR", QFile::encodeName(config.path()));
    // ./ClientID.txt is written into the working directory.
    static QTemporaryDir work;
    QVERIFY(QDir::setCurrent(work.path()));
    for (bool withWlan : {false, true}) {
        Host &host = m_hosts[withWlan];
        QVERIFY(makeHost(host, withWlan));
        QStackedLayout *pages = host.window->pages();
        QStackedLayout *rows = host.window->buttonRows();
        // The three pages must follow one another: 6, 7, 8 without WLAN and 7, 8, 9 with it. The
        // navigation and connection tests count from these positions.
        QCOMPARE(pages->indexOf(host.window->findChild<QWidget *>("selectPage")), host.firstPage);
        QCOMPARE(pages->indexOf(host.window->findChild<QWidget *>("clientPage")), host.firstPage + 1);
        QCOMPARE(pages->indexOf(host.window->findChild<QWidget *>("logPage")), host.firstPage + 2);
        QCOMPARE(rows->indexOf(host.window->findChild<QWidget *>("selectRow")), host.firstRow);
        QCOMPARE(rows->indexOf(host.window->findChild<QWidget *>("serverRow")), host.firstRow + 2);
        // The plug-in's third page and third row are also the window's last ones, so nothing is
        // added behind them.
        QCOMPARE(host.window->lastPage(), host.firstPage + 2);
        QCOMPARE(host.window->lastButtonRow(), host.firstRow + 2);
        auto *setting = host.window->findChild<QPushButton *>("wlanFtpButton");
        QVERIFY(setting);
        QCOMPARE(setting->parentWidget(), pages->widget(Widget::NetworkSettingsPage));
    }
}

// Ten button paths, each run in both windows. The expected numbers are the same for both, since
// the shift caused by the WLAN plug-in is added in navigation().
void tst_FtpBridgeHost::navigation_data()
{
    // Buttons touched in turn from the network settings page, then the page and row
    // shown. Negative numbers count from the plug-in's first page / row: -1 is its
    // first, -2 its second, -3 its third.
    QTest::addColumn<bool>("withWlan");
    QTest::addColumn<QStringList>("presses");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("row");
    for (bool withWlan : {false, true}) {
        const char *suffix = withWlan ? " (with WLAN)" : " (without WLAN)";
        // fromUtf8 is needed because some row names contain Korean text. The suffix keeps the
        // names of the two windows' rows distinct.
        auto row = [&](const char *name, const QStringList &presses, int page, int buttonRow) {
            QTest::newRow(qPrintable(QString::fromUtf8(name) + suffix)) << withWlan << presses << page << buttonRow;
        };
        row("setting button: mode page", {"wlanFtpButton"}, -1, -1);
        row("FTP Client: client page", {"wlanFtpButton", "ftpClientButton"}, -2, -2);
        // Zero and positive numbers are the window's own indices and are compared as they stand: 0
        // is the home page or the main row, 2 the network settings page.
        row("mode row Main: home", {"wlanFtpButton", "selectMainButton"}, 0, 0);
        row("mode row 취소: network settings", {"wlanFtpButton", "selectCancelButton"}, 2, 0);
        row("client row Main: home", {"wlanFtpButton", "ftpClientButton", "clientMainButton"}, 0, 0);
        row("client row 취소: mode page", {"wlanFtpButton", "ftpClientButton", "clientCancelButton"}, -1, -1);
        row("FTP Server: log page", {"wlanFtpButton", "ftpServerButton"}, -3, -3);
        row("server row Main: home", {"wlanFtpButton", "ftpServerButton", "serverMainButton"}, 0, 0);
        row("server row 취소: mode page", {"wlanFtpButton", "ftpServerButton", "serverCancelButton"}, -1, -1);
        row("FTP 연결 끊기: mode page", {"wlanFtpButton", "ftpServerButton", "ftpDisconnectButton"}, -1, -1);
    }
}

void tst_FtpBridgeHost::navigation()
{
    QFETCH(bool, withWlan);
    QFETCH(QStringList, presses);
    QFETCH(int, page);
    QFETCH(int, row);
    Host &host = m_hosts[withWlan];
    // Every data row starts from the same page, because the window still shows whatever the
    // previous row left there.
    host.window->showNetworkSettingsPage();
    for (const QString &name : presses) {
        auto *button = host.window->findChild<QPushButton *>(name);
        // findChild also returns buttons on pages that are not shown, so the visibility check
        // proves that the previous press really led to the row holding this one.
        QVERIFY2(button && button->isVisible(), qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Turns the negative numbers into indices: with firstPage 6, -1 gives 6 - 1 + 1 = 6 and -3
    // gives 6 - 1 + 3 = 8. With WLAN the same -3 gives 9.
    QCOMPARE(host.window->pages()->currentIndex(), page < 0 ? host.firstPage - 1 - page : page);
    QCOMPARE(host.window->buttonRows()->currentIndex(), row < 0 ? host.firstRow - 1 - row : row);
}

void tst_FtpBridgeHost::scanAddsTheRemoteRoots_data()
{
    QTest::addColumn<bool>("withWlan");
    QTest::newRow("without WLAN") << false;
    QTest::newRow("with WLAN") << true;
}

void tst_FtpBridgeHost::scanAddsTheRemoteRoots()
{
    QFETCH(bool, withWlan);
    Host &host = m_hosts[withWlan];
    // Not connected: each scan adds one empty remote root to each tree.
    for (int scan = 0; scan < 2; ++scan) {
        host.window->showDeviceTreesPage();
        for (const char *name : {"receiveTree", "sendTree"}) {
            auto *tree = host.window->findChild<QTreeWidget *>(name);
            QVERIFY(tree);
            // Without a recursive flag findItems looks at top-level items only. Finding exactly
            // one on the second pass as well shows that a new scan does not pile up roots.
            const auto roots = tree->findItems(RemoteItem::rootText(), Qt::MatchExactly);
            QCOMPARE(roots.size(), 1);
            QCOMPARE(roots.first()->childCount(), 0);
        }
    }
    QCOMPARE(host.window->pages()->currentIndex(), int(Widget::DeviceTreesPage));
}

void tst_FtpBridgeHost::connectedScanListsTheRemoteRoot()
{
    QTemporaryDir root;
    QVERIFY(ftptest::writeFile(root.filePath("report.pdf"), "pdf"));
    QVERIFY(QDir(root.path()).mkdir("music"));
    ftptest::PyFtpServer server;
    QVERIFY(server.start(root.path(), "bob", "s3cret"));

    Host &host = m_hosts[true];
    host.window->showNetworkSettingsPage();
    for (const char *name : {"wlanFtpButton", "ftpClientButton"})
        QTest::mouseClick(host.window->findChild<QPushButton *>(name), Qt::LeftButton);
    host.window->findChild<QComboBox *>("addressBox")->setEditText(QStringLiteral("127.0.0.1:%1").arg(server.port()));
    host.window->findChild<QLineEdit *>("userEdit")->setText("bob");
    host.window->findChild<QLineEdit *>("passwordEdit")->setText("s3cret");
    auto *connectButton = host.window->findChild<QPushButton *>("connectButton");
    // The trees are scanned afresh, as main row button 4 does.
    QSignalSpy scanned(host.window.get(), &Widget::usbScanFinished);
    QTest::mouseClick(connectButton, Qt::LeftButton);
    QCOMPARE(host.window->pages()->currentIndex(), int(Widget::DeviceTreesPage));
    // wait() counts only signals that arrive while it runs, so this also requires the scan to
    // finish after the click has returned.
    QVERIFY(scanned.wait());
    QCOMPARE(host.window->buttonRows()->currentIndex(), int(Widget::MainRow));

    // The remote root is there at once, listed; the operator's rescan lists it again.
    for (bool rescan : {false, true}) {
        if (rescan)
            host.window->showDeviceTreesPage();
        for (const char *name : {"receiveTree", "sendTree"}) {
            auto *tree = host.window->findChild<QTreeWidget *>(name);
            const auto roots = tree->findItems(RemoteItem::rootText(), Qt::MatchExactly);
            QCOMPARE(roots.size(), 1);
            // The listing arrives later through the event loop, so the count is polled. The two
            // children are report.pdf and music; a rescan must end at 2 again, not 4.
            QTRY_COMPARE(roots.first()->childCount(), 2);
        }
    }

    // The connect button belongs to the plug-in's second row, which has to be showing before it
    // can be clicked. The same button now disconnects, and its text goes back to the connect
    // label.
    host.window->buttonRows()->setCurrentIndex(host.firstRow + 1);
    QTest::mouseClick(connectButton, Qt::LeftButton);
    QCOMPARE(connectButton->text(), QStringLiteral("연결"));
    QTRY_VERIFY(server.log().contains("<- QUIT"));
}

// The server drops the session while the operator is on the trees: the window's remote
// roots say so, a tap on their row connects again, the drops fold into one notice, and
// the main row answers at once all the while.
void tst_FtpBridgeHost::droppedConnectionInTheTrees()
{
    QTemporaryDir root;
    QVERIFY(ftptest::writeFile(root.filePath("report.pdf"), "pdf"));
    ftptest::PyFtpServer server;
    // The short idle timeout makes the server end the session by itself, since the test sends
    // nothing once the folder is listed.
    QVERIFY(server.start(root.path(), "bob", "s3cret", QStringLiteral("elr"), {QStringLiteral("--idle-timeout=2")}));
    // The rows as the operator's screen draws them.
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(readStyleSheet());
    // A failing QVERIFY returns from the function early, so the guard is what puts the old style
    // sheet back on every way out.
    const auto restore = qScopeGuard([&] { qApp->setStyleSheet(sheet); });

    Host &host = m_hosts[false];
    Widget *window = host.window.get();
    window->showNetworkSettingsPage();
    for (const char *name : {"wlanFtpButton", "ftpClientButton"})
        QTest::mouseClick(window->findChild<QPushButton *>(name), Qt::LeftButton);
    window->findChild<QComboBox *>("addressBox")->setEditText(QStringLiteral("127.0.0.1:%1").arg(server.port()));
    window->findChild<QLineEdit *>("userEdit")->setText("bob");
    window->findChild<QLineEdit *>("passwordEdit")->setText("s3cret");
    auto *connectButton = window->findChild<QPushButton *>("connectButton");
    QTest::mouseClick(connectButton, Qt::LeftButton);
    auto *receive = window->findChild<QTreeWidget *>("receiveTree");
    auto *send = window->findChild<QTreeWidget *>("sendTree");
    // Finds the root by its stored path, because its text changes when the connection is lost.
    // Gives null while a tree has no remote root.
    auto remoteRoot = [](QTreeWidget *tree) -> QTreeWidgetItem * {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            if (tree->topLevelItem(i)->data(0, RemoteItem::PathRole).toByteArray() == "/")
                return tree->topLevelItem(i);
        }
        return nullptr;
    };
    // Round one covers connect, drop and reconnect; round two covers only the second drop and
    // leaves before the tap.
    for (int drop = 1; drop <= 2; ++drop) {
        // The root is looked up again on every poll, as a scan may replace it meanwhile. The
        // child's name is compared too, because a disconnected root also has exactly one child,
        // the reconnect row.
        QTRY_VERIFY(remoteRoot(receive) && remoteRoot(receive)->childCount() == 1
                    && remoteRoot(receive)->child(0)->text(0) == QStringLiteral("report.pdf"));
        // Waits for the server's timeout to take effect, with more room than the default of
        // QTRY_COMPARE.
        QTRY_COMPARE_WITH_TIMEOUT(connectButton->text(), QStringLiteral("연결"), 15000);
        QCOMPARE(window->pages()->currentIndex(), int(Widget::DeviceTreesPage));
        for (QTreeWidget *tree : {receive, send}) {
            QTreeWidgetItem *top = remoteRoot(tree);
            QVERIFY(top);
            QCOMPARE(top->text(0), RemoteItem::disconnectedRootText());
            QCOMPARE(top->childCount(), 1);
            QCOMPARE(top->child(0)->text(0), RemoteItem::reconnectText());
            // visualItemRect is empty for a row outside the viewport, so the row is scrolled into
            // view before its height is measured.
            tree->scrollToItem(top->child(0));
            QVERIFY(tree->visualItemRect(top->child(0)).height() >= 48);
        }
        auto *notice = window->findChild<QLabel *>("ftpBridgeMessage");
        QVERIFY(notice && notice->isVisible());
        // The notice is left open between the rounds, so the second drop raises its counter to (2)
        // and opens no second notice.
        const QString headline = drop == 1 ? QStringLiteral("연결이 끊어졌습니다") : QStringLiteral("연결이 끊어졌습니다 (2)");
        QVERIFY2(notice->text().startsWith(headline + u'\n'), qPrintable(notice->text()));
        QVERIFY(!ftptest::messageBoxShown());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        // The main row answers with the notice up.
        QTest::mouseClick(window->findChild<QPushButton *>("homeButton"), Qt::LeftButton);
        QCOMPARE(window->pages()->currentIndex(), int(Widget::HomePage));
        QTest::mouseClick(window->findChild<QPushButton *>("deviceTreesButton"), Qt::LeftButton);
        QCOMPARE(window->pages()->currentIndex(), int(Widget::DeviceTreesPage));
        QTRY_COMPARE(remoteRoot(send)->text(0), RemoteItem::disconnectedRootText());
        if (drop == 2)
            break;
        // Fetched anew, since going home and back to the trees may have replaced the items seen
        // above.
        QTreeWidgetItem *row = remoteRoot(send)->child(0);
        send->scrollToItem(row);
        QTest::mouseClick(send->viewport(), Qt::LeftButton, {}, send->visualItemRect(row).center());
        QTRY_COMPARE(connectButton->text(), QStringLiteral("연결 끊기"));
    }
    // One login from the connect button and one from the tapped row. A third would mean that the
    // plug-in reconnected without being asked.
    QCOMPARE(server.count(QRegularExpression("USER 'bob' logged in")), 2);
    {
        auto *notice = window->findChild<QLabel *>("ftpBridgeMessage");
        // A touch dismisses the notice, which also keeps it from staying up in the shared window.
        QTest::mouseClick(notice, Qt::LeftButton);
        QVERIFY(!notice->isVisible());
    }
}

QTEST_MAIN(tst_FtpBridgeHost)
#include "tst_ftpbridgehost.moc"

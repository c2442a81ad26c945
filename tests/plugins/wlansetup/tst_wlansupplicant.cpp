// The WLAN page through wpa_supplicant's control socket: a stand-in wpa_supplicant
// (a Python server on a Unix datagram socket in a temporary WPA_CTRL_DIR) answers as
// wpa_supplicant does, records the requests and sends events to attached clients.
#include "fakehost.h"
#include "plugininterfaces.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QPluginLoader>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// These two numbers go both to FakeHost and to the plug-in calls (WFTPmakeButton takes the page,
// SetChangeButton the row), so a change here reaches host and plug-in together.
constexpr int kFirstPage = 6;
constexpr int kFirstRow = 2;

// Everything the program writes through Qt's message handler.
QStringList *capturedMessages = nullptr;
// Filled by initTestCase() from the return value of qInstallMessageHandler(). captureMessage()
// hands messages on to it, so capturing them does not silence the normal test output.
QtMessageHandler previousHandler = nullptr;

// Keeps a copy of the bare text, without type or context, and then forwards the message.
// noPasswordInAnyOutput() searches the copies afterwards.
void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (capturedMessages)
        capturedMessages->append(message);
    previousHandler(type, context, message);
}

// Standard output and error go to a file while it lives.
class OutputCapture
{
public:
    // Works on descriptors 1 and 2 rather than on the stdio streams, so text written through any
    // library in this process lands in the file. A child process started earlier keeps its own
    // copies of the descriptors and is not redirected.
    explicit OutputCapture(const QString &path)
    {
        // Text still buffered from before belongs to the old destination; unflushed, it would turn
        // up in the file.
        std::fflush(stdout);
        std::fflush(stderr);
        // Duplicates of the original descriptors, the one way back once dup2() has replaced 1 and
        // 2.
        savedOut = ::dup(1);
        savedErr = ::dup(2);
        // The file starts empty. O_CLOEXEC covers just this descriptor: the copies dup2() makes at
        // 1 and 2 do not inherit the flag, so children started meanwhile write to the file as
        // well.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~OutputCapture()
    {
        // Buffered text has to reach the file before the descriptors are switched back. Otherwise
        // it would come out on the restored output and be missing from what the test searches.
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(savedOut, 1);
        ::dup2(savedErr, 2);
        ::close(savedOut);
        ::close(savedErr);
    }

private:
    // Descriptors owned by this object from the constructor until the destructor has restored and
    // closed them.
    int savedOut = -1;
    int savedErr = -1;
};

} // namespace

class tst_WlanSupplicant : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() once and init() and cleanup() around each test function, and for
    // data-driven tests around each row. cleanup() also runs after a test that failed halfway.
    void initTestCase();
    void init();
    void cleanup();

    void listShowsSecurityAndBars();
    void joinSendsRequests_data();
    void joinSendsRequests();
    void joinFailuresInWords_data();
    void joinFailuresInWords();
    void hiddenNetworkByName();
    void noPasswordInAnyOutput();
    void savedNetworkIsForgotten();
    void supplicantGoneMeansTools();
    void restartedSupplicant();
    void realSupplicant();

private:
    // Needs a live host, so it can be used after the test or openPage() has created one. Callers
    // that dereference the result rely on the widget being there.
    template <typename T> T *find(const QString &name) { return host->find<T>(name); }
    bool startSupplicant(const QStringList &extra = {});
    bool openPage();
    // Sends a real mouse press and release to the middle of the button instead of calling its
    // click() slot, so the event goes through the widget's normal mouse handling.
    void click(const QString &name) { QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton); }
    QTreeWidgetItem *row(const QString &name);
    void choose(const QString &name);
    bool waitJoined();
    QList<QByteArray> requests() const;
    QString message() { return find<QLabel>("scanMessage")->text(); }

    // The plug-in's root object. It stays loaded after the local QPluginLoader in initTestCase()
    // is gone, because destroying a loader does not unload the library.
    QObject *pluginObject = nullptr;
    // The same object as pluginObject, seen through its interface; neither pointer owns it.
    WFTPInterface *plugin = nullptr;
    // The host window of the current test. Replacing or resetting it ends the previous window,
    // which is how supplicantGoneMeansTools() gets from its first half to its second.
    std::unique_ptr<FakeHost> host;
    // Holds the control socket, the request log and whatever the plug-in writes to the current
    // directory. The folder is deleted when the next init() replaces this object.
    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<QProcess> supplicant;
    QString originalDir;
    // Texts collected by captureMessage(), emptied before each test.
    QStringList messages;
};

void tst_WlanSupplicant::initTestCase()
{
    QPluginLoader loader(QStringLiteral(PLUGIN_FILE));
    pluginObject = loader.instance();
    QVERIFY2(pluginObject, qPrintable(loader.errorString()));
    // Gives null if the library loads but its root object does not offer the interface, which the
    // next line turns into a failure before any test uses it.
    plugin = qobject_cast<WFTPInterface *>(pluginObject);
    QVERIFY(plugin);
    originalDir = QDir::currentPath();
    // The list is set before the handler is installed, so captureMessage() has somewhere to write
    // from its first call.
    capturedMessages = &messages;
    previousHandler = qInstallMessageHandler(captureMessage);
}

void tst_WlanSupplicant::init()
{
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(work->isValid());
    // Files the plug-in writes under relative names end up in the temporary folder, where
    // noPasswordInAnyOutput() looks through them.
    QVERIFY(QDir::setCurrent(work->path()));
    // Has to be set before a test opens the page, since the socket is looked for in this folder.
    qputenv("WPA_CTRL_DIR", QFile::encodeName(work->path()));
    // Properties survive on the shared plug-in object. joinFailuresInWords() lowers this one to
    // 300 and realSupplicant() to 5000, so without the reset later tests would run with their
    // values.
    pluginObject->setProperty("joinTimeLimit", 10000);
    pluginObject->setProperty("scanTimeLimit", 10000);
    messages.clear();
}

void tst_WlanSupplicant::cleanup()
{
    // The window goes first, so the page is closed before its wpa_supplicant is killed.
    host.reset();
    // Empty when the test started no process, for instance after a skip. Waiting after kill()
    // makes sure the process has ended before its QProcess is destroyed.
    if (supplicant) {
        supplicant->kill();
        supplicant->waitForFinished(5000);
        supplicant.reset();
    }
    // Leaves the temporary folder, which the next init() deletes.
    QDir::setCurrent(originalDir);
}

bool tst_WlanSupplicant::startSupplicant(const QStringList &extra)
{
    supplicant = std::make_unique<QProcess>();
    // Standard output is read here for the "ready" line, while errors such as a Python traceback
    // pass straight through to the test's own output.
    supplicant->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    supplicant->start(QStringLiteral("python3"), QStringList{QStringLiteral(STAND_IN), QStringLiteral("--dir"),
                                                             work->path(), QStringLiteral("--log"),
                                                             work->filePath("requests.log")} + extra);
    if (!supplicant->waitForStarted(5000))
        return false;
    // One waitForReadyRead() may deliver just part of a line, so the loop goes on until a complete
    // one is there.
    while (!supplicant->canReadLine()) {
        if (!supplicant->waitForReadyRead(10000))
            return false;
    }
    // readLine() keeps the newline, hence "ready\n".
    return supplicant->readLine() == "ready\n";
}

// The host window with the plug-in, on the WLAN page's search tab, connected.
bool tst_WlanSupplicant::openPage()
{
    host = std::make_unique<FakeHost>(kFirstPage, kFirstRow);
    // The plug-in puts its page, change button and menu button into the host before the window is
    // shown; wlanSettingButton can be clicked after that.
    plugin->WSettingWidget(host->pageStack);
    plugin->SetChangeButton(host->buttonStack, kFirstRow);
    plugin->WFTPmakeButton(host->deviceSettingsColumn, kFirstPage);
    if (!host->show())
        return false;
    // Both spies exist before the click, because the signals may already be sent while the click
    // is being handled.
    QSignalSpy opened(pluginObject, SIGNAL(supplicantOpened(bool)));
    QSignalSpy status(pluginObject, SIGNAL(statusUpdated()));
    click("wlanSettingButton");
    // A spy's wait() looks for a new signal, so one that already arrived has to be checked for
    // first, or the wait would run out. The && and || also keep first() from being called on an
    // empty spy: if nothing came within 10 s, the condition is true before it is reached.
    if ((opened.isEmpty() && !opened.wait(10000)) || !opened.first().first().toBool()) {
        qWarning("the page did not open the control socket");
        return false;
    }
    // Tab 1 is the search tab and tab 2 the status tab throughout these tests.
    find<QTabWidget>("wlanPage")->setCurrentIndex(1);
    // The last scan's results show at once, and the link state follows.
    if (!QTest::qWaitFor([this] { return find<QTreeWidget>("apTree")->topLevelItemCount() > 0; }, 10000)) {
        qWarning("no list");
        return false;
    }
    // The first status may have come while the list was awaited. Once it is there, the tests can
    // expect the connected network to be marked.
    if (status.isEmpty() && !status.wait(10000)) {
        qWarning("no status");
        return false;
    }
    return true;
}

// Finds a row by network name whether or not it is marked as connected, and returns null if there
// is none. The item belongs to the tree, so the pointer must not be kept across a new scan, which
// replaces the list.
QTreeWidgetItem *tst_WlanSupplicant::row(const QString &name)
{
    auto *tree = find<QTreeWidget>("apTree");
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = tree->topLevelItem(i);
        QString text = item->text(0);
        if (text.startsWith(QStringLiteral("\u2713 ")))
            text = text.mid(2);
        if (text == name)
            return item;
    }
    return nullptr;
}

// Selects a row by clicking it. QVERIFY2 in a helper ends just the helper: the test is marked as
// failed, but the caller runs on.
void tst_WlanSupplicant::choose(const QString &name)
{
    auto *tree = find<QTreeWidget>("apTree");
    QTreeWidgetItem *item = row(name);
    QVERIFY2(item, qPrintable(name));
    // The click position is in viewport coordinates, so a row further down has to be scrolled into
    // view before its rectangle is taken.
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

bool tst_WlanSupplicant::waitJoined()
{
    QSignalSpy joined(pluginObject, SIGNAL(joinFinished()));
    return joined.wait(15000);
}

// Reads the whole log anew at each call and returns the requests in the order they were logged. A
// file that cannot be opened gives an empty list.
QList<QByteArray> tst_WlanSupplicant::requests() const
{
    QFile file(work->filePath("requests.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    // The newline after the last request leaves an empty piece behind split(), which would
    // otherwise count as a request.
    lines.removeAll(QByteArray());
    return lines;
}

void tst_WlanSupplicant::listShowsSecurityAndBars()
{
    QVERIFY(startSupplicant({QStringLiteral("--connected"), QStringLiteral("home")}));
    QVERIFY(openPage());
    QVERIFY(pluginObject->property("usesSupplicant").toBool());
    QVERIFY(!find<QLabel>("supplicantNotice")->isVisible());
    auto *tree = find<QTreeWidget>("apTree");

    // One row of the list as it should look: name, security label and lit bars, in display order.
    struct Expected
    {
        QString name, security;
        int bars;
    };
    const Expected expected[] = {
        {"cafe-open", "개방", 4}, {"home", "WPA2", 3},      {"office3", "WPA3", 2},
        {"lab", "WPA2/WPA3", 1},  {"quiet", "WPA2", 0}, {"(숨겨진 네트워크)", "WPA2", 0},
    };
    // Strongest first, then the row for a network that hides its name.
    QCOMPARE(tree->topLevelItemCount(), int(std::size(expected)) + 1);
    // Six networks fill rows 0 to 5, and the row for entering a name is row 6, seven in all.
    for (int i = 0; i < int(std::size(expected)); ++i) {
        QTreeWidgetItem *item = tree->topLevelItem(i);
        QVERIFY2(item->text(0).endsWith(expected[i].name), qPrintable(item->text(0)));
        QCOMPARE(item->text(2), expected[i].security);
        // The number of bars is kept as data of the signal column, behind the icon that draws it.
        QCOMPARE(item->data(1, Qt::UserRole + 1).toInt(), expected[i].bars);
        QCOMPARE(item->icon(2).isNull(), expected[i].security == "개방"); // the lock
        QVERIFY(!item->icon(1).isNull());
        // Rows must be at least 48 pixels high for a finger. An empty rectangle, which Qt gives
        // for an item without a visible place, is let through here; the first row is checked
        // without that exception after the loop.
        QVERIFY(tree->visualItemRect(item).height() >= 48 || tree->visualItemRect(item).isEmpty());
    }
    QCOMPARE(tree->topLevelItem(int(std::size(expected)))->text(0), QStringLiteral("다른 네트워크…"));
    QVERIFY(tree->visualItemRect(tree->topLevelItem(0)).height() >= 48);
    // The network it is connected to is marked.
    QCOMPARE(row("home")->text(0), QStringLiteral("\u2713 home"));
    QVERIFY(row("home")->font(0).bold());
    QVERIFY(!row("cafe-open")->font(0).bold());

    // "재검색" scans again and replaces the list.
    QSignalSpy scanned(pluginObject, SIGNAL(scanFinished()));
    click("searchButton");
    QVERIFY(scanned.wait(10000));
    // Still seven rows: a list that was appended to instead of replaced would have more.
    QCOMPARE(tree->topLevelItemCount(), int(std::size(expected)) + 1);
    QVERIFY(requests().contains("SCAN"));
    QVERIFY(message().isEmpty());

    // The status tab: network, signal, security, address, and the saved network.
    find<QTabWidget>("wlanPage")->setCurrentIndex(2);
    // The labels are filled after the tab opens, so the first is polled. The others are compared
    // directly and must have been filled by then.
    QTRY_COMPARE(find<QLabel>("networkLabel")->text(), QStringLiteral("  네트워크 : home"));
    QCOMPARE(find<QLabel>("linkStateLabel")->text(), QStringLiteral("  상태 : 연결됨 (00:14:bf:3c:2a:11)"));
    // -60 dBm is three of four bars, the same figure the list shows for "home" above.
    QCOMPARE(find<QLabel>("signalLabel")->text(), QStringLiteral("  신호 강도 : -60 dBm (3/4)"));
    QCOMPARE(find<QLabel>("securityLabel")->text(), QStringLiteral("  보안 : WPA2"));
    QCOMPARE(find<QLabel>("ipLabel")->text(), QStringLiteral("  IP 주소 : 192.168.0.23"));
    QCOMPARE(find<QLabel>("speedLabel")->text(), QStringLiteral("  속도 : 65 Mb/s"));
}

// Each row gives the exact order of requests for one kind of security. SELECT_NETWORK comes after
// the settings because it starts the connection with what has been set. In the fallback row the
// same network 0 is changed and selected again: key_mgmt loses SAE and ieee80211w goes from 1 to
// 0, with no second ADD_NETWORK and no psk sent again.
void tst_WlanSupplicant::joinSendsRequests_data()
{
    QTest::addColumn<QString>("network");
    QTest::addColumn<QString>("password"); // empty: none asked for
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::newRow("WPA2") << "home" << "correcthorse"
                          << QList<QByteArray>{"ADD_NETWORK", "SET_NETWORK 0 ssid \"home\"",
                                               "SET_NETWORK 0 key_mgmt WPA-PSK",
                                               "SET_NETWORK 0 psk \"correcthorse\"", "SELECT_NETWORK 0"};
    // SAE requires protected management frames, so ieee80211w is 2 (required) here, while the
    // mixed mode uses 1 (optional).
    QTest::newRow("WPA3") << "office3" << "sae-secret-1"
                          << QList<QByteArray>{"ADD_NETWORK", "SET_NETWORK 0 ssid \"office3\"",
                                               "SET_NETWORK 0 key_mgmt SAE", "SET_NETWORK 0 ieee80211w 2",
                                               "SET_NETWORK 0 psk \"sae-secret-1\"", "SELECT_NETWORK 0"};
    // WPA3 fails on this transition-mode access point: the page goes on with WPA2.
    QTest::newRow("WPA2/WPA3, falling back to WPA2")
        << "lab" << "lab-password"
        << QList<QByteArray>{"ADD_NETWORK", "SET_NETWORK 0 ssid \"lab\"", "SET_NETWORK 0 key_mgmt WPA-PSK SAE",
                             "SET_NETWORK 0 ieee80211w 1", "SET_NETWORK 0 psk \"lab-password\"",
                             "SELECT_NETWORK 0", "SET_NETWORK 0 key_mgmt WPA-PSK", "SET_NETWORK 0 ieee80211w 0",
                             "SELECT_NETWORK 0"};
    // The empty password tells the test that no password page may appear, and no psk is among the
    // requests.
    QTest::newRow("open") << "cafe-open" << ""
                          << QList<QByteArray>{"ADD_NETWORK", "SET_NETWORK 0 ssid \"cafe-open\"",
                                               "SET_NETWORK 0 key_mgmt NONE", "SELECT_NETWORK 0"};
}

void tst_WlanSupplicant::joinSendsRequests()
{
    QFETCH(QString, network);
    QFETCH(QString, password);
    QFETCH(QList<QByteArray>, sent);
    QVERIFY(startSupplicant());
    QVERIFY(openPage());
    choose(network);
    // Opening the page has already sent requests. The log is appended to, so those of this join
    // start at this index.
    const qsizetype before = requests().size();
    QSignalSpy joined(pluginObject, SIGNAL(joinFinished()));
    click("joinButton");
    auto *stack = find<QStackedWidget>("scanStack");
    if (!password.isEmpty()) {
        // The password is asked for first: masked, with "보기".
        QCOMPARE(stack->currentIndex(), 1);
        auto *edit = find<QLineEdit>("passwordEdit");
        QVERIFY(edit->isVisible());
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QVERIFY(edit->textMargins().right() >= 48); // room for "보기"
        // Set directly; typing on the keypad is covered by noPasswordInAnyOutput().
        edit->setText(password);
        click("joinConfirmButton");
    }
    // For an open network the list page was never left; for the others confirming the password
    // returns to it.
    QCOMPARE(stack->currentIndex(), 0);
    QVERIFY(message().startsWith(QStringLiteral("연결 중…")) || joined.count() > 0);
    QVERIFY(joined.count() > 0 || joined.wait(15000));
    QCOMPARE(message(), QStringLiteral("연결됨: ") + network);
    const QList<QByteArray> all = requests();
    QList<QByteArray> joining;
    // Other requests, such as status queries, may fall in between at any time and are left out.
    // What remains must match in order and number.
    for (qsizetype i = before; i < all.size(); ++i) {
        if (all[i] == "ADD_NETWORK" || all[i].startsWith("SET_NETWORK") || all[i].startsWith("SELECT_NETWORK"))
            joining << all[i];
    }
    QCOMPARE(joining, sent);
    // What joined is kept.
    QTRY_VERIFY(requests().contains("SAVE_CONFIG"));
    QTRY_VERIFY(QFile::exists(work->filePath("wpa_supplicant.conf")));
    // The password does not stay behind in the hidden field.
    QVERIFY(find<QLineEdit>("passwordEdit")->text().isEmpty());
}

void tst_WlanSupplicant::joinFailuresInWords_data()
{
    QTest::addColumn<QString>("network");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("added"); // a network was added, and must be removed again
    // The reason is a part of the message, not the whole of it. The first two rows reach
    // wpa_supplicant and fail there; the last two are refused by length, 5 characters being under
    // 8 and 64 over 63.
    QTest::newRow("wrong password") << "home" << "not-the-one" << "비밀번호가 틀렸습니다." << true;
    QTest::newRow("no answer") << "quiet" << "whatever-it-is" << "응답이 없습니다" << true;
    QTest::newRow("password too short") << "home" << "short" << "8자 이상" << false;
    QTest::newRow("password too long") << "home" << QString(64, QLatin1Char('x')) << "63자까지" << false;
}

void tst_WlanSupplicant::joinFailuresInWords()
{
    QFETCH(QString, network);
    QFETCH(QString, password);
    QFETCH(QString, reason);
    QFETCH(bool, added);
    // Keeps the "no answer" row short, as that join ends by running into this limit.
    pluginObject->setProperty("joinTimeLimit", 300);
    QVERIFY(startSupplicant());
    QVERIFY(openPage());
    choose(network);
    click("joinButton");
    find<QLineEdit>("passwordEdit")->setText(password);
    QSignalSpy joined(pluginObject, SIGNAL(joinFinished()));
    click("joinConfirmButton");
    if (added) {
        QVERIFY(joined.wait(15000));
        // The network's name and the reason share one line, with the reason after the dash.
        QVERIFY2(message().startsWith(QStringLiteral("연결하지 못했습니다: %1 - ").arg(network)), qPrintable(message()));
        // A failed attempt must not leave its network in wpa_supplicant. The removal is polled
        // for, as it may be logged after joinFinished().
        QTRY_VERIFY(requests().contains("REMOVE_NETWORK 0"));
        // Saving here would write the failed network into the configuration.
        QVERIFY(!requests().contains("SAVE_CONFIG"));
    } else {
        // Checked before anything is sent; the password page stays.
        QCOMPARE(find<QStackedWidget>("scanStack")->currentIndex(), 1);
        QVERIFY(!requests().contains("ADD_NETWORK"));
    }
    QVERIFY2(message().contains(reason), qPrintable(message()));
}

void tst_WlanSupplicant::hiddenNetworkByName()
{
    QVERIFY(startSupplicant());
    QVERIFY(openPage());
    choose(QStringLiteral("다른 네트워크…"));
    click("joinButton");
    QCOMPARE(find<QStackedWidget>("scanStack")->currentIndex(), 1);
    // A name is asked for first.
    click("joinConfirmButton");
    QCOMPARE(message(), QStringLiteral("네트워크 이름을 입력하십시오."));
    find<QLineEdit>("networkNameEdit")->setText("secret-lair");
    // Button 1 is WPA2 and checked from the start; button 0, used further down, is an open
    // network.
    QVERIFY(find<QAbstractButton>(QStringLiteral("securityButton%1").arg(1))->isChecked()); // WPA2
    find<QLineEdit>("passwordEdit")->setText("hidden-pass");
    QSignalSpy joined(pluginObject, SIGNAL(joinFinished()));
    click("joinConfirmButton");
    QVERIFY(joined.wait(15000));
    QCOMPARE(message(), QStringLiteral("연결됨: secret-lair"));
    const QList<QByteArray> sent = requests();
    QVERIFY(sent.contains("SET_NETWORK 0 ssid \"secret-lair\""));
    // scan_ssid 1 makes wpa_supplicant probe for the network by name; an access point that hides
    // its name would not be found by listening alone.
    QVERIFY(sent.contains("SET_NETWORK 0 scan_ssid 1"));
    QVERIFY(sent.contains("SET_NETWORK 0 key_mgmt WPA-PSK"));

    // A name nobody answers to.
    choose(QStringLiteral("다른 네트워크…"));
    click("joinButton");
    find<QLineEdit>("networkNameEdit")->setText("ghost");
    find<QAbstractButton>(QStringLiteral("securityButton%1").arg(0))->click(); // open: no password
    QVERIFY(!find<QLineEdit>("passwordEdit")->isVisible());
    click("joinConfirmButton");
    // The spy is the one from the first join. wait() needs a new signal, so the earlier success
    // does not count.
    QVERIFY(joined.wait(15000));
    QVERIFY2(message().contains(QStringLiteral("네트워크를 찾을 수 없습니다.")), qPrintable(message()));
}

// The passphrase reaches wpa_supplicant and nothing else: not the program's output,
// not its log lines, not the screen (unless "보기").
void tst_WlanSupplicant::noPasswordInAnyOutput()
{
    const QByteArray secret = "correcthorse";
    QVERIFY(startSupplicant());
    QVERIFY(openPage());
    const QString outputFile = work->filePath("output.txt");
    // These results are kept for checks after the block, when standard output is back and a failed
    // check is printed where it can be seen.
    bool joined = false;
    QString shownWhileTyping, shownRevealed;
    {
        // The redirection lasts exactly as long as this block, and an early return from a failed
        // check ends it too.
        const OutputCapture capture(outputFile);
        choose("home");
        click("joinButton");
        auto *edit = find<QLineEdit>("passwordEdit");
        // The last letter typed on the keypad, as the operator does.
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(5, edit->height() / 2));
        // Puts in "correcthors", 11 of the 12 letters, with the cursor at the end so that the
        // keypad adds the last one there.
        edit->setText(QString::fromLatin1(secret.left(secret.size() - 1)));
        edit->setCursorPosition(int(edit->text().size()));
        // The click on the field opened the keypad, a dialog that is a child of the field.
        auto *pad = edit->findChild<QDialog *>();
        QVERIFY(pad && pad->isVisible());
        // The keypad is hit by position, as a grid of 3 columns and 5 rows. On a pad of 300 by 500
        // pixels "def" is tapped at (250, 50) and the mode key, bottom left, at (50, 450).
        const int w = pad->width() / 3;
        const int h = pad->height() / 5;
        // The mode key steps through the modes; three taps at most are tried. If lower case was
        // not reached, the comparison of the text below fails.
        for (int i = 0; i < 3 && pad->property("keypadMode").toInt() != 1; ++i) // lower case
            QTest::mouseClick(pad, Qt::LeftButton, {}, QPoint(w / 2, 4 * h + h / 2));
        // "e": two quick taps of "def".
        QTest::mouseClick(pad, Qt::LeftButton, {}, QPoint(2 * w + w / 2, h / 2));
        QTest::mouseClick(pad, Qt::LeftButton, {}, QPoint(2 * w + w / 2, h / 2));
        // Also shows that the second tap replaced the "d" instead of adding a letter.
        QCOMPARE(edit->text(), QString::fromLatin1(secret));
        // displayText() is what the field paints, text() what it holds. The later check looks for
        // "correct", so a last letter shown in clear for a moment would not fail it.
        shownWhileTyping = edit->displayText();
        // "보기" at the field's right end.
        const QPoint reveal(edit->width() - 24, edit->height() / 2);
        QTest::mouseClick(edit, Qt::LeftButton, {}, reveal);
        shownRevealed = edit->displayText();
        // The second click masks the field again before the join goes on.
        QTest::mouseClick(edit, Qt::LeftButton, {}, reveal);
        QSignalSpy done(pluginObject, SIGNAL(joinFinished()));
        click("joinConfirmButton");
        joined = done.wait(15000);
    }
    QVERIFY(joined);
    QCOMPARE(message(), QStringLiteral("연결됨: home"));
    // The password did reach wpa_supplicant, so the searches below have something that could have
    // leaked.
    QVERIFY(requests().contains("SET_NETWORK 0 psk \"" + secret + '"'));
    QVERIFY(!shownWhileTyping.contains(QLatin1String("correct")));
    QCOMPARE(shownRevealed, QString::fromLatin1(secret));

    // Both streams are in this one file; the Qt messages kept by captureMessage() are searched
    // separately.
    QFile output(outputFile);
    QVERIFY(output.open(QIODevice::ReadOnly));
    const QByteArray printed = output.readAll();
    QVERIFY2(!printed.contains(secret), printed.constData());
    for (const QString &line : std::as_const(messages))
        QVERIFY2(!line.contains(QLatin1String(secret)), qPrintable(line));
    // Nor on any label of the page.
    for (QLabel *label : host->window.findChildren<QLabel *>())
        QVERIFY2(!label->text().contains(QLatin1String(secret)), qPrintable(label->objectName()));
    // Nor in a file of the working directory (ip2.txt and the like); wpa_supplicant's
    // own configuration is where it belongs.
    for (const QString &name : QDir(work->path()).entryList(QDir::Files)) {
        // The request log contains the psk request by design, as the check above needs it there.
        if (name.startsWith("wpa_supplicant.conf") || name == "requests.log")
            continue;
        QFile file(work->filePath(name));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(name));
        QVERIFY2(!file.readAll().contains(secret), qPrintable(name));
    }
}

void tst_WlanSupplicant::savedNetworkIsForgotten()
{
    QVERIFY(startSupplicant({QStringLiteral("--connected"), QStringLiteral("home")}));
    QVERIFY(openPage());
    // A saved network joins without its password being asked again.
    choose("home");
    QSignalSpy joined(pluginObject, SIGNAL(joinFinished()));
    click("joinButton");
    QCOMPARE(find<QStackedWidget>("scanStack")->currentIndex(), 0);
    QVERIFY(joined.wait(15000));
    QCOMPARE(message(), QStringLiteral("연결됨: home"));
    // The saved entry, network 0, is selected as it is, without adding a second one for the same
    // name.
    QVERIFY(!requests().contains("ADD_NETWORK"));
    QVERIFY(requests().contains("SELECT_NETWORK 0"));

    find<QTabWidget>("wlanPage")->setCurrentIndex(2);
    QTRY_COMPARE(find<QLabel>("savedNetworkName")->text(), QStringLiteral("home (연결됨)"));
    auto *forget = find<QPushButton>("forgetButton");
    QCOMPARE(forget->text(), QStringLiteral("삭제"));
    QVERIFY(forget->height() >= 48);
    QSignalSpy status(pluginObject, SIGNAL(statusUpdated()));
    QTest::mouseClick(forget, Qt::LeftButton);
    // The text appears after the removal was answered, so the request can be looked up in the log
    // without waiting.
    QTRY_COMPARE(find<QLabel>("statusMessage")->text(), QStringLiteral("삭제했습니다: home"));
    QVERIFY(requests().contains("REMOVE_NETWORK 0"));
    // This label exists when the saved list is empty; until the list has been rebuilt the lookup
    // gives null.
    QTRY_VERIFY(find<QLabel>("noSavedNetwork") != nullptr);
    // The disconnection event brings the status tab up to date, without polling.
    QTRY_COMPARE(find<QLabel>("linkStateLabel")->text(), QStringLiteral("  상태 : 연결 안 됨"));
}

// Two ways to be without wpa_supplicant: never there, and lost while the page is open. The first
// half sets up the host by hand because openPage() succeeds only with an open socket.
void tst_WlanSupplicant::supplicantGoneMeansTools()
{
    // No socket at all: the written tools, and the page says what secured networks need.
    host = std::make_unique<FakeHost>(kFirstPage, kFirstRow);
    plugin->WSettingWidget(host->pageStack);
    plugin->SetChangeButton(host->buttonStack, kFirstRow);
    plugin->WFTPmakeButton(host->deviceSettingsColumn, kFirstPage);
    QVERIFY(host->show());
    click("wlanSettingButton");
    find<QTabWidget>("wlanPage")->setCurrentIndex(1);
    // Checked straight after the click, without waiting: the page must have settled on the tools
    // by then.
    QVERIFY(!pluginObject->property("usesSupplicant").toBool());
    QVERIFY(find<QLabel>("supplicantNotice")->isVisible());
    QVERIFY(find<QLabel>("supplicantNotice")->text().contains(QStringLiteral("wpa_supplicant가 실행 중이어야")));
    // With the tools the list has other columns, and the name stands in column 1.
    QCOMPARE(find<QTreeWidget>("apTree")->headerItem()->text(1), QStringLiteral("ESSID"));
    host.reset();

    // wpa_supplicant ends while the page is open: the page says so and goes on with the tools.
    QVERIFY(startSupplicant());
    QVERIFY(openPage());
    // A killed process cannot remove its socket file or say goodbye, so the page has to notice
    // from a request that fails.
    supplicant->kill();
    QVERIFY(supplicant->waitForFinished(5000));
    QSignalSpy scanned(pluginObject, SIGNAL(scanFinished()));
    click("searchButton");
    // The limit leaves room for wpa_ctrl's 10 s wait for an answer.
    QTRY_VERIFY_WITH_TIMEOUT(!pluginObject->property("usesSupplicant").toBool(), 15000);
    QVERIFY2(message().contains(QStringLiteral("wpa_supplicant")), qPrintable(message()));
    QVERIFY(find<QLabel>("supplicantNotice")->isVisible());
}

// wpa_supplicant hangs with requests unanswered and is started again: the page, opened
// anew, talks to the new one without waiting for the old requests to give up.
void tst_WlanSupplicant::restartedSupplicant()
{
    QVERIFY(startSupplicant({QStringLiteral("--mute")})); // takes ATTACH, answers nothing else
    host = std::make_unique<FakeHost>(kFirstPage, kFirstRow);
    plugin->WSettingWidget(host->pageStack);
    plugin->SetChangeButton(host->buttonStack, kFirstRow);
    plugin->WFTPmakeButton(host->deviceSettingsColumn, kFirstPage);
    QVERIFY(host->show());
    QSignalSpy opened(pluginObject, SIGNAL(supplicantOpened(bool)));
    click("wlanSettingButton");
    QVERIFY(opened.wait(10000));
    // Makes sure a request is really outstanding before the process is killed; otherwise the test
    // would not meet the case it is about.
    QTRY_VERIFY(requests().contains("SCAN_RESULTS")); // waiting for an answer that never comes
    supplicant->kill();
    QVERIFY(supplicant->waitForFinished(5000));
    QVERIFY(startSupplicant());

    click("cancelButton");
    // Without this, first() below would still be the result of the first opening.
    opened.clear();
    click("wlanSettingButton");
    QVERIFY(opened.wait(5000)); // well within wpa_ctrl's 10 s for the old request
    QVERIFY(opened.first().first().toBool());
    QTRY_VERIFY(row("home") != nullptr);
}

// The real wpa_supplicant, on an interface "rausb0" of a network namespace of its own
// (a dummy, else one end of a veth pair; wired driver, as there is no radio): the page
// finds its socket, talks its protocol and joins an open network by name.
void tst_WlanSupplicant::realSupplicant()
{
    // With a list of folders findExecutable() searches just those and not PATH. The daemon and ip
    // are therefore looked for in the sbin folders, which a user's PATH often lacks, and unshare
    // in PATH.
    const QStringList system = {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")};
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("wpa_supplicant"), system);
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"), system);
    if (daemon.isEmpty() || unshare.isEmpty() || ip.isEmpty())
        QSKIP("wpa_supplicant, unshare or ip is not installed");
    const QString config = work->filePath("real.conf");
    {
        // The inner block closes the file, and so writes it out, before the daemon reads it.
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // ctrl_interface puts the socket into the folder that WPA_CTRL_DIR names. Without
        // update_config=1 wpa_supplicant refuses SAVE_CONFIG.
        file.write("ctrl_interface=" + QFile::encodeName(work->path()) + "\nupdate_config=1\n");
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }
    // The namespace, and with it the interface, ends with the daemon.
    const QString script = QStringLiteral("\"$0\" link add rausb0 type dummy 2>/dev/null"
                                          " || \"$0\" link add rausb0 type veth peer name rausb0p || exit 3;"
                                          " \"$0\" link set rausb0 up && exec \"$1\" -Dwired -i rausb0 -c \"$2\"");
    // The control socket appears in the folder once the interface is up.
    QFileSystemWatcher watcher({work->path()});
    QSignalSpy changed(&watcher, &QFileSystemWatcher::directoryChanged);
    supplicant = std::make_unique<QProcess>();
    // The start message is searched for in both streams at once, and the skip message can quote
    // everything that was said.
    supplicant->setProcessChannelMode(QProcess::MergedChannels);
    // For sh -c the first argument after the script is $0, so $0 is ip, $1 the daemon and $2 the
    // configuration. exec replaces the shell, so this QProcess is the daemon itself and
    // terminate() reaches it directly.
    supplicant->start(unshare, {QStringLiteral("--net"), QStringLiteral("sh"), QStringLiteral("-c"), script, ip,
                                daemon, config});
    QSignalSpy ended(supplicant.get(), &QProcess::finished);
    // At most 20 waits of 500 ms, 10 s in all. The file itself is checked each time, so a missed
    // change signal costs half a second at most, and a process that ended stops the loop early.
    for (int i = 0; i < 20 && !QFile::exists(work->filePath("rausb0")) && ended.isEmpty(); ++i)
        changed.wait(500);
    const QByteArray said = supplicant->readAll();
    // Without the right to create namespaces or interfaces the script ends here, which is a skip
    // and not a failure.
    if (!said.contains("Successfully initialized wpa_supplicant") || !QFile::exists(work->filePath("rausb0")))
        QSKIP(qPrintable(QStringLiteral("wpa_supplicant could not start here: %1").arg(QString::fromLocal8Bit(said))));

    pluginObject->setProperty("joinTimeLimit", 5000);
    QVERIFY(openPage());
    QVERIFY(pluginObject->property("usesSupplicant").toBool());
    find<QTabWidget>("wlanPage")->setCurrentIndex(2);
    // Just the beginning is compared, because the state itself depends on the driver.
    QTRY_VERIFY(find<QLabel>("linkStateLabel")->text().startsWith(QStringLiteral("  상태 : ")));
    find<QTabWidget>("wlanPage")->setCurrentIndex(1);

    choose(QStringLiteral("다른 네트워크…"));
    click("joinButton");
    find<QLineEdit>("networkNameEdit")->setText("fh open");
    find<QAbstractButton>(QStringLiteral("securityButton%1").arg(0))->click();
    QSignalSpy joined(pluginObject, SIGNAL(joinFinished()));
    click("joinConfirmButton");
    QVERIFY(joined.wait(15000));
    // Every request was taken; without a radio the outcome is the wired driver's.
    QVERIFY2(!message().contains(QStringLiteral("받지 않았습니다")) && !message().contains(QStringLiteral("고르지 않았습니다")),
             qPrintable(message()));
    // Both outcomes are accepted, but one of them must be reported for this network.
    QVERIFY2(message().startsWith(QStringLiteral("연결됨: fh open"))
                 || message().startsWith(QStringLiteral("연결하지 못했습니다: fh open")),
             qPrintable(message()));
    if (message().startsWith(QStringLiteral("연결됨"))) {
        // Saved in wpa_supplicant's own file, which stays readable by its owner only.
        QTRY_VERIFY(QFile(config).open(QIODevice::ReadOnly) && [&] {
            // Opened anew at each try, as the daemon may rewrite the file between two of them.
            QFile file(config);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("ssid=\"fh open\"");
        }());
    }
    // The file was created for its owner alone, and saving must not have added rights for group or
    // others.
    QCOMPARE(QFile::permissions(config) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    // Unlike kill(), this lets the daemon shut down in order, which it must do within 10 s.
    supplicant->terminate();
    QVERIFY(supplicant->waitForFinished(10000));
}

QTEST_MAIN(tst_WlanSupplicant)
#include "tst_wlansupplicant.moc"

// The WLAN settings plug-in through its interface, with stand-in iwlist,
// iwconfig, ifconfig and route scripts that print the tools' usual output and
// record their arguments.
#include "fakehost.h"
#include "plugininterfaces.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPluginLoader>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The host already holds this many pages and rows, so these are also the indexes that the
// plug-in's own page and button row must get.
constexpr int kFirstPage = 6;
constexpr int kFirstRow = 2;

// Each call appends one line: the tool's name and its arguments in brackets.
const QByteArray kRecorder = "printf '%s' \"$(basename \"$0\")\" >> \"$CALLS\"\n"
                             "for a in \"$@\"; do printf '[%s]' \"$a\" >> \"$CALLS\"; done\n"
                             "echo >> \"$CALLS\"\n";

// The second cell differs on purpose-relevant points: its name has a space, it lists several
// rates, and it has no Mode line.
const QByteArray kScan = "rausb0    Scan completed :\n"
                         "          Cell 01 - Address: 00:14:BF:3C:2A:10\n"
                         "                    ESSID:\"home\"\n"
                         "                    Mode:Managed\n"
                         "                    Bit Rates:54 Mb/s\n"
                         "          Cell 02 - Address: 00:0F:66:01:02:03\n"
                         "                    ESSID:\"my cafe\"\n"
                         "                    Bit Rates:1 Mb/s; 2 Mb/s; 11 Mb/s\n";

// The access point here is the second cell of kScan, so a join to "my cafe" and the status read
// after it agree.
const QByteArray kStatus = "rausb0    RT2500USB WLAN  ESSID:\"my cafe\"\n"
                           "          Mode:Managed  Frequency:2.437 GHz  Access Point: 00:0F:66:01:02:03\n"
                           "          Bit Rate=11 Mb/s   Tx-Power=20 dBm\n"
                           "          Link Quality=40/70  Signal level=-61 dBm  Noise level=-95 dBm\n";

} // namespace

class tst_WlanSetupPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pagesRowsAndSettingButton();
    void scanAppendsRows();
    void scanFailuresAreShown_data();
    void scanFailuresAreShown();
    void stopSearchEndsScan();
    void joinSelectedAccessPoint();
    void joinWithoutSelection();
    void statusTabShowsLinkState();
    void apply_data();
    void apply();
    void applyRecordFailureIsShown();
    void leaveClearsListWithoutWriting_data();
    void leaveClearsListWithoutWriting();
    void titlesFitAndMessagesKeepTheirPlace();
    void dhcp_data();
    void dhcp();

private:
    // Goes through host, so it can be used only after build().
    template <typename T> T *find(const QString &name) { return host->find<T>(name); }
    void build();
    void click(const QString &name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
    void writeScript(const QString &path, const QByteArray &body);
    void writeFile(const QString &path, const QByteArray &content);
    // The whole log since init(), not just the latest call; a test that wants a fresh start
    // removes the file.
    QByteArray calls() const;
    bool scan();
    QStringList rowTexts(int row);

    // The same object twice: as a QObject for its properties and signals, and as the interface the
    // host calls.
    QObject *pluginObject = nullptr;
    WFTPInterface *plugin = nullptr;
    std::unique_ptr<FakeHost> host;
    QStackedLayout *pageStack = nullptr;
    QStackedLayout *buttonStack = nullptr;
    QVBoxLayout *deviceColumn = nullptr;
    int lastPage = -1;
    int lastRow = -1;
    // Replaced in init(), which also deletes the previous test's directory.
    std::unique_ptr<QTemporaryDir> work;
    QString originalDir;
    QByteArray originalPath;
};

void tst_WlanSetupPlugin::initTestCase()
{
    // The loader is local, but its destructor does not unload the library, so pluginObject stays
    // valid after this function.
    QPluginLoader loader(QStringLiteral(PLUGIN_FILE));
    pluginObject = loader.instance();
    QVERIFY2(pluginObject, qPrintable(loader.errorString()));
    plugin = qobject_cast<WFTPInterface *>(pluginObject);
    QVERIFY(plugin);
    QCOMPARE(pluginObject->metaObject()->className(), "WFTPPlugin");
    originalDir = QDir::currentPath();
    originalPath = qgetenv("PATH");
}

void tst_WlanSetupPlugin::init()
{
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(work->isValid());
    // The page starts iwlist, iwconfig and ifconfig as "./name" and writes ip2.txt here, so the
    // working directory decides which tools run and where the record lands.
    QVERIFY(QDir::setCurrent(work->path()));
    QVERIFY(QDir().mkdir("bin"));
    // The recorder scripts inherit this variable and append to the file it names.
    qputenv("CALLS", QFile::encodeName(work->filePath("calls.log")));
    // No wpa_supplicant: the page runs the wireless tools.
    qputenv("WPA_CTRL_DIR", QFile::encodeName(work->path()));
    qputenv("PATH", QFile::encodeName(work->filePath("bin")) + ':' + originalPath);

    writeFile("scan.txt", kScan);
    writeFile("status.txt", kStatus);
    writeScript("iwlist", kRecorder + "cat scan.txt\n");
    // "iwconfig rausb0" shows the link; every other use sets something.
    writeScript("iwconfig", kRecorder + "[ \"$#\" = 1 ] && cat status.txt\nexit 0\n");
    writeScript("ifconfig", kRecorder);
    writeScript("bin/route", kRecorder);
    // Set for each test because the plug-in object outlives them: scanFailuresAreShown() lowers
    // the scan limit to 300 ms, which would otherwise carry over.
    pluginObject->setProperty("scanTimeLimit", 10000);
    pluginObject->setProperty("toolTimeLimit", 10000);
}

void tst_WlanSetupPlugin::cleanup()
{
    // The windows are destroyed while the working directory and PATH are still those of the test.
    host.reset();
    // Leaves the temporary directory before the next init() deletes it.
    QDir::setCurrent(originalDir);
    qputenv("PATH", originalPath);
}

void tst_WlanSetupPlugin::writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // A failed check returns from this helper alone; the calling test goes on, already marked as
    // failed. Opening for writing empties an existing file, so a second call replaces a script
    // completely.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

void tst_WlanSetupPlugin::writeScript(const QString &path, const QByteArray &body)
{
    writeFile(path, "#!/bin/sh\n" + body);
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

QByteArray tst_WlanSetupPlugin::calls() const
{
    QFile file(work->filePath("calls.log"));
    // The log appears with the first recorded call, so a missing file means that no recording tool
    // ran and counts as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The host's pages 0-5 and rows 0-1, then this plug-in in the host's calling order.
void tst_WlanSetupPlugin::build()
{
    host = std::make_unique<FakeHost>(kFirstPage, kFirstRow);
    pageStack = host->pageStack;
    buttonStack = host->buttonStack;
    deviceColumn = host->deviceSettingsColumn;

    // The page goes in first, then the row of buttons, then the button in the device column. The
    // two calls that are given a first index return the last one used, and with one page and one
    // row that is the same number.
    plugin->WSettingWidget(pageStack);
    lastRow = plugin->SetChangeButton(buttonStack, kFirstRow);
    lastPage = plugin->WFTPmakeButton(deviceColumn, kFirstPage);
    QVERIFY(host->show());
    // Opens the plug-in's page, so tests start where a user would be after choosing the setting.
    click("wlanSettingButton");
}

bool tst_WlanSetupPlugin::scan()
{
    // Connected by signature string because the test knows the plug-in object just as a QObject.
    // The spy must exist before the click, or an early signal would be lost.
    QSignalSpy finished(pluginObject, SIGNAL(scanFinished()));
    click("searchButton");
    return finished.wait(10000);
}

QStringList tst_WlanSetupPlugin::rowTexts(int row)
{
    QTreeWidgetItem *item = find<QTreeWidget>("apTree")->topLevelItem(row);
    // topLevelItem() gives null for a row that does not exist; the empty list then fails the
    // comparison instead of crashing the test.
    return item ? QStringList{item->text(0), item->text(1), item->text(2)} : QStringList();
}

void tst_WlanSetupPlugin::pagesRowsAndSettingButton()
{
    build();
    QCOMPARE(lastPage, kFirstPage);
    QCOMPARE(lastRow, kFirstRow);
    // Six host pages plus one from the plug-in make 7, the new one at index 6; the rows go from 2
    // to 3 in the same way.
    QCOMPARE(pageStack->count(), kFirstPage + 1);
    QCOMPARE(buttonStack->count(), kFirstRow + 1);
    QCOMPARE(pageStack->currentIndex(), kFirstPage);
    QCOMPARE(buttonStack->currentIndex(), kFirstRow);

    auto *button = find<QPushButton>("wlanSettingButton");
    QCOMPARE(button->text(), QStringLiteral("Wireless-LAN Setting"));
    QCOMPARE(deviceColumn->count(), 1); // no stretch after it

    auto *tabs = find<QTabWidget>("wlanPage");
    QCOMPARE(pageStack->widget(kFirstPage), tabs);
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QStringLiteral("네트워크 환경설정"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("무선랜 검색"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("연결"));
    QCOMPARE(tabs->styleSheet(), QStringLiteral("background-color: rgb(214,232,248);"));
    auto *tree = find<QTreeWidget>("apTree");
    QCOMPARE(tree->columnCount(), 3);
    QCOMPARE(tree->headerItem()->text(1), QStringLiteral("ESSID"));
    QCOMPARE(find<QLabel>("signalLabel")->text(), QStringLiteral("  신호 강도"));
    for (const char *name : {"ipEdit", "maskEdit", "gatewayEdit", "dnsEdit", "subDnsEdit"}) {
        auto *edit = find<QLineEdit>(name);
        QVERIFY2(edit, name);
        // The keypad is a child of its field and exists before the first click on it.
        auto *keypad = edit->findChild<QDialog *>();
        QVERIFY(keypad);
        QCOMPARE(keypad->windowTitle(), QStringLiteral("IP Address"));
        // Addresses are typed in digit mode: the top left key enters 1, row 3's middle a dot.
        QTest::mouseClick(edit, Qt::LeftButton);
        QVERIFY(keypad->isVisible());
        // The keys form a grid of 3 columns and 5 rows without widgets of their own, so the clicks
        // aim at cell centres: (w/2, h/2) is the top left cell, (w + w/2, 3h + h/2) the middle one
        // in row 3 counted from 0.
        const int w = keypad->width() / 3;
        const int h = keypad->height() / 5;
        QTest::mouseClick(keypad, Qt::LeftButton, {}, QPoint(w / 2, h / 2));
        QTest::mouseClick(keypad, Qt::LeftButton, {}, QPoint(w + w / 2, 3 * h + h / 2));
        QCOMPARE(edit->text(), QStringLiteral("1."));
        // Hidden and emptied again, so that the next field starts with no other keypad open and no
        // leftover text.
        keypad->hide();
        edit->clear();
    }

    const QList<std::pair<QString, QString>> buttons = {
        {"searchButton", "재검색"}, {"stopSearchButton", "검색 중지"}, {"joinButton", "AP 접속"},
        {"mainButton", "Main"}, {"applyButton", "설정"}, {"cancelButton", "취소"}};
    for (const auto &[name, text] : buttons) {
        auto *b = find<QPushButton>(name);
        QCOMPARE(b->text(), text);
        QVERIFY(b->isFlat());
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
    }
}

void tst_WlanSetupPlugin::scanAppendsRows()
{
    build();
    find<QTabWidget>("wlanPage")->setCurrentIndex(1);
    QVERIFY(scan());
    // One call with two separate arguments; the whole log is compared, so an extra call would fail
    // too.
    QCOMPARE(calls(), QByteArray("iwlist[rausb0][scanning]\n"));
    auto *tree = find<QTreeWidget>("apTree");
    QCOMPARE(tree->topLevelItemCount(), 2);
    // The space in front of the address is part of the cell's text, and the Mode line does not
    // show up in these columns.
    QCOMPARE(rowTexts(0), (QStringList{" 00:14:BF:3C:2A:10", "home", "54 Mb/s"}));
    QCOMPARE(rowTexts(1), (QStringList{" 00:0F:66:01:02:03", "my cafe", "1 Mb/s; 2 Mb/s; 11 Mb/s"}));
    QVERIFY(find<QLabel>("scanMessage")->text().isEmpty());

    QVERIFY(scan()); // a second scan appends
    QCOMPARE(tree->topLevelItemCount(), 4);
    // Two rows per scan: the second scan fills rows 2 and 3, so row 3 repeats row 1.
    QCOMPARE(rowTexts(3), rowTexts(1));

    click("cancelButton");
    click("wlanSettingButton"); // leaving and coming back clears the list
    QCOMPARE(tree->topLevelItemCount(), 0);
}

void tst_WlanSetupPlugin::scanFailuresAreShown_data()
{
    QTest::addColumn<QByteArray>("iwlist"); // empty: no tool at all
    QTest::addColumn<QString>("message");
    // The expected texts are beginnings, compared with startsWith(); what follows the bracket is
    // left open.
    QTest::newRow("tool missing") << QByteArray() << "./iwlist 프로그램이 없습니다 (";
    QTest::newRow("tool hangs") << QByteArray("exec tail -f /dev/null\n")
                                << "./iwlist rausb0 scanning: 0.3초 안에 응답이 없습니다";
    QTest::newRow("tool fails")
        << QByteArray("echo 'rausb0    Interface doesn'\\''t support scanning : Network is down' >&2\nexit 255\n")
        << "./iwlist rausb0 scanning: 실패했습니다 (종료 코드 255)";
}

void tst_WlanSetupPlugin::scanFailuresAreShown()
{
    QFETCH(QByteArray, iwlist);
    QFETCH(QString, message);
    // Takes away the working script from init(); an empty row puts nothing in its place.
    QVERIFY(QFile::remove("iwlist"));
    if (!iwlist.isEmpty())
        writeScript("iwlist", iwlist);
    // Gives the 0.3초 in the expected text. It also holds for the good scan at the end, which just
    // prints a file.
    pluginObject->setProperty("scanTimeLimit", 300);
    build();
    // Catch what goes to standard error while scanning.
    std::fflush(stderr);
    // Keeps the real standard error, so that it can be put back after descriptor 2 has been
    // pointed at the file. The flushes before and after make buffered text land on the right side
    // of each switch.
    const int savedStderr = ::dup(2);
    const int errFd = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    QVERIFY(savedStderr >= 0 && errFd >= 0);
    ::dup2(errFd, 2);
    // Kept in a variable and checked later: a failing QVERIFY here would return at once and leave
    // standard error pointing at the file.
    const bool scanned = scan();
    std::fflush(stderr);
    ::dup2(savedStderr, 2);
    ::close(savedStderr);
    ::close(errFd);
    QVERIFY(scanned);
    QFile errors("stderr.txt");
    QVERIFY(errors.open(QIODevice::ReadOnly));
    // As the C library's error print has it: the prefix and the system's text.
    QCOMPARE(errors.readAll().contains("popen failed: No such file or directory\n"), iwlist.isEmpty());
    QVERIFY2(find<QLabel>("scanMessage")->text().startsWith(message), qPrintable(find<QLabel>("scanMessage")->text()));
    QCOMPARE(find<QTreeWidget>("apTree")->topLevelItemCount(), 0);
    // The program goes on: a working tool scans again.
    writeScript("iwlist", "cat scan.txt\n");
    // A scan that works must also remove the earlier failure message.
    QVERIFY(scan());
    QCOMPARE(find<QTreeWidget>("apTree")->topLevelItemCount(), 2);
    QVERIFY(find<QLabel>("scanMessage")->text().isEmpty());
}

void tst_WlanSetupPlugin::stopSearchEndsScan()
{
    // The first five lines of kScan end with the Bit Rates line of cell 01, so exactly one
    // complete cell is printed before the tool hangs.
    writeScript("iwlist", "head -5 scan.txt\nexec tail -f /dev/null\n");
    build();
    QSignalSpy finished(pluginObject, SIGNAL(scanFinished()));
    click("searchButton");
    QTRY_VERIFY(find<QTreeWidget>("apTree")->topLevelItemCount() == 1); // rows show while it runs
    click("stopSearchButton");
    // The wait is shorter than the 10 s scan limit from init(), so the end must come from the stop
    // button and not from the time limit.
    QVERIFY(finished.wait(5000));
    // Stopping is the user's wish and not a failure: no message appears, and the row already found
    // stays.
    QVERIFY(find<QLabel>("scanMessage")->text().isEmpty());
    QCOMPARE(find<QTreeWidget>("apTree")->topLevelItemCount(), 1);
}

void tst_WlanSetupPlugin::joinSelectedAccessPoint()
{
    build();
    QVERIFY(scan());
    auto *tree = find<QTreeWidget>("apTree");
    // The list has to be on the visible tab, or the mouse click at the row's position would not
    // reach it.
    find<QTabWidget>("wlanPage")->setCurrentIndex(1);
    QSignalSpy statusDone(pluginObject, SIGNAL(statusUpdated()));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->topLevelItem(1)).center());
    QSignalSpy joined(pluginObject, SIGNAL(joinFinished()));
    click("joinButton");
    QVERIFY(joined.wait(10000));
    // joinFinished() comes after the link has been read again, so the log already holds the status
    // call. The name with a space stays one argument.
    QCOMPARE(calls(), QByteArray("iwlist[rausb0][scanning]\niwconfig[rausb0][essid][my cafe]\niwconfig[rausb0]\n"));
    QCOMPARE(find<QLabel>("linkStateLabel")->text(), QStringLiteral("  상태 : 연결됨 (00:0F:66:01:02:03)"));
    QCOMPARE(find<QLabel>("networkLabel")->text(), QStringLiteral("  네트워크 : my cafe"));
    QCOMPARE(find<QLabel>("speedLabel")->text(), QStringLiteral("  속도 : 11 Mb/s"));
    QCOMPARE(find<QLabel>("signalLabel")->text(), QStringLiteral("  신호 강도 : -61 dBm (40/70)"));
    QVERIFY(find<QLabel>("scanMessage")->text().isEmpty());

    // The selection survives clearing the list.
    click("cancelButton");
    click("wlanSettingButton");
    // The log starts anew, so the comparison below covers the second join alone and shows that no
    // new scan was needed.
    QVERIFY(QFile::remove(work->filePath("calls.log")));
    click("joinButton");
    QVERIFY(joined.wait(10000));
    QCOMPARE(calls(), QByteArray("iwconfig[rausb0][essid][my cafe]\niwconfig[rausb0]\n"));
}

// "AP 접속" asks for a choice first and runs nothing without one.
void tst_WlanSetupPlugin::joinWithoutSelection()
{
    build();
    click("joinButton");
    // Test functions run in their declared order, so this one follows a join on the same plug-in
    // object; the choice made there must not carry over to the newly built page.
    QVERIFY(find<QLabel>("scanMessage")->text().startsWith(QStringLiteral("접속할 네트워크를 목록에서 먼저 고르십시오.")));
    QCOMPARE(calls(), QByteArray());
    QCOMPARE(pageStack->currentIndex(), kFirstPage);
}

void tst_WlanSetupPlugin::statusTabShowsLinkState()
{
    // Replaces the connected state from init() before the tab is opened.
    writeFile("status.txt", "rausb0    IEEE 802.11g  ESSID:off/any\n          Access Point: Not-Associated\n");
    build();
    QSignalSpy updated(pluginObject, SIGNAL(statusUpdated()));
    // Opening the tab is enough to read the state; no button is pressed.
    find<QTabWidget>("wlanPage")->setCurrentIndex(2);
    QVERIFY(updated.wait(10000));
    QCOMPARE(calls(), QByteArray("iwconfig[rausb0]\n"));
    QCOMPARE(find<QLabel>("linkStateLabel")->text(), QStringLiteral("  상태 : 연결 안 됨"));

    // A tool that is not there is said so on the tab.
    QVERIFY(QFile::remove("iwconfig"));
    // Index 2 is already current, and setting it again would not count as a change, so another tab
    // comes in between.
    find<QTabWidget>("wlanPage")->setCurrentIndex(0);
    find<QTabWidget>("wlanPage")->setCurrentIndex(2);
    QVERIFY(updated.wait(10000));
    QVERIFY(find<QLabel>("linkStateLabel")->text().startsWith(
        QStringLiteral("  상태 : ./iwconfig 프로그램이 없습니다 (")));
}

void tst_WlanSetupPlugin::apply_data()
{
    QTest::addColumn<QStringList>("fields"); // ip, mask, gateway, dns, sub dns
    QTest::addColumn<QByteArray>("expectedCalls");
    QTest::addColumn<bool>("ok");

    // The name servers reach no tool; they are just written to ip2.txt.
    QTest::newRow("all three")
        << QStringList{"192.168.0.10", "255.255.255.0", "192.168.0.1", "168.126.63.1", "8.8.8.8"}
        << QByteArray("ifconfig[rausb0][192.168.0.10]\nifconfig[rausb0][netmask][255.255.255.0]\n"
                      "route[add][default][gw][192.168.0.1]\n")
        << true;
    // No gateway means no route call, but the record still gets its "Gateway=" line with nothing
    // after it.
    QTest::newRow("empty gateway")
        << QStringList{"192.168.0.10", "255.255.255.0", "", "", ""}
        << QByteArray("ifconfig[rausb0][192.168.0.10]\nifconfig[rausb0][netmask][255.255.255.0]\n") << true;
    // Empty or wrong fields are said in words before anything runs; the page stays.
    QTest::newRow("nothing typed") << QStringList{"", "", "", "", ""} << QByteArray() << false;
    // Fields are checked together before the first command: the mask is fine here, yet it is not
    // set either.
    QTest::newRow("bad address is not passed on")
        << QStringList{"192.168.0.300", "255.255.255.0", "192.168.0.1; reboot", "", ""} << QByteArray() << false;
    // An empty mask and gateway are allowed, so the three-part DNS address is the one reason for
    // the refusal.
    QTest::newRow("bad DNS") << QStringList{"192.168.0.10", "", "", "8.8.8", ""} << QByteArray() << false;
}

void tst_WlanSetupPlugin::apply()
{
    QFETCH(QStringList, fields);
    QFETCH(QByteArray, expectedCalls);
    QFETCH(bool, ok);
    build();
    // In the same order as the fields column, since the index ties the two together.
    const char *names[] = {"ipEdit", "maskEdit", "gatewayEdit", "dnsEdit", "subDnsEdit"};
    for (int i = 0; i < 5; ++i)
        find<QLineEdit>(names[i])->setText(fields[i]);
    QSignalSpy applied(pluginObject, SIGNAL(applyFinished(bool)));
    click("applyButton");
    // Polls the count instead of using wait(), which would miss a signal sent from inside the
    // click, as can happen when the input is refused without running a tool.
    QTRY_COMPARE_WITH_TIMEOUT(applied.count(), 1, 10000);
    QCOMPARE(applied.first().first().toBool(), ok);
    QCOMPARE(calls(), expectedCalls);

    QFile record("ip2.txt");
    if (ok) {
        QVERIFY(record.open(QIODevice::ReadOnly));
        QCOMPARE(record.readAll(), ("IP=" + fields[0] + "\nMask=" + fields[1] + "\nGateway=" + fields[2]
                                    + "\nDefault DNS=" + fields[3] + "\nSub DNS=" + fields[4] + "\n")
                                       .toUtf8());
        // Success leaves the plug-in for the device settings page, the same place that cancel
        // leads to.
        QCOMPARE(pageStack->currentIndex(), 1);
        QCOMPARE(buttonStack->currentIndex(), 0);
    } else {
        QVERIFY(!record.exists());
        QCOMPARE(pageStack->currentIndex(), kFirstPage);
        QCOMPARE(find<QTabWidget>("wlanPage")->currentIndex(), 0);
        const QString message = find<QLabel>("addressMessage")->text();
        QVERIFY(!message.isEmpty());
        for (const QString &field : fields) {
            if (!field.isEmpty() && field != "255.255.255.0" && field != "192.168.0.10")
                QVERIFY2(message.contains(field), qPrintable(message));
        }
        if (fields[0].isEmpty())
            QVERIFY2(message.contains(QStringLiteral("IP 주소를 입력하십시오")), qPrintable(message));
    }
}

void tst_WlanSetupPlugin::applyRecordFailureIsShown()
{
    QVERIFY(QDir().mkdir("ip2.txt")); // a directory where the file should go
    build();
    find<QLineEdit>("ipEdit")->setText("10.0.0.2");
    QSignalSpy applied(pluginObject, SIGNAL(applyFinished(bool)));
    // Must come before the click. It swallows this one warning, and the test fails if the warning
    // does not appear.
    QTest::ignoreMessage(QtWarningMsg, "couldnot open");
    click("applyButton");
    QVERIFY(applied.wait(10000));
    QCOMPARE(applied.first().first().toBool(), false);
    // The address is already set when the record fails, and it is not taken back; applyFinished()
    // still reports false. Mask and gateway are empty, so one command is all.
    QCOMPARE(calls(), QByteArray("ifconfig[rausb0][10.0.0.2]\n"));
    QVERIFY(find<QLabel>("addressMessage")->text().startsWith("couldnot open ./ip2.txt"));
    QCOMPARE(pageStack->currentIndex(), kFirstPage);
}

void tst_WlanSetupPlugin::leaveClearsListWithoutWriting_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("page");
    // Both buttons end at button row 0; they differ just in the page they open.
    QTest::newRow("Main: home page") << "mainButton" << 0;
    QTest::newRow("cancel: device settings page") << "cancelButton" << 1;
}

void tst_WlanSetupPlugin::leaveClearsListWithoutWriting()
{
    QFETCH(QString, button);
    QFETCH(int, page);
    build();
    QVERIFY(scan());
    // Typed but never applied: the log below must hold the scan alone, and no ip2.txt may appear.
    find<QLineEdit>("ipEdit")->setText("10.0.0.2");
    click(button);
    QCOMPARE(pageStack->currentIndex(), page);
    QCOMPARE(buttonStack->currentIndex(), 0);
    QCOMPARE(find<QTreeWidget>("apTree")->topLevelItemCount(), 0);
    QCOMPARE(calls(), QByteArray("iwlist[rausb0][scanning]\n"));
    QVERIFY(!QFile::exists("ip2.txt"));
}

// Where the board has a DHCP client, "DHCP" takes the address from the network.
void tst_WlanSetupPlugin::dhcp_data()
{
    QTest::addColumn<QByteArray>("client"); // the stand-in's body
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");
    QTest::newRow("lease") << QByteArray("exit 0\n") << true << QStringLiteral("DHCP: 주소를 받았습니다.");
    // The message quotes the command line and the exit code, not what the client printed.
    QTest::newRow("no server") << QByteArray("echo 'No lease, failing' >&2\nexit 1\n") << false
                               << QStringLiteral("DHCP로 주소를 받지 못했습니다 (udhcpc -i rausb0 -n -q: 종료 코드 1).");
}

void tst_WlanSetupPlugin::dhcp()
{
    QFETCH(QByteArray, client);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    // In place before build(), so that the client can be found when the page is made. The recorder
    // part runs first; the row's body then sets the exit code.
    writeScript("bin/udhcpc", kRecorder + client);
    build();
    auto *button = find<QPushButton>("dhcpButton");
    QVERIFY(button->isVisible());
    QVERIFY(button->height() >= 48);
    // Switches DHCP on, which locks the address field; the same button switches it off again at
    // the end.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!find<QLineEdit>("ipEdit")->isEnabled());
    QSignalSpy applied(pluginObject, SIGNAL(applyFinished(bool)));
    // Connected before the click because the status may be refreshed before or after
    // applyFinished().
    QSignalSpy statusDone(pluginObject, SIGNAL(statusUpdated()));
    click("applyButton");
    QVERIFY(applied.wait(10000));
    QCOMPARE(applied.first().first().toBool(), ok);
    // A lease refreshes the link status; a failure leaves it as it was.
    if (ok) {
        // Covers both orders: the signal has already been counted, or it is still to come.
        QVERIFY(statusDone.count() == 1 || statusDone.wait(10000));
        QCOMPARE(calls(), QByteArray("udhcpc[-i][rausb0][-n][-q]\niwconfig[rausb0]\n"));
    } else {
        QCOMPARE(calls(), QByteArray("udhcpc[-i][rausb0][-n][-q]\n"));
        QCOMPARE(statusDone.count(), 0);
    }
    QCOMPARE(find<QLabel>("addressMessage")->text(), message);
    QCOMPARE(pageStack->currentIndex(), kFirstPage); // the address got stays in view
    // A leased address is not recorded; the file is for typed settings.
    QVERIFY(!QFile::exists("ip2.txt"));
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(find<QLineEdit>("ipEdit")->isEnabled());
}

// Each tab's title is shown whole, and a message, long or short, never moves the
// buttons or fields: messages replace each other in a band of their own.
void tst_WlanSetupPlugin::titlesFitAndMessagesKeepTheirPlace()
{
    build();
    auto *tabs = find<QTabWidget>("wlanPage");
    QTabBar *bar = tabs->tabBar();
    QCOMPARE(tabs->elideMode(), Qt::ElideNone);
    int total = 0;
    for (int i = 0; i < tabs->count(); ++i) {
        const int needed = bar->fontMetrics().horizontalAdvance(tabs->tabText(i));
        // Compares the real tab width with the width of its text in the bar's font; with eliding
        // off, a narrower tab would cut the title.
        QVERIFY2(bar->tabRect(i).width() >= needed,
                 qPrintable(QStringLiteral("%1: %2 px for %3 px").arg(tabs->tabText(i)).arg(bar->tabRect(i).width()).arg(needed)));
        QVERIFY(bar->tabRect(i).width() >= 48 && bar->tabRect(i).height() >= 48);
        total += bar->tabRect(i).width();
    }
    // The three tabs together must fit a width of 320 pixels, or the bar would need scrolling.
    QVERIFY(total <= 320);

    tabs->setCurrentIndex(1);
    QCoreApplication::processEvents(); // the tab laid out as shown
    auto *join = find<QPushButton>("joinButton");
    QVERIFY(join->height() >= 48);
    // Taken relative to the window, so a shift of a parent widget shows up as well as one of the
    // button itself.
    const QRect before(join->mapTo(&host->window, QPoint(0, 0)), join->size());
    click("joinButton"); // no choice: a question, in the band
    const QString asked = find<QLabel>("scanMessage")->text();
    QVERIFY(!asked.isEmpty());
    QCOMPARE(QRect(join->mapTo(&host->window, QPoint(0, 0)), join->size()), before);
    QVERIFY(scan());
    QVERIFY(find<QLabel>("scanMessage")->text().isEmpty()); // replaced, not piled up
    QCOMPARE(QRect(join->mapTo(&host->window, QPoint(0, 0)), join->size()), before);

    tabs->setCurrentIndex(0);
    // Lets the layout settle after the tab change; otherwise the position noted next could be an
    // old one.
    QCoreApplication::processEvents();
    auto *gateway = find<QLineEdit>("gatewayEdit");
    const QRect field(gateway->mapTo(&host->window, QPoint(0, 0)), gateway->size());
    // All fields are empty, so each click is refused for the missing address. The full comparison
    // after the loop would fail if the messages were added to each other.
    for (int i = 0; i < 3; ++i) { // the same refusal three times: one message
        click("applyButton");
        QCOMPARE(QRect(gateway->mapTo(&host->window, QPoint(0, 0)), gateway->size()), field);
    }
    QCOMPARE(find<QLabel>("addressMessage")->text(), QStringLiteral("IP 주소를 입력하십시오 (예: 192.168.0.10)."));
    QCOMPARE(pageStack->currentIndex(), kFirstPage);
}

// The plug-in's pages are widgets, so this test needs a full application object.
QTEST_MAIN(tst_WlanSetupPlugin)
#include "tst_wlansetupplugin.moc"

// The WLAN, Bluetooth and FTP server settings plug-ins and their keypad, loaded as the
// host loads them,
// walked page by page and tab by tab in Korean, then in English, then in Korean
// again, switching at run time: every visible text in one language, nothing outside
// the window, no text cut.
#include "fakehost.h"
#include "languagecheck.h"
#include "plugininterfaces.h"
#include "translatorset.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPluginLoader>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Index of the first plug-in page, after the host's own 0 to 5. From here WLAN takes page 6,
// Bluetooth 7 to 10 and the FTP server settings 11; the rows, counted from kFirstRow, are 2, 3 to
// 6 and 7.
constexpr int kFirstPage = 6;
constexpr int kFirstRow = 2;

const QByteArray kScan = "rausb0    Scan completed :\n"
                         "          Cell 01 - Address: 00:14:BF:3C:2A:10\n"
                         "                    ESSID:\"home\"\n"
                         "                    Bit Rates:54 Mb/s\n";
const QByteArray kStatus = "rausb0    RT2500USB WLAN  ESSID:\"home\"\n"
                           "          Mode:Managed  Frequency:2.437 GHz  Access Point: 00:14:BF:3C:2A:10\n"
                           "          Bit Rate=54 Mb/s   Tx-Power=20 dBm\n"
                           "          Link Quality=40/70  Signal level=-61 dBm  Noise level=-95 dBm\n";

// Names that stay as they are in both languages: the written English labels, product
// and protocol names, units, the tools' names and the fixtures' names.
const QStringList kNames = {
    // written labels
    QStringLiteral("Main"), QStringLiteral("Wireless-LAN Setting"), QStringLiteral("Bluetooth Setting"),
    QStringLiteral("PIN CODE"), QStringLiteral("IP Address"), QStringLiteral("BT Address"),
    QStringLiteral("Address"), QStringLiteral("ESSID"), QStringLiteral("Bit Rates"),
    QStringLiteral("FTP Server Setting"), QStringLiteral("FTP Server"), QStringLiteral("User ID"),
    QStringLiteral("Password"), QStringLiteral("Directory Viewer"),
    // products, protocols, programs
    QStringLiteral("Bluetooth"), QStringLiteral("BT"), QStringLiteral("DHCP"), QStringLiteral("DNS"),
    QStringLiteral("IP"), QStringLiteral("AP"), QStringLiteral("WPA2"), QStringLiteral("WPA3"),
    QStringLiteral("USB"), QStringLiteral("PIN"), QStringLiteral("wpa_supplicant"),
    QStringLiteral("bluetoothd"), QStringLiteral("obexd"), QStringLiteral("udhcpc"),
    QStringLiteral("dhclient"), QStringLiteral("RT2500USB"), QStringLiteral("FTP"),
    QStringLiteral("FTPS"), QStringLiteral("TLS"), QStringLiteral("SHA-256"), QStringLiteral("SHA-1"),
    QStringLiteral("lftp"),
    // units
    QStringLiteral("Mb/s"), QStringLiteral("GHz"), QStringLiteral("dBm"),
    // the keypad's key faces
    QStringLiteral("abc"), QStringLiteral("ABC"), QStringLiteral("Del"), QStringLiteral("qz"),
    QStringLiteral("QZ"), QStringLiteral("DEF"), QStringLiteral("GHI"), QStringLiteral("JKL"),
    QStringLiteral("MNO"), QStringLiteral("PRS"), QStringLiteral("TUV"), QStringLiteral("WXY"),
    QStringLiteral("def"), QStringLiteral("ghi"), QStringLiteral("jkl"), QStringLiteral("mno"),
    QStringLiteral("prs"), QStringLiteral("tuv"), QStringLiteral("wxy"),
    // fixtures
    QStringLiteral("home"), QStringLiteral("rausb0"),
};

} // namespace

// One host window and one set of plug-ins serve all rows of walk(), because the switch of language
// on living widgets is what is tested. The rows therefore build on each other: each starts on the
// page the last one left open. look() collects the findings and walk() judges them at its end.
class tst_PluginLanguages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void languageChecker_data();
    void languageChecker();
    void walk_data();
    void walk();

private:
    void writeScript(const QString &path, const QByteArray &body);
    // Records what is wrong on the screen now, as <where>.
    void look(const QString &where);
    // A QVERIFY that fails inside one of these walks returns from that walk only; walk() goes on
    // with the next one, with the test already marked as failed.
    void walkWlan();
    void walkBluetooth();
    void walkFtpServerSettings();

    QTemporaryDir work;
    // Where cleanupTestCase() returns to, so that the work directory is no longer the current one
    // when it is removed.
    QString originalDir;
    QObject *wlanObject = nullptr;
    QObject *bluetoothObject = nullptr;
    QObject *ftpSettingsObject = nullptr;
    QTemporaryDir ftpConfig;   // no login database and no server settings: the defaults
    QStringList fixtureNames;  // kNames and the work directory's path
    std::unique_ptr<FakeHost> host;
    TranslatorSet translators;
    // The language expected on the screen and the names exempt from it; set anew by each walk()
    // and read by look().
    ScreenLanguage language;
    // Collected instead of failing at the first one, so that a single run reports the faults of
    // all pages.
    QStringList problems;
};

// The executable bit is set after the file is closed, since a script still open for writing cannot
// be started on Linux.
void tst_PluginLanguages::writeScript(const QString &path, const QByteArray &body)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void tst_PluginLanguages::initTestCase()
{
    QVERIFY(work.isValid());
    originalDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));
    // The board's wireless tools as stand-ins; no wpa_supplicant, no bluetoothd.
    QFile scan(QStringLiteral("scan.txt"));
    QVERIFY(scan.open(QIODevice::WriteOnly) && scan.write(kScan) == kScan.size());
    scan.close();
    QFile status(QStringLiteral("status.txt"));
    QVERIFY(status.open(QIODevice::WriteOnly) && status.write(kStatus) == kStatus.size());
    status.close();
    writeScript(QStringLiteral("iwlist"), "cat scan.txt\n");
    // With exactly one argument, as in "iwconfig rausb0", it prints the status; with more, as in
    // "iwconfig rausb0 essid home", it prints nothing. The last line makes both succeed, since the
    // failed test would otherwise become the exit code.
    writeScript(QStringLiteral("iwconfig"), "[ \"$#\" = 1 ] && cat status.txt\nexit 0\n");
    writeScript(QStringLiteral("ifconfig"), "exit 0\n");
    qputenv("WPA_CTRL_DIR", QFile::encodeName(work.path()));
    // No socket exists at this path, so connecting to either bus fails at once and the Bluetooth
    // daemon of the machine running the test is not touched. Set before the plug-ins are loaded,
    // for a bus connection reads its address when it is opened.
    const QByteArray none = "unix:path=" + QFile::encodeName(work.filePath(QStringLiteral("no-bus")));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", none);
    qputenv("DBUS_SESSION_BUS_ADDRESS", none);

    // The loaders are local, but destroying a QPluginLoader does not unload its library, so the
    // three objects stay valid after this function.
    QPluginLoader wlanLoader(QStringLiteral(WLAN_PLUGIN_FILE));
    wlanObject = wlanLoader.instance();
    QVERIFY2(wlanObject, qPrintable(wlanLoader.errorString()));
    QPluginLoader bluetoothLoader(QStringLiteral(BLUETOOTH_PLUGIN_FILE));
    bluetoothObject = bluetoothLoader.instance();
    QVERIFY2(bluetoothObject, qPrintable(bluetoothLoader.errorString()));
    qputenv("ORUFTP_CONFIG_DIR", QFile::encodeName(ftpConfig.path()));
    QPluginLoader ftpSettingsLoader(QStringLiteral(FTPSERVERSETUP_PLUGIN_FILE));
    ftpSettingsObject = ftpSettingsLoader.instance();
    QVERIFY2(ftpSettingsObject, qPrintable(ftpSettingsLoader.errorString()));
    // The chooser starts in a folder of the work directory, whose names are fixtures.
    QVERIFY(QDir(work.path()).mkpath(QStringLiteral("mnt/usb")));
    ftpSettingsObject->setProperty("shareRoot", work.filePath(QStringLiteral("mnt")));
    fixtureNames = kNames;
    fixtureNames << QStringLiteral("mnt") << QStringLiteral("usb");
    // Each folder of the path becomes a name of its own: "/tmp/work-x1" adds "tmp" and "work-x1".
    // Otherwise the chooser's folder names would count as English text on the Korean walk.
    for (const QString &part : work.path().split(u'/', Qt::SkipEmptyParts))
        fixtureNames << part;
    auto *wlan = qobject_cast<WFTPInterface *>(wlanObject);
    auto *bluetooth = qobject_cast<SetBlueInterface *>(bluetoothObject);
    auto *ftpSettings = qobject_cast<FTPSettingInterface *>(ftpSettingsObject);
    // A cast gives null when the plug-in does not implement the interface; checked here, before
    // the calls below use all three.
    QVERIFY(wlan && bluetooth && ftpSettings);
    wlanObject->setProperty("scanTimeLimit", 10000);
    wlanObject->setProperty("toolTimeLimit", 10000);

    // Each plug-in's catalogue, and the keypad's, came with it.
    const QStringList catalogues = TranslatorSet::availableCatalogues(Language::English);
    // A missing catalogue is named here; without the check it would show only as Korean texts
    // scattered over the English walk.
    for (const char *name : {"wlansetup", "bluetoothsetup", "ftpserversetup", "keypad"})
        QVERIFY2(catalogues.contains(QLatin1String(name)), qPrintable(catalogues.join(u' ')));

    // The calls must keep this order, because pages and rows are appended to the host's stacks
    // while the setting buttons get their target index as a number. Bluetooth brings four pages
    // and four rows, hence the + 5 for the FTP server settings after + 1 for Bluetooth.
    host = std::make_unique<FakeHost>(kFirstPage, kFirstRow);
    wlan->WSettingWidget(host->pageStack);
    wlan->SetChangeButton(host->buttonStack, kFirstRow);
    wlan->WFTPmakeButton(host->deviceSettingsColumn, kFirstPage);
    bluetooth->SetBlueWidget(host->pageStack);
    bluetooth->SetNewBlueWidget(host->pageStack);
    bluetooth->RegisterBlueWidget(host->pageStack);
    bluetooth->PinCodeWidget(host->pageStack);
    bluetooth->SetBluetoothButton(host->buttonStack, kFirstRow + 1);
    bluetooth->SetBlueNewButton(host->buttonStack);
    bluetooth->SetBlueRegisterButton(host->buttonStack);
    bluetooth->SetBluePinButton(host->buttonStack);
    bluetooth->BlueSetButton(host->deviceSettingsColumn, kFirstPage + 1);
    QSignalSpy ftpSettingsRead(ftpSettingsObject, SIGNAL(loaded()));
    ftpSettings->FTPServerConnect(host->pageStack);
    ftpSettings->WServerButton(host->buttonStack, kFirstRow + 5);
    ftpSettings->FTPSettingButton(host->networkSettingsColumn, kFirstPage + 5);
    // The page reads its stored settings in the background; the walks begin only when that is
    // done, so no text changes under them.
    QVERIFY(ftpSettingsRead.wait(10000));
    QVERIFY(host->show());
}

// The window goes first, while the translators and plug-in objects its widgets may use still
// exist.
void tst_PluginLanguages::cleanupTestCase()
{
    host.reset();
    translators.apply(Language::Korean);
    QDir::setCurrent(originalDir);
}

// The checker itself: what it lets through and what it finds.
void tst_PluginLanguages::languageChecker_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fine");
    QTest::newRow("korean") << false << QStringLiteral("무선랜 검색") << true;
    QTest::newRow("korean with names") << false << QStringLiteral("wpa_supplicant가 응답하지 않습니다 (WPA2)") << true;
    QTest::newRow("korean with a written label") << false << QStringLiteral("Wireless-LAN Setting") << true;
    QTest::newRow("korean with units") << false << QStringLiteral("신호 -61 dBm, 54 Mb/s") << true;
    QTest::newRow("english in korean") << false << QStringLiteral("장치 Setting") << false;
    // "IP" is an allowed name, but only as a whole word: inside "IPv6" it must not excuse the
    // rest.
    QTest::newRow("name inside a word") << false << QStringLiteral("IPv6 주소") << false;
    QTest::newRow("english") << true << QStringLiteral("WLAN search") << true;
    QTest::newRow("hangul in english") << true << QStringLiteral("Network 주소") << false;
    QTest::newRow("fixture name in english") << true << QStringLiteral("home (WPA2)") << true;
}

void tst_PluginLanguages::languageChecker()
{
    QFETCH(bool, english);
    QFETCH(QString, text);
    QFETCH(bool, fine);
    ScreenLanguage rules{english ? ScreenLanguage::English : ScreenLanguage::Korean, kNames};
    rules.allowed << QStringLiteral("IP") << QStringLiteral("Wireless-LAN Setting");
    // languageProblem() returns an empty text when it finds nothing wrong, so emptiness is
    // compared with the expected verdict.
    QCOMPARE(languageProblem(text, rules).isEmpty(), fine);
}

// Pending events are handled first, so that layouts and language changes still in the queue have
// reached the widgets. Every finding gets the place as prefix, such as "WLAN address tab: ...".
// Nothing fails here.
void tst_PluginLanguages::look(const QString &where)
{
    QCoreApplication::processEvents();
    for (const QString &problem : allScreenProblems(&host->window, language))
        problems << where + QStringLiteral(": ") + problem;
}

// Expects the device settings on screen, where the setting button is, and returns there with
// cancel, so that walkBluetooth() can press its own button next.
void tst_PluginLanguages::walkWlan()
{
    QVERIFY(host->press(QStringLiteral("wlanSettingButton")));
    auto *tabs = host->find<QTabWidget>(QStringLiteral("wlanPage"));
    QVERIFY(tabs);
    tabs->setCurrentIndex(0);
    look(QStringLiteral("WLAN address tab"));

    // The keypad of an address field.
    auto *ip = host->find<QLineEdit>(QStringLiteral("ipEdit"));
    QTest::mouseClick(ip, Qt::LeftButton);
    QWidget *pad = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // The keypad's class belongs to the plug-in, so it is recognised by its class name. Hidden
        // ones are passed over, since an earlier walk may have left one behind.
        if (w->isVisible() && w->inherits("NumPad"))
            pad = w;
    }
    QVERIFY(pad);
    look(QStringLiteral("WLAN address keypad"));
    pad->close();

    // An address that is no address: the message under the fields.
    ip->setText(QStringLiteral("300.1.2.3"));
    QVERIFY(host->press(QStringLiteral("applyButton")));
    QVERIFY(!host->find<QLabel>(QStringLiteral("addressMessage"))->text().isEmpty());
    look(QStringLiteral("WLAN address message"));
    ip->clear();

    tabs->setCurrentIndex(1);
    QVERIFY(host->press(QStringLiteral("joinButton"))); // nothing chosen: the question
    look(QStringLiteral("WLAN search tab, nothing chosen"));
    QSignalSpy scanned(wlanObject, SIGNAL(scanFinished()));
    QVERIFY(host->press(QStringLiteral("searchButton")));
    QVERIFY(scanned.wait(10000));
    look(QStringLiteral("WLAN search tab, scanned"));

    QSignalSpy status(wlanObject, SIGNAL(statusUpdated()));
    tabs->setCurrentIndex(2);
    // Changing the tab may already have brought an update, and wait() accepts only a signal that
    // comes after it is called. The count is therefore looked at first; wait() alone could run
    // into its time limit.
    QVERIFY(status.count() > 0 || status.wait(10000));
    look(QStringLiteral("WLAN connection tab"));
    tabs->setCurrentIndex(0);
    QVERIFY(host->press(QStringLiteral("cancelButton")));
}

// The inner pages are opened by calling the plug-in's slots by name, which needs no device to
// choose. invokeMethod() returns false for an unknown name, so a renamed slot fails the test
// instead of leaving a page out.
void tst_PluginLanguages::walkBluetooth()
{
    QVERIFY(host->press(QStringLiteral("bluetoothSettingButton")));
    look(QStringLiteral("Bluetooth devices page"));
    for (const char *page : {"SetNewBluePage", "RegisterBluePage", "PinCodePage"}) {
        QVERIFY(QMetaObject::invokeMethod(bluetoothObject, page));
        look(QStringLiteral("Bluetooth %1").arg(QLatin1String(page)));
    }
    QVERIFY(QMetaObject::invokeMethod(bluetoothObject, "GotoMain"));
}

void tst_PluginLanguages::walkFtpServerSettings()
{
    host->pageStack->setCurrentIndex(2);
    look(QStringLiteral("network settings"));
    QVERIFY(host->press(QStringLiteral("ftpServerSettingButton")));
    auto *tabs = host->find<QTabWidget>(QStringLiteral("settingsTabs"));
    QVERIFY(tabs);
    // The tabs are visited as 0, 2, 1 so that the walk ends on the folder tab, where the chooser
    // is opened.
    tabs->setCurrentIndex(0);
    look(QStringLiteral("FTP server settings, account tab"));
    tabs->setCurrentIndex(2);
    look(QStringLiteral("FTP server settings, server tab"));
    tabs->setCurrentIndex(1);
    look(QStringLiteral("FTP server settings, folder tab"));

    // The chooser of a shared folder, over the window.
    QVERIFY(host->press(QStringLiteral("addFolderButton")));
    QDialog *chooser = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->inherits("DirDialog"))
            chooser = qobject_cast<QDialog *>(w);
    }
    QVERIFY(chooser);
    // Only an exposed window has its final size, which the checks for cut texts and for texts
    // outside the window depend on.
    QVERIFY(QTest::qWaitForWindowExposed(chooser));
    look(QStringLiteral("shared folder chooser"));
    // Rejecting adds no folder, so the register below still finds none and is refused.
    chooser->reject();

    // A register without a shared folder is refused in words. The page stays open with
    // it: the next walk looks at it first, after the language changed.
    QVERIFY(host->press(QStringLiteral("registerButton")));
    QVERIFY(!host->find<QLabel>(QStringLiteral("statusLabel"))->text().isEmpty());
    look(QStringLiteral("FTP server settings, refused"));
}

// The third row shows that the way back works as well: texts that were set in English must turn
// Korean again when the catalogues are removed.
void tst_PluginLanguages::walk_data()
{
    QTest::addColumn<bool>("english");
    QTest::newRow("Korean") << false;
    QTest::newRow("English") << true;
    QTest::newRow("Korean again") << false;
}

void tst_PluginLanguages::walk()
{
    QFETCH(bool, english);
    const Language chosen = english ? Language::English : Language::Korean;
    const QStringList installed = translators.apply(chosen);
    // The texts in the source are Korean, so Korean needs no catalogue and the list is empty; for
    // English an empty list would mean that nothing was installed.
    QCOMPARE(installed.isEmpty(), !english);
    language = {english ? ScreenLanguage::English : ScreenLanguage::Korean, fixtureNames};
    problems.clear();

    // The page the last walk left open (the FTP server settings with their refusal).
    look(QStringLiteral("the page left open"));
    // Page 1 with row 0 is the starting point the walks count on, whatever page was left open
    // before.
    host->pageStack->setCurrentIndex(1);
    host->buttonStack->setCurrentIndex(0);
    look(QStringLiteral("device settings"));
    walkWlan();
    walkBluetooth();
    walkFtpServerSettings();
    // Judged after all three walks, so the message holds one line for each problem on any page.
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));

    // The texts really changed language: a tab title and a button of each plug-in.
    auto *tabs = host->find<QTabWidget>(QStringLiteral("wlanPage"));
    // Compared with the exact words, since the language check alone accepts a wrong text as long
    // as it is in the right language.
    QCOMPARE(tabs->tabText(1), english ? QStringLiteral("WLAN search") : QStringLiteral("무선랜 검색"));
    QCOMPARE(host->find<QPushButton>(QStringLiteral("bluetoothDeleteButton"))->text(),
             english ? QStringLiteral("Delete") : QStringLiteral("삭제"));
    QCOMPARE(host->find<QTabWidget>(QStringLiteral("settingsTabs"))->tabText(1),
             english ? QStringLiteral("Folder") : QStringLiteral("공유 폴더"));
    // The refusal from this walk's register must begin with the English words in English and must
    // not in Korean, so one comparison covers both.
    QCOMPARE(host->find<QLabel>(QStringLiteral("statusLabel"))->text().startsWith(QStringLiteral("No shared folder")),
             english);
}

QTEST_MAIN(tst_PluginLanguages)
#include "tst_pluginlanguages.moc"

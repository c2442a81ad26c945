// The WLAN and FTP server settings plug-ins loaded by the real window from copies of
// the built plug-in files: indices, setting buttons and every button's navigation.
// The other two plug-ins take part when they have been built too.
#include "mainwidget.h"
#include "modalboxcloser.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

struct PluginFile
{
    QString name;
    int pages; // as many rows as pages
};
// The order counts: initTestCase() adds up the page numbers in this order to predict the indices
// the window gives out. With all four built, WLAN has page 6, the bridge 7 to 9, the server
// settings 10 and Bluetooth 11 to 14.
const PluginFile kPlugins[] = {{"libWlanSetupPlugin.so", 1},
                               {"libFtpBridgePlugin.so", 3},
                               {"libFtpServerSetupPlugin.so", 1},
                               {"libBluetoothSetupPlugin.so", 4}};

// Spacers and nested layouts have no widget, so the cast gives null and they are passed over. A
// null column, when findChild() found none, gives an empty list, and the caller's comparison fails
// instead of crashing.
QStringList buttonTexts(QVBoxLayout *column)
{
    QStringList texts;
    for (int i = 0; column && i < column->count(); ++i)
        if (auto *button = qobject_cast<QPushButton *>(column->itemAt(i)->widget()))
            texts << button->text();
    return texts;
}

} // namespace

// The plug-in files are copied and the expected indices worked out once; init() and cleanup() then
// give each test function and each data row a window of its own, so no row depends on where
// another one navigated.
class tst_SettingsHost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void indicesAndSettingButtons();
    void navigation_data();
    void navigation();
    void registerThroughTheWindow();

private:
    QPushButton *rowButton(const QString &rowName, const QString &button);

    QTemporaryDir pluginDir;
    QTemporaryDir configDir;
    QHash<QString, bool> present;
    // -1 until initTestCase() has found the plug-in; its last check makes sure that both were
    // found before a test uses the indices.
    int wlanPage = -1, wlanRow = -1, serverPage = -1, serverRow = -1;
    std::unique_ptr<Widget> window;
    // Message boxes that came up while the window was built, kept here because the closer that
    // counted them is gone when init() returns.
    int boxes = 0;
};

void tst_SettingsHost::initTestCase()
{
    QVERIFY(pluginDir.isValid() && configDir.isValid());
    // Set before the first window is made, so that the plug-ins loaded with it work in the
    // temporary directory and not in the machine's real configuration.
    qputenv("ORUFTP_CONFIG_DIR", QFile::encodeName(configDir.path()));
    // A shared folder the settings page reads back, so that an account can be registered.
    QFile stored(QDir(configDir.path()).filePath("userinfo.ini"));
    QVERIFY(stored.open(QIODevice::WriteOnly));
    stored.write("user=\nFileName=config\nFilePath=" + QFile::encodeName(configDir.path()) + "\n");
    stored.close();
    // Indices as the host hands them out: a missing plug-in takes none.
    int page = Widget::UsbDevicesPage + 1;
    int row = Widget::UsbDeviceRow + 1;
    for (const PluginFile &plugin : kPlugins) {
        const QString built = QDir(QStringLiteral(FILEHUB_PLUGIN_DIR)).filePath(plugin.name);
        present[plugin.name] = QFile::exists(built);
        // Skipping leaves page and row where they are, so later plug-ins move down. Without the
        // bridge, the server settings get page 7 instead of 10 and row 3 instead of 6.
        if (!present[plugin.name])
            continue;
        QVERIFY(QFile::copy(built, QDir(pluginDir.path()).filePath(plugin.name)));
        if (plugin.name == "libWlanSetupPlugin.so") {
            wlanPage = page;
            wlanRow = row;
        } else if (plugin.name == "libFtpServerSetupPlugin.so") {
            serverPage = page;
            serverRow = row;
        }
        page += plugin.pages;
        row += plugin.pages;
    }
    QVERIFY(present["libWlanSetupPlugin.so"] && present["libFtpServerSetupPlugin.so"]);
}

void tst_SettingsHost::init()
{
    // Made before the window, because the constructor loads the plug-ins and a modal box raised
    // there would otherwise hold up the test.
    ModalBoxCloser closer;
    window = std::make_unique<Widget>(pluginDir.path());
    boxes = closer.boxes().size();
    window->show();
}

void tst_SettingsHost::cleanup()
{
    window.reset();
}

// Button names such as "cancelButton" occur in more than one row, so the search starts at the
// named row and not at the window. Null when the row or the button is not found.
QPushButton *tst_SettingsHost::rowButton(const QString &rowName, const QString &button)
{
    QWidget *row = window->findChild<QWidget *>(rowName);
    return row ? row->findChild<QPushButton *>(button) : nullptr;
}

void tst_SettingsHost::indicesAndSettingButtons()
{
    int missing = 0;
    for (const PluginFile &plugin : kPlugins)
        missing += present[plugin.name] ? 0 : 1;
    // The window reports each plug-in it could not load in one box.
    QCOMPARE(boxes, missing);
    QCOMPARE(window->pages()->widget(wlanPage)->objectName(), QStringLiteral("wlanPage"));
    QCOMPARE(window->buttonRows()->widget(wlanRow)->objectName(), QStringLiteral("wlanRow"));
    QCOMPARE(window->pages()->widget(serverPage)->objectName(), QStringLiteral("ftpServerSettingsPage"));
    QCOMPARE(window->buttonRows()->widget(serverRow)->objectName(), QStringLiteral("ftpServerSettingsRow"));

    const QStringList device = buttonTexts(window->findChild<QVBoxLayout *>("deviceSettingsColumn"));
    const QStringList network = buttonTexts(window->findChild<QVBoxLayout *>("networkSettingsColumn"));
    QVERIFY(device.contains("Wireless-LAN Setting"));
    QVERIFY(network.contains("FTP Server Setting"));
    // The fixed numbers and full button lists hold only when all four plug-ins are there; the
    // checks above use the computed indices and hold for any mix.
    if (missing == 0) {
        QCOMPARE(wlanPage, 6);
        QCOMPARE(serverPage, 10);
        QCOMPARE(serverRow, 6);
        QCOMPARE(device, (QStringList{"USB Setting", "Wireless-LAN Setting", "Bluetooth Setting"}));
        QCOMPARE(network, (QStringList{"Wireless-LAN FTP", "FTP Server Setting"}));
    }
}

// The last column is the page the button has to lead to: Main goes to 0, and cancel goes back to
// the page that holds the setting button, 1 for the device settings and 2 for the network
// settings.
void tst_SettingsHost::navigation_data()
{
    QTest::addColumn<QString>("settingButton");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("page");
    QTest::newRow("WLAN Main") << "wlanSettingButton" << "wlanRow" << "mainButton" << 0;
    QTest::newRow("WLAN cancel") << "wlanSettingButton" << "wlanRow" << "cancelButton" << 1;
    QTest::newRow("FTP server Main") << "ftpServerSettingButton" << "ftpServerSettingsRow" << "mainButton" << 0;
    QTest::newRow("FTP server cancel") << "ftpServerSettingButton" << "ftpServerSettingsRow" << "cancelButton" << 2;
}

void tst_SettingsHost::navigation()
{
    QFETCH(QString, settingButton);
    QFETCH(QString, row);
    QFETCH(QString, button);
    QFETCH(int, page);
    auto *setting = window->findChild<QPushButton *>(settingButton);
    QVERIFY(setting);
    setting->click();
    // The row's name also tells which plug-in is under test, and so which computed indices the
    // setting button must have opened.
    const bool wlan = row == "wlanRow";
    QCOMPARE(window->pages()->currentIndex(), wlan ? wlanPage : serverPage);
    QCOMPARE(window->buttonRows()->currentIndex(), wlan ? wlanRow : serverRow);
    QCOMPARE(window->buttonRows()->currentWidget()->objectName(), row);
    QPushButton *target = rowButton(row, button);
    QVERIFY(target);
    target->click();
    QCOMPARE(window->pages()->currentIndex(), page);
    QCOMPARE(window->buttonRows()->currentIndex(), 0);
}

void tst_SettingsHost::registerThroughTheWindow()
{
    window->findChild<QPushButton *>("ftpServerSettingButton")->click();
    // Kept in a variable because a successful register changes the current page, while the fields
    // and the status label are still needed from this one.
    QWidget *page = window->pages()->currentWidget();
    // The stored shared folder has been read back.
    QTRY_COMPARE(page->findChild<QTreeWidget *>("folderTree")->topLevelItemCount(), 1);
    page->findChild<QLineEdit *>("userEdit")->setText("bob");
    page->findChild<QLineEdit *>("passwordEdit")->setText("pw");
    const QString file = QDir(configDir.path()).filePath("userinfo.ini");
    rowButton("ftpServerSettingsRow", "registerButton")->click();
    // Leaving for the network settings is the sign of success. If the page stays open until the
    // time is up, its status label is printed as the reason.
    QTRY_VERIFY2(window->pages()->currentIndex() == int(Widget::NetworkSettingsPage),
                 qPrintable(page->findChild<QLabel *>("statusLabel")->text()));
    QVERIFY(QFile::exists(file));
    // initTestCase() wrote userinfo.ini but not this file, so its presence comes from the program
    // itself.
    QVERIFY(QFile::exists(QDir(configDir.path()).filePath("oruftpserver.conf")));
}

QTEST_MAIN(tst_SettingsHost)
#include "tst_settingshost.moc"

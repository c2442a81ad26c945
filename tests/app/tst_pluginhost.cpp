// Loading the four plug-ins: order, indices, log lines, the failure notice and the
// stretch it leaves, the plug-in directory, and broken plug-in files.
#include "mainwidget.h"
#include "modalboxcloser.h"
#include "noticeline.h"
#include "pluginhost.h"
#include "storagecore.h"
#include "transferqueue.h"
#include "windowfixture.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <memory>

namespace {

// Builds real windows over temporary plug-in directories and checks what the four plug-ins leave
// in them. PluginDir supplies the files, build() makes the window while log lines and message
// boxes are recorded, and the tests compare the resulting Built with the page names, indices and
// column contents they expect. Indices run on from the host's own six pages and two rows, so a
// plug-in that fails shifts those after it. The tests share constants but no window; the last one
// builds the engine and the plug-ins itself, then the window over them.
struct Built {
    std::unique_ptr<Widget> window;
    QList<ModalBoxCloser::Box> boxes;   // never any: a failure is no box to close
    QStringList logLines;
    int failures = 0;                   // as the window's notice line counts them
    QString notice;
};

// Builds a window on dir, closing (and recording) every box it shows.
Built build(const QString &dir)
{
    // The recorder and the closer have to exist before the window, because the plug-ins load
    // inside the Widget constructor: the log lines are written there, and a modal box shown there
    // would block with nobody to close it.
    LogLines log(QStringLiteral("StackedLayout"));
    ModalBoxCloser closer;
    Built built;
    built.window = std::make_unique<Widget>(dir);
    built.boxes = closer.boxes();
    built.logLines = log.lines();
    // The window has not been shown yet, so isVisible() would be false even for a notice that is
    // due to appear; isHidden() tells the two cases apart. With a hidden or absent line, failures
    // stays 0 and notice stays empty.
    if (auto *line = built.window->findChild<NoticeLine *>(QStringLiteral("pluginNotice")); line && !line->isHidden()) {
        built.failures = line->count();
        built.notice = line->text();
    }
    return built;
}

// Names follow the stack's index order, so comparing the list checks both which pages exist and
// where they sit. Passing 6 for pages or 2 for rows skips the host's own.
QStringList objectNames(QStackedLayout *stack, int from)
{
    QStringList names;
    for (int i = from; i < stack->count(); ++i)
        names << stack->widget(i)->objectName();
    return names;
}

QString column(const Widget &window, const char *name)
{
    return describeColumn(window.findChild<QVBoxLayout *>(QLatin1String(name)));
}

// In loading order: one page from the WLAN plug-in, three from FTP connection, one from FTP server
// settings and four from Bluetooth. Entry i is page 6 + i and, in the list of rows below, row 2 +
// i, so both lists must keep the same order.
const QStringList kAllPluginPages = {
    "wlanPage", "ftpModePage", "ftpClientPage", "ftpServerPage", "ftpServerSettingsPage",
    "bluetoothDevicesPage", "bluetoothSearchPage", "bluetoothRegisteredPage", "bluetoothPinPage"};
const QStringList kAllPluginRows = {
    "wlanRow", "ftpModeRow", "ftpClientRow", "ftpServerRow", "ftpServerSettingsRow",
    "bluetoothDevicesRow", "bluetoothSearchRow", "bluetoothRegisteredRow", "bluetoothPinRow"};

QStringList without(QStringList names, const QString &prefix)
{
    names.removeIf([&](const QString &name) { return name.startsWith(prefix); });
    return names;
}

// The failures, in the system's words on the notice line, folded; no box.
void verifyFailures(const Built &built, int count)
{
    // A failed check in here returns from this helper alone; the calling test is marked as failed
    // but runs on.
    QVERIFY(built.boxes.isEmpty());
    QCOMPARE(built.failures, count);
    if (count == 0)
        return;
    // One failure has no number, four give the headline followed by (4). The newline in the check
    // below keeps a headline with an unexpected number from passing as the plain one.
    const QString headline = count > 1 ? QStringLiteral("Coult not load the plugin (%1)").arg(count)
                                       : QStringLiteral("Coult not load the plugin");
    QVERIFY2(built.notice.startsWith(headline + u'\n'), qPrintable(built.notice));
}

} // namespace

class tst_PluginHost : public QObject
{
    Q_OBJECT
private slots:
    void allFourPlugins();
    void settingButtonsShowFirstPageAndRow_data();
    void settingButtonsShowFirstPageAndRow();
    void onePluginMissing_data();
    void onePluginMissing();
    void noPluginFiles_data();
    void noPluginFiles();
    void otherFileNamesPlayNoPart();
    void pluginDirectory();
    void noPluginsDirectoryMeansBesideTheProgram();
    void brokenPluginFile_data();
    void brokenPluginFile();
    void windowOverEngineAndPluginsBuiltBeforeIt();
};

void tst_PluginHost::allFourPlugins()
{
    PluginDir dir;
    QVERIFY(dir.addAllBut());
    Built built = build(dir.path());
    Widget &window = *built.window;

    QVERIFY(built.boxes.isEmpty());
    QCOMPARE(built.failures, 0);
    // Each line carries the first indices a plug-in gets. WLAN takes page 6 alone, so FTP
    // connection starts at 7; its three pages 7 to 9 put FTP server settings at 10 and Bluetooth
    // at 11.
    QCOMPARE(built.logLines, QStringList({"StackedLayout : 6, ButtonStiacked : 2",
                                          "StackedLayout : 7, ButtonStiacked : 3",
                                          "StackedLayout : 10, ButtonStiacked : 6",
                                          "StackedLayout : 11, ButtonStiacked : 7"}));
    QCOMPARE(objectNames(window.pages(), 6), kAllPluginPages);
    QCOMPARE(objectNames(window.buttonRows(), 2), kAllPluginRows);
    QCOMPARE(window.lastPage(), 14);
    QCOMPARE(window.lastButtonRow(), 10);
    QCOMPARE(column(window, "deviceSettingsColumn"),
             "장치 설정|USB Setting|Wireless-LAN Setting|Bluetooth Setting");
    QCOMPARE(column(window, "networkSettingsColumn"),
             "Network Connect Setting|Wireless-LAN FTP|FTP Server Setting");

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.pages()->currentIndex(), 0);
    QCOMPARE(window.buttonRows()->currentIndex(), 0);
}

void tst_PluginHost::settingButtonsShowFirstPageAndRow_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("pageIndex");
    QTest::addColumn<int>("rowIndex");
    QTest::newRow("WLAN") << "wlanSettingButton" << "wlanPage" << 6 << 2;
    QTest::newRow("FTP connection") << "ftpConnectionSettingButton" << "ftpModePage" << 7 << 3;
    QTest::newRow("FTP server settings") << "ftpServerSettingButton" << "ftpServerSettingsPage" << 10 << 6;
    QTest::newRow("Bluetooth") << "bluetoothSettingButton" << "bluetoothDevicesPage" << 11 << 7;
}

void tst_PluginHost::settingButtonsShowFirstPageAndRow()
{
    QFETCH(QString, button);
    QFETCH(QString, page);
    QFETCH(int, pageIndex);
    QFETCH(int, rowIndex);
    PluginDir dir;
    QVERIFY(dir.addAllBut());
    Built built = build(dir.path());
    Widget &window = *built.window;

    window.findChild<QPushButton *>(button)->click();
    QCOMPARE(window.pages()->currentIndex(), pageIndex);
    QCOMPARE(window.pages()->currentWidget()->objectName(), page);
    QCOMPARE(window.buttonRows()->currentIndex(), rowIndex);
    // The plug-in's "Main" returns to the host's home page and main row.
    window.buttonRows()->currentWidget()->findChild<QPushButton *>()->click();
    // The button was looked up without a name, so the first push button found in the plug-in's row
    // must be the one that leads home.
    QCOMPARE(window.pages()->currentIndex(), 0);
    QCOMPARE(window.buttonRows()->currentIndex(), 0);
}

void tst_PluginHost::onePluginMissing_data()
{
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("prefix");   // of its pages' and rows' names
    QTest::addColumn<QStringList>("logLines");
    QTest::addColumn<QString>("deviceColumn");
    QTest::addColumn<QString>("networkColumn");

    QTest::newRow("WLAN") << "libWlanSetupPlugin.so" << "wlan"
        << QStringList{"StackedLayout : 6, ButtonStiacked : 2", "StackedLayout : 9, ButtonStiacked : 5",
                       "StackedLayout : 10, ButtonStiacked : 6"}
        << "장치 설정|USB Setting|Bluetooth Setting"
        << "Network Connect Setting|Wireless-LAN FTP|FTP Server Setting";
    // The prefixes are spelled out because a plain ftpServer would also strike the settings
    // plug-in's page and row, which must stay. The stretch is expected in the device column here,
    // not in the network column that lost its button.
    QTest::newRow("FTP connection") << "libFtpBridgePlugin.so" << "ftpMode|ftpClient|ftpServerPage|ftpServerRow"
        << QStringList{"StackedLayout : 6, ButtonStiacked : 2", "StackedLayout : 7, ButtonStiacked : 3",
                       "StackedLayout : 8, ButtonStiacked : 4"}
        << "장치 설정|USB Setting|Wireless-LAN Setting|stretch|Bluetooth Setting"
        << "Network Connect Setting|FTP Server Setting";
    QTest::newRow("FTP server settings") << "libFtpServerSetupPlugin.so" << "ftpServerSettings"
        << QStringList{"StackedLayout : 6, ButtonStiacked : 2", "StackedLayout : 7, ButtonStiacked : 3",
                       "StackedLayout : 10, ButtonStiacked : 6"}
        << "장치 설정|USB Setting|Wireless-LAN Setting|Bluetooth Setting"
        << "Network Connect Setting|Wireless-LAN FTP";
    // The log lines equal those of the row above, as index 10 goes to Bluetooth there and to FTP
    // server settings here; the page names and the columns tell the two cases apart.
    QTest::newRow("Bluetooth") << "libBluetoothSetupPlugin.so" << "bluetooth"
        << QStringList{"StackedLayout : 6, ButtonStiacked : 2", "StackedLayout : 7, ButtonStiacked : 3",
                       "StackedLayout : 10, ButtonStiacked : 6"}
        << "장치 설정|USB Setting|Wireless-LAN Setting"
        << "Network Connect Setting|Wireless-LAN FTP|FTP Server Setting|stretch";
}

void tst_PluginHost::onePluginMissing()
{
    QFETCH(QString, missing);
    QFETCH(QString, prefix);
    QFETCH(QStringList, logLines);
    QFETCH(QString, deviceColumn);
    QFETCH(QString, networkColumn);
    PluginDir dir;
    QVERIFY(dir.addAllBut(missing));
    Built built = build(dir.path());
    Widget &window = *built.window;

    verifyFailures(built, 1);
    QCOMPARE(built.logLines, logLines);
    // The next plug-in takes the indices the missing one would have had.
    QStringList pages = kAllPluginPages;
    QStringList rows = kAllPluginRows;
    for (const QString &p : prefix.split(u'|')) {
        pages = without(pages, p);
        rows = without(rows, p);
    }
    QCOMPARE(objectNames(window.pages(), 6), pages);
    QCOMPARE(objectNames(window.buttonRows(), 2), rows);
    // Host pages end at 5 and host rows at 1. With WLAN missing, eight of each remain, giving 13
    // and 9.
    QCOMPARE(window.lastPage(), 5 + pages.size());
    QCOMPARE(window.lastButtonRow(), 1 + rows.size());
    QCOMPARE(column(window, "deviceSettingsColumn"), deviceColumn);
    QCOMPARE(column(window, "networkSettingsColumn"), networkColumn);

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.pages()->currentIndex(), 0);
    QCOMPARE(window.buttonRows()->currentIndex(), 0);
}

void tst_PluginHost::noPluginFiles_data()
{
    QTest::addColumn<QStringList>("otherFiles");
    QTest::newRow("empty directory") << QStringList();
    QTest::newRow("only a sub-directory") << QStringList{"sub/"};
}

void tst_PluginHost::noPluginFiles()
{
    QFETCH(QStringList, otherFiles);
    PluginDir dir;
    for (const QString &name : otherFiles)
        QVERIFY(QDir(dir.path()).mkpath(name));
    Built built = build(dir.path());
    Widget &window = *built.window;

    verifyFailures(built, 4);
    QVERIFY(built.logLines.isEmpty());
    QCOMPARE(window.pages()->count(), 6);
    QCOMPARE(window.buttonRows()->count(), 2);
    QCOMPARE(column(window, "deviceSettingsColumn"), "장치 설정|USB Setting|stretch");
    QCOMPARE(column(window, "networkSettingsColumn"), "Network Connect Setting|stretch");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.pages()->currentIndex(), 0);
}

void tst_PluginHost::otherFileNamesPlayNoPart()
{
    // Plug-ins under other names are not loaded, even real ones.
    PluginDir only;
    // Neither a version suffix nor a missing lib prefix is accepted, so all four plug-ins count as
    // failed although two real libraries lie there.
    QVERIFY(only.add("libWlanSetupPlugin.so", "libWlanSetupPlugin.so.1"));
    QVERIFY(only.add("libBluetoothSetupPlugin.so", "BluetoothSetupPlugin.so"));
    QVERIFY(only.write("README", "plug-ins go here\n"));
    Built none = build(only.path());
    verifyFailures(none, 4);
    QCOMPARE(none.window->pages()->count(), 6);

    // Beside the four fixed names they change nothing.
    PluginDir mixed;
    QVERIFY(mixed.addAllBut());
    // This library has a root object without the wanted interface, so treating it as one of the
    // plug-ins would add a failure; a count of 0 shows that it was left alone.
    QVERIFY(mixed.add("libWrongInterfacePlugin.so", "libExtraPlugin.so"));
    QVERIFY(mixed.write("notes.txt", "x"));
    Built all = build(mixed.path());
    verifyFailures(all, 0);
    QCOMPARE(objectNames(all.window->pages(), 6), kAllPluginPages);
}

void tst_PluginHost::pluginDirectory()
{
    QTemporaryDir program;
    // Asked before and after the Plugins directory is made, the same path gives two answers, so
    // the result must not be remembered between calls.
    QCOMPARE(Widget::directoryOf(program.path()), QDir(program.path()).absolutePath());
    QVERIFY(QDir(program.path()).mkdir(QStringLiteral("Plugins")));
    QCOMPARE(Widget::directoryOf(program.path()), QDir(program.path()).absoluteFilePath("Plugins"));
    // A file named Plugins is not a plug-in directory.
    QTemporaryDir other;
    QFile file(QDir(other.path()).filePath(QStringLiteral("Plugins")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(Widget::directoryOf(other.path()), QDir(other.path()).absolutePath());

    // The program's own directory, not the working directory.
    const QString previous = QDir::currentPath();
    // The program directory now holds a Plugins folder, so a lookup that went by the working
    // directory would find that one and fail the comparison.
    QVERIFY(QDir::setCurrent(program.path()));
    // Runs on an early return from a failed check too, and before the temporary directories
    // declared above are removed.
    auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
    QCOMPARE(Widget::directoryOf(), Widget::directoryOf(QCoreApplication::applicationDirPath()));
}

void tst_PluginHost::noPluginsDirectoryMeansBesideTheProgram()
{
    PluginDir program;   // the plug-ins lie beside the program, no Plugins directory
    QVERIFY(program.addAllBut());
    const QString dir = Widget::directoryOf(program.path());
    QCOMPARE(dir, QDir(program.path()).absolutePath());
    Built built = build(dir);
    QVERIFY(built.boxes.isEmpty());
    QCOMPARE(built.failures, 0);
    QCOMPARE(built.window->lastPage(), 14);
    QCOMPARE(built.window->lastButtonRow(), 10);
}

void tst_PluginHost::brokenPluginFile_data()
{
    QTest::addColumn<QString>("copyOf");     // a built test library, or empty
    QTest::addColumn<QByteArray>("bytes");   // written when copyOf is empty
    // The literal is split because the E would otherwise be read as a further hex digit of the
    // escape. The length is 1 + 26 bytes and leaves out the terminating zero.
    QTest::newRow("corrupt file") << QString() << QByteArray("\x7f" "ELF garbage, not a library", 27);
    QTest::newRow("empty file") << QString() << QByteArray();
    QTest::newRow("library that is not a Qt plug-in") << "libNotAPlugin.so" << QByteArray();
    QTest::newRow("root object lacks the interface") << "libWrongInterfacePlugin.so" << QByteArray();
    // A working plug-in under the wrong name: the check of its interface is what has to refuse it.
    // The same library also lies in the directory under its own name and must still load from
    // there.
    QTest::newRow("root object implements another plug-in's interface")
        << "libBluetoothSetupPlugin.so" << QByteArray();
}

void tst_PluginHost::brokenPluginFile()
{
    QFETCH(QString, copyOf);
    QFETCH(QByteArray, bytes);
    PluginDir dir;
    QVERIFY(dir.addAllBut("libWlanSetupPlugin.so"));
    if (copyOf.isEmpty())
        QVERIFY(dir.write("libWlanSetupPlugin.so", bytes));
    else
        QVERIFY(dir.add(copyOf, "libWlanSetupPlugin.so"));
    Built built = build(dir.path());
    Widget &window = *built.window;

    verifyFailures(built, 1);
    // The same lines as with the file missing: a plug-in that fails uses up no index.
    QCOMPARE(built.logLines, QStringList({"StackedLayout : 6, ButtonStiacked : 2",
                                          "StackedLayout : 9, ButtonStiacked : 5",
                                          "StackedLayout : 10, ButtonStiacked : 6"}));
    QCOMPARE(objectNames(window.pages(), 6), without(kAllPluginPages, "wlan"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.pages()->currentIndex(), 0);
}

// As main builds it: the engine and the plug-ins first, the window over them. The
// window lays out what loaded and leaves the engine working when it goes.
void tst_PluginHost::windowOverEngineAndPluginsBuiltBeforeIt()
{
    PluginDir dir;
    QVERIFY(dir.addAllBut("libFtpServerSetupPlugin.so"));
    // Declared before the window, so both outlive it even when a failed check leaves the function
    // early.
    StorageCore storage;
    PluginHost plugins;
    plugins.load(dir.path());
    QVERIFY(plugins.loaded(PluginHost::Wlan));
    QVERIFY(plugins.loaded(PluginHost::FtpConnection));
    QVERIFY(!plugins.loaded(PluginHost::FtpServerSettings));
    QVERIFY(plugins.loaded(PluginHost::Bluetooth));

    std::unique_ptr<Widget> window;
    {
        ModalBoxCloser closer;
        window = std::make_unique<Widget>(storage, plugins);
        QVERIFY(closer.boxes().isEmpty());
    }
    auto *notice = window->findChild<NoticeLine *>(QStringLiteral("pluginNotice"));
    // The failure happened in load(), before any window existed, and the window still has to
    // report it.
    QVERIFY(notice && !notice->isHidden());
    QCOMPARE(notice->count(), 1);
    QVERIFY(notice->text().startsWith(QStringLiteral("Coult not load the plugin\n")));
    QCOMPARE(window->queue(), storage.queue());
    QCOMPARE(objectNames(window->pages(), 6), without(kAllPluginPages, "ftpServerSettings"));
    window.reset();

    // The queue goes on without a window to show it.
    QSignalSpy changed(storage.queue(), &TransferQueue::queueChanged);
    // No event loop runs between this call and the checks, so the signal has to come from within
    // setPaused(). More than one is accepted.
    storage.queue()->setPaused(true);
    QVERIFY(storage.queue()->isPaused());
    QVERIFY(!changed.isEmpty());
}

QTEST_MAIN(tst_PluginHost)
#include "tst_pluginhost.moc"

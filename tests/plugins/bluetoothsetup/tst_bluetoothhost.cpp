// The Bluetooth settings plug-in in the real main window: its indices behind the other
// plug-ins or alone, its setting button, and a walk through its screens by real clicks
// on a machine without bluetoothd.
#include "mainwidget.h"
#include "modalboxcloser.h"
#include "noticeline.h"
#include "windowfixture.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// Looks only at the row and page on top of their stacks, because texts such as "취소" and "연결" occur
// on several of them. The row is searched first, so it wins when both hold the text. The match is
// exact, leading spaces included. A disabled button is found too, but nothing is found before the
// window is shown, since isVisible() is false until then.
QPushButton *shownButton(Widget &window, const QString &text)
{
    for (QWidget *w : {window.buttonRows()->currentWidget(), window.pages()->currentWidget()}) {
        for (QPushButton *b : w->findChildren<QPushButton *>()) {
            if (b->text() == text && b->isVisible())
                return b;
        }
    }
    return nullptr;
}

// A macro, not a function, so that a failed QVERIFY2 returns from the test itself and reports the
// caller's line. text has to be a string literal, as it goes into QStringLiteral and is joined
// into the message. A click on a disabled button passes here without effect, which the walk uses
// on purpose.
#define CLICK(window, text)                                                                        \
    do {                                                                                           \
        QPushButton *b_ = shownButton(window, QStringLiteral(text));                               \
        QVERIFY2(b_, "no button \"" text "\" on screen");                                        \
        QTest::mouseClick(b_, Qt::LeftButton);                                                     \
    } while (false)

// Takes the page first, then the row: the two stacks are switched separately, so a step counts as
// done only when both have moved.
#define SHOWN(window, page, row)                                                                   \
    do {                                                                                           \
        QCOMPARE((window).pages()->currentIndex(), page);                                          \
        QCOMPARE((window).buttonRows()->currentIndex(), row);                                      \
    } while (false)

} // namespace

class tst_BluetoothHost : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void loaded_data();
    void loaded();
    void walkThrough();

private:
    // Returns null when a plug-in could not be put in place, so callers check the window before
    // using it.
    std::unique_ptr<Widget> build(bool withOthers, QList<ModalBoxCloser::Box> *boxes = nullptr,
                                  QStringList *logLines = nullptr);
    // Holds the plug-in folder of the latest build(). The tests keep their window in a local
    // variable, so it is gone before the next build() replaces the folder.
    std::unique_ptr<PluginDir> dir;
    // Stays empty: it only supplies a path at which no socket exists.
    QTemporaryDir busDir;
};

void tst_BluetoothHost::initTestCase()
{
    // Pictures are read relative to the working directory, as on the appliance.
    QVERIFY(QDir::setCurrent(QStringLiteral(FILEHUB_RUN_DIR)));
    // One known picture stands for the folder, so a wrong run directory fails here and not later
    // as a row of missing icons.
    QVERIFY(QFile::exists(QStringLiteral("./image/Blue.png")));
    // Buses that are not there: no bluetoothd, no obexd, whatever this machine runs.
    QVERIFY(busDir.isValid());
    const QByteArray none = "unix:path=" + QFile::encodeName(busDir.filePath(QStringLiteral("no-bus")));
    // A D-Bus connection takes its address from the environment when it is opened, so both are set
    // before the first build() loads a plug-in.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", none);
    qputenv("DBUS_SESSION_BUS_ADDRESS", none);
}

std::unique_ptr<Widget> tst_BluetoothHost::build(bool withOthers, QList<ModalBoxCloser::Box> *boxes,
                                                 QStringList *logLines)
{
    dir = std::make_unique<PluginDir>();
    if (withOthers) {
        for (const QString &name : {QStringLiteral("libWlanSetupPlugin.so"), QStringLiteral("libFtpBridgePlugin.so"),
                                    QStringLiteral("libFtpServerSetupPlugin.so")})
            if (!dir->add(name))
                return nullptr;
    }
    // QFile::copy never overwrites, which is no hindrance in the folder made anew above.
    if (!QFile::copy(QStringLiteral(BLUETOOTH_PLUGIN_FILE),
                     QDir(dir->path()).filePath(QStringLiteral("libBluetoothSetupPlugin.so"))))
        return nullptr;

    // Both helpers exist before the window because the plug-ins are loaded while it is
    // constructed; what they gathered is read before they go at the end of this function.
    LogLines log(QStringLiteral("StackedLayout"));
    ModalBoxCloser closer;
    auto window = std::make_unique<Widget>(dir->path());
    if (boxes)
        *boxes = closer.boxes();
    if (logLines)
        *logLines = log.lines();
    return window;
}

void tst_BluetoothHost::loaded_data()
{
    QTest::addColumn<bool>("withOthers");
    QTest::addColumn<int>("firstPage");
    QTest::addColumn<int>("firstRow");
    QTest::addColumn<int>("boxCount");
    QTest::addColumn<QString>("deviceColumn");
    QTest::addColumn<QString>("networkColumn");

    // The plug-in's four pages are 11 to 14 and its rows 7 to 10. Alone it starts at 6 and 2, so
    // the other three bring five pages and five rows.
    QTest::newRow("after the other three") << true << 11 << 7 << 0
        << "장치 설정|USB Setting|Wireless-LAN Setting|Bluetooth Setting"
        << "Network Connect Setting|Wireless-LAN FTP|FTP Server Setting";
    // Three plug-ins are absent, hence a count of 3, and "stretch" stands where the row above has
    // "Wireless-LAN Setting".
    QTest::newRow("alone") << false << 6 << 2 << 3
        << "장치 설정|USB Setting|stretch|Bluetooth Setting"
        << "Network Connect Setting";
}

void tst_BluetoothHost::loaded()
{
    QFETCH(bool, withOthers);
    QFETCH(int, firstPage);
    QFETCH(int, firstRow);
    QFETCH(int, boxCount);

    QList<ModalBoxCloser::Box> boxes;
    QStringList logLines;
    std::unique_ptr<Widget> window = build(withOthers, &boxes, &logLines);
    QVERIFY(window);
    // Plug-ins that did not load are told on the window's notice line, in no box.
    QVERIFY(boxes.isEmpty());
    // isHidden() and not isVisible(), because the window is not shown yet and isVisible() would be
    // false for each child. A missing or hidden line counts as 0, which is what the row with every
    // plug-in expects.
    auto *notice = window->findChild<NoticeLine *>(QStringLiteral("pluginNotice"));
    QCOMPARE(notice && !notice->isHidden() ? notice->count() : 0, boxCount);
    QCOMPARE(logLines.last(), QStringLiteral("StackedLayout : %1, ButtonStiacked : %2").arg(firstPage).arg(firstRow));
    // Last indices, not counts: four pages from 11 end at 14, four rows from 7 at 10.
    QCOMPARE(window->lastPage(), firstPage + 3);
    QCOMPARE(window->lastButtonRow(), firstRow + 3);
    const QStringList pages = {"bluetoothDevicesPage", "bluetoothSearchPage", "bluetoothRegisteredPage",
                               "bluetoothPinPage"};
    const QStringList rows = {"bluetoothDevicesRow", "bluetoothSearchRow", "bluetoothRegisteredRow",
                              "bluetoothPinRow"};
    for (int k = 0; k < 4; ++k) {
        // Page k and row k belong together, so both stacks need the same order: devices, search,
        // registered, PIN.
        QCOMPARE(window->pages()->widget(firstPage + k)->objectName(), pages[k]);
        QCOMPARE(window->buttonRows()->widget(firstRow + k)->objectName(), rows[k]);
    }
    // QTEST fetches the expected text from the data row by column name, so the two column texts
    // need no QFETCH.
    QTEST(describeColumn(window->findChild<QVBoxLayout *>(QStringLiteral("deviceSettingsColumn"))),
          "deviceColumn");
    QTEST(describeColumn(window->findChild<QVBoxLayout *>(QStringLiteral("networkSettingsColumn"))),
          "networkColumn");

    // Every picture the plug-in names is in the run directory.
    for (int k = 0; k < 4; ++k) {
        for (QWidget *w : {window->pages()->widget(firstPage + k), window->buttonRows()->widget(firstRow + k)}) {
            for (QPushButton *b : w->findChildren<QPushButton *>())
                QVERIFY2(!b->icon().isNull(), qPrintable(b->text()));
            for (QListWidget *list : w->findChildren<QListWidget *>())
                QCOMPARE(list->count(), 0); // no sample rows without bluetoothd
        }
    }

    // In and out through the host's own buttons.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("deviceSettingsButton")), Qt::LeftButton);
    SHOWN(*window, 1, 0);
    CLICK(*window, "Bluetooth Setting");
    SHOWN(*window, firstPage, firstRow);
    CLICK(*window, "Main");
    SHOWN(*window, 0, 0);
    // "Main" went past the device settings to page 0, so the way in starts again; "취소" goes back
    // one level, to page 1.
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("deviceSettingsButton")), Qt::LeftButton);
    CLICK(*window, "Bluetooth Setting");
    CLICK(*window, "취소");
    SHOWN(*window, 1, 0);
}

void tst_BluetoothHost::walkThrough()
{
    std::unique_ptr<Widget> built = build(true);
    QVERIFY(built);
    Widget &window = *built;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *deviceSettings = window.findChild<QPushButton *>(QStringLiteral("deviceSettingsButton"));
    auto *registerButton = window.findChild<QPushButton *>(QStringLiteral("bluetoothRegisterButton"));
    QVERIFY(deviceSettings && registerButton);
    const QString unavailable = QStringLiteral("Bluetooth를 사용할 수 없습니다 (bluetoothd 없음)");
    // Searches from the current page because the plug-in's pages each carry a label of this name;
    // it can be called only while one of them is shown.
    auto status = [&window] {
        return window.pages()->currentWidget()->findChild<QLabel *>(QStringLiteral("bluetoothStatusLabel"))->text();
    };

    QTest::mouseClick(deviceSettings, Qt::LeftButton);
    CLICK(window, "Bluetooth Setting");
    SHOWN(window, 11, 7);
    QCOMPARE(window.pages()->currentWidget()->findChild<QLabel *>(QStringLiteral("bluetoothTitleLabel"))->text(),
             QStringLiteral("Bluetooth 기기"));
    QCOMPARE(status(), unavailable);
    QVERIFY(!registerButton->isEnabled());
    QVERIFY(!shownButton(window, QStringLiteral("블루투스사용"))->isEnabled());
    // The button is disabled, so the click has to leave it on screen with its text unchanged.
    CLICK(window, "블루투스사용");
    QVERIFY(shownButton(window, QStringLiteral("블루투스사용")));

    CLICK(window, " 신규 검색");
    SHOWN(window, 12, 8);
    QCOMPARE(status(), unavailable);
    QVERIFY(!shownButton(window, QStringLiteral("재검색"))->isEnabled());
    QVERIFY(!shownButton(window, QStringLiteral("연결"))->isEnabled());
    // With no device to pair, the click must not move on to the PIN page, 13 + 1 = 14.
    CLICK(window, "연결");
    SHOWN(window, 12, 8);
    CLICK(window, "취소");
    SHOWN(window, 11, 7);

    CLICK(window, " 등록기기 리스트");
    SHOWN(window, 13, 9);
    QCOMPARE(status(), unavailable);
    QVERIFY(!shownButton(window, QStringLiteral("신규검색"))->isEnabled());
    // "삭제" sits on the page, not in the button row; shownButton() finds it because it searches
    // both.
    QVERIFY(!shownButton(window, QStringLiteral("삭제"))->isEnabled());
    CLICK(window, "취소");
    SHOWN(window, 11, 7);
    CLICK(window, "Main");
    SHOWN(window, 0, 0);

    QTest::mouseClick(deviceSettings, Qt::LeftButton);
    CLICK(window, "Bluetooth Setting");
    CLICK(window, "취소");
    SHOWN(window, 1, 0);
}

QTEST_MAIN(tst_BluetoothHost)
#include "tst_bluetoothhost.moc"

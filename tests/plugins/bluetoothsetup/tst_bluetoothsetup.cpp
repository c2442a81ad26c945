// The Bluetooth settings plug-in on a host-like pair of stacks, with no bluetoothd: its
// indices, pages, rows, navigation by real clicks, and every Bluetooth button off with
// the pages saying why. (With a bluetoothd: tst_bluetoothbluez.)
#include "bluetoothsetupplugin.h"

#include "fakehost.h"
#include "mylineedit.h"
#include "remakeinstance.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPluginLoader>
#include <QPushButton>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// Every picture the plug-in loads, each drawn in a colour of its own.
const char *const kPictures[] = {"usb1.png", "New.png", "Haven.png", "Home.png", "+.png",
                                 "Blue.png", "Light.png", "Delete2.png", "Connect.png",
                                 "WorkgroupNetwork.png", "Workgroup.png", "Wrong.png"};

// Spreads the hues evenly: twelve pictures are 30 degrees apart, so "usb1.png" gets 0, "New.png"
// 30 and "Blue.png", at index 5, gets 150. A picture added to the list shifts the hues of the
// others, which does no harm as long as files and lookups both take them from here.
QColor colourOf(const QString &picture)
{
    for (int i = 0; i < int(std::size(kPictures)); ++i) {
        if (picture == QLatin1StringView(kPictures[i]))
            return QColor::fromHsv(i * 360 / int(std::size(kPictures)), 255, 255);
    }
    // An invalid colour for a name not in the list; both callers pass names taken from kPictures.
    return {};
}

// The picture an icon shows, found by its colour; empty when none matches.
QString pictureOf(const QIcon &icon)
{
    // The empty string means that the button has no icon at all, as opposed to the "?" below for
    // an icon of no known colour.
    if (icon.isNull())
        return {};
    // The test pictures are filled with one colour, so scaling does not change it and the middle
    // pixel speaks for the whole icon.
    const QColor c = icon.pixmap(QSize(8, 8)).toImage().pixelColor(4, 4);
    for (const char *name : kPictures) {
        // Compares rgb() values because QColor's own == also compares the colour model, and one
        // side is made from HSV while the other is read from an image as RGB.
        if (colourOf(QLatin1StringView(name)).rgb() == c.rgb())
            return QLatin1StringView(name);
    }
    return QStringLiteral("?");
}

// The shared stand-in of the host's stacks, with `firstPage` pages and `firstRow` rows
// of its own.
struct Host : FakeHost
{
    using FakeHost::FakeHost;

    // The calls of the host, in its order.
    void load(SetBlueInterface &plugin)
    {
        // Taken before the plug-in adds anything: indices count from 0, so with 11 pages present
        // the next one becomes page 11.
        const int firstPage = pageStack->count();
        const int firstRow = buttonStack->count();
        // The order of these calls fixes the order of the pages: devices, search, registered, PIN.
        // The row calls below follow the same order, so that page firstPage + k goes with row
        // firstRow + k.
        plugin.SetBlueWidget(pageStack);
        plugin.SetNewBlueWidget(pageStack);
        plugin.RegisterBlueWidget(pageStack);
        plugin.PinCodeWidget(pageStack);
        // Is told the first row's index and returns the last one's, firstRow + 3, although the
        // calls for the other rows are still to come.
        lastRow = plugin.SetBluetoothButton(buttonStack, firstRow);
        plugin.SetBlueNewButton(buttonStack);
        plugin.SetBlueRegisterButton(buttonStack);
        plugin.SetBluePinButton(buttonStack);
        // Comes last, puts the setting button into the column and returns the last page's index,
        // firstPage + 3.
        lastPage = plugin.BlueSetButton(deviceSettingsColumn, firstPage);
    }

    // Brings the stacks to where the setting button is reached in the real window, page 1 with row
    // 0, and shows them, since the tests check visibility and send real clicks.
    void showDeviceSettings()
    {
        pageStack->setCurrentIndex(1);
        buttonStack->setCurrentIndex(0);
        show();
    }

    // Only the current row and page are searched, the row first, because "취소" and "연결" are on
    // several rows. Visibility is not looked at here; navigation() checks it before each click.
    QPushButton *button(const QString &text) const
    {
        for (QWidget *w : {buttonStack->currentWidget(), pageStack->currentWidget()}) {
            for (QPushButton *b : w->findChildren<QPushButton *>()) {
                if (b->text() == text)
                    return b;
            }
        }
        return nullptr;
    }

    // -1 is no valid index, so a comparison made without load() fails.
    int lastPage = -1;
    int lastRow = -1;
};

// Walks the layout, not the list of children, so the texts come in the order in which the buttons
// are laid out. Items that are not push buttons are skipped.
QStringList buttonTexts(QWidget *row)
{
    QStringList texts;
    auto *box = row->layout();
    for (int i = 0; i < box->count(); ++i) {
        if (auto *b = qobject_cast<QPushButton *>(box->itemAt(i)->widget()))
            texts << b->text();
    }
    return texts;
}

} // namespace

// The tests share nothing but the pictures and the bus addresses: each makes its own Host. All but
// loadsAsPlugin() also make their own plug-in object from the class linked into the test, so no
// page or choice carries over from one data row to the next.
class tst_BluetoothSetup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void indices_data();
    void indices();
    void pages();
    void rows();
    void navigation_data();
    void navigation();
    void withoutBluetoothd_data();
    void withoutBluetoothd();
    void pinOnKeypad();
    void loadsAsPlugin();

private:
    // Working directory of the whole run, and also the folder in which the missing bus socket is
    // looked for. It has to outlive every test, hence a member.
    QTemporaryDir pictures;
};

void tst_BluetoothSetup::initTestCase()
{
    QVERIFY(pictures.isValid());
    QVERIFY(QDir(pictures.path()).mkdir(QStringLiteral("image")));
    for (const char *name : kPictures) {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(colourOf(QLatin1StringView(name)));
        // QImage::save takes the format from the file name's suffix, and the result is checked
        // because a missing picture would otherwise show up only as a wrong icon in a later test.
        QVERIFY(image.save(pictures.filePath(QStringLiteral("image/") + QLatin1StringView(name))));
    }
    // The plug-in loads its pictures from the working directory, as on the board.
    QVERIFY(QDir::setCurrent(pictures.path()));
    // Buses that are not there: no bluetoothd, no obexd, whatever this machine runs.
    const QByteArray none = "unix:path=" + QFile::encodeName(pictures.filePath(QStringLiteral("no-bus")));
    // Set before the first plug-in object exists, since a D-Bus connection takes its address from
    // the environment when it is opened.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", none);
    qputenv("DBUS_SESSION_BUS_ADDRESS", none);
}

void tst_BluetoothSetup::indices_data()
{
    QTest::addColumn<int>("firstPage");
    QTest::addColumn<int>("firstRow");
    // The same two starting points that the real window gives the plug-in, so its indices are
    // shown to follow what is already in the stacks and not to be fixed numbers.
    QTest::newRow("after the other three plug-ins") << 11 << 7;
    QTest::newRow("alone") << 6 << 2;
}

void tst_BluetoothSetup::indices()
{
    QFETCH(int, firstPage);
    QFETCH(int, firstRow);

    // Declared before the plug-in and so destroyed after it: the stacks still exist while the
    // plug-in goes. The other tests keep this order too.
    Host host(firstPage, firstRow);
    BluetoothSetupPlugin plugin;
    host.load(plugin);
    // From 11 and 7 this makes 15 pages and 11 rows, with 14 and 10 as the last indices.
    QCOMPARE(host.pageStack->count(), firstPage + 4);
    QCOMPARE(host.buttonStack->count(), firstRow + 4);
    QCOMPARE(host.lastPage, firstPage + 3);
    QCOMPARE(host.lastRow, firstRow + 3);

    // The setting button, last in the device settings column.
    QCOMPARE(host.deviceSettingsColumn->count(), 1);
    auto *setting = qobject_cast<NewPushButton *>(host.deviceSettingsColumn->itemAt(0)->widget());
    QVERIFY(setting);
    QCOMPARE(setting->text(), QStringLiteral("Bluetooth Setting"));
    QCOMPARE(setting->sizeHint(), QSize(100, 100));

    host.showDeviceSettings();
    // One click has to move both stacks; a row left behind would show the buttons of another page.
    QTest::mouseClick(setting, Qt::LeftButton);
    QCOMPARE(host.pageStack->currentIndex(), firstPage);
    QCOMPARE(host.buttonStack->currentIndex(), firstRow);
    QTest::mouseClick(host.button(QStringLiteral(" 신규 검색")), Qt::LeftButton);
    QCOMPARE(host.pageStack->currentIndex(), firstPage + 1);
    QCOMPARE(host.buttonStack->currentIndex(), firstRow + 1);
    // Called directly, since without bluetoothd no button leads to the PIN page. It is the fourth
    // page, so 11 + 3 = 14 with row 7 + 3 = 10.
    plugin.PinCodePage();
    QCOMPARE(host.pageStack->currentIndex(), firstPage + 3);
    QCOMPARE(host.buttonStack->currentIndex(), firstRow + 3);
}

void tst_BluetoothSetup::pages()
{
    Host host(11, 7);
    BluetoothSetupPlugin plugin;
    host.load(plugin);

    // The search page says "검색 중..." only while BlueZ searches.
    const QString titles[] = {QStringLiteral("Bluetooth 기기"), QStringLiteral("검색된 기기"),
                              QStringLiteral("등록된 기기 리스트"), QStringLiteral("PIN CODE")};
    // The detail text with no device chosen: the captions stay and their values are empty. Spaces
    // and line breaks are part of the comparison.
    const QString detail = QStringLiteral("\nBT Address : \n 기기 종류 : \n");
    // The pages are checked by position in their layout: title at 0, the list at 1, then the
    // detail text on pages 12 and 13 or the two choices on page 11. The PIN page differs from item
    // 1 on and is checked after the loop.
    for (int k = 0; k < 4; ++k) {
        QWidget *page = host.pageStack->widget(11 + k);
        auto *box = qobject_cast<QVBoxLayout *>(page->layout());
        QVERIFY(box);
        auto *title = qobject_cast<QLabel *>(box->itemAt(0)->widget());
        QVERIFY(title);
        QCOMPARE(title->text(), titles[k]);
        QCOMPARE(title->frameShape(), QFrame::Box);
        QCOMPARE(title->frameShadow(), QFrame::Sunken);
        QCOMPARE(title->lineWidth(), 1);
        // Tests the one flag, because the alignment may also hold a vertical part.
        QVERIFY(title->alignment() & Qt::AlignHCenter);

        if (k < 3) {
            auto *list = qobject_cast<QListWidget *>(box->itemAt(1)->widget());
            QVERIFY(list);
            QCOMPARE(list->count(), 0); // no sample rows
        }
        // The last item says what Bluetooth is doing.
        auto *status = qobject_cast<QLabel *>(box->itemAt(box->count() - 1)->widget());
        // Reached by count() - 1 because the pages do not all hold the same number of items.
        QVERIFY(status);
        QCOMPARE(status->text(), QStringLiteral("Bluetooth를 사용할 수 없습니다 (bluetoothd 없음)"));
        if (k == 1 || k == 2) {
            auto *label = qobject_cast<QLabel *>(box->itemAt(2)->widget());
            QVERIFY(label);
            QCOMPARE(label->text(), detail);
            QCOMPARE(label->frameShape(), QFrame::Box);
        }
    }

    // The device list's two choices.
    auto *choices = host.pageStack->widget(11)->layout()->itemAt(2)->layout();
    // Item 2 of the first page is a nested layout, not a widget, so it is asked for with layout().
    QVERIFY(choices);
    QCOMPARE(choices->count(), 2);
    auto *search = qobject_cast<QPushButton *>(choices->itemAt(0)->widget());
    auto *registered = qobject_cast<QPushButton *>(choices->itemAt(1)->widget());
    QCOMPARE(search->text(), QStringLiteral(" 신규 검색"));
    QCOMPARE(pictureOf(search->icon()), QStringLiteral("New.png"));
    QCOMPARE(registered->text(), QStringLiteral(" 등록기기 리스트"));
    QCOMPARE(pictureOf(registered->icon()), QStringLiteral("Haven.png"));
    for (QPushButton *b : {search, registered}) {
        QVERIFY(b->isFlat());
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
    }

    // The PIN page: caption, the keypad field, a stretch, the state.
    QLayout *pin = host.pageStack->widget(14)->layout();
    // Title, caption, field, stretch and state are items 0 to 4; the title and the state were
    // checked in the loop above.
    QCOMPARE(pin->count(), 5);
    QCOMPARE(qobject_cast<QLabel *>(pin->itemAt(1)->widget())->text(), QStringLiteral("PIN CODE : "));
    QVERIFY(qobject_cast<MyLineEdit *>(pin->itemAt(2)->widget()));
    // spacerItem() is null for a widget or a layout, so this tells the stretch from both.
    QVERIFY(pin->itemAt(3)->spacerItem());
}

void tst_BluetoothSetup::rows()
{
    Host host(11, 7);
    BluetoothSetupPlugin plugin;
    host.load(plugin);

    // Left to right, with the icons below in the same positions: on row 7 "등록" goes with "+.png".
    // A button added to a row needs an entry in both lists.
    const QStringList texts[] = {
        {"Main", "등록", "블루투스사용", "취소"},
        {"Main", "연결", "재검색", "취소"},
        {"Main", "연결", "신규검색", "취소"},
        {"Main", "연결", "취소"},
    };
    const QStringList icons[] = {
        {"Home.png", "+.png", "Blue.png", "Delete2.png"},
        {"Home.png", "Connect.png", "WorkgroupNetwork.png", "Delete2.png"},
        {"Home.png", "Connect.png", "New.png", "Delete2.png"},
        {"Home.png", "Connect.png", "Delete2.png"},
    };
    for (int k = 0; k < 4; ++k) {
        QWidget *row = host.buttonStack->widget(7 + k);
        auto *box = qobject_cast<QHBoxLayout *>(row->layout());
        QVERIFY(box);
        // No gaps and no margins: the buttons fill the row edge to edge.
        QCOMPARE(box->spacing(), 0);
        QCOMPARE(box->contentsMargins(), QMargins());
        QCOMPARE(buttonTexts(row), texts[k]);
        QStringList shown;
        for (int i = 0; i < box->count(); ++i) {
            auto *b = qobject_cast<QPushButton *>(box->itemAt(i)->widget());
            QVERIFY(b->isFlat());
            QCOMPARE(b->focusPolicy(), Qt::NoFocus);
            shown << pictureOf(b->icon());
        }
        // Whole lists are compared, so a right picture on the wrong button fails as well.
        QCOMPARE(shown, icons[k]);
    }
    auto *registerButton = host.buttonStack->widget(7)->findChild<QPushButton *>(QStringLiteral("bluetoothRegisterButton"));
    QVERIFY(registerButton);
    // Off from the start, before any page is shown, because there is no bluetoothd.
    QVERIFY(!registerButton->isEnabled());
}

void tst_BluetoothSetup::navigation_data()
{
    // Clicks from the device settings page, starting with "Bluetooth Setting"; the
    // plug-in's pages are 11 to 14 and its rows 7 to 10.
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("row");

    const QString search = QStringLiteral(" 신규 검색");
    const QString registered = QStringLiteral(" 등록기기 리스트");
    // The list is empty because navigation() itself clicks the setting button first in every case.
    QTest::newRow("setting button") << QStringList{} << 11 << 7;
    QTest::newRow("new search") << QStringList{search} << 12 << 8;
    QTest::newRow("registered devices") << QStringList{registered} << 13 << 9;
    // "연결" on the search row pairs the device chosen there: with none, it is off.
    QTest::newRow("connect on the search row with no device") << QStringList{search, "연결"} << 12 << 8;
    // On the later rows "취소" returns to the plug-in's first page; only on the first row does it
    // leave the plug-in, for page 1 with row 0.
    QTest::newRow("cancel on the search row") << QStringList{search, "취소"} << 11 << 7;
    QTest::newRow("cancel on the registered row") << QStringList{registered, "취소"} << 11 << 7;
    // "@pin": the PIN page as bluetoothd's PIN request or a chosen device opens it.
    QTest::newRow("cancel on the PIN row") << QStringList{"@pin", "취소"} << 11 << 7;
    QTest::newRow("cancel on the first row") << QStringList{"취소"} << 1 << 0;
    // "Main" leads to page 0 with row 0 from each of the four rows, whatever the depth.
    QTest::newRow("Main on the first row") << QStringList{"Main"} << 0 << 0;
    QTest::newRow("Main on the search row") << QStringList{search, "Main"} << 0 << 0;
    QTest::newRow("Main on the registered row") << QStringList{registered, "Main"} << 0 << 0;
    QTest::newRow("Main on the PIN row") << QStringList{"@pin", "Main"} << 0 << 0;
    QTest::newRow("connect on the registered row does nothing") << QStringList{registered, "연결"} << 13 << 9;
    QTest::newRow("connect on the PIN row with nothing to pair") << QStringList{"@pin", "연결"} << 14 << 10;
    // Both buttons are disabled, so the two clicks are swallowed and the page stays.
    QTest::newRow("power and register are off") << QStringList{"블루투스사용", "등록"} << 11 << 7;
    QTest::newRow("search again stays") << QStringList{search, "재검색"} << 12 << 8;
    QTest::newRow("new search on the registered row stays") << QStringList{registered, "신규검색"} << 13 << 9;
    // Goes 11, 12, 11, 13, 11, 12. Each text is looked up where the click before it led, so a
    // wrong step on the way fails too, not only a wrong end.
    QTest::newRow("back and forth") << QStringList{search, "취소", registered, "취소", search} << 12 << 8;
}

void tst_BluetoothSetup::navigation()
{
    QFETCH(QStringList, clicks);

    Host host(11, 7);
    BluetoothSetupPlugin plugin;
    host.load(plugin);
    host.showDeviceSettings();
    // Found by object name, as it lies in the host's column and not in a row or page of the
    // plug-in.
    QTest::mouseClick(host.window.findChild<NewPushButton *>(QStringLiteral("bluetoothSettingButton")), Qt::LeftButton);
    for (const QString &text : clicks) {
        if (text == QLatin1StringView("@pin")) {
            plugin.PinCodePage();
            continue;
        }
        QPushButton *b = host.button(text);
        QVERIFY2(b, qPrintable(QStringLiteral("no button \"%1\" on screen").arg(text)));
        // button() does not look at visibility, and a click sent to a hidden widget would say
        // nothing about what a user can reach.
        QVERIFY(b->isVisible());
        QTest::mouseClick(b, Qt::LeftButton);
    }
    QTEST(host.pageStack->currentIndex(), "page");
    QTEST(host.buttonStack->currentIndex(), "row");
}

void tst_BluetoothSetup::withoutBluetoothd_data()
{
    // Every button that would drive Bluetooth, on the page it is shown with.
    QTest::addColumn<QStringList>("path");   // clicks that lead to the row
    // Object names are needed because "연결" is the text of three different buttons.
    QTest::addColumn<QString>("button");     // object name
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("icon");

    QTest::newRow("use Bluetooth") << QStringList{} << "bluetoothUseButton" << "블루투스사용" << "Blue.png";
    QTest::newRow("register") << QStringList{} << "bluetoothRegisterButton" << "등록" << "+.png";
    QTest::newRow("search again") << QStringList{" 신규 검색"} << "bluetoothReSearchButton" << "재검색"
                                  << "WorkgroupNetwork.png";
    QTest::newRow("connect on the search row") << QStringList{" 신규 검색"} << "bluetoothSearchConnectButton"
                                               << "연결" << "Connect.png";
    QTest::newRow("new search") << QStringList{" 등록기기 리스트"} << "bluetoothNewSearchButton" << "신규검색"
                                << "New.png";
    QTest::newRow("connect on the registered row") << QStringList{" 등록기기 리스트"}
                                                   << "bluetoothRegisteredConnectButton" << "연결" << "Connect.png";
    // This one is on the page, not in the button row, and shares its picture with "취소"; the object
    // name tells them apart.
    QTest::newRow("delete") << QStringList{" 등록기기 리스트"} << "bluetoothDeleteButton" << "삭제" << "Delete2.png";
    QTest::newRow("connect on the PIN row") << QStringList{"@pin"} << "bluetoothPinConnectButton" << "연결"
                                            << "Connect.png";
}

void tst_BluetoothSetup::withoutBluetoothd()
{
    QFETCH(QStringList, path);
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(QString, icon);

    Host host(11, 7);
    BluetoothSetupPlugin plugin;
    host.load(plugin);
    host.showDeviceSettings();
    QTest::mouseClick(host.window.findChild<NewPushButton *>(QStringLiteral("bluetoothSettingButton")), Qt::LeftButton);
    for (const QString &step : path) {
        if (step == QLatin1StringView("@pin"))
            plugin.PinCodePage();
        else
            QTest::mouseClick(host.button(step), Qt::LeftButton);
    }
    // Remembered before the click, so the same check serves all four pages.
    const int page = host.pageStack->currentIndex();
    auto *shown = host.window.findChild<QPushButton *>(button);
    // Being visible also proves that the path led to the right page, since the search by name
    // covers the whole window.
    QVERIFY(shown && shown->isVisible());
    QVERIFY(!shown->isEnabled());
    // The click goes to a disabled button, so its text, its picture and the page must all be as
    // before.
    QTest::mouseClick(shown, Qt::LeftButton);
    QCOMPARE(shown->text(), text);
    QCOMPARE(pictureOf(shown->icon()), icon);
    QCOMPARE(host.pageStack->currentIndex(), page);
    const auto status = host.pageStack->currentWidget()->findChild<QLabel *>(QStringLiteral("bluetoothStatusLabel"));
    QCOMPARE(status->text(), QStringLiteral("Bluetooth를 사용할 수 없습니다 (bluetoothd 없음)"));

    // Receiving says why it cannot, and the stick chooser is off.
    auto *receive = host.window.findChild<QLabel *>(QStringLiteral("bluetoothReceiveLabel"));
    // Waits with the event loop running, since the text may come later than the page itself.
    QTRY_COMPARE(receive->text(), QStringLiteral("파일 받기를 사용할 수 없습니다 (obexd 없음)"));
    // With a folder on offer, the chooser cannot be off merely for want of a stick: it has to stay
    // off because nothing can be received.
    plugin.setStorageFolders({QStringLiteral("/media/usb0")});
    QVERIFY(!host.window.findChild<QWidget *>(QStringLiteral("bluetoothReceiveFolder"))->isEnabled());
}

void tst_BluetoothSetup::pinOnKeypad()
{
    Host host(11, 7);
    BluetoothSetupPlugin plugin;
    host.load(plugin);
    host.showDeviceSettings();
    QTest::mouseClick(host.window.findChild<NewPushButton *>(QStringLiteral("bluetoothSettingButton")), Qt::LeftButton);
    plugin.PinCodePage();

    auto *pin = host.window.findChild<MyLineEdit *>(QStringLiteral("bluetoothPinEdit"));
    QVERIFY(pin && pin->isVisible());
    // The click on the field is what opens the keypad; no key is sent to the field itself.
    QTest::mouseClick(pin, Qt::LeftButton);
    NumPad *pad = pin->keypad();
    QVERIFY(pad->isVisible());
    QCOMPARE(pad->windowTitle(), QStringLiteral("PIN CODE"));
    // In this mode a second press on the same key adds another digit, which the two zeros below
    // rely on.
    QCOMPARE(pad->mode(), KeypadLogic::Digits);
    // 1, 2, 3, 0, 0 and delete: digits, no multi-tap.
    for (const QPoint key : {QPoint(0, 0), QPoint(0, 1), QPoint(0, 2), QPoint(3, 0), QPoint(3, 0), QPoint(3, 2)})
        QTest::mouseClick(pad, Qt::LeftButton, {}, NumPad::keyRect(key.x(), key.y()).center());
    // Each point is a key's row and column: 1, 2, 3, 0, 0 make "12300", and the delete key at row
    // 3, column 2 takes off the last zero.
    QCOMPARE(pin->text(), QStringLiteral("1230"));

    // Leaving the page closes the keypad.
    QTest::mouseClick(host.button(QStringLiteral("취소")), Qt::LeftButton);
    QVERIFY(!pad->isVisible());
    // Closing the keypad this way keeps the digits already typed.
    QCOMPARE(pin->text(), QStringLiteral("1230"));
}

void tst_BluetoothSetup::loadsAsPlugin()
{
    // The metadata is read from the file without running the library, so a wrong interface or
    // class name is reported before anything is loaded.
    QPluginLoader loader(QStringLiteral(BLUETOOTH_PLUGIN_FILE));
    QCOMPARE(loader.metaData().value(QLatin1StringView("IID")).toString(),
             QStringLiteral("NALO.Pem.SetBlueInterface/1.0"));
    QCOMPARE(loader.metaData().value(QLatin1StringView("className")).toString(),
             QStringLiteral("BluetoothSetupPlugin"));
    // Loads the library and makes its root object, or returns null with the reason in
    // errorString(). The object belongs to the library and is not deleted with the loader, so it
    // outlives the Host below.
    QObject *root = loader.instance();
    QVERIFY2(root, qPrintable(loader.errorString()));
    // A cast to an interface goes by its IID string, so it works across the library border, where
    // the test knows nothing else of the object.
    QVERIFY(qobject_cast<SetBlueInterface *>(root));
    // The host finds the receiving side the same way.
    QVERIFY(qobject_cast<ReceptionSourceInterface *>(root));
    QVERIFY(qobject_cast<StorageFoldersInterface *>(root));
    QCOMPARE(root->metaObject()->className(), "BluetoothSetupPlugin");

    // The library's own copy of the class, driven through the interface alone.
    Host host(11, 7);
    host.load(*qobject_cast<SetBlueInterface *>(root));
    QCOMPARE(host.lastPage, 14);
    QCOMPARE(host.lastRow, 10);
    host.showDeviceSettings();
    auto *setting = qobject_cast<QPushButton *>(host.deviceSettingsColumn->itemAt(0)->widget());
    QVERIFY(setting);
    // Compared by class name because qobject_cast goes by the address of the meta-object, and the
    // library may carry its own copy of NewPushButton.
    QCOMPARE(setting->metaObject()->className(), "NewPushButton");
    QTest::mouseClick(setting, Qt::LeftButton);
    QCOMPARE(host.pageStack->currentIndex(), 11);
    QCOMPARE(host.buttonStack->currentIndex(), 7);
    // The library's copy finds no bluetoothd either: it runs in this process and sees the same bus
    // addresses.
    QVERIFY(!host.button(QStringLiteral("블루투스사용"))->isEnabled());
    QTest::mouseClick(host.button(QStringLiteral("취소")), Qt::LeftButton);
    QCOMPARE(host.pageStack->currentIndex(), 1);
    QCOMPARE(host.buttonStack->currentIndex(), 0);
}

QTEST_MAIN(tst_BluetoothSetup)
#include "tst_bluetoothsetup.moc"

// The Bluetooth plug-in against a stand-in bluetoothd and obexd on private buses,
// driven through its pages: devices and power, discovery, pairing through filehub's
// agent, removing devices, files pushed onto a real (tmpfs) stick, and the daemons
// going away.
#include "bluetoothsetupplugin.h"
#include "bluezclient.h"
#include "dbusbus.h"
#include "mockbluetooth.h"
#include "receivedfile.h"

#include "fakehost.h"
#include "receptioninterface.h"
#include "mylineedit.h"
#include "numpad.h"
#include "remakeinstance.h"

#include <QComboBox>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QPushButton>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kAdapter = QStringLiteral("/org/bluez/hci0");
const QString kDevice1 = QStringLiteral("org.bluez.Device1");
const QString kUnavailable = QStringLiteral("Bluetooth를 사용할 수 없습니다 (bluetoothd 없음)");
// The plug-in's four pages are expected from this stack index on: 11 for devices, 12 for the
// search, 13 for registered devices and 14 for the PIN. The helpers below take the offset k from 0
// to 3.
constexpr int kFirstPage = 11;
constexpr int kFirstRow = 7;
constexpr int kPhoneClass = 5898764;

// Plays the host window that the plug-in is loaded into, and finds widgets the way a user would:
// by what is visible and by the text on it.
struct Host : FakeHost
{
    Host()
        : FakeHost(kFirstPage, kFirstRow)
    {
    }

    void load(BluetoothSetupPlugin &plugin)
    {
        plugin.SetBlueWidget(pageStack);
        plugin.SetNewBlueWidget(pageStack);
        plugin.RegisterBlueWidget(pageStack);
        plugin.PinCodeWidget(pageStack);
        plugin.SetBluetoothButton(buttonStack, kFirstRow);
        plugin.SetBlueNewButton(buttonStack);
        plugin.SetBlueRegisterButton(buttonStack);
        plugin.SetBluePinButton(buttonStack);
        plugin.BlueSetButton(deviceSettingsColumn, kFirstPage);
        // Starts on a page and a button row that are not the plug-in's, so that the click in
        // startPlugin() causes a change of page that can be checked.
        pageStack->setCurrentIndex(1);
        buttonStack->setCurrentIndex(0);
        // The window must be shown, because button() skips widgets that are not visible.
        show();
    }

    QWidget *page(int k) const { return pageStack->widget(kFirstPage + k); }

    QPushButton *button(const QString &text) const
    {
        // Only the current button row and the current page are searched, the row first. Several
        // pages have a button with the same text, such as "연결", and this picks the one on screen.
        // Null means that no visible button has the text.
        for (QWidget *w : {buttonStack->currentWidget(), pageStack->currentWidget()}) {
            for (QPushButton *b : w->findChildren<QPushButton *>()) {
                if (b->text() == text && b->isVisible())
                    return b;
            }
        }
        return nullptr;
    }

    // The object names are the same on every page, so these three look inside page k. A search on
    // the whole window could return another page's widget.
    QListWidget *list(int k) const { return page(k)->findChild<QListWidget *>(QStringLiteral("bluetoothDeviceList")); }
    QString status(int k) const { return page(k)->findChild<QLabel *>(QStringLiteral("bluetoothStatusLabel"))->text(); }
    QString title(int k) const { return page(k)->findChild<QLabel *>(QStringLiteral("bluetoothTitleLabel"))->text(); }
};

QStringList texts(const QListWidget *list)
{
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
        shown << list->item(i)->text();
    return shown;
}

void touchItem(QListWidget *list, int row)
{
    // An item's rectangle is given in the viewport's coordinates, so the click has to go to the
    // viewport and not to the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

// Digits on the keypad of a PIN field, as a finger types them.
void typeDigits(MyLineEdit *edit, const QString &digits)
{
    // The field is clicked only while its keypad is not showing, so digits can be typed in several
    // calls. The keypad is fetched after the click because it may not exist before.
    if (!edit->keypad() || !edit->keypad()->isVisible())
        QTest::mouseClick(edit, Qt::LeftButton);
    NumPad *pad = edit->keypad();
    for (const QChar c : digits) {
        const int d = c.digitValue();
        // Here x is the row and y the column, as keyRect() expects. Digit 5 gives (4 / 3, 4 % 3),
        // row 1 and column 1; 0 sits apart in row 3, column 0.
        const QPoint key = d == 0 ? QPoint(3, 0) : QPoint((d - 1) / 3, (d - 1) % 3);
        QTest::mouseClick(pad, Qt::LeftButton, {}, NumPad::keyRect(key.x(), key.y()).center());
    }
}

// The strings of a structure a stand-in returned.
QStringList structFields(const QDBusMessage &reply)
{
    QStringList fields;
    // An error reply gives an empty list, and value(0) on that is an empty string. The tests can
    // therefore poll "no agent yet" without a separate error case.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return fields;
    const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
    arg.beginStructure();
    // Reads until the structure ends, so its length does not matter, but every field has to be a
    // string.
    while (!arg.atEnd()) {
        QString field;
        arg >> field;
        fields << field;
    }
    arg.endStructure();
    return fields;
}

// The host's transfer queue as the plug-in sees it: it records what it is told and
// answers an offer at once when asked to.
struct Listener : ReceptionListener
{
    // One call of incomingEnded(), kept whole so that a test can check how many ends came and what
    // each said.
    struct End
    {
        quint64 id;
        bool ok;
        QString savedPath;
        QString reason;
    };
    // Optional. It runs inside incomingOffered(), so an answer given here reaches the plug-in
    // before its own call to the listener has returned.
    std::function<void(const IncomingFile &)> onOffer;
    QList<IncomingFile> offers;
    QList<qint64> progress;
    QList<End> ends;

    void incomingOffered(const IncomingFile &file) override
    {
        offers << file;
        if (onOffer)
            onOffer(file);
    }
    void incomingProgress(quint64, qint64 bytesDone) override { progress << bytesDone; }
    void incomingEnded(quint64 id, bool ok, const QString &savedPath, const QString &reason) override
    {
        ends << End{id, ok, savedPath, reason};
    }
};

QString devicePath(const QString &address)
{
    // BlueZ's form of a device path: 11:22:33:44:55:01 becomes
    // /org/bluez/hci0/dev_11_22_33_44_55_01.
    return kAdapter + QStringLiteral("/dev_") + QString(address).replace(u':', u'_');
}

} // namespace

// The text must be a string literal, because it is joined to the failure messages at compile time.
// QVERIFY2 returns from the enclosing function when it fails, so the macro fits only functions
// that return void. Some labels begin with a space, which is part of the text to match.
#define CLICK(host, text)                                                                          \
    do {                                                                                           \
        QPushButton *b_ = (host).button(QStringLiteral(text));                                     \
        QVERIFY2(b_, "no button \"" text "\" on screen");                                          \
        QVERIFY2(b_->isEnabled(), "button \"" text "\" is disabled");                              \
        QTest::mouseClick(b_, Qt::LeftButton);                                                     \
    } while (false)

#define MOCK_OK(reply)                                                                             \
    do {                                                                                           \
        const QDBusMessage r_ = (reply);                                                           \
        QVERIFY2(r_.type() == QDBusMessage::ReplyMessage, qPrintable(r_.errorMessage()));          \
    } while (false)

class tst_BluetoothBluez : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void devicesAndPower();
    void discovery();
    void pairing_data();
    void pairing();
    void registeredDevices();
    void serviceAsked_data();
    void serviceAsked();
    void receive_data();
    void receive();
    void cancelledPushLeavesNothing();
    void hostDecides_data();
    void hostDecides();
    void hostCancels_data();
    void hostCancels();
    void agentsRefuseStrangers();
    void daemonsGoAway();
    void systemBusGoesAway();
    void busHangs_data();
    void busHangs();
    void names_data();
    void names();

private:
    // A device the stand-in bluetoothd knows; paired and trusted as asked.
    bool addDevice(const QString &address, const QString &name, bool paired, bool trusted);
    bool startPlugin();
    // A small tmpfs, the receiving stick, offered and chosen on the device page.
    bool mountStick(qint64 bytes);
    // Returns nothing because the test macros inside it leave with a plain return; a failure is
    // recorded in the running test.
    void chooseStick();
    QString pushState() const;
    // Field 0 is the agent's bus name, field 1 its object path and field 2 the capability it
    // registered with. The list is empty until an agent has registered, so tests wait for a
    // non-empty field 0.
    QStringList bluezAgent() { return structFields(mock->bluezMock(QStringLiteral("RegisteredAgent"))); }
    QStringList obexAgent() { return structFields(mock->obexMock(QStringLiteral("RegisteredAgent"))); }
    // Field 0 is how the push stands: "pending", "accepted", "refused", "cancelled" or "given up".
    // Field 1 holds the path to write to after an acceptance and the error name after a refusal.
    QStringList pushResult(const QVariant &transfer)
    {
        return structFields(mock->obexMock(QStringLiteral("PushResult"), {transfer}));
    }
    // A trusted phone, a 1 MiB stick chosen to receive on, obexd's agent registered.
    bool readyToReceive(const QString &address, const QString &name, bool trusted);
    // The phone at `address` starts pushing `name`; the transfer's path.
    QVariant push(const QString &address, const QString &name, quint64 size);
    // Hidden names are included on purpose: a temporary file left behind begins with a dot and
    // would otherwise go unnoticed.
    QStringList stickEntries() const
    {
        return QDir(stick).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    std::unique_ptr<MockBluetooth> mock;
    std::unique_ptr<Host> host;
    std::unique_ptr<BluetoothSetupPlugin> plugin;
    std::unique_ptr<QTemporaryDir> stickDir;
    // Set only while a tmpfs is mounted; cleanup() takes a non-empty value as the sign that it has
    // to unmount.
    QString stick;
};

void tst_BluetoothBluez::init()
{
    mock = std::make_unique<MockBluetooth>();
    QString error;
    QVERIFY2(mock->start(&error), qPrintable(error));
    MOCK_OK(mock->bluezMock(QStringLiteral("AddAdapter"), {QStringLiteral("hci0"), QStringLiteral("filehub")}));
}

void tst_BluetoothBluez::cleanup()
{
    // The order matters: the plug-in goes while its window and buses still exist, then the window.
    // The stick is unmounted before its temporary folder is deleted, since a mount point cannot be
    // removed. The buses go last, and with them the changed environment.
    plugin.reset();
    host.reset();
    if (!stick.isEmpty()) {
        QProcess::execute(QStringLiteral("/bin/umount"), {stick});
        stick.clear();
    }
    stickDir.reset();
    mock.reset();
}

bool tst_BluetoothBluez::addDevice(const QString &address, const QString &name, bool paired, bool trusted)
{
    // The device is created unpaired and untrusted; the steps below add to that. Any error reply
    // stops here with false, so a caller never goes on with a half-prepared device.
    if (mock->bluezMock(QStringLiteral("AddDevice"), {QStringLiteral("hci0"), address, name}).type()
        != QDBusMessage::ReplyMessage)
        return false;
    // Only paired devices get a class and, below, the phone icon. That is why the lists show "전화기"
    // for them and "알 수 없음" for the rest.
    if (paired
        && mock->bluezMock(QStringLiteral("PairDevice"), {QStringLiteral("hci0"), address, kPhoneClass}).type()
               != QDBusMessage::ReplyMessage)
        return false;
    // bluetoothd names the kind once it knows the device's class; the template leaves it out.
    if (paired
        && mock->bluez(devicePath(address), QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("UpdateProperties"),
                       {kDevice1, QVariantMap{{QStringLiteral("Icon"), QStringLiteral("phone")}}})
                   .type()
               != QDBusMessage::ReplyMessage)
        return false;
    // The third argument of Properties.Set is a D-Bus variant, so the bool must be wrapped in
    // QDBusVariant; a bare bool would be sent with another signature.
    if (trusted
        && mock->bluez(devicePath(address), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                       {kDevice1, QStringLiteral("Trusted"), QVariant::fromValue(QDBusVariant(true))})
                   .type()
               != QDBusMessage::ReplyMessage)
        return false;
    return true;
}

bool tst_BluetoothBluez::startPlugin()
{
    // Opens the plug-in the way a user does, with a click on its settings button. Returning from
    // here does not mean that devices are listed yet: they arrive over D-Bus, so callers wait for
    // them.
    host = std::make_unique<Host>();
    plugin = std::make_unique<BluetoothSetupPlugin>();
    host->load(*plugin);
    QTest::mouseClick(host->find<QPushButton>(QStringLiteral("bluetoothSettingButton")), Qt::LeftButton);
    return host->pageStack->currentIndex() == kFirstPage;
}

bool tst_BluetoothBluez::mountStick(qint64 bytes)
{
    stickDir = std::make_unique<QTemporaryDir>();
    const QString folder = stickDir->filePath(QStringLiteral("stick"));
    if (!QDir().mkpath(folder))
        return false;
    // A tmpfs is a real mount with a size limit of its own, so a full stick can be tested.
    // Mounting needs root, and callers turn the false result into that message.
    if (QProcess::execute(QStringLiteral("/bin/mount"),
                          {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=%1").arg(bytes), QStringLiteral("tmpfs"), folder})
        != 0)
        return false;
    // Stored only after the mount succeeded, so cleanup() never tries to unmount a plain folder.
    stick = folder;
    return true;
}

void tst_BluetoothBluez::chooseStick()
{
    plugin->setStorageFolders({stick});
    auto *box = host->find<QComboBox>(QStringLiteral("bluetoothReceiveFolder"));
    QVERIFY(box && box->isVisible());
    // The box can stay disabled for a while after the start, so this waits for it before choosing.
    QTRY_VERIFY(box->isEnabled());
    // One entry for the single stick offered and one more; Down and Return below pick the stick.
    QCOMPARE(box->count(), 2);
    QVERIFY(box->height() >= 48);
    QTest::mouseClick(box, Qt::LeftButton);
    QAbstractItemView *view = box->view();
    QTRY_VERIFY(view->isVisible());
    // The open list ignores a touch that comes too soon after it opened; keys do not wait.
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_VERIFY(!view->isVisible());
    // The label naming the stick confirms that the plug-in took the choice. Receiving tests push
    // only after this.
    QTRY_COMPARE(host->find<QLabel>(QStringLiteral("bluetoothReceiveLabel"))->text(),
                 QStringLiteral("파일 받기: ") + stick);
}

QString tst_BluetoothBluez::pushState() const
{
    // The newest push's row, first in the list.
    auto *list = host->page(0)->findChild<QListWidget *>(QStringLiteral("bluetoothPushList"));
    // A row appears some time after a push is made. "no rows" lets QTRY_COMPARE go on polling
    // instead of reaching into an empty list.
    if (!list || list->count() == 0)
        return QStringLiteral("no rows");
    auto *state = list->itemWidget(list->item(0))->findChild<QLabel *>(QStringLiteral("bluetoothPushState"));
    return state->text();
}

void tst_BluetoothBluez::devicesAndPower()
{
    QVERIFY(addDevice(QStringLiteral("11:22:33:44:55:01"), QStringLiteral("Phone A"), true, true));
    QVERIFY(addDevice(QStringLiteral("11:22:33:44:55:02"), QStringLiteral("Laptop B"), false, false));
    QVERIFY(startPlugin());

    // Paired devices on the device page and the registered page, the rest where a
    // search shows them; no sample rows.
    QTRY_COMPARE(texts(host->list(0)), QStringList{QStringLiteral("Phone A - 전화기")});
    QCOMPARE(texts(host->list(2)), QStringList{QStringLiteral("Phone A - 전화기")});
    QCOMPARE(texts(host->list(1)), QStringList{QStringLiteral("Laptop B - 알 수 없음 (신호 -79 dBm)")});
    QVERIFY(host->status(0).startsWith(QStringLiteral("Bluetooth 켜짐")));

    // The registered page's details.
    CLICK(*host, " 등록기기 리스트");
    // Touching the row selects the device, and the detail text is read right after, so it has to
    // be filled without another round trip.
    touchItem(host->list(2), 0);
    const QString details = host->page(2)->findChild<QLabel *>(QStringLiteral("bluetoothDetailLabel"))->text();
    QCOMPARE(details, QStringLiteral("\nBT Address : 11:22:33:44:55:01\n 기기 종류 : 전화기\n 상태 : 등록됨, 신뢰함, 연결 안 됨\n"));
    CLICK(*host, "취소");

    // The power button switches the adapter and shows what BlueZ reports.
    auto *use = host->find<QPushButton>(QStringLiteral("bluetoothUseButton"));
    QCOMPARE(use->text(), QStringLiteral("블루투스중지"));
    CLICK(*host, "블루투스중지");
    // The adapter's own property is checked first, then the button text. This shows that the click
    // really reached BlueZ and did not merely change the label.
    QTRY_COMPARE(mock->bluezProperty(kAdapter, QStringLiteral("org.bluez.Adapter1"), QStringLiteral("Powered")),
                 QVariant(false));
    QTRY_COMPARE(use->text(), QStringLiteral("블루투스사용"));
    QVERIFY(host->status(0).startsWith(QStringLiteral("Bluetooth 꺼짐")));
    QVERIFY(!host->find<QPushButton>(QStringLiteral("bluetoothReSearchButton"))->isEnabled());
    CLICK(*host, "블루투스사용");
    QTRY_COMPARE(use->text(), QStringLiteral("블루투스중지"));
    // No waiting here: the button changes back only when BlueZ reports the power as on, so the
    // property must already be true.
    QCOMPARE(mock->bluezProperty(kAdapter, QStringLiteral("org.bluez.Adapter1"), QStringLiteral("Powered")),
             QVariant(true));

    // Power switched elsewhere shows too.
    MOCK_OK(mock->bluez(kAdapter, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                        {QStringLiteral("org.bluez.Adapter1"), QStringLiteral("Powered"),
                         QVariant::fromValue(QDBusVariant(false))}));
    // This change did not come from the plug-in, so the text can follow only if the page listens
    // to the adapter's property changes.
    QTRY_COMPARE(use->text(), QStringLiteral("블루투스사용"));
}

void tst_BluetoothBluez::discovery()
{
    QVERIFY(startPlugin());
    QTRY_VERIFY(host->status(0).startsWith(QStringLiteral("Bluetooth 켜짐")));
    CLICK(*host, " 신규 검색");
    QCOMPARE(host->pageStack->currentIndex(), kFirstPage + 1);
    // The title changes once the search runs, so Discovering is compared right after it without
    // waiting.
    QTRY_COMPARE(host->title(1), QStringLiteral("검색 중..."));
    QCOMPARE(mock->bluezProperty(kAdapter, QStringLiteral("org.bluez.Adapter1"), QStringLiteral("Discovering")),
             QVariant(true));
    QVERIFY(host->button(QStringLiteral("검색중지")));

    // A device that appears while searching is listed with its signal strength.
    QVERIFY(addDevice(QStringLiteral("11:22:33:44:55:03"), QStringLiteral("Speaker C"), false, false));
    QTRY_COMPARE(texts(host->list(1)), QStringList{QStringLiteral("Speaker C - 알 수 없음 (신호 -79 dBm)")});
    // RSSI is a 16-bit signed value in BlueZ, hence qint16; a plain int would travel as another
    // D-Bus type. The row must change in place from -79 to -40 dBm, with no second row for the
    // same device.
    MOCK_OK(mock->bluez(devicePath(QStringLiteral("11:22:33:44:55:03")), QStringLiteral("org.freedesktop.DBus.Mock"),
                        QStringLiteral("UpdateProperties"),
                        {kDevice1, QVariantMap{{QStringLiteral("RSSI"), QVariant::fromValue(qint16(-40))}}}));
    QTRY_COMPARE(texts(host->list(1)), QStringList{QStringLiteral("Speaker C - 알 수 없음 (신호 -40 dBm)")});

    CLICK(*host, "검색중지");
    QTRY_COMPARE(host->title(1), QStringLiteral("검색된 기기"));
    QCOMPARE(mock->bluezProperty(kAdapter, QStringLiteral("org.bluez.Adapter1"), QStringLiteral("Discovering")),
             QVariant(false));
    // After a stop the button offers a repeated search, "재검색". A press on it brings the searching
    // title back, which the next part relies on.
    QVERIFY(host->button(QStringLiteral("재검색")));
    CLICK(*host, "재검색");
    QTRY_COMPARE(host->title(1), QStringLiteral("검색 중..."));

    // The registered row's search button follows the same search.
    CLICK(*host, "취소");
    // The search started above is still running while the page changes, so the stop button in this
    // other row acts on the same search. The search page's title shows it afterwards.
    CLICK(*host, " 등록기기 리스트");
    CLICK(*host, "검색중지");
    QTRY_VERIFY(host->button(QStringLiteral("신규검색")));
    QCOMPARE(host->title(1), QStringLiteral("검색된 기기"));

    // A search ends by itself (after 30 s on the appliance).
    plugin->findChild<BluezClient *>()->setDiscoveryLimit(1000);
    CLICK(*host, "신규검색");
    // With a limit of 1000 ms the button must first turn into the stop button and then back
    // without a click. Both changes fit into the default waiting time of QTRY_VERIFY.
    QTRY_VERIFY(host->button(QStringLiteral("검색중지")));
    QTRY_VERIFY(host->button(QStringLiteral("신규검색")));
    QCOMPARE(mock->bluezProperty(kAdapter, QStringLiteral("org.bluez.Adapter1"), QStringLiteral("Discovering")),
             QVariant(false));
}

void tst_BluetoothBluez::pairing_data()
{
    QTest::addColumn<QString>("method");     // how the stand-in asks
    QTest::addColumn<QString>("expected");   // the PIN or passkey it wants
    QTest::addColumn<uint>("passkey");       // the passkey it shows
    QTest::addColumn<QString>("before");     // typed before "연결"
    QTest::addColumn<QString>("after");      // typed when asked, then "연결" again
    QTest::addColumn<bool>("yes");           // the answer on the prompt
    QTest::addColumn<QString>("shown");      // what the prompt must show
    QTest::addColumn<QString>("answer");     // what the agent answered
    QTest::addColumn<bool>("paired");

    QTest::newRow("PIN typed first") << "pin" << "1234" << 0u << "1234" << "" << false << "" << "pin:1234" << true;
    QTest::newRow("PIN typed when asked") << "pin" << "5678" << 0u << "" << "5678" << false << "" << "pin:5678"
                                          << true;
    QTest::newRow("wrong PIN") << "pin" << "1234" << 0u << "9999" << "" << false << "" << "pin:9999" << false;
    // "@cancel" is no input but a signal to the test: it leaves the PIN page while the agent is
    // waiting for a PIN, and the agent must answer with Rejected.
    QTest::newRow("PIN page left when asked") << "pin" << "1234" << 0u << "" << "@cancel" << false << ""
                                              << "pin:error:org.bluez.Error.Rejected" << false;
    QTest::newRow("passkey typed when asked") << "passkey" << "123456" << 0u << "" << "123456" << false << ""
                                              << "passkey:123456" << true;
    // Passkey 42 has to be shown as "000042": it is padded to six digits so that it can be
    // compared with the phone's display.
    QTest::newRow("passkey confirmed") << "confirm" << "" << 42u << "" << "" << true << "000042" << "confirm:"
                                       << true;
    QTest::newRow("passkey refused") << "confirm" << "" << 42u << "" << "" << false << "000042"
                                     << "confirm:error:org.bluez.Error.Rejected" << false;
    QTest::newRow("pairing allowed") << "authorize" << "" << 0u << "" << "" << true << "Phone D 기기를 등록할까요?"
                                     << "authorize:" << true;
    QTest::newRow("pairing refused") << "authorize" << "" << 0u << "" << "" << false << "Phone D 기기를 등록할까요?"
                                     << "authorize:error:org.bluez.Error.Rejected" << false;
    // For the display methods the agent only shows a number and answers at once. The pairing ends
    // when the test completes it on the phone's side.
    QTest::newRow("passkey shown for the phone") << "display" << "" << 987654u << "" << "" << true << "987654"
                                                 << "display:shown" << true;
    QTest::newRow("PIN shown for the phone") << "displaypin" << "4321" << 0u << "" << "" << true
                                             << "PIN 코드 4321" << "displaypin:shown" << true;
}

void tst_BluetoothBluez::pairing()
{
    QFETCH(QString, method);
    QFETCH(QString, expected);
    QFETCH(uint, passkey);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(bool, yes);
    QFETCH(QString, shown);
    QFETCH(QString, answer);
    QFETCH(bool, paired);

    const QString address = QStringLiteral("11:22:33:44:55:04");
    const QString path = devicePath(address);
    QVERIFY(addDevice(address, QStringLiteral("Phone D"), false, false));
    MOCK_OK(mock->bluezMock(QStringLiteral("SetPairing"), {method, expected, passkey}));
    QVERIFY(startPlugin());
    // filehub's agent, registered as the keyboard-and-display kind.
    QTRY_VERIFY(!bluezAgent().value(0).isEmpty());

    CLICK(*host, " 신규 검색");
    // The device has to be listed and touched first, because "연결" acts on the selected row.
    QTRY_COMPARE(host->list(1)->count(), 1);
    touchItem(host->list(1), 0);
    CLICK(*host, "연결");
    QCOMPARE(host->pageStack->currentIndex(), kFirstPage + 3);
    auto *pin = host->find<MyLineEdit>(QStringLiteral("bluetoothPinEdit"));
    // A PIN typed before "연결" is kept for the agent: in such rows no second request appears on the
    // page.
    if (!before.isEmpty())
        typeDigits(pin, before);
    CLICK(*host, "연결");

    if (!after.isEmpty()) {
        // With no PIN typed beforehand, the agent's request shows up as this status text. The
        // D-Bus call stays open until the user presses "연결" again or leaves.
        QTRY_VERIFY2(host->status(3).contains(QStringLiteral("입력하고 '연결'을 누르세요")), qPrintable(host->status(3)));
        if (after == QLatin1StringView("@cancel")) {
            CLICK(*host, "취소");
            // Leaving the PIN page leads back to the device page at once; the rejection the agent
            // sends is checked further down.
            QCOMPARE(host->pageStack->currentIndex(), kFirstPage);
        } else {
            typeDigits(pin, after);
            CLICK(*host, "연결");
        }
    }
    if (method == QLatin1StringView("confirm") || method == QLatin1StringView("authorize")) {
        // The prompt may not exist before the first question, so the test waits until it can be
        // found and only then keeps a pointer to it.
        QTRY_VERIFY(host->find<QWidget>(QStringLiteral("bluetoothPairingPrompt")));
        auto *prompt = host->find<QWidget>(QStringLiteral("bluetoothPairingPrompt"));
        QTRY_VERIFY(prompt->isVisible());
        const QString text = prompt->findChild<QLabel *>(QStringLiteral("bluetoothPairingText"))->text();
        QVERIFY2(text.contains(shown), qPrintable(text));
        // The whole prompt has to fit inside the window, or its buttons could not be touched.
        QVERIFY(prompt->geometry().bottom() < host->window.height());
        // The rest of the window still works while the question is up.
        CLICK(*host, "취소");
        // Leaving the PIN page does not answer the question: the prompt stays up and the pairing
        // waits for one of its buttons.
        QCOMPARE(host->pageStack->currentIndex(), kFirstPage);
        QVERIFY(prompt->isVisible());
        auto *button = prompt->findChild<QPushButton *>(yes ? QStringLiteral("bluetoothPairingYes")
                                                            : QStringLiteral("bluetoothPairingNo"));
        QVERIFY(button->height() >= 48);
        QTest::mouseClick(button, Qt::LeftButton);
        // Either button hides the prompt directly, without waiting for BlueZ to report the result.
        QVERIFY(!prompt->isVisible());
    } else if (method.startsWith(QLatin1StringView("display"))) {
        // Shown until the phone's side is done; the pairing ends with it.
        QTRY_VERIFY(host->find<QWidget>(QStringLiteral("bluetoothPairingPrompt")));
        auto *prompt = host->find<QWidget>(QStringLiteral("bluetoothPairingPrompt"));
        QTRY_VERIFY(prompt->isVisible());
        const QString text = prompt->findChild<QLabel *>(QStringLiteral("bluetoothPairingText"))->text();
        QVERIFY2(text.contains(shown), qPrintable(text));
        // A shown number needs no decision, so there is an OK button and no yes or no.
        QVERIFY(prompt->findChild<QPushButton *>(QStringLiteral("bluetoothPairingOk"))->isVisible());
        QVERIFY(!prompt->findChild<QPushButton *>(QStringLiteral("bluetoothPairingYes"))->isVisible());
        // The agent must have answered before the pairing is completed. That way the prompt is
        // seen to outlast the answer and to go away only when the pairing ends.
        QTRY_COMPARE(mock->bluezMock(QStringLiteral("PairingAnswers")).arguments().value(0).toStringList(),
                     QStringList{answer});
        MOCK_OK(mock->bluezMock(QStringLiteral("CompletePairing")));
        QTRY_VERIFY(!prompt->isVisible());
    }

    // The list must hold exactly one answer, so a second question or a repeated reply would fail
    // here. This holds for every method, including the rows answered without a prompt.
    QTRY_COMPARE(mock->bluezMock(QStringLiteral("PairingAnswers")).arguments().value(0).toStringList(),
                 QStringList{answer});
    if (paired) {
        // Trusted is set by the plug-in after the pairing succeeded, so it is waited for; by then
        // Paired must already be true.
        QTRY_COMPARE(mock->bluezProperty(path, kDevice1, QStringLiteral("Trusted")), QVariant(true));
        QCOMPARE(mock->bluezProperty(path, kDevice1, QStringLiteral("Paired")), QVariant(true));
        QTRY_COMPARE(texts(host->list(2)), QStringList{QStringLiteral("Phone D - 전화기")});
        QVERIFY2(host->status(0).contains(QStringLiteral("등록되었습니다: Phone D")), qPrintable(host->status(0)));
    } else {
        // A failed pairing shows its message on the device page, and the device stays out of the
        // registered list.
        QTRY_VERIFY2(host->status(0).contains(QStringLiteral("등록 실패: Phone D")), qPrintable(host->status(0)));
        QCOMPARE(mock->bluezProperty(path, kDevice1, QStringLiteral("Paired")), QVariant(false));
        QCOMPARE(host->list(2)->count(), 0);
    }
}

void tst_BluetoothBluez::registeredDevices()
{
    const QString address = QStringLiteral("11:22:33:44:55:05");
    // Paired but not trusted: the one state in which "등록" has something to do for a device that is
    // already listed.
    QVERIFY(addDevice(address, QStringLiteral("Phone F"), true, false));
    QVERIFY(startPlugin());
    QTRY_COMPARE(host->list(0)->count(), 1);

    // "등록" trusts a paired device that is not trusted yet.
    auto *registerButton = host->find<QPushButton>(QStringLiteral("bluetoothRegisterButton"));
    touchItem(host->list(0), 0);
    QVERIFY(registerButton->isEnabled());
    CLICK(*host, "등록");
    QTRY_COMPARE(mock->bluezProperty(devicePath(address), kDevice1, QStringLiteral("Trusted")), QVariant(true));
    // The button goes off by itself once the Trusted change comes back, though the row stays
    // selected.
    QTRY_VERIFY(!registerButton->isEnabled());

    // "연결" connects the registered device, "삭제" removes it from BlueZ.
    CLICK(*host, " 등록기기 리스트");
    auto *remove = host->find<QPushButton>(QStringLiteral("bluetoothDeleteButton"));
    QVERIFY(remove->height() >= 48);
    touchItem(host->list(2), 0);
    CLICK(*host, "연결");
    // Waits for the detail text of the selected device, which shows that the connected state is
    // reported back to the page.
    QTRY_VERIFY(host->page(2)->findChild<QLabel *>(QStringLiteral("bluetoothDetailLabel"))->text().contains(
        QStringLiteral("신뢰함, 연결됨")));
    CLICK(*host, "삭제");
    QTRY_COMPARE(host->list(2)->count(), 0);
    // Both lists drop the device together, so only the first one is waited for.
    QCOMPARE(host->list(0)->count(), 0);
    // The object is gone, so Get returns an error, which bluezProperty() turns into an invalid
    // QVariant. A device that was merely unpaired would still return false here.
    QVERIFY(!mock->bluezProperty(devicePath(address), kDevice1, QStringLiteral("Paired")).isValid());
    // With nothing selected any more, the delete button must be off.
    QVERIFY(!remove->isEnabled());
}

void tst_BluetoothBluez::serviceAsked_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("answer");
    const QString uuid = QStringLiteral("0000110a-0000-1000-8000-00805f9b34fb");
    QTest::newRow("allowed") << true << QStringLiteral("service:") + uuid;
    QTest::newRow("refused") << false << QStringLiteral("service:error:org.bluez.Error.Rejected");
}

void tst_BluetoothBluez::serviceAsked()
{
    QFETCH(bool, yes);
    QFETCH(QString, answer);
    const QString address = QStringLiteral("11:22:33:44:55:0B");
    QVERIFY(addDevice(address, QStringLiteral("Phone L"), true, true));
    QVERIFY(startPlugin());
    QTRY_VERIFY(!bluezAgent().value(0).isEmpty());
    // The device goes as a D-Bus object path, not as a string, to match the argument type. The
    // call returns before the question is answered, which it must, as this thread is blocked until
    // then and could not show the prompt.
    MOCK_OK(mock->bluezMock(QStringLiteral("AskService"),
                            {QVariant::fromValue(QDBusObjectPath(devicePath(address))),
                             QStringLiteral("0000110a-0000-1000-8000-00805f9b34fb")}));
    QTRY_VERIFY(host->find<QWidget>(QStringLiteral("bluetoothPairingPrompt")));
    auto *prompt = host->find<QWidget>(QStringLiteral("bluetoothPairingPrompt"));
    QTRY_VERIFY(prompt->isVisible());
    // The question has to name the device, so that the user knows who is asking.
    QVERIFY(prompt->findChild<QLabel *>(QStringLiteral("bluetoothPairingText"))->text().startsWith(QStringLiteral("Phone L")));
    QTest::mouseClick(prompt->findChild<QPushButton *>(yes ? QStringLiteral("bluetoothPairingYes")
                                                           : QStringLiteral("bluetoothPairingNo")),
                      Qt::LeftButton);
    QTRY_COMPARE(mock->bluezMock(QStringLiteral("PairingAnswers")).arguments().value(0).toStringList(),
                 QStringList{answer});
}

void tst_BluetoothBluez::receive_data()
{
    QTest::addColumn<bool>("paired");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("choose");       // a receiving stick is chosen
    QTest::addColumn<qint64>("size");       // announced and sent
    QTest::addColumn<bool>("nameTaken");    // the stick has a photo.jpg already
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("savedAs");

    QTest::newRow("trusted device") << true << true << true << qint64(3000) << false << "완료" << "photo.jpg";
    // The stick already has photo.jpg, so the new file must become "photo (2).jpg" and the old one
    // stay as it was.
    QTest::newRow("name taken") << true << true << true << qint64(3000) << true << "완료" << "photo (2).jpg";
    // An empty file sends no data at all, so it covers the way from accepted to finished without
    // any progress.
    QTest::newRow("empty file") << true << true << true << qint64(0) << false << "완료" << "photo.jpg";
    QTest::newRow("paired, not trusted") << true << false << true << qint64(3000) << false
                                         << "실패: 등록되지 않은 기기" << "";
    QTest::newRow("unknown device") << false << false << true << qint64(3000) << false
                                    << "실패: 등록되지 않은 기기" << "";
    QTest::newRow("no stick chosen") << true << true << false << qint64(3000) << false
                                     << "실패: 받을 위치가 없음" << "";
    // 4 << 20 is 4 MiB, announced to a stick of 1 MiB. The refusal must come from the announced
    // size, before a byte is sent.
    QTest::newRow("larger than the free space") << true << true << true << qint64(4 << 20) << false
                                                << "실패: 공간 부족" << "";
}

void tst_BluetoothBluez::receive()
{
    QFETCH(bool, paired);
    QFETCH(bool, trusted);
    QFETCH(bool, choose);
    QFETCH(qint64, size);
    QFETCH(bool, nameTaken);
    QFETCH(QString, state);
    QFETCH(QString, savedAs);

    const QString address = QStringLiteral("11:22:33:44:55:06");
    QVERIFY(addDevice(address, QStringLiteral("Phone G"), paired, trusted));
    QVERIFY2(mountStick(1 << 20), "cannot mount a tmpfs (root needed)");
    // Puts the user's own file on the stick before the plug-in starts; its three bytes are
    // compared again at the end.
    if (nameTaken) {
        QFile own(stick + QStringLiteral("/photo.jpg"));
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.write("own");
    }
    QVERIFY(startPlugin());
    // Waiting for the list makes sure that the plug-in has read the devices and knows the sender.
    // A push made earlier could be refused for the wrong reason.
    QTRY_COMPARE(host->list(0)->count(), paired ? 1 : 0);
    // In both cases the stick is offered. Without a choice nothing may be received, even though a
    // stick is there.
    if (choose)
        chooseStick();
    else
        plugin->setStorageFolders({stick});
    QTRY_VERIFY(!obexAgent().value(0).isEmpty());

    const QDBusMessage pushed = mock->obexMock(QStringLiteral("Push"), {address, QStringLiteral("photo.jpg"),
                                                                         QVariant::fromValue(quint64(size))});
    MOCK_OK(pushed);
    const QVariant transfer = QVariant::fromValue(pushed.arguments().value(0).value<QDBusObjectPath>());
    auto result = [&] { return pushResult(transfer); };
    QTRY_VERIFY(result().value(0) != QLatin1StringView("pending"));

    const QStringList before = nameTaken ? QStringList{QStringLiteral("photo.jpg")} : QStringList{};
    auto entries = [&] {
        return QDir(stick).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    };
    if (savedAs.isEmpty()) {
        QCOMPARE(result(), (QStringList{QStringLiteral("refused"), QStringLiteral("org.bluez.obex.Error.Rejected")}));
        QTRY_COMPARE(pushState(), state);
        // A refused push must leave the stick exactly as it was, without a temporary file; hidden
        // names are listed too.
        QCOMPARE(entries(), before);
        return;
    }

    // obexd writes into a hidden temporary name on the stick.
    QCOMPARE(result().value(0), QStringLiteral("accepted"));
    const QFileInfo temporary(result().value(1));
    // The temporary file lies in the same folder as the final one, so it can get its final name by
    // a rename on the same stick.
    QCOMPARE(temporary.absolutePath(), stick);
    QVERIFY(temporary.fileName().startsWith(u'.'));
    // Accepted but without data so far, the row reads "대기 중"; it changes to "받는 중" with the first
    // bytes.
    QTRY_COMPARE(pushState(), QStringLiteral("대기 중"));
    auto *bar = host->page(0)->findChild<QProgressBar *>(QStringLiteral("bluetoothPushBar"));
    if (size > 0) {
        // The amounts add up: 1000 of 3000 bytes first, which the bar shows as 33, then the other
        // 2000. Nothing is sent for an empty file.
        MOCK_OK(mock->obexMock(QStringLiteral("Send"), {transfer,
                                                       QVariant::fromValue(quint64(size / 3))}));
        QTRY_COMPARE(pushState(), QStringLiteral("받는 중"));
        QTRY_COMPARE(bar->value(), 33);
        MOCK_OK(mock->obexMock(QStringLiteral("Send"), {transfer,
                                                       QVariant::fromValue(quint64(size - size / 3))}));
    }
    // All bytes have arrived, but obexd has not reported the end, so the final name must not exist
    // yet. Otherwise someone could take an unfinished file for a whole one.
    QVERIFY(!QFile::exists(stick + u'/' + savedAs));
    MOCK_OK(mock->obexMock(QStringLiteral("Complete"), {transfer}));
    QTRY_COMPARE(pushState(), state);
    // This holds for the empty file too, where a percentage worked out from 0 of 0 bytes would
    // have no meaning.
    QCOMPARE(bar->value(), 100);
    QStringList after = before;
    after << savedAs;
    // The folder is read sorted by name, while the new file was appended last, so the expected
    // list has to be sorted as well.
    after.sort();
    QCOMPARE(entries(), after);
    QCOMPARE(QFileInfo(stick + u'/' + savedAs).size(), size);
    if (nameTaken) {
        QFile own(stick + QStringLiteral("/photo.jpg"));
        QVERIFY(own.open(QIODevice::ReadOnly));
        QCOMPARE(own.readAll(), QByteArray("own"));
    }
    // A finished push can no longer be cancelled, so its button is hidden.
    QVERIFY(!host->page(0)->findChild<QPushButton *>(QStringLiteral("bluetoothPushCancel"))->isVisible());
}

void tst_BluetoothBluez::cancelledPushLeavesNothing()
{
    const QString address = QStringLiteral("11:22:33:44:55:07");
    QVERIFY(addDevice(address, QStringLiteral("Phone H"), true, true));
    QVERIFY2(mountStick(1 << 20), "cannot mount a tmpfs (root needed)");
    QVERIFY(startPlugin());
    QTRY_COMPARE(host->list(0)->count(), 1);
    chooseStick();
    QTRY_VERIFY(!obexAgent().value(0).isEmpty());
    const QDBusMessage pushed = mock->obexMock(QStringLiteral("Push"), {address, QStringLiteral("movie.mp4"),
                                                                         QVariant::fromValue(quint64(9000))});
    MOCK_OK(pushed);
    const QVariant transfer = QVariant::fromValue(pushed.arguments().value(0).value<QDBusObjectPath>());
    QTRY_COMPARE(pushState(), QStringLiteral("대기 중"));
    // 4000 of 9000 bytes, so the cancel meets a transfer that has already written part of its
    // file.
    MOCK_OK(mock->obexMock(QStringLiteral("Send"), {transfer, QVariant::fromValue(quint64(4000))}));
    QTRY_COMPARE(pushState(), QStringLiteral("받는 중"));

    auto *cancel = host->page(0)->findChild<QPushButton *>(QStringLiteral("bluetoothPushCancel"));
    QVERIFY(cancel->isVisible());
    QVERIFY(cancel->height() >= 48);
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Three results are waited for one by one: the row on the page, the transfer in obexd and the
    // stick, from which the temporary file must be gone.
    QTRY_COMPARE(pushState(), QStringLiteral("실패: 취소됨"));
    QTRY_COMPARE(pushResult(transfer).value(0), QStringLiteral("cancelled"));
    QTRY_COMPARE(QDir(stick).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
    QVERIFY(!cancel->isVisible());

    // A stick that goes away while a push arrives takes the push with it.
    const QDBusMessage again = mock->obexMock(QStringLiteral("Push"), {address, QStringLiteral("movie2.mp4"),
                                                                        QVariant::fromValue(quint64(9000))});
    MOCK_OK(again);
    QTRY_COMPARE(pushState(), QStringLiteral("대기 중"));
    // The temporary file is there from the moment of acceptance, before any data, so this case
    // also has something to clear away.
    QCOMPARE(QDir(stick).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
    // Tells the plug-in that no storage is left. The tmpfs itself stays mounted, which lets the
    // test look for leftovers afterwards.
    plugin->setStorageFolders({});
    QTRY_COMPARE(pushState(), QStringLiteral("실패: 받을 위치가 빠졌음"));
    // No waiting: once the row reports the failure, the temporary file must already be gone.
    QCOMPARE(QDir(stick).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
    QCOMPARE(host->find<QLabel>(QStringLiteral("bluetoothReceiveLabel"))->text(),
             QStringLiteral("파일 받기: 연결된 USB 저장장치가 없습니다"));
    // The failed pushes both stay in the list, the newest first.
    QCOMPARE(host->page(0)->findChild<QListWidget *>(QStringLiteral("bluetoothPushList"))->count(), 2);
}

bool tst_BluetoothBluez::readyToReceive(const QString &address, const QString &name, bool trusted)
{
    // The device is added before the plug-in starts, so it comes with the first device list. The
    // first step that fails ends the chain with false.
    if (!addDevice(address, name, true, trusted) || !mountStick(1 << 20) || !startPlugin())
        return false;
    // The senders the receiver trusts come with the device list.
    if (!QTest::qWaitFor([&] { return host->list(0)->count() == 1; }))
        return false;
    chooseStick();
    return QTest::qWaitFor([&] { return !obexAgent().value(0).isEmpty(); });
}

QVariant tst_BluetoothBluez::push(const QString &address, const QString &name, quint64 size)
{
    const QDBusMessage pushed = mock->obexMock(QStringLiteral("Push"), {address, name, QVariant::fromValue(size)});
    // A failed call gives an invalid QVariant, which callers check before they use the transfer.
    if (pushed.type() != QDBusMessage::ReplyMessage)
        return {};
    return QVariant::fromValue(pushed.arguments().value(0).value<QDBusObjectPath>());
}

void tst_BluetoothBluez::hostDecides_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("host");      // what the host does with the offer
    QTest::addColumn<bool>("offered");      // the offer reaches the host
    QTest::addColumn<QString>("refusal");   // what obexd is told; empty: accepted
    QTest::addColumn<QString>("ended");     // what the host hears at the end; empty: nothing
    QTest::addColumn<QString>("state");     // the device page's row

    QTest::newRow("accepted at once") << true << "accept at once" << true << "" << "ok" << "완료";
    QTest::newRow("accepted later") << true << "accept later" << true << "" << "ok" << "완료";
    // A host that refuses an offer itself hears no end for it, so "ended" is empty although the
    // push failed.
    QTest::newRow("refused by the host") << true << "refuse" << true << "대기열이 거부함" << ""
                                         << "실패: 대기열이 거부함";
    // Here the host never answered, so it has to be told that the offer is over. The same reason
    // goes to obexd, the host and the page.
    QTest::newRow("host silent") << true << "silent" << true << "응답 시간 초과" << "응답 시간 초과"
                                 << "실패: 응답 시간 초과";
    // The sender is checked before the host is asked, so even a host that would accept at once
    // never sees this offer.
    QTest::newRow("untrusted sender") << false << "accept at once" << false << "등록되지 않은 기기" << ""
                                      << "실패: 등록되지 않은 기기";
    // The plug-in decides by itself again.
    QTest::newRow("listener withdrawn") << true << "withdraw" << false << "" << "" << "완료";
}

void tst_BluetoothBluez::hostDecides()
{
    QFETCH(bool, trusted);
    QFETCH(QString, host);
    QFETCH(bool, offered);
    QFETCH(QString, refusal);
    QFETCH(QString, ended);
    QFETCH(QString, state);

    const QString address = QStringLiteral("11:22:33:44:55:0C");
    QVERIFY(readyToReceive(address, QStringLiteral("Phone M"), trusted));
    Listener listener;
    // Set after readyToReceive(), with the folder chosen and the agent registered, and before the
    // push, so the listener sees every offer of this test.
    plugin->setReceptionListener(&listener);
    if (host == QLatin1StringView("accept at once"))
        listener.onOffer = [this](const IncomingFile &file) { plugin->answerIncoming(file.id, true, {}); };
    else if (host == QLatin1StringView("silent"))
        plugin->setHostAnswerLimit(300);
    else if (host == QLatin1StringView("withdraw"))
        plugin->setReceptionListener(nullptr);

    const qint64 size = 3000;
    const QVariant transfer = push(address, QStringLiteral("photo.jpg"), size);
    QVERIFY(transfer.isValid());
    if (offered) {
        QTRY_COMPARE(listener.offers.size(), 1);
        const IncomingFile file = listener.offers.at(0);
        QCOMPARE(file.name, QStringLiteral("photo.jpg"));
        QCOMPARE(file.sender, QStringLiteral("Phone M"));
        // The offer carries what the sender announced plus the plug-in's own knowledge: the
        // device's name instead of its address, and the stick chosen on the page.
        QCOMPARE(file.size, size);
        QCOMPARE(file.targetFolder, stick);
        if (host == QLatin1StringView("accept later") || host == QLatin1StringView("refuse")) {
            // obexd waits for the host: nothing is on the stick yet.
            QCOMPARE(pushResult(transfer).value(0), QStringLiteral("pending"));
            QCOMPARE(stickEntries(), QStringList{});
            // One call serves both rows: "accept later" passes true with an empty reason, "refuse"
            // passes false with the text that obexd must receive.
            plugin->answerIncoming(file.id, host == QLatin1StringView("accept later"), refusal);
        }
    }
    QTRY_VERIFY(pushResult(transfer).value(0) != QLatin1StringView("pending"));

    if (!refusal.isEmpty()) {
        QCOMPARE(pushResult(transfer),
                 (QStringList{QStringLiteral("refused"), QStringLiteral("org.bluez.obex.Error.Rejected")}));
        QCOMPARE(mock->obexMock(QStringLiteral("RefusalText"), {transfer}).arguments().value(0).toString(), refusal);
        QTRY_COMPARE(pushState(), state);
        QCOMPARE(stickEntries(), QStringList{});
        // One end for the silent host and none for the other refusals. An end for an offer the
        // host never saw, or had refused itself, would be counted here.
        QCOMPARE(listener.ends.size(), ended.isEmpty() ? 0 : 1);
        if (!ended.isEmpty()) {
            QCOMPARE(listener.ends.at(0).id, listener.offers.at(0).id);
            QVERIFY(!listener.ends.at(0).ok);
            QCOMPARE(listener.ends.at(0).reason, ended);
        }
        if (!offered)
            QCOMPARE(listener.offers.size(), 0);
        return;
    }

    QCOMPARE(pushResult(transfer).value(0), QStringLiteral("accepted"));
    // 3000 bytes in two steps, 1000 and then 2000, so that there is at least one progress report
    // before the end.
    MOCK_OK(mock->obexMock(QStringLiteral("Send"), {transfer, QVariant::fromValue(quint64(size / 3))}));
    QTRY_COMPARE(pushState(), QStringLiteral("받는 중"));
    MOCK_OK(mock->obexMock(QStringLiteral("Send"), {transfer, QVariant::fromValue(quint64(size - size / 3))}));
    MOCK_OK(mock->obexMock(QStringLiteral("Complete"), {transfer}));
    QTRY_COMPARE(pushState(), state);
    QCOMPARE(stickEntries(), QStringList{QStringLiteral("photo.jpg")});
    QCOMPARE(QFileInfo(stick + QStringLiteral("/photo.jpg")).size(), size);
    // With the listener withdrawn the file still arrives, and the withdrawn object must have heard
    // nothing.
    if (!offered) {
        QCOMPARE(listener.offers.size(), 0);
        QCOMPARE(listener.ends.size(), 0);
        return;
    }
    QTRY_COMPARE(listener.ends.size(), 1);
    QCOMPARE(listener.ends.at(0).id, listener.offers.at(0).id);
    QVERIFY(listener.ends.at(0).ok);
    // The host is given the final path, not the temporary one.
    QCOMPARE(listener.ends.at(0).savedPath, stick + QStringLiteral("/photo.jpg"));
    // Only the report of the first 1000 bytes is required; other reports may come before or after
    // it.
    QVERIFY(listener.progress.contains(size / 3));
}

void tst_BluetoothBluez::hostCancels_data()
{
    QTest::addColumn<QString>("who");     // "host", "page" (its own cancel button) or "sender"
    QTest::addColumn<bool>("answered");   // the host accepted before the end
    QTest::addColumn<QString>("obexd");   // how obexd's transfer ends
    QTest::addColumn<QString>("reason");  // what the host and the page are told

    QTest::newRow("host cancels while receiving") << "host" << true << "cancelled" << "취소됨";
    QTest::newRow("page cancels while receiving") << "page" << true << "cancelled" << "취소됨";
    // Before an answer obexd has no running transfer to cancel, so a cancel by the host ends as a
    // refusal of the push. After the answer it ends as "cancelled".
    QTest::newRow("host cancels before it answered") << "host" << false << "refused" << "취소됨";
    QTest::newRow("sender gives up before the host answered") << "sender" << false << "given up" << "전송 중단";
}

void tst_BluetoothBluez::hostCancels()
{
    QFETCH(QString, who);
    QFETCH(bool, answered);
    QFETCH(QString, obexd);
    QFETCH(QString, reason);

    const QString address = QStringLiteral("11:22:33:44:55:0D");
    QVERIFY(readyToReceive(address, QStringLiteral("Phone N"), true));
    Listener listener;
    plugin->setReceptionListener(&listener);
    const QVariant transfer = push(address, QStringLiteral("movie.mp4"), 9000);
    QVERIFY(transfer.isValid());
    QTRY_COMPARE(listener.offers.size(), 1);
    const quint64 id = listener.offers.at(0).id;
    if (answered) {
        plugin->answerIncoming(id, true, {});
        QTRY_COMPARE(pushResult(transfer).value(0), QStringLiteral("accepted"));
        MOCK_OK(mock->obexMock(QStringLiteral("Send"), {transfer, QVariant::fromValue(quint64(4000))}));
        // value() with the index -1 of an empty list gives 0, so this can be polled before the
        // first report has come.
        QTRY_COMPARE(listener.progress.value(listener.progress.size() - 1), qint64(4000));
        QCOMPARE(stickEntries().size(), 1); // the temporary file, being written
    }

    if (who == QLatin1StringView("host")) {
        plugin->cancelIncoming(id);
    } else if (who == QLatin1StringView("page")) {
        auto *cancel = host->page(0)->findChild<QPushButton *>(QStringLiteral("bluetoothPushCancel"));
        QVERIFY(cancel->isVisible());
        QTest::mouseClick(cancel, Qt::LeftButton);
    } else {
        // The sender ends the push while the host's answer is outstanding. The agent's request is
        // then void, and the host has to be told that its offer is over.
        MOCK_OK(mock->obexMock(QStringLiteral("GiveUp"), {transfer}));
    }
    QTRY_COMPARE(pushResult(transfer).value(0), obexd);
    // Exactly one end, whoever caused it. A cancel must not report once for the request and once
    // more for the transfer stopping.
    QTRY_COMPARE(listener.ends.size(), 1);
    QCOMPARE(listener.ends.at(0).id, id);
    QVERIFY(!listener.ends.at(0).ok);
    QCOMPARE(listener.ends.at(0).reason, reason);
    QCOMPARE(pushState(), QStringLiteral("실패: ") + reason);
    QCOMPARE(stickEntries(), QStringList{});

    // An answer after the end changes nothing: by the time a next push is offered,
    // the receiver has had the answer and obexd whatever it was sent.
    plugin->answerIncoming(id, true, {});
    QVERIFY(push(address, QStringLiteral("next.mp4"), 10).isValid());
    // The second offer also proves that the receiver is free again after the ended push.
    QTRY_COMPARE(listener.offers.size(), 2);
    // The late acceptance may neither revive the old transfer nor create a file. The new offer is
    // still unanswered, so the stick has to be empty.
    QCOMPARE(pushResult(transfer).value(0), obexd);
    QCOMPARE(listener.ends.size(), 1);
    QCOMPARE(stickEntries(), QStringList{});
}

void tst_BluetoothBluez::agentsRefuseStrangers()
{
    QVERIFY(addDevice(QStringLiteral("11:22:33:44:55:08"), QStringLiteral("Phone I"), false, false));
    QVERIFY(startPlugin());
    QTRY_VERIFY(!bluezAgent().value(0).isEmpty());
    // The agent's bus name and path are taken from its registration, so the calls below go
    // straight to it as another program on the bus could make them.
    const QStringList bluezName = bluezAgent();
    QCOMPARE(bluezName.value(2), QStringLiteral("KeyboardDisplay"));
    QTRY_VERIFY(!obexAgent().value(0).isEmpty());
    const QStringList obexName = obexAgent();

    // SECURITY: only bluetoothd may ask for a PIN, only obexd where a file goes.
    QDBusMessage ask = QDBusMessage::createMethodCall(bluezName.value(0), bluezName.value(1),
                                                      QStringLiteral("org.bluez.Agent1"), QStringLiteral("RequestPinCode"));
    ask << QVariant::fromValue(QDBusObjectPath(devicePath(QStringLiteral("11:22:33:44:55:08"))));
    // Asked without blocking: the agent answers on this same thread.
    QDBusPendingCall asked = mock->systemBus().asyncCall(ask, 5000);
    QTRY_VERIFY(asked.isFinished());
    QCOMPARE(asked.reply().errorName(), QStringLiteral("org.bluez.Error.Rejected"));
    // The call was refused before anything was built on screen, so the prompt must not exist at
    // all.
    QVERIFY(!host->find<QWidget>(QStringLiteral("bluetoothPairingPrompt")));

    QDBusMessage push = QDBusMessage::createMethodCall(obexName.value(0), obexName.value(1),
                                                       QStringLiteral("org.bluez.obex.Agent1"),
                                                       QStringLiteral("AuthorizePush"));
    // The transfer path is made up. The agent has to refuse because of who is asking, whatever the
    // path says.
    push << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/bluez/obex/server/session9/transfer0")));
    QDBusPendingCall pushed = mock->sessionBus().asyncCall(push, 5000);
    QTRY_VERIFY(pushed.isFinished());
    QCOMPARE(pushed.reply().errorName(), QStringLiteral("org.bluez.obex.Error.Rejected"));
}

void tst_BluetoothBluez::daemonsGoAway()
{
    const QString address = QStringLiteral("11:22:33:44:55:09");
    QVERIFY(addDevice(address, QStringLiteral("Phone J"), true, true));
    QVERIFY2(mountStick(1 << 20), "cannot mount a tmpfs (root needed)");
    QVERIFY(startPlugin());
    QTRY_COMPARE(host->list(0)->count(), 1);
    chooseStick();
    QTRY_VERIFY(!obexAgent().value(0).isEmpty());
    const QDBusMessage pushed = mock->obexMock(QStringLiteral("Push"), {address, QStringLiteral("song.mp3"),
                                                                         QVariant::fromValue(quint64(9000))});
    MOCK_OK(pushed);
    const QVariant transfer = QVariant::fromValue(pushed.arguments().value(0).value<QDBusObjectPath>());
    QTRY_COMPARE(pushState(), QStringLiteral("대기 중"));
    // 3000 of 9000 bytes, so a transfer is under way when the daemons end.
    MOCK_OK(mock->obexMock(QStringLiteral("Send"), {transfer, QVariant::fromValue(quint64(3000))}));
    QTRY_COMPARE(pushState(), QStringLiteral("받는 중"));

    // bluetoothd ends: every page says so within 2 s, its buttons go off.
    mock->killBluez();
    // All four pages are checked, including the three that are not on screen, because the user may
    // open any of them next.
    for (int k = 0; k < 4; ++k)
        QTRY_COMPARE_WITH_TIMEOUT(host->status(k), kUnavailable, 2000);
    QCOMPARE(host->list(0)->count(), 0);
    // Every button here needs bluetoothd. The name is passed as the failure message, so a button
    // that stayed on can be told apart.
    for (const char *name : {"bluetoothUseButton", "bluetoothRegisterButton", "bluetoothReSearchButton",
                             "bluetoothNewSearchButton", "bluetoothSearchConnectButton", "bluetoothPinConnectButton",
                             "bluetoothRegisteredConnectButton", "bluetoothDeleteButton"})
        QVERIFY2(!host->find<QPushButton>(QLatin1StringView(name))->isEnabled(), name);
    // Moving between pages needs no daemon and must go on working; CLICK fails if one of these
    // buttons is missing or disabled.
    CLICK(*host, " 신규 검색");
    CLICK(*host, "취소");

    // obexd ends: the push fails and leaves nothing on the stick.
    mock->killObex();
    QTRY_COMPARE_WITH_TIMEOUT(host->find<QLabel>(QStringLiteral("bluetoothReceiveLabel"))->text(),
                              QStringLiteral("파일 받기를 사용할 수 없습니다 (obexd 없음)"), 2000);
    // obexd can no longer report the end of its transfer, so the plug-in has to end the push and
    // clear the temporary file by itself.
    QTRY_COMPARE(pushState(), QStringLiteral("실패: obexd 없음"));
    QCOMPARE(QDir(stick).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
    QVERIFY(!host->find<QComboBox>(QStringLiteral("bluetoothReceiveFolder"))->isEnabled());
}

void tst_BluetoothBluez::systemBusGoesAway()
{
    QVERIFY(addDevice(QStringLiteral("11:22:33:44:55:0A"), QStringLiteral("Phone K"), true, true));
    QVERIFY(startPlugin());
    QTRY_COMPARE(host->list(0)->count(), 1);
    // A search is running when the bus disappears, so nobody is left to report that it stopped.
    CLICK(*host, " 신규 검색");
    QTRY_COMPARE(host->title(1), QStringLiteral("검색 중..."));
    mock->killSystemBus();
    QTRY_COMPARE_WITH_TIMEOUT(host->status(1), kUnavailable, 2000);
    // The title must leave "검색 중..." although no property change arrives, or the page would show a
    // search that no longer exists.
    QCOMPARE(host->title(1), QStringLiteral("검색된 기기"));
    QVERIFY(!host->find<QPushButton>(QStringLiteral("bluetoothReSearchButton"))->isEnabled());
    QCOMPARE(host->list(0)->count(), 0);
}

void tst_BluetoothBluez::busHangs_data()
{
    QTest::addColumn<bool>("system"); // else the session bus, obexd's
    QTest::newRow("system bus") << true;
    QTest::newRow("session bus") << false;
}

void tst_BluetoothBluez::busHangs()
{
    QFETCH(bool, system);
    const MockBluetooth::Bus bus = system ? MockBluetooth::System : MockBluetooth::Session;
    const QString phone = QStringLiteral("Phone O - 전화기");
    const QString noObexd = QStringLiteral("파일 받기를 사용할 수 없습니다 (obexd 없음)");
    QVERIFY(addDevice(QStringLiteral("11:22:33:44:55:0E"), QStringLiteral("Phone O"), true, true));
    // The device is added before this line. The helper calls block, and on a paused bus they would
    // only run into their time limit.
    mock->pauseBus(bus);
    // A check that fails returns from the test at once; the guard then still lets the daemon go on
    // before cleanup() runs.
    auto resume = qScopeGuard([&] { mock->resumeBus(bus); });

    // The window is built and used while a bus daemon does not answer; the other bus
    // goes on working.
    QVERIFY(startPlugin());
    auto *receiveLabel = host->find<QLabel>(QStringLiteral("bluetoothReceiveLabel"));
    if (system) {
        // The object that opens the bus reports through a signal, so the window need not wait for
        // the connection. The signal's second argument is false when the bus did not open.
        auto *opener = plugin->findChild<dbusbus::BusOpener *>();
        QVERIFY(opener);
        QSignalSpy opened(opener, &dbusbus::BusOpener::opened);
        QVERIFY(opened.wait(10000));
        QCOMPARE(opened.at(0).at(1).toBool(), false);
        QCOMPARE(host->status(0), kUnavailable);
        QVERIFY(!host->find<QPushButton>(QStringLiteral("bluetoothUseButton"))->isEnabled());
        // The session bus is running, so the receiving side must come up although the system bus
        // is silent.
        QTRY_VERIFY(receiveLabel->text() != noObexd);
    } else {
        // The other way round: the device list fills over the system bus while receiving is
        // reported as unavailable.
        QTRY_COMPARE_WITH_TIMEOUT(texts(host->list(0)), QStringList{phone}, 10000);
        QCOMPARE(receiveLabel->text(), noObexd);
    }
    // Buttons must react while one bus hangs. A blocking call to that bus in the window's thread
    // would hold this click up.
    CLICK(*host, " 신규 검색");
    QCOMPARE(host->pageStack->currentIndex(), kFirstPage + 1);
    CLICK(*host, "취소");

    // The bus answers again: the page comes back by itself.
    resume.dismiss();
    // The guard was dismissed just before, so the daemon is resumed only here. From now on nothing
    // is clicked: the plug-in has to try the bus again on its own.
    mock->resumeBus(bus);
    QTRY_COMPARE_WITH_TIMEOUT(texts(host->list(0)), QStringList{phone}, 10000);
    QVERIFY(host->status(0).startsWith(QStringLiteral("Bluetooth 켜짐")));
    QTRY_VERIFY_WITH_TIMEOUT(receiveLabel->text() != noObexd, 10000);
}

void tst_BluetoothBluez::names_data()
{
    QTest::addColumn<QString>("announced");
    QTest::addColumn<QString>("safe");
    QTest::addColumn<QString>("second");   // the name when the safe one is taken

    QTest::newRow("plain") << "photo.jpg" << "photo.jpg" << "photo (2).jpg";
    // Only the part after the last separator counts, for both "/" and "\", so a sender cannot
    // choose the folder. "../../etc/passwd" becomes "passwd".
    QTest::newRow("folders") << "../../etc/passwd" << "passwd" << "passwd (2)";
    QTest::newRow("backslashes") << "C:\\DCIM\\a.png" << "a.png" << "a (2).png";
    // The leading dot is dropped, so a received file is never hidden on the stick.
    QTest::newRow("hidden") << ".profile" << "profile" << "profile (2)";
    // Nothing usable is left of "..", which gives an empty name; the numbered form is not tried
    // for it.
    QTest::newRow("dots only") << ".." << "" << "";
    QTest::newRow("control characters") << "a\nb\tc.txt" << "abc.txt" << "abc (2).txt";
    // The number goes before the last extension only, giving "backup.tar (2).gz".
    QTest::newRow("two extensions") << "backup.tar.gz" << "backup.tar.gz" << "backup.tar (2).gz";
    // 300 bytes of Korean: cut to 200 bytes, the extension kept.
    QTest::newRow("too long") << QString(100, QChar(0xC0AC)) + QStringLiteral(".jpg")
                              << QString(65, QChar(0xC0AC)) + QStringLiteral(".jpg")
                              << QString(65, QChar(0xC0AC)) + QStringLiteral(" (2).jpg");
}

void tst_BluetoothBluez::names()
{
    QFETCH(QString, announced);
    QFETCH(QString, safe);
    QFETCH(QString, second);
    QCOMPARE(receivedfile::safeName(announced), safe);
    if (!safe.isEmpty())
        QCOMPARE(receivedfile::numberedName(safe, 2), second);
}

// Unlike a test of plain logic this one needs a full application object, for the widgets and for
// the event loop that delivers the D-Bus replies.
QTEST_MAIN(tst_BluetoothBluez)
#include "tst_bluetoothbluez.moc"

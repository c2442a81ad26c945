// Files pushed from a phone, end to end: the real window with the real Bluetooth
// plug-in, stand-in bluetoothd and obexd on private buses, and a stick that is a real
// tmpfs found by the window's own device scan and chosen on the plug-in's page. Each
// push is a row of the window's transfer list; the queue's ledger decides the room,
// and "취소" on the row stops obexd's transfer.
#include "fakeboard.h"
#include "mainwidget.h"
#include "mockbluetooth.h"
#include "modalboxcloser.h"
#include "touchdialogs.h"
#include "transfercheck.h"
#include "transferlist.h"
#include "transferlistmodel.h"
#include "transferrows.h"
#include "transfertexts.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using TransferTexts::stateWord;
using S = TransferRow::State;

const QString kPhone = QStringLiteral("11:22:33:44:55:66");
const QString kStranger = QStringLiteral("11:22:33:44:55:77");
const QString kDevice1 = QStringLiteral("org.bluez.Device1");
constexpr int kPhoneClass = 5898764;
constexpr qint64 kStickKiB = 8192;

QString devicePath(const QString &address)
{
    return QStringLiteral("/org/bluez/hci0/dev_") + QString(address).replace(u':', u'_');
}

// The strings of a structure a stand-in returned.
QStringList structFields(const QDBusMessage &reply)
{
    QStringList fields;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return fields;
    const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
    arg.beginStructure();
    while (!arg.atEnd()) {
        QString field;
        arg >> field;
        fields << field;
    }
    arg.endStructure();
    return fields;
}

} // namespace

#define MOCK_OK(reply)                                                                             \
    do {                                                                                           \
        const QDBusMessage r_ = (reply);                                                           \
        QVERIFY2(r_.type() == QDBusMessage::ReplyMessage, qPrintable(r_.errorMessage()));          \
    } while (false)

class tst_BluetoothPushRows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void landsAsAFinishedRow_data();
    void landsAsAFinishedRow();
    void heldRoomRefusesAndCancelLeavesNothing();

private:
    // A device bluetoothd knows, paired and trusted as asked.
    bool addDevice(const QString &address, const QString &name, bool trusted);
    // The window scans its sticks, opens the Bluetooth page and receives onto the stick.
    void chooseStick();
    // The phone at address announces name of size bytes; the transfer's path.
    QVariant push(const QString &address, const QString &name, quint64 size);
    QStringList pushResult(const QVariant &transfer)
    {
        return structFields(mock->obexMock(QStringLiteral("PushResult"), {transfer}));
    }
    QStringList stickEntries() const
    {
        return QDir(stick).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QPushButton *shown(const QString &text) const;
    TransferList *transfers() const { return window->findChild<TransferList *>(QStringLiteral("transferList")); }
    // The host's row showing file ("/name"), -1 when there is none.
    int rowOf(const QString &file) const;
    QString text(int row, int role) const { return TransferRows::text(transfers(), row, role); }

    std::unique_ptr<MockBluetooth> mock;
    std::unique_ptr<FakeBoard> board;
    std::unique_ptr<QTemporaryDir> plugins;
    std::unique_ptr<Widget> window;
    QString stick;
};

// One window for the whole run, as on the appliance: the plug-in's root object lives
// as long as its library, so a second window in one process would get the first one's.
void tst_BluetoothPushRows::initTestCase()
{
    mock = std::make_unique<MockBluetooth>();
    QString error;
    QVERIFY2(mock->start(&error), qPrintable(error));
    MOCK_OK(mock->bluezMock(QStringLiteral("AddAdapter"), {QStringLiteral("hci0"), QStringLiteral("filehub")}));
    QVERIFY(addDevice(kPhone, QStringLiteral("Phone A"), true));
    QVERIFY(addDevice(kStranger, QStringLiteral("Stranger"), false));

    board = std::make_unique<FakeBoard>();
    board->addDisk('a', FakeBoard::usbAttributes("SanDisk ", "Cruzer"));
    stick = board->mountStick('a', QStringLiteral("usb0"), kStickKiB, 0);
    QVERIFY2(QStorageInfo(stick).rootPath() == stick, "no tmpfs on the stick (root needed)");

    // The window with the Bluetooth plug-in alone, as the appliance loads it.
    plugins = std::make_unique<QTemporaryDir>();
    QVERIFY(QFile::copy(QStringLiteral(BLUETOOTH_PLUGIN_FILE),
                        QDir(plugins->path()).filePath(QStringLiteral("libBluetoothSetupPlugin.so"))));
    ModalBoxCloser closer;
    window = std::make_unique<Widget>(plugins->path());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    chooseStick();
}

void tst_BluetoothPushRows::cleanupTestCase()
{
    window.reset();
    plugins.reset();
    board.reset();
    mock.reset();
}

void tst_BluetoothPushRows::cleanup()
{
    // Each case starts from an empty stick.
    for (const QString &name : stickEntries())
        QFile::remove(stick + u'/' + name);
}

bool tst_BluetoothPushRows::addDevice(const QString &address, const QString &name, bool trusted)
{
    if (mock->bluezMock(QStringLiteral("AddDevice"), {QStringLiteral("hci0"), address, name}).type()
            != QDBusMessage::ReplyMessage
        || mock->bluezMock(QStringLiteral("PairDevice"), {QStringLiteral("hci0"), address, kPhoneClass}).type()
               != QDBusMessage::ReplyMessage)
        return false;
    return !trusted
        || mock->bluez(devicePath(address), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                       {kDevice1, QStringLiteral("Trusted"), QVariant::fromValue(QDBusVariant(true))})
                   .type()
               == QDBusMessage::ReplyMessage;
}

QPushButton *tst_BluetoothPushRows::shown(const QString &text) const
{
    for (QWidget *w : {window->buttonRows()->currentWidget(), window->pages()->currentWidget()}) {
        for (QPushButton *b : w->findChildren<QPushButton *>()) {
            if (b->text() == text && b->isVisible())
                return b;
        }
    }
    return nullptr;
}

void tst_BluetoothPushRows::chooseStick()
{
    // The device scan the copy page starts hands the sticks to the plug-in.
    QSignalSpy scanned(window.get(), &Widget::usbScanFinished);
    window->findChild<QPushButton *>(QStringLiteral("deviceTreesButton"))->click();
    QVERIFY(scanned.wait(15000));

    window->findChild<QPushButton *>(QStringLiteral("deviceSettingsButton"))->click();
    QPushButton *settings = shown(QStringLiteral("Bluetooth Setting"));
    QVERIFY(settings);
    QTest::mouseClick(settings, Qt::LeftButton);
    QCOMPARE(window->pages()->currentWidget()->objectName(), QStringLiteral("bluetoothDevicesPage"));
    // The paired devices are known before they send.
    auto *devices = window->pages()->currentWidget()->findChild<QListWidget *>(QStringLiteral("bluetoothDeviceList"));
    QVERIFY(devices);
    QTRY_COMPARE(devices->count(), 2);

    auto *box = window->findChild<QComboBox *>(QStringLiteral("bluetoothReceiveFolder"));
    QVERIFY(box && box->isVisible());
    QTRY_VERIFY(box->isEnabled());
    QCOMPARE(box->findText(stick), 1);
    QTest::mouseClick(box, Qt::LeftButton);
    QAbstractItemView *view = box->view();
    QTRY_VERIFY(view->isVisible());
    // The open list ignores a touch that comes too soon after it opened; keys do not wait.
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_VERIFY(!view->isVisible());
    QTRY_COMPARE(window->findChild<QLabel *>(QStringLiteral("bluetoothReceiveLabel"))->text(),
                 QStringLiteral("파일 받기: ") + stick);
    QTRY_VERIFY(!structFields(mock->obexMock(QStringLiteral("RegisteredAgent"))).value(0).isEmpty());
}

QVariant tst_BluetoothPushRows::push(const QString &address, const QString &name, quint64 size)
{
    const QDBusMessage pushed = mock->obexMock(QStringLiteral("Push"), {address, name, QVariant::fromValue(size)});
    if (pushed.type() != QDBusMessage::ReplyMessage)
        return {};
    return QVariant::fromValue(pushed.arguments().value(0).value<QDBusObjectPath>());
}

int tst_BluetoothPushRows::rowOf(const QString &file) const
{
    const TransferList *list = transfers();
    for (int row = 0; row < TransferRows::count(list); ++row) {
        if (TransferRows::text(list, row, TransferListModel::FileRole) == file)
            return row;
    }
    return -1;
}

void tst_BluetoothPushRows::landsAsAFinishedRow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("nameTaken");   // the stick holds a file of that name already
    QTest::addColumn<QString>("savedAs");

    QTest::newRow("free name") << "photo.jpg" << false << "photo.jpg";
    QTest::newRow("name taken") << "scan.pdf" << true << "scan (2).pdf";
}

// A trusted phone's push lands on the chosen stick under its name and is the host's
// row from Receiving to Finished; a paired but untrusted device's push makes no row.
void tst_BluetoothPushRows::landsAsAFinishedRow()
{
    QFETCH(QString, name);
    QFETCH(bool, nameTaken);
    QFETCH(QString, savedAs);
    if (nameTaken) {
        QFile own(stick + u'/' + name);
        QVERIFY(own.open(QIODevice::WriteOnly) && own.write("the stick's own") > 0);
    }

    const QVariant refused = push(kStranger, QStringLiteral("stranger.jpg"), 3000);
    QVERIFY(refused.isValid());
    QTRY_COMPARE(pushResult(refused).value(0), QStringLiteral("refused"));

    const qint64 size = 3000;
    const QVariant transfer = push(kPhone, name, size);
    QVERIFY(transfer.isValid());
    QTRY_COMPARE(pushResult(transfer).value(0), QStringLiteral("accepted"));
    QTRY_VERIFY(rowOf(u'/' + name) >= 0);
    const int row = rowOf(u'/' + name);
    QCOMPARE(text(row, TransferListModel::SenderRole), QStringLiteral("bluetooth"));
    QCOMPARE(text(row, TransferListModel::ReceiverRole), QStringLiteral("usb"));
    QVERIFY2(text(row, TransferListModel::ToRole).startsWith(QStringLiteral("usb ")),
             qPrintable(text(row, TransferListModel::ToRole)));

    MOCK_OK(mock->obexMock(QStringLiteral("Send"), {transfer, QVariant::fromValue(quint64(1000))}));
    QTRY_COMPARE(text(row, TransferListModel::PercentRole), QStringLiteral("33"));
    MOCK_OK(mock->obexMock(QStringLiteral("Send"), {transfer, QVariant::fromValue(quint64(size - 1000))}));
    QVERIFY(!QFile::exists(stick + u'/' + savedAs));
    MOCK_OK(mock->obexMock(QStringLiteral("Complete"), {transfer}));

    QTRY_VERIFY(rowOf(u'/' + savedAs) >= 0);
    QTRY_COMPARE(text(rowOf(u'/' + savedAs), TransferListModel::StateRole), stateWord(S::Finished));
    QCOMPARE(rowOf(QStringLiteral("/stranger.jpg")), -1);
    QCOMPARE(QFileInfo(stick + u'/' + savedAs).size(), size);
    QStringList expected{savedAs};
    if (nameTaken)
        expected << name;
    expected.sort();
    QCOMPARE(stickEntries(), expected);
}

// The room a push may take is the stick's free space less what the queue's rows still
// hold: a push that only fits without them is refused, obexd hears why in figures,
// and nothing lands. "취소" on the host's row of the push under way then cancels
// obexd's transfer and leaves nothing on the stick.
void tst_BluetoothPushRows::heldRoomRefusesAndCancelLeavesNothing()
{
    constexpr qint64 kHeld = 3 << 20;
    constexpr qint64 kSent = 64 << 10;
    const QVariant first = push(kPhone, QStringLiteral("movie.mp4"), kHeld);
    QVERIFY(first.isValid());
    QTRY_COMPARE(pushResult(first).value(0), QStringLiteral("accepted"));
    MOCK_OK(mock->obexMock(QStringLiteral("Send"), {first, QVariant::fromValue(quint64(kSent))}));
    QTRY_VERIFY(rowOf(QStringLiteral("/movie.mp4")) >= 0);
    QTRY_COMPARE(text(rowOf(QStringLiteral("/movie.mp4")), TransferListModel::PercentRole), QStringLiteral("2"));
    QCOMPARE(text(rowOf(QStringLiteral("/movie.mp4")), TransferListModel::StateRole), stateWord(S::Sending));
    const QStringList before = stickEntries();
    QCOMPARE(before.size(), 1);   // the first push's temporary file

    // Fits the free space, not the free space less the first push's rest.
    constexpr qint64 kLarge = 5 << 20;
    const qint64 free = QStorageInfo(stick).bytesAvailable();
    const qint64 available = free - (kHeld - kSent);
    QVERIFY(free > kLarge + (1 << 20) + (16 << 10));
    QVERIFY(available < kLarge + (1 << 20));
    const QVariant large = push(kPhone, QStringLiteral("large.iso"), kLarge);
    QVERIFY(large.isValid());
    QTRY_COMPARE(pushResult(large),
                 (QStringList{QStringLiteral("refused"), QStringLiteral("org.bluez.obex.Error.Rejected")}));
    const QString reason = mock->obexMock(QStringLiteral("RefusalText"), {large}).arguments().value(0).toString();
    QVERIFY2(reason.contains(formatBytes(kLarge)) && reason.contains(formatBytes(available)), qPrintable(reason));
    QCOMPARE(stickEntries(), before);
    QCOMPARE(rowOf(QStringLiteral("/large.iso")), -1);

    window->showTransferPage();
    TransferList *list = transfers();
    QTRY_VERIFY(list->isVisible());
    TransferRows::touch(list, rowOf(QStringLiteral("/movie.mp4")));
    auto *cancel = window->findChild<QPushButton *>(QStringLiteral("transferRemoveButton"));
    QVERIFY(cancel && cancel->isVisible());
    QTest::mouseClick(cancel, Qt::LeftButton);
    // A push with most of it still to come asks first.
    auto *question = window->findChild<TouchQuestion *>(QStringLiteral("cancelQuestion"));
    QVERIFY(question);
    if (question->isVisible())
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("touchQuestionYes")), Qt::LeftButton);

    QTRY_COMPARE(pushResult(first).value(0), QStringLiteral("cancelled"));
    QTRY_COMPARE(text(rowOf(QStringLiteral("/movie.mp4")), TransferListModel::StateRole), stateWord(S::Cancelled));
    QTRY_COMPARE(stickEntries(), QStringList{});
}

QTEST_MAIN(tst_BluetoothPushRows)
#include "tst_bluetoothpushrows.moc"

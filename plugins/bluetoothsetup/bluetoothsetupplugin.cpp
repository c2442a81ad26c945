#include "bluetoothsetupplugin.h"

#include "bluezclient.h"
#include "mylineedit.h"
#include "obexreceiver.h"
#include "pairingprompt.h"
#include "pushlist.h"
#include "remakeinstance.h"
#include "retranslator.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The host's own pages and rows, whose indices are fixed.
constexpr int kHomePage = 0;
constexpr int kDeviceSettingsPage = 1;
constexpr int kMainRow = 0;
constexpr int kFingerPx = 48;

// Lets a row button be as narrow as its text and icon need, below the style's usual
// minimum width for text buttons: four of them share the screen's 320 pixels.
void fitToText(QPushButton *button)
{
    const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
    const int needed = button->fontMetrics().horizontalAdvance(button->text()) + icon + 12;
    button->setMinimumWidth(std::min(needed, button->sizeHint().width()));
}

QString picture(const char *name)
{
    // Relative to the working directory of the process, not to the plugin's own location.
    return QStringLiteral("./image/") + QLatin1StringView(name);
}

void frameBox(QLabel *label)
{
    label->setFrameStyle(QFrame::Box | QFrame::Sunken);
    label->setLineWidth(1);
}

// A page: a vertical box whose first item is its framed, centred title.
// A title of nullptr is left to the caller.
QWidget *newPage(const QString &name, const char *title, QVBoxLayout **layout)
{
    auto *page = new QWidget;
    page->setObjectName(name);
    auto *box = new QVBoxLayout(page);
    auto *titleLabel = new QLabel;
    if (title)
        retranslateTexts(titleLabel, [titleLabel, title] { titleLabel->setText(BluetoothSetupPlugin::tr(title)); });
    titleLabel->setObjectName(QStringLiteral("bluetoothTitleLabel"));
    frameBox(titleLabel);
    titleLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    box->addWidget(titleLabel);
    *layout = box;
    return page;
}

// A list of devices; BlueZ fills it.
QListWidget *newDeviceList()
{
    auto *list = new QListWidget;
    list->setObjectName(QStringLiteral("bluetoothDeviceList"));
    return list;
}

QString noDetails()
{
    return BluetoothSetupPlugin::tr("\nBT Address : \n 기기 종류 : \n");
}

// The details of the selected device.
QLabel *newDetailLabel()
{
    auto *label = new QLabel(noDetails());
    label->setObjectName(QStringLiteral("bluetoothDetailLabel"));
    frameBox(label);
    return label;
}

QString detailsOf(const BluetoothDevice &device)
{
    QStringList state;
    state << (device.paired ? BluetoothSetupPlugin::tr("등록됨") : BluetoothSetupPlugin::tr("등록 안 됨"));
    state << (device.trusted ? BluetoothSetupPlugin::tr("신뢰함") : BluetoothSetupPlugin::tr("신뢰 안 함"));
    state << (device.connected ? BluetoothSetupPlugin::tr("연결됨") : BluetoothSetupPlugin::tr("연결 안 됨"));
    return BluetoothSetupPlugin::tr("\nBT Address : %1\n 기기 종류 : %2\n 상태 : %3\n")
        .arg(device.address, device.kind(), state.join(QStringLiteral(", ")));
}

QPushButton *fingerButton(const char *text, const QString &name)
{
    auto *button = new QPushButton;
    retranslateTexts(button, [button, text] { button->setText(BluetoothSetupPlugin::tr(text)); });
    button->setObjectName(name);
    button->setMinimumHeight(kFingerPx);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QString unavailableText()
{
    return BluetoothSetupPlugin::tr("Bluetooth를 사용할 수 없습니다 (bluetoothd 없음)");
}

} // namespace

BluetoothSetupPlugin::BluetoothSetupPlugin(QObject *parent)
    : QObject(parent)
    , bluez(new BluezClient(this))
    , receiveThread(std::make_unique<QThread>())
    , receiver(new ObexReceiver)
{
    connect(bluez, &BluezClient::availabilityChanged, this, [this](bool available) {
        if (!available) {
            pairing = false;
            offeredPin.clear();
            if (pairingPrompt)
                pairingPrompt->hide();
        }
        refresh();
    });
    connect(bluez, &BluezClient::adapterChanged, this, &BluetoothSetupPlugin::refresh);
    connect(bluez, &BluezClient::devicesChanged, this, [this] {
        refresh();
        sendTrustedSenders();
    });
    connect(bluez, &BluezClient::callFailed, this, &BluetoothSetupPlugin::setMessage);
    connect(bluez, &BluezClient::pairingFinished, this, &BluetoothSetupPlugin::onPairingFinished);
    connect(bluez->agent(), &PairingAgent::requested, this, &BluetoothSetupPlugin::onRequest);
    connect(bluez->agent(), &PairingAgent::cancelled, this, [this] {
        if (pairingPrompt)
            pairingPrompt->hide();
        setMessage(tr("요청이 취소되었습니다"));
    });

    receiver->moveToThread(receiveThread.get());
    connect(receiveThread.get(), &QThread::finished, receiver, &QObject::deleteLater);
    connect(receiver, &ObexReceiver::availabilityChanged, this, [this](bool available) {
        receivingAvailable = available;
        refreshReceiving();
    });
    connect(receiver, &ObexReceiver::pushChanged, this, &BluetoothSetupPlugin::onPush);
    connect(receiver, &ObexReceiver::offered, this, &BluetoothSetupPlugin::onOffered);
    receiveThread->start();
    QMetaObject::invokeMethod(receiver, &ObexReceiver::start, Qt::QueuedConnection);
    bluez->start();
}

BluetoothSetupPlugin::~BluetoothSetupPlugin()
{
    receiveThread->quit();
    receiveThread->wait();
}

void BluetoothSetupPlugin::show(int page, int row)
{
    // The pointers are null before a builder has stored a stack and again once the host has
    // deleted it. Both are tested before either stack is switched, so a page is not shown with
    // another page's buttons.
    if (!pageStack || !buttonStack)
        return;
    pageStack->setCurrentIndex(page);
    buttonStack->setCurrentIndex(row);
}

QLabel *BluetoothSetupPlugin::addStatusLabel(QVBoxLayout *page)
{
    auto *label = new QLabel;
    label->setObjectName(QStringLiteral("bluetoothStatusLabel"));
    label->setWordWrap(true);
    page->addWidget(label);
    statusLabels << label;
    return label;
}

// ---- pages ----

void BluetoothSetupPlugin::SetBlueWidget(QStackedLayout *stack)
{
    SetLayoutSender(stack);
    QVBoxLayout *box = nullptr;
    QWidget *page = newPage(QStringLiteral("bluetoothDevicesPage"), QT_TR_NOOP("Bluetooth 기기"), &box);
    deviceList = newDeviceList();
    box->addWidget(deviceList);

    auto *choices = new QHBoxLayout;
    QPushButton *search = newFlatButton(QString(), picture("New.png"));
    QPushButton *registered = newFlatButton(QString(), picture("Haven.png"));
    retranslateTexts(search, [search] { search->setText(tr(" 신규 검색")); });
    retranslateTexts(registered, [registered] { registered->setText(tr(" 등록기기 리스트")); });
    connect(search, &QPushButton::clicked, this, &BluetoothSetupPlugin::SetNewBluePage);
    connect(registered, &QPushButton::clicked, this, &BluetoothSetupPlugin::RegisterBluePage);
    choices->addWidget(search);
    choices->addWidget(registered);
    box->addLayout(choices);

    // Receiving: the stick pushed files go to, and the pushes.
    auto *folderRow = new QHBoxLayout;
    auto *folderCaption = new QLabel;
    retranslateTexts(folderCaption, [folderCaption] { folderCaption->setText(tr("받을 위치")); });
    folderRow->addWidget(folderCaption);
    folderBox = new QComboBox;
    folderBox->setObjectName(QStringLiteral("bluetoothReceiveFolder"));
    folderBox->setMinimumHeight(kFingerPx);
    folderBox->setFocusPolicy(Qt::NoFocus);
    folderRow->addWidget(folderBox, 1);
    box->addLayout(folderRow);
    receiveLabel = new QLabel;
    receiveLabel->setObjectName(QStringLiteral("bluetoothReceiveLabel"));
    receiveLabel->setWordWrap(true);
    box->addWidget(receiveLabel);
    pushList = new PushList;
    box->addWidget(pushList);
    addStatusLabel(box);
    connect(deviceList, &QListWidget::currentRowChanged, this, &BluetoothSetupPlugin::refreshButtons);
    connect(folderBox, &QComboBox::activated, this, &BluetoothSetupPlugin::chooseFolder);
    connect(pushList, &PushList::cancelRequested, this, [this](int id) {
        QMetaObject::invokeMethod(receiver, [r = receiver, id] { r->cancel(id); }, Qt::QueuedConnection);
    });
    setStorageFolders(storageFolders);
    stack->addWidget(page);
    // Every text that follows the state is made again in the new language.
    retranslateTexts(page, [this] {
        if (folderBox && folderBox->count() > 0)
            folderBox->setItemText(0, tr("받지 않음"));
        refresh();
    });
}

void BluetoothSetupPlugin::SetNewBlueWidget(QStackedLayout *stack)
{
    SetLayoutSender(stack);
    QVBoxLayout *box = nullptr;
    QWidget *page = newPage(QStringLiteral("bluetoothSearchPage"), nullptr, &box);
    searchTitle = qobject_cast<QLabel *>(box->itemAt(0)->widget());
    searchList = newDeviceList();
    box->addWidget(searchList);
    searchDetail = newDetailLabel();
    box->addWidget(searchDetail);
    addStatusLabel(box);
    connect(searchList, &QListWidget::currentRowChanged, this, [this] {
        refreshDetails();
        refreshButtons();
    });
    stack->addWidget(page);
    refresh();
}

void BluetoothSetupPlugin::RegisterBlueWidget(QStackedLayout *stack)
{
    SetLayoutSender(stack);
    QVBoxLayout *box = nullptr;
    QWidget *page = newPage(QStringLiteral("bluetoothRegisteredPage"), QT_TR_NOOP("등록된 기기 리스트"), &box);
    registeredList = newDeviceList();
    box->addWidget(registeredList);
    registeredDetail = newDetailLabel();
    box->addWidget(registeredDetail);
    deleteButton = fingerButton(QT_TR_NOOP("삭제"), QStringLiteral("bluetoothDeleteButton"));
    deleteButton->setIcon(QIcon(picture("Delete2.png")));
    connect(deleteButton, &QPushButton::clicked, this, &BluetoothSetupPlugin::removeRegistered);
    box->addWidget(deleteButton);
    addStatusLabel(box);
    connect(registeredList, &QListWidget::currentRowChanged, this, [this] {
        refreshDetails();
        refreshButtons();
    });
    stack->addWidget(page);
    refresh();
}

void BluetoothSetupPlugin::PinCodeWidget(QStackedLayout *stack)
{
    SetLayoutSender(stack);
    QVBoxLayout *box = nullptr;
    QWidget *page = newPage(QStringLiteral("bluetoothPinPage"), "PIN CODE", &box);
    box->addWidget(new QLabel(QStringLiteral("PIN CODE : ")));
    // No keyboard on the appliance: the PIN is typed on the keypad, in digits.
    pinEdit = new MyLineEdit;
    pinEdit->setObjectName(QStringLiteral("bluetoothPinEdit"));
    pinEdit->setKeypadMode(KeypadLogic::Digits);
    box->addWidget(pinEdit);
    box->addStretch();
    addStatusLabel(box);
    stack->addWidget(page);
    refresh();
}

// ---- button rows ----

QWidget *BluetoothSetupPlugin::newButtonRow(const QString &name)
{
    auto *row = new QWidget;
    row->setObjectName(name);
    auto *box = new QHBoxLayout(row);
    // Without margins and spacing the buttons of a row touch each other and fill its whole width.
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    return row;
}

QPushButton *BluetoothSetupPlugin::addButton(QWidget *row, const char *text, const QString &icon)
{
    QPushButton *button = newFlatButton(QString(), icon);
    // A button whose text follows the state (text nullptr) gets it from refreshButtons().
    if (text)
        retranslateTexts(button, [button, text] {
            button->setText(tr(text));
            fitToText(button);
        });
    row->layout()->addWidget(button);
    return button;
}

QPushButton *BluetoothSetupPlugin::addMainButton(QWidget *row)
{
    QPushButton *button = addButton(row, "Main", picture("Home.png"));
    connect(button, &QPushButton::clicked, this, &BluetoothSetupPlugin::GotoMain);
    return button;
}

int BluetoothSetupPlugin::SetBluetoothButton(QStackedLayout *stack, int firstRow)
{
    buttonRowIndex = firstRow;
    SetButtonLayoutSender(stack);
    QWidget *row = newButtonRow(QStringLiteral("bluetoothDevicesRow"));
    addMainButton(row);
    registerButton = addButton(row, QT_TR_NOOP("등록"), picture("+.png"));
    registerButton->setObjectName(QStringLiteral("bluetoothRegisterButton"));
    connect(registerButton, &QPushButton::clicked, this, &BluetoothSetupPlugin::registerSelected);
    useBluetoothButton = addButton(row, nullptr, picture("Blue.png"));
    useBluetoothButton->setObjectName(QStringLiteral("bluetoothUseButton"));
    connect(useBluetoothButton, &QPushButton::clicked, this, &BluetoothSetupPlugin::Use4Blue);
    QPushButton *cancel = addButton(row, QT_TR_NOOP("취소"), picture("Delete2.png"));
    connect(cancel, &QPushButton::clicked, this, &BluetoothSetupPlugin::BackKey);
    stack->addWidget(row);
    refresh();
    return buttonRowIndex + 3;
}

void BluetoothSetupPlugin::SetBlueNewButton(QStackedLayout *stack)
{
    SetButtonLayoutSender(stack);
    QWidget *row = newButtonRow(QStringLiteral("bluetoothSearchRow"));
    addMainButton(row);
    searchConnectButton = addButton(row, QT_TR_NOOP("연결"), picture("Connect.png"));
    searchConnectButton->setObjectName(QStringLiteral("bluetoothSearchConnectButton"));
    connect(searchConnectButton, &QPushButton::clicked, this, [this] {
        const QString path = selectedPath(searchList);
        if (path.isEmpty())
            return;
        pairingDevice = path;
        offeredPin.clear();
        setMessage(tr("%1: PIN 코드가 필요하면 입력하고 '연결'을 누르세요").arg(deviceName(path)));
        PinCodePage();
    });
    reSearchButton = addButton(row, nullptr, picture("WorkgroupNetwork.png"));
    reSearchButton->setObjectName(QStringLiteral("bluetoothReSearchButton"));
    connect(reSearchButton, &QPushButton::clicked, this, &BluetoothSetupPlugin::ReSearch);
    QPushButton *cancel = addButton(row, QT_TR_NOOP("취소"), picture("Delete2.png"));
    connect(cancel, &QPushButton::clicked, this, &BluetoothSetupPlugin::SetBluePage);
    stack->addWidget(row);
    refresh();
}

void BluetoothSetupPlugin::SetBlueRegisterButton(QStackedLayout *stack)
{
    SetButtonLayoutSender(stack);
    QWidget *row = newButtonRow(QStringLiteral("bluetoothRegisteredRow"));
    addMainButton(row);
    registeredConnectButton = addButton(row, QT_TR_NOOP("연결"), picture("Connect.png"));
    registeredConnectButton->setObjectName(QStringLiteral("bluetoothRegisteredConnectButton"));
    connect(registeredConnectButton, &QPushButton::clicked, this, &BluetoothSetupPlugin::connectRegistered);
    newSearchButton = addButton(row, nullptr, picture("New.png"));
    newSearchButton->setObjectName(QStringLiteral("bluetoothNewSearchButton"));
    connect(newSearchButton, &QPushButton::clicked, this, &BluetoothSetupPlugin::NewSearch);
    QPushButton *cancel = addButton(row, QT_TR_NOOP("취소"), picture("Delete2.png"));
    connect(cancel, &QPushButton::clicked, this, &BluetoothSetupPlugin::SetBluePage);
    stack->addWidget(row);
    refresh();
}

void BluetoothSetupPlugin::SetBluePinButton(QStackedLayout *stack)
{
    SetButtonLayoutSender(stack);
    QWidget *row = newButtonRow(QStringLiteral("bluetoothPinRow"));
    addMainButton(row);
    pinConnectButton = addButton(row, QT_TR_NOOP("연결"), picture("Connect.png"));
    pinConnectButton->setObjectName(QStringLiteral("bluetoothPinConnectButton"));
    connect(pinConnectButton, &QPushButton::clicked, this, &BluetoothSetupPlugin::connectPin);
    QPushButton *cancel = addButton(row, QT_TR_NOOP("취소"), picture("Delete2.png"));
    // Leaving the PIN page refuses the PIN it was asked for: the pairing ends now
    // instead of when bluetoothd gives up.
    connect(cancel, &QPushButton::clicked, this, [this] {
        const auto &pending = bluez->agent()->pending();
        if (pending && (pending->kind == PairingRequest::PinCode || pending->kind == PairingRequest::Passkey))
            bluez->agent()->reject();
        SetBluePage();
    });
    stack->addWidget(row);
    refresh();
}

// ---- setting button ----

int BluetoothSetupPlugin::BlueSetButton(QVBoxLayout *column, int firstPage)
{
    // Must equal the index at which the device page ends up in the page stack. It is read only on
    // navigation, so this call may come before or after the page builders, but before the first
    // click.
    pageIndex = firstPage;
    blueButton = new NewPushButton(QStringLiteral("Bluetooth Setting"));
    blueButton->setObjectName(QStringLiteral("bluetoothSettingButton"));
    connect(blueButton, &QPushButton::clicked, this, &BluetoothSetupPlugin::SetBluePage);
    column->addWidget(blueButton);
    // As with the rows, the last index used: firstPage 5 gives pages 5 to 8 and returns 8. A fifth
    // page would need this offset raised.
    return pageIndex + 3;
}

// ---- navigation ----

void BluetoothSetupPlugin::SetBluePage()
{
    show(pageIndex, buttonRowIndex);
}

void BluetoothSetupPlugin::SetNewBluePage()
{
    show(pageIndex + 1, buttonRowIndex + 1);
    // The search page searches.
    if (bluez->isAvailable() && bluez->isPowered() && !bluez->isDiscovering())
        bluez->startDiscovery();
}

void BluetoothSetupPlugin::RegisterBluePage()
{
    show(pageIndex + 2, buttonRowIndex + 2);
}

void BluetoothSetupPlugin::PinCodePage()
{
    // With pageIndex 5 and buttonRowIndex 4 this shows page 8 with row 7. The two bases may
    // differ, but the offsets must stay equal.
    show(pageIndex + 3, buttonRowIndex + 3);
}

void BluetoothSetupPlugin::GotoMain()
{
    show(kHomePage, kMainRow);
}

void BluetoothSetupPlugin::BackKey()
{
    // Goes up one level to the host's device settings instead of its home page; both use the same
    // host row.
    show(kDeviceSettingsPage, kMainRow);
}

// ---- Bluetooth actions ----

void BluetoothSetupPlugin::Use4Blue()
{
    if (!bluez->isAvailable() || !bluez->hasAdapter())
        return;
    // The button shows what BlueZ reports, once it has switched.
    bluez->setPowered(!bluez->isPowered());
}

void BluetoothSetupPlugin::ReSearch()
{
    toggleDiscovery();
}

void BluetoothSetupPlugin::NewSearch()
{
    toggleDiscovery();
}

void BluetoothSetupPlugin::toggleDiscovery()
{
    if (!bluez->isAvailable() || !bluez->isPowered())
        return;
    if (bluez->isDiscovering())
        bluez->stopDiscovery();
    else
        bluez->startDiscovery();
}

void BluetoothSetupPlugin::registerSelected()
{
    const QString path = selectedPath(deviceList);
    if (path.isEmpty())
        return;
    bluez->setTrusted(path, true);
    setMessage(tr("신뢰 기기로 등록: %1").arg(deviceName(path)));
}

void BluetoothSetupPlugin::connectPin()
{
    PairingAgent *agent = bluez->agent();
    const QString typed = pinEdit ? pinEdit->text() : QString();
    if (agent->pending() && agent->pending()->kind == PairingRequest::PinCode) {
        if (!agent->answerPinCode(typed))
            setMessage(tr("PIN 코드는 1~16자입니다"));
        else
            setMessage(tr("PIN 코드를 보냈습니다"));
    } else if (agent->pending() && agent->pending()->kind == PairingRequest::Passkey) {
        if (!agent->answerPasskey(typed))
            setMessage(tr("암호키는 0~999999 사이의 숫자입니다"));
        else
            setMessage(tr("암호키를 보냈습니다"));
    } else if (!pairingDevice.isEmpty() && !pairing && bluez->device(pairingDevice)) {
        pairing = true;
        offeredPin = typed;
        bluez->pair(pairingDevice);
        setMessage(tr("등록 중: %1").arg(deviceName(pairingDevice)));
    }
    refreshButtons();
}

void BluetoothSetupPlugin::connectRegistered()
{
    const QString path = selectedPath(registeredList);
    if (path.isEmpty())
        return;
    bluez->connectDevice(path);
    setMessage(tr("연결 중: %1").arg(deviceName(path)));
}

void BluetoothSetupPlugin::removeRegistered()
{
    const QString path = selectedPath(registeredList);
    if (path.isEmpty())
        return;
    setMessage(tr("삭제: %1").arg(deviceName(path)));
    bluez->removeDevice(path);
}

void BluetoothSetupPlugin::onRequest(const PairingRequest &request)
{
    PairingAgent *agent = bluez->agent();
    const QString name = deviceName(request.devicePath);
    switch (request.kind) {
    case PairingRequest::PinCode:
    case PairingRequest::Passkey: {
        // Typed before bluetoothd asked: answered at once.
        if (pairing && request.devicePath == pairingDevice && !offeredPin.isEmpty()) {
            const QString pin = std::exchange(offeredPin, QString());
            if (request.kind == PairingRequest::PinCode ? agent->answerPinCode(pin) : agent->answerPasskey(pin))
                return;
        }
        pairingDevice = request.devicePath;
        PinCodePage();
        setMessage(request.kind == PairingRequest::PinCode
                       ? tr("%1: PIN 코드를 입력하고 '연결'을 누르세요").arg(name)
                       : tr("%1: 기기에 보이는 암호키를 입력하고 '연결'을 누르세요").arg(name));
        break;
    }
    case PairingRequest::Confirmation:
        prompt()->ask(tr("%1\n암호키 %2\n두 기기에 같은 숫자가 보이면 '예'를 누르세요").arg(name, request.secret), true);
        break;
    case PairingRequest::Authorization:
        prompt()->ask(tr("%1 기기를 등록할까요?").arg(name), true);
        break;
    case PairingRequest::Service:
        prompt()->ask(tr("%1 기기가 서비스 사용을 요청합니다\n(%2)\n허용할까요?").arg(name, request.serviceUuid), true);
        break;
    case PairingRequest::DisplayPinCode:
        prompt()->ask(tr("%1 기기에 PIN 코드 %2 를 입력하세요").arg(name, request.secret), false);
        break;
    case PairingRequest::DisplayPasskey:
        prompt()->ask(tr("%1 기기에 암호키 %2 를 입력하세요").arg(name, request.secret), false);
        break;
    }
    refreshButtons();
}

PairingPrompt *BluetoothSetupPlugin::prompt()
{
    if (!pairingPrompt) {
        QWidget *window = pageStack && pageStack->parentWidget() ? pageStack->parentWidget()->window() : nullptr;
        pairingPrompt = new PairingPrompt(window);
        connect(pairingPrompt, &PairingPrompt::accepted, this, [this] { answerPrompt(true); });
        connect(pairingPrompt, &PairingPrompt::rejected, this, [this] { answerPrompt(false); });
    }
    return pairingPrompt;
}

void BluetoothSetupPlugin::answerPrompt(bool yes)
{
    if (yes)
        bluez->agent()->accept();
    else
        bluez->agent()->reject();
    refreshButtons();
}

void BluetoothSetupPlugin::onPairingFinished(const QString &path, bool ok, const QString &error)
{
    pairing = false;
    offeredPin.clear();
    if (pairingPrompt)
        pairingPrompt->hide();
    if (ok) {
        setMessage(tr("등록되었습니다: %1").arg(deviceName(path)));
        if (path == pairingDevice)
            pairingDevice.clear();
    } else {
        setMessage(tr("등록 실패: %1 (%2)").arg(deviceName(path), error));
    }
    refreshButtons();
}

// ---- receiving ----

void BluetoothSetupPlugin::setStorageFolders(const QStringList &mountDirs)
{
    // A stick that went away takes its pushes with it.
    for (const QString &folder : std::as_const(storageFolders)) {
        if (!mountDirs.contains(folder))
            QMetaObject::invokeMethod(receiver, [r = receiver, folder] { r->forgetFolder(folder); },
                                      Qt::QueuedConnection);
    }
    storageFolders = mountDirs;
    if (!storageFolders.contains(receivingFolder))
        receivingFolder.clear();
    if (folderBox) {
        const QSignalBlocker blocker(folderBox);
        folderBox->clear();
        folderBox->addItem(tr("받지 않음"));
        folderBox->addItems(storageFolders);
        folderBox->setCurrentIndex(receivingFolder.isEmpty() ? 0 : int(storageFolders.indexOf(receivingFolder)) + 1);
    }
    refreshReceiving();
}

void BluetoothSetupPlugin::chooseFolder(int index)
{
    receivingFolder = index > 0 && index <= storageFolders.size() ? storageFolders.at(index - 1) : QString();
    QMetaObject::invokeMethod(receiver, [r = receiver, folder = receivingFolder] { r->setReceivingFolder(folder); },
                              Qt::QueuedConnection);
    refreshReceiving();
}

void BluetoothSetupPlugin::sendTrustedSenders()
{
    QMap<QString, QString> senders;
    for (const BluetoothDevice &device : bluez->devices()) {
        if (device.paired && device.trusted)
            senders.insert(device.address, device.name);
    }
    QMetaObject::invokeMethod(receiver, [r = receiver, senders] { r->setTrustedSenders(senders); },
                              Qt::QueuedConnection);
}

void BluetoothSetupPlugin::onPush(const ObexPush &push)
{
    if (pushList)
        pushList->update(push);
    const quint64 id = quint64(push.id);
    if (!receptionListener || !hostKnows.contains(id))
        return;
    switch (push.state) {
    case ObexPush::Waiting:
        break;
    case ObexPush::Receiving:
        receptionListener->incomingProgress(id, push.transferred);
        break;
    case ObexPush::Finished:
        hostKnows.remove(id);
        receptionListener->incomingEnded(id, true, push.savedPath, QString());
        break;
    case ObexPush::Failed:
        hostKnows.remove(id);
        receptionListener->incomingEnded(id, false, QString(), push.reason);
        break;
    }
}

void BluetoothSetupPlugin::onOffered(const ObexPush &push, const QString &folder)
{
    if (!receptionListener) {
        // The listener went while the push was on its way to it.
        QMetaObject::invokeMethod(receiver, [r = receiver, id = push.id] { r->decideHere(id); }, Qt::QueuedConnection);
        return;
    }
    IncomingFile file;
    file.id = quint64(push.id);
    file.name = push.name;
    file.sender = push.sender;
    file.size = push.size;
    file.targetFolder = folder;
    hostKnows.insert(file.id);
    receptionListener->incomingOffered(file);
}

void BluetoothSetupPlugin::setReceptionListener(ReceptionListener *listener)
{
    if (listener == receptionListener)
        return;
    disconnect(listenerGone);
    receptionListener = listener;
    hostKnows.clear();
    // A listener that is a Qt object and goes without saying so is forgotten with it.
    if (auto *object = dynamic_cast<QObject *>(listener))
        listenerGone = connect(object, &QObject::destroyed, this, [this] { setReceptionListener(nullptr); });
    QMetaObject::invokeMethod(receiver, [r = receiver, on = listener != nullptr] { r->setHostDecides(on); },
                              Qt::QueuedConnection);
}

void BluetoothSetupPlugin::answerIncoming(quint64 id, bool accepted, const QString &refusal)
{
    if (!hostKnows.contains(id))
        return;
    // A refusal is the host's own end of the reception: it is not told it again.
    if (!accepted)
        hostKnows.remove(id);
    QMetaObject::invokeMethod(
        receiver, [r = receiver, id = int(id), accepted, refusal] { r->answer(id, accepted, refusal); },
        Qt::QueuedConnection);
}

void BluetoothSetupPlugin::cancelIncoming(quint64 id)
{
    if (!hostKnows.contains(id))
        return;
    QMetaObject::invokeMethod(receiver, [r = receiver, id = int(id)] { r->cancel(id); }, Qt::QueuedConnection);
}

void BluetoothSetupPlugin::setHostAnswerLimit(int ms)
{
    QMetaObject::invokeMethod(receiver, [r = receiver, ms] { r->setHostAnswerLimit(ms); }, Qt::QueuedConnection);
}

// ---- the screens follow BlueZ ----

void BluetoothSetupPlugin::setMessage(const QString &text)
{
    message = text;
    refresh();
}

QString BluetoothSetupPlugin::deviceName(const QString &path) const
{
    const std::optional<BluetoothDevice> device = bluez->device(path);
    if (!device)
        return QStringLiteral("?");
    return device->name.isEmpty() ? device->address : device->name;
}

QString BluetoothSetupPlugin::selectedPath(const QListWidget *list)
{
    if (!list || !list->currentItem())
        return {};
    return list->currentItem()->data(Qt::UserRole).toString();
}

void BluetoothSetupPlugin::refresh()
{
    refreshLists();
    refreshDetails();
    refreshButtons();
    refreshReceiving();

    QString state;
    if (!bluez->isAvailable())
        state = unavailableText();
    else if (!bluez->hasAdapter())
        state = tr("Bluetooth 어댑터가 없습니다");
    else
        state = bluez->isPowered() ? tr("Bluetooth 켜짐") : tr("Bluetooth 꺼짐");
    if (bluez->isAvailable() && !message.isEmpty())
        state += u'\n' + message;
    for (const QPointer<QLabel> &label : std::as_const(statusLabels)) {
        if (label)
            label->setText(state);
    }
    if (searchTitle)
        searchTitle->setText(bluez->isDiscovering() ? tr("검색 중...") : tr("검색된 기기"));
}

void BluetoothSetupPlugin::refreshLists()
{
    const QList<BluetoothDevice> devices = bluez->devices();
    auto fill = [&](QListWidget *list, auto wanted, auto text) {
        if (!list)
            return;
        const QString selected = selectedPath(list);
        const QSignalBlocker blocker(list);
        list->clear();
        for (const BluetoothDevice &device : devices) {
            if (!wanted(device))
                continue;
            auto *item = new QListWidgetItem(QIcon(picture("usb1.png")), text(device), list);
            item->setData(Qt::UserRole, device.path);
            if (device.path == selected)
                list->setCurrentItem(item);
        }
    };
    auto named = [](const BluetoothDevice &d) {
        return QStringLiteral("%1 - %2").arg(d.name.isEmpty() ? d.address : d.name, d.kind());
    };
    auto paired = [](const BluetoothDevice &d) { return d.paired; };
    fill(deviceList, paired, named);
    fill(registeredList, paired, named);
    fill(searchList, [](const BluetoothDevice &d) { return !d.paired; }, [&](const BluetoothDevice &d) {
        const QString signal = d.rssi ? tr("신호 %1 dBm").arg(*d.rssi) : tr("신호 없음");
        return QStringLiteral("%1 (%2)").arg(named(d), signal);
    });
}

void BluetoothSetupPlugin::refreshDetails()
{
    for (auto [list, label] : {std::pair{searchList, searchDetail}, std::pair{registeredList, registeredDetail}}) {
        if (!list || !label)
            continue;
        const std::optional<BluetoothDevice> device = bluez->device(selectedPath(list));
        label->setText(device ? detailsOf(*device) : noDetails());
    }
}

void BluetoothSetupPlugin::refreshButtons()
{
    const bool available = bluez->isAvailable() && bluez->hasAdapter();
    const bool on = available && bluez->isPowered();
    const bool discovering = on && bluez->isDiscovering();
    bluetoothOn = on;
    reSearchOn = discovering;
    newSearchOn = discovering;

    if (useBluetoothButton) {
        useBluetoothButton->setEnabled(available);
        useBluetoothButton->setText(on ? tr("블루투스중지") : tr("블루투스사용"));
        useBluetoothButton->setIcon(QIcon(picture(on ? "Light.png" : "Blue.png")));
        fitToText(useBluetoothButton);
    }
    if (registerButton) {
        const std::optional<BluetoothDevice> device = bluez->device(selectedPath(deviceList));
        registerButton->setEnabled(on && device && !device->trusted);
    }
    if (reSearchButton) {
        reSearchButton->setEnabled(on);
        reSearchButton->setText(discovering ? tr("검색중지") : tr("재검색"));
        reSearchButton->setIcon(QIcon(picture(discovering ? "Workgroup.png" : "WorkgroupNetwork.png")));
        fitToText(reSearchButton);
    }
    if (newSearchButton) {
        newSearchButton->setEnabled(on);
        newSearchButton->setText(discovering ? tr("검색중지") : tr("신규검색"));
        newSearchButton->setIcon(QIcon(picture(discovering ? "Wrong.png" : "New.png")));
        fitToText(newSearchButton);
    }
    if (searchConnectButton)
        searchConnectButton->setEnabled(on && !selectedPath(searchList).isEmpty());
    if (registeredConnectButton)
        registeredConnectButton->setEnabled(on && !selectedPath(registeredList).isEmpty());
    if (deleteButton)
        deleteButton->setEnabled(available && !selectedPath(registeredList).isEmpty());
    if (pinConnectButton) {
        const auto &pending = bluez->agent()->pending();
        const bool asked = pending && (pending->kind == PairingRequest::PinCode || pending->kind == PairingRequest::Passkey);
        pinConnectButton->setEnabled(on && (asked || (!pairingDevice.isEmpty() && !pairing)));
    }
}

void BluetoothSetupPlugin::refreshReceiving()
{
    if (folderBox)
        folderBox->setEnabled(receivingAvailable && !storageFolders.isEmpty());
    if (!receiveLabel)
        return;
    if (!receivingAvailable)
        receiveLabel->setText(tr("파일 받기를 사용할 수 없습니다 (obexd 없음)"));
    else if (storageFolders.isEmpty())
        receiveLabel->setText(tr("파일 받기: 연결된 USB 저장장치가 없습니다"));
    else if (receivingFolder.isEmpty())
        receiveLabel->setText(tr("파일 받기: 받을 위치를 고르세요"));
    else
        receiveLabel->setText(tr("파일 받기: %1").arg(receivingFolder));
}

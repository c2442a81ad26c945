/*
 * Builds four pages and four button rows into two stacks supplied by the host, and moves between
 * them by index. Page and row at the same offset belong together: 0 devices, 1 search, 2
 * registered devices, 3 PIN. The indices are computed from the two starting values and not read
 * back from the stacks, so the host has to add the pages, and likewise the rows, in that order
 * without gaps. Button clicks arrive at the navigation slots, which go through show(), or at the
 * toggles, which keep their state in this object.
 */
#include "bluetoothsetupplugin.h"

#include "mylineedit.h"
#include "remakeinstance.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The host's own pages and rows, whose indices are fixed.
constexpr int kHomePage = 0;
constexpr int kDeviceSettingsPage = 1;
constexpr int kMainRow = 0;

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
QWidget *newPage(const QString &name, const QString &title, QVBoxLayout **layout)
{
    // Has no parent yet: the caller's stack->addWidget() gives the page its owner.
    auto *page = new QWidget;
    page->setObjectName(name);
    // Constructing the layout on the page installs it there, so widgets the caller adds to the
    // returned box become children of the page.
    auto *box = new QVBoxLayout(page);
    auto *titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("bluetoothTitleLabel"));
    frameBox(titleLabel);
    titleLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    box->addWidget(titleLabel);
    *layout = box;
    return page;
}

// The device list with its one sample row.
QListWidget *newDeviceList()
{
    auto *list = new QListWidget;
    list->setObjectName(QStringLiteral("bluetoothDeviceList"));
    // An item constructed with a list as parent is appended to it and deleted with it, so the
    // pointer need not be kept.
    new QListWidgetItem(QIcon(picture("usb1.png")), QStringLiteral("Tarn"), list);
    return list;
}

// The details of the selected device; only the captions.
QLabel *newDetailLabel()
{
    auto *label = new QLabel(QStringLiteral("\nBT Address : \n 기기 종류 : \n"));
    label->setObjectName(QStringLiteral("bluetoothDetailLabel"));
    frameBox(label);
    return label;
}

} // namespace

BluetoothSetupPlugin::BluetoothSetupPlugin(QObject *parent)
    : QObject(parent)
{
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

// ---- pages ----

void BluetoothSetupPlugin::SetBlueWidget(QStackedLayout *stack)
{
    // Each page builder stores the stack it is given and show() uses the latest, so the four pages
    // must go into the same one.
    SetLayoutSender(stack);
    QVBoxLayout *box = nullptr;
    QWidget *page = newPage(QStringLiteral("bluetoothDevicesPage"), QStringLiteral("Bluetooth 기기"), &box);
    box->addWidget(newDeviceList());

    auto *choices = new QHBoxLayout;
    QPushButton *search = newFlatButton(QStringLiteral(" 신규 검색"), picture("New.png"));
    QPushButton *registered = newFlatButton(QStringLiteral(" 등록기기 리스트"), picture("Haven.png"));
    // These slots work out their target when clicked, so the search and registered pages may be
    // added after this one.
    connect(search, &QPushButton::clicked, this, &BluetoothSetupPlugin::SetNewBluePage);
    connect(registered, &QPushButton::clicked, this, &BluetoothSetupPlugin::RegisterBluePage);
    choices->addWidget(search);
    choices->addWidget(registered);
    box->addLayout(choices);
    stack->addWidget(page);
}

void BluetoothSetupPlugin::SetNewBlueWidget(QStackedLayout *stack)
{
    SetLayoutSender(stack);
    QVBoxLayout *box = nullptr;
    QWidget *page = newPage(QStringLiteral("bluetoothSearchPage"), QStringLiteral("검색 중..."), &box);
    box->addWidget(newDeviceList());
    box->addWidget(newDetailLabel());
    stack->addWidget(page);
}

void BluetoothSetupPlugin::RegisterBlueWidget(QStackedLayout *stack)
{
    SetLayoutSender(stack);
    QVBoxLayout *box = nullptr;
    QWidget *page = newPage(QStringLiteral("bluetoothRegisteredPage"), QStringLiteral("등록된 기기 리스트"), &box);
    box->addWidget(newDeviceList());
    box->addWidget(newDetailLabel());
    stack->addWidget(page);
}

void BluetoothSetupPlugin::PinCodeWidget(QStackedLayout *stack)
{
    SetLayoutSender(stack);
    QVBoxLayout *box = nullptr;
    QWidget *page = newPage(QStringLiteral("bluetoothPinPage"), QStringLiteral("PIN CODE"), &box);
    box->addWidget(new QLabel(QStringLiteral("PIN CODE : ")));
    // No keyboard on the appliance: the PIN is typed on the keypad, in digits.
    pinEdit = new MyLineEdit;
    pinEdit->setObjectName(QStringLiteral("bluetoothPinEdit"));
    pinEdit->setKeypadMode(KeypadLogic::Digits);
    box->addWidget(pinEdit);
    // Takes up the spare height, keeping the caption and the field together at the top.
    box->addStretch();
    stack->addWidget(page);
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

QPushButton *BluetoothSetupPlugin::addButton(QWidget *row, const QString &text, const QString &icon)
{
    QPushButton *button = newFlatButton(text, icon);
    // Relies on the layout installed by newButtonRow(); a widget without one would give a null
    // pointer here. Adding the button also makes the row its parent.
    row->layout()->addWidget(button);
    return button;
}

QPushButton *BluetoothSetupPlugin::addMainButton(QWidget *row)
{
    QPushButton *button = addButton(row, QStringLiteral("Main"), picture("Home.png"));
    connect(button, &QPushButton::clicked, this, &BluetoothSetupPlugin::GotoMain);
    return button;
}

int BluetoothSetupPlugin::SetBluetoothButton(QStackedLayout *stack, int firstRow)
{
    // The navigation slots count from this index, so this row must land at firstRow in the stack,
    // with the search, registered and PIN rows right behind it.
    buttonRowIndex = firstRow;
    SetButtonLayoutSender(stack);
    QWidget *row = newButtonRow(QStringLiteral("bluetoothDevicesRow"));
    addMainButton(row);
    registerButton = addButton(row, QStringLiteral("등록"), picture("+.png"));
    registerButton->setObjectName(QStringLiteral("bluetoothRegisterButton"));
    // Matches bluetoothOn, which starts at 0; Use4Blue() enables the button when the state is
    // switched on.
    registerButton->setEnabled(false);
    useBluetoothButton = addButton(row, QStringLiteral("블루투스사용"), picture("Blue.png"));
    useBluetoothButton->setObjectName(QStringLiteral("bluetoothUseButton"));
    connect(useBluetoothButton, &QPushButton::clicked, this, &BluetoothSetupPlugin::Use4Blue);
    QPushButton *cancel = addButton(row, QStringLiteral("취소"), picture("Delete2.png"));
    // Cancel leaves the Bluetooth screens from here, whereas on the other three rows it returns to
    // the device page.
    connect(cancel, &QPushButton::clicked, this, &BluetoothSetupPlugin::BackKey);
    stack->addWidget(row);
    // The index of the PIN row, the last one used and not the next free one: firstRow 4 means rows
    // 4 to 7 and returns 7.
    return buttonRowIndex + 3;
}

void BluetoothSetupPlugin::SetBlueNewButton(QStackedLayout *stack)
{
    SetButtonLayoutSender(stack);
    QWidget *row = newButtonRow(QStringLiteral("bluetoothSearchRow"));
    addMainButton(row);
    QPushButton *connectButton = addButton(row, QStringLiteral("연결"), picture("Connect.png"));
    // The PIN page is entered from this button; the slot switches the button row along with the
    // page.
    connect(connectButton, &QPushButton::clicked, this, &BluetoothSetupPlugin::PinCodePage);
    reSearchButton = addButton(row, QStringLiteral("재검색"), picture("WorkgroupNetwork.png"));
    reSearchButton->setObjectName(QStringLiteral("bluetoothReSearchButton"));
    connect(reSearchButton, &QPushButton::clicked, this, &BluetoothSetupPlugin::ReSearch);
    QPushButton *cancel = addButton(row, QStringLiteral("취소"), picture("Delete2.png"));
    connect(cancel, &QPushButton::clicked, this, &BluetoothSetupPlugin::SetBluePage);
    stack->addWidget(row);
}

void BluetoothSetupPlugin::SetBlueRegisterButton(QStackedLayout *stack)
{
    SetButtonLayoutSender(stack);
    QWidget *row = newButtonRow(QStringLiteral("bluetoothRegisteredRow"));
    addMainButton(row);
    addButton(row, QStringLiteral("연결"), picture("Connect.png"));
    // Kept in a member because NewSearch() changes its text and icon later; the first text and
    // icon must match newSearchOn being 0.
    newSearchButton = addButton(row, QStringLiteral("신규검색"), picture("New.png"));
    newSearchButton->setObjectName(QStringLiteral("bluetoothNewSearchButton"));
    connect(newSearchButton, &QPushButton::clicked, this, &BluetoothSetupPlugin::NewSearch);
    QPushButton *cancel = addButton(row, QStringLiteral("취소"), picture("Delete2.png"));
    connect(cancel, &QPushButton::clicked, this, &BluetoothSetupPlugin::SetBluePage);
    stack->addWidget(row);
}

void BluetoothSetupPlugin::SetBluePinButton(QStackedLayout *stack)
{
    SetButtonLayoutSender(stack);
    QWidget *row = newButtonRow(QStringLiteral("bluetoothPinRow"));
    addMainButton(row);
    addButton(row, QStringLiteral("연결"), picture("Connect.png"));
    QPushButton *cancel = addButton(row, QStringLiteral("취소"), picture("Delete2.png"));
    connect(cancel, &QPushButton::clicked, this, &BluetoothSetupPlugin::SetBluePage);
    stack->addWidget(row);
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

// ---- toggles: they change only their own button ----

void BluetoothSetupPlugin::Use4Blue()
{
    // Logical not keeps the int at 0 or 1. The buttons used below are created in
    // SetBluetoothButton(), which must have run before this slot is called.
    bluetoothOn = !bluetoothOn;
    if (bluetoothOn) {
        // The text names what the next click does, not the present state: while on, the button
        // offers to stop.
        useBluetoothButton->setText(QStringLiteral("블루투스중지"));
        useBluetoothButton->setIcon(QIcon(picture("Light.png")));
    } else {
        useBluetoothButton->setText(QStringLiteral("블루투스사용"));
        useBluetoothButton->setIcon(QIcon(picture("Blue.png")));
    }
    // Follows the flag in both directions, so switching off disables registering again.
    registerButton->setEnabled(bluetoothOn);
}

void BluetoothSetupPlugin::ReSearch()
{
    reSearchOn = !reSearchOn;
    // Text and icon are both chosen from the flag just flipped, so they cannot disagree.
    // Navigation does not reset the flag: the button looks the same when the page is shown again.
    reSearchButton->setText(reSearchOn ? QStringLiteral("검색중지") : QStringLiteral("재검색"));
    reSearchButton->setIcon(QIcon(picture(reSearchOn ? "Workgroup.png" : "WorkgroupNetwork.png")));
}

void BluetoothSetupPlugin::NewSearch()
{
    // Separate from reSearchOn, so the search buttons of the two rows toggle independently.
    newSearchOn = !newSearchOn;
    newSearchButton->setText(newSearchOn ? QStringLiteral("검색중지") : QStringLiteral("신규검색"));
    newSearchButton->setIcon(QIcon(picture(newSearchOn ? "Wrong.png" : "New.png")));
}

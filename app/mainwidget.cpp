#include "mainwidget.h"

#include "pluginloader.h"
#include "plugininterfaces.h"
#include "remakeinstance.h"
#include "thread.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QStackedLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kUnifont = QStringLiteral("unifont");

// A flat button of a button row: icon, optional text, never takes the focus.
QPushButton *rowButton(const char *objectName, const QString &iconFile, const QString &text = {})
{
    auto *button = new QPushButton(QIcon(iconFile), text);
    button->setObjectName(QLatin1String(objectName));
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The framed, centred title of a settings or list page.
QLabel *pageTitle(const char *objectName, const QString &text)
{
    auto *title = new QLabel(text);
    title->setObjectName(QLatin1String(objectName));
    title->setFrameStyle(QFrame::Box | QFrame::Sunken);
    title->setLineWidth(1);
    title->setAlignment(Qt::AlignHCenter);
    return title;
}

// Pushes a column's buttons to the top of its page. One trailing stretch is enough:
// adding another on every visit would split the free space further and move any
// button that sits below an earlier stretch.
void pushColumnUp(QVBoxLayout *column)
{
    const int count = column->count();
    if (count > 0 && column->itemAt(count - 1)->spacerItem())
        return;
    column->addStretch();
}

} // namespace

void Widget::StopWorker::operator()(Thread *worker) const
{
    worker->requestInterruption();
    worker->quit();
    worker->wait();
    delete worker;
}

Widget::Widget(const QString &pluginDirectory)
    : QWidget(nullptr)
{
    setWindowFlags(Qt::FramelessWindowHint);
    resize(320, 480);

    copyWorker.reset(new Thread);
    connect(copyWorker.get(), &Thread::SendPercent, this, &Widget::SendPercent);
    connect(copyWorker.get(), &Thread::GetFinished, this, &Widget::GetFinished);

    remoteRootText = QStringLiteral("Wireless Lan Equiment");

    mainLayout = new QVBoxLayout;
    mainLayout->setObjectName(QStringLiteral("mainLayout"));
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    pageStack = new QStackedLayout;
    pageStack->setObjectName(QStringLiteral("pageStack"));
    buttonStack = new QStackedLayout;
    buttonStack->setObjectName(QStringLiteral("buttonStack"));
    mainLayout->addLayout(pageStack);
    mainLayout->addLayout(buttonStack);

    pageStack->addWidget(firstWidget());          // 0 HomePage
    pageStack->addWidget(secondWidget());         // 1 DeviceSettingsPage
    pageStack->addWidget(thirdWidget());          // 2 NetworkSettingsPage
    pageStack->addWidget(fourthWidget());         // 3 DeviceTreesPage
    pageStack->addWidget(fifthWidget());          // 4 TransferPage
    buttonStack->addWidget(ButtonWidget());       // 0 MainRow
    buttonStack->addWidget(UnderButtonWidget());  // 1 UsbDeviceRow
    pageStack->addWidget(USBSettingWidget());     // 5 UsbDevicesPage

    showPage(HomePage, MainRow);
    setLayout(mainLayout);

    installPlugins(pluginDirectory.isEmpty() ? directoryOf() : pluginDirectory);
}

Widget::~Widget() = default;

QString Widget::directoryOf(const QString &programDir)
{
    QDir dir(programDir);
    if (dir.cd(QStringLiteral("Plugins")))
        return dir.absolutePath();
    return QDir(programDir).absolutePath();
}

QString Widget::directoryOf()
{
    return directoryOf(QCoreApplication::applicationDirPath());
}

void Widget::showPage(int page, int row)
{
    pageStack->setCurrentIndex(page);
    buttonStack->setCurrentIndex(row);
}

// ---- Pages -------------------------------------------------------------------

QWidget *Widget::firstWidget()
{
    homePage = new QWidget;
    homePage->setObjectName(QStringLiteral("homePage"));
    homePicture = new QLabel(homePage);
    homePicture->setObjectName(QStringLiteral("homePicture"));
    homePicture->setPixmap(QPixmap(QStringLiteral("./image/in_this_wolrd.png")));
    homePicture->adjustSize();
    return homePage;
}

QWidget *Widget::secondWidget()
{
    deviceSettingsPage = new QWidget;
    deviceSettingsPage->setObjectName(QStringLiteral("deviceSettingsPage"));
    deviceSettingsPage->setFont(QFont(kUnifont));
    deviceSettingsColumn = new QVBoxLayout(deviceSettingsPage);
    deviceSettingsColumn->setObjectName(QStringLiteral("deviceSettingsColumn"));
    deviceSettingsTitle = pageTitle("deviceSettingsTitle", QStringLiteral("장치 Setting"));
    usbSettingButton = new NewPushButton(QStringLiteral("USB Setting"));
    usbSettingButton->setObjectName(QStringLiteral("usbSettingButton"));
    connect(usbSettingButton, &QPushButton::clicked, this, &Widget::USBSettingRecevie);
    deviceSettingsColumn->addWidget(deviceSettingsTitle);
    deviceSettingsColumn->addWidget(usbSettingButton);
    return deviceSettingsPage;
}

QWidget *Widget::thirdWidget()
{
    networkSettingsPage = new QWidget;
    networkSettingsPage->setObjectName(QStringLiteral("networkSettingsPage"));
    networkSettingsPage->setFont(QFont(kUnifont));
    networkSettingsColumn = new QVBoxLayout(networkSettingsPage);
    networkSettingsColumn->setObjectName(QStringLiteral("networkSettingsColumn"));
    networkSettingsTitle = pageTitle("networkSettingsTitle", QStringLiteral("Network Connect Setting"));
    networkSettingsColumn->addWidget(networkSettingsTitle);
    return networkSettingsPage;
}

QWidget *Widget::fourthWidget()
{
    deviceTreesPage = new QWidget;
    deviceTreesPage->setObjectName(QStringLiteral("deviceTreesPage"));
    deviceTreesPage->setFont(QFont(kUnifont));

    receiveTree = new QTreeWidget;
    receiveTree->setObjectName(QStringLiteral("receiveTree"));
    receiveTree->setColumnCount(1);
    receiveTree->setHeaderLabel(tr("Equiement"));
    receivePlaceholder = new QTreeWidgetItem(receiveTree);
    receivePlaceholder->setIcon(0, QIcon(QStringLiteral("./usb1.PNG")));
    receivePlaceholder->setText(0, QStringLiteral("USB_Quor"));
    receivePlaceholder->setText(1, QStringLiteral("Dir"));

    sendTree = new QTreeWidget;
    sendTree->setObjectName(QStringLiteral("sendTree"));
    sendTree->setHeaderLabel(tr("Equiement"));
    sendPlaceholder = new QTreeWidgetItem(sendTree);
    sendPlaceholder->setIcon(0, QIcon(QStringLiteral("./usb2.PNG")));
    sendPlaceholder->setText(0, QStringLiteral("USB_Tarn"));
    sendPlaceholder->setText(1, QStringLiteral("Dir"));

    // Copies the item chosen in the lower tree to the place chosen in the upper one;
    // connected to the transfer queue by the USB storage code.
    downloadButton = new QPushButton(QIcon(QStringLiteral("./image/up.png")),
                                     QStringLiteral("다운로드"));
    downloadButton->setObjectName(QStringLiteral("downloadButton"));
    downloadButton->setFlat(true);

    downloadRowLayout = new QHBoxLayout;
    downloadRowLayout->setObjectName(QStringLiteral("downloadRowLayout"));
    downloadRowLayout->setContentsMargins(0, 0, 0, 0);
    downloadRowLayout->setSpacing(20);
    downloadRowLayout->addStretch();
    downloadRowLayout->addWidget(downloadButton);
    downloadRowLayout->addStretch();

    deviceTreesLayout = new QVBoxLayout(deviceTreesPage);
    deviceTreesLayout->setObjectName(QStringLiteral("deviceTreesLayout"));
    deviceTreesLayout->setSpacing(0);
    deviceTreesLayout->setContentsMargins(0, 0, 0, 0);
    deviceTreesLayout->addWidget(receiveTree);
    deviceTreesLayout->addLayout(downloadRowLayout);
    deviceTreesLayout->addWidget(sendTree);
    return deviceTreesPage;
}

QWidget *Widget::fifthWidget()
{
    pauseShown = false;
    transferPage = new QWidget;
    transferPage->setObjectName(QStringLiteral("transferPage"));
    transferPage->setFont(QFont(kUnifont));

    transferList = new QTreeWidget;
    transferList->setObjectName(QStringLiteral("transferList"));
    transferList->setHeaderLabels({QStringLiteral("보내는 장치"), QStringLiteral("받는 장치"),
                                   QStringLiteral("전송파일"), QStringLiteral("상태"),
                                   QStringLiteral("프로그래스")});
    transferList->setSelectionBehavior(QAbstractItemView::SelectRows);
    transferList->setAlternatingRowColors(true);
    transferList->setRootIsDecorated(false);
    transferList->header()->setSectionResizeMode(QHeaderView::Fixed);

    transferFirstButton = rowButton("transferFirstButton", QStringLiteral("./image/126.png"));
    transferRemoveButton = rowButton("transferRemoveButton", QStringLiteral("./image/128.png"));
    transferPauseButton = rowButton("transferPauseButton", QStringLiteral("./image/98.png"));
    transferLastButton = rowButton("transferLastButton", QStringLiteral("./image/91.png"));
    connect(transferPauseButton, &QPushButton::clicked, this, &Widget::TempotaryStop);

    auto *buttonColumn = new QVBoxLayout;
    buttonColumn->setObjectName(QStringLiteral("transferButtonColumn"));
    buttonColumn->setContentsMargins(0, 0, 0, 0);
    buttonColumn->setSpacing(0);
    buttonColumn->addWidget(transferFirstButton);
    buttonColumn->addWidget(transferRemoveButton);
    buttonColumn->addWidget(transferPauseButton);
    buttonColumn->addWidget(transferLastButton);

    auto *layout = new QHBoxLayout(transferPage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(transferList);
    layout->addLayout(buttonColumn);
    return transferPage;
}

QWidget *Widget::USBSettingWidget()
{
    usbDevicesPage = new QWidget;
    usbDevicesPage->setObjectName(QStringLiteral("usbDevicesPage"));
    usbDevicesPage->setFont(QFont(kUnifont));
    usbDevicesTitle = pageTitle("usbDevicesTitle", QStringLiteral("연결되어 있는 USB"));
    deviceList = new QListWidget;
    deviceList->setObjectName(QStringLiteral("deviceList"));
    deviceInfoLabel = new QLabel;
    deviceInfoLabel->setObjectName(QStringLiteral("deviceInfoLabel"));
    usbDevicesLayout = new QVBoxLayout(usbDevicesPage);
    usbDevicesLayout->setObjectName(QStringLiteral("usbDevicesLayout"));
    usbDevicesLayout->addWidget(usbDevicesTitle);
    usbDevicesLayout->addWidget(deviceList);
    usbDevicesLayout->addWidget(deviceInfoLabel);
    return usbDevicesPage;
}

// ---- Button rows -------------------------------------------------------------

QWidget *Widget::ButtonWidget()
{
    homeButton = rowButton("homeButton", QStringLiteral("./image/Home.png"));
    deviceSettingsButton = rowButton("deviceSettingsButton", QStringLiteral("./image/custo.png"));
    networkSettingsButton = rowButton("networkSettingsButton", QStringLiteral("./image/Connect_To.png"));
    deviceTreesButton = rowButton("deviceTreesButton", QStringLiteral("./image/Downloads.png"));
    transfersButton = rowButton("transfersButton", QStringLiteral("./image/Desk.png"));
    shutdownButton = rowButton("shutdownButton", QStringLiteral("./image/Shutdown.png"));
    connect(homeButton, &QPushButton::clicked, this, &Widget::ChangeMain1Widget);
    connect(deviceSettingsButton, &QPushButton::clicked, this, &Widget::ChangeMain2Widget);
    connect(networkSettingsButton, &QPushButton::clicked, this, &Widget::ChangeMain3Widget);
    connect(deviceTreesButton, &QPushButton::clicked, this, &Widget::ChangeMain4Widget);
    connect(transfersButton, &QPushButton::clicked, this, &Widget::ChangeMain5Widget);
    connect(shutdownButton, &QPushButton::clicked, qApp, &QCoreApplication::quit);

    mainRow = new QWidget;
    mainRow->setObjectName(QStringLiteral("mainRow"));
    mainRowLayout = new QHBoxLayout(mainRow);
    mainRowLayout->setContentsMargins(0, 0, 0, 0);
    mainRowLayout->setSpacing(0);
    for (QPushButton *button : {homeButton, deviceSettingsButton, networkSettingsButton,
                                deviceTreesButton, transfersButton, shutdownButton})
        mainRowLayout->addWidget(button);
    return mainRow;
}

QWidget *Widget::UnderButtonWidget()
{
    usbMainButton = rowButton("usbMainButton", QStringLiteral("./image/Home.png"),
                              QStringLiteral("Main"));
    // Unmounts the device last shown; connected by the USB storage code.
    removeDeviceButton = rowButton("removeDeviceButton", QStringLiteral("./image/Drive.png"),
                                   QStringLiteral("장치제거"));
    usbCancelButton = rowButton("usbCancelButton", QStringLiteral("./image/Delete2.png"),
                                QStringLiteral("취소"));
    connect(usbMainButton, &QPushButton::clicked, this, &Widget::ChangeMain1Widget);
    connect(usbCancelButton, &QPushButton::clicked, this, &Widget::ChangeMain2Widget);

    usbRow = new QWidget;
    usbRow->setObjectName(QStringLiteral("usbRow"));
    usbRowLayout = new QHBoxLayout(usbRow);
    usbRowLayout->setContentsMargins(0, 0, 0, 0);
    usbRowLayout->setSpacing(0);
    usbRowLayout->addWidget(usbMainButton);
    usbRowLayout->addWidget(removeDeviceButton);
    usbRowLayout->addWidget(usbCancelButton);
    return usbRow;
}

// ---- Navigation --------------------------------------------------------------

void Widget::ChangeMain1Widget()
{
    showPage(HomePage, MainRow);
}

void Widget::ChangeMain2Widget()
{
    showPage(DeviceSettingsPage, MainRow);
    pushColumnUp(deviceSettingsColumn);
}

void Widget::ChangeMain3Widget()
{
    showPage(NetworkSettingsPage, MainRow);
    pushColumnUp(networkSettingsColumn);
}

void Widget::ChangeMain4Widget()
{
    listedReceiveDirs.clear();
    listedSendDirs.clear();
    GetUSBInfo();
    qDebug("usb set");
    showPage(DeviceTreesPage, MainRow);
}

void Widget::ChangeMain5Widget()
{
    showPage(TransferPage, MainRow);
}

void Widget::USBSettingRecevie()
{
    GetUSBInfo();
    showPage(UsbDevicesPage, UsbDeviceRow);
}

// A device scan: rebuilds the device list and both trees. The USB devices found on
// the board are added by the USB storage code; the FTP connection plug-in adds its
// remote top-level items last.
void Widget::GetUSBInfo()
{
    deviceList->clear();
    receiveTree->clear();
    sendTree->clear();
    receivePlaceholder = nullptr;
    sendPlaceholder = nullptr;
    if (ftpConnectionInterface)
        ftpConnectionInterface->Calldir(receiveTree, sendTree);
}

// ---- Transfer list -----------------------------------------------------------

void Widget::SendPercent(int percent, int row)
{
    if (row < 0 || row >= transferList->topLevelItemCount())
        return;   // the row was removed
    if (!currentTransferRow)
        return;
    QTreeWidgetItem *item = transferList->topLevelItem(row);
    item->setText(4, QStringLiteral("Finished"));
    item->setText(3, QStringLiteral("Sending"));
    progressValue = percent;
    activeRow = row;
}

void Widget::GetFinished(QString name)
{
    qDebug() << name;
    const QList<QTreeWidgetItem *> matches =
        transferList->findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive, 2);
    qDebug("num~ : %d\n", int(matches.size()));
    if (matches.isEmpty())
        return;
    QTreeWidgetItem *item = matches.first();
    item->setText(4, QStringLiteral("Finished"));
    item->setText(3, QStringLiteral("Finished"));
    qDebug() << item->text(0) << item->text(1) << item->text(2) << item->text(3) << "Finished";
}

void Widget::TempotaryStop()
{
    pauseShown = !pauseShown;
    transferPauseButton->setIcon(QIcon(pauseShown ? QStringLiteral("./image/93.png")
                                                   : QStringLiteral("./image/98.png")));
}

// ---- Plug-ins ----------------------------------------------------------------

bool Widget::loadPlugins(const QString &pluginDirectory)
{
    wlanInterface = loadPlugin<WFTPInterface>(QDir(pluginDirectory),
                                              QStringLiteral("libWlanSetupPlugin.so"));
    return wlanInterface;
}

bool Widget::FTPloadPlugins(const QString &pluginDirectory)
{
    ftpConnectionInterface = loadPlugin<FTPSetInterface>(QDir(pluginDirectory),
                                                         QStringLiteral("libFtpBridgePlugin.so"));
    return ftpConnectionInterface;
}

bool Widget::FtpServerSetupPlugins(const QString &pluginDirectory)
{
    ftpServerSettingsInterface = loadPlugin<FTPSettingInterface>(
        QDir(pluginDirectory), QStringLiteral("libFtpServerSetupPlugin.so"));
    return ftpServerSettingsInterface;
}

bool Widget::BluetoothSetupPlugins(const QString &pluginDirectory)
{
    bluetoothInterface = loadPlugin<SetBlueInterface>(QDir(pluginDirectory),
                                                      QStringLiteral("libBluetoothSetupPlugin.so"));
    return bluetoothInterface;
}

void Widget::reportPluginFailure()
{
    QMessageBox::information(this, QStringLiteral("Error"),
                             QStringLiteral("Coult not load the plugin"));
}

// Each plug-in appends its pages and rows behind the last ones and adds its setting
// button; the two counters tell the next plug-in where to continue.
void Widget::installPlugins(const QString &pluginDirectory)
{
    auto logIndices = [this] {
        qDebug("StackedLayout : %d, ButtonStiacked : %d", lastPageIndex + 1, lastButtonIndex + 1);
    };

    if (loadPlugins(pluginDirectory)) {
        logIndices();
        wlanInterface->WSettingWidget(pageStack);
        lastButtonIndex = wlanInterface->SetChangeButton(buttonStack, lastButtonIndex + 1);
        lastPageIndex = wlanInterface->WFTPmakeButton(deviceSettingsColumn, lastPageIndex + 1);
    } else {
        reportPluginFailure();
    }

    if (FTPloadPlugins(pluginDirectory)) {
        logIndices();
        ftpConnectionInterface->SelectFTPClientOrServer(pageStack);
        ftpConnectionInterface->FTPClientConnect(pageStack);
        ftpConnectionInterface->FTPConnectPage(pageStack);
        lastButtonIndex = ftpConnectionInterface->WClientOrServerButton(buttonStack, lastButtonIndex + 1);
        ftpConnectionInterface->WClientButton(buttonStack);
        ftpConnectionInterface->FTPSettingButton(buttonStack);
        lastPageIndex = ftpConnectionInterface->FTPSetButton(networkSettingsColumn, lastPageIndex + 1);
    } else {
        reportPluginFailure();
        deviceSettingsColumn->addStretch();   // the gap between WLAN and Bluetooth
    }

    if (FtpServerSetupPlugins(pluginDirectory)) {
        logIndices();
        ftpServerSettingsInterface->FTPServerConnect(pageStack);
        lastButtonIndex = ftpServerSettingsInterface->WServerButton(buttonStack, lastButtonIndex + 1);
        lastPageIndex = ftpServerSettingsInterface->FTPSettingButton(networkSettingsColumn,
                                                                     lastPageIndex + 1);
    } else {
        reportPluginFailure();
    }

    if (BluetoothSetupPlugins(pluginDirectory)) {
        logIndices();
        bluetoothInterface->SetBlueWidget(pageStack);
        bluetoothInterface->SetNewBlueWidget(pageStack);
        bluetoothInterface->RegisterBlueWidget(pageStack);
        bluetoothInterface->PinCodeWidget(pageStack);
        lastButtonIndex = bluetoothInterface->SetBluetoothButton(buttonStack, lastButtonIndex + 1);
        bluetoothInterface->SetBlueNewButton(buttonStack);
        bluetoothInterface->SetBlueRegisterButton(buttonStack);
        bluetoothInterface->SetBluePinButton(buttonStack);
        lastPageIndex = bluetoothInterface->BlueSetButton(deviceSettingsColumn, lastPageIndex + 1);
    } else {
        reportPluginFailure();
        networkSettingsColumn->addStretch();
    }
}

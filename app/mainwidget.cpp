#include "mainwidget.h"

#include "automount.h"
#include "background.h"
#include "backuppanel.h"
#include "devicetree.h"
#include "devicewatch.h"
#include "filecopier.h"
#include "ftpserverstatuslabel.h"
#include "labelledbutton.h"
#include "noticeline.h"
#include "transfertexts.h"
#include "storagecore.h"
#include "storagefoldersinterface.h"
#include "pluginhost.h"
#include "plugininterfaces.h"
#include "remakeinstance.h"
#include "retranslator.h"
#include "storagelog.h"
#include "mountcheck.h"
#include "receptioninterface.h"
#include "remotetransferinterface.h"
#include "remotetree.h"
#include "copyworker.h"
#include "touchdialogs.h"
#include "trackdelegate.h"
#include "transferdetails.h"
#include "transferlist.h"
#include "transferlistmodel.h"
#include "transferqueue.h"
#include "transferrequests.h"
#include "translatorset.h"
#include "usbdevices.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QSet>
#include <QListWidget>

#include <utility>
#include <QPixmap>
#include <QScopeGuard>
#include <QPushButton>
#include <QStackedLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kUnifont = QStringLiteral("unifont");

// The framed, centred title of a settings or list page.
QLabel *pageTitle(const char *objectName, const QString &text)
{
    // Made without a parent: the page's layout takes the label over as soon as it is added.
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
    // Looks at the last item alone. When the FTP connection plug-in failed to load, the device
    // settings column has a stretch in its middle; if a Bluetooth button follows it, the first
    // visit adds one more stretch at the end and later visits add none.
    const int count = column->count();
    if (count > 0 && column->itemAt(count - 1)->spacerItem())
        return;
    column->addStretch();
}

// The key a device row stands for; rows keep it, so a removal above does not
// change which device a row names.
QString deviceKeyOf(const QListWidgetItem *item, int row)
{
    // Rows made by applyUsbScan carry their key in UserRole. A row without one falls back to its
    // text and index, so "STICK" in row 2 gives "STICK2"; such a key changes when a row above goes
    // away.
    const QString key = item->data(Qt::UserRole).toString();
    return key.isEmpty() ? item->text() + QString::number(row) : key;
}

// A size given in 1K blocks, as df reports it, in the largest unit that keeps it at
// one or more: "7.4 GB", "512 MB", "980 KB".
QString capacityText(qint64 kilobytes)
{
    // The limit of 3 keeps the index inside this table, so sizes above 1024 TB stay in TB. Traced:
    // 7759462 blocks become 7577.6 after one division and 7.4 after the second, which leaves unit
    // at 2 and prints "7.4 GB".
    static const char *const units[] = {"KB", "MB", "GB", "TB"};
    double value = double(kilobytes);
    int unit = 0;
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    // One decimal only where it tells something: 7.4 GB keeps it, 512 MB is at or above 100 and
    // drops it, and plain KB are whole blocks anyway.
    const int decimals = unit > 0 && value < 100.0 ? 1 : 0;
    return QStringLiteral("%1 %2").arg(value, 0, 'f', decimals).arg(QLatin1String(units[unit]));
}

// Texts of the USB devices page.
// The notes of the USB page, in the language of the moment.
QString noDeviceText()
{
    return QCoreApplication::translate("Widget", "연결된 USB 장치가 없습니다.");
}
QString chooseDeviceText()
{
    return QCoreApplication::translate("Widget", "제거할 장치를 먼저 목록에서 선택하세요.");
}
QString mayPullOutText()
{
    return QCoreApplication::translate("Widget", "장치를 제거했습니다.\n이제 USB 장치를 뽑아도 됩니다.");
}

// Rows a finger can hit, with icons that can be seen.
void makeTouchRows(QAbstractItemView *view)
{
    view->setIconSize(QSize(32, 32));
}

// Finds the row by its key rather than by a stored pointer or index, since both go stale when a
// scan rebuilds the list. Returns null when no row has the key, which the callers take to mean
// that the device is gone.
QListWidgetItem *deviceRowOf(QListWidget *list, const QString &key)
{
    for (int row = 0; row < list->count(); ++row) {
        if (deviceKeyOf(list->item(row), row) == key)
            return list->item(row);
    }
    return nullptr;
}

} // namespace

struct Widget::OwnParts
{
    StorageCore storage;
    PluginHost plugins;
};

Widget::Widget(const QString &pluginDirectory)
    : Widget([&pluginDirectory] {
          auto own = std::make_unique<OwnParts>();
          own->plugins.load(pluginDirectory.isEmpty() ? directoryOf() : pluginDirectory);
          return own;
      }())
{
}

Widget::Widget(std::unique_ptr<OwnParts> own)
    : Widget(own->storage, own->plugins)
{
    ownParts = std::move(own);
    ownParts->storage.startWatching();
}

Widget::Widget(StorageCore &storage, PluginHost &plugins)
    : QWidget(nullptr)
{
    setWindowFlags(Qt::FramelessWindowHint);
    // The screen's size, whatever a page holds: long texts wrap or are cut inside it.
    setFixedSize(320, 480);

    transferQueue = storage.queue();
    connect(transferQueue, &TransferQueue::rowAdded, this, &Widget::announceQueuedRow);
    connect(transferQueue, &TransferQueue::rowChanged, this, &Widget::refreshTransferDetails);
    connect(transferQueue, &TransferQueue::rowRemoved, this, [this](int id) {
        if (id == transferDetails->rowId())
            showTransferDetails(-1);
    });
    connect(transferQueue, &TransferQueue::queueChanged, this, &Widget::showTransferStatus);
    connect(transferQueue, &TransferQueue::refused, this,
            [this](const QString &message) {
                announceNextRow = false;
                transferMessage->showMessage(message);
            });
    connect(transferQueue, &TransferQueue::decisionNeeded, this, [this](int id) {
        if (!decisionsAsked.contains(id))
            decisionsAsked.append(id);
        askNextDecision();
    });

    // Scans, whether started by a tap or by sticks coming and going, show in place.
    usbDevices = storage.devices();
    connect(usbDevices, &UsbDevices::scanned, this, &Widget::applyUsbScan);
    connect(usbDevices, &UsbDevices::informationReady, this, &Widget::showUsbInformation);
    connect(usbDevices, &UsbDevices::removalEnded, this, &Widget::finishUsbRemoval);
    deviceWatch = storage.watch();
    autoMounter = storage.mounter();
    connect(autoMounter, &AutoMounter::mounted, this, [this](const MountOutcome &outcome) {
        if (!outcome.ok)
            showDeviceNote(tr("USB 장치를 연결하지 못했습니다: %1").arg(outcome.node) + u'\n' + outcome.error);
    });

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

    pageStack->addWidget(buildHomePage());          // 0 HomePage
    pageStack->addWidget(buildDeviceSettingsPage());         // 1 DeviceSettingsPage
    pageStack->addWidget(buildNetworkSettingsPage());          // 2 NetworkSettingsPage
    pageStack->addWidget(buildDeviceTreesPage());         // 3 DeviceTreesPage
    pageStack->addWidget(buildTransferPage());          // 4 TransferPage
    buttonStack->addWidget(ButtonWidget());       // 0 MainRow
    buttonStack->addWidget(UnderButtonWidget());  // 1 UsbDeviceRow
    pageStack->addWidget(USBSettingWidget());     // 5 UsbDevicesPage

    conflictSheet = new ConflictSheet(this);
    connect(conflictSheet, &ConflictSheet::decided, transferQueue, &TransferQueue::decide);
    connect(conflictSheet, &QDialog::finished, this, [this] {
        decisionsAsked.removeAll(conflictSheet->rowId());
        QMetaObject::invokeMethod(this, &Widget::askNextDecision, Qt::QueuedConnection);
    });
    transferMessage = new TouchMessage(this);
    cancelQuestion = new TouchQuestion(this);
    cancelQuestion->setObjectName(QStringLiteral("cancelQuestion"));
    connect(cancelQuestion, &TouchQuestion::answered, this, [this](bool yes) {
        const int id = std::exchange(cancelAsked, -1);
        if (yes)
            transferQueue->cancelOrRemove(id);
    });
    shutdownQuestion = new TouchQuestion(this);
    connect(shutdownQuestion, &TouchQuestion::answered, this, [this](bool yes) {
        if (!yes)
            return;
        // Every transfer stops between blocks; copies take their temporary files with
        // them, transfers with the FTP server keep theirs to resume after the next start.
        // The worker is waited for when the window goes.
        transferQueue->stopAll();
        qApp->quit();
    });

    connect(pageStack, &QStackedLayout::currentChanged, this, &Widget::markActivePage);
    showPage(HomePage, MainRow);
    markActivePage(HomePage);
    markLanguage(Language::Korean);
    setLayout(mainLayout);

    installPlugins(plugins);
}

// Called by the FTP connection plug-in between its registration in installPlugins and the
// destructor, which takes the listener away again. The window only passes the news on to the home
// page's label.
void Widget::ftpServerStatusChanged(bool running, int clients)
{
    if (ftpServerStatus)
        ftpServerStatus->ftpServerStatusChanged(running, clients);
}

// The main row's button of the page shown is held down.
void Widget::markActivePage(int page)
{
    // A page that is not in this table, such as the USB devices page or one added by a plug-in,
    // matches no entry and leaves all five buttons unchecked. With page 4 only the transfers
    // button is checked.
    const std::pair<QPushButton *, int> buttons[] = {
        {homeButton, HomePage}, {deviceSettingsButton, DeviceSettingsPage},
        {networkSettingsButton, NetworkSettingsPage}, {deviceTreesButton, DeviceTreesPage},
        {transfersButton, TransferPage}};
    for (const auto &[button, buttonPage] : buttons) {
        if (button)
            button->setChecked(buttonPage == page);
    }
}

Widget::~Widget()
{
    // The plug-in outlives the window.
    if (ftpServerStatusSource)
        ftpServerStatusSource->setFtpServerStatusListener(nullptr);
    if (remoteTransfers)
        remoteTransfers->setRemoteTreeHost(nullptr);
    // So may the engine: nothing it reports reaches the window from here on.
    for (QObject *engine : std::initializer_list<QObject *>{transferQueue, usbDevices, deviceWatch, autoMounter})
        engine->disconnect(this);
    ownParts.reset();
}

CopyWorker *Widget::worker() const
{
    return transferQueue->worker();
}

QString Widget::directoryOf(const QString &programDir)
{
    return PluginHost::directoryOf(programDir);
}

QString Widget::directoryOf()
{
    return PluginHost::directoryOf();
}

// Page and button row are chosen independently, so each caller names a pair that belongs together.
// A real change of page also emits currentChanged, through which markActivePage updates the main
// row.
void Widget::showPage(int page, int row)
{
    pageStack->setCurrentIndex(page);
    buttonStack->setCurrentIndex(row);
}

// ---- Pages -------------------------------------------------------------------

QWidget *Widget::buildHomePage()
{
    homePage = new QWidget;
    homePage->setObjectName(QStringLiteral("homePage"));
    homePicture = new QLabel(homePage);
    homePicture->setObjectName(QStringLiteral("homePicture"));
    QPixmap picture(QStringLiteral("./image/in_this_wolrd.png"));
    // Never wider than the screen.
    if (picture.width() > width())
        picture = picture.scaledToWidth(width(), Qt::SmoothTransformation);
    homePicture->setPixmap(picture);
    homePicture->adjustSize();
    // Over the picture's foot: whether the FTP server runs, told by its plug-in.
    ftpServerStatus = new FtpServerStatusLabel(homePage);
    ftpServerStatus->setObjectName(QStringLiteral("homeFtpServerStatus"));
    ftpServerStatus->hide();   // shown once the FTP connection plug-in has loaded
    auto *homeLayout = new QVBoxLayout(homePage);
    homeLayout->addStretch();
    homeLayout->addWidget(ftpServerStatus);
    return homePage;
}

QWidget *Widget::buildDeviceSettingsPage()
{
    deviceSettingsPage = new QWidget;
    deviceSettingsPage->setObjectName(QStringLiteral("deviceSettingsPage"));
    deviceSettingsPage->setFont(QFont(kUnifont));
    // The column the plug-ins add their setting buttons to, and below it the language.
    auto *pageLayout = new QVBoxLayout(deviceSettingsPage);
    pageLayout->setObjectName(QStringLiteral("deviceSettingsLayout"));
    pageLayout->setSpacing(0);   // the column ends in a stretch, which is the gap
    deviceSettingsColumn = new QVBoxLayout;
    deviceSettingsColumn->setObjectName(QStringLiteral("deviceSettingsColumn"));
    deviceSettingsColumn->setContentsMargins(0, 0, 0, 0);
    deviceSettingsTitle = pageTitle("deviceSettingsTitle", QString());
    usbSettingButton = new NewPushButton(QStringLiteral("USB Setting"));
    usbSettingButton->setObjectName(QStringLiteral("usbSettingButton"));
    connect(usbSettingButton, &QPushButton::clicked, this, &Widget::USBSettingRecevie);
    deviceSettingsColumn->addWidget(deviceSettingsTitle);
    deviceSettingsColumn->addWidget(usbSettingButton);
    pageLayout->addLayout(deviceSettingsColumn, 1);
    pageLayout->addWidget(languageSection());
    retranslateTexts(deviceSettingsPage, [this] { deviceSettingsTitle->setText(tr("장치 설정")); });
    return deviceSettingsPage;
}

// "언어 / Language" with one button for each language, named in its own language so
// that either reader finds theirs: these texts are never translated.
QWidget *Widget::languageSection()
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("languageSection"));
    languageTitle = new QLabel(QStringLiteral("언어 / Language"));
    languageTitle->setObjectName(QStringLiteral("languageTitle"));
    koreanButton = new QPushButton(QStringLiteral("한국어"));
    koreanButton->setObjectName(QStringLiteral("koreanButton"));
    englishButton = new QPushButton(QStringLiteral("English"));
    englishButton->setObjectName(QStringLiteral("englishButton"));
    auto *group = new QButtonGroup(section);
    for (QPushButton *button : {koreanButton, englishButton}) {
        button->setCheckable(true);
        button->setMinimumHeight(48);
        button->setFocusPolicy(Qt::NoFocus);
        group->addButton(button);
    }
    group->setExclusive(true);
    connect(koreanButton, &QPushButton::clicked, this, [this] { chooseLanguage(Language::Korean); });
    connect(englishButton, &QPushButton::clicked, this, [this] { chooseLanguage(Language::English); });
    languageNote = new QLabel;
    languageNote->setObjectName(QStringLiteral("languageNote"));
    languageNote->setWordWrap(true);
    languageNote->hide();

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(koreanButton);
    buttons->addWidget(englishButton);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(languageTitle);
    layout->addLayout(buttons);
    layout->addWidget(languageNote);
    return section;
}

void Widget::useLanguages(TranslatorSet *set, const QString &choiceFile)
{
    translators = set;
    languageFile = choiceFile;
    markLanguage(set->language());
}

void Widget::markLanguage(Language language)
{
    koreanButton->setChecked(language == Language::Korean);
    englishButton->setChecked(language == Language::English);
}

void Widget::chooseLanguage(Language language)
{
    if (!translators) {
        ownTranslators = std::make_unique<TranslatorSet>();
        translators = ownTranslators.get();
    }
    if (languageFile.isEmpty())
        languageFile = LanguageChoice::defaultFilePath();
    translators->apply(language);
    markLanguage(language);
    languageNote->hide();
    const QString file = languageFile;
    runInBackground(
        this,
        [file, language] {
            QString error;
            if (!LanguageChoice(file).save(language, &error))
                return error.isEmpty() ? QStringLiteral("?") : error;
            return QString();
        },
        [this](const QString &error) {
            if (!error.isEmpty()) {
                languageNote->setText(tr("언어 선택을 저장하지 못했습니다 (%1). 다음에 켤 때는 이전 언어로 시작합니다.")
                                          .arg(error));
                languageNote->show();
            }
            emit languageSaved(error);
        });
}

QWidget *Widget::buildNetworkSettingsPage()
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

QWidget *Widget::buildDeviceTreesPage()
{
    deviceTreesPage = new QWidget;
    deviceTreesPage->setObjectName(QStringLiteral("deviceTreesPage"));
    deviceTreesPage->setFont(QFont(kUnifont));

    receiveTree = new QTreeWidget;
    receiveTree->setObjectName(QStringLiteral("receiveTree"));
    receiveTree->setColumnCount(1);
    makeTouchRows(receiveTree);
    receivePlaceholder = new QTreeWidgetItem(receiveTree);
    receivePlaceholder->setIcon(0, QIcon(QStringLiteral("./usb1.PNG")));
    receivePlaceholder->setText(0, QStringLiteral("USB_Quor"));
    receivePlaceholder->setText(1, QStringLiteral("Dir"));

    sendTree = new QTreeWidget;
    sendTree->setObjectName(QStringLiteral("sendTree"));
    makeTouchRows(sendTree);
    sendPlaceholder = new QTreeWidgetItem(sendTree);
    sendPlaceholder->setIcon(0, QIcon(QStringLiteral("./usb2.PNG")));
    sendPlaceholder->setText(0, QStringLiteral("USB_Tarn"));
    sendPlaceholder->setText(1, QStringLiteral("Dir"));
    remoteTree = std::make_unique<RemoteTree>(receiveTree, sendTree, [this] { showDeviceTreesPage(); });

    // Copies the item chosen in the lower tree to the place chosen in the upper one.
    downloadButton = new QPushButton(QIcon(QStringLiteral("./image/up.png")), QString());
    downloadButton->setObjectName(QStringLiteral("downloadButton"));
    downloadButton->setFlat(true);
    connect(downloadButton, &QPushButton::clicked, this, &Widget::queueChosenTransfer);
    // Beside it, which way a tap sends what.
    routeLabel = new RouteLabel;
    routeLabel->setObjectName(QStringLiteral("transferRoute"));

    queuedNotice = new NoticeLine(deviceTreesPage);
    queuedNotice->setObjectName(QStringLiteral("queuedNotice"));
    queuedNotice->floatOver(deviceTreesPage);
    connect(queuedNotice, &NoticeLine::dismissed, this, &Widget::showTransferPage);

    downloadRowLayout = new QHBoxLayout;
    downloadRowLayout->setObjectName(QStringLiteral("downloadRowLayout"));
    downloadRowLayout->setContentsMargins(0, 0, 4, 0);
    downloadRowLayout->setSpacing(4);
    downloadRowLayout->addWidget(downloadButton);
    downloadRowLayout->addWidget(routeLabel, 1);

    deviceTreesLayout = new QVBoxLayout(deviceTreesPage);
    deviceTreesLayout->setObjectName(QStringLiteral("deviceTreesLayout"));
    deviceTreesLayout->setSpacing(0);
    deviceTreesLayout->setContentsMargins(0, 0, 0, 0);
    deviceTreesLayout->addWidget(receiveTree);
    deviceTreesLayout->addLayout(downloadRowLayout);
    deviceTreesLayout->addWidget(sendTree);
    // Which tree receives and which sends, in words.
    retranslateTexts(deviceTreesPage, [this] {
        receiveTree->setHeaderLabel(QStringLiteral("\u25BC ") + tr("받는 곳: 복사할 위치를 고르세요"));
        sendTree->setHeaderLabel(QStringLiteral("\u25B2 ") + tr("보내는 곳: 복사할 파일을 고르세요"));
        downloadButton->setText(tr("다운로드"));
        showRoute();
    });
    return deviceTreesPage;
}

QWidget *Widget::buildTransferPage()
{
    transferPage = new QWidget;
    transferPage->setObjectName(QStringLiteral("transferPage"));
    transferPage->setFont(QFont(kUnifont));

    transferStatus = new QLabel;
    transferStatus->setObjectName(QStringLiteral("transferStatus"));
    transferStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    transferStatus->setContentsMargins(4, 2, 4, 2);

    transferModel = new TransferListModel(transferQueue, transferPage);
    transferList = new TransferList;
    transferList->setObjectName(QStringLiteral("transferList"));
    transferList->setModel(transferModel);
    connect(transferList, &QAbstractItemView::clicked, this, &Widget::showRowDetails);

    // The touched row in full, with what can be done about it.
    transferDetails = new TransferDetails;
    connect(transferDetails, &TransferDetails::retryRequested, transferQueue, &TransferQueue::retry);
    connect(transferDetails, &TransferDetails::decisionRequested, this, [this](int id) {
        decisionsAsked.removeAll(id);
        decisionsAsked.prepend(id);
        askNextDecision();
    });

    // Each side button says what it does under its icon.
    transferFirstButton = new LabelledButton(QStringLiteral("./image/126.png"), tr("재시도"),
                                             QStringLiteral("transferFirstButton"));
    transferRemoveButton = new LabelledButton(QStringLiteral("./image/128.png"), tr("취소"),
                                              QStringLiteral("transferRemoveButton"));
    transferPauseButton = new LabelledButton(QStringLiteral("./image/98.png"), tr("멈춤"),
                                             QStringLiteral("transferPauseButton"));
    transferLastButton = new LabelledButton(QStringLiteral("./image/clear.png"), tr("정리"),
                                            QStringLiteral("transferLastButton"));
    transferPauseButton->setCheckable(true);
    for (LabelledButton *button : {transferFirstButton, transferRemoveButton, transferPauseButton,
                                   transferLastButton}) {
        button->setIconSize(QSize(32, 32));
        button->setMinimumSize(TransferRowDelegate::kMinimumHeight, TransferRowDelegate::kMinimumHeight);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    connect(transferFirstButton, &QPushButton::clicked, this, &Widget::RetryFailed);
    connect(transferRemoveButton, &QPushButton::clicked, this, &Widget::ListDelete);
    connect(transferPauseButton, &QPushButton::clicked, this, &Widget::pauseOrResumeQueue);
    connect(transferLastButton, &QPushButton::clicked, this, &Widget::ClearEnded);

    auto *buttonColumn = new QVBoxLayout;
    buttonColumn->setObjectName(QStringLiteral("transferButtonColumn"));
    buttonColumn->setContentsMargins(0, 0, 0, 0);
    buttonColumn->setSpacing(0);
    buttonColumn->addWidget(transferFirstButton);
    buttonColumn->addWidget(transferRemoveButton);
    buttonColumn->addWidget(transferPauseButton);
    buttonColumn->addWidget(transferLastButton);

    // Every copy, stick to stick or from the FTP server, is read back from the stick and
    // compared with its source; the operator may turn that off for speed.
    verifyCheckBox = new QCheckBox(tr("복사한 뒤 다시 읽어 확인"));
    verifyCheckBox->setObjectName(QStringLiteral("verifyCheckBox"));
    verifyCheckBox->setMinimumHeight(TransferRowDelegate::kMinimumHeight);
    verifyCheckBox->setFocusPolicy(Qt::NoFocus);
    verifyCheckBox->setChecked(transferQueue->worker()->verifyAfterCopy());
    connect(verifyCheckBox, &QCheckBox::toggled, this,
            [this](bool on) { transferQueue->worker()->setVerifyAfterCopy(on); });

    auto *listColumn = new QVBoxLayout;
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    listColumn->addWidget(transferStatus);
    listColumn->addWidget(transferList, 1);
    listColumn->addWidget(transferDetails);
    listColumn->addWidget(verifyCheckBox);

    auto *layout = new QHBoxLayout(transferPage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(listColumn, 1);
    layout->addLayout(buttonColumn);
    // A language switch redraws the page's words and every row at once.
    retranslateTexts(transferPage, [this] {
        transferFirstButton->setLabel(tr("재시도"));
        transferRemoveButton->setLabel(tr("취소"));
        transferPauseButton->setLabel(transferQueue->isPaused() ? tr("계속") : tr("멈춤"));
        transferLastButton->setLabel(tr("정리"));
        verifyCheckBox->setText(tr("복사한 뒤 다시 읽어 확인"));
        transferModel->wordsChanged();
        refreshTransferDetails(transferDetails->rowId());
        showTransferStatus();
    });
    return transferPage;
}

QWidget *Widget::USBSettingWidget()
{
    usbDevicesPage = new QWidget;
    usbDevicesPage->setObjectName(QStringLiteral("usbDevicesPage"));
    usbDevicesPage->setFont(QFont(kUnifont));
    usbDevicesTitle = pageTitle("usbDevicesTitle", QString());
    deviceList = new QListWidget;
    deviceList->setObjectName(QStringLiteral("deviceList"));
    makeTouchRows(deviceList);
    deviceInfoLabel = new QLabel;
    deviceInfoLabel->setObjectName(QStringLiteral("deviceInfoLabel"));
    // A long mount directory must not widen the 320-pixel window.
    deviceInfoLabel->setWordWrap(true);
    deviceInfoLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    usbDevicesLayout = new QVBoxLayout(usbDevicesPage);
    usbDevicesLayout->setObjectName(QStringLiteral("usbDevicesLayout"));
    usbDevicesLayout->addWidget(usbDevicesTitle);
    usbDevicesLayout->addWidget(deviceList);
    usbDevicesLayout->addWidget(deviceInfoLabel);
    // "백업" beside "장치제거"; where to goes on the page, and the backup is queued.
    backupPanel = new BackupPanel(usbDevices, deviceList, transferQueue);
    usbDevicesLayout->addWidget(backupPanel);
    usbRowLayout->insertWidget(usbRowLayout->indexOf(removeDeviceButton) + 1, backupPanel->backupButton());
    backupPanel->setEjectButton(removeDeviceButton);
    connect(backupPanel, &BackupPanel::backupRequested, transferQueue, &TransferQueue::addBackup);
    connect(backupPanel, &BackupPanel::remoteBackupRequested, transferQueue, &TransferQueue::add);
    retranslateTexts(usbDevicesPage, [this] { usbDevicesTitle->setText(tr("연결되어 있는 USB")); });
    return usbDevicesPage;
}

// ---- Button rows -------------------------------------------------------------

QWidget *Widget::ButtonWidget()
{
    // Full names for the tool tips; the labels under the icons are short, so that each
    // fits a sixth of the screen's width in the window's font.
    struct MainButton {
        QPushButton *&button;
        const char *icon;
        const char *name;
        const char *label;
        const char *fullName;
    };
    const MainButton mainButtons[] = {
        {homeButton, "./image/Home.png", "homeButton", QT_TR_NOOP("홈"), QT_TR_NOOP("홈")},
        {deviceSettingsButton, "./image/custo.png", "deviceSettingsButton", QT_TR_NOOP("장치"), QT_TR_NOOP("장치 설정")},
        {networkSettingsButton, "./image/Connect_To.png", "networkSettingsButton", QT_TR_NOOP("연결"), QT_TR_NOOP("네트워크 설정")},
        {deviceTreesButton, "./image/Downloads.png", "deviceTreesButton", QT_TR_NOOP("복사"), QT_TR_NOOP("파일 복사")},
        {transfersButton, "./image/Desk.png", "transfersButton", QT_TR_NOOP("전송"), QT_TR_NOOP("전송 목록")},
        {shutdownButton, "./image/Shutdown.png", "shutdownButton", QT_TR_NOOP("끄기"), QT_TR_NOOP("끄기")}};
    for (const MainButton &entry : mainButtons) {
        auto *button = new LabelledButton(QLatin1String(entry.icon), tr(entry.label),
                                          QLatin1String(entry.name));
        entry.button = button;
        button->setIconSize(QSize(32, 32));
        // Literals: the pointers outlive the window.
        retranslateTexts(button, [button, label = entry.label, fullName = entry.fullName] {
            button->setLabel(tr(label));
            button->setToolTip(tr(fullName));
            button->setAccessibleName(tr(fullName));
        });
    }
    connect(homeButton, &QPushButton::clicked, this, &Widget::showHomePage);
    connect(deviceSettingsButton, &QPushButton::clicked, this, &Widget::showDeviceSettingsPage);
    connect(networkSettingsButton, &QPushButton::clicked, this, &Widget::showNetworkSettingsPage);
    connect(deviceTreesButton, &QPushButton::clicked, this, &Widget::showDeviceTreesPage);
    connect(transfersButton, &QPushButton::clicked, this, &Widget::showTransferPage);
    connect(shutdownButton, &QPushButton::clicked, this, &Widget::ShutdownRequested);
    // The button of the page shown stays pressed (markActivePage); a press on the pressed
    // button leaves it pressed: the page shown decides.
    for (QPushButton *button : {homeButton, deviceSettingsButton, networkSettingsButton,
                                deviceTreesButton, transfersButton}) {
        button->setCheckable(true);
        connect(button, &QPushButton::clicked, this, [this] { markActivePage(pageStack->currentIndex()); });
    }

    mainRow = new QWidget;
    mainRow->setObjectName(QStringLiteral("mainRow"));
    mainRowLayout = new QHBoxLayout(mainRow);
    mainRowLayout->setContentsMargins(0, 0, 0, 0);
    mainRowLayout->setSpacing(0);
    for (QPushButton *button : {homeButton, deviceSettingsButton, networkSettingsButton,
                                deviceTreesButton, transfersButton, shutdownButton})
        mainRowLayout->addWidget(button);
    // Icon and label whole: a full page squeezes the row down to its minimum, which
    // would otherwise be the style sheet's minimum for buttons, not what they draw.
    mainRow->setMinimumHeight(homeButton->sizeHint().height());
    return mainRow;
}

QWidget *Widget::UnderButtonWidget()
{
    usbMainButton = newFlatButton(QStringLiteral("Main"), QStringLiteral("./image/Home.png"), QStringLiteral("usbMainButton"));
    // Unmounts the device last shown.
    removeDeviceButton = newFlatButton(QStringLiteral("장치제거"), QStringLiteral("./image/Drive.png"), QStringLiteral("removeDeviceButton"));
    usbCancelButton = newFlatButton(QStringLiteral("취소"), QStringLiteral("./image/Delete2.png"), QStringLiteral("usbCancelButton"));
    connect(usbMainButton, &QPushButton::clicked, this, &Widget::showHomePage);
    connect(removeDeviceButton, &QPushButton::clicked, this, &Widget::RemoveUSBDevice);
    connect(usbCancelButton, &QPushButton::clicked, this, &Widget::showDeviceSettingsPage);

    usbRow = new QWidget;
    usbRow->setObjectName(QStringLiteral("usbRow"));
    usbRowLayout = new QHBoxLayout(usbRow);
    usbRowLayout->setContentsMargins(0, 0, 0, 0);
    usbRowLayout->setSpacing(0);
    usbRowLayout->addWidget(usbMainButton);
    usbRowLayout->addWidget(removeDeviceButton);
    usbRowLayout->addWidget(usbCancelButton);
    retranslateTexts(usbRow, [this] {
        removeDeviceButton->setText(tr("장치제거"));
        usbCancelButton->setText(tr("취소"));
    });
    return usbRow;
}

// ---- Navigation --------------------------------------------------------------

void Widget::showHomePage()
{
    showPage(HomePage, MainRow);
}

void Widget::showDeviceSettingsPage()
{
    showPage(DeviceSettingsPage, MainRow);
    pushColumnUp(deviceSettingsColumn);
}

void Widget::showNetworkSettingsPage()
{
    showPage(NetworkSettingsPage, MainRow);
    pushColumnUp(networkSettingsColumn);
}

void Widget::showDeviceTreesPage()
{
    // The trees keep their open folders and scroll position between visits; the scan
    // brings them up to date in place.
    GetUSBInfo();
    qCDebug(lcUsb, "usb set");
    showPage(DeviceTreesPage, MainRow);
}

void Widget::showTransferPage()
{
    showPage(TransferPage, MainRow);
}

void Widget::USBSettingRecevie()
{
    GetUSBInfo();
    showPage(UsbDevicesPage, UsbDeviceRow);
}

// ---- USB devices (pages 3 and 5) ---------------------------------------------

// A device scan. The board's tools run off the GUI thread; the device list and the
// trees' devices are brought up to date in place when the scan ends.
void Widget::GetUSBInfo()
{
    delete receivePlaceholder;
    delete sendPlaceholder;
    receivePlaceholder = nullptr;
    sendPlaceholder = nullptr;
    // Fresh remote roots, which the FTP connection plug-in fills.
    remoteTree->addRoots();
    usbDevices->scan();
}

namespace {

// A device's top-level item, told by its partition node and mount folder (its key
// carries a position that moves when another device goes).
constexpr int kDeviceNodeRole = Qt::UserRole;
constexpr int kDeviceMountRole = Qt::UserRole + 2;

QTreeWidgetItem *deviceItemOf(QTreeWidget *tree, const UsbDevice &device)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = tree->topLevelItem(i);
        if (top->data(0, kDeviceNodeRole).toString() == device.node
            && top->data(0, kDeviceMountRole).toString() == device.mountDir)
            return top;
    }
    return nullptr;
}

// Brings a device's rows up to date: every folder listed so far is read again, its
// rows kept where the entries are still there.
void syncListedFolders(QTreeWidgetItem *item, const QString &dir, QHash<QString, QString> &listed)
{
    syncDirectoryInto(item, dir);
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem *child = item->child(i);
        const QString path = dir + u'/' + child->text(0);
        if (child->data(0, kFolderRole).toBool() && listed.contains(path))
            syncListedFolders(child, path, listed);
    }
}

void forgetListedBelow(QHash<QString, QString> &listed, const QString &dir)
{
    for (auto it = listed.begin(); it != listed.end();) {
        if (it.key() == dir || it.key().startsWith(dir + u'/'))
            it = listed.erase(it);
        else
            ++it;
    }
}

} // namespace

void Widget::applyUsbScan(const QList<UsbDevice> &devices)
{
    // The list: the device shown stays the current row while it is there; no other
    // row looks chosen.
    const QString shownKey = usbDevices->lastShownKey();
    // A stick mounted at the last scan and not now was pulled out or unmounted under
    // the program: copies on it stop at their next block, none starts there.
    // The queue writes only to sticks mounted as this scan found them.
    knownDevices.clear();
    for (const UsbDevice &device : devices) {
        if (!device.mountDir.isEmpty())
            knownDevices.append({device.key, device.mountDir,
                                  device.uuid.isEmpty() ? fileSystemUuidOf(device.node) : device.uuid});
    }
    transferQueue->setDevices(knownDevices);
    QSet<QString> mountedNow;
    for (const UsbDevice &device : devices) {
        if (!device.mountDir.isEmpty())
            mountedNow.insert(device.mountDir);
    }
    for (int i = 0; i < receiveTree->topLevelItemCount(); ++i) {
        const QString dir = receiveTree->topLevelItem(i)->data(0, kDeviceMountRole).toString();
        if (!dir.isEmpty() && !mountedNow.contains(dir)) {
            qCInfo(lcUsb).noquote() << "device gone from" << dir;
            FileCopier::deviceRemoved(dir);
            transferQueue->withdrawDirectory(dir);
        }
    }
    for (const QString &dir : std::as_const(mountedNow))
        FileCopier::deviceBack(dir);
    deviceList->clear();
    for (const UsbDevice &device : devices) {
        // A read-only stick says so, with the reason where this program knows it.
        QString text = device.key;   // the name the trees show, told apart from its twins
        if (!device.mountDir.isEmpty() && mountIsReadOnly(device.mountDir)) {
            const QString reason = readOnlyReasonOf(device.mountDir);
            text += u'\n' + (reason.isEmpty() ? tr("읽기 전용") : reason);
        }
        auto *row = new QListWidgetItem(QIcon(QStringLiteral("./image/usb1.png")), text, deviceList);
        row->setData(Qt::UserRole, device.key);
        if (device.key == shownKey)
            deviceList->setCurrentItem(row);
        if (!device.mountDir.isEmpty())
            transferQueue->restoreDirectory(device.mountDir);
    }

    const struct
    {
        QTreeWidget *tree;
        const char *icon;
        QHash<QString, QString> &listed;
    } trees[] = {{receiveTree, "./image/usb1.png", usbDevices->listedReceiveDirs()},
                 {sendTree, "./image/usb2.png", usbDevices->listedSendDirs()}};
    for (const auto &side : trees) {
        QTreeWidget *tree = side.tree;
        const bool hadDevices = [&] {
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                if (!isRemoteItem(tree->topLevelItem(i)))
                    return true;
            }
            return false;
        }();
        // Devices gone: their rows and listed folders go (the remote items stay).
        QSet<QTreeWidgetItem *> present;
        for (const UsbDevice &device : devices) {
            if (QTreeWidgetItem *top = deviceItemOf(tree, device))
                present.insert(top);
        }
        for (int i = tree->topLevelItemCount() - 1; i >= 0; --i) {
            QTreeWidgetItem *top = tree->topLevelItem(i);
            if (isRemoteItem(top) || present.contains(top))
                continue;
            forgetListedBelow(side.listed, top->data(0, kDeviceMountRole).toString());
            // The start-up placeholders go with the first scan, whichever starts it.
            if (top == receivePlaceholder)
                receivePlaceholder = nullptr;
            if (top == sendPlaceholder)
                sendPlaceholder = nullptr;
            delete top;
        }
        int position = 0;
        for (const UsbDevice &device : devices) {
            QTreeWidgetItem *top = deviceItemOf(tree, device);
            if (!top) {
                top = new QTreeWidgetItem(QStringList{device.key});
                top->setIcon(0, QIcon(QString::fromLatin1(side.icon)));
                top->setData(0, kDeviceNodeRole, device.node);
                top->setData(0, kDeviceMountRole, device.mountDir);
                tree->insertTopLevelItem(position, top);
                // Only a first device opens by itself: each device's row stays in
                // reach without scrolling past another's contents.
                top->setExpanded(!hadDevices && position == 0);
            } else {
                top->setText(0, device.key);
                if (tree->indexOfTopLevelItem(top) != position) {
                    const bool expanded = top->isExpanded();
                    tree->insertTopLevelItem(position, tree->takeTopLevelItem(tree->indexOfTopLevelItem(top)));
                    top->setExpanded(expanded);
                }
            }
            ++position;
            if (!device.mountDir.isEmpty())
                syncListedFolders(top, device.mountDir, side.listed);
        }
    }
    // The shared-folder chooser offers the sticks found.
    if (!storageFoldersSinks.isEmpty()) {
        QStringList folders;
        for (const UsbDevice &device : devices) {
            if (!device.mountDir.isEmpty())
                folders << device.mountDir;
        }
        for (StorageFoldersInterface *sink : std::as_const(storageFoldersSinks))
            sink->setStorageFolders(folders);
    }
    if (devices.isEmpty())
        showDeviceNote(noDeviceText());
    else if (deviceInfoLabel->text() == noDeviceText())
        deviceInfoLabel->clear();
    connectDeviceViews(true);
    showRoute();   // a device renamed or gone
    emit usbScanFinished();
}

void Widget::connectDeviceViews(bool connected)
{
    // Disconnecting first, even when about to connect, keeps each handler connected at most once.
    // Two calls with true in a row would otherwise make one touch run its handler twice.
    disconnect(deviceList, &QListWidget::itemClicked, this, &Widget::GetUSBInformation);
    disconnect(receiveTree, &QTreeWidget::itemClicked, this, &Widget::GetUsbInFileInfo);
    disconnect(sendTree, &QTreeWidget::itemClicked, this, &Widget::DownloadItem);
    if (!connected)
        return;
    connect(deviceList, &QListWidget::itemClicked, this, &Widget::GetUSBInformation);
    connect(receiveTree, &QTreeWidget::itemClicked, this, &Widget::GetUsbInFileInfo);
    connect(sendTree, &QTreeWidget::itemClicked, this, &Widget::DownloadItem);
}

QString Widget::remotePathOf(QTreeWidgetItem *item) const
{
    return remoteTransfers ? remotePathOfItem(item) : QString();
}

void Widget::GetUsbInFileInfo(QTreeWidgetItem *item)
{
    const TreeContext context{TreeSide::Receive, usbDevices->mountPoints(),
                              usbDevices->listedReceiveDirs(),
                              remoteTree.get(), receivePath};
    const auto path = touchTreeItem(item, context);
    receivePath = path.value_or(QString());
    receiveRemotePath.clear();
    const auto routeShown = qScopeGuard([this] { showRoute(); });
    if (path)
        return;
    // A remote place receives in its folder: a touched file stands for the folder it is in.
    const QString remote = remotePathOf(item);
    if (remote.isEmpty() || remoteTransfers->remotePathIsFolder(remote))
        receiveRemotePath = remote;
    else
        receiveRemotePath = remote.left(qMax<qsizetype>(1, remote.lastIndexOf(u'/')));
    qCDebug(lcTransfer).noquote() << "remote receiving folder" << receiveRemotePath;
}

void Widget::DownloadItem(QTreeWidgetItem *item)
{
    const TreeContext context{TreeSide::Send, usbDevices->mountPoints(),
                              usbDevices->listedSendDirs(),
                              remoteTree.get(), sendPath};
    const auto path = touchTreeItem(item, context);
    sendPath = path.value_or(QString());
    sendRemotePath.clear();
    sendRemoteFolder = false;
    const auto routeShown = qScopeGuard([this] { showRoute(); });
    if (path)
        return;
    sendRemotePath = remotePathOf(item);
    sendRemoteFolder = !sendRemotePath.isEmpty() && remoteTransfers->remotePathIsFolder(sendRemotePath);
    qCDebug(lcTransfer).noquote() << "remote item to send" << sendRemotePath;
}

// The two chosen places as the transfer list names them ("usb <device>/<folder>",
// "ftp <path>"): what is sent, and the folder that receives it.
void Widget::showRoute()
{
    const QHash<QString, QString> &mounts = usbDevices->mountPoints();
    QString from;
    if (!sendRemotePath.isEmpty())
        from = QStringLiteral("ftp ") + sendRemotePath;
    else if (!sendPath.isEmpty())
        from = placeText(sendPath, mounts);
    QString to;
    if (!receiveRemotePath.isEmpty()) {
        to = QStringLiteral("ftp ") + receiveRemotePath;
    } else if (!receivePath.isEmpty()) {
        const QFileInfo place(receivePath);
        to = placeText(place.isFile() ? place.path() : receivePath, mounts);
    }
    // A side not chosen yet says where to choose it.
    routeLabel->setRoute(from.isEmpty() ? tr("보낼 것을 아래에서 고르세요") : from,
                         to.isEmpty() ? tr("받을 곳을 위에서 고르세요") : to);
}

void Widget::setRemoteTransfers(RemoteTransferInterface *remote)
{
    if (remoteTransfers && remoteTransfers != remote)
        remoteTransfers->setRemoteTreeHost(nullptr);
    remoteTransfers = remote;
    transferQueue->setRemote(remote);
    remoteTree->setTransfers(remote);
    if (remote)
        remote->setRemoteTreeHost(remoteTree.get());
}

void Widget::GetUSBInformation(QListWidgetItem *item)
{
    usbDevices->showInformation(deviceKeyOf(item, deviceList->row(item)));
}

void Widget::showUsbInformation(const QString &, const DfReport &report)
{
    deviceInfoLabel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    deviceInfoLabel->setLineWidth(1);
    if (!report.valid) {
        deviceInfoLabel->setText(tr("USB 장치 정보\n마운트되어 있지 않은 장치입니다.\n"));
    } else {
        // Shown with units; usbDevices keeps df's numbers.
        const QStringList capacity = {capacityText(report.total), capacityText(report.used),
                                      capacityText(report.available)};
        deviceInfoLabel->setText(tr("USB 장치 정보\n"
                                    "전체 용량 : %1\n"
                                    "사용 중인 용량 : %2\n"
                                    "사용 가능한 용량 : %3\n"
                                    "마운트된 폴더 : %4\n")
                                     .arg(capacity[0], capacity[1], capacity[2],
                                          usbDevices->lastMountPoint()));
    }
    emit usbInformationShown();
}

void Widget::showDeviceNote(const QString &text)
{
    deviceInfoLabel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    deviceInfoLabel->setLineWidth(1);
    deviceInfoLabel->setText(text);
}

void Widget::RemoveUSBDevice()
{
    const QString mountDir = usbDevices->lastMountPoint();
    if (usbDevices->removing())
        return;
    if (deviceList->count() == 0) {
        showDeviceNote(noDeviceText());
        return;
    }
    if (mountDir.isEmpty() || !deviceRowOf(deviceList, usbDevices->lastShownKey())) {
        // Nothing shown, or the device shown was removed already.
        showDeviceNote(chooseDeviceText());
        return;
    }
    // Unmounting under a running or waiting copy is how files get lost.
    if (transferQueue->usesDirectory(mountDir)) {
        deviceInfoLabel->setText(tr("전송 중인 파일이 있어 장치를 제거할 수 없습니다.\n"
                                    "전송이 끝난 뒤 다시 시도하세요."));
        emit usbRemovalEnded(false);
        return;
    }
    usbDevices->removeLastShown();
}

void Widget::finishUsbRemoval(const QString &key, const QString &mountDir, bool ok,
                              const QString &detail)
{
    if (!ok) {
        transferQueue->restoreDirectory(mountDir);
        deviceInfoLabel->setText(tr("장치를 제거하지 못했습니다.\n") + detail);
        emit usbRemovalEnded(false);
        return;
    }
    // The trees still show the device; copies from or to it keep failing rather than
    // use the bare folder it leaves behind.
    if (QListWidgetItem *row = deviceRowOf(deviceList, key)) {
        qCDebug(lcUsb).noquote() << row->text();
        delete row;
    }
    // No other row may look chosen: the next "장치제거" needs a device touched first.
    deviceList->setCurrentItem(nullptr);
    deviceList->clearSelection();
    showDeviceNote(mayPullOutText());
    emit usbRemovalEnded(true);
}

// ---- Transfers (page 4) ------------------------------------------------------

void Widget::queueChosenTransfer()
{
    const RequestPlan plan = planRequest(
            {receivePath, receiveRemotePath, false}, {sendPath, sendRemotePath, sendRemoteFolder},
            usbDevices->mountPoints(),
            [this](const QString &folder, const QString &name) {
                // The plug-in answers from the listings it holds.
                return remoteTransfers && remoteTransfers->remoteListingHas(folder, name);
            });
    if (plan.outcome == RequestPlan::Refused) {
        transferMessage->showMessage(plan.message);
        return;
    }
    if (plan.outcome != RequestPlan::Ready)
        return;
    TransferRequest request = plan.request;
    // A read-only stick is refused before any row starts, saying why it is so.
    const QString root = request.receivingRoot;
    if (!root.isEmpty() && mountIsReadOnly(root)) {
        const QString reason = readOnlyReasonOf(root);
        transferMessage->showMessage(tr("받는 장치가 읽기 전용이라 복사할 수 없습니다.")
                                     + (reason.isEmpty() ? QString() : u'\n' + reason));
        return;
    }
    for (const KnownDevice &device : std::as_const(knownDevices)) {
        if (device.key == request.receivingKey)
            request.receivingUuid = device.uuid;
    }
    // A download's size from the server's listing, for the room check before it starts.
    if (request.kind == TransferRow::Kind::Download && !request.folder && remoteTransfers)
        request.bytes = remoteTransfers->remoteFileSize(request.source);
    announceNextRow = true;   // the row comes once the queue has checked it
    transferQueue->add(request);
}

// Says what a tap on "다운로드" queued and where it goes; a tap on the line opens the list.
void Widget::announceQueuedRow(int id)
{
    if (!std::exchange(announceNextRow, false))
        return;
    if (const TransferRow *row = transferQueue->row(id))
        queuedNotice->post(tr("%1 → %2: 대기 중").arg(row->name.mid(1), row->toText), tr("눌러서 전송 목록 보기"));
}

void Widget::refreshTransferDetails(int id)
{
    if (id == transferDetails->rowId())
        showTransferDetails(id);
}

void Widget::showTransferDetails(int id)
{
    const TransferRow *row = transferQueue->row(id);
    transferDetails->showRow(row, transferQueue->isPaused(), row && transferQueue->canRetry(*row));
}

void Widget::showTransferStatus()
{
    const int active = transferQueue->activeCount();
    const bool paused = transferQueue->isPaused();
    QString text;
    if (paused)
        text = active ? tr("대기열 일시 정지: %n개 대기 중", nullptr, active) : tr("대기열 일시 정지");
    else
        text = active ? tr("대기열에 %n개", nullptr, active) : tr("기다리는 전송 없음");
    transferStatus->setText(text);
}

void Widget::askNextDecision()
{
    if (conflictSheet->isVisible())
        return;
    // Entries may have gone stale while they waited, because the row was cancelled, removed or
    // decided meanwhile; these are dropped until one still needs an answer. That id stays first in
    // the list while the sheet is open and is taken out when the sheet finishes.
    while (!decisionsAsked.isEmpty()) {
        const TransferRow *row = transferQueue->row(decisionsAsked.first());
        if (row && row->state == TransferRow::State::NeedsDecision) {
            conflictSheet->ask(*row);
            return;
        }
        decisionsAsked.removeFirst();
    }
}

void Widget::showRowDetails(const QModelIndex &index)
{
    const int id = index.data(TransferListModel::IdRole).toInt();
    qCDebug(lcTransfer) << "transfer" << id << "touched";
    showTransferDetails(id);
}

// An active row is cancelled first (a running copy stops and leaves no partial file);
// pressing again takes the ended row away. The press acts on the highlighted row: the
// list's selection is held by persistent indexes, so the touched row stays chosen while
// rows above it come and go, and once it has gone the list highlights the row after it.
void Widget::ListDelete()
{
    const QModelIndexList chosen = transferList->selectionModel()->selectedIndexes();
    if (chosen.isEmpty())
        return;
    const int id = chosen.first().data(TransferListModel::IdRole).toInt();
    const TransferRow *row = transferQueue->row(id);
    if (row && cancelLosesWork(*row)) {
        cancelAsked = id;
        cancelQuestion->ask(tr("%1\n%2\n이 전송을 취소할까요?").arg(row->name.mid(1), TransferTexts::sizeLine(*row)),
                            tr("전송 취소"), tr("계속 전송"));
        return;
    }
    transferQueue->cancelOrRemove(id);
}

// A running row with more than a few seconds left (or whose speed is not known yet)
// loses real work when cancelled: the operator is asked once.
bool Widget::cancelLosesWork(const TransferRow &row)
{
    using S = TransferRow::State;
    if (row.state != S::Sending && row.state != S::Writing && row.state != S::Verifying)
        return false;
    constexpr double kFewSeconds = 5;
    if (row.speed <= 0 || row.bytesTotal < 0)
        return true;
    return double(row.bytesTotal - row.bytesDone) / row.speed > kFewSeconds;
}

void Widget::pauseOrResumeQueue()
{
    const bool pauseShown = !transferQueue->isPaused();
    transferQueue->setPaused(pauseShown);
    transferPauseButton->setChecked(pauseShown);
    transferPauseButton->setIcon(QIcon(pauseShown ? QStringLiteral("./image/93.png")
                                                   : QStringLiteral("./image/98.png")));
    transferPauseButton->setLabel(pauseShown ? tr("계속") : tr("멈춤"));
    showTransferStatus();
}

void Widget::RetryFailed()
{
    transferQueue->retryFailed();
}

void Widget::ClearEnded()
{
    transferQueue->clearEnded();
}

int Widget::ftpServerClients() const
{
    // The FTP plug-in tells how many clients its server has, when it says at all.
    return ftpServerStatusSource ? ftpServerStatusSource->ftpServerClients() : 0;
}

void Widget::ShutdownRequested()
{
    const int active = transferQueue->activeCount();
    const int clients = ftpServerClients();
    if (active == 0 && clients == 0) {
        qApp->quit();
        return;
    }
    QStringList what;
    if (active > 0)
        what << tr("전송 %n개가 대기 중이거나 진행 중입니다.", nullptr, active);
    if (clients > 0)
        what << tr("FTP 클라이언트 %n개가 접속해 있습니다.", nullptr, clients);
    shutdownQuestion->ask(what.join(u'\n') + u'\n' + tr("모두 멈추고 끌까요?"), tr("예, 멈추고 끄기"),
                          tr("아니요, 계속 켜 두기"));
}

// ---- Plug-ins ----------------------------------------------------------------

// Told on the window's notice line, not in a box to close: the window comes up with
// what did load, and further failures fold into the same line ("… (2)").
void Widget::reportPluginFailure()
{
    const auto detail = [] {
        return tr("플러그인 파일이 없거나 불러올 수 없습니다. 나머지 기능은 그대로 쓸 수 있습니다.");
    };
    if (!pluginNotice) {
        pluginNotice = new NoticeLine(this);
        pluginNotice->setObjectName(QStringLiteral("pluginNotice"));
        pluginNotice->floatOver(this);
        // The line says it in the language of the moment while it stays.
        retranslateTexts(pluginNotice, [this, detail] {
            if (!pluginNotice->isHidden())
                pluginNotice->setText(NoticeLine::folded(pluginNotice->headline(), pluginNotice->count())
                                      + u'\n' + detail());
        });
    }
    pluginNotice->post(QStringLiteral("Coult not load the plugin"), detail());
}

// Each plug-in appends its pages and rows behind the last ones and adds its setting
// button; the two counters tell the next plug-in where to continue.
void Widget::installPlugins(const PluginHost &plugins)
{
    auto logIndices = [this] {
        qCInfo(lcPlugins, "StackedLayout : %d, ButtonStiacked : %d", lastPageIndex + 1, lastButtonIndex + 1);
    };

    if ((wlanInterface = plugins.wlan())) {
        logIndices();
        wlanInterface->WSettingWidget(pageStack);
        lastButtonIndex = wlanInterface->SetChangeButton(buttonStack, lastButtonIndex + 1);
        lastPageIndex = wlanInterface->WFTPmakeButton(deviceSettingsColumn, lastPageIndex + 1);
    } else {
        reportPluginFailure();
    }

    if ((ftpConnectionInterface = plugins.ftpConnection())) {
        remoteTree->setPlugin(ftpConnectionInterface);
        // Transfers to and from the server come with a plug-in that offers them.
        setRemoteTransfers(plugins.offered<RemoteTransferInterface>(PluginHost::FtpConnection));
        ftpServerStatusSource = plugins.offered<FtpServerStatusInterface>(PluginHost::FtpConnection);
        logIndices();
        ftpConnectionInterface->SelectFTPClientOrServer(pageStack);
        ftpConnectionInterface->FTPClientConnect(pageStack);
        ftpConnectionInterface->FTPConnectPage(pageStack);
        lastButtonIndex = ftpConnectionInterface->WClientOrServerButton(buttonStack, lastButtonIndex + 1);
        ftpConnectionInterface->WClientButton(buttonStack);
        ftpConnectionInterface->FTPSettingButton(buttonStack);
        lastPageIndex = ftpConnectionInterface->FTPSetButton(networkSettingsColumn, lastPageIndex + 1);
        if (ftpServerStatusSource) {
            ftpServerStatusSource->setFtpServerStatusListener(this);
            ftpServerStatus->show();
        }
    } else {
        reportPluginFailure();
        deviceSettingsColumn->addStretch();   // the gap between WLAN and Bluetooth
    }

    if ((ftpServerSettingsInterface = plugins.ftpServerSettings())) {
        logIndices();
        ftpServerSettingsInterface->FTPServerConnect(pageStack);
        lastButtonIndex = ftpServerSettingsInterface->WServerButton(buttonStack, lastButtonIndex + 1);
        lastPageIndex = ftpServerSettingsInterface->FTPSettingButton(networkSettingsColumn,
                                                                     lastPageIndex + 1);
    } else {
        reportPluginFailure();
    }

    if ((bluetoothInterface = plugins.bluetooth())) {
        // Files received over Bluetooth become rows of the queue, which accepts or
        // refuses each against the sticks' room.
        transferQueue->setReceptionSource(plugins.offered<ReceptionSourceInterface>(PluginHost::Bluetooth));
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

    // The plug-ins told the mounted sticks after every scan (the FTP server's
    // shared-folder chooser, Bluetooth's receiving stick).
    storageFoldersSinks = plugins.allOffering<StorageFoldersInterface>();
}

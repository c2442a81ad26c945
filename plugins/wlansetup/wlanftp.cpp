#include "wlanftp.h"

#include "ipv4address.h"
#include "mylineedit.h"
#include "remakeinstance.h"
#include "wirelessstatus.h"

#include <QButtonGroup>
#include <QDebug>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>

using wlan::ToolCommand;
using wlan::ToolResult;
using wlan::ToolRunner;

namespace {

const QString kInterface = QStringLiteral("rausb0");
const QString kRecordFile = QStringLiteral("./ip2.txt");
constexpr int kAddressTab = 0;
constexpr int kStatusTab = 2;
constexpr int kRowHeight = 48;
constexpr int kOtherNetworkRow = -1;
constexpr int kNoRow = -2;
// Which entry of the list a row shows (an index into the scanned networks).
constexpr int kNetworkRole = Qt::UserRole;
constexpr int kBarsRole = Qt::UserRole + 1;

const QString kSupplicantNeeded =
    QStringLiteral("암호가 걸린 네트워크(WPA2/WPA3)에 접속하려면 wpa_supplicant가 실행 중이어야 합니다. "
                   "지금은 개방 네트워크에만 접속할 수 있습니다.");

MyLineEdit *addressEdit(const QString &name, QWidget *parent)
{
    auto *edit = new MyLineEdit(parent);
    edit->setObjectName(name);
    edit->setKeypadMode(NumPad::Mode::Digits); // addresses are digits and dots
    return edit;
}

ToolCommand statusCommand()
{
    return {QStringLiteral("./iwconfig"), {kInterface}, true};
}

// A label band of fixed height at the bottom of a tab: messages replace each other
// there without moving anything; a long one scrolls.
QLabel *messageBand(const QString &name, QWidget *tab, QBoxLayout *layout)
{
    auto *area = new QScrollArea(tab);
    area->setObjectName(name + QStringLiteral("Area"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setFixedHeight(2 * area->fontMetrics().lineSpacing() + 4);
    auto *label = new QLabel;
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    area->setWidget(label);
    layout->addWidget(area);
    return label;
}

// Signal bars, the filled ones dark.
QIcon barsIcon(int bars)
{
    QPixmap pixmap(24, 20);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    for (int i = 0; i < 4; ++i) {
        const int h = 5 + 5 * i;
        painter.fillRect(QRect(2 + 6 * i, 20 - h, 4, h), i < bars ? QColor(20, 20, 20) : QColor(180, 180, 180));
    }
    return QIcon(pixmap);
}

QIcon lockIcon()
{
    QPixmap pixmap(16, 20);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(20, 20, 20), 2));
    painter.drawArc(QRect(3, 1, 10, 12), 0, 180 * 16);
    painter.drawLine(3, 7, 3, 10);
    painter.drawLine(13, 7, 13, 10);
    painter.fillRect(QRect(1, 9, 14, 10), QColor(20, 20, 20));
    return QIcon(pixmap);
}

QString securityOfKeyMgmt(const QByteArray &keyMgmt)
{
    if (keyMgmt.contains("SAE"))
        return QStringLiteral("WPA3");
    if (keyMgmt.contains("PSK"))
        return QStringLiteral("WPA2");
    if (keyMgmt.contains("EAP") || keyMgmt.contains("802.1X"))
        return QStringLiteral("WPA2-EAP");
    return QStringLiteral("개방");
}

} // namespace

WFTPPlugin::WFTPPlugin()
{
    setScanTimeLimit(20000); // a scan hops over every channel
    setToolTimeLimit(10000);
    dhcpRunner.setTimeLimit(30000); // a DHCP client waits for the server's offers
    scanTimer.setSingleShot(true);
    joinTimer.setSingleShot(true);
    joinTimer.setInterval(30000);
    connect(&scanRunner, &ToolRunner::outputReady, this,
            [this](const QByteArray &bytes) { appendRows(scanParser.push(bytes)); });
    connect(&scanRunner, &ToolRunner::finished, this, &WFTPPlugin::onScanFinished);
    connect(&joinRunner, &ToolRunner::finished, this, &WFTPPlugin::onJoinFinished);
    connect(&statusRunner, &ToolRunner::finished, this, &WFTPPlugin::onStatusFinished);
    connect(&applyRunner, &ToolRunner::finished, this, &WFTPPlugin::onApplyToolsFinished);
    connect(&dhcpRunner, &ToolRunner::finished, this, &WFTPPlugin::onDhcpFinished);
    connect(&recordWatcher, &QFutureWatcherBase::finished, this, &WFTPPlugin::onRecordWritten);
    connect(&supplicant, &wpa::Control::opened, this, &WFTPPlugin::onSupplicantOpened);
    connect(&supplicant, &wpa::Control::event, this, &WFTPPlugin::onSupplicantEvent);
    connect(&supplicant, &wpa::Control::lost, this, &WFTPPlugin::onSupplicantLost);
    connect(&scanTimer, &QTimer::timeout, this, [this] {
        endSupplicantScan(QStringLiteral("검색 결과가 %1초 안에 오지 않았습니다.").arg(scanTimer.interval() / 1000.0));
    });
    connect(&joinTimer, &QTimer::timeout, this, [this] {
        joinFailed(QStringLiteral("응답이 없습니다: %1초 안에 연결되지 않았습니다.").arg(joinTimer.interval() / 1000.0));
    });
}

WFTPPlugin::~WFTPPlugin()
{
    recordWatcher.waitForFinished();
}

void WFTPPlugin::setScanTimeLimit(int ms)
{
    scanRunner.setTimeLimit(ms);
    scanTimer.setInterval(ms);
}

void WFTPPlugin::setToolTimeLimit(int ms)
{
    joinRunner.setTimeLimit(ms);
    statusRunner.setTimeLimit(ms);
    applyRunner.setTimeLimit(ms);
}

void WFTPPlugin::SetLayoutSender(QStackedLayout *stack)
{
    pageStack = stack;
}

void WFTPPlugin::SetLayButton(QStackedLayout *stack)
{
    buttonStack = stack;
}

void WFTPPlugin::WSettingWidget(QStackedLayout *stack)
{
    SetLayoutSender(stack);
    selectedEssid.clear();
    tabWidget = new QTabWidget;
    tabWidget->setObjectName(QStringLiteral("wlanPage"));
    stack->addWidget(tabWidget);
    tabWidget->setStyleSheet(QStringLiteral("background-color: rgb(214,232,248);"));
    // The three tabs share the screen's width, each as wide as its title needs and
    // the rest shared out: no scroll arrows, no title cut.
    tabWidget->setUsesScrollButtons(false);
    tabWidget->setElideMode(Qt::ElideNone);
    tabWidget->tabBar()->setExpanding(true);
    tabWidget->tabBar()->setStyleSheet(
        QStringLiteral("QTabBar::tab { min-width: 48px; min-height: 48px; padding: 0px 4px; }"));
    WSetNetWorkTab1page();
    apTree->clear();
    connect(tabWidget, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == kStatusTab)
            RefreshStatus();
    });
}

void WFTPPlugin::WSetNetWorkTab1page()
{
    tabWidget->addTab(buildAddressTab(), QStringLiteral("네트워크 환경설정"));
    tabWidget->addTab(buildScanTab(), QStringLiteral("무선랜 검색"));
    tabWidget->addTab(buildStatusTab(), QStringLiteral("연결"));
}

QWidget *WFTPPlugin::buildAddressTab()
{
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    // Each caption beside its field and little room between, so that five
    // finger-sized fields fit the page.
    auto tight = [](QFormLayout *form) {
        form->setContentsMargins(6, 2, 6, 2);
        form->setVerticalSpacing(2);
    };
    auto addRow = [](QFormLayout *form, const QString &caption, MyLineEdit *edit, QWidget *box) {
        auto *label = new QLabel(caption, box);
        label->setWordWrap(true);
        form->addRow(label, edit);
    };

    auto *addressBox = new QGroupBox(QStringLiteral("IP 주소 등록"), tab);
    auto *addressLayout = new QFormLayout(addressBox);
    addressLayout->setRowWrapPolicy(QFormLayout::DontWrapRows);
    tight(addressLayout);
    // Where the board has a DHCP client, the address can come from the network.
    dhcpButton = new QPushButton(QStringLiteral("DHCP"), addressBox);
    dhcpButton->setObjectName(QStringLiteral("dhcpButton"));
    dhcpButton->setCheckable(true);
    dhcpButton->setFocusPolicy(Qt::NoFocus);
    dhcpButton->setMinimumHeight(kRowHeight);
    dhcpButton->setVisible(false);
    addressLayout->addRow(dhcpButton);
    ipEdit = addressEdit(QStringLiteral("ipEdit"), addressBox);
    maskEdit = addressEdit(QStringLiteral("maskEdit"), addressBox);
    gatewayEdit = addressEdit(QStringLiteral("gatewayEdit"), addressBox);
    addRow(addressLayout, QStringLiteral("IP 주소"), ipEdit, addressBox);
    addRow(addressLayout, QStringLiteral("서브넷 마스크"), maskEdit, addressBox);
    addRow(addressLayout, QStringLiteral("기본 게이트웨이"), gatewayEdit, addressBox);
    connect(dhcpButton, &QPushButton::toggled, this, [this](bool on) {
        for (MyLineEdit *edit : {ipEdit.data(), maskEdit.data(), gatewayEdit.data()})
            edit->setEnabled(!on);
    });
    layout->addWidget(addressBox);

    auto *dnsBox = new QGroupBox(QStringLiteral("DNS 서버 주소 등록"), tab);
    auto *dnsLayout = new QFormLayout(dnsBox);
    tight(dnsLayout);
    dnsEdit = addressEdit(QStringLiteral("dnsEdit"), dnsBox);
    subDnsEdit = addressEdit(QStringLiteral("subDnsEdit"), dnsBox);
    addRow(dnsLayout, QStringLiteral("기본 설정 DNS 서버"), dnsEdit, dnsBox);
    addRow(dnsLayout, QStringLiteral("보조 DNS 서버"), subDnsEdit, dnsBox);
    layout->addWidget(dnsBox);
    layout->addStretch();
    // However long, messages neither widen the page nor move the fields (whose
    // keypads are placed beside them).
    addressMessage = messageBand(QStringLiteral("addressMessage"), tab, layout);
    return tab;
}

QWidget *WFTPPlugin::buildScanTab()
{
    auto *tab = new QWidget;
    auto *outer = new QVBoxLayout(tab);
    outer->setContentsMargins(2, 2, 2, 2);
    outer->setSpacing(2);
    scanStack = new QStackedWidget(tab);
    scanStack->setObjectName(QStringLiteral("scanStack"));
    outer->addWidget(scanStack, 1);

    auto *listPage = new QWidget;
    auto *layout = new QVBoxLayout(listPage);
    layout->setContentsMargins(0, 0, 0, 0);
    supplicantNotice = new QLabel(kSupplicantNeeded, listPage);
    supplicantNotice->setObjectName(QStringLiteral("supplicantNotice"));
    supplicantNotice->setWordWrap(true);
    supplicantNotice->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    supplicantNotice->setVisible(false);
    layout->addWidget(supplicantNotice);

    apTree = new QTreeWidget(listPage);
    apTree->setObjectName(QStringLiteral("apTree"));
    apTree->setColumnCount(3);
    apTree->setHeaderLabels({QStringLiteral("Address"), QStringLiteral("ESSID"), QStringLiteral("Bit Rates")});
    apTree->setRootIsDecorated(false);
    apTree->setUniformRowHeights(true);
    apTree->setIconSize(QSize(24, 20));
    apTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(apTree, &QTreeWidget::itemClicked, this, &WFTPPlugin::ConnectAPPoint);
    layout->addWidget(apTree);

    auto *buttons = new QHBoxLayout;
    auto *searchButton = newFlatButton(QStringLiteral("재검색"), QStringLiteral("./image/Search.png"),
                                    QStringLiteral("searchButton"), listPage);
    auto *stopButton = newFlatButton(QStringLiteral("검색 중지"), QStringLiteral("./image/Delete.png"),
                                  QStringLiteral("stopSearchButton"), listPage);
    auto *joinButton = newFlatButton(QStringLiteral("AP 접속"), QStringLiteral("./image/NetworkConnections.png"),
                                  QStringLiteral("joinButton"), listPage);
    for (QPushButton *button : {searchButton, stopButton, joinButton}) {
        button->setMinimumHeight(kRowHeight);
        buttons->addWidget(button);
    }
    connect(searchButton, &QPushButton::clicked, this, &WFTPPlugin::SearchAPPoint);
    connect(stopButton, &QPushButton::clicked, this, &WFTPPlugin::StopSearch);
    connect(joinButton, &QPushButton::clicked, this, &WFTPPlugin::APConnection);
    layout->addLayout(buttons);
    scanStack->addWidget(listPage);
    scanStack->addWidget(buildJoinPanel());

    scanMessage = messageBand(QStringLiteral("scanMessage"), tab, outer);
    return tab;
}

// Asks for what joining a network needs: its password, and for a hidden network its
// name and security.
QWidget *WFTPPlugin::buildJoinPanel()
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("joinPanel"));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(4, 4, 4, 4);
    joinTitle = new QLabel(panel);
    joinTitle->setObjectName(QStringLiteral("joinTitle"));
    joinTitle->setWordWrap(true);
    joinTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(joinTitle);

    otherNetworkBox = new QWidget(panel);
    auto *otherLayout = new QVBoxLayout(otherNetworkBox);
    otherLayout->setContentsMargins(0, 0, 0, 0);
    otherLayout->addWidget(new QLabel(QStringLiteral("네트워크 이름"), otherNetworkBox));
    networkNameEdit = new MyLineEdit(otherNetworkBox);
    networkNameEdit->setObjectName(QStringLiteral("networkNameEdit"));
    networkNameEdit->setKeypadMode(NumPad::Mode::LowerCase);
    networkNameEdit->setMinimumHeight(kRowHeight);
    otherLayout->addWidget(networkNameEdit);
    auto *securityRow = new QHBoxLayout;
    securityRow->setSpacing(2);
    securityChoice = new QButtonGroup(otherNetworkBox);
    const wpa::Security choices[] = {wpa::Security::Open, wpa::Security::Wpa2, wpa::Security::Wpa3,
                                     wpa::Security::Wpa2Wpa3};
    for (wpa::Security security : choices) {
        auto *button = new QPushButton(wpa::securityLabel(security), otherNetworkBox);
        button->setObjectName(QStringLiteral("securityButton%1").arg(int(security)));
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setMinimumHeight(kRowHeight);
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        securityChoice->addButton(button, int(security));
        securityRow->addWidget(button);
    }
    securityChoice->button(int(wpa::Security::Wpa2))->setChecked(true);
    otherLayout->addLayout(securityRow);
    layout->addWidget(otherNetworkBox);

    auto *passwordCaption = new QLabel(QStringLiteral("비밀번호 (8~63자)"), panel);
    passwordCaption->setObjectName(QStringLiteral("passwordCaption"));
    layout->addWidget(passwordCaption);
    passwordEdit = new MyLineEdit(panel);
    passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit->setKeypadMode(NumPad::Mode::LowerCase);
    passwordEdit->setPasswordField(true);
    passwordEdit->setMinimumHeight(kRowHeight);
    layout->addWidget(passwordEdit);
    connect(securityChoice, &QButtonGroup::idToggled, this, [this, passwordCaption](int id, bool on) {
        if (!on)
            return;
        const bool needs = wpa::needsPassphrase(wpa::Security(id));
        passwordCaption->setVisible(needs);
        passwordEdit->setVisible(needs);
    });
    layout->addStretch();

    auto *buttons = new QHBoxLayout;
    auto *confirm = newFlatButton(QStringLiteral("접속"), QStringLiteral("./image/NetworkConnections.png"),
                               QStringLiteral("joinConfirmButton"), panel);
    auto *cancel = newFlatButton(QStringLiteral("취소"), QStringLiteral("./image/Delete2.png"),
                              QStringLiteral("joinCancelButton"), panel);
    for (QPushButton *button : {confirm, cancel}) {
        button->setMinimumHeight(kRowHeight);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    connect(confirm, &QPushButton::clicked, this, &WFTPPlugin::onJoinConfirmed);
    connect(cancel, &QPushButton::clicked, this, [this] {
        pendingJoin.reset();
        closeJoinPanel();
        setScanMessage(QString());
    });
    return panel;
}

QWidget *WFTPPlugin::buildStatusTab()
{
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    auto label = [tab, layout](const QString &text, const QString &name) {
        auto *l = new QLabel(text, tab);
        l->setObjectName(name);
        // A long status or error wraps inside the tab; it never widens the window.
        l->setWordWrap(true);
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(l);
        return l;
    };
    linkStateLabel = label(QStringLiteral("  상태"), QStringLiteral("linkStateLabel"));
    networkLabel = label(QStringLiteral("  네트워크"), QStringLiteral("networkLabel"));
    speedLabel = label(QStringLiteral("  속도"), QStringLiteral("speedLabel"));
    signalLabel = label(QStringLiteral("  신호 강도"), QStringLiteral("signalLabel"));
    securityLabel = label(QStringLiteral("  보안"), QStringLiteral("securityLabel"));
    ipLabel = label(QStringLiteral("  IP 주소"), QStringLiteral("ipLabel"));
    securityLabel->setVisible(false);
    ipLabel->setVisible(false);

    // Saved networks (wpa_supplicant only), each with "삭제".
    savedBox = new QGroupBox(QStringLiteral("저장된 네트워크"), tab);
    savedBox->setObjectName(QStringLiteral("savedBox"));
    auto *savedArea = new QScrollArea(savedBox);
    savedArea->setFrameShape(QFrame::NoFrame);
    savedArea->setWidgetResizable(true);
    savedArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *rows = new QWidget;
    savedRows = new QVBoxLayout(rows);
    savedRows->setContentsMargins(0, 0, 0, 0);
    savedRows->setSpacing(2);
    savedRows->addStretch();
    savedArea->setWidget(rows);
    auto *boxLayout = new QVBoxLayout(savedBox);
    boxLayout->setContentsMargins(2, 2, 2, 2);
    boxLayout->addWidget(savedArea);
    savedBox->setVisible(false);
    layout->addWidget(savedBox, 1);
    layout->addStretch();
    statusMessage = messageBand(QStringLiteral("statusMessage"), tab, layout);
    return tab;
}

int WFTPPlugin::SetChangeButton(QStackedLayout *stack, int firstRow)
{
    buttonRowIndex = firstRow;
    SetLayButton(stack);
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("wlanRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *mainButton = newFlatButton(QStringLiteral("Main"), QStringLiteral("./image/Home.png"),
                                  QStringLiteral("mainButton"), row);
    auto *applyButton = newFlatButton(QStringLiteral("설정"), QStringLiteral("./image/NetworkSettings.png"),
                                   QStringLiteral("applyButton"), row);
    auto *cancelButton = newFlatButton(QStringLiteral("취소"), QStringLiteral("./image/Delete2.png"),
                                    QStringLiteral("cancelButton"), row);
    layout->addWidget(mainButton);
    layout->addWidget(applyButton);
    layout->addWidget(cancelButton);
    connect(mainButton, &QPushButton::clicked, this, &WFTPPlugin::GotoMain);
    connect(applyButton, &QPushButton::clicked, this, &WFTPPlugin::WriteLineEdit);
    connect(cancelButton, &QPushButton::clicked, this, &WFTPPlugin::FuncBackButton);
    stack->addWidget(row);
    return buttonRowIndex;
}

int WFTPPlugin::WFTPmakeButton(QVBoxLayout *column, int firstPage)
{
    pageIndex = firstPage;
    wlanButton = new NewPushButton(QStringLiteral("Wireless-LAN Setting"));
    wlanButton->setObjectName(QStringLiteral("wlanSettingButton"));
    column->addWidget(wlanButton);
    connect(wlanButton, &QPushButton::clicked, this, &WFTPPlugin::SettingWLANTabWidget);
    return pageIndex;
}

void WFTPPlugin::SettingWLANTabWidget()
{
    apTree->clear();
    haveSelection = false;
    selectedRow = kNoRow;
    scanMessage->clear();
    addressMessage->clear();
    statusMessage->clear();
    if (!pendingJoin)
        closeJoinPanel();
    dhcpButton->setVisible(!dhcpClient().isEmpty());
    if (dhcpButton->isHidden())
        dhcpButton->setChecked(false);
    pageStack->setCurrentIndex(pageIndex);
    buttonStack->setCurrentIndex(buttonRowIndex);
    chooseBackend();
    if (tabWidget->currentIndex() == kStatusTab)
        RefreshStatus();
}

// wpa_supplicant where its control socket is there, else the written tools.
void WFTPPlugin::chooseBackend()
{
    const QString path = wpa::Control::socketPath(kInterface);
    if (!QFileInfo::exists(path)) {
        useTools(QString());
        return;
    }
    backend = Backend::Supplicant;
    supplicantNotice->setVisible(false);
    apTree->setHeaderLabels({QStringLiteral("네트워크"), QStringLiteral("신호"), QStringLiteral("보안")});
    apTree->header()->setStretchLastSection(false);
    apTree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    apTree->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    apTree->header()->setSectionResizeMode(2, QHeaderView::Fixed);
    apTree->header()->resizeSection(1, 44);
    apTree->header()->resizeSection(2, 110);
    // Opened anew on every visit: wpa_supplicant may have been started again since.
    if (!join)
        supplicant.open(path);
    else if (supplicant.isOpen())
        onSupplicantOpened(true, QString());
}

void WFTPPlugin::useTools(const QString &why)
{
    const bool wasSupplicant = backend == Backend::Supplicant;
    backend = Backend::Tools;
    supplicant.close();
    supplicantScanning = false;
    scanTimer.stop();
    join.reset();
    joinTimer.stop();
    if (wasSupplicant) {
        apTree->clear();
        networks.clear();
        selectedRow = kNoRow;
        haveSelection = false;
    }
    apTree->setHeaderLabels({QStringLiteral("Address"), QStringLiteral("ESSID"), QStringLiteral("Bit Rates")});
    apTree->header()->setStretchLastSection(true);
    for (int c = 0; c < 3; ++c)
        apTree->header()->setSectionResizeMode(c, QHeaderView::Interactive);
    supplicantNotice->setVisible(true);
    securityLabel->setVisible(false);
    ipLabel->setVisible(false);
    savedBox->setVisible(false);
    if (!why.isEmpty())
        setScanMessage(why);
}

void WFTPPlugin::setScanMessage(const QString &text)
{
    if (scanMessage)
        scanMessage->setText(text);
}

void WFTPPlugin::setStatusMessage(const QString &text)
{
    if (statusMessage)
        statusMessage->setText(text);
}

void WFTPPlugin::leavePage()
{
    scanRunner.stop(); // its rows would land in a list nobody sees
    if (supplicantScanning)
        endSupplicantScan(QString());
    pendingJoin.reset();
    if (passwordEdit)
        passwordEdit->clear();
    apTree->clear();
}

void WFTPPlugin::GotoMain()
{
    leavePage();
    pageStack->setCurrentIndex(0);
    buttonStack->setCurrentIndex(0);
}

void WFTPPlugin::FuncBackButton()
{
    leavePage();
    pageStack->setCurrentIndex(1);
    buttonStack->setCurrentIndex(0);
}

void WFTPPlugin::SearchAPPoint()
{
    if (backend == Backend::Supplicant) {
        if (supplicantScanning)
            return; // its results are on their way
        qDebug("....");
        supplicantScanning = true;
        setScanMessage(QStringLiteral("검색 중..."));
        supplicant.request("SCAN", [this](const wpa::Reply &reply) {
            if (!supplicantScanning)
                return;
            if (reply.ok() || reply.text == "FAIL-BUSY") // busy: a scan already runs
                scanTimer.start();
            else
                endSupplicantScan(reply.delivered
                                      ? QStringLiteral("검색을 시작하지 못했습니다 (wpa_supplicant: %1).")
                                            .arg(QString::fromUtf8(reply.text))
                                      : QStringLiteral("wpa_supplicant가 응답하지 않습니다."));
        });
        return;
    }
    if (scanRunner.isRunning())
        return; // the running scan appends its rows
    qDebug("....");
    setScanMessage(QStringLiteral("검색 중..."));
    scanParser = ScanParser();
    scanRunner.run({{QStringLiteral("./iwlist"), {kInterface, QStringLiteral("scanning")}, true}});
}

void WFTPPlugin::StopSearch()
{
    if (backend == Backend::Supplicant) {
        if (supplicantScanning) {
            supplicant.request("ABORT_SCAN");
            endSupplicantScan(QString());
        }
        return;
    }
    scanRunner.stop();
}

void WFTPPlugin::appendRows(const QList<AccessPoint> &rows)
{
    for (const AccessPoint &ap : rows) {
        std::printf("str1 : %s , str2 :  %s , str3 : %s\n", ap.rawAddress.constData(),
                    ap.rawEssid.constData(), ap.rawRates.constData());
        std::fflush(stdout);
        if (!apTree)
            continue;
        auto *item = new QTreeWidgetItem(apTree);
        item->setText(0, ap.address);
        item->setText(1, ap.essid);
        item->setText(2, ap.bitRates);
        item->setSizeHint(0, QSize(1, kRowHeight));
    }
}

void WFTPPlugin::onScanFinished(const QList<ToolResult> &results)
{
    appendRows(scanParser.finish());
    const ToolResult &result = results.constFirst();
    if (result.status == ToolResult::FailedToStart) {
        // The system's text alone, as perror() prints it; QProcess puts the name of
        // the failed call in front ("execvp: No such file or directory").
        const QString reason = result.error.section(QStringLiteral(": "), -1);
        std::fprintf(stderr, "popen failed: %s\n", qPrintable(reason));
    }
    QString message;
    if (result.ok() && result.exitCode != 0) // the tool said why on standard error
        message = QStringLiteral("%1: failed (exit status %2)")
                      .arg(result.command.commandLine())
                      .arg(result.exitCode);
    else if (!result.ok() && result.status != ToolResult::Stopped)
        message = result.describe(scanRunner.timeLimit());
    setScanMessage(message);
    qDebug("search... ");
    emit scanFinished();
}

void WFTPPlugin::ConnectAPPoint(QTreeWidgetItem *item)
{
    haveSelection = true;
    if (backend == Backend::Supplicant) {
        selectedRow = item->data(0, kNetworkRole).toInt();
        selectedEssid = selectedRow >= 0 && selectedRow < networks.size()
                ? QString::fromUtf8(networks[selectedRow].ssid)
                : QString();
    } else {
        selectedEssid = item->text(1);
    }
    qDebug().noquote() << selectedEssid;
    qDebug("connect ap ");
}

void WFTPPlugin::APConnection()
{
    // What joining needs comes first: a network chosen from the list.
    const bool chosen = backend == Backend::Supplicant ? selectedRow != kNoRow : haveSelection || !selectedEssid.isEmpty();
    if (!chosen) {
        setScanMessage(QStringLiteral("접속할 네트워크를 목록에서 먼저 고르십시오. 목록이 비었으면 \"재검색\"을 누르십시오."));
        return;
    }
    if (backend == Backend::Supplicant) {
        if (join) {
            setScanMessage(QStringLiteral("연결 중… 앞의 접속이 끝날 때까지 기다리십시오."));
            return;
        }
        askForNetwork(selectedRow);
        return;
    }
    if (joinRunner.isRunning())
        return;
    ToolCommand command{QStringLiteral("./iwconfig"), {kInterface, QStringLiteral("essid")}, false};
    if (!selectedEssid.isEmpty())
        command.arguments << selectedEssid; // one argument, blanks and all
    qDebug().noquote() << QStringLiteral("./iwconfig rausb0 essid ") + selectedEssid;
    setScanMessage(QStringLiteral("접속 중..."));
    joinRunner.run({command, statusCommand()});
}

void WFTPPlugin::onJoinFinished(const QList<ToolResult> &results)
{
    QStringList problems;
    for (const ToolResult &result : results) {
        if (!result.ok())
            problems << result.describe(joinRunner.timeLimit());
    }
    setScanMessage(problems.join(QLatin1Char('\n')));
    if (results.size() == 2 && results[1].ok())
        showStatus(results[1].output);
    if (problems.isEmpty())
        applyAddressesAgain();
    emit joinFinished();
}

void WFTPPlugin::RefreshStatus()
{
    if (backend == Backend::Supplicant) {
        refreshSupplicantStatus();
        return;
    }
    if (!statusRunner.isRunning())
        statusRunner.run({statusCommand()});
}

void WFTPPlugin::onStatusFinished(const QList<ToolResult> &results)
{
    const ToolResult &result = results.constFirst();
    if (result.ok())
        showStatus(result.output);
    else if (linkStateLabel)
        linkStateLabel->setText(QStringLiteral("  상태 : ") + result.describe(statusRunner.timeLimit()));
    emit statusUpdated();
}

void WFTPPlugin::showStatus(const QByteArray &output)
{
    // What the tool says still reaches the terminal, as with every other tool.
    std::fwrite(output.constData(), 1, size_t(output.size()), stdout);
    std::fflush(stdout);
    if (!linkStateLabel)
        return;
    const WirelessStatus status = parseIwconfig(output);
    linkStateLabel->setText(QStringLiteral("  상태 : ")
                            + (status.associated ? QStringLiteral("연결됨 (%1)").arg(status.accessPoint)
                                                 : QStringLiteral("연결 안 됨")));
    networkLabel->setText(QStringLiteral("  네트워크 : ") + status.essid);
    speedLabel->setText(QStringLiteral("  속도 : ") + status.bitRate);
    QString signal = status.signal;
    if (!status.quality.isEmpty())
        signal += QStringLiteral(" (%1)").arg(status.quality);
    signalLabel->setText(QStringLiteral("  신호 강도 : ") + signal.trimmed());
}

void WFTPPlugin::onSupplicantOpened(bool ok, const QString &error)
{
    if (!ok) {
        useTools(QStringLiteral("wpa_supplicant에 연결하지 못했습니다 (%1). ").arg(error) + kSupplicantNeeded);
        emit supplicantOpened(false);
        return;
    }
    if (backend != Backend::Supplicant)
        return;
    securityLabel->setVisible(true);
    ipLabel->setVisible(true);
    savedBox->setVisible(true);
    // What wpa_supplicant found last shows at once; "재검색" asks for a new scan.
    fetchScanResults(false);
    refreshSupplicantStatus();
    emit supplicantOpened(true);
}

void WFTPPlugin::onSupplicantLost(const QString &error)
{
    const bool joining = join.has_value();
    useTools(QStringLiteral("wpa_supplicant와의 연결이 끊어졌습니다 (%1). ").arg(error) + kSupplicantNeeded);
    if (joining)
        emit joinFinished();
}

void WFTPPlugin::onSupplicantEvent(const QByteArray &event)
{
    if (event.startsWith("CTRL-EVENT-SCAN-RESULTS")) {
        fetchScanResults(supplicantScanning);
    } else if (event.startsWith("CTRL-EVENT-SCAN-FAILED")) {
        if (supplicantScanning)
            endSupplicantScan(QStringLiteral("검색에 실패했습니다 (%1).").arg(QString::fromUtf8(event.mid(23))));
    } else if (event.startsWith("CTRL-EVENT-CONNECTED")) {
        const QByteArray id = wpa::eventField(event, "id");
        if (join && join->id >= 0 && (id.isEmpty() || id.toInt() == join->id))
            joinSucceeded();
        else
            refreshSupplicantStatus();
    } else if (event.startsWith("CTRL-EVENT-SSID-TEMP-DISABLED")) {
        if (!join || wpa::eventField(event, "id").toInt() != join->id)
            return;
        const QByteArray reason = wpa::eventField(event, "reason");
        if (join->security == wpa::Security::Wpa2Wpa3 && !join->fellBack)
            fallBackToWpa2();
        else if (reason == "WRONG_KEY")
            joinFailed(QStringLiteral("비밀번호가 틀렸습니다."));
        else
            joinFailed(QStringLiteral("접속이 거부되었습니다 (%1).").arg(QString::fromUtf8(reason)));
    } else if (event.startsWith("CTRL-EVENT-ASSOC-REJECT")) {
        if (join && join->security == wpa::Security::Wpa2Wpa3 && !join->fellBack)
            fallBackToWpa2();
    } else if (event.startsWith("CTRL-EVENT-NETWORK-NOT-FOUND")) {
        if (join && join->requests.isEmpty())
            joinFailed(QStringLiteral("네트워크를 찾을 수 없습니다."));
    } else if (event.startsWith("CTRL-EVENT-DISCONNECTED") || event.startsWith("CTRL-EVENT-STATE-CHANGE")
               || event.startsWith("CTRL-EVENT-NETWORK-REMOVED")) {
        refreshSupplicantStatus();
    } else if (event.startsWith("CTRL-EVENT-TERMINATING")) {
        onSupplicantLost(QStringLiteral("wpa_supplicant가 끝났습니다"));
    }
}

void WFTPPlugin::fetchScanResults(bool endsScan)
{
    supplicant.request("SCAN_RESULTS", [this, endsScan](const wpa::Reply &reply) {
        if (reply.failed()) {
            if (endsScan)
                endSupplicantScan(QStringLiteral("검색 결과를 받지 못했습니다."));
            return;
        }
        networks = wpa::parseScanResults(reply.text);
        showNetworks();
        if (endsScan)
            endSupplicantScan(networks.isEmpty() ? QStringLiteral("찾은 네트워크가 없습니다.") : QString());
    });
}

void WFTPPlugin::endSupplicantScan(const QString &message)
{
    const bool was = supplicantScanning;
    supplicantScanning = false;
    scanTimer.stop();
    if (!was)
        return;
    setScanMessage(message);
    qDebug("search... ");
    emit scanFinished();
}

// The list replaced by the networks found: name (the connected one marked), bars and
// security; then the row for a network that does not show its name.
void WFTPPlugin::showNetworks()
{
    if (!apTree || backend != Backend::Supplicant)
        return;
    const QByteArray connectedBssid =
        linkStatus.value("wpa_state") == "COMPLETED" ? linkStatus.value("bssid") : QByteArray();
    const QByteArray connectedSsid = connectedBssid.isEmpty() ? QByteArray() : linkStatus.value("ssid");
    apTree->clear();
    static const QIcon lock = lockIcon();
    for (qsizetype i = 0; i < networks.size(); ++i) {
        const wpa::Network &n = networks[i];
        auto *item = new QTreeWidgetItem(apTree);
        const bool connected = !connectedBssid.isEmpty()
                && (n.bssid == connectedBssid || (!n.hidden() && wpa::decodeSsid(connectedSsid) == n.ssid));
        item->setText(0, (connected ? QStringLiteral("\u2713 ") : QString()) + wpa::displayName(n.ssid));
        if (connected) {
            QFont bold = item->font(0);
            bold.setBold(true);
            item->setFont(0, bold);
        }
        item->setData(0, Qt::UserRole + 2, connected);
        item->setData(0, kNetworkRole, int(i));
        const int bars = wpa::barsFromDbm(n.signalDbm);
        item->setIcon(1, barsIcon(bars));
        item->setData(1, kBarsRole, bars);
        item->setToolTip(1, QStringLiteral("%1 dBm").arg(n.signalDbm));
        item->setText(2, wpa::securityLabel(n.security));
        if (n.security != wpa::Security::Open)
            item->setIcon(2, lock);
        item->setSizeHint(0, QSize(1, kRowHeight));
    }
    auto *other = new QTreeWidgetItem(apTree);
    other->setText(0, QStringLiteral("다른 네트워크…"));
    other->setData(0, kNetworkRole, kOtherNetworkRow);
    other->setSizeHint(0, QSize(1, kRowHeight));
    if (selectedRow >= int(networks.size()))
        selectedRow = kNoRow;
}

const wpa::SavedNetwork *WFTPPlugin::savedNetwork(const QByteArray &ssid) const
{
    for (const wpa::SavedNetwork &s : saved) {
        if (s.ssid == ssid)
            return &s;
    }
    return nullptr;
}

// What joining the chosen row needs: nothing for an open or saved network, its
// password for a secured one, a name and security for "다른 네트워크…".
void WFTPPlugin::askForNetwork(int row)
{
    JoinAttempt attempt;
    if (row == kOtherNetworkRow) {
        attempt.hidden = true;
        joinTitle->setText(QStringLiteral("이름을 알리지 않는 네트워크에 접속합니다."));
        otherNetworkBox->setVisible(true);
        networkNameEdit->clear();
        securityChoice->button(int(wpa::Security::Wpa2))->setChecked(true);
        passwordEdit->setVisible(true);
    } else {
        const wpa::Network &n = networks.at(row);
        attempt.ssid = n.ssid;
        attempt.security = n.security;
        attempt.hidden = n.hidden();
        if (n.security == wpa::Security::Wep || n.security == wpa::Security::Enterprise) {
            setScanMessage(QStringLiteral("%1 네트워크(%2)에는 접속할 수 없습니다: WPA2, WPA3와 개방 네트워크만 됩니다.")
                               .arg(wpa::displayName(n.ssid), wpa::securityLabel(n.security)));
            return;
        }
        if (n.hidden()) {
            // Its name is not in the scan: ask for it, with its security known.
            joinTitle->setText(QStringLiteral("이름을 알리지 않는 네트워크(%1)에 접속합니다.")
                                   .arg(wpa::securityLabel(n.security)));
            otherNetworkBox->setVisible(true);
            networkNameEdit->clear();
            securityChoice->button(int(n.security))->setChecked(true);
        } else if (const wpa::SavedNetwork *known = savedNetwork(n.ssid)) {
            attempt.saved = true;
            attempt.id = known->id;
            startJoin(attempt);
            return;
        } else if (!wpa::needsPassphrase(n.security)) {
            startJoin(attempt);
            return;
        } else {
            joinTitle->setText(QStringLiteral("%1 (%2)").arg(wpa::displayName(n.ssid), wpa::securityLabel(n.security)));
            otherNetworkBox->setVisible(false);
            passwordEdit->setVisible(true);
        }
    }
    passwordEdit->clear();
    passwordEdit->setRevealed(false);
    pendingJoin = attempt;
    setScanMessage(QString());
    scanStack->setCurrentIndex(1);
}

void WFTPPlugin::closeJoinPanel()
{
    if (passwordEdit) {
        passwordEdit->clear();
        passwordEdit->setRevealed(false);
    }
    if (scanStack)
        scanStack->setCurrentIndex(0);
}

void WFTPPlugin::onJoinConfirmed()
{
    if (!pendingJoin)
        return;
    JoinAttempt attempt = *pendingJoin;
    if (otherNetworkBox->isVisible()) {
        const QByteArray name = networkNameEdit->text().toUtf8();
        if (name.isEmpty()) {
            setScanMessage(QStringLiteral("네트워크 이름을 입력하십시오."));
            return;
        }
        if (name.size() > 32) {
            setScanMessage(QStringLiteral("네트워크 이름이 너무 깁니다: 32바이트까지입니다."));
            return;
        }
        attempt.ssid = name;
        attempt.security = wpa::Security(securityChoice->checkedId());
    }
    QString passphrase;
    if (wpa::needsPassphrase(attempt.security)) {
        passphrase = passwordEdit->text();
        const QString problem = wpa::passphraseProblem(passphrase);
        if (!problem.isEmpty()) {
            setScanMessage(problem);
            return;
        }
    }
    attempt.requests = wpa::joinRequests(-1, attempt.ssid, attempt.security, passphrase, attempt.hidden);
    pendingJoin.reset();
    closeJoinPanel(); // the password leaves the field
    startJoin(attempt);
}

// ADD_NETWORK, its SET_NETWORK lines, SELECT_NETWORK; a saved network is only
// selected. The outcome comes as an event.
void WFTPPlugin::startJoin(JoinAttempt attempt)
{
    if (!attempt.saved && attempt.requests.isEmpty())
        attempt.requests = wpa::joinRequests(-1, attempt.ssid, attempt.security, QString(), attempt.hidden);
    join = attempt;
    const QString text = QStringLiteral("연결 중… %1").arg(wpa::displayName(attempt.ssid));
    setScanMessage(text);
    linkStateLabel->setText(QStringLiteral("  상태 : 연결 중…"));
    joinTimer.start();
    if (join->saved) {
        sendNextJoinRequest();
        return;
    }
    supplicant.request("ADD_NETWORK", [this](const wpa::Reply &reply) {
        if (!join)
            return;
        bool ok = false;
        const int id = reply.text.toInt(&ok);
        if (!reply.delivered || !ok) {
            joinFailed(QStringLiteral("wpa_supplicant가 네트워크를 추가하지 않았습니다 (%1).")
                           .arg(QString::fromUtf8(reply.text)));
            return;
        }
        join->id = id;
        // The requests were made before the id was known.
        for (QByteArray &request : join->requests)
            request.replace("SET_NETWORK -1 ", "SET_NETWORK " + QByteArray::number(id) + ' ');
        sendNextJoinRequest();
    });
}

void WFTPPlugin::sendNextJoinRequest()
{
    if (!join)
        return;
    if (join->requests.isEmpty()) {
        supplicant.request("SELECT_NETWORK " + QByteArray::number(join->id), [this](const wpa::Reply &reply) {
            if (join && !reply.ok())
                joinFailed(QStringLiteral("wpa_supplicant가 네트워크를 고르지 않았습니다 (%1).")
                               .arg(QString::fromUtf8(reply.text)));
        });
        return;
    }
    const QByteArray request = join->requests.takeFirst();
    supplicant.request(request, [this, request](const wpa::Reply &reply) {
        if (!join)
            return;
        if (!reply.ok()) {
            joinFailed(QStringLiteral("wpa_supplicant가 설정을 받지 않았습니다: %1 (%2).")
                           .arg(QString::fromUtf8(wpa::redacted(request)), QString::fromUtf8(reply.text)));
            return;
        }
        sendNextJoinRequest();
    });
}

void WFTPPlugin::fallBackToWpa2()
{
    join->fellBack = true;
    join->requests = wpa::wpa2FallbackRequests(join->id);
    setScanMessage(QStringLiteral("WPA3로 연결하지 못해 WPA2로 다시 연결하는 중… %1").arg(wpa::displayName(join->ssid)));
    joinTimer.start();
    sendNextJoinRequest();
}

void WFTPPlugin::joinSucceeded()
{
    const QString name = wpa::displayName(join->ssid);
    join.reset();
    joinTimer.stop();
    setScanMessage(QStringLiteral("연결됨: %1").arg(name));
    // SELECT_NETWORK disabled every other network: enable them again so that the
    // appliance still joins them on its own, and keep what was joined.
    supplicant.request("ENABLE_NETWORK all");
    supplicant.request("SAVE_CONFIG", [this, name](const wpa::Reply &reply) {
        if (!reply.ok())
            setScanMessage(QStringLiteral("연결됨: %1 (저장하지 못했습니다: wpa_supplicant의 설정에 update_config=1이 "
                                          "필요합니다)")
                               .arg(name));
    });
    applyAddressesAgain();
    refreshSupplicantStatus();
    emit joinFinished();
}

void WFTPPlugin::joinFailed(const QString &reason)
{
    if (!join)
        return;
    const JoinAttempt failed = *join;
    join.reset();
    joinTimer.stop();
    setScanMessage(QStringLiteral("연결하지 못했습니다: %1 - %2").arg(wpa::displayName(failed.ssid), reason));
    if (!failed.saved && failed.id >= 0)
        supplicant.request("REMOVE_NETWORK " + QByteArray::number(failed.id));
    supplicant.request("ENABLE_NETWORK all");
    refreshSupplicantStatus();
    emit joinFinished();
}

void WFTPPlugin::refreshSupplicantStatus()
{
    if (!supplicant.isOpen() && !supplicant.isOpening())
        return;
    supplicant.request("STATUS", [this](const wpa::Reply &reply) {
        if (reply.failed())
            return;
        linkStatus = wpa::parseKeyValues(reply.text);
        supplicant.request("SIGNAL_POLL", [this](const wpa::Reply &signal) {
            signalStatus = signal.failed() ? QMap<QByteArray, QByteArray>() : wpa::parseKeyValues(signal.text);
            supplicant.request("LIST_NETWORKS", [this](const wpa::Reply &list) {
                if (!list.failed())
                    saved = wpa::parseListNetworks(list.text);
                showSupplicantStatus();
                showSavedNetworks();
                showNetworks();
                emit statusUpdated();
            });
        });
    });
}

void WFTPPlugin::showSupplicantStatus()
{
    if (!linkStateLabel)
        return;
    const QByteArray state = linkStatus.value("wpa_state");
    const bool connected = state == "COMPLETED";
    QString stateText;
    if (connected)
        stateText = QStringLiteral("연결됨 (%1)").arg(QString::fromUtf8(linkStatus.value("bssid")));
    else if (join || state == "ASSOCIATING" || state == "AUTHENTICATING" || state == "ASSOCIATED"
             || state == "4WAY_HANDSHAKE" || state == "GROUP_HANDSHAKE")
        stateText = QStringLiteral("연결 중…");
    else
        stateText = QStringLiteral("연결 안 됨");
    linkStateLabel->setText(QStringLiteral("  상태 : ") + stateText);
    const QString name = connected ? wpa::displayName(wpa::decodeSsid(linkStatus.value("ssid"))) : QString();
    networkLabel->setText(QStringLiteral("  네트워크 : ") + name);
    const QByteArray speed = signalStatus.value("LINKSPEED");
    speedLabel->setText(QStringLiteral("  속도 : ")
                        + (connected && !speed.isEmpty() ? QStringLiteral("%1 Mb/s").arg(QString::fromUtf8(speed))
                                                         : QString()));
    const QByteArray rssi = signalStatus.value("RSSI");
    signalLabel->setText(QStringLiteral("  신호 강도 : ")
                         + (connected && !rssi.isEmpty()
                                ? QStringLiteral("%1 dBm (%2/4)").arg(QString::fromUtf8(rssi)).arg(wpa::barsFromDbm(rssi.toInt()))
                                : QString()));
    securityLabel->setText(QStringLiteral("  보안 : ")
                           + (connected ? securityOfKeyMgmt(linkStatus.value("key_mgmt")) : QString()));
    ipLabel->setText(QStringLiteral("  IP 주소 : ") + QString::fromUtf8(linkStatus.value("ip_address")));
}

void WFTPPlugin::showSavedNetworks()
{
    if (!savedRows)
        return;
    while (savedRows->count() > 1) { // the stretch stays last
        QLayoutItem *item = savedRows->takeAt(0);
        delete item->widget();
        delete item;
    }
    if (saved.isEmpty()) {
        auto *none = new QLabel(QStringLiteral("저장된 네트워크가 없습니다."));
        none->setObjectName(QStringLiteral("noSavedNetwork"));
        savedRows->insertWidget(0, none);
        return;
    }
    int at = 0;
    for (const wpa::SavedNetwork &s : saved) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("savedNetworkRow"));
        row->setProperty("networkId", s.id);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(2, 0, 2, 0);
        const QString name = wpa::displayName(s.ssid);
        auto *label = new QLabel(name + (s.current ? QStringLiteral(" (연결됨)") : QString()), row);
        label->setObjectName(QStringLiteral("savedNetworkName"));
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(label, 1);
        auto *forget = new QPushButton(QStringLiteral("삭제"), row);
        forget->setObjectName(QStringLiteral("forgetButton"));
        forget->setFocusPolicy(Qt::NoFocus);
        forget->setFixedSize(64, kRowHeight);
        layout->addWidget(forget);
        const int id = s.id;
        connect(forget, &QPushButton::clicked, this, [this, id, name] { forgetNetwork(id, name); });
        row->setMinimumHeight(kRowHeight);
        savedRows->insertWidget(at++, row);
    }
}

void WFTPPlugin::forgetNetwork(int id, const QString &name)
{
    supplicant.request("REMOVE_NETWORK " + QByteArray::number(id), [this, name](const wpa::Reply &reply) {
        if (!reply.ok()) {
            setStatusMessage(QStringLiteral("%1을(를) 지우지 못했습니다 (%2).").arg(name, QString::fromUtf8(reply.text)));
            return;
        }
        supplicant.request("SAVE_CONFIG", [this, name](const wpa::Reply &save) {
            setStatusMessage(save.ok() ? QStringLiteral("삭제했습니다: %1").arg(name)
                                       : QStringLiteral("삭제했지만 저장하지 못했습니다: %1 (update_config=1이 필요합니다)")
                                             .arg(name));
            refreshSupplicantStatus();
        });
    });
}

namespace {

struct AddressStep
{
    QString caption, value, program;
    QStringList leading;
};

QList<AddressStep> addressSteps(const AddressSettings &s)
{
    return {
        {QStringLiteral("IP 주소"), s.ip, QStringLiteral("./ifconfig"), {kInterface}},
        {QStringLiteral("서브넷 마스크"), s.mask, QStringLiteral("./ifconfig"), {kInterface, QStringLiteral("netmask")}},
        {QStringLiteral("기본 게이트웨이"), s.gateway, QStringLiteral("route"),
         {QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("gw")}},
    };
}

QList<ToolCommand> addressCommands(const AddressSettings &s, bool log)
{
    QList<ToolCommand> commands;
    for (const AddressStep &step : addressSteps(s)) {
        if (!isDottedIPv4(step.value))
            continue;
        ToolCommand command{step.program, step.leading + QStringList{step.value}, false};
        if (log)
            qDebug().noquote() << command.commandLine();
        commands << command;
    }
    return commands;
}

} // namespace

void WFTPPlugin::WriteLineEdit()
{
    if (applyRunner.isRunning() || recordWatcher.isRunning() || dhcpRunner.isRunning())
        return;
    addressMessage->clear();
    if (dhcpButton->isVisible() && dhcpButton->isChecked()) {
        runDhcp();
        return;
    }
    pendingSettings = {ipEdit->text(), maskEdit->text(), gatewayEdit->text(), dnsEdit->text(),
                       subDnsEdit->text()};
    applyProblems.clear();

    // Every field is checked before anything runs; a problem keeps the page open.
    QStringList problems;
    if (pendingSettings.ip.trimmed().isEmpty())
        problems << QStringLiteral("IP 주소를 입력하십시오 (예: 192.168.0.10).");
    const std::pair<QString, QString> all[] = {
        {QStringLiteral("IP 주소"), pendingSettings.ip},
        {QStringLiteral("서브넷 마스크"), pendingSettings.mask},
        {QStringLiteral("기본 게이트웨이"), pendingSettings.gateway},
        {QStringLiteral("기본 설정 DNS 서버"), pendingSettings.dns},
        {QStringLiteral("보조 DNS 서버"), pendingSettings.subDns},
    };
    for (const auto &[caption, value] : all) {
        if (!value.isEmpty() && !isDottedIPv4(value))
            problems << QStringLiteral("%1 \"%2\"은(는) 올바른 주소가 아닙니다 (예: 192.168.0.10).").arg(caption, value);
    }
    if (!problems.isEmpty()) {
        addressMessage->setText(problems.join(QLatin1Char('\n')));
        tabWidget->setCurrentIndex(kAddressTab);
        emit applyFinished(false);
        return;
    }
    if (!applyRunner.run(addressCommands(pendingSettings, true)))
        onApplyToolsFinished({});
}

void WFTPPlugin::onApplyToolsFinished(const QList<ToolResult> &results)
{
    for (const ToolResult &result : results) {
        if (!result.ok())
            applyProblems << result.describe(applyRunner.timeLimit());
    }
    const AddressSettings settings = pendingSettings;
    recordWatcher.setFuture(QtConcurrent::run([settings]() {
        QString error;
        return AddressRecord::write(kRecordFile, settings, &error) ? QString() : error;
    }));
}

void WFTPPlugin::onRecordWritten()
{
    const QString error = recordWatcher.result();
    if (!error.isEmpty()) {
        qWarning("couldnot open");
        applyProblems << QStringLiteral("couldnot open %1: %2").arg(kRecordFile, error);
    }
    const bool ok = applyProblems.isEmpty();
    if (applyProblems.filter(QStringLiteral("couldnot open")).isEmpty()) {
        appliedSettings = pendingSettings; // applies again after every join
        dhcpApplied = false;
    }
    if (!ok) {
        // Stay on the page, so the operator sees what went wrong.
        if (addressMessage)
            addressMessage->setText(applyProblems.join(QLatin1Char('\n')));
        if (tabWidget)
            tabWidget->setCurrentIndex(kAddressTab);
    } else if (pageStack && pageStack->currentIndex() == pageIndex) {
        FuncBackButton();
    }
    emit applyFinished(ok);
}

// After a join the adapter's address is set again as the address tab last applied it.
void WFTPPlugin::applyAddressesAgain()
{
    if (dhcpApplied) {
        runDhcp();
        return;
    }
    if (!appliedSettings || applyRunner.isRunning())
        return;
    const QList<ToolCommand> commands = addressCommands(*appliedSettings, false);
    if (commands.isEmpty())
        return;
    // Results are only shown when something failed; the record stays as written.
    auto *runner = new ToolRunner(this);
    runner->setTimeLimit(applyRunner.timeLimit());
    connect(runner, &ToolRunner::finished, this, [this, runner](const QList<ToolResult> &results) {
        QStringList problems;
        for (const ToolResult &result : results) {
            if (!result.ok())
                problems << result.describe(runner->timeLimit());
        }
        if (!problems.isEmpty())
            setScanMessage(problems.join(QLatin1Char('\n')));
        runner->deleteLater();
    });
    runner->run(commands);
}

QString WFTPPlugin::dhcpClient() const
{
    for (const char *name : {"udhcpc", "dhclient"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return QString::fromLatin1(name);
    }
    return {};
}

void WFTPPlugin::runDhcp()
{
    if (dhcpRunner.isRunning())
        return;
    const QString client = dhcpClient();
    if (client.isEmpty()) {
        addressMessage->setText(QStringLiteral("DHCP 프로그램(udhcpc, dhclient)이 없습니다."));
        emit applyFinished(false);
        return;
    }
    // Both end once they hold a lease or have given up.
    const QStringList arguments = client == QLatin1String("udhcpc")
            ? QStringList{QStringLiteral("-i"), kInterface, QStringLiteral("-n"), QStringLiteral("-q")}
            : QStringList{QStringLiteral("-1"), kInterface};
    addressMessage->setText(QStringLiteral("DHCP로 주소를 받는 중…"));
    dhcpRunner.run({{client, arguments, false}});
}

void WFTPPlugin::onDhcpFinished(const QList<ToolResult> &results)
{
    const ToolResult &result = results.constFirst();
    const bool ok = result.ok() && result.exitCode == 0;
    if (!ok) {
        addressMessage->setText(result.ok() ? QStringLiteral("DHCP로 주소를 받지 못했습니다 (%1: exit status %2).")
                                                  .arg(result.command.commandLine())
                                                  .arg(result.exitCode)
                                            : result.describe(dhcpRunner.timeLimit()));
        emit applyFinished(false);
        return;
    }
    dhcpApplied = true;
    appliedSettings.reset();
    const QString address = interfaceIPv4(kInterface);
    addressMessage->setText(address.isEmpty() ? QStringLiteral("DHCP: 주소를 받았습니다.")
                                              : QStringLiteral("DHCP로 받은 주소: %1").arg(address));
    if (ipEdit)
        ipEdit->setText(address);
    RefreshStatus();
    emit applyFinished(true);
}

/*
 * Builds the wireless pages and drives the adapter in one of two ways: through wpa_supplicant's
 * control socket, or through the iwlist and iwconfig tools. chooseBackend() decides at each visit,
 * and the scan, join and status methods branch on backend. A button starts a request or a runner,
 * and a finished handler carries on from there; several of these test their widgets first, as the
 * window may have gone meanwhile. WSettingWidget(), SetChangeButton() and WFTPmakeButton() must
 * have run before SettingWLANTabWidget(). Addresses once applied are kept and set again after a
 * join with the tools.
 */
#include "wlanftp.h"

#include "ipv4address.h"
#include "mylineedit.h"
#include "remakeinstance.h"
#include "retranslator.h"
#include "wirelessstatus.h"
#include "wlanpage.h"

#include <QButtonGroup>
#include <QDebug>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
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
using namespace wlanpage;

namespace {

// Relative to the working directory of the process, as are the "./" tools.
const QString kRecordFile = QStringLiteral("./ip2.txt");

MyLineEdit *addressEdit(const QString &name, QWidget *parent)
{
    auto *edit = new MyLineEdit(parent);
    edit->setObjectName(name);
    edit->setKeypadMode(NumPad::Mode::Digits); // addresses are digits and dots
    return edit;
}

ToolCommand statusCommand()
{
    // The output is captured because showStatus() takes it apart; that method then passes it on to
    // the terminal itself.
    return {QStringLiteral("./iwconfig"), {kInterface}, true};
}

} // namespace

WFTPPlugin::WFTPPlugin()
{
    setScanTimeLimit(20000); // a scan hops over every channel
    setToolTimeLimit(10000);
    dhcpRunner.setTimeLimit(30000); // a DHCP client waits for the server's offers
    scanTimer.setSingleShot(true);
    joinTimer.setSingleShot(true);
    // The limit for a join over wpa_supplicant. It is fixed here and not touched by
    // setToolTimeLimit(), which covers the tools.
    joinTimer.setInterval(30000);
    // Rows appear while the scan still runs. The parser keeps an incomplete line between two
    // pieces of output, and onScanFinished() fetches what is left at the end.
    connect(&scanRunner, &ToolRunner::outputReady, this,
            [this](const QByteArray &bytes) { appendRows(scanParser.push(bytes)); });
    connect(&scanRunner, &ToolRunner::finished, this, &WFTPPlugin::onScanFinished);
    // Each job has a runner of its own, so a status query can overlap a scan or a join; a second
    // batch of the same job is refused by its runner.
    connect(&joinRunner, &ToolRunner::finished, this, &WFTPPlugin::onJoinFinished);
    connect(&statusRunner, &ToolRunner::finished, this, &WFTPPlugin::onStatusFinished);
    connect(&applyRunner, &ToolRunner::finished, this, &WFTPPlugin::onApplyToolsFinished);
    connect(&dhcpRunner, &ToolRunner::finished, this, &WFTPPlugin::onDhcpFinished);
    connect(&recordWatcher, &QFutureWatcherBase::finished, this, &WFTPPlugin::onRecordWritten);
    connect(&supplicant, &wpa::Control::opened, this, &WFTPPlugin::onSupplicantOpened);
    connect(&supplicant, &wpa::Control::event, this, &WFTPPlugin::onSupplicantEvent);
    connect(&supplicant, &wpa::Control::lost, this, &WFTPPlugin::onSupplicantLost);
    connect(&scanTimer, &QTimer::timeout, this, [this] {
        // The interval is read when the timer fires, so the text names the limit in force: 20000
        // ms is shown as 20.
        endSupplicantScan(tr("검색 결과가 %1초 안에 오지 않았습니다.").arg(scanTimer.interval() / 1000.0));
    });
    connect(&joinTimer, &QTimer::timeout, this, [this] {
        joinFailed(tr("응답이 없습니다: %1초 안에 연결되지 않았습니다.").arg(joinTimer.interval() / 1000.0));
    });
}

WFTPPlugin::~WFTPPlugin()
{
    // The worker thread has its own copy of the settings but uses kRecordFile, a static of this
    // module, so it must not run on after the plugin has gone.
    recordWatcher.waitForFinished();
}

void WFTPPlugin::setScanTimeLimit(int ms)
{
    // Both ways of scanning share the limit: the runner kills iwlist after it, and the timer gives
    // up on wpa_supplicant's results.
    scanRunner.setTimeLimit(ms);
    scanTimer.setInterval(ms);
}

void WFTPPlugin::setToolTimeLimit(int ms)
{
    // The scan and DHCP runners are left out, since they wait on the radio or on a server and have
    // longer limits.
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
    // Creates apTree and the other page widgets, so it must come before the first use of them
    // below.
    WSetNetWorkTab1page();
    apTree->clear();
    // Connected after the tabs have been added, so that the currentChanged sent for the first
    // addTab() does not arrive here.
    connect(tabWidget, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == kStatusTab)
            RefreshStatus();
    });
}

void WFTPPlugin::WSetNetWorkTab1page()
{
    // A function and not a list, so that tr() runs anew in the language of the moment. Its order
    // must be that of the addTab() calls below, because the titles are matched by index.
    const auto titles = [] {
        return QStringList{tr("네트워크 환경설정"), tr("무선랜 검색"), tr("연결")};
    };
    // Added with their titles, so that the tab bar is laid out with them from the start.
    tabWidget->addTab(buildAddressTab(), titles().at(0));
    tabWidget->addTab(buildScanTab(), titles().at(1));
    tabWidget->addTab(buildStatusTab(), titles().at(2));
    retranslateTexts(tabWidget, [this, titles] {
        const QStringList texts = titles();
        for (int i = 0; i < texts.size(); ++i) {
            if (tabWidget->tabText(i) != texts.at(i)) // the tab bar lays itself out again
                tabWidget->setTabText(i, texts.at(i));
        }
    });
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
    // The caption is the untranslated source, marked with QT_TR_NOOP at the call. The lambda below
    // keeps the pointer for later language changes, so it has to be a string literal or live as
    // long.
    auto addRow = [](QFormLayout *form, const char *caption, MyLineEdit *edit, QWidget *box) {
        auto *label = new QLabel(tr(caption), box);
        label->setWordWrap(true);
        retranslateTexts(label, [label, caption] { label->setText(tr(caption)); });
        form->addRow(label, edit);
    };

    auto *addressBox = new QGroupBox(tr("IP 주소 등록"), tab);
    retranslateTexts(addressBox, [addressBox] { addressBox->setTitle(tr("IP 주소 등록")); });
    auto *addressLayout = new QFormLayout(addressBox);
    addressLayout->setRowWrapPolicy(QFormLayout::DontWrapRows);
    tight(addressLayout);
    // Where the board has a DHCP client, the address can come from the network.
    dhcpButton = new QPushButton(QStringLiteral("DHCP"), addressBox);
    dhcpButton->setObjectName(QStringLiteral("dhcpButton"));
    dhcpButton->setCheckable(true);
    dhcpButton->setFocusPolicy(Qt::NoFocus);
    dhcpButton->setMinimumHeight(kRowHeight);
    // Hidden until SettingWLANTabWidget() has looked for a DHCP client, which it does at each
    // visit.
    dhcpButton->setVisible(false);
    addressLayout->addRow(dhcpButton);
    ipEdit = addressEdit(QStringLiteral("ipEdit"), addressBox);
    maskEdit = addressEdit(QStringLiteral("maskEdit"), addressBox);
    gatewayEdit = addressEdit(QStringLiteral("gatewayEdit"), addressBox);
    addRow(addressLayout, QT_TR_NOOP("IP 주소"), ipEdit, addressBox);
    addRow(addressLayout, QT_TR_NOOP("서브넷 마스크"), maskEdit, addressBox);
    addRow(addressLayout, QT_TR_NOOP("기본 게이트웨이"), gatewayEdit, addressBox);
    // An address, mask or gateway typed by hand has no effect while DHCP is chosen:
    // WriteLineEdit() takes the DHCP way before it reads the fields.
    connect(dhcpButton, &QPushButton::toggled, this, [this](bool on) {
        for (MyLineEdit *edit : {ipEdit.data(), maskEdit.data(), gatewayEdit.data()})
            edit->setEnabled(!on);
    });
    layout->addWidget(addressBox);

    auto *dnsBox = new QGroupBox(tr("DNS 서버 주소 등록"), tab);
    retranslateTexts(dnsBox, [dnsBox] { dnsBox->setTitle(tr("DNS 서버 주소 등록")); });
    auto *dnsLayout = new QFormLayout(dnsBox);
    tight(dnsLayout);
    dnsEdit = addressEdit(QStringLiteral("dnsEdit"), dnsBox);
    subDnsEdit = addressEdit(QStringLiteral("subDnsEdit"), dnsBox);
    addRow(dnsLayout, QT_TR_NOOP("기본 설정 DNS 서버"), dnsEdit, dnsBox);
    addRow(dnsLayout, QT_TR_NOOP("보조 DNS 서버"), subDnsEdit, dnsBox);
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
    // Holds the list page at index 0, shown first, and the join panel at index 1, in the order in
    // which they are added below.
    scanStack = new QStackedWidget(tab);
    scanStack->setObjectName(QStringLiteral("scanStack"));
    outer->addWidget(scanStack, 1);

    auto *listPage = new QWidget;
    auto *layout = new QVBoxLayout(listPage);
    layout->setContentsMargins(0, 0, 0, 0);
    supplicantNotice = new QLabel(supplicantNeeded(), listPage);
    supplicantNotice->setObjectName(QStringLiteral("supplicantNotice"));
    supplicantNotice->setWordWrap(true);
    // Ignoring the text's own width lets the notice wrap inside the page instead of widening it.
    supplicantNotice->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    retranslateTexts(supplicantNotice, [this] { supplicantNotice->setText(supplicantNeeded()); });
    supplicantNotice->setVisible(false);
    layout->addWidget(supplicantNotice);

    apTree = new QTreeWidget(listPage);
    apTree->setObjectName(QStringLiteral("apTree"));
    // The page goes with its window: nothing wpa_supplicant says later has a page to show it.
    connect(apTree, &QObject::destroyed, this, [this] {
        supplicant.close();
        supplicantScanning = false;
        // If either timer fired later, it would report a failed scan or join to a page that no
        // longer exists.
        scanTimer.stop();
        join.reset();
        joinTimer.stop();
    });
    apTree->setColumnCount(3);
    retranslateTexts(apTree, [this] { showTreeHeader(); });
    apTree->setRootIsDecorated(false);
    apTree->setUniformRowHeights(true);
    apTree->setIconSize(QSize(24, 20));
    apTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A click merely records the choice in ConnectAPPoint(); joining starts with the button below.
    connect(apTree, &QTreeWidget::itemClicked, this, &WFTPPlugin::ConnectAPPoint);
    layout->addWidget(apTree);

    auto *buttons = new QHBoxLayout;
    auto *searchButton = newFlatButton(tr("재검색"), QStringLiteral("./image/Search.png"),
                                    QStringLiteral("searchButton"), listPage);
    retranslateTexts(searchButton, [searchButton] { searchButton->setText(tr("재검색")); });
    auto *stopButton = newFlatButton(tr("검색 중지"), QStringLiteral("./image/Delete.png"),
                                  QStringLiteral("stopSearchButton"), listPage);
    retranslateTexts(stopButton, [stopButton] { stopButton->setText(tr("검색 중지")); });
    auto *joinButton = newFlatButton(tr("AP 접속"), QStringLiteral("./image/NetworkConnections.png"),
                                  QStringLiteral("joinButton"), listPage);
    retranslateTexts(joinButton, [joinButton] { joinButton->setText(tr("AP 접속")); });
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
    auto *nameCaption = new QLabel(tr("네트워크 이름"), otherNetworkBox);
    retranslateTexts(nameCaption, [nameCaption] { nameCaption->setText(tr("네트워크 이름")); });
    otherLayout->addWidget(nameCaption);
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
        retranslateTexts(button, [button, security] { button->setText(wpa::securityLabel(security)); });
        // The number in the object name is the enum's value, the same one that serves as the
        // button's id in the group.
        button->setObjectName(QStringLiteral("securityButton%1").arg(int(security)));
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setMinimumHeight(kRowHeight);
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // With the enum value as id, the idToggled handler can turn the id straight back into a
        // wpa::Security.
        securityChoice->addButton(button, int(security));
        securityRow->addWidget(button);
    }
    // Checked before idToggled is connected, because showPasswordFor() works with password widgets
    // that do not exist yet at this point.
    securityChoice->button(int(wpa::Security::Wpa2))->setChecked(true);
    otherLayout->addLayout(securityRow);
    layout->addWidget(otherNetworkBox);

    passwordCaption = new QLabel(tr("비밀번호 (8~63자)"), panel);
    retranslateTexts(passwordCaption, [this] { passwordCaption->setText(tr("비밀번호 (8~63자)")); });
    passwordCaption->setObjectName(QStringLiteral("passwordCaption"));
    layout->addWidget(passwordCaption);
    passwordEdit = new MyLineEdit(panel);
    passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit->setKeypadMode(NumPad::Mode::LowerCase);
    passwordEdit->setPasswordField(true);
    passwordEdit->setMinimumHeight(kRowHeight);
    layout->addWidget(passwordEdit);
    // A change of choice sends two signals, off for the old button and on for the new one; the
    // second alone carries the security to show.
    connect(securityChoice, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on)
            showPasswordFor(wpa::Security(id));
    });
    layout->addStretch();

    auto *buttons = new QHBoxLayout;
    auto *confirm = newFlatButton(tr("접속"), QStringLiteral("./image/NetworkConnections.png"),
                               QStringLiteral("joinConfirmButton"), panel);
    retranslateTexts(confirm, [confirm] { confirm->setText(tr("접속")); });
    auto *cancel = newFlatButton(tr("취소"), QStringLiteral("./image/Delete2.png"),
                              QStringLiteral("joinCancelButton"), panel);
    retranslateTexts(cancel, [cancel] { cancel->setText(tr("취소")); });
    for (QPushButton *button : {confirm, cancel}) {
        button->setMinimumHeight(kRowHeight);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    connect(confirm, &QPushButton::clicked, this, &WFTPPlugin::onJoinConfirmed);
    connect(cancel, &QPushButton::clicked, this, [this] {
        // Dropped before the panel closes: SettingWLANTabWidget() leaves the panel open as long as
        // a join is pending.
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
    // The labels are shared by both backends: showStatus() fills the first four from iwconfig's
    // output, and the last two stay hidden with the tools.
    auto label = [tab, layout](const QString &text, const QString &name) {
        auto *l = new QLabel(text, tab);
        l->setObjectName(name);
        // A long status or error wraps inside the tab; it never widens the window.
        l->setWordWrap(true);
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(l);
        return l;
    };
    linkStateLabel = label(tr("  상태"), QStringLiteral("linkStateLabel"));
    networkLabel = label(tr("  네트워크"), QStringLiteral("networkLabel"));
    speedLabel = label(tr("  속도"), QStringLiteral("speedLabel"));
    signalLabel = label(tr("  신호 강도"), QStringLiteral("signalLabel"));
    securityLabel = label(tr("  보안"), QStringLiteral("securityLabel"));
    ipLabel = label(tr("  IP 주소"), QStringLiteral("ipLabel"));
    // The captions until the first status arrives; on a language change the shown
    // status is asked for again, in the new language.
    retranslateTexts(tab, [this, tab] {
        // Setting the bare captions wipes the values shown after them, so a visible tab asks for
        // the status again. A hidden one does so when it is next opened.
        linkStateLabel->setText(tr("  상태"));
        networkLabel->setText(tr("  네트워크"));
        speedLabel->setText(tr("  속도"));
        signalLabel->setText(tr("  신호 강도"));
        securityLabel->setText(tr("  보안"));
        ipLabel->setText(tr("  IP 주소"));
        if (tab->isVisible())
            RefreshStatus();
    });
    securityLabel->setVisible(false);
    ipLabel->setVisible(false);

    // Saved networks (wpa_supplicant only), each with "삭제".
    auto *savedGroup = new QGroupBox(tr("저장된 네트워크"), tab);
    retranslateTexts(savedGroup, [savedGroup] { savedGroup->setTitle(tr("저장된 네트워크")); });
    savedBox = savedGroup;
    savedBox->setObjectName(QStringLiteral("savedBox"));
    auto *savedArea = new QScrollArea(savedBox);
    savedArea->setFrameShape(QFrame::NoFrame);
    savedArea->setWidgetResizable(true);
    savedArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent because setWidget() hands it to the scroll area, which deletes it.
    auto *rows = new QWidget;
    savedRows = new QVBoxLayout(rows);
    savedRows->setContentsMargins(0, 0, 0, 0);
    savedRows->setSpacing(2);
    // Rows inserted ahead of this stretch stay packed at the top when there are few of them.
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
    // Must be the index the row gets in the stack, as SettingWLANTabWidget() switches to it by
    // number. The value returned is this same index and not the next free one.
    buttonRowIndex = firstRow;
    SetLayButton(stack);
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("wlanRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // "Main" is not passed through tr(), so it needs no update on a language change, unlike the
    // two buttons after it.
    auto *mainButton = newFlatButton(QStringLiteral("Main"), QStringLiteral("./image/Home.png"),
                                  QStringLiteral("mainButton"), row);
    auto *applyButton = newFlatButton(tr("설정"), QStringLiteral("./image/NetworkSettings.png"),
                                   QStringLiteral("applyButton"), row);
    retranslateTexts(applyButton, [applyButton] { applyButton->setText(tr("설정")); });
    auto *cancelButton = newFlatButton(tr("취소"), QStringLiteral("./image/Delete2.png"),
                                    QStringLiteral("cancelButton"), row);
    retranslateTexts(cancelButton, [cancelButton] { cancelButton->setText(tr("취소")); });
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
    // Has to match the position at which WSettingWidget() put the tab widget in the page stack; it
    // is returned unchanged.
    pageIndex = firstPage;
    wlanButton = new NewPushButton(QStringLiteral("Wireless-LAN Setting"));
    wlanButton->setObjectName(QStringLiteral("wlanSettingButton"));
    column->addWidget(wlanButton);
    connect(wlanButton, &QPushButton::clicked, this, &WFTPPlugin::SettingWLANTabWidget);
    return pageIndex;
}

void WFTPPlugin::SettingWLANTabWidget()
{
    // A visit starts with an empty list, no chosen row and no old messages. The rows have to go
    // together with the selection, which refers to them.
    apTree->clear();
    haveSelection = false;
    selectedRow = kNoRow;
    scanMessage->clear();
    addressMessage->clear();
    statusMessage->clear();
    if (!pendingJoin)
        closeJoinPanel();
    // Looked up at each visit, so a DHCP client installed since the last one is offered.
    dhcpButton->setVisible(!dhcpClient().isEmpty());
    // isHidden() tells whether the button itself was hidden. isVisible() would be false here even
    // for an offered button, because the page is not yet on the screen. Unchecking it also enables
    // the three address fields again, through the toggled signal.
    if (dhcpButton->isHidden())
        dhcpButton->setChecked(false);
    pageStack->setCurrentIndex(pageIndex);
    buttonStack->setCurrentIndex(buttonRowIndex);
    chooseBackend();
    // A page left on the status tab comes back on it without a currentChanged signal, so the
    // status is asked for here. This follows chooseBackend(), which decides whom to ask.
    if (tabWidget->currentIndex() == kStatusTab)
        RefreshStatus();
}

// wpa_supplicant where its control socket is there, else the written tools.
void WFTPPlugin::chooseBackend()
{
    const QString path = wpa::Control::socketPath(kInterface);
    // No socket file means no wpa_supplicant for this interface. The empty reason keeps useTools()
    // from setting a message, as this is a normal setup and not a failure.
    if (!QFileInfo::exists(path)) {
        useTools(QString());
        return;
    }
    backend = Backend::Supplicant;
    supplicantNotice->setVisible(false);
    showTreeHeader();
    // The name takes what the two fixed columns leave: in a list 320 pixels wide that is 320 - 44
    // - 110 = 166.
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

// The list's columns: what wpa_supplicant reports, or the written tools' three.
void WFTPPlugin::showTreeHeader()
{
    // Reads backend at the time of the call, because it also runs on a language change, whichever
    // backend is then in use. The tools' headings are fixed words and stay untranslated.
    if (backend == Backend::Supplicant)
        apTree->setHeaderLabels({tr("네트워크"), tr("신호"), tr("보안")});
    else
        apTree->setHeaderLabels({QStringLiteral("Address"), QStringLiteral("ESSID"), QStringLiteral("Bit Rates")});
}

void WFTPPlugin::useTools(const QString &why)
{
    // Remembered before backend is overwritten: the rows are dropped only when they came from
    // wpa_supplicant, since those refer to entries of networks and mean nothing to the tools.
    const bool wasSupplicant = backend == Backend::Supplicant;
    backend = Backend::Tools;
    supplicant.close();
    // Both timers and the flags are put back together, so that no half-finished scan or join of
    // the old backend blocks or disturbs the next one.
    supplicantScanning = false;
    scanTimer.stop();
    join.reset();
    joinTimer.stop();
    if (wasSupplicant) {
        networks.clear();
        selectedRow = kNoRow;
        haveSelection = false;
        if (apTree)
            apTree->clear();
    }
    // A connection may end after the page's window has gone (its widgets with it).
    if (!apTree || !supplicantNotice || !securityLabel || !ipLabel || !savedBox)
        return;
    // Needs the new backend, so it follows the switch above.
    showTreeHeader();
    apTree->header()->setStretchLastSection(true);
    for (int c = 0; c < 3; ++c)
        apTree->header()->setSectionResizeMode(c, QHeaderView::Interactive);
    supplicantNotice->setVisible(true);
    securityLabel->setVisible(false);
    ipLabel->setVisible(false);
    savedBox->setVisible(false);
    // An empty reason leaves the message that is already there.
    if (!why.isEmpty())
        setScanMessage(why);
}

void WFTPPlugin::setScanMessage(const QString &text)
{
    // Replies and finished tools may arrive after the page's window has gone, and the pointer is
    // then null.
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
    // The runner still sends finished, so onScanFinished() runs later; for a stopped scan it shows
    // no message.
    scanRunner.stop(); // its rows would land in a list nobody sees
    if (supplicantScanning)
        endSupplicantScan(QString());
    // A typed password does not stay behind in the field once the page is left. A join that has
    // already started is not stopped here.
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
    // Page 1 of the stack is where the back button leads and page 0 is the main one; both use
    // button row 0.
    pageStack->setCurrentIndex(1);
    buttonStack->setCurrentIndex(0);
}

void WFTPPlugin::SearchAPPoint()
{
    if (backend == Backend::Supplicant) {
        if (supplicantScanning)
            return; // its results are on their way
        qDebug("....");
        // Set before the request goes out, so a second press is refused even while the first reply
        // is still on its way.
        supplicantScanning = true;
        setScanMessage(tr("검색 중..."));
        supplicant.request("SCAN", [this](const wpa::Reply &reply) {
            // "검색 중지" or leaving the page may have ended the scan in the meantime; a late reply
            // must not start the timer again.
            if (!supplicantScanning)
                return;
            if (reply.ok() || reply.text == "FAIL-BUSY") // busy: a scan already runs
                scanTimer.start();
            else
                endSupplicantScan(reply.delivered
                                      ? tr("검색을 시작하지 못했습니다 (wpa_supplicant: %1).")
                                            .arg(QString::fromUtf8(reply.text))
                                      : tr("wpa_supplicant가 응답하지 않습니다."));
        });
        return;
    }
    if (scanRunner.isRunning())
        return; // the running scan appends its rows
    qDebug("....");
    setScanMessage(tr("검색 중..."));
    // A new parser forgets a partial line or a half-filled row left over from an earlier scan,
    // which would otherwise mix with the first new access point.
    scanParser = ScanParser();
    scanRunner.run({{QStringLiteral("./iwlist"), {kInterface, QStringLiteral("scanning")}, true}});
}

void WFTPPlugin::StopSearch()
{
    if (backend == Backend::Supplicant) {
        if (supplicantScanning) {
            // The reply is not waited for: the page ends its own scan at once, whatever
            // wpa_supplicant answers.
            supplicant.request("ABORT_SCAN");
            endSupplicantScan(QString());
        }
        return;
    }
    // Rows already listed stay, and onScanFinished() adds what the last piece of output completes.
    scanRunner.stop();
}

void WFTPPlugin::appendRows(const QList<AccessPoint> &rows)
{
    for (const AccessPoint &ap : rows) {
        // The fields go out as found, line ends included, so one row can take several lines on the
        // terminal.
        std::printf("str1 : %s , str2 :  %s , str3 : %s\n", ap.rawAddress.constData(),
                    ap.rawEssid.constData(), ap.rawRates.constData());
        std::fflush(stdout);
        // Without a list the row has still been printed above.
        if (!apTree)
            continue;
        auto *item = new QTreeWidgetItem(apTree);
        item->setText(0, ap.address);
        item->setText(1, ap.essid);
        item->setText(2, ap.bitRates);
        // The hint is there for its height, which makes a row large enough for a finger; the
        // column widths are set on the header.
        item->setSizeHint(0, QSize(1, kRowHeight));
    }
}

void WFTPPlugin::onScanFinished(const QList<ToolResult> &results)
{
    // Comes first because the last line may have no line end and could still complete a row.
    appendRows(scanParser.finish());
    // The batch holds one command and a stopped or failed one is recorded too, so there is a first
    // result.
    const ToolResult &result = results.constFirst();
    if (result.status == ToolResult::FailedToStart) {
        // The system's text alone, as perror() prints it; QProcess puts the name of
        // the failed call in front ("execvp: No such file or directory").
        const QString reason = result.error.section(QStringLiteral(": "), -1);
        std::fprintf(stderr, "popen failed: %s\n", qPrintable(reason));
    }
    // ok() says that the tool ran to its end, not that it succeeded, hence the separate look at
    // the exit code. A scan stopped by the operator gives no message, and an empty one also clears
    // "검색 중...".
    QString message;
    if (result.ok() && result.exitCode != 0) // the tool said why on standard error
        message = tr("%1: 실패했습니다 (종료 코드 %2)")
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
        // The row carries its index into networks, and APConnection() works with that index. The
        // name is looked up behind a range check, so an index outside the list leaves it empty.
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
    // With the tools a clicked row counts even when its name is empty, as for a network that hides
    // it. SettingWLANTabWidget() clears haveSelection but not selectedEssid, so the name picked
    // last can be joined again without a new click.
    if (!chosen) {
        setScanMessage(tr("접속할 네트워크를 목록에서 먼저 고르십시오. 목록이 비었으면 \"재검색\"을 누르십시오."));
        return;
    }
    if (backend == Backend::Supplicant) {
        // One join at a time: a second would replace the state that the first one's events refer
        // to.
        if (join) {
            setScanMessage(tr("연결 중… 앞의 접속이 끝날 때까지 기다리십시오."));
            return;
        }
        askForNetwork(selectedRow);
        return;
    }
    if (joinRunner.isRunning())
        return;
    // Without a name the command ends at "essid".
    ToolCommand command{QStringLiteral("./iwconfig"), {kInterface, QStringLiteral("essid")}, false};
    if (!selectedEssid.isEmpty())
        command.arguments << selectedEssid; // one argument, blanks and all
    qDebug().noquote() << QStringLiteral("./iwconfig rausb0 essid ") + selectedEssid;
    setScanMessage(tr("접속 중..."));
    // The status query follows in the same batch and runs even if the first command fails, so the
    // page shows the link as it is after the attempt.
    joinRunner.run({command, statusCommand()});
}

void WFTPPlugin::onJoinFinished(const QList<ToolResult> &results)
{
    QStringList problems;
    for (const ToolResult &result : results) {
        // Lists tools that did not start, crashed, ran out of time or were stopped; ok() holds for
        // any exit code.
        if (!result.ok())
            problems << result.describe(joinRunner.timeLimit());
    }
    setScanMessage(problems.join(QLatin1Char('\n')));
    // Index 1 is the status query. A batch that was stopped early is shorter, so the size is
    // tested before the index is used.
    if (results.size() == 2 && results[1].ok())
        showStatus(results[1].output);
    // Left out after a problem, so that its message is not replaced by one from setting the
    // addresses.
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
    // A query already running will answer this request as well.
    if (!statusRunner.isRunning())
        statusRunner.run({statusCommand()});
}

void WFTPPlugin::onStatusFinished(const QList<ToolResult> &results)
{
    const ToolResult &result = results.constFirst();
    // After a failed query only the state line changes; the other lines keep their last values.
    if (result.ok())
        showStatus(result.output);
    else if (linkStateLabel)
        linkStateLabel->setText(tr("  상태 : ") + result.describe(statusRunner.timeLimit()));
    emit statusUpdated();
}

void WFTPPlugin::showStatus(const QByteArray &output)
{
    // What the tool says still reaches the terminal, as with every other tool.
    std::fwrite(output.constData(), 1, size_t(output.size()), stdout);
    std::fflush(stdout);
    // The output has been printed by now, so the terminal gets it even when the page has gone.
    if (!linkStateLabel)
        return;
    const WirelessStatus status = parseIwconfig(output);
    linkStateLabel->setText(tr("  상태 : ")
                            + (status.associated ? tr("연결됨 (%1)").arg(status.accessPoint)
                                                 : tr("연결 안 됨")));
    networkLabel->setText(tr("  네트워크 : ") + status.essid);
    speedLabel->setText(tr("  속도 : ") + status.bitRate);
    // "-40 dBm" with the quality "70/70" gives "-40 dBm (70/70)". With no signal given, trimmed()
    // takes off the blank left in front of the bracket.
    QString signal = status.signal;
    if (!status.quality.isEmpty())
        signal += QStringLiteral(" (%1)").arg(status.quality);
    signalLabel->setText(tr("  신호 강도 : ") + signal.trimmed());
}


namespace {

// A typed value and the command that sets it. The value goes in as the last argument, after
// leading.
struct AddressStep
{
    QString caption, value, program;
    QStringList leading;
};

QList<AddressStep> addressSteps(const AddressSettings &s)
{
    // The order matters: ifconfig gives a newly set address the default mask of its class, so the
    // netmask has to follow it, and route refuses a gateway that the interface's network does not
    // reach. The DNS addresses have no step here and go to the record alone.
    return {
        {WFTPPlugin::tr("IP 주소"), s.ip, QStringLiteral("./ifconfig"), {kInterface}},
        {WFTPPlugin::tr("서브넷 마스크"), s.mask, QStringLiteral("./ifconfig"), {kInterface, QStringLiteral("netmask")}},
        {WFTPPlugin::tr("기본 게이트웨이"), s.gateway, QStringLiteral("route"),
         {QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("gw")}},
    };
}

QList<ToolCommand> addressCommands(const AddressSettings &s, bool log)
{
    QList<ToolCommand> commands;
    for (const AddressStep &step : addressSteps(s)) {
        // Empty fields are passed over: an address and a mask without a gateway make two commands.
        // The check is repeated here because nothing else may reach the tools as an address.
        if (!isDottedIPv4(step.value))
            continue;
        ToolCommand command{step.program, step.leading + QStringList{step.value}, false};
        // Printed when the operator applies the settings, but not when they are set again after a
        // join.
        if (log)
            qDebug().noquote() << command.commandLine();
        commands << command;
    }
    return commands;
}

} // namespace

void WFTPPlugin::WriteLineEdit()
{
    // One press runs through several stages: the tools, then the record, or the DHCP client.
    // pendingSettings and applyProblems belong to that pass until it ends, so a second press is
    // dropped.
    if (applyRunner.isRunning() || recordWatcher.isRunning() || dhcpRunner.isRunning())
        return;
    addressMessage->clear();
    if (dhcpButton->isVisible() && dhcpButton->isChecked()) {
        runDhcp();
        return;
    }
    // Read once and kept for the whole pass, so the tools, the record and appliedSettings agree
    // even if the operator types on meanwhile.
    pendingSettings = {ipEdit->text(), maskEdit->text(), gatewayEdit->text(), dnsEdit->text(),
                       subDnsEdit->text()};
    applyProblems.clear();

    // Every field is checked before anything runs; a problem keeps the page open.
    QStringList problems;
    // The address is the one field that must be filled. Blanks alone give two lines, this one and
    // the one for a wrong address, since the loop below tests the text as typed.
    if (pendingSettings.ip.trimmed().isEmpty())
        problems << tr("IP 주소를 입력하십시오 (예: 192.168.0.10).");
    const std::pair<QString, QString> all[] = {
        {tr("IP 주소"), pendingSettings.ip},
        {tr("서브넷 마스크"), pendingSettings.mask},
        {tr("기본 게이트웨이"), pendingSettings.gateway},
        {tr("기본 설정 DNS 서버"), pendingSettings.dns},
        {tr("보조 DNS 서버"), pendingSettings.subDns},
    };
    // An empty field is accepted here and skipped later by addressCommands().
    for (const auto &[caption, value] : all) {
        if (!value.isEmpty() && !isDottedIPv4(value))
            problems << tr("%1 \"%2\"은(는) 올바른 주소가 아닙니다 (예: 192.168.0.10).").arg(caption, value);
    }
    if (!problems.isEmpty()) {
        addressMessage->setText(problems.join(QLatin1Char('\n')));
        tabWidget->setCurrentIndex(kAddressTab);
        emit applyFinished(false);
        return;
    }
    // run() refuses an empty list. Calling the handler directly then keeps the pass going, so the
    // record is still written and applyFinished still sent.
    if (!applyRunner.run(addressCommands(pendingSettings, true)))
        onApplyToolsFinished({});
}

void WFTPPlugin::onApplyToolsFinished(const QList<ToolResult> &results)
{
    // A tool that failed does not end the pass: its text is collected, and the record is written
    // all the same.
    for (const ToolResult &result : results) {
        if (!result.ok())
            applyProblems << result.describe(applyRunner.timeLimit());
    }
    // The worker thread gets its own copy and touches no member. It hands back an empty text for
    // success and the reason otherwise.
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
        // The words "couldnot open" also serve as a mark: the filter below searches for them to
        // learn whether the record was written, so both texts must stay alike.
        applyProblems << QStringLiteral("couldnot open %1: %2").arg(kRecordFile, error);
    }
    const bool ok = applyProblems.isEmpty();
    // The settings are remembered once the record is on disk, even if a tool failed, while ok asks
    // for no problem at all. Clearing dhcpApplied keeps one source of addresses in force;
    // onDhcpFinished() does the reverse.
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
        // Goes back only if this page is still the one shown; the operator may have moved
        // elsewhere while the tools ran.
        FuncBackButton();
    }
    emit applyFinished(ok);
}

// After a join the adapter's address is set again as the address tab last applied it.
void WFTPPlugin::applyAddressesAgain()
{
    // An address from DHCP is asked for anew, as the network just joined may hand out another.
    if (dhcpApplied) {
        runDhcp();
        return;
    }
    // Nothing was applied since the start, or an apply under way is about to set the addresses
    // itself.
    if (!appliedSettings || applyRunner.isRunning())
        return;
    const QList<ToolCommand> commands = addressCommands(*appliedSettings, false);
    // A runner refuses an empty list and would never send finished, so the one made below would
    // not be deleted.
    if (commands.isEmpty())
        return;
    // Results are only shown when something failed; the record stays as written.
    auto *runner = new ToolRunner(this);
    runner->setTimeLimit(applyRunner.timeLimit());
    // applyRunner is not used for this because its finished signal leads to
    // onApplyToolsFinished(), which would write the record again and could leave the page.
    connect(runner, &ToolRunner::finished, this, [this, runner](const QList<ToolResult> &results) {
        QStringList problems;
        for (const ToolResult &result : results) {
            if (!result.ok())
                problems << result.describe(runner->timeLimit());
        }
        if (!problems.isEmpty())
            setScanMessage(problems.join(QLatin1Char('\n')));
        // Deleted later because this runs inside the runner's own signal.
        runner->deleteLater();
    });
    runner->run(commands);
}

QString WFTPPlugin::dhcpClient() const
{
    // The order is the preference: with both installed, udhcpc is taken. The name and not the path
    // is returned, because runDhcp() picks the options by it.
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
    // Asked again here, as the client found when the page was opened may have been removed since.
    const QString client = dhcpClient();
    if (client.isEmpty()) {
        addressMessage->setText(tr("DHCP 프로그램(udhcpc, dhclient)이 없습니다."));
        emit applyFinished(false);
        return;
    }
    // Both end once they hold a lease or have given up.
    const QStringList arguments = client == QLatin1String("udhcpc")
            ? QStringList{QStringLiteral("-i"), kInterface, QStringLiteral("-n"), QStringLiteral("-q")}
            : QStringList{QStringLiteral("-1"), kInterface};
    addressMessage->setText(tr("DHCP로 주소를 받는 중…"));
    // For udhcpc, -n gives up when no lease comes and -q leaves once there is one; -1 makes
    // dhclient try once. A udhcpc that stayed to renew its lease would be killed at the time limit
    // and reported as a failure.
    dhcpRunner.run({{client, arguments, false}});
}

void WFTPPlugin::onDhcpFinished(const QList<ToolResult> &results)
{
    const ToolResult &result = results.constFirst();
    // Both are needed: a client that ends normally without a lease says so by its exit code.
    const bool ok = result.ok() && result.exitCode == 0;
    if (!ok) {
        addressMessage->setText(result.ok() ? tr("DHCP로 주소를 받지 못했습니다 (%1: 종료 코드 %2).")
                                                  .arg(result.command.commandLine())
                                                  .arg(result.exitCode)
                                            : result.describe(dhcpRunner.timeLimit()));
        emit applyFinished(false);
        return;
    }
    // From now on a join asks DHCP again, and the addresses typed earlier are forgotten so that
    // they cannot come back.
    dhcpApplied = true;
    appliedSettings.reset();
    // The client's output is not captured, so the address is read from the interface. It may be
    // empty, and the message then leaves it out.
    const QString address = interfaceIPv4(kInterface);
    addressMessage->setText(address.isEmpty() ? tr("DHCP: 주소를 받았습니다.")
                                              : tr("DHCP로 받은 주소: %1").arg(address));
    // Shows the address received in the disabled field; an empty one clears it.
    if (ipEdit)
        ipEdit->setText(address);
    RefreshStatus();
    emit applyFinished(true);
}

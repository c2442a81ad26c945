/*
 * Builds the wireless page with its button row and drives it through four tool runners, one each
 * for scanning, joining, status and applying addresses. Scan output goes through scanParser into
 * the list, and the name of a clicked row is kept for the join; join and status both end in
 * showStatus(). Applying runs in stages: WriteLineEdit() starts the tools, onApplyToolsFinished()
 * saves the record in a worker thread, and onRecordWritten() reports the outcome. Page, button row
 * and menu button must all be built before the page is opened.
 */
#include "wlanftp.h"

#include "ipv4address.h"
#include "mylineedit.h"
#include "remakeinstance.h"
#include "wirelessstatus.h"

#include <QDebug>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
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
// Like the tools started as "./...", this path depends on the working directory of the process,
// not on where the plugin lies.
const QString kRecordFile = QStringLiteral("./ip2.txt");
// These indexes follow the order of the addTab() calls in WSetNetWorkTab1page(); moving a tab
// means changing them too.
constexpr int kAddressTab = 0;
constexpr int kStatusTab = 2;

MyLineEdit *addressEdit(const QString &name, QWidget *parent)
{
    auto *edit = new MyLineEdit(parent);
    edit->setObjectName(name);
    edit->setKeypadMode(NumPad::Mode::Digits); // addresses are digits and dots
    return edit;
}

// Captured because showStatus() parses the text; uncaptured, result.output would be empty and
// every status field blank.
ToolCommand statusCommand()
{
    return {QStringLiteral("./iwconfig"), {kInterface}, true};
}

} // namespace

// The runners are connected here, before any page exists, so slots such as appendRows() and
// showStatus() test the widget pointers before using them.
WFTPPlugin::WFTPPlugin()
{
    scanRunner.setTimeLimit(20000); // a scan hops over every channel
    setToolTimeLimit(10000);
    // Rows are added while the scan still runs; onScanFinished() only collects what an
    // unterminated last line leaves behind.
    connect(&scanRunner, &ToolRunner::outputReady, this,
            [this](const QByteArray &bytes) { appendRows(scanParser.push(bytes)); });
    connect(&scanRunner, &ToolRunner::finished, this, &WFTPPlugin::onScanFinished);
    connect(&joinRunner, &ToolRunner::finished, this, &WFTPPlugin::onJoinFinished);
    connect(&statusRunner, &ToolRunner::finished, this, &WFTPPlugin::onStatusFinished);
    connect(&applyRunner, &ToolRunner::finished, this, &WFTPPlugin::onApplyToolsFinished);
    connect(&recordWatcher, &QFutureWatcherBase::finished, this, &WFTPPlugin::onRecordWritten);
}

WFTPPlugin::~WFTPPlugin()
{
    // A record may still be on its way to disk. The worker uses kRecordFile, a global of this
    // plugin, so it has to end before the plugin goes away.
    recordWatcher.waitForFinished();
}

// The scan keeps its own longer limit. The limit counts per command, not per batch: at 10000 ms
// the three commands of an apply may take up to 30 s together. A new value takes effect with the
// next command started.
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

// Adds the page to the stack, but does not keep the index it gets there: SettingWLANTabWidget()
// shows the page by pageIndex, so the number given to WFTPmakeButton() has to match its place. The
// tab widget must exist before WSetNetWorkTab1page() fills it.
void WFTPPlugin::WSettingWidget(QStackedLayout *stack)
{
    SetLayoutSender(stack);
    selectedEssid.clear();
    tabWidget = new QTabWidget;
    tabWidget->setObjectName(QStringLiteral("wlanPage"));
    stack->addWidget(tabWidget);
    tabWidget->setStyleSheet(QStringLiteral("background-color: rgb(214,232,248);"));
    // The three tabs share the screen's width: no scroll arrows, long titles cut.
    tabWidget->setUsesScrollButtons(false);
    tabWidget->setElideMode(Qt::ElideRight);
    tabWidget->tabBar()->setExpanding(true);
    // Each tab a third of the width, so that even the shortest title is easy to hit.
    tabWidget->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { min-width: 88px; }"));
    WSetNetWorkTab1page();
    apTree->clear();
    // Connected after the tabs are in, since adding the first one already emits currentChanged.
    // Each switch to the status tab asks the tool afresh.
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
    ipEdit = addressEdit(QStringLiteral("ipEdit"), addressBox);
    maskEdit = addressEdit(QStringLiteral("maskEdit"), addressBox);
    gatewayEdit = addressEdit(QStringLiteral("gatewayEdit"), addressBox);
    addRow(addressLayout, QStringLiteral("IP 주소"), ipEdit, addressBox);
    addRow(addressLayout, QStringLiteral("서브넷 마스크"), maskEdit, addressBox);
    addRow(addressLayout, QStringLiteral("기본 게이트웨이"), gatewayEdit, addressBox);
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

    // Messages get a fixed band of their own: however long, they neither widen the
    // page nor move the fields (whose keypads are placed beside them); a long one
    // scrolls.
    auto *messageArea = new QScrollArea(tab);
    messageArea->setObjectName(QStringLiteral("addressMessageArea"));
    messageArea->setFrameShape(QFrame::NoFrame);
    messageArea->setWidgetResizable(true);
    messageArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Two lines of text and 4 pixels: a line spacing of 16 gives 2 * 16 + 4 = 36.
    messageArea->setFixedHeight(2 * messageArea->fontMetrics().lineSpacing() + 4);
    addressMessage = new QLabel;
    addressMessage->setObjectName(QStringLiteral("addressMessage"));
    addressMessage->setWordWrap(true);
    addressMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The Ignored width keeps a long message from asking for more room, so the text wraps at the
    // width of the scroll area.
    addressMessage->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The scroll area takes ownership here, which is why the label was created without a parent.
    messageArea->setWidget(addressMessage);
    layout->addWidget(messageArea);
    return tab;
}

QWidget *WFTPPlugin::buildScanTab()
{
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    apTree = new QTreeWidget(tab);
    apTree->setObjectName(QStringLiteral("apTree"));
    apTree->setColumnCount(3);
    apTree->setHeaderLabels({QStringLiteral("Address"), QStringLiteral("ESSID"), QStringLiteral("Bit Rates")});
    // Only a click on a row sets the name to join; a row that is merely highlighted does not
    // count.
    connect(apTree, &QTreeWidget::itemClicked, this, &WFTPPlugin::ConnectAPPoint);
    layout->addWidget(apTree);

    auto *buttons = new QHBoxLayout;
    auto *searchButton = newFlatButton(QStringLiteral("재검색"), QStringLiteral("./image/Search.png"),
                                    QStringLiteral("searchButton"), tab);
    auto *stopButton = newFlatButton(QStringLiteral("검색 중지"), QStringLiteral("./image/Delete.png"),
                                  QStringLiteral("stopSearchButton"), tab);
    auto *joinButton = newFlatButton(QStringLiteral("AP 접속"), QStringLiteral("./image/NetworkConnections.png"),
                                  QStringLiteral("joinButton"), tab);
    buttons->addWidget(searchButton);
    buttons->addWidget(stopButton);
    buttons->addWidget(joinButton);
    connect(searchButton, &QPushButton::clicked, this, &WFTPPlugin::SearchAPPoint);
    connect(stopButton, &QPushButton::clicked, this, &WFTPPlugin::StopSearch);
    connect(joinButton, &QPushButton::clicked, this, &WFTPPlugin::APConnection);
    layout->addLayout(buttons);

    scanMessage = new QLabel(tab);
    scanMessage->setObjectName(QStringLiteral("scanMessage"));
    scanMessage->setWordWrap(true);
    scanMessage->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(scanMessage);
    return tab;
}

QWidget *WFTPPlugin::buildStatusTab()
{
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    // Makes one status line and returns it for its member. The captions passed below are
    // placeholders; showStatus() replaces the whole text with caption and value.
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
    layout->addStretch();
    return tab;
}

// firstRow has to be the index the new row gets in the stack, because addWidget()'s own answer is
// not used. It is stored for SettingWLANTabWidget() and returned unchanged, not advanced by the
// row added.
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

// Puts the menu button for this page into the column. As with the button row, firstPage is stored
// as the page's index in the stack and returned unchanged.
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
    // Rows of a scan stopped by leavePage() can still arrive after the list was emptied there, so
    // it is emptied again on entry. The address fields keep what was typed.
    apTree->clear();
    scanMessage->clear();
    addressMessage->clear();
    pageStack->setCurrentIndex(pageIndex);
    buttonStack->setCurrentIndex(buttonRowIndex);
    // If the status tab was left in front, currentChanged does not fire on return, so the refresh
    // has to be started by hand.
    if (tabWidget->currentIndex() == kStatusTab)
        RefreshStatus();
}

// Both ways out of the page come through here. Only the scan is stopped; a join, a status query or
// an apply runs on to its end and reports as usual.
void WFTPPlugin::leavePage()
{
    scanRunner.stop(); // its rows would land in a list nobody sees
    apTree->clear();
}

void WFTPPlugin::GotoMain()
{
    leavePage();
    pageStack->setCurrentIndex(0);
    buttonStack->setCurrentIndex(0);
}

// Goes back to page 1, while GotoMain() goes to page 0; both show button row 0. onRecordWritten()
// also calls this after a successful apply, so that path ends a running scan as well.
void WFTPPlugin::FuncBackButton()
{
    leavePage();
    pageStack->setCurrentIndex(1);
    buttonStack->setCurrentIndex(0);
}

void WFTPPlugin::SearchAPPoint()
{
    if (scanRunner.isRunning())
        return; // the running scan appends its rows
    qDebug("....");
    scanMessage->setText(QStringLiteral("검색 중..."));
    // A scan that was cut short may leave a partial line or one or two fields set; with the old
    // parser they would end up in the first row of the new scan.
    scanParser = ScanParser();
    scanRunner.run({{QStringLiteral("./iwlist"), {kInterface, QStringLiteral("scanning")}, true}});
}

// Rows found so far stay in the list. The killed scan still ends in onScanFinished(), which shows
// no error for a stopped tool and so just clears the "searching" text.
void WFTPPlugin::StopSearch()
{
    scanRunner.stop();
}

void WFTPPlugin::appendRows(const QList<AccessPoint> &rows)
{
    for (const AccessPoint &ap : rows) {
        // Prints the raw fields, not the trimmed columns, so their line ends appear in the
        // terminal output too. This comes before the page test and works without a page.
        std::printf("str1 : %s , str2 :  %s , str3 : %s\n", ap.rawAddress.constData(),
                    ap.rawEssid.constData(), ap.rawRates.constData());
        std::fflush(stdout);
        if (!apTree)
            continue;
        // Constructing the item with the tree as parent also appends it and hands over ownership.
        auto *item = new QTreeWidgetItem(apTree);
        item->setText(0, ap.address);
        item->setText(1, ap.essid);
        item->setText(2, ap.bitRates);
    }
}

void WFTPPlugin::onScanFinished(const QList<ToolResult> &results)
{
    // Has to come before the messages below: the last line may lack a line feed, and only finish()
    // turns it into a row.
    appendRows(scanParser.finish());
    // There is one entry here: the batch holds a single command, and a stopped or failed command
    // leaves a result too.
    const ToolResult &result = results.constFirst();
    if (result.status == ToolResult::FailedToStart) {
        // The system's text alone, as perror() prints it; QProcess puts the name of
        // the failed call in front ("execvp: No such file or directory").
        const QString reason = result.error.section(QStringLiteral(": "), -1);
        std::fprintf(stderr, "popen failed: %s\n", qPrintable(reason));
    }
    // Stays empty after a clean run or a stop, and setting it then removes the "searching" text. A
    // tool that ran but returned, say, 1 gets the exit status text; a timeout, crash or failed
    // start gets the one from describe().
    QString message;
    if (result.ok() && result.exitCode != 0) // the tool said why on standard error
        message = QStringLiteral("%1: failed (exit status %2)")
                      .arg(result.command.commandLine())
                      .arg(result.exitCode);
    else if (!result.ok() && result.status != ToolResult::Stopped)
        message = result.describe(scanRunner.timeLimit());
    if (scanMessage)
        scanMessage->setText(message);
    qDebug("search... ");
    emit scanFinished();
}

// Remembers the name as displayed, quotes already removed, since this text goes to the tool as it
// stands when joining.
void WFTPPlugin::ConnectAPPoint(QTreeWidgetItem *item)
{
    selectedEssid = item->text(1);
    qDebug().noquote() << selectedEssid;
    qDebug("connect ap ");
}

void WFTPPlugin::APConnection()
{
    if (joinRunner.isRunning())
        return;
    // Without a chosen row the command ends after "essid", with no name behind it.
    ToolCommand join{QStringLiteral("./iwconfig"), {kInterface, QStringLiteral("essid")}, false};
    if (!selectedEssid.isEmpty())
        join.arguments << selectedEssid; // one argument, blanks and all
    qDebug().noquote() << QStringLiteral("./iwconfig rausb0 essid ") + selectedEssid;
    scanMessage->setText(QStringLiteral("접속 중..."));
    // The status query runs even if the join command fails, because the runner carries on after a
    // failure. onJoinFinished() relies on this order and takes the second result as the status.
    joinRunner.run({join, statusCommand()});
}

void WFTPPlugin::onJoinFinished(const QList<ToolResult> &results)
{
    QStringList problems;
    for (const ToolResult &result : results) {
        // ok() says only that the tool ran to its end; its exit status is not looked at here, and
        // its own error text goes to the terminal.
        if (!result.ok())
            problems << result.describe(joinRunner.timeLimit());
    }
    // With no problems the joined text is empty, which clears the "connecting" message.
    if (scanMessage)
        scanMessage->setText(problems.join(QLatin1Char('\n')));
    if (results.size() == 2 && results[1].ok())
        showStatus(results[1].output);
    emit joinFinished();
}

// A request made while a query runs is dropped; the answer already on its way fills the same
// labels.
void WFTPPlugin::RefreshStatus()
{
    if (!statusRunner.isRunning())
        statusRunner.run({statusCommand()});
}

void WFTPPlugin::onStatusFinished(const QList<ToolResult> &results)
{
    const ToolResult &result = results.constFirst();
    // On failure only the state line changes, to the reason; network, speed and signal keep their
    // last values.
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
    // Tested after the echo, so the terminal gets the text even when there is no page to fill.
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
    // With no signal level but a quality of 70/70 the text is " (70/70)"; trimming removes the
    // blank in front.
    signalLabel->setText(QStringLiteral("  신호 강도 : ") + signal.trimmed());
}

// Starts an apply. DNS addresses are neither checked nor passed to a tool; they only go into the
// record.
void WFTPPlugin::WriteLineEdit()
{
    // Both stages of an apply share pendingSettings and applyProblems, so a new one has to wait
    // until tools and file write are done.
    if (applyRunner.isRunning() || recordWatcher.isRunning())
        return;
    // Taken once at the press of the button, so tools and record get the same values even if a
    // field is edited meanwhile.
    pendingSettings = {ipEdit->text(), maskEdit->text(), gatewayEdit->text(), dnsEdit->text(),
                       subDnsEdit->text()};
    applyProblems.clear();
    addressMessage->clear();

    struct Step
    {
        QString caption, value, program;
        QStringList leading;
    };
    // The order matters: setting the address can reset the mask to a default, so the mask follows
    // it, and the gateway route needs a network through which the gateway can be reached. "route"
    // has no "./" and is looked up in PATH.
    const Step steps[] = {
        {QStringLiteral("IP 주소"), pendingSettings.ip, QStringLiteral("./ifconfig"), {kInterface}},
        {QStringLiteral("서브넷 마스크"), pendingSettings.mask, QStringLiteral("./ifconfig"),
         {kInterface, QStringLiteral("netmask")}},
        {QStringLiteral("기본 게이트웨이"), pendingSettings.gateway, QStringLiteral("route"),
         {QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("gw")}},
    };
    QList<ToolCommand> commands;
    for (const Step &step : steps) {
        if (isDottedIPv4(step.value)) {
            ToolCommand command{step.program, step.leading + QStringList{step.value}, false};
            qDebug().noquote() << command.commandLine();
            commands << command;
        } else if (!step.value.isEmpty()) {
            applyProblems << QStringLiteral("%1 \"%2\" is not a dotted address (e.g. 192.168.0.10).")
                                 .arg(step.caption, step.value);
        }
    }
    // As applyRunner is known to be idle, a refusal means that there was no command. No finished
    // signal would come then, so the next stage is called directly and the record is still
    // written.
    if (!applyRunner.run(commands))
        onApplyToolsFinished({});
}

// Second stage, also entered with an empty list. The record is saved whatever went wrong before,
// so rejected texts are kept in it as typed.
void WFTPPlugin::onApplyToolsFinished(const QList<ToolResult> &results)
{
    for (const ToolResult &result : results) {
        if (!result.ok())
            applyProblems << result.describe(applyRunner.timeLimit());
    }
    // The worker gets its own copy, so it shares no member with the user interface thread.
    const AddressSettings settings = pendingSettings;
    // Writing in another thread keeps the page responsive on slow storage. The future carries an
    // empty string for success, else the reason; the watcher then calls onRecordWritten() in the
    // thread it lives in.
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
    // Success means that no value was rejected, every tool ran to its end and the record was
    // written; one entry from any stage is enough to fail.
    const bool ok = applyProblems.isEmpty();
    if (!ok) {
        // Stay on the page, so the operator sees what went wrong.
        if (addressMessage)
            addressMessage->setText(applyProblems.join(QLatin1Char('\n')));
        // The message is on the address tab, which the operator may have left while the tools ran.
        if (tabWidget)
            tabWidget->setCurrentIndex(kAddressTab);
    } else if (pageStack && pageStack->currentIndex() == pageIndex) {
        // Reached only while this page is still in front, so an operator who has already gone
        // elsewhere is not pulled to another page.
        FuncBackButton();
    }
    emit applyFinished(ok);
}

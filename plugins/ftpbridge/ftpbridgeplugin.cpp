#include "ftpbridgeplugin.h"

#include "autostartcheck.h"
#include "certificatetext.h"
#include "clientsession.h"
#include "config.h"
#include "ftpbridgelog.h"
#include "ftpserverstatuslabel.h"
#include "logview.h"
#include "mylineedit.h"
#include "noticeline.h"
#include "remakeinstance.h"
#include "remotetransferservice.h"
#include "retranslator.h"
#include "serverlogtext.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QTime>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace {

const QString kDefaultServerAddress = QStringLiteral("192.168.0.1");
const QString kClientRecordFile = QStringLiteral("./ClientID.txt");

QString stopServerText()
{
    return FtpBridgePlugin::tr("FTP 연결 끊기");
}
QString startServerText()
{
    return FtpBridgePlugin::tr("FTP 서버 시작");
}
QString showRawText()
{
    return FtpBridgePlugin::tr("원본 로그 보기");
}
QString showActivityText()
{
    return FtpBridgePlugin::tr("요약 보기");
}

// The configuration's TLS word as the settings page names it.
QString encryptionWord(const QString &tls)
{
    if (tls == QLatin1String("OFF"))
        return FtpBridgePlugin::tr("끔");
    if (tls == QLatin1String("REQUIRED"))
        return FtpBridgePlugin::tr("필수");
    return FtpBridgePlugin::tr("허용");
}

// Why the server did not start, in the operator's words; the engine's reason follows.
QString startFailureText(oruftpd::FtpServer::StartFailure failure, quint16 port)
{
    using Failure = oruftpd::FtpServer::StartFailure;
    switch (failure) {
    case Failure::ConfigUnreadable:
        return FtpBridgePlugin::tr("서버 설정 파일(oruftpserver.conf)을 읽을 수 없습니다.");
    case Failure::ConfigRefused:
        return FtpBridgePlugin::tr("서버 설정 파일(oruftpserver.conf)에 받아들일 수 없는 값이 있습니다.");
    case Failure::LoginDatabaseMissing:
        return FtpBridgePlugin::tr("FTP 계정이 없습니다: FTP Server Setting에서 계정을 등록하세요.");
    case Failure::LoginDatabaseUnreadable:
        return FtpBridgePlugin::tr("FTP 계정 파일(userinfo.ini)을 읽을 수 없습니다.");
    case Failure::NoSocket:
        return FtpBridgePlugin::tr("서버 소켓을 열 수 없습니다.");
    case Failure::PortInUse:
        return FtpBridgePlugin::tr("포트 %1을(를) 이미 다른 프로그램이 쓰고 있습니다.").arg(port);
    case Failure::PortNeedsPrivilege:
        return FtpBridgePlugin::tr("포트 %1은(는) 관리자 권한이 있어야 쓸 수 있습니다 (1024 미만).").arg(port);
    case Failure::PortUnusable:
        return FtpBridgePlugin::tr("포트 %1을(를) 쓸 수 없습니다.").arg(port);
    case Failure::ListenFailed:
        return FtpBridgePlugin::tr("포트 %1에서 접속을 기다릴 수 없습니다.").arg(port);
    case Failure::None:
        break;
    }
    return FtpBridgePlugin::tr("서버를 시작할 수 없습니다.");
}

QLabel *framedLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setFrameStyle(QFrame::Box | QFrame::Sunken);
    label->setLineWidth(1);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

QWidget *buttonRow(const QList<QPushButton *> &buttons)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QPushButton *button : buttons)
        layout->addWidget(button);
    return row;
}

} // namespace

FtpBridgePlugin::FtpBridgePlugin()
    : logHelper(std::make_unique<ServerRunner>())
    , m_autoStart(std::make_unique<AutoStartCheck>())
    , m_transfers(std::make_unique<RemoteTransferService>())
{
    connect(logHelper.get(), &ServerRunner::clientsChanged, this, &FtpBridgePlugin::onServerClients);
    connect(logHelper.get(), &ServerRunner::stopped, this, &FtpBridgePlugin::onServerStopped);
    connect(logHelper.get(), &ServerRunner::started, this, &FtpBridgePlugin::onServerStarted);
    connect(logHelper.get(), &ServerRunner::startFailed, this, &FtpBridgePlugin::onServerStartFailed);
    connect(logHelper.get(), &ServerRunner::entriesShown, this, &FtpBridgePlugin::onServerEntries);
    connect(m_autoStart.get(), &AutoStartCheck::decided, this, &FtpBridgePlugin::onAutoStartDecided);
    connect(&m_recordReader, &QFutureWatcherBase::finished, this, &FtpBridgePlugin::onRecordRead);
}

FtpBridgePlugin::~FtpBridgePlugin()
{
    // Both engines end with the plug-in: the members' destructors stop and join them.
    m_recordReader.waitForFinished();
    m_transfers.reset();
    m_autoStart.reset();
    session.reset();
    logHelper.reset();
}

// ---- interface operations, in the order the host calls them ----

int FtpBridgePlugin::FTPSetButton(QVBoxLayout *column, int firstPage)
{
    pageIndex = firstPage;
    auto *button = new NewPushButton(QStringLiteral("Wireless-LAN FTP"));
    button->setObjectName(QStringLiteral("wlanFtpButton"));
    wlanFtpButton = button;
    connect(button, &QPushButton::clicked, this, &FtpBridgePlugin::FTPSettingRecevie);
    column->addWidget(button);
    // Whether the server runs, where the operator starts and stops it.
    serverStatusLabel = new FtpServerStatusLabel;
    column->addWidget(serverStatusLabel);
    announceServerStatus();
    // The host calls this last: the pages are built, so the server may start now.
    m_autoStart->start(oruftpd::defaultConfigDir());
    return firstPage + 2;
}

void FtpBridgePlugin::SelectFTPClientOrServer(QStackedLayout *stack)
{
    ReSetLayoutSender(stack);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("selectPage"));
    page->setFont(QFont(QStringLiteral("unifont")));
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(framedLabel(QStringLiteral("FTP")));
    auto *client = new NewPushButton(QStringLiteral("FTP Client"));
    client->setObjectName(QStringLiteral("ftpClientButton"));
    connect(client, &QPushButton::clicked, this, &FtpBridgePlugin::FTPClientPage);
    layout->addWidget(client);
    auto *server = new NewPushButton(QStringLiteral("FTP Server"));
    server->setObjectName(QStringLiteral("ftpServerButton"));
    connect(server, &QPushButton::clicked, this, &FtpBridgePlugin::FTPSettingPage);
    layout->addWidget(server);
    layout->addStretch();
    selectPage = page;
    stack->addWidget(page);
}

void FtpBridgePlugin::FTPClientConnect(QStackedLayout *stack)
{
    ReSetLayoutSender(stack);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("clientPage"));
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(framedLabel(QStringLiteral("FTP Client")));

    auto *addressGroup = new QGroupBox;
    auto *addressGrid = new QGridLayout(addressGroup);
    auto *addressLabel = new QLabel;
    addressGrid->addWidget(addressLabel, 0, 0);
    addressBox = new QComboBox;
    addressBox->setObjectName(QStringLiteral("addressBox"));
    addressBox->setEditable(true);
    // Typing goes through the on-screen keypad like every other field.
    auto *addressEdit = new MyLineEdit;
    addressEdit->setKeypadMode(KeypadLogic::Digits);   // "a.b.c.d" or "a.b.c.d:port"
    addressBox->setLineEdit(addressEdit);
    addressBox->addItem(kDefaultServerAddress);
    addressGrid->addWidget(addressBox, 1, 0);
    layout->addWidget(addressGroup);
    // The last connection's TLS state, with the certificate's fingerprint to compare.
    certificateLabel = new QLabel;
    certificateLabel->setObjectName(QStringLiteral("certificateLabel"));
    certificateLabel->setWordWrap(true);
    certificateLabel->setAlignment(Qt::AlignCenter);
    certificateLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    layout->addWidget(certificateLabel);
    // The free space between the two groups: the address field stays near the top and
    // the login fields near the bottom, so each field's keypad fits beside it.
    layout->addStretch();

    auto *entryGroup = new QGroupBox;
    auto *entryGrid = new QGridLayout(entryGroup);
    userLabel = new QLabel;
    userLabel->setObjectName(QStringLiteral("userLabel"));
    entryGrid->addWidget(userLabel, 0, 0);
    auto *user = new MyLineEdit;
    user->setKeypadMode(KeypadLogic::LowerCase);
    userEdit = user;
    userEdit->setObjectName(QStringLiteral("userEdit"));
    entryGrid->addWidget(userEdit, 0, 1);
    passwordLabel = new QLabel;
    passwordLabel->setObjectName(QStringLiteral("passwordLabel"));
    entryGrid->addWidget(passwordLabel, 1, 0);
    auto *password = new MyLineEdit;
    password->setKeypadMode(KeypadLogic::LowerCase);
    passwordEdit = password;
    passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    entryGrid->addWidget(passwordEdit, 1, 1);
    anonymousBox = new QCheckBox;
    anonymousBox->setObjectName(QStringLiteral("anonymousBox"));
    connect(anonymousBox, &QCheckBox::clicked, this, &FtpBridgePlugin::CheckBoxEvent);
    entryGrid->addWidget(anonymousBox, 2, 1);
    layout->addWidget(entryGroup);
    // The server's address and the login, one wording in each language.
    retranslateTexts(page, [=, this] {
        addressGroup->setTitle(tr("FTP 서버"));
        addressLabel->setText(tr("주소"));
        entryGroup->setTitle(tr("로그인"));
        userLabel->setText(tr("사용자 ID"));
        passwordLabel->setText(tr("비밀번호"));
        anonymousBox->setText(tr("익명 연결"));
        if (m_secured)
            certificateLabel->setText(CertificateText::status(m_fingerprint));
    });

    clientPage = page;
    stack->addWidget(page);

    // The page starts with the last connection's address and user ID.
    m_recordReader.setFuture(QtConcurrent::run([] { return ClientRecord::read(kClientRecordFile); }));
}

void FtpBridgePlugin::onRecordRead()
{
    const ClientRecord read = m_recordReader.result();
    // A connection made meanwhile is newer than what the file said.
    if (!m_record.address.isEmpty() || (read.address.isEmpty() && read.recentAddresses.isEmpty()))
        return;
    m_record = read;
    showRecord();
    if (userEdit && userEdit->text().isEmpty())
        userEdit->setText(m_record.user);
}

// The address box offers the last few addresses, the last one shown.
void FtpBridgePlugin::showRecord()
{
    if (!addressBox)
        return;
    const QString current = m_record.address.trimmed();
    addressBox->clear();
    addressBox->addItems(m_record.recentAddresses);
    if (addressBox->count() == 0)
        addressBox->addItem(kDefaultServerAddress);
    if (!current.isEmpty())
        addressBox->setCurrentText(current);
}

void FtpBridgePlugin::FTPConnectPage(QStackedLayout *stack)
{
    ReSetLayoutSender(stack);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("logPage"));
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(framedLabel(QStringLiteral("FTP Log")));
    // Whether the server serves, on which port and with which encryption, or why not.
    serverStateLabel = new QLabel;
    serverStateLabel->setObjectName(QStringLiteral("serverStateLabel"));
    serverStateLabel->setWordWrap(true);
    layout->addWidget(serverStateLabel);
    // The operator's view first; the protocol lines one tap away.
    activityView = new QTextEdit;
    activityView->setObjectName(QStringLiteral("activityView"));
    activityView->setReadOnly(true);
    ftpbridge::limitLogView(activityView);
    logView = new QTextEdit;
    logView->setObjectName(QStringLiteral("logView"));
    logView->setReadOnly(true);
    ftpbridge::limitLogView(logView);
    logViews = new QStackedWidget;
    logViews->setObjectName(QStringLiteral("logViews"));
    logViews->addWidget(activityView);
    logViews->addWidget(logView);
    layout->addWidget(logViews, 1);
    logModeButton = new QPushButton(showRawText());
    logModeButton->setObjectName(QStringLiteral("logModeButton"));
    logModeButton->setFocusPolicy(Qt::NoFocus);
    logModeButton->setMinimumHeight(NoticeLine::kMinimumHeight);
    connect(logModeButton, &QPushButton::clicked, this, &FtpBridgePlugin::toggleLogMode);
    layout->addWidget(logModeButton);
    layout->addWidget(framedLabel(QStringLiteral("User IP")));
    auto *list = new ReSizeListWidget;
    list->setObjectName(QStringLiteral("userIpList"));
    userIpList = list;
    layout->addWidget(list);
    logPage = page;
    stack->addWidget(page);
    retranslateTexts(page, [this] {
        if (m_serverState)
            serverStateLabel->setText(m_serverState());
        logModeButton->setText(logViews->currentWidget() == activityView ? showRawText() : showActivityText());
    });
}

int FtpBridgePlugin::WClientOrServerButton(QStackedLayout *stack, int firstRow)
{
    buttonRowIndex = firstRow;
    SetButtonLayoutSender(stack);
    auto *main = newFlatButton(QStringLiteral("Main"), QStringLiteral("./image/Home.png"), QStringLiteral("selectMainButton"));
    connect(main, &QPushButton::clicked, this, &FtpBridgePlugin::WFTPPemMain);
    auto *cancel = newFlatButton(tr("취소"), QStringLiteral("./image/Delete2.png"), QStringLiteral("selectCancelButton"));
    connect(cancel, &QPushButton::clicked, this, &FtpBridgePlugin::WFTPSetMain);
    retranslateTexts(cancel, [cancel] { cancel->setText(tr("취소")); });
    selectRow = buttonRow({main, cancel});
    selectRow->setObjectName(QStringLiteral("selectRow"));
    stack->addWidget(selectRow);
    return firstRow + 2;
}

void FtpBridgePlugin::WClientButton(QStackedLayout *stack)
{
    connected = false;
    SetButtonLayoutSender(stack);
    auto *main = newFlatButton(QStringLiteral("Main"), QStringLiteral("./image/Home.png"), QStringLiteral("clientMainButton"));
    connect(main, &QPushButton::clicked, this, &FtpBridgePlugin::WFTPPemMain);
    connectButton = newFlatButton(tr("연결"), QStringLiteral("./image/Connect.png"), QStringLiteral("connectButton"));
    connect(connectButton, &QPushButton::clicked, this, &FtpBridgePlugin::ConnectState);
    auto *cancel = newFlatButton(tr("취소"), QStringLiteral("./image/Delete2.png"), QStringLiteral("clientCancelButton"));
    connect(cancel, &QPushButton::clicked, this, &FtpBridgePlugin::ConnectCancel);
    retranslateTexts(cancel, [this, cancel] {
        cancel->setText(tr("취소"));
        showConnectButton();
    });
    clientRow = buttonRow({main, connectButton, cancel});
    clientRow->setObjectName(QStringLiteral("clientRow"));
    stack->addWidget(clientRow);
}

void FtpBridgePlugin::FTPSettingButton(QStackedLayout *stack)
{
    SetButtonLayoutSender(stack);
    auto *main = newFlatButton(QStringLiteral("Main"), QStringLiteral("./image/Home.png"), QStringLiteral("serverMainButton"));
    connect(main, &QPushButton::clicked, this, &FtpBridgePlugin::WFTPPemMain);
    ftpDisconnectButton = new QPushButton(stopServerText());
    ftpDisconnectButton->setObjectName(QStringLiteral("ftpDisconnectButton"));
    connect(ftpDisconnectButton, &QPushButton::clicked, this, &FtpBridgePlugin::ConnectFTP);
    auto *cancel = newFlatButton(tr("취소"), QStringLiteral("./image/Delete2.png"), QStringLiteral("serverCancelButton"));
    connect(cancel, &QPushButton::clicked, this, &FtpBridgePlugin::ConnectCancel);
    retranslateTexts(cancel, [this, cancel] {
        cancel->setText(tr("취소"));
        // The row is built with the written word; the server's state decides later.
        if (m_serverControlsShown)
            showServerControls();
        else
            ftpDisconnectButton->setText(stopServerText());
    });
    serverRow = buttonRow({main, ftpDisconnectButton, cancel});
    serverRow->setObjectName(QStringLiteral("serverRow"));
    stack->addWidget(serverRow);
}

// ---- navigation ----

void FtpBridgePlugin::show(int page, int row)
{
    if (pageStack)
        pageStack->setCurrentIndex(page);
    if (buttonStack)
        buttonStack->setCurrentIndex(row);
}

void FtpBridgePlugin::FTPSettingRecevie()
{
    show(pageIndex, buttonRowIndex);
}

void FtpBridgePlugin::ConnectCancel()
{
    show(pageIndex, buttonRowIndex);
}

void FtpBridgePlugin::FTPClientPage()
{
    show(pageIndex + 1, buttonRowIndex + 1);
}

// The host's own pages are reached by their fixed indices, so the navigation holds
// whichever plug-ins loaded before this one.
//
// The host shows the device trees as its main row does, freshly scanned, so the remote
// roots are there at once; without a host to ask, the page is shown as it is.
void FtpBridgePlugin::GotoFourthPage()
{
    if (m_treeHost) {
        m_treeHost->showDeviceTrees();
        return;
    }
    show(DeviceTreesPage, MainRow);
}

void FtpBridgePlugin::WFTPSetMain()
{
    show(NetworkSettingsPage, MainRow);
}

void FtpBridgePlugin::WFTPPemMain()
{
    show(HomePage, MainRow);
}

void FtpBridgePlugin::CheckBoxEvent()
{
    const bool enabled = !anonymousBox->isChecked();
    for (QWidget *widget : {static_cast<QWidget *>(userLabel), static_cast<QWidget *>(userEdit),
                            static_cast<QWidget *>(passwordLabel), static_cast<QWidget *>(passwordEdit)}) {
        if (widget)
            widget->setEnabled(enabled);
    }
}

// ---- server ----

void FtpBridgePlugin::FTPSettingPage()
{
    show(pageIndex + 2, buttonRowIndex + 2);
    startServer();
}

void FtpBridgePlugin::startServer()
{
    if (logHelper->isActive()) {
        // One server at a time: it keeps serving, or starts again once it has stopped.
        logHelper->startAgainWhenStopped();
        showServerControls();
        return;
    }
    if (logView)
        logView->clear();
    if (activityView)
        activityView->clear();
    qCInfo(lcFtpBridge) << "starting the FTP server";
    logHelper->LogText(logView);
    showServerState([] { return tr("FTP 서버 시작 중…"); });
    showServerControls();
    announceServerStatus();
}

void FtpBridgePlugin::onServerStarted(quint16 port, const QString &encryption)
{
    m_autoStarting = false;
    showServerState([port, encryption] {
        return tr("FTP 서버 실행 중 · 포트 %1 · 암호화: %2").arg(port).arg(encryptionWord(encryption));
    });
    const QString state = m_serverState();
    // The operator's view begins with it, before what the preparation logged.
    if (activityView) {
        QTextCursor cursor(activityView->document());
        cursor.movePosition(QTextCursor::Start);
        cursor.insertText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")) + state + u'\n');
    }
    showServerControls();
    announceServerStatus();
}

void FtpBridgePlugin::onServerStartFailed(int code, oruftpd::FtpServer::StartFailure failure, quint16 port,
                                          const QString &engineMessage)
{
    qCDebug(lcFtpBridge) << "start failed with code" << code;
    showServerState([failure, port] { return tr("FTP 서버가 시작되지 않았습니다: %1").arg(startFailureText(failure, port)); });
    showServerControls();
    announceServerStatus();
    // Nobody is looking at the log page when the program started the server itself.
    if (std::exchange(m_autoStarting, false))
        tell([] { return tr("FTP 서버가 시작되지 않았습니다"); },
             [failure, port, engineMessage] { return startFailureText(failure, port) + u'\n' + engineMessage; });
}

void FtpBridgePlugin::onServerStopped()
{
    if (!logHelper->isActive())
        showServerState([] { return tr("FTP 서버 꺼짐"); });
    showServerControls();
    announceServerStatus();
}

void FtpBridgePlugin::onServerEntries(const QStringList &entries)
{
    if (!activityView)
        return;
    QStringList lines;
    for (const QString &entry : entries)
        lines += m_activity.take(entry);
    if (!lines.isEmpty())
        ftpbridge::appendLogEntries(activityView, lines);
}

void FtpBridgePlugin::showServerState(std::function<QString()> text)
{
    m_serverState = std::move(text);
    if (serverStateLabel)
        serverStateLabel->setText(m_serverState());
}

// "연결 끊기" while the client is connected, "연결" otherwise.
void FtpBridgePlugin::showConnectButton()
{
    if (connectButton)
        connectButton->setText(connected ? tr("연결 끊기") : tr("연결"));
}

// "FTP 연결 끊기" only for a server that serves (or prepares); otherwise the same
// place offers to start it.
void FtpBridgePlugin::showServerControls()
{
    m_serverControlsShown = true;
    if (ftpDisconnectButton)
        ftpDisconnectButton->setText(logHelper->isActive() && logHelper->isRunRequested() ? stopServerText()
                                                                                           : startServerText());
}

void FtpBridgePlugin::toggleLogMode()
{
    if (!logViews)
        return;
    const bool raw = logViews->currentWidget() == activityView;
    logViews->setCurrentWidget(raw ? static_cast<QWidget *>(logView) : static_cast<QWidget *>(activityView));
    logModeButton->setText(raw ? showActivityText() : showRawText());
}

// "AutoStart=1" in the login database: the server starts with the program, as
// "FTP Server" starts it, while the screen stays where start-up put it.
void FtpBridgePlugin::onAutoStartDecided(bool autoStart)
{
    // A server the operator started (or stopped) meanwhile is left as it is.
    if (autoStart && !logHelper->isActive()) {
        m_autoStarting = true;
        startServer();
    }
    m_autoStartState = autoStart ? QStringLiteral("on") : QStringLiteral("off");
    emit autoStartChecked();
}

void FtpBridgePlugin::ConnectFTP()
{
    if (!logHelper->isActive() || !logHelper->isRunRequested()) {
        // The button offers a start while nothing serves.
        startServer();
        return;
    }
    qCInfo(lcFtpBridge) << "stopping the FTP server";
    logHelper->stop();
    showServerState([] { return tr("FTP 서버 멈추는 중…"); });
    showServerControls();
    announceServerStatus();
    if (logView)
        logView->clear();
    if (activityView)
        activityView->clear();
    m_activity = ftpbridge::ServerActivity();
    if (userIpList)
        userIpList->clear();
    ConnectCancel();
}

void FtpBridgePlugin::onServerClients(const QStringList &addresses)
{
    m_serverClients = addresses;
    announceServerStatus();
    if (!userIpList)
        return;
    userIpList->clear();
    userIpList->addItems(addresses);
}

// Running from the end of its preparation (it listens) until its thread has ended: a
// server asked to stop still serves its sessions for up to a second.
bool FtpBridgePlugin::ftpServerRunning() const
{
    return logHelper && logHelper->isServing();
}

void FtpBridgePlugin::setFtpServerStatusListener(FtpServerStatusListener *listener)
{
    statusListener = listener;
    announceServerStatus();
}

void FtpBridgePlugin::announceServerStatus()
{
    const bool running = ftpServerRunning();
    if (!running)
        m_serverClients.clear();
    const int clients = ftpServerClients();
    if (serverStatusLabel)
        serverStatusLabel->ftpServerStatusChanged(running, clients);
    if (statusListener)
        statusListener->ftpServerStatusChanged(running, clients);
}

// ---- client ----

void FtpBridgePlugin::ConnectState()
{
    if (!connected)
        connectClient();
    else
        disconnectClient();
}

void FtpBridgePlugin::connectClient()
{
    ClientSession::Login login;
    login.address = addressBox->currentText().trimmed();
    login.anonymous = anonymousBox->isChecked();
    login.user = userEdit->text();
    login.password = passwordEdit->text();

    qCDebug(lcFtpBridge) << "connecting to" << login.address;
    // Transfers log in on sessions of their own with the same server and account.
    if (login.anonymous)
        m_transfers->setLogin(login.address, QStringLiteral("anonymous"), QStringLiteral("anonymous@"));
    else
        m_transfers->setLogin(login.address, login.user, login.password);
    // The session writes the record; the page offers the address from now on.
    m_record.remember(login.address, login.user);
    showRecord();
    connected = true;
    showConnectButton();
    m_sessionOpened = false;
    remoteFolders.clear();
    reportState(RemoteTreeState::Connected);   // connecting again: the roots wait for the server
    listingText.takeListing();

    // The new session starts once the one before it has ended, so that only one
    // client thread ever runs.
    if (session)
        session->disconnect(this);
    session = std::make_unique<ClientSession>(std::move(session));
    connect(session.get(), &ClientSession::opened, this, &FtpBridgePlugin::onSessionOpened);
    connect(session.get(), &ClientSession::failed, this, &FtpBridgePlugin::onSessionFailed);
    connect(session.get(), &ClientSession::secured, this, &FtpBridgePlugin::onSessionSecured);
    connect(session.get(), &ClientSession::chunk, this, &FtpBridgePlugin::Send_Dir);
    connect(session.get(), &ClientSession::listingDone, this, &FtpBridgePlugin::onListingDone);
    session->open(login);
    GotoFourthPage();
}

void FtpBridgePlugin::disconnectClient()
{
    // Cutting the connection under waiting or running transfers is refused, as removing
    // a stick in use is.
    if (m_transfersPending || m_transfers->busy()) {
        tell([] { return tr("전송 중인 파일이 있어 연결을 끊을 수 없습니다."); },
             [] { return tr("전송이 끝난 뒤 다시 시도하세요."); });
        return;
    }
    m_transfers->setLogin(QString(), QString(), QString());
    qCDebug(lcFtpBridge) << "disconnecting; the client thread ends";
    connected = false;
    showConnectButton();
    remoteFolders.abandon();
    reportState(RemoteTreeState::NotConnected);
    if (session)
        session->close();
    m_transfers->connectionChanged(false);
}

void FtpBridgePlugin::onSessionOpened()
{
    m_sessionOpened = true;
    // The server let us in: transfers that wait for it (from before a restart) go now.
    m_transfers->connectionChanged(true);
    // Fill the remote roots already in the trees; later rescans list them again.
    if (m_rootsShown && remoteFolders.request("/") == ftpbridge::RemoteFolders::Request::ListNow)
        listRemote("/");
}

void FtpBridgePlugin::onSessionFailed(const QString &reason)
{
    if (!connected)
        return;
    connected = false;
    showConnectButton();
    // A session that had logged in went away; one that never did was refused. Either
    // way the remote roots say so and offer to connect again.
    const bool dropped = std::exchange(m_sessionOpened, false);
    remoteFolders.abandon();
    reportState(RemoteTreeState::Dropped);
    if (session)
        session->close();
    m_transfers->connectionChanged(false);
    const QString why = reason.isEmpty() ? QStringLiteral("read() error!") : reason;
    tell([dropped] { return dropped ? tr("연결이 끊어졌습니다") : tr("연결하지 못했습니다"); }, [why] { return why; });
}

void FtpBridgePlugin::onSessionSecured(const QString &fingerprint, bool firstUse)
{
    m_fingerprint = fingerprint;
    m_secured = true;
    if (certificateLabel)
        certificateLabel->setText(CertificateText::status(fingerprint));
    // A certificate seen for the first time is shown once, for the operator to compare
    // with the one on the server's screen; later connections check it silently.
    if (firstUse && connected)
        tell([] { return tr("새 서버 인증서"); },
             [address = addressBox ? addressBox->currentText().trimmed() : QString(), fingerprint] {
                 return CertificateText::firstUse(address, fingerprint);
             });
}

void FtpBridgePlugin::tell(std::function<QString()> headline, std::function<QString()> detail)
{
    // One line over the window, wherever the operator is; it never blocks a tap.
    QWidget *area = pageStack && pageStack->parentWidget() ? pageStack->parentWidget()->window() : nullptr;
    qCInfo(lcFtpBridge).noquote() << "notice:" << headline() << detail();
    if (!area)
        return;   // no window yet: nothing to show it in
    if (!m_notice) {
        m_notice = new NoticeLine(area);
        m_notice->setObjectName(QStringLiteral("ftpBridgeMessage"));
        // A notice that stays is said again in the language the operator switches to.
        retranslateTexts(m_notice, [this] {
            if (m_notice->isHidden() || !m_noticeHeadline)
                return;
            const QString detailText = m_noticeDetail();
            m_notice->setText(NoticeLine::folded(m_noticeHeadline(), m_notice->count())
                              + (detailText.isEmpty() ? QString() : u'\n' + detailText));
        });
    }
    m_noticeHeadline = std::move(headline);
    m_noticeDetail = std::move(detail);
    m_notice->floatOver(area);   // at the top of the window, at its width
    m_notice->post(m_noticeHeadline(), m_noticeDetail());
}

// ---- remote tree ----

void FtpBridgePlugin::listRemote(const QByteArray &path)
{
    if (session && connected)
        session->list(path);
    else
        reportFailure(path);
}

void FtpBridgePlugin::reportListing(const QByteArray &path)
{
    if (!m_treeHost)
        return;
    QList<RemoteTreeEntry> entries;
    for (const ftpbridge::RemoteEntry &entry : remoteFolders.listing(path))
        entries.append(RemoteTreeEntry{QString::fromUtf8(entry.name), entry.isFolder, entry.size});
    m_treeHost->remoteFolderListed(QString::fromUtf8(path), entries);
}

void FtpBridgePlugin::reportFailure(const QByteArray &path)
{
    remoteFolders.failed(path);
    if (m_treeHost)
        m_treeHost->remoteFolderFailed(QString::fromUtf8(path));
}

void FtpBridgePlugin::reportState(RemoteTreeState state)
{
    if (m_treeHost)
        m_treeHost->remoteStateChanged(state);
}

// The host has put fresh roots in (they show the state last reported): while
// connected, the server's root folder is listed afresh for them.
void FtpBridgePlugin::Calldir()
{
    qCDebug(lcFtpClientView) << "remote roots added to the trees";
    m_rootsShown = true;
    remoteFolders.clear();
    if (!connected) {
        remoteFolders.abandon();
        return;
    }
    if (remoteFolders.request("/") == ftpbridge::RemoteFolders::Request::ListNow)
        listRemote("/");
}

QString FtpBridgePlugin::CheckFtpFileInfo(QString remotePath)
{
    return remoteFolders.kindOf(remotePath);
}

void FtpBridgePlugin::FtpDo_Dir(QString remotePath)
{
    const QByteArray path = remotePath.toUtf8();
    if (!connected) {
        reportFailure(path);
        return;
    }
    switch (remoteFolders.request(path)) {
    case ftpbridge::RemoteFolders::Request::Listed:
        reportListing(path);
        break;
    case ftpbridge::RemoteFolders::Request::ListNow:
        listRemote(path);
        break;
    case ftpbridge::RemoteFolders::Request::UnderWay:
        break;   // its items are filled when it arrives
    }
}

// Asked from a tap on a row of the trees, which the connect rebuilds: the connect
// follows once the tap has been handled.
void FtpBridgePlugin::reconnectRemote()
{
    QMetaObject::invokeMethod(this, [this] {
        if (!connected && addressBox && !addressBox->currentText().trimmed().isEmpty())
            connectClient();
    }, Qt::QueuedConnection);
}

void FtpBridgePlugin::Send_Dir(QString chunk)
{
    const QByteArray bytes = chunk.toLatin1();
    qCDebug(lcFtpClientView) << "listing chunk of" << bytes.size() << "bytes";
    listingText.addChunk(bytes);
}

void FtpBridgePlugin::onListingDone(const QByteArray &path, bool ok, const QString &reason)
{
    const QByteArray listing = listingText.takeListing();
    if (!connected)
        return;
    if (!ok) {
        reportFailure(path);
        tell([] { return tr("목록을 읽지 못했습니다"); }, [reason] { return reason; });
        return;
    }
    remoteFolders.arrived(path, ftpbridge::parseListing(listing));
    reportListing(path);
}

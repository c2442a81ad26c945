// The FTP connection plug-in: chooses between running the appliance's FTP server
// and connecting as a client to another server, whose folders then appear in the
// host's device trees.
#pragma once

#include "ftpserverstatusinterface.h"
#include "clientrecord.h"
#include "ftpserver.h"
#include "noticeline.h"
#include "plugininterfaces.h"
#include "remotelisting.h"
#include "remotetransferinterface.h"
#include "remotefolders.h"
#include "serveractivity.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QStackedLayout>
#include <QString>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class QWidget;


class AutoStartCheck;
class FtpServerStatusLabel;
class ClientSession;
class ServerRunner;
class RemoteTransferService;

class FtpBridgePlugin : public QObject, public FTPSetInterface, public FtpServerStatusInterface,
                        public RemoteTransferInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID FTPSetInterface_iid)
    Q_INTERFACES(FTPSetInterface FtpServerStatusInterface RemoteTransferInterface)
    // "" until the login database has been read at start-up, then "on" (the server
    // was started as "FTP Server" starts it) or "off".
    Q_PROPERTY(QString autoStart READ autoStartState NOTIFY autoStartChecked)

public:
    // The host's own pages and rows, whose indices are fixed.
    static constexpr int HomePage = 0;
    static constexpr int NetworkSettingsPage = 2;
    static constexpr int DeviceTreesPage = 3;
    static constexpr int MainRow = 0;

    FtpBridgePlugin();
    ~FtpBridgePlugin() override;

    int FTPSetButton(QVBoxLayout *column, int firstPage) override;
    void SelectFTPClientOrServer(QStackedLayout *stack) override;
    void FTPClientConnect(QStackedLayout *stack) override;
    void FTPConnectPage(QStackedLayout *stack) override;
    int WClientOrServerButton(QStackedLayout *stack, int firstRow) override;
    void WClientButton(QStackedLayout *stack) override;
    void FTPSettingButton(QStackedLayout *stack) override;
    void Calldir() override;
    QString CheckFtpFileInfo(QString remotePath) override;
    void FtpDo_Dir(QString remotePath) override;

    void ReSetLayoutSender(QStackedLayout *stack) { pageStack = stack; }
    void SetButtonLayoutSender(QStackedLayout *stack) { buttonStack = stack; }

    // The server's state, for the host's pages.
    void setFtpServerStatusListener(FtpServerStatusListener *listener) override;
    bool ftpServerRunning() const override;
    int ftpServerClients() const override { return int(m_serverClients.size()); }

    // Transfers between local folders and the connected server (remotetransferservice.h).
    void setRemoteTransferListener(RemoteTransferListener *listener) override;
    bool remoteConnected() const override { return connected; }
    quint64 startRemoteTransfer(const RemoteTransferRequest &request) override;
    void pauseRemoteTransfer(quint64 id, bool paused) override;
    void cancelRemoteTransfer(quint64 id) override;
    void suspendRemoteTransfer(quint64 id) override;
    quint64 removeRemoteTemporary(const QString &remotePath) override;
    qint64 remoteFileSize(const QString &remotePath) const override;
    void setRemoteTransfersPending(bool pending) override { m_transfersPending = pending; }
    void setRemoteTreeHost(RemoteTreeHost *host) override { m_treeHost = host; }
    bool remotePathIsFolder(const QString &remotePath) const override;
    bool remoteListingHas(const QString &folder, const QString &name) const override;
    void reconnectRemote() override;

    bool isConnected() const { return connected; }
    // The notice line for events the operator did not ask for (null until the first).
    NoticeLine *notice() const { return m_notice; }
    QString autoStartState() const { return m_autoStartState; }

signals:
    void autoStartChecked();

public slots:
    void Send_Dir(QString chunk);
    void FTPSettingRecevie();
    void FTPClientPage();
    void FTPSettingPage();
    void ConnectFTP();
    void CheckBoxEvent();
    void WFTPPemMain();
    void WFTPSetMain();
    void ConnectCancel();
    void ConnectState();
    void GotoFourthPage();

private:
    void show(int page, int row);
    void startServer();   // started() or startFailed() of the server follows
    void onServerStarted(quint16 port, const QString &encryption);
    void onServerStartFailed(int code, oruftpd::FtpServer::StartFailure failure, quint16 port,
                             const QString &engineMessage);
    void onServerStopped();
    void onServerEntries(const QStringList &entries);
    // The state line's words, kept so that a change of language shows them anew.
    void showServerState(std::function<QString()> text);
    void showConnectButton();
    void showServerControls();
    void toggleLogMode();
    void onAutoStartDecided(bool autoStart);
    void connectClient();
    void disconnectClient();
    void listRemote(const QByteArray &path);
    // Tells the host's trees: a listing by path, a failed one, the connection's state.
    void reportListing(const QByteArray &path);
    void reportFailure(const QByteArray &path);
    void reportState(RemoteTreeState state);
    void onSessionOpened();
    void onSessionFailed(const QString &reason);
    void onSessionSecured(const QString &fingerprint, bool firstUse);
    void onListingDone(const QByteArray &path, bool ok, const QString &reason);
    void onServerClients(const QStringList &addresses);
    // Shows `headline` (and `detail`) in the notice line, in the language of the moment;
    // the same headline again folds.
    void tell(std::function<QString()> headline, std::function<QString()> detail);
    void announceServerStatus();
    void onRecordRead();
    void showRecord();

    QPointer<QStackedLayout> pageStack;
    QPointer<QStackedLayout> buttonStack;
    int pageIndex = 0;
    int buttonRowIndex = 0;

    QPointer<QWidget> selectPage, clientPage, logPage;
    QPointer<QWidget> selectRow, clientRow, serverRow;
    QPointer<QComboBox> addressBox;
    QPointer<QLineEdit> userEdit, passwordEdit;
    QPointer<QLabel> userLabel, passwordLabel;
    QPointer<QLabel> certificateLabel;   // the client page's word on the TLS certificate
    QPointer<QCheckBox> anonymousBox;
    QPointer<QTextEdit> logView;           // the raw protocol lines
    QPointer<QTextEdit> activityView;      // the operator's view of them (shown first)
    QPointer<QStackedWidget> logViews;
    QPointer<QPushButton> logModeButton;
    QPointer<QLabel> serverStateLabel;
    std::function<QString()> m_serverState;
    bool m_serverControlsShown = false;   // the server's state has set the row's button
    QPointer<NoticeLine> m_notice;
    std::function<QString()> m_noticeHeadline, m_noticeDetail;   // what it shows
    QString m_fingerprint;    // the last connection's certificate (empty: in the clear)
    bool m_secured = false;   // the client page's certificate line has been set
    ftpbridge::ServerActivity m_activity;
    bool m_autoStarting = false;   // the start under way is the program's own
    bool m_sessionOpened = false;  // the client session had logged in
    QPointer<QListWidget> userIpList;
    QPointer<QPushButton> connectButton;
    QPointer<QPushButton> ftpDisconnectButton;
    QPointer<QPushButton> wlanFtpButton;
    QPointer<FtpServerStatusLabel> serverStatusLabel;   // on the network settings page
    FtpServerStatusListener *statusListener = nullptr;
    QStringList m_serverClients;
    // The client page's last connections, read at start and kept as they are made.
    ClientRecord m_record;
    QFutureWatcher<ClientRecord> m_recordReader;
    bool connected = false;
    std::unique_ptr<ServerRunner> logHelper;
    std::unique_ptr<AutoStartCheck> m_autoStart;
    QString m_autoStartState;

    // Remote tree: what the listings said; the host's trees show them.
    ftpbridge::RemoteFolders remoteFolders;
    RemoteTreeHost *m_treeHost = nullptr;
    bool m_rootsShown = false;   // the host has put remote roots in (Calldir)
    ftpbridge::ListingCollector listingText;
    std::unique_ptr<ClientSession> session;

    std::unique_ptr<RemoteTransferService> m_transfers;
    bool m_transfersPending = false;   // the host's queue holds remote rows
};

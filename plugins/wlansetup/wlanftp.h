// WLAN settings: scan for access points, join one, and set the address of rausb0.
// Through wpa_supplicant's control socket where it runs (secured networks, saved
// networks, reasons on failure), else through the board's wireless tools (open
// networks only).
#pragma once

#include "addressrecord.h"
#include "plugininterfaces.h"
#include "scanparser.h"
#include "toolrunner.h"
#include "wpacontrol.h"
#include "wpanetworks.h"

#include <QFutureWatcher>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

class MyLineEdit;
class NewPushButton;
class QButtonGroup;
class QLabel;
class QPushButton;
class QTreeWidgetItem;
class QStackedWidget;
class QTabWidget;
class QTreeWidget;
class QVBoxLayout;

class WFTPPlugin : public QObject, public WFTPInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID WFTPInterface_iid)
    Q_INTERFACES(WFTPInterface)
    // Time limits in milliseconds: one tool run, a scan, and joining a network
    // through wpa_supplicant (from the request to the connected event).
    Q_PROPERTY(int scanTimeLimit READ scanTimeLimit WRITE setScanTimeLimit)
    Q_PROPERTY(int toolTimeLimit READ toolTimeLimit WRITE setToolTimeLimit)
    Q_PROPERTY(int joinTimeLimit READ joinTimeLimit WRITE setJoinTimeLimit)
    // Whether the page speaks to wpa_supplicant (else it runs the wireless tools).
    Q_PROPERTY(bool usesSupplicant READ usesSupplicant)

public:
    WFTPPlugin();
    ~WFTPPlugin() override;

    int WFTPmakeButton(QVBoxLayout *column, int firstPage) override;
    void WSettingWidget(QStackedLayout *pageStack) override;
    int SetChangeButton(QStackedLayout *buttonStack, int firstRow) override;

    void SetLayoutSender(QStackedLayout *stack);
    void SetLayButton(QStackedLayout *stack);

    int scanTimeLimit() const { return scanRunner.timeLimit(); }
    void setScanTimeLimit(int ms);
    int toolTimeLimit() const { return joinRunner.timeLimit(); }
    void setToolTimeLimit(int ms);
    int joinTimeLimit() const { return joinTimer.interval(); }
    void setJoinTimeLimit(int ms) { joinTimer.setInterval(ms); }
    bool usesSupplicant() const { return backend == Backend::Supplicant; }

public slots:
    void SettingWLANTabWidget();
    void GotoMain();
    void FuncBackButton();
    void SearchAPPoint();
    void StopSearch();
    void ConnectAPPoint(QTreeWidgetItem *item);
    void APConnection();
    void WriteLineEdit();
    // Fills the "연결" tab: from wpa_supplicant, else from "./iwconfig rausb0".
    void RefreshStatus();

signals:
    void scanFinished();
    void joinFinished();
    void statusUpdated();
    // The address settings were applied; ok when every tool ran and ip2.txt was written.
    void applyFinished(bool ok);
    // The connection to wpa_supplicant's control socket was tried.
    void supplicantOpened(bool ok);

private:
    enum class Backend { Tools, Supplicant };
    // A network being joined through wpa_supplicant.
    struct JoinAttempt
    {
        QByteArray ssid;
        wpa::Security security = wpa::Security::Open;
        bool hidden = false;
        int id = -1;
        bool saved = false;    // a saved network, selected again: not removed on failure
        bool fellBack = false; // WPA3 failed on a transition-mode network, WPA2 tried
        QList<QByteArray> requests; // still to send before SELECT_NETWORK
    };

    void WSetNetWorkTab1page();
    QWidget *buildAddressTab();
    QWidget *buildScanTab();
    QWidget *buildJoinPanel();
    QWidget *buildStatusTab();
    void leavePage();
    void chooseBackend();
    void useTools(const QString &why);
    void showTreeHeader();
    void setScanMessage(const QString &text);
    void setStatusMessage(const QString &text);

    // The written tools path.
    void appendRows(const QList<AccessPoint> &rows);
    void onScanFinished(const QList<wlan::ToolResult> &results);
    void onJoinFinished(const QList<wlan::ToolResult> &results);
    void onStatusFinished(const QList<wlan::ToolResult> &results);
    void showStatus(const QByteArray &iwconfigOutput);

    // wpa_supplicant.
    void onSupplicantOpened(bool ok, const QString &error);
    void onSupplicantEvent(const QByteArray &event);
    void onSupplicantLost(const QString &error);
    void fetchScanResults(bool endsScan);
    void endSupplicantScan(const QString &message);
    void showNetworks();
    void askForNetwork(int row);
    void onJoinConfirmed();
    void closeJoinPanel();
    void showPasswordFor(wpa::Security security);
    void startJoin(JoinAttempt attempt);
    void sendNextJoinRequest();
    void joinSucceeded();
    void joinFailed(const QString &reason);
    void fallBackToWpa2();
    void refreshSupplicantStatus();
    void showSupplicantStatus();
    void showSavedNetworks();
    void forgetNetwork(int id, const QString &name);
    const wpa::SavedNetwork *savedNetwork(const QByteArray &ssid) const;

    // Addresses.
    void onApplyToolsFinished(const QList<wlan::ToolResult> &results);
    void onRecordWritten();
    void applyAddressesAgain();
    QString dhcpClient() const;
    void runDhcp();
    void onDhcpFinished(const QList<wlan::ToolResult> &results);

    int pageIndex = 0;
    int buttonRowIndex = 0;
    QPointer<QStackedLayout> pageStack;
    QPointer<QStackedLayout> buttonStack;
    QPointer<NewPushButton> wlanButton;
    QPointer<QTabWidget> tabWidget;
    QPointer<MyLineEdit> ipEdit, maskEdit, gatewayEdit, dnsEdit, subDnsEdit;
    QPointer<QPushButton> dhcpButton;
    QPointer<QTreeWidget> apTree;
    QPointer<QLabel> scanMessage, addressMessage, statusMessage, supplicantNotice;
    QPointer<QLabel> linkStateLabel, networkLabel, speedLabel, signalLabel, securityLabel, ipLabel;
    QPointer<QWidget> savedBox;
    QPointer<QVBoxLayout> savedRows;
    QPointer<QStackedWidget> scanStack;
    QPointer<QLabel> joinTitle, passwordCaption;
    QPointer<QWidget> otherNetworkBox;
    QPointer<MyLineEdit> networkNameEdit, passwordEdit;
    QPointer<QButtonGroup> securityChoice;
    QString selectedEssid;
    bool haveSelection = false;

    ScanParser scanParser;
    wlan::ToolRunner scanRunner;
    wlan::ToolRunner joinRunner;
    wlan::ToolRunner statusRunner;
    wlan::ToolRunner applyRunner;
    wlan::ToolRunner dhcpRunner;
    AddressSettings pendingSettings;
    std::optional<AddressSettings> appliedSettings; // reapplied after every join
    bool dhcpApplied = false;
    QStringList applyProblems;
    QFutureWatcher<QString> recordWatcher;

    Backend backend = Backend::Tools;
    wpa::Control supplicant;
    QList<wpa::Network> networks;
    QList<wpa::SavedNetwork> saved;
    QMap<QByteArray, QByteArray> linkStatus;
    QMap<QByteArray, QByteArray> signalStatus;
    int selectedRow = -2; // index into networks, -1 "다른 네트워크…", -2 none
    bool supplicantScanning = false;
    QTimer scanTimer;
    std::optional<JoinAttempt> join;
    std::optional<JoinAttempt> pendingJoin; // waiting for its password
    QTimer joinTimer;
};

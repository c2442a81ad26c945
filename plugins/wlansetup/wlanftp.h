// WLAN settings: scan for access points, join one, and set the address of rausb0.
#pragma once

#include "addressrecord.h"
#include "plugininterfaces.h"
#include "scanparser.h"
#include "toolrunner.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>

class MyLineEdit;
class NewPushButton;
class QLabel;
class QTabWidget;
class QTreeWidget;

// The widgets are reached through QPointers and the tools through four runners, one for each kind
// of job, each with its own finish handler taking a list of ToolResult. Those handlers run after
// the call that started the job has returned, so what they need is kept in members, not in locals.
class WFTPPlugin : public QObject, public WFTPInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID WFTPInterface_iid)
    Q_INTERFACES(WFTPInterface)
    // Time limits of one tool run, in milliseconds.
    Q_PROPERTY(int scanTimeLimit READ scanTimeLimit WRITE setScanTimeLimit)
    Q_PROPERTY(int toolTimeLimit READ toolTimeLimit WRITE setToolTimeLimit)

public:
    WFTPPlugin();
    ~WFTPPlugin() override;

    int WFTPmakeButton(QVBoxLayout *column, int firstPage) override;
    void WSettingWidget(QStackedLayout *pageStack) override;
    int SetChangeButton(QStackedLayout *buttonStack, int firstRow) override;

    void SetLayoutSender(QStackedLayout *stack);
    void SetLayButton(QStackedLayout *stack);

    // No copy of the limit is kept here; the property reads and writes the runner's own value, so
    // the two cannot drift apart.
    int scanTimeLimit() const { return scanRunner.timeLimit(); }
    void setScanTimeLimit(int ms) { scanRunner.setTimeLimit(ms); }
    // Answers from joinRunner alone, so setToolTimeLimit() must include that runner or the
    // property would not read back what was set.
    int toolTimeLimit() const { return joinRunner.timeLimit(); }
    void setToolTimeLimit(int ms);

public slots:
    void SettingWLANTabWidget();
    void GotoMain();
    void FuncBackButton();
    void SearchAPPoint();
    void StopSearch();
    void ConnectAPPoint(QTreeWidgetItem *item);
    void APConnection();
    void WriteLineEdit();
    // Runs "./iwconfig rausb0" and fills the "연결" tab from its output.
    void RefreshStatus();

signals:
    void scanFinished();
    void joinFinished();
    void statusUpdated();
    // The address settings were applied; ok when every tool ran and ip2.txt was written.
    void applyFinished(bool ok);

private:
    void WSetNetWorkTab1page();
    QWidget *buildAddressTab();
    QWidget *buildScanTab();
    QWidget *buildStatusTab();
    void leavePage();
    void appendRows(const QList<AccessPoint> &rows);
    void onScanFinished(const QList<wlan::ToolResult> &results);
    void onJoinFinished(const QList<wlan::ToolResult> &results);
    void onStatusFinished(const QList<wlan::ToolResult> &results);
    void onApplyToolsFinished(const QList<wlan::ToolResult> &results);
    // Takes no argument, unlike the tool handlers: the outcome is the QString carried by the
    // future that recordWatcher watches.
    void onRecordWritten();
    void showStatus(const QByteArray &iwconfigOutput);

    int pageIndex = 0;
    int buttonRowIndex = 0;
    // These pointers own nothing and turn null when their widget is destroyed, so test them before
    // use, above all in handlers that run after a tool has ended.
    QPointer<QStackedLayout> pageStack;
    QPointer<QStackedLayout> buttonStack;
    QPointer<NewPushButton> wlanButton;
    QPointer<QTabWidget> tabWidget;
    QPointer<MyLineEdit> ipEdit, maskEdit, gatewayEdit, dnsEdit, subDnsEdit;
    QPointer<QTreeWidget> apTree;
    QPointer<QLabel> scanMessage, addressMessage;
    QPointer<QLabel> linkStateLabel, networkLabel, speedLabel, signalLabel;
    QString selectedEssid;

    // Members are destroyed in reverse order, so the parser, declared before the runners, outlives
    // them. Keep it above scanRunner.
    ScanParser scanParser;
    wlan::ToolRunner scanRunner;
    wlan::ToolRunner joinRunner;
    wlan::ToolRunner statusRunner;
    wlan::ToolRunner applyRunner;
    AddressSettings pendingSettings;
    QStringList applyProblems;
    QFutureWatcher<QString> recordWatcher;
};

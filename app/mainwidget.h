// The appliance's one window: a page stack on top, a button-row stack below.
//
// Pages 0-5 and rows 0-1 are the window's own and have fixed indices; the four
// plug-ins append their pages and rows behind them at the end of construction.
// Every navigation shows one page and one button row.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "ftpserverstatusinterface.h"
#include "languagechoice.h"
#include "remotetransferinterface.h"
#include "transferqueue.h"

#include <memory>

class FTPSetInterface;
class FTPSettingInterface;
class FtpServerStatusLabel;
class QHBoxLayout;
class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QModelIndex;
class QPushButton;
class QStackedLayout;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class ConflictSheet;
class QFrame;
class SetBlueInterface;
class StorageFoldersInterface;
class CopyWorker;
class TouchMessage;
class TranslatorSet;
class TransferDetails;
class TouchQuestion;
class LabelledButton;
class RouteLabel;
class NoticeLine;
class PluginHost;
class StorageCore;
class TransferList;
class TransferListModel;
class TransferQueue;
class UsbDevices;
class DeviceWatch;
class AutoMounter;
class BackupPanel;
class RemoteTree;
class WFTPInterface;
struct DfReport;
struct UsbDevice;

class Widget : public QWidget, public FtpServerStatusListener
{
    Q_OBJECT
public:
    // Host page and row indices; plug-ins rely on them.
    enum Page { HomePage = 0, DeviceSettingsPage, NetworkSettingsPage, DeviceTreesPage,
                TransferPage, UsbDevicesPage };
    enum ButtonRow { MainRow = 0, UsbDeviceRow };

    // The window over the storage engine and the plug-ins main built: it lays out its
    // pages and the loaded plug-ins' pages and rows, shows what the engine reports and
    // forwards taps to it. Both outlive the window.
    Widget(StorageCore &storage, PluginHost &plugins);
    // The same over an engine of its own and the plug-ins loaded from pluginDirectory,
    // or from directoryOf() when it is empty (tests and tools build the window so).
    explicit Widget(const QString &pluginDirectory = QString());
    ~Widget() override;

    // "Plugins" inside programDir when it exists, else programDir itself.
    static QString directoryOf(const QString &programDir);
    // The same for the directory of the running program.
    static QString directoryOf();

    QStackedLayout *pages() const { return pageStack; }
    QStackedLayout *buttonRows() const { return buttonStack; }
    int lastPage() const { return lastPageIndex; }
    int lastButtonRow() const { return lastButtonIndex; }
    CopyWorker *worker() const;
    TransferQueue *queue() const { return transferQueue; }
    // What tells the window that sticks came or went.
    DeviceWatch *deviceWatcher() const { return deviceWatch; }
    // Scans for the sticks now (off the GUI thread), as opening their pages does.
    void scanDevices() { GetUSBInfo(); }
    // The FTP plug-in's transfers (found on its root object when it loads); tests put
    // their own in.
    void setRemoteTransfers(RemoteTransferInterface *remote);

    // Told by the FTP connection plug-in; shown on the home page.
    void ftpServerStatusChanged(bool running, int clients) override;

    // The translators the language buttons switch and the file keeping the choice.
    // Without a call the window uses its own set and LanguageChoice::defaultFilePath().
    void useLanguages(TranslatorSet *translators, const QString &choiceFile);
    // Applies <language> at once (every page retranslates) and saves the choice off
    // the GUI thread; a failed save is told on the device settings page.
    void chooseLanguage(Language language);

public slots:
    void showHomePage();   // home
    void showDeviceSettingsPage();   // device settings
    void showNetworkSettingsPage();   // network settings
    void showDeviceTreesPage();   // device trees, after a fresh device scan
    void showTransferPage();   // transfers
    void USBSettingRecevie();   // USB devices, after a device scan
    void RemoveUSBDevice();     // unmounts the device last shown
    void queueChosenTransfer();      // queues the copy chosen in the two trees
    void GetUSBInformation(QListWidgetItem *item);
    void GetUsbInFileInfo(QTreeWidgetItem *item);
    void DownloadItem(QTreeWidgetItem *item);
    void showRowDetails(const QModelIndex &index);   // shows the touched row's details
    void ListDelete();      // cancels the touched row, or takes an ended one away
    static bool cancelLosesWork(const TransferRow &row);
    void announceQueuedRow(int id);
    void pauseOrResumeQueue();   // pauses or resumes the queue
    void RetryFailed();     // every failed row once more
    void ClearEnded();      // takes finished, skipped and cancelled rows away
    void ShutdownRequested();   // asks first while transfers or FTP clients would be cut off

signals:
    // A device scan has rebuilt the device list and both trees.
    void usbScanFinished();
    // The information of the device last touched is in deviceInfoLabel.
    void usbInformationShown();
    // An unmount requested by "장치제거" has ended, removed or not.
    void usbRemovalEnded(bool removed);
    // The save of a language choice has ended; <error> is empty when it was kept.
    void languageSaved(const QString &error);

private:
    void showPage(int page, int row);
    QWidget *languageSection();
    void markLanguage(Language language);
    void markActivePage(int page);
    // Starts a device scan off the GUI thread; the lists are rebuilt when it ends.
    void GetUSBInfo();
    void applyUsbScan(const QList<UsbDevice> &devices);
    void showUsbInformation(const QString &key, const DfReport &report);
    void finishUsbRemoval(const QString &key, const QString &mountDir, bool ok,
                          const QString &detail);
    void connectDeviceViews(bool connected);
    void showRoute();   // the two chosen places beside "다운로드"
    // The remote path of an item under the remote root; empty when it is none or the
    // FTP plug-in offers no transfers.
    QString remotePathOf(QTreeWidgetItem *item) const;
    void refreshTransferDetails(int id);   // when the row changed is the one shown
    void showTransferDetails(int id);
    void showTransferStatus();
    void askNextDecision();
    int ftpServerClients() const;
    void showDeviceNote(const QString &text);

    QWidget *buildHomePage();
    QWidget *buildDeviceSettingsPage();
    QWidget *buildNetworkSettingsPage();
    QWidget *buildDeviceTreesPage();
    QWidget *buildTransferPage();
    QWidget *USBSettingWidget();
    QWidget *ButtonWidget();
    QWidget *UnderButtonWidget();

    // The engine and plug-ins of the window that builds its own.
    struct OwnParts;
    explicit Widget(std::unique_ptr<OwnParts> own);
    std::unique_ptr<OwnParts> ownParts;

    // Lays out the loaded plug-ins' pages, rows and setting buttons in the fixed order;
    // each one that did not load costs one box.
    void installPlugins(const PluginHost &plugins);
    void reportPluginFailure();

    // Transfer page (page 4): the list shows the queue's rows through its model
    QWidget *transferPage = nullptr;
    TransferListModel *transferModel = nullptr;
    TransferList *transferList = nullptr;
    LabelledButton *transferFirstButton = nullptr;
    LabelledButton *transferRemoveButton = nullptr;
    LabelledButton *transferPauseButton = nullptr;
    LabelledButton *transferLastButton = nullptr;
    TouchQuestion *cancelQuestion = nullptr;
    bool announceNextRow = false;
    NoticeLine *queuedNotice = nullptr;   // what the last "다운로드" queued
    NoticeLine *pluginNotice = nullptr;   // plug-ins that did not load
    int cancelAsked = -1;   // the row the cancel question is about
    QLabel *transferStatus = nullptr;          // the queue in words, above the list
    TransferDetails *transferDetails = nullptr;   // the touched row's details, below the list
    QCheckBox *verifyCheckBox = nullptr;       // read every copy back and compare (on at start)
    ConflictSheet *conflictSheet = nullptr;
    QList<int> decisionsAsked;                 // rows waiting for the sheet, in order
    TouchMessage *transferMessage = nullptr;
    TouchQuestion *shutdownQuestion = nullptr;

    // Plug-ins; null when a plug-in failed to load
    WFTPInterface *wlanInterface = nullptr;
    FTPSetInterface *ftpConnectionInterface = nullptr;
    SetBlueInterface *bluetoothInterface = nullptr;
    FTPSettingInterface *ftpServerSettingsInterface = nullptr;
    RemoteTransferInterface *remoteTransfers = nullptr;  // when the FTP plug-in offers them
    FtpServerStatusInterface *ftpServerStatusSource = nullptr;
    // The plug-ins that are told the mounted sticks after every scan (the FTP server's
    // shared-folder chooser, Bluetooth's receiving stick).
    QList<StorageFoldersInterface *> storageFoldersSinks;

    // Index of the last page in pageStack and of the last row in buttonStack
    int lastPageIndex = UsbDevicesPage;
    int lastButtonIndex = UsbDeviceRow;

    // Layouts
    QVBoxLayout *mainLayout = nullptr;
    QStackedLayout *pageStack = nullptr;
    QStackedLayout *buttonStack = nullptr;

    // Main button row (row 0)
    QWidget *mainRow = nullptr;
    QHBoxLayout *mainRowLayout = nullptr;
    QPushButton *homeButton = nullptr;
    QPushButton *deviceSettingsButton = nullptr;
    QPushButton *networkSettingsButton = nullptr;
    QPushButton *deviceTreesButton = nullptr;
    QPushButton *transfersButton = nullptr;
    QPushButton *shutdownButton = nullptr;

    // USB device row (row 1)
    QWidget *usbRow = nullptr;
    QHBoxLayout *usbRowLayout = nullptr;
    QPushButton *usbMainButton = nullptr;
    QPushButton *removeDeviceButton = nullptr;
    QPushButton *usbCancelButton = nullptr;

    // Pages 0, 1, 2, 3 and 5
    QWidget *homePage = nullptr;
    QLabel *homePicture = nullptr;
    FtpServerStatusLabel *ftpServerStatus = nullptr;
    QWidget *deviceSettingsPage = nullptr;
    QVBoxLayout *deviceSettingsColumn = nullptr;
    QLabel *deviceSettingsTitle = nullptr;
    QPushButton *usbSettingButton = nullptr;
    QLabel *languageTitle = nullptr;
    QPushButton *koreanButton = nullptr;
    QPushButton *englishButton = nullptr;
    QLabel *languageNote = nullptr;   // a failed save of the choice, in words
    QWidget *networkSettingsPage = nullptr;
    QVBoxLayout *networkSettingsColumn = nullptr;
    QLabel *networkSettingsTitle = nullptr;
    QWidget *deviceTreesPage = nullptr;
    QVBoxLayout *deviceTreesLayout = nullptr;
    QHBoxLayout *downloadRowLayout = nullptr;
    QTreeWidget *receiveTree = nullptr;
    QTreeWidget *sendTree = nullptr;
    // The remote items of both trees, built from what the FTP connection plug-in reports.
    std::unique_ptr<RemoteTree> remoteTree;
    QTreeWidgetItem *receivePlaceholder = nullptr;
    QTreeWidgetItem *sendPlaceholder = nullptr;
    QPushButton *downloadButton = nullptr;
    RouteLabel *routeLabel = nullptr;
    QWidget *usbDevicesPage = nullptr;
    QVBoxLayout *usbDevicesLayout = nullptr;
    QLabel *usbDevicesTitle = nullptr;
    QListWidget *deviceList = nullptr;
    QLabel *deviceInfoLabel = nullptr;
    BackupPanel *backupPanel = nullptr;   // "백업" and where to

    // USB state: devices, mount directories, listed folders, scan and removal steps
    UsbDevices *usbDevices = nullptr;
    DeviceWatch *deviceWatch = nullptr;   // kernel device events and mount table
    AutoMounter *autoMounter = nullptr;   // mounts the sticks nobody else mounts

    // Transfer state: the two selections and the queue with its copy worker
    // A touch replaces the side's choice, local or remote: a remote touch empties the
    // local path and the reverse, so "다운로드" never takes a stale one.
    QString receivePath;
    QString sendPath;
    QString receiveRemotePath;   // remote item last touched above, if that was the last touch
    QString sendRemotePath;
    bool sendRemoteFolder = false;
    TransferQueue *transferQueue = nullptr;
    QList<KnownDevice> knownDevices;   // mounted sticks of the last scan

    // The language buttons' translators: main's, or the window's own
    std::unique_ptr<TranslatorSet> ownTranslators;
    TranslatorSet *translators = nullptr;
    QString languageFile;
};

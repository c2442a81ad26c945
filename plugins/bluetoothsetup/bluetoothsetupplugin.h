// The Bluetooth settings screens: device list, search, registered devices and PIN
// entry, each with its own button row, driving BlueZ over the system bus (power,
// discovery, pairing with filehub's own agent, trusting and removing devices), and the
// files that paired phones push through obexd, received onto the stick chosen on the
// device list page. Without bluetoothd the pages say so and their buttons are off.
// With a reception listener (the host's transfer queue) every push that passes the
// checks of sender and stick is offered to it: the host answers it, counts it in its
// free-space ledger and lists it; the device page's list shows the same pushes.
#pragma once

#include "plugininterfaces.h"
#include "receptioninterface.h"
#include "storagefoldersinterface.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStackedLayout>

#include <memory>

class BluezClient;
class MyLineEdit;
class NewPushButton;
class ObexReceiver;
class PairingPrompt;
class PushList;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QThread;
class QVBoxLayout;
class QWidget;
struct ObexPush;
struct PairingRequest;

class BluetoothSetupPlugin : public QObject,
                             public SetBlueInterface,
                             public StorageFoldersInterface,
                             public ReceptionSourceInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID SetBlueInterface_iid)
    Q_INTERFACES(SetBlueInterface StorageFoldersInterface ReceptionSourceInterface)

public:
    explicit BluetoothSetupPlugin(QObject *parent = nullptr);
    ~BluetoothSetupPlugin() override;

    int BlueSetButton(QVBoxLayout *column, int firstPage) override;
    void SetBlueWidget(QStackedLayout *pageStack) override;
    void SetNewBlueWidget(QStackedLayout *pageStack) override;
    void RegisterBlueWidget(QStackedLayout *pageStack) override;
    void PinCodeWidget(QStackedLayout *pageStack) override;
    int SetBluetoothButton(QStackedLayout *buttonStack, int firstRow) override;
    void SetBlueNewButton(QStackedLayout *buttonStack) override;
    void SetBlueRegisterButton(QStackedLayout *buttonStack) override;
    void SetBluePinButton(QStackedLayout *buttonStack) override;

    // The mount folders of the sticks found, offered as "받을 위치".
    void setStorageFolders(const QStringList &mountDirs) override;

    // Pushes as rows of the host's transfer list, decided by the host.
    void setReceptionListener(ReceptionListener *listener) override;
    void answerIncoming(quint64 id, bool accepted, const QString &refusal) override;
    void cancelIncoming(quint64 id) override;
    // How long an offered push waits for the host's answer before it is refused.
    void setHostAnswerLimit(int ms);

public slots:
    void SetBluePage();
    void SetNewBluePage();
    void RegisterBluePage();
    void PinCodePage();
    void GotoMain();
    void BackKey();
    void Use4Blue();
    void ReSearch();
    void NewSearch();

private:
    void SetLayoutSender(QStackedLayout *stack) { pageStack = stack; }
    void SetButtonLayoutSender(QStackedLayout *stack) { buttonStack = stack; }
    // Shows page `page` and button row `row` of the host's two stacks.
    void show(int page, int row);
    QPushButton *addButton(QWidget *row, const char *text, const QString &icon);
    QPushButton *addMainButton(QWidget *row);
    QWidget *newButtonRow(const QString &name);
    QLabel *addStatusLabel(QVBoxLayout *page);

    // Bluetooth actions behind the buttons.
    void startBluetooth();
    void toggleDiscovery();
    void registerSelected();
    void connectPin();
    void connectRegistered();
    void removeRegistered();
    void chooseFolder(int index);
    void onRequest(const PairingRequest &request);
    void onPairingFinished(const QString &path, bool ok, const QString &error);
    void onPush(const ObexPush &push);
    void onOffered(const ObexPush &push, const QString &folder);
    void answerPrompt(bool yes);

    // The screens follow BlueZ.
    void refresh();
    void refreshLists();
    void refreshButtons();
    void refreshDetails();
    void refreshReceiving();
    void setMessage(const QString &text);
    void sendTrustedSenders();
    QString deviceName(const QString &path) const;
    static QString selectedPath(const QListWidget *list);
    PairingPrompt *prompt();

    int pageIndex = -1;
    int buttonRowIndex = -1;
    QPointer<QStackedLayout> pageStack;
    QPointer<QStackedLayout> buttonStack;

    // Owned by the host's widget tree once added; the window may go first.
    QPointer<NewPushButton> blueButton;
    QPointer<QPushButton> registerButton;
    QPointer<QPushButton> useBluetoothButton;
    QPointer<QPushButton> reSearchButton;
    QPointer<QPushButton> newSearchButton;
    QPointer<QPushButton> searchConnectButton;
    QPointer<QPushButton> registeredConnectButton;
    QPointer<QPushButton> pinConnectButton;
    QPointer<QPushButton> deleteButton;
    QPointer<MyLineEdit> pinEdit;
    QPointer<QListWidget> deviceList;
    QPointer<QListWidget> searchList;
    QPointer<QListWidget> registeredList;
    QPointer<QLabel> searchTitle;
    QPointer<QLabel> searchDetail;
    QPointer<QLabel> registeredDetail;
    QPointer<QLabel> receiveLabel;
    QPointer<QComboBox> folderBox;
    QPointer<PushList> pushList;
    QList<QPointer<QLabel>> statusLabels;
    QPointer<PairingPrompt> pairingPrompt;

    int bluetoothOn = 0;
    int reSearchOn = 0;
    int newSearchOn = 0;

    BluezClient *bluez = nullptr;
    // The receiving engine does its disk work on a thread of its own.
    std::unique_ptr<QThread> receiveThread;
    ObexReceiver *receiver = nullptr;
    bool receivingAvailable = false;
    QStringList storageFolders;
    QString receivingFolder;
    ReceptionListener *receptionListener = nullptr;
    QMetaObject::Connection listenerGone;
    QSet<quint64> hostKnows; // offered to the listener and not ended for it yet

    QString message;          // the last result, in words
    QString pairingDevice;    // the device the PIN page pairs
    QString offeredPin;       // typed before bluetoothd asked for it
    bool pairing = false;
};

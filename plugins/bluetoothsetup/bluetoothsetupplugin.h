// The Bluetooth settings screens: device list, search, registered devices and PIN
// entry, each with its own button row. A screen shell: it drives no Bluetooth stack.
#pragma once

#include "plugininterfaces.h"

#include <QObject>
#include <QPointer>
#include <QStackedLayout>

class MyLineEdit;
class NewPushButton;
class QPushButton;
class QVBoxLayout;
class QWidget;

class BluetoothSetupPlugin : public QObject, public SetBlueInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID SetBlueInterface_iid)
    Q_INTERFACES(SetBlueInterface)

public:
    explicit BluetoothSetupPlugin(QObject *parent = nullptr);

    int BlueSetButton(QVBoxLayout *column, int firstPage) override;
    void SetBlueWidget(QStackedLayout *pageStack) override;
    void SetNewBlueWidget(QStackedLayout *pageStack) override;
    void RegisterBlueWidget(QStackedLayout *pageStack) override;
    void PinCodeWidget(QStackedLayout *pageStack) override;
    int SetBluetoothButton(QStackedLayout *buttonStack, int firstRow) override;
    void SetBlueNewButton(QStackedLayout *buttonStack) override;
    void SetBlueRegisterButton(QStackedLayout *buttonStack) override;
    void SetBluePinButton(QStackedLayout *buttonStack) override;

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
    QPushButton *addButton(QWidget *row, const QString &text, const QString &icon);
    QPushButton *addMainButton(QWidget *row);
    QWidget *newButtonRow(const QString &name);

    int pageIndex = -1;
    int buttonRowIndex = -1;
    QPointer<QStackedLayout> pageStack;
    QPointer<QStackedLayout> buttonStack;

    // Owned by the host's widget tree once added.
    NewPushButton *blueButton = nullptr;
    QPushButton *registerButton = nullptr;
    QPushButton *useBluetoothButton = nullptr;
    QPushButton *reSearchButton = nullptr;
    QPushButton *newSearchButton = nullptr;
    MyLineEdit *pinEdit = nullptr;

    int bluetoothOn = 0;
    int reSearchOn = 0;
    int newSearchOn = 0;
};

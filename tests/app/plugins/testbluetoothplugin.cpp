// Test-only Bluetooth plug-in: four pages, four rows, "Bluetooth Setting".
#include "placeholders.h"
#include "plugininterfaces.h"

#include <QObject>

// The order of calls matters. SetBlueWidget() stores the page stack that the row builders need,
// SetBluetoothButton() stores the button stack and first row, and BlueSetButton() must follow both
// because its click handler copies all three values.
class TestBluetoothPlugin : public QObject, public SetBlueInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID SetBlueInterface_iid)
    Q_INTERFACES(SetBlueInterface)
public:
    int BlueSetButton(QVBoxLayout *column, int firstPage) override
    {
        placeholder::addSettingButton(column, QStringLiteral("Bluetooth Setting"),
                                      QStringLiteral("bluetoothSettingButton"), m_pages,
                                      firstPage, m_rows, m_firstRow);
        // The index of the last of the four pages, not the next free one: pages starting at 5 take
        // 5 to 8, and 8 is returned.
        return firstPage + 3;
    }
    void SetBlueWidget(QStackedLayout *pageStack) override
    {
        m_pages = pageStack;
        placeholder::addPage(pageStack, QStringLiteral("bluetoothDevicesPage"));
    }
    void SetNewBlueWidget(QStackedLayout *pageStack) override
    {
        // Pages are appended, so the order of these calls decides the index: called second, this
        // page sits at firstPage + 1.
        placeholder::addPage(pageStack, QStringLiteral("bluetoothSearchPage"));
    }
    void RegisterBlueWidget(QStackedLayout *pageStack) override
    {
        placeholder::addPage(pageStack, QStringLiteral("bluetoothRegisteredPage"));
    }
    void PinCodeWidget(QStackedLayout *pageStack) override
    {
        placeholder::addPage(pageStack, QStringLiteral("bluetoothPinPage"));
    }
    int SetBluetoothButton(QStackedLayout *buttonStack, int firstRow) override
    {
        m_rows = buttonStack;
        m_firstRow = firstRow;
        placeholder::addRow(buttonStack, QStringLiteral("bluetoothDevicesRow"), m_pages);
        // Also a last index: rows starting at 2 take 2 to 5, and 5 is returned.
        return firstRow + 3;
    }
    void SetBlueNewButton(QStackedLayout *buttonStack) override
    {
        placeholder::addRow(buttonStack, QStringLiteral("bluetoothSearchRow"), m_pages);
    }
    void SetBlueRegisterButton(QStackedLayout *buttonStack) override
    {
        placeholder::addRow(buttonStack, QStringLiteral("bluetoothRegisteredRow"), m_pages);
    }
    void SetBluePinButton(QStackedLayout *buttonStack) override
    {
        placeholder::addRow(buttonStack, QStringLiteral("bluetoothPinRow"), m_pages);
    }

private:
    QStackedLayout *m_pages = nullptr;
    QStackedLayout *m_rows = nullptr;
    // Matches no row until SetBluetoothButton() runs; QStackedLayout ignores an index without a
    // widget.
    int m_firstRow = -1;
};

#include "testbluetoothplugin.moc"

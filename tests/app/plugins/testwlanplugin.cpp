// Test-only WLAN plug-in: one page, one row, "Wireless-LAN Setting".
#include "placeholders.h"
#include "plugininterfaces.h"

#include <QObject>

// WSettingWidget() supplies the page stack for the row, and SetChangeButton() the button stack and
// first row. WFTPmakeButton() comes last, since it hands all of them by value to the click
// handler.
class TestWlanPlugin : public QObject, public WFTPInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID WFTPInterface_iid)
    Q_INTERFACES(WFTPInterface)
public:
    int WFTPmakeButton(QVBoxLayout *column, int firstPage) override
    {
        placeholder::addSettingButton(column, QStringLiteral("Wireless-LAN Setting"),
                                      QStringLiteral("wlanSettingButton"), m_pages, firstPage,
                                      m_rows, m_firstRow);
        // The last page index used, equal to the first as there is one page; the same holds for
        // the row index from SetChangeButton().
        return firstPage;
    }
    void WSettingWidget(QStackedLayout *pageStack) override
    {
        m_pages = pageStack;
        placeholder::addPage(pageStack, QStringLiteral("wlanPage"));
    }
    int SetChangeButton(QStackedLayout *buttonStack, int firstRow) override
    {
        m_rows = buttonStack;
        m_firstRow = firstRow;
        placeholder::addRow(buttonStack, QStringLiteral("wlanRow"), m_pages);
        return firstRow;
    }

private:
    QStackedLayout *m_pages = nullptr;
    QStackedLayout *m_rows = nullptr;
    int m_firstRow = -1;
};

#include "testwlanplugin.moc"

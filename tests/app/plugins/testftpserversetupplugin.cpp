// Test-only FTP server settings plug-in: one page, one row, "FTP Server Setting".
#include "placeholders.h"
#include "plugininterfaces.h"

#include <QObject>

// FTPServerConnect() and then WServerButton() must run before FTPSettingButton(), because the
// button's click handler copies the stacks and first row when it is created.
class TestFtpServerSetupPlugin : public QObject, public FTPSettingInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID FTPSettingInterface_iid)
    Q_INTERFACES(FTPSettingInterface)
public:
    int FTPSettingButton(QVBoxLayout *column, int firstPage) override
    {
        placeholder::addSettingButton(column, QStringLiteral("FTP Server Setting"),
                                      QStringLiteral("ftpServerSettingButton"), m_pages,
                                      firstPage, m_rows, m_firstRow);
        // With a single page the first index is also the last one used, so 7 comes back as 7.
        return firstPage;
    }
    void FTPServerConnect(QStackedLayout *pageStack) override
    {
        m_pages = pageStack;
        placeholder::addPage(pageStack, QStringLiteral("ftpServerSettingsPage"));
    }
    int WServerButton(QStackedLayout *buttonStack, int firstRow) override
    {
        m_rows = buttonStack;
        m_firstRow = firstRow;
        // Passes m_pages to the row's "Main" button, which is why the page has to be added first.
        placeholder::addRow(buttonStack, QStringLiteral("ftpServerSettingsRow"), m_pages);
        return firstRow;
    }

private:
    QStackedLayout *m_pages = nullptr;
    QStackedLayout *m_rows = nullptr;
    int m_firstRow = -1;
};

#include "testftpserversetupplugin.moc"

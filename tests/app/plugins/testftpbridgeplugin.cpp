// Test-only FTP connection plug-in: three pages, three rows, "Wireless-LAN FTP",
// and (put in by the host) one empty remote top-level item in each device tree. Its FTP server "has" as many
// clients as the environment variable TEST_FTP_SERVER_CLIENTS says.
#include "ftpserverstatusinterface.h"
#include "placeholders.h"
#include "plugininterfaces.h"
#include "remotetransferinterface.h"

#include <QObject>

class TestFtpBridgePlugin : public QObject, public FTPSetInterface, public FtpServerStatusInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID FTPSetInterface_iid)
    Q_INTERFACES(FTPSetInterface FtpServerStatusInterface)
public:
    // Reports the current state once, during this call, and does not keep the listener. A later
    // change of the variable is therefore not announced, and a null listener is ignored.
    void setFtpServerStatusListener(FtpServerStatusListener *listener) override
    {
        if (listener)
            listener->ftpServerStatusChanged(ftpServerRunning(), ftpServerClients());
    }
    // Derived from the client count, so 2 clients read as running and 0 as stopped.
    bool ftpServerRunning() const override { return ftpServerClients() > 0; }
    // Read afresh each time, so a test can change it while the plug-in is loaded. An unset or
    // non-numeric value gives 0.
    int ftpServerClients() const override { return qEnvironmentVariableIntValue("TEST_FTP_SERVER_CLIENTS"); }

    int FTPSetButton(QVBoxLayout *column, int firstPage) override
    {
        placeholder::addSettingButton(column, QStringLiteral("Wireless-LAN FTP"),
                                      QStringLiteral("ftpConnectionSettingButton"), m_pages,
                                      firstPage, m_rows, m_firstRow);
        return firstPage + 2;
    }
    void SelectFTPClientOrServer(QStackedLayout *pageStack) override
    {
        m_pages = pageStack;
        placeholder::addPage(pageStack, QStringLiteral("ftpModePage"));
    }
    void FTPClientConnect(QStackedLayout *pageStack) override
    {
        placeholder::addPage(pageStack, QStringLiteral("ftpClientPage"));
    }
    void FTPConnectPage(QStackedLayout *pageStack) override
    {
        placeholder::addPage(pageStack, QStringLiteral("ftpServerPage"));
    }
    int WClientOrServerButton(QStackedLayout *buttonStack, int firstRow) override
    {
        m_rows = buttonStack;
        m_firstRow = firstRow;
        placeholder::addRow(buttonStack, QStringLiteral("ftpModeRow"), m_pages);
        return firstRow + 2;
    }
    void WClientButton(QStackedLayout *buttonStack) override
    {
        placeholder::addRow(buttonStack, QStringLiteral("ftpClientRow"), m_pages);
    }
    void FTPSettingButton(QStackedLayout *buttonStack) override
    {
        placeholder::addRow(buttonStack, QStringLiteral("ftpServerRow"), m_pages);
    }
    void Calldir() override {}
    QString CheckFtpFileInfo(QString) override { return QString(); }
    void FtpDo_Dir(QString) override {}

private:
    QStackedLayout *m_pages = nullptr;
    QStackedLayout *m_rows = nullptr;
    int m_firstRow = -1;
};

#include "testftpbridgeplugin.moc"

// FTP server settings: the account, the two switches and the shared folder that the
// built-in FTP server reads from its login database, and the server's port, session
// table, encryption and passive ports that it reads from oruftpserver.conf.
#pragma once

#include "logindatabase.h"
#include "plugininterfaces.h"
#include "serverconfigfile.h"
#include "storagefoldersinterface.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class DirDialog;
class MyLineEdit;
class NewPushButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class FtpServerSetupPlugin : public QObject, public FTPSettingInterface, public StorageFoldersInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID FTPSettingInterface_iid)
    Q_INTERFACES(FTPSettingInterface StorageFoldersInterface)
    // Where the directory chooser starts; the storage devices are mounted there.
    Q_PROPERTY(QString shareRoot MEMBER shareRoot)

public:
    FtpServerSetupPlugin();
    ~FtpServerSetupPlugin() override;

    int FTPSettingButton(QVBoxLayout *column, int firstPage) override;
    void FTPServerConnect(QStackedLayout *pageStack) override;
    int WServerButton(QStackedLayout *buttonStack, int firstRow) override;

    // The sticks' mount folders, offered by the shared-folder chooser beside shareRoot.
    // An open chooser follows at once.
    void setStorageFolders(const QStringList &mountDirs) override;

    void FTPSettingLayoutSender(QStackedLayout *stack);
    void FTPSettingButtonLayoutSender(QStackedLayout *stack);

public slots:
    void FTPSettingPage();
    void WFTPPemMain();
    void WFTPSetMain();
    void SetConnectWrite();
    void CheckBoxAnonymity();
    void AutoConnectFunc();
    void DirSearch();
    void DirDelect();
    void itemValue(QTreeWidgetItem *item);

signals:
    // The stored login database has been read back into the page (or was absent).
    void loaded();
    // A register has ended; on failure the reason is shown on the page.
    void writeFinished(bool ok);

private:
    struct Folder
    {
        QString name;
        QString path;
    };
    struct WriteOutcome
    {
        LoginDatabase::WriteResult result;
        LoginRecord record;
        ServerSettings settings;
        QString fingerprint;        // of the certificate (SHA-256), when encryption is on
        QString sha1Fingerprint;
        OperatorText fingerprintError;
    };
    struct ReadOutcome
    {
        bool present = false;
        OperatorText error;
        LoginRecord record;
        ServerSettings settings = ServerSettings::defaults();
        QString fingerprint;
        QString sha1Fingerprint;
        OperatorText fingerprintError;
        int portTaken = 0;   // the port in force, when another program holds it
    };
    struct Fingerprint
    {
        QString sha256;
        QString sha1;
        OperatorText error;   // why there is none
    };
    struct DeleteLater
    {
        void operator()(QObject *object) const { object->deleteLater(); }
    };

    QWidget *buildPage();
    QWidget *buildAccountTab();
    QWidget *buildFolderTab();
    QWidget *buildServerTab();
    void showServerSettings(const ServerSettings &settings);
    // The settings as the fields give them; empty `error` when they are usable.
    ServerSettings serverSettingsOnPage(QString *error) const;
    void showEncryptionMeaning();
    void showFingerprint(const QString &fingerprint, const QString &sha1, const OperatorText &error);
    void showFingerprintTexts();
    void addFolderRow(const Folder &folder);
    // The status line below the tabs; <text> is asked again when the language changes.
    void showStatus(std::function<QString()> text);
    void showStatus(const OperatorText &text);
    // Another program holds the port in force: said whenever the page opens.
    void showPortWarning();
    void onDirDialogFinished(int result);
    void onWriteFinished();
    void onReadFinished();

    int pageIndex = 0;
    int buttonRowIndex = 0;
    QPointer<QStackedLayout> pageStack;
    QPointer<QStackedLayout> buttonStack;
    QPointer<NewPushButton> settingButton;
    QPointer<MyLineEdit> userEdit;
    QPointer<MyLineEdit> passwordEdit;
    QPointer<QLabel> userLabel;
    QPointer<QLabel> passwordLabel;
    QPointer<QCheckBox> anonymousBox;
    QPointer<QCheckBox> autoConnectBox;
    QPointer<QTreeWidget> folderTree;
    QPointer<QPushButton> registerButton;
    QPointer<QLabel> statusLabel;
    QPointer<MyLineEdit> portEdit;
    QPointer<MyLineEdit> tableEdit;
    QPointer<MyLineEdit> passiveFirstEdit;
    QPointer<MyLineEdit> passiveLastEdit;
    QPointer<QButtonGroup> encryptionGroup;
    QPointer<QLabel> encryptionHint;
    QPointer<QLabel> fingerprintLabel;
    QPointer<QLabel> sha1FingerprintLabel;
    ServerSettings storedSettings = ServerSettings::defaults(); // what the server reads now
    int portTaken = 0;     // the port in force, when another program holds it
    std::function<QString()> statusText;   // what the status line says, in any language
    Fingerprint shownFingerprint;
    std::optional<Folder> lastAddedFolder;
    int selectedRow = -1;

    QString shareRoot = QStringLiteral("/mnt");
    QStringList storageFolders;
    LoginRecord stored; // what the file held when last read or written
    std::unique_ptr<DirDialog, DeleteLater> dirDialog;
    QFutureWatcher<WriteOutcome> writeWatcher;
    QFutureWatcher<ReadOutcome> readWatcher;
};

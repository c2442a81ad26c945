// The four interfaces between the main window and its plug-ins.
//
// Contract: a page operation appends one page to the page stack; the first row
// operation receives the index its row gets and returns the plug-in's last row
// index; the column operation adds the plug-in's setting button, receives the
// plug-in's first page index and returns its last page index. The host calls the
// operations in the order they are declared here.
#pragma once

#include <QtPlugin>
#include <QString>

class QStackedLayout;
class QVBoxLayout;

// WLAN settings.
class WFTPInterface
{
public:
    virtual ~WFTPInterface() {}
    virtual int WFTPmakeButton(QVBoxLayout *column, int firstPage) = 0;
    virtual void WSettingWidget(QStackedLayout *pageStack) = 0;
    virtual int SetChangeButton(QStackedLayout *buttonStack, int firstRow) = 0;
};

// FTP connection: server and client modes, and the remote tree in the device trees.
// Remote entries are named by their remote path; the host builds the remote items and
// the plug-in reports listings to it (RemoteTreeHost, remotetransferinterface.h).
class FTPSetInterface
{
public:
    virtual ~FTPSetInterface() {}
    virtual int FTPSetButton(QVBoxLayout *column, int firstPage) = 0;
    virtual void SelectFTPClientOrServer(QStackedLayout *pageStack) = 0;
    virtual void FTPClientConnect(QStackedLayout *pageStack) = 0;
    virtual void FTPConnectPage(QStackedLayout *pageStack) = 0;
    virtual int WClientOrServerButton(QStackedLayout *buttonStack, int firstRow) = 0;
    virtual void WClientButton(QStackedLayout *buttonStack) = 0;
    virtual void FTPSettingButton(QStackedLayout *buttonStack) = 0;
    // The host has put fresh remote roots into its trees (after every device scan): the
    // plug-in reports the connection's state and, while connected, the root folder's
    // listing to the host's RemoteTreeHost.
    virtual void Calldir() = 0;
    // "folder" or "file" for a remote path as the listing said, "" when not listed.
    virtual QString CheckFtpFileInfo(QString remotePath) = 0;
    // A remote folder item was touched: its listing is reported to the RemoteTreeHost
    // (at once when known, else once fetched; a failure when it cannot be listed).
    virtual void FtpDo_Dir(QString remotePath) = 0;
};

// FTP server settings.
class FTPSettingInterface
{
public:
    virtual ~FTPSettingInterface() {}
    virtual int FTPSettingButton(QVBoxLayout *column, int firstPage) = 0;
    virtual void FTPServerConnect(QStackedLayout *pageStack) = 0;
    virtual int WServerButton(QStackedLayout *buttonStack, int firstRow) = 0;
};

// Bluetooth settings.
class SetBlueInterface
{
public:
    virtual ~SetBlueInterface() {}
    virtual int BlueSetButton(QVBoxLayout *column, int firstPage) = 0;
    virtual void SetBlueWidget(QStackedLayout *pageStack) = 0;
    virtual void SetNewBlueWidget(QStackedLayout *pageStack) = 0;
    virtual void RegisterBlueWidget(QStackedLayout *pageStack) = 0;
    virtual void PinCodeWidget(QStackedLayout *pageStack) = 0;
    virtual int SetBluetoothButton(QStackedLayout *buttonStack, int firstRow) = 0;
    virtual void SetBlueNewButton(QStackedLayout *buttonStack) = 0;
    virtual void SetBlueRegisterButton(QStackedLayout *buttonStack) = 0;
    virtual void SetBluePinButton(QStackedLayout *buttonStack) = 0;
};

#define WFTPInterface_iid "NALO.Pem.WFTPInterface/1.0"
#define FTPSetInterface_iid "com.quillmark.Plugin.FileInterface/2.0"
#define FTPSettingInterface_iid "NALO.Oru.FTPSettingInterface/1.0"
#define SetBlueInterface_iid "NALO.Pem.SetBlueInterface/1.0"

Q_DECLARE_INTERFACE(WFTPInterface, WFTPInterface_iid)
Q_DECLARE_INTERFACE(FTPSetInterface, FTPSetInterface_iid)
Q_DECLARE_INTERFACE(FTPSettingInterface, FTPSettingInterface_iid)
Q_DECLARE_INTERFACE(SetBlueInterface, SetBlueInterface_iid)

// Whether the appliance's FTP server is running and how many clients it serves.
//
// The FTP connection plug-in implements this beside FTPSetInterface; the host finds it
// with qobject_cast and runs without it (then it shows no server state). Calls are made
// on the GUI thread; the listener is told on the GUI thread whenever the state changes.
#pragma once

#include <QtPlugin>

class FtpServerStatusListener
{
public:
    virtual ~FtpServerStatusListener() {}
    // running: the server accepts logins; clients: the sessions now connected.
    virtual void ftpServerStatusChanged(bool running, int clients) = 0;
};

class FtpServerStatusInterface
{
public:
    virtual ~FtpServerStatusInterface() {}
    // The listener is told the current state at once, then every change; nullptr stops it.
    virtual void setFtpServerStatusListener(FtpServerStatusListener *listener) = 0;
    virtual bool ftpServerRunning() const = 0;
    virtual int ftpServerClients() const = 0;
};

#define FtpServerStatusInterface_iid "filehub.FtpServerStatusInterface/1.0"
Q_DECLARE_INTERFACE(FtpServerStatusInterface, FtpServerStatusInterface_iid)

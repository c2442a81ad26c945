// The mount folders of the USB sticks that the host's last device scan found.
//
// The FTP server settings plug-in implements this beside FTPSettingInterface, so that
// its shared-folder chooser offers the sticks; the host finds it with qobject_cast,
// runs without it, and calls it on the GUI thread after every device scan, also the
// scans that sticks plugged in, pulled out, mounted or unmounted start by themselves:
// a chooser that is open can bring its list up to date there.
#pragma once

#include <QStringList>
#include <QtPlugin>

class StorageFoldersInterface
{
public:
    virtual ~StorageFoldersInterface() {}
    virtual void setStorageFolders(const QStringList &mountDirs) = 0;
};

#define StorageFoldersInterface_iid "filehub.StorageFoldersInterface/1.0"
Q_DECLARE_INTERFACE(StorageFoldersInterface, StorageFoldersInterface_iid)

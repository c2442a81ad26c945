// The USB sticks as the window knows them: the devices of the last scan, their mount
// directories, the folders each tree has listed, and the scan / information /
// unmount steps, each run off the GUI thread. The window shows what the signals say.
#pragma once

#include "dfreport.h"
#include "usbscan.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class UsbDevices : public QObject
{
    Q_OBJECT
public:
    explicit UsbDevices(QObject *parent = nullptr);

    // Starts a scan; a request during a scan gets a fresh scan once it ends.
    void scan();
    bool scanning() const { return m_scanBusy; }

    // Device key -> mount directory; kept across scans (a gone device keeps its entry).
    const QHash<QString, QString> &mountPoints() const { return m_mountPoints; }
    QString nodeOf(const QString &key) const { return m_nodes.value(key); }
    // The devices of the last scan, and one of them by key (null when it is not there).
    const QList<UsbDevice> &devices() const { return m_devices; }
    const UsbDevice *deviceOf(const QString &key) const;
    // Folders listed in the receiving and the sending tree (value "1").
    QHash<QString, QString> &listedReceiveDirs() { return m_listedReceiveDirs; }
    QHash<QString, QString> &listedSendDirs() { return m_listedSendDirs; }
    void forgetListedDirs();

    // Reads df for the device; false when a request is still running or the key is unknown.
    bool showInformation(const QString &key);
    // The device last shown and what df said about it.
    QString lastShownKey() const { return m_lastShownKey; }
    QString lastMountPoint() const { return m_lastMountPoint; }
    QStringList capacityTexts() const { return m_capacityTexts; }

    // Unmounts the device last shown; false when there is none or a removal runs.
    bool removeLastShown();
    bool removing() const { return m_removalBusy; }

signals:
    void scanned(const QList<UsbDevice> &devices);
    // report is invalid when the device is not mounted.
    void informationReady(const QString &key, const DfReport &report);
    // The unmount is about to run: nothing may start on mountDir from now on.
    void removalStarting(const QString &mountDir);
    void removalEnded(const QString &key, const QString &mountDir, bool ok, const QString &detail);

private:
    void startScan();

    QList<UsbDevice> m_devices;
    QHash<QString, QString> m_nodes;         // device key -> partition node
    QHash<QString, QString> m_mountPoints;   // device key -> mount directory
    QHash<QString, QString> m_listedReceiveDirs;
    QHash<QString, QString> m_listedSendDirs;
    QString m_lastShownKey;
    QString m_lastMountPoint;
    QStringList m_capacityTexts;
    bool m_infoBusy = false;
    bool m_scanBusy = false;
    bool m_rescanWanted = false;
    bool m_removalBusy = false;
};

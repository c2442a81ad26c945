#include "usbdevices.h"

#include "automount.h"
#include "background.h"
#include "safeeject.h"
#include "storagelog.h"

UsbDevices::UsbDevices(QObject *parent)
    : QObject(parent)
{
}

void UsbDevices::scan()
{
    // Emptied at once, so showInformation refuses every key until the new scan has delivered.
    m_nodes.clear();
    startScan();
}

void UsbDevices::startScan()
{
    if (m_scanBusy) {
        m_rescanWanted = true;   // the newest request gets a fresh answer
        return;
    }
    m_scanBusy = true;
    runInBackground(this, [] { return scanUsbDevices(); }, [this](const QList<UsbDevice> &devices) {
        m_scanBusy = false;
        if (m_rescanWanted) {
            m_rescanWanted = false;
            startScan();
            return;
        }
        m_nodes.clear();
        m_devices = devices;
        for (const UsbDevice &device : devices) {
            m_nodes.insert(device.key, device.node);
            m_mountPoints.insert(device.key, device.mountDir);
        }
        emit scanned(devices);
    });
}

const UsbDevice *UsbDevices::deviceOf(const QString &key) const
{
    for (const UsbDevice &device : m_devices) {
        if (device.key == key)
            return &device;
    }
    return nullptr;
}

void UsbDevices::forgetListedDirs()
{
    m_listedReceiveDirs.clear();
    m_listedSendDirs.clear();
}

bool UsbDevices::showInformation(const QString &key)
{
    if (m_infoBusy)
        return false;
    qCDebug(lcUsb) << "aa";
    // Copied into the background step, since a scan may clear m_nodes meanwhile.
    const QString node = m_nodes.value(key);
    if (node.isEmpty())
        return false;
    m_infoBusy = true;
    runInBackground(this, [node] { return readDfReport(node); },
                    [this, key, node](const DfReport &found) {
                        m_infoBusy = false;
                        // For an unmounted node df describes the file system holding the node
                        // itself, so such a report is replaced by a default one.
                        const DfReport report = reportsDeviceMounted(found, node) ? found : DfReport();
                        m_lastShownKey = key;
                        m_lastMountPoint = report.mountDir;
                        qCDebug(lcUsb).noquote() << "**" + m_lastMountPoint + "**";
                        m_capacityTexts.clear();
                        if (report.valid)
                            m_capacityTexts = {QString::number(report.total), QString::number(report.used),
                                               QString::number(report.available)};
                        emit informationReady(key, report);
                    });
    return true;
}

bool UsbDevices::removeLastShown()
{
    if (m_lastMountPoint.isEmpty() || m_removalBusy)
        return false;
    m_removalBusy = true;
    const QString key = m_lastShownKey;
    const QString mountDir = m_lastMountPoint;
    const QString node = m_nodes.value(key);
    emit removalStarting(mountDir);
    runInBackground(this, [mountDir, node] { return ejectStick(mountDir, node); },
                    [this, key, mountDir](const storage::ToolResult &result) {
                        m_removalBusy = false;
                        const QString detail = result.err.trimmed().isEmpty()
                                ? result.error
                                : QString::fromLocal8Bit(result.err.trimmed());
                        if (result.ok)
                            qCDebug(lcUsb).noquote() << "umount" << mountDir;
                        emit removalEnded(key, mountDir, result.ok, detail);
                    });
    return true;
}

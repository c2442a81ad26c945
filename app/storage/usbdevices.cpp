#include "usbdevices.h"

#include "automount.h"
#include "background.h"
#include "storagelog.h"

UsbDevices::UsbDevices(QObject *parent)
    : QObject(parent)
{
}

void UsbDevices::scan()
{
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
    const QString node = m_nodes.value(key);
    if (node.isEmpty())
        return false;
    m_infoBusy = true;
    runInBackground(this, [node] { return readDfReport(node); },
                    [this, key, node](const DfReport &found) {
                        m_infoBusy = false;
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

namespace {

// Safe eject, each step only after the one before it succeeded: what is cached for
// the stick is written back, the stick is unmounted (by this program when it
// mounted it, else by the board's umount), and the disk is powered off where the
// board has the switch. ok only when all of it was done.
storage::ToolResult ejectDevice(const QString &mountDir, const QString &node)
{
    storage::ToolResult result;
    QString error;
    // Only a USB disk whose device is what was mounted here is ever switched off.
    const QString disk = diskOf(node);
    const bool powerOff = !node.isEmpty() && mountedFrom(mountDir, node) && isUsbBlockDevice(disk);
    if (!flushFileSystem(mountDir, &error)) {
        result.error = QStringLiteral("cannot write back: ") + error;
        return result;
    }
    if (mountedByFilehub(mountDir)) {
        if (!unmountOwn(mountDir, &error)) {
            result.err = (QStringLiteral("umount: ") + error).toLocal8Bit();
            result.error = error;
            return result;
        }
        result.ok = true;
        result.exitCode = 0;
    } else {
        result = unmountDirectory(mountDir);
        if (!result.ok)
            return result;
    }
    if (powerOff && !powerOffDisk(disk, &error)) {
        result.ok = false;
        result.err.clear();
        result.error = QStringLiteral("unmounted, but the stick could not be powered off: ") + error;
    }
    return result;
}

} // namespace

bool UsbDevices::removeLastShown()
{
    if (m_lastMountPoint.isEmpty() || m_removalBusy)
        return false;
    m_removalBusy = true;
    const QString key = m_lastShownKey;
    const QString mountDir = m_lastMountPoint;
    const QString node = m_nodes.value(key);
    emit removalStarting(mountDir);
    runInBackground(this, [mountDir, node] { return ejectDevice(mountDir, node); },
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

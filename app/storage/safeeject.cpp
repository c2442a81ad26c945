/*
 * Takes a stick out of use step by step: flush, unmount, then two writes into sysfs that drop the
 * disk and its USB device. ejectStick() settles whether a power-off is due while the stick is
 * still mounted, and passes the disk's name to powerOffUsbDisk(), which gets the paths to write
 * from usbDiskSwitches(). Steps already done are not undone, so a failed power-off is reported for
 * a stick that is already unmounted.
 */
#include "safeeject.h"

#include "automount.h"
#include "storagelog.h"
#include "usbscan.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes "1" to an existing sysfs attribute; never creates a file.
bool writeSwitch(const QString &path, QString *failure)
{
    // O_NOFOLLOW refuses a link as the last path component, the same rule isAttribute() applies
    // when the path is chosen.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        *failure = systemError(errno);
        return false;
    }
    ssize_t written;
    do {
        written = ::write(fd, "1", 1);
    } while (written < 0 && errno == EINTR);
    // Kept before close(), which may overwrite errno. A failing close() counts as a failed write
    // too, and then its own errno is reported.
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (written != 1 || !closed) {
        *failure = systemError(written != 1 ? writeError : errno);
        return false;
    }
    return true;
}

bool isAttribute(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isSymLink();
}

QByteArray attributeText(const QString &path)
{
    // Trimming drops the newline that ends a sysfs value, so "8:17\n" becomes "8:17". A file that
    // cannot be opened gives an empty text, which otherDiskInUse() passes over.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(64).trimmed() : QByteArray();
}

// A disk or partition below usbDevice other than disk that is mounted: another slot
// of a card reader, another LUN of the same stick.
bool otherDiskInUse(const QString &sysRoot, const QString &usbDevice, const QString &disk)
{
    const QDir block(sysRoot + QStringLiteral("/block"));
    for (const QString &name : block.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        if (name == disk)
            continue;
        const QString device = QFileInfo(block.filePath(name)).canonicalFilePath();
        // The added slash keeps a neighbouring port out: ".../1-1" must not match ".../1-10/...".
        // An entry that is gone by now resolves to an empty path and is skipped as well.
        if (!device.startsWith(usbDevice + u'/'))
            continue;
        // A file system can sit on the whole disk or on a partition, so the device numbers of both
        // are looked up. Only subfolders holding a "partition" attribute count as partitions.
        QStringList entries{device};
        for (const QString &part : QDir(device).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (QFileInfo::exists(device + u'/' + part + QStringLiteral("/partition")))
                entries.append(device + u'/' + part);
        }
        for (const QString &entry : std::as_const(entries)) {
            const QByteArray numbers = attributeText(entry + QStringLiteral("/dev"));
            if (!numbers.isEmpty() && deviceNumbersMounted(numbers))
                return true;
        }
    }
    return false;
}

} // namespace

std::optional<UsbDiskSwitches> usbDiskSwitches(const QString &sysRoot, const QString &disk)
{
    // The name becomes part of a path, so it must be one plain component: "sda" passes, "../sda"
    // does not.
    if (disk.isEmpty() || disk.contains(u'/') || disk == QLatin1String(".") || disk == QLatin1String(".."))
        return std::nullopt;
    const QString blockDir = sysRoot + QStringLiteral("/block/") + disk;
    const QString device = QFileInfo(blockDir).canonicalFilePath();
    const QString devices = QFileInfo(sysRoot + QStringLiteral("/devices")).canonicalFilePath();
    if (device.isEmpty() || devices.isEmpty() || !device.startsWith(devices + u'/'))
        return std::nullopt;
    // The nearest ancestor with a vendor id on a USB bus is the stick's USB device
    // (its interfaces, the SCSI host and target below it have none).
    for (QString dir = QFileInfo(device).path(); dir.startsWith(devices + u'/'); dir = QFileInfo(dir).path()) {
        if (!QFileInfo::exists(dir + QStringLiteral("/idVendor")))
            continue;
        // Only the part below the devices folder is searched, so a sysRoot that itself lies under
        // a "/usb..." folder does not make a disk look like a USB one.
        if (!dir.mid(devices.size()).contains(QLatin1String("/usb")))
            return std::nullopt;
        UsbDiskSwitches switches;
        switches.usbDevice = dir;
        // The block entry's device is a link, so the path is resolved to the real SCSI folder. A
        // path left empty makes powerOffUsbDisk() skip that write.
        if (isAttribute(blockDir + QStringLiteral("/device/delete")))
            switches.scsiDelete = QFileInfo(blockDir + QStringLiteral("/device")).canonicalFilePath() + QStringLiteral("/delete");
        if (isAttribute(dir + QStringLiteral("/remove")))
            switches.usbRemove = dir + QStringLiteral("/remove");
        return switches;
    }
    return std::nullopt;
}

PowerOffResult powerOffUsbDisk(const QString &sysRoot, const QString &disk)
{
    // The outcome starts as Failed, so the returns below that set only a text report a failure.
    PowerOffResult result;
    // Found before the delete: the disk's sysfs entry goes with it.
    const std::optional<UsbDiskSwitches> switches = usbDiskSwitches(sysRoot, disk);
    if (!switches) {
        result.outcome = PowerOffResult::NotUsb;
        return result;
    }
    QString failure;
    if (!switches->scsiDelete.isEmpty() && !writeSwitch(switches->scsiDelete, &failure)) {
        result.failure = QCoreApplication::translate("SafeEject", "마운트는 해제했지만 장치를 분리하지 못했습니다: %1")
                                 .arg(failure);
        qCWarning(lcUsb).noquote() << "cannot delete" << disk << ":" << failure;
        return result;
    }
    // The port goes dark for everything on the USB device: not while another of its
    // disks is mounted.
    if (!switches->usbRemove.isEmpty() && otherDiskInUse(sysRoot, switches->usbDevice, disk)) {
        // The disk itself is deleted by now if it had a switch for that; the outcome stays Failed
        // so that ejectStick() passes the reason on.
        result.failure = QCoreApplication::translate(
                "SafeEject", "장치를 분리했지만 같은 USB 장치의 다른 디스크가 사용 중이라 전원을 끄지 않았습니다");
        qCInfo(lcUsb).noquote() << "USB device of" << disk << "left on: another of its disks is mounted";
        return result;
    }
    if (!switches->usbRemove.isEmpty() && !writeSwitch(switches->usbRemove, &failure)) {
        result.failure = QCoreApplication::translate("SafeEject", "장치를 분리했지만 USB 전원을 끄지 못했습니다: %1")
                                 .arg(failure);
        qCWarning(lcUsb).noquote() << "cannot power off the USB device of" << disk << ":" << failure;
        return result;
    }
    result.outcome = PowerOffResult::PoweredOff;
    qCInfo(lcUsb).noquote() << "powered off" << disk;
    return result;
}

storage::ToolResult ejectStick(const QString &mountDir, const QString &node, const QString &sysRoot)
{
    storage::ToolResult result;
    QString error;
    // Only a USB disk whose device is what was mounted here is ever switched off;
    // asked before the unmount, while the mount table still tells.
    const QString disk = node.isEmpty() ? QString() : diskOf(node, sysRoot);
    const bool powerOff = !disk.isEmpty() && mountedFrom(mountDir, node);
    // Done while the stick is still mounted: on a write error the eject stops here and the mount
    // stays as it was.
    if (!flushFileSystem(mountDir, &error)) {
        result.error = QCoreApplication::translate("SafeEject", "저장되지 않은 데이터를 기록하지 못했습니다: %1").arg(error);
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
    if (powerOff) {
        const PowerOffResult off = powerOffUsbDisk(sysRoot, disk);
        // NotUsb leaves the result ok, since the unmount was all there was to do. On Failed, err
        // is cleared because it could only hold output of an unmount that worked; error then
        // carries the reason.
        if (off.outcome == PowerOffResult::Failed) {
            result.ok = false;
            result.err.clear();
            result.error = off.failure;
        }
    }
    return result;
}

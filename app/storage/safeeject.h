// Safe eject of a stick ("장치제거"): what is cached is written back, the stick is
// unmounted, and a USB disk is taken off its bus and its port powered off, as a
// desktop's "power off" does: the SCSI disk is deleted (<sys>/block/<disk>/device/
// delete), then its USB device is removed (the `remove` attribute of the nearest
// ancestor with an `idVendor`). sysRoot is where sysfs is mounted; tests give a tree
// of their own. Blocking: run it off the GUI thread.
#pragma once

#include "toolrunner.h"

#include <QString>

#include <optional>

// The switches sysfs offers for a disk on a USB device; an empty path where the
// kernel has no such switch.
struct UsbDiskSwitches
{
    QString usbDevice;    // the USB device's folder
    QString scsiDelete;
    QString usbRemove;
};

// std::nullopt when disk is not on a USB device (or not there): nothing may be
// written for it then.
std::optional<UsbDiskSwitches> usbDiskSwitches(const QString &sysRoot, const QString &disk);

struct PowerOffResult
{
    enum Outcome { PoweredOff, NotUsb, Failed } outcome = Failed;
    QString failure;   // what failed, in the operator's words
};

// Deletes the SCSI disk, then removes its USB device so that the port switches it
// off, unless another disk of that USB device (a card reader's other slot) is
// mounted. A switch the kernel does not offer is no failure.
PowerOffResult powerOffUsbDisk(const QString &sysRoot, const QString &disk);

// The whole eject of the stick mounted on mountDir from node, each step only after
// the one before it worked: write back, unmount (by this program when it mounted it,
// else by the board's umount), then the power-off, only for a USB disk whose device
// is the one mounted there. ok only when every step was done; otherwise error (or
// err, the board's umount's own words) says which step failed.
storage::ToolResult ejectStick(const QString &mountDir, const QString &node,
                               const QString &sysRoot = QStringLiteral("/sys"));

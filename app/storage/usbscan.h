// Finding the USB storage devices through the device manager's query tool and df.
// Every function here blocks on the board's tools: run them off the GUI thread.
#pragma once

#include "dfreport.h"
#include "toolrunner.h"

#include <QList>
#include <QString>

struct UsbDevice
{
    QString displayName;   // "<vendor> <model> USB Device"
    QString key;           // display name followed by its position in the list
    QString node;          // /dev/sdX1, or /dev/sdX for a stick without partitions
    QString mountDir;      // empty when df shows the device as not mounted
};

// udevinfo when it is on PATH, else "udevadm info" with the same query arguments.
storage::ToolCall udevQuery(const QStringList &arguments);

// Probes /dev/sda to /dev/sdz; lists, in letter order, every disk whose report has
// both a vendor and a model attribute, with its mount directory.
QList<UsbDevice> scanUsbDevices();

// df for one partition node.
DfReport readDfReport(const QString &node);

// The directory df shows the node mounted on, or an empty text.
QString mountDirectoryOf(const QString &node);

// umount first writes back everything still cached for the stick, which on a slow
// stick takes far longer than a query; killing it half-way would report a failure
// for an unmount that then completes. It runs off the GUI thread.
inline constexpr int kUnmountTimeoutMs = 60000;

// umount with the mount directory as its one argument.
storage::ToolResult unmountDirectory(const QString &mountDir);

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
    QString key;           // the name shown in the trees and the list, unique among the devices
    QString label;         // the file system's label, where it has one
    QString uuid;          // the file system's UUID, where blkid reports one
    QString node;          // /dev/sdX1, or /dev/sdX for a stick without partitions
    QString mountDir;      // empty when df shows the device as not mounted
    qint64 sizeKiB = 0;    // as df reports it, when mounted
};

// Names the devices as the operator knows them: the display name with the label in
// brackets where there is one; sticks that still share a name get their size, then
// their node ("Generic Flash Disk USB Device 7.5 GB", "... · sdb1"). Never a position.
void nameDevices(QList<UsbDevice> &devices);
// "7.5 GB", "512 MB" from 1K blocks.
QString sizeText(qint64 kibibytes);

// What blkid's low-level probe of a node says ("blkid -o export -p <node>"): every
// field is empty where the node has no file system or blkid cannot tell.
struct BlkidExport
{
    QString type;
    QString label;
    QString uuid;
};
storage::ToolCall fileSystemProbeCall(const QString &node);
BlkidExport parseBlkidExport(QByteArrayView out);

// udevinfo when it is on PATH, else "udevadm info" with the same query arguments.
storage::ToolCall udevQuery(const QStringList &arguments);

// Probes /dev/sda to /dev/sdz; lists, in letter order, every disk whose report has
// both a vendor and a model attribute, with its mount directory, label and file-system
// UUID (blkid).
// A disk's partitions after the first, as partitionTable names them, are devices of
// their own.
QList<UsbDevice> scanUsbDevices(const QString &partitionTable = QStringLiteral("/proc/partitions"));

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

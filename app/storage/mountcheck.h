// Whether a folder is the mount folder of a file system of its own: a stick that is
// gone leaves its mount folder behind, an empty folder on the internal storage, and
// nothing may be written there. Blocking on the disk: run off the GUI thread.
#pragma once

#include <QString>

// dir is a mount point: its device differs from its parent's, or the mount table
// names it (a file system mounted on a folder of the same device).
bool isMountPoint(const QString &dir);

// The file-system UUID udev lists for a device node (/dev/disk/by-uuid), or empty.
QString fileSystemUuidOf(const QString &node);

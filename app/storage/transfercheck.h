// What is known about a copy before it is queued: its bytes and files, whether its
// target already exists, and whether the receiving device has room. Blocking on the
// disk: run it off the GUI thread.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// Bytes free for an unprivileged writer on the file system holding path, or nothing
// when it cannot be asked. statvfs by default; tests put their own in.
using FreeSpaceProbe = std::function<std::optional<qint64>(const QString &path)>;
std::optional<qint64> statvfsFreeSpace(const QString &path);

// One entry below a folder that is copied, in the order the copy engine writes them:
// each folder before its contents, names in byte order, links and special files left out.
struct CheckedEntry
{
    QString relative;          // below the folder, starting with "/"
    bool folder = false;
    qint64 size = 0;
    qint64 mtime = 0;          // ms since the epoch
    bool targetExists = false; // the same relative path exists below the target
    qint64 targetMtime = 0;
};

struct CheckInput
{
    QString source;
    QString target;
    // Targets of rows already in the queue: they count as existing.
    QStringList queuedTargets;
    // Bytes still to be written by queued rows, per file-system id of their target.
    std::vector<std::pair<quint64, qint64>> reserved;
    FreeSpaceProbe freeSpace;
    // The receiving stick's mount folder: when given, it must be a mount point.
    QString receivingRoot;
    // What an earlier run of this row left there, removed first (empty: nothing).
    QByteArray leftoverPrefix;
};

struct CheckResult
{
    bool notMounted = false;   // the receiving stick is not mounted on its folder
    bool refused = false;
    QString message;           // why it was refused, with both figures
    bool folder = false;
    qint64 bytesTotal = 0;
    int filesTotal = 0;
    quint64 device = 0;        // file-system id of the receiving folder (0: unknown)
    qint64 sourceMtime = 0;
    std::vector<CheckedEntry> entries;   // folders only
    // Conflict: the target exists (a file, or a folder with files of the same names).
    bool conflict = false;
    bool conflictQueued = false;         // with a row in the queue rather than a file
    qint64 existingSize = -1;
    qint64 existingMtime = 0;
    int clashes = 0;                     // files of a folder that exist below the target
};

// Room for a copy beyond its own bytes: allocation of each file and the folders.
qint64 spaceMargin(int files);

CheckResult checkTransfer(const CheckInput &input);

// Whether the receiving folder has room for bytes more in files files beyond what the
// reservations hold there: sets device, and refused with both figures when not.
void checkRoom(const QString &targetDir, qint64 bytes, int files, const CheckInput &input, CheckResult &result);
// The refusal with both figures when bytes in files files do not fit into free less
// reserved; empty when they fit.
QString roomRefusal(qint64 bytes, int files, qint64 free, qint64 reserved);

// "name (2).ext", "name (3).ext", ... beside target: the first name taken() rejects not.
QString keepBothName(const QString &target, const std::function<bool(const QString &)> &taken);

// "512 B", "1.5 KB", "4.0 MB", "6.1 GB" (powers of 1024).
QString formatBytes(qint64 bytes);

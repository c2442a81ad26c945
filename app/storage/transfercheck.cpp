/*
 * Examines a copy before it runs. checkTransfer() first makes sure the receiving folder is
 * mounted, clears what an earlier run left, measures the source, looks for clashes at the target
 * and last asks checkRoom() about space. The order matters: nothing is removed or measured on a
 * missing stick, and leftovers are gone before free space is read. checkRoom() gathers the figures
 * and roomRefusal() does the sum, so the sum can be used without touching a disk.
 */
#include "transfercheck.h"

#include "filecopier.h"
#include "mountcheck.h"
#include "storagelog.h"
#include "transfertexts.h"

#include "folderwalk.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

qint64 mtimeOf(const struct stat &st)
{
    // Whole milliseconds: 5 s and 250000000 ns give 5250. Source and target times both go through
    // here and so compare in the same unit.
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

void walk(const QByteArray &root, const QByteArray &relative, std::vector<CheckedEntry> &entries)
{
    QList<QByteArray> names;
    if (!sortedNamesIn(root + relative, names))
        return;   // the copy itself reports what it cannot read
    for (const QByteArray &name : std::as_const(names)) {
        const QByteArray path = relative + '/' + name;
        struct stat st;
        // lstat() does not follow links, so a link is neither folder nor regular file here and is
        // left out; a link back to a parent folder cannot make the walk endless.
        if (::lstat((root + path).constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            entries.push_back({QFile::decodeName(path), true, 0, mtimeOf(st), false, 0});
            walk(root, path, entries);
        } else if (S_ISREG(st.st_mode)) {
            entries.push_back({QFile::decodeName(path), false, qint64(st.st_size), mtimeOf(st), false, 0});
        }
    }
}

} // namespace

std::optional<qint64> statvfsFreeSpace(const QString &path)
{
    struct statvfs fs;
    if (::statvfs(QFile::encodeName(path).constData(), &fs) != 0)
        return std::nullopt;
    // f_bavail counts blocks of f_frsize bytes. Both are widened first, so the product does not
    // overflow where they are 32 bits wide.
    return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}

qint64 spaceMargin(int files)
{
    // 1 MiB, and 4096 bytes for each file and one more: three files give 1048576 + 16384 =
    // 1064960.
    return 1024 * 1024 + qint64(files + 1) * 4096;
}

CheckResult checkTransfer(const CheckInput &input)
{
    CheckResult result;
    // With no stick mounted the folder is an ordinary directory of the file system above it, and
    // the copy would fill that instead.
    if (!input.receivingRoot.isEmpty() && !isMountPoint(input.receivingRoot)) {
        result.notMounted = true;
        return result;
    }
    if (!input.leftoverPrefix.isEmpty()
        && !FileCopier::removeLeftovers(input.target, input.leftoverPrefix, input.receivingRoot))
        qCWarning(lcTransfer).noquote() << "cannot look for leftovers of" << input.target;
    const QByteArray source = QFile::encodeName(input.source);
    const QByteArray target = QFile::encodeName(input.target);
    struct stat st;
    // Unlike the entries below it, the source itself is followed when it is a link. On failure the
    // result keeps its zeros, with no conflict and no refusal.
    if (::stat(source.constData(), &st) != 0)
        return result;   // the copy fails with its own reason
    result.sourceMtime = mtimeOf(st);
    result.folder = S_ISDIR(st.st_mode);
    if (result.folder) {
        walk(source, QByteArray(), result.entries);
        for (const CheckedEntry &entry : result.entries) {
            if (!entry.folder) {
                result.bytesTotal += entry.size;
                ++result.filesTotal;
            }
        }
    } else {
        result.bytesTotal = st.st_size;
        result.filesTotal = 1;
    }

    const QString targetDir = QFileInfo(input.target).path();

    struct stat existing;
    if (::lstat(target.constData(), &existing) == 0) {
        if (result.folder && S_ISDIR(existing.st_mode)) {
            // An existing folder is merged into, so only files count as clashes. If /a and
            // /a/1.jpg exist on both sides and /a/2.jpg only in the source, two entries are marked
            // and clashes is 1.
            for (CheckedEntry &entry : result.entries) {
                struct stat below;
                if (::lstat((target + QFile::encodeName(entry.relative)).constData(), &below) == 0) {
                    entry.targetExists = true;
                    entry.targetMtime = mtimeOf(below);
                    if (!entry.folder)
                        ++result.clashes;
                }
            }
            result.conflict = result.clashes > 0;
            result.existingMtime = mtimeOf(existing);
        } else if (!result.folder && S_ISREG(existing.st_mode)) {
            result.conflict = true;
            result.existingSize = existing.st_size;
            result.existingMtime = mtimeOf(existing);
        }
        // A folder where a file goes or the reverse: the copy refuses it with its reason.
    } else if (input.queuedTargets.contains(input.target)) {
        // No file exists yet to describe, so existingSize stays -1 and existingMtime 0.
        result.conflict = true;
        result.conflictQueued = true;
    }

    // Asks for the room of the whole source, even where files clash, since no answer to the
    // conflict is known yet.
    checkRoom(targetDir, result.bytesTotal, result.filesTotal, input, result);
    return result;
}

void checkRoom(const QString &targetDir, qint64 bytes, int files, const CheckInput &input, CheckResult &result)
{
    struct stat dirSt;
    if (::stat(QFile::encodeName(targetDir).constData(), &dirSt) == 0)
        result.device = quint64(dirSt.st_dev);
    if (!input.freeSpace)
        return;
    const auto free = input.freeSpace(targetDir);
    if (!free)
        return;
    qint64 reserved = 0;
    for (const auto &[device, held] : input.reserved) {
        // Only reservations on the same file system reduce the room. Device 0 means unknown and
        // matches none.
        if (device == result.device && result.device != 0)
            reserved += held;
    }
    const QString refusal = roomRefusal(bytes, files, *free, reserved);
    if (refusal.isEmpty())
        return;
    result.refused = true;
    result.message = refusal;
}

QString roomRefusal(qint64 bytes, int files, qint64 free, qint64 reserved)
{
    // 10 MiB in one file needs 10485760 + 1056768 = 11542528 bytes. With 20 MiB free and 10 MiB
    // reserved, 10485760 are available and the copy is refused. Reservations above the free space
    // count as 0 available, not as a negative figure.
    const qint64 needed = qMax<qint64>(0, bytes) + spaceMargin(files);
    const qint64 available = qMax<qint64>(0, free - reserved);
    if (needed <= available)
        return {};
    return TransferTexts::noRoom(qMax<qint64>(0, bytes), available, reserved);
}

QString keepBothName(const QString &target, const std::function<bool(const QString &)> &taken)
{
    const qsizetype slash = target.lastIndexOf(u'/');
    const QString dir = target.left(slash + 1);
    const QString name = target.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at the start is part of the name: ".profile" becomes ".profile (2)", while "a.tar.gz"
    // splits at its last dot into "a.tar (2).gz".
    const bool hasSuffix = dot > 0;
    const QString stem = hasSuffix ? name.left(dot) : name;
    const QString suffix = hasSuffix ? name.mid(dot) : QString();
    for (int n = 2; n < 10000; ++n) {
        const QString candidate = dir + stem + QStringLiteral(" (%1)").arg(n) + suffix;
        if (!taken(candidate))
            return candidate;
    }
    // Thousands of copies of one name: the time makes the next one unique.
    return dir + stem + QStringLiteral(" (%1)").arg(QDateTime::currentMSecsSinceEpoch()) + suffix;
}

QString formatBytes(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    const char *units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1024;
    int unit = 0;
    // 4194304 bytes start as 4096 KB and become 4.0 MB after one more division. The limit on unit
    // keeps larger values in TB, within the array.
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

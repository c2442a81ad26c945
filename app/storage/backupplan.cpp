/*
 * Prepares a backup: makes folder names that common file systems accept, estimates the space files
 * take, and lists the source tree. scanSource() opens the root and lets Walk descend from one open
 * folder to the next, gathering items, totals and any error in a single SourceScan. Cancelling or
 * an error ends the whole walk, and what was gathered until then is still returned, with ok left
 * false.
 */
#include "backupplan.h"

#include "posixio.h"

#include <QList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

using filehub::retryEintr;
using filehub::UniqueFd;

// Joins name and UUID, then replaces control characters and those FAT and Windows refuse:
// "My/Stick" with "1A2B" becomes "My_Stick 1A2B". If nothing is left, the name is "stick".
QString backupFolderName(const QString &shownName, const QString &uuid)
{
    QString name = shownName.trimmed();
    if (!uuid.trimmed().isEmpty())
        name += (name.isEmpty() ? QString() : QStringLiteral(" ")) + uuid.trimmed();
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    for (QChar &c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || refused.contains(c))
            c = QLatin1Char('_');
    }
    const auto trim = [&name] {
        while (!name.isEmpty() && (name.front().isSpace() || name.front() == QLatin1Char('.')))
            name.remove(0, 1);
        while (!name.isEmpty() && (name.back().isSpace() || name.back() == QLatin1Char('.')))
            name.chop(1);
    };
    trim();
    // Long names are cut on a character, never inside one.
    while (name.toUtf8().size() > 200)
        name.chop(name.back().isLowSurrogate() ? 2 : 1);
    // Needed a second time, as the cut may have left a space or dot at the end.
    trim();
    return name.isEmpty() ? QStringLiteral("stick") : name;
}

QString backupStamp(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HHmmss"));
}

// An empty file counts 4096 bytes, one byte 8192, and 4097 bytes 12288.
qint64 spaceNeededFor(qint64 size)
{
    // Whole 4 KiB blocks, and one more for the name and its folder entry.
    return (size + 4095) / 4096 * 4096 + 4096;
}

namespace {

qint64 nanoseconds(const struct timespec &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Holds references only, so it must not outlive the scan and callbacks it was made with.
struct Walk
{
    SourceScan &scan;
    const QByteArray &leaveOut;
    const std::function<bool()> &keepGoing;
    const std::function<void(int, qint64)> &counted;

    // False when the walk is to stop (cancelled or the source unreadable).
    bool folder(int dirFd, const QByteArray &prefix)
    {
        // fdopendir() takes its descriptor over and closedir() closes it. The copy keeps dirFd
        // usable for the fstatat() and openat() calls below.
        const int copy = ::dup(dirFd);
        DIR *dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
        if (!dir) {
            if (copy >= 0)
                ::close(copy);
            return fail(errno);
        }
        QList<QByteArray> names;
        // readdir() returns null both at the end and on an error; only errno tells them apart.
        errno = 0;
        while (dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            // Applies at every depth, by the start of the name; a folder left out counts once and
            // is not entered.
            if (!leaveOut.isEmpty() && name.startsWith(leaveOut))
                ++scan.skipped;
            else
                names.append(name);
        }
        // Saved at once, since closedir() may change errno.
        const int readError = errno;
        ::closedir(dir);
        if (readError)
            return fail(readError);
        // readdir() promises no order; sorting makes scans of the same tree list it alike.
        std::sort(names.begin(), names.end());
        for (const QByteArray &name : names) {
            if (keepGoing && !keepGoing()) {
                scan.cancelled = true;
                return false;
            }
            struct stat st;
            // Links are not followed, so they count as skipped below. An entry that vanished since
            // the listing ends the scan with its error.
            if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return fail(errno);
            const QByteArray path = prefix.isEmpty() ? name : prefix + '/' + name;
            SourceItem item{path, S_ISDIR(st.st_mode), S_ISREG(st.st_mode) ? qint64(st.st_size) : 0,
                            nanoseconds(st.st_mtim), nanoseconds(st.st_atim)};
            if (S_ISREG(st.st_mode)) {
                scan.items.push_back(std::move(item));
                ++scan.files;
                scan.bytes += st.st_size;
                if (counted)
                    counted(scan.files, scan.bytes);
            } else if (S_ISDIR(st.st_mode)) {
                UniqueFd sub(retryEintr([&] {
                    return ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                }));
                if (!sub.valid())
                    return fail(errno);
                // A folder is listed before its contents, so going through items in order meets
                // parents first.
                scan.items.push_back(std::move(item));
                if (!folder(sub.get(), path))
                    return false;
            } else {
                ++scan.skipped;
            }
        }
        return true;
    }

    bool fail(int error)
    {
        scan.error = error;
        return false;
    }
};

}

SourceScan scanSource(const QByteArray &root, const QByteArray &leaveOut, const std::function<bool()> &keepGoing,
                      const std::function<void(int, qint64)> &counted)
{
    SourceScan scan;
    UniqueFd top(retryEintr([&] { return ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!top.valid()) {
        scan.error = errno;
        return scan;
    }
    Walk walk{scan, leaveOut, keepGoing, counted};
    scan.ok = walk.folder(top.get(), QByteArray()) && !scan.cancelled;
    return scan;
}

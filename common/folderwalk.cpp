/*
 * Works on paths purely as text and opens, lists and deletes folders through descriptors. The text
 * helpers feed the rest: cleanPath normalises both sides before holds compares them, for
 * mountFolderOf as for openFolderBelow. openFolderBelow then descends with openSubfolder, each
 * name resolved against the descriptor of the folder before it, so that a folder swapped for a
 * link midway is refused. removeTree descends the same way, and FolderStack keeps the descriptors
 * on the way to a walk's current entry.
 */
#include "folderwalk.h"

#include <QFile>
#include <QList>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    // A bare name such as "a" lies in ".", while "/a" has its slash at 0 and lies in "/".
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    // Without a slash lastIndexOf gives -1, so the whole path is the name; a trailing slash gives
    // an empty name.
    return path.mid(path.lastIndexOf('/') + 1);
}

bool sortedNamesIn(const QByteArray &dirPath, QList<QByteArray> &names)
{
    DIR *dir = ::opendir(dirPath.constData());
    if (!dir)
        return false;
    // Cleared only once the folder is open, so a failed call leaves the caller's list as it was.
    names.clear();
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

QByteArray cleanPath(const QByteArray &path)
{
    const bool absolute = path.startsWith('/');
    QList<QByteArray> parts;
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        // ".." takes back the name before it: "/a/b/../c" becomes "/a/c". Above the root it is
        // dropped, but a relative path keeps it, so "a/../../b" becomes "../b".
        if (part == "..") {
            if (!parts.isEmpty() && parts.last() != "..")
                parts.removeLast();
            else if (!absolute)
                parts.append(part);
            continue;
        }
        parts.append(part);
    }
    const QByteArray joined = parts.join('/');
    if (absolute)
        return '/' + joined;
    return joined.isEmpty() ? QByteArrayLiteral(".") : joined;
}

namespace {

// Mount points are written with octal escapes for space, tab, line end and "\".
QByteArray unescapeMountPoint(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // An escape is a backslash and three octal digits: "\040" is 32, a space. Anything else is
        // copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && value < 256) {
                out += char(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

bool holds(const QByteArray &folder, const QByteArray &path)
{
    if (folder == "/")
        return path.startsWith('/');
    // The added slash keeps "/media/usb10" from counting as inside "/media/usb1".
    return path == folder || path.startsWith(folder + '/');
}

} // namespace

QByteArray mountFolderOf(const QByteArray &path)
{
    const QByteArray wanted = cleanPath(path);
    QByteArray best = QByteArrayLiteral("/");
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (!mounts.open(QIODevice::ReadOnly))
        return best;
    for (const QByteArray &line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        const QByteArray point = unescapeMountPoint(fields[4]);
        // With "/media" and "/media/usb0" both mounted, "/media/usb0/x" gets the longer one, in
        // whichever order they are listed.
        if (point.size() > best.size() && holds(point, wanted))
            best = point;
    }
    return best;
}

int openSubfolder(int dir, const QByteArray &name)
{
    return retryEintr([&] {
        return ::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
}

bool isLinkAt(int dir, const QByteArray &name)
{
    struct stat st;
    return ::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

OpenedFolder openFolderBelow(const QByteArray &rootPath, const QByteArray &folderPath)
{
    OpenedFolder opened;
    const QByteArray root = cleanPath(rootPath);
    const QByteArray folder = cleanPath(folderPath);
    if (!holds(root, folder)) {
        opened.problem = OpenedFolder::Outside;
        return opened;
    }
    UniqueFd fd(retryEintr([&] { return ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!fd.valid()) {
        opened.error = errno;
        opened.problem = errno == ENOENT ? OpenedFolder::Missing : OpenedFolder::Other;
        return opened;
    }
    // For root "/media/usb0" and folder "/media/usb0/a/b" this leaves "a/b". When both are the
    // same it is empty, the loop opens nothing and root's own descriptor is returned.
    const QByteArray below = folder.mid(root == "/" ? 1 : root.size() + 1);
    for (const QByteArray &name : below.split('/')) {
        if (name.isEmpty())
            continue;
        UniqueFd next(openSubfolder(fd.get(), name));
        if (!next.valid()) {
            const int error = errno;
            // ENOTDIR comes for a link as well as for a plain file, so the entry itself is looked
            // at to tell Link from Missing.
            if (error == ELOOP || (error == ENOTDIR && isLinkAt(fd.get(), name))) {
                opened.problem = OpenedFolder::Link;
            } else {
                opened.error = error;
                opened.problem = error == ENOENT || error == ENOTDIR ? OpenedFolder::Missing
                                                                     : OpenedFolder::Other;
            }
            return opened;
        }
        fd = std::move(next);
    }
    opened.fd = std::move(fd);
    opened.problem = OpenedFolder::None;
    return opened;
}

bool removeTree(int dir, const QByteArray &name)
{
    struct stat st;
    // An entry that is already gone counts as removed, here and at the unlink below.
    if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dir, name.constData(), 0) == 0 || errno == ENOENT;
    UniqueFd sub(openSubfolder(dir, name));
    if (!sub.valid())
        return false;
    // The names are collected before anything is deleted, so the listing is not read while its
    // folder changes.
    QList<QByteArray> names;
    if (DIR *listing = ::fdopendir(::dup(sub.get()))) {
        while (const dirent *entry = ::readdir(listing)) {
            const QByteArray child(entry->d_name);
            if (child != "." && child != "..")
                names.append(child);
        }
        ::closedir(listing);
    }
    bool all = true;
    // The call stands before "&& all" so that one failure does not stop the remaining children
    // from being removed.
    for (const QByteArray &child : std::as_const(names))
        all = removeTree(sub.get(), child) && all;
    return ::unlinkat(dir, name.constData(), AT_REMOVEDIR) == 0 && all;
}

FolderStack::FolderStack(std::shared_ptr<UniqueFd> top)
{
    m_levels.push_back({QByteArray(), std::move(top)});
}

const std::shared_ptr<UniqueFd> &FolderStack::parentFor(const QByteArray &relative)
{
    // "/a/b" gives "/a" and "/a" gives the empty path of the top. Levels deeper than the parent
    // are dropped, as a pre-order walk does not return to them; the top stays. The reference
    // points into m_levels, so copy it if it must outlast the next push.
    const QByteArray parent = relative.left(relative.lastIndexOf('/'));
    while (m_levels.size() > 1 && m_levels.back().relative != parent)
        m_levels.pop_back();
    return m_levels.back().fd;
}

void FolderStack::push(const QByteArray &relative, UniqueFd fd)
{
    m_levels.push_back({relative, std::make_shared<UniqueFd>(std::move(fd))});
}

/*
 * Carries a received file from a hidden temporary name to its final one. createTemporary()
 * reserves the entry, the caller fills and closes the file, and moveToName() flushes and publishes
 * it, or removeTemporary() discards it. Both names share one folder, since neither a hard link nor
 * a rename crosses file systems. The work goes through an open directory descriptor, so it stays
 * in that directory even if the path comes to mean another. `error` must not be null.
 */
#include "receivedfile.h"

#include "posixio.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using filehub::retryEintr;
using filehub::UniqueFd;

namespace receivedfile {

namespace {

constexpr int kMaxNumbered = 9999;

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The folder and the entry name of a path.
struct Entry
{
    QByteArray folder;
    QByteArray name;
};

Entry splitPath(const QString &path)
{
    const QFileInfo info(path);
    return {QFile::encodeName(info.path()), QFile::encodeName(info.fileName())};
}

} // namespace

QString safeName(const QString &announced)
{
    // Both kinds of separator are cut, whatever system sent the name: "C:\a\b.txt" gives "b.txt".
    QString name = announced.section(u'/', -1).section(u'\\', -1);
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            continue;
        clean.append(c);
    }
    clean = clean.trimmed();
    // A leading dot would hide the file, and "." or ".." name no file at all.
    while (clean.startsWith(u'.'))
        clean.remove(0, 1);
    // Room for " (9999)" within a directory entry's 255 bytes; the extension stays.
    constexpr qsizetype kMaxBytes = 200;
    // Counted in encoded bytes, not characters: 100 Hangul syllables and ".txt" take 304 bytes in
    // UTF-8, so the stem is cut to 65 syllables, 199 bytes in all.
    if (QFile::encodeName(clean).size() > kMaxBytes) {
        const qsizetype dot = clean.lastIndexOf(u'.');
        // An ending of more than 16 characters, dot included, counts as part of the stem and may
        // be cut.
        QString extension = dot > 0 && clean.size() - dot <= 16 ? clean.mid(dot) : QString();
        QString stem = clean.left(clean.size() - extension.size());
        while (!stem.isEmpty() && QFile::encodeName(stem + extension).size() > kMaxBytes)
            stem.chop(1);
        clean = stem + extension;
    }
    return clean;
}

bool isMountRoot(const QString &folder)
{
    struct stat self {};
    struct stat parent {};
    const QByteArray path = QFile::encodeName(folder);
    if (::stat(path.constData(), &self) != 0 || !S_ISDIR(self.st_mode))
        return false;
    if (::stat((path + "/..").constData(), &parent) != 0)
        return false;
    // The root of a mount has another device number than its parent. "/" is its own parent, so
    // there the equal inode decides. With nothing mounted, the folder shares its parent's device
    // and the result is false.
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

std::optional<qint64> freeBytes(const QString &folder)
{
    struct statvfs vfs {};
    if (retryEintr([&] { return ::statvfs(QFile::encodeName(folder).constData(), &vfs); }) != 0)
        return std::nullopt;
    // Block counts are in units of f_frsize, not f_bsize; both factors are widened first, so the
    // product is computed in 64 bits.
    return qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
}

QString createTemporary(const QString &folder, QString *error)
{
    UniqueFd dir(retryEintr([&] {
        return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }));
    if (!dir) {
        *error = systemError(errno);
        return {};
    }
    // Only a name already taken is worth another random one; other errors end the loop at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = QStringLiteral(".filehub-bt-%1.part")
                                 .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        UniqueFd file(retryEintr([&] {
            return ::openat(dir.get(), QFile::encodeName(name).constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        }));
        if (file) {
            if (file.closeChecked() != 0) {
                *error = systemError(errno);
                ::unlinkat(dir.get(), QFile::encodeName(name).constData(), 0);
                return {};
            }
            return folder + u'/' + name;
        }
        if (errno != EEXIST) {
            *error = systemError(errno);
            return {};
        }
    }
    *error = systemError(EEXIST);
    return {};
}

// Only the last dot splits: "a.tar.gz" with 2 gives "a.tar (2).gz". A dot at the start begins no
// extension, so ".profile" gives ".profile (2)".
QString numberedName(const QString &name, int n)
{
    const int dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return QStringLiteral("%1 (%2)").arg(name).arg(n);
    return QStringLiteral("%1 (%2)%3").arg(name.left(dot)).arg(n).arg(name.mid(dot));
}

QString moveToName(const QString &temporaryPath, const QString &name, QString *error)
{
    const Entry temp = splitPath(temporaryPath);
    UniqueFd dir(retryEintr([&] { return ::open(temp.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!dir) {
        *error = systemError(errno);
        return {};
    }
    // The writer has closed the file; what it wrote reaches the stick before the
    // file takes its name.
    {
        // fsync acts on the file, not on what this descriptor wrote, so opening it again for
        // reading is enough.
        UniqueFd file(retryEintr([&] {
            return ::openat(dir.get(), temp.name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        }));
        if (!file || retryEintr([&] { return ::fsync(file.get()); }) != 0) {
            *error = systemError(errno);
            return {};
        }
    }
    // The first try is the bare name, and EEXIST moves on to " (2)". Nothing is checked
    // beforehand, as another program could take the name in between.
    for (int n = 1; n <= kMaxNumbered; ++n) {
        const QString candidate = n == 1 ? name : numberedName(name, n);
        const QByteArray target = QFile::encodeName(candidate);
        // A hard link never replaces an existing name; the temporary name goes after.
        if (::linkat(dir.get(), temp.name.constData(), dir.get(), target.constData(), 0) == 0) {
            ::unlinkat(dir.get(), temp.name.constData(), 0);
            ::fsync(dir.get());
            return QString::fromLocal8Bit(temp.folder) + u'/' + candidate;
        }
        if (errno == EEXIST)
            continue;
        if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
            // File systems without hard links (FAT sticks): renameat2's no-replace
            // move, where the kernel offers it.
            if (::renameat2(dir.get(), temp.name.constData(), dir.get(), target.constData(), RENAME_NOREPLACE) == 0) {
                ::fsync(dir.get());
                return QString::fromLocal8Bit(temp.folder) + u'/' + candidate;
            }
            if (errno == EEXIST)
                continue;
        }
        *error = systemError(errno);
        return {};
    }
    *error = systemError(EEXIST);
    return {};
}

void removeTemporary(const QString &temporaryPath)
{
    // createTemporary() returns an empty path on failure, and that result may be passed here.
    if (!temporaryPath.isEmpty())
        ::unlink(QFile::encodeName(temporaryPath).constData());
}

} // namespace receivedfile

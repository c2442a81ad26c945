/*
 * Answers two questions from the system's own tables: whether a folder is a mount point, by device
 * numbers and then the mount table, and which UUID link leads to a device node. Whatever cannot be
 * read or found gives false or an empty string.
 */
#include "mountcheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// Mount points in /proc/self/mountinfo escape blanks and the like as \ooo.
QByteArray unescape(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // "\040" is octal for 32, a blank; i += 3 and the loop's own step pass all four
        // characters.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return out;
}

bool inMountTable(const QByteArray &dir)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 5 && unescape(fields[4]) == dir)
            return true;
    }
    return false;
}

} // namespace

bool isMountPoint(const QString &dir)
{
    if (!dir.startsWith(u'/') || dir == QLatin1String("/"))
        return false;
    // A trailing slash would keep the path from equalling its entry in the mount table.
    QString clean = QDir::cleanPath(dir);
    const QByteArray path = QFile::encodeName(clean);
    struct stat self, parent;
    if (::stat(path.constData(), &self) != 0 || !S_ISDIR(self.st_mode))
        return false;
    if (::stat((path + "/..").constData(), &parent) != 0)
        return false;
    // The table is read only when both device numbers are equal, as with a bind mount.
    return self.st_dev != parent.st_dev || inMountTable(path);
}

QString fileSystemUuidOf(const QString &node)
{
    if (node.isEmpty())
        return {};
    const QString wanted = QFileInfo(node).canonicalFilePath();
    const QDir byUuid(QStringLiteral("/dev/disk/by-uuid"));
    for (const QFileInfo &link : byUuid.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        // A missing node and a dangling link both resolve to an empty path and must not match.
        if (!wanted.isEmpty() && link.canonicalFilePath() == wanted)
            return link.fileName();
    }
    return {};
}

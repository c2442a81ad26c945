/*
 * Builds the names of partial files and checks names by their text alone, without touching the
 * disk. For a file the check rebuilds the expected name and compares.
 */
#include "temporarynames.h"

#include <QDir>

#include <cstring>

namespace TemporaryNames {

QString partialNameOf(const QString &target)
{
    const qsizetype slash = target.lastIndexOf(u'/');
    return target.left(slash + 1) + u'.' + target.mid(slash + 1) + QLatin1String(kPartSuffix);
}

bool isCleanPath(const QString &path)
{
    if (!path.startsWith(u'/') || QDir::cleanPath(path) != path)
        return false;
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

bool isPartialOf(const QString &partial, const QString &target, bool folder)
{
    if (!isCleanPath(partial) || !isCleanPath(target))
        return false;
    const QString name = partial.mid(partial.lastIndexOf(u'/') + 1);
    // At least one character must stand between the leading dot and the suffix.
    if (name.size() <= 1 + qsizetype(std::strlen(kPartSuffix)) || !name.startsWith(u'.')
        || !name.endsWith(QLatin1String(kPartSuffix)))
        return false;
    // The root already ends in a slash; adding one would give "//", which a clean path never
    // starts with.
    if (folder)
        return partial.startsWith(target == QLatin1String("/") ? target : target + u'/') && partial != target;
    return partial == partialNameOf(target);
}

bool isCopyPrefix(const QByteArray &prefix)
{
    constexpr qsizetype kStart = sizeof(".filehub-") - 1;
    // The length test asks for at least one digit: ".filehub-" alone also starts and ends right.
    if (!prefix.startsWith(".filehub-") || !prefix.endsWith('-') || prefix.size() < kStart + 2)
        return false;
    for (qsizetype i = kStart; i < prefix.size() - 1; ++i) {
        if (prefix[i] < '0' || prefix[i] > '9')
            return false;
    }
    return true;
}

} // namespace TemporaryNames

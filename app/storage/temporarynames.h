// The names of the temporary files this program writes, in one place: the copier's
// ".filehub-<pid>-…" beside or inside a target, and a remote transfer's hidden
// ".<name>.filehub-part" (on the stick for a download, on the server for an upload).
// What the journal names is deleted only when it passes these checks.
#pragma once

#include <QByteArray>
#include <QString>

namespace TemporaryNames {

inline constexpr const char kPartSuffix[] = ".filehub-part";

// ".<name>.filehub-part" beside target.
QString partialNameOf(const QString &target);

// partial is a temporary file of a remote transfer to target: a clean full path, the
// hidden name beside target (a file) or a hidden ".….filehub-part" anywhere below it (a folder).
bool isPartialOf(const QString &partial, const QString &target, bool folder);

// Exactly ".filehub-<digits>-": the start of every temporary name one process's copies write.
bool isCopyPrefix(const QByteArray &prefix);

// A full path without ".", "..", "//", a trailing "/" or control characters.
bool isCleanPath(const QString &path);

} // namespace TemporaryNames

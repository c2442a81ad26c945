// The file side of receiving a pushed file onto a stick: the receiving folder checked
// to be a mounted file system, its free space, a temporary name reserved beside the
// target, and the move to the file's own name that never replaces an existing file.
// Plain POSIX under Qt Core types; every call may wait on the stick, so callers keep
// it off the GUI thread.
#pragma once

#include <QString>

#include <optional>

namespace receivedfile {

// The last part of a name announced by the sender, made safe for one directory
// entry: no folders, no "." or "..", no control characters. Empty when nothing is left.
QString safeName(const QString &announced);

// True when `folder` is the root of a mounted file system (not a folder on the
// file system beneath its mount point).
bool isMountRoot(const QString &folder);

// Bytes free for an unprivileged writer; nullopt when the folder cannot be asked.
std::optional<qint64> freeBytes(const QString &folder);

// Creates an empty file under a fresh hidden temporary name in `folder` (exclusive,
// never an existing one) and returns its full path; empty on failure, with the
// system's reason in `error`.
QString createTemporary(const QString &folder, QString *error);

// Flushes the temporary file and moves it into its folder under `name`, or
// "name (2).ext", "name (3).ext", ... when that exists. Returns the final path; empty
// on failure (the temporary file is left for the caller to remove).
QString moveToName(const QString &temporaryPath, const QString &name, QString *error);

// Removes a temporary file; a file already gone is fine.
void removeTemporary(const QString &temporaryPath);

// "name (n).ext" for n >= 2 ("name (n)" without an extension).
QString numberedName(const QString &name, int n);

} // namespace receivedfile

// Folders of a receiving device opened one name at a time from its mount folder,
// never through a symbolic link, so that a write cannot land outside the device
// whatever the device holds or how it changes while a copy runs. Writes then go
// through *at() calls relative to the descriptors opened here.
#pragma once

#include "posixio.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <vector>

using filehub::retryEintr;
using filehub::UniqueFd;

// Lexical path helpers on 8-bit paths: parentOf("/a/b") is "/a", nameOf it "b".
QByteArray parentOf(const QByteArray &path);
QByteArray nameOf(const QByteArray &path);
// "." and ".." resolved and doubled slashes dropped, without looking at the disk.
QByteArray cleanPath(const QByteArray &path);

// The names in a folder but "." and "..", sorted; false with errno when it cannot be read.
bool sortedNamesIn(const QByteArray &dirPath, QList<QByteArray> &names);

// The mount folder (from /proc/self/mountinfo) whose tree holds path by name: the
// longest mount point that is a leading part of it; "/" when none is readable.
QByteArray mountFolderOf(const QByteArray &path);

struct OpenedFolder
{
    enum Problem { None, Link, Outside, Missing, Other };
    UniqueFd fd;
    Problem problem = Other;
    int error = 0;   // errno behind Missing and Other
};

// Opens folder, which must be root or lie below it by name, walking from root one
// component at a time with O_NOFOLLOW. A link on the way gives Link, a folder that
// is not below root Outside; root itself is the system's path and is opened as is.
OpenedFolder openFolderBelow(const QByteArray &root, const QByteArray &folder);

// Opens name in dir as a folder without following a link; -1 with errno otherwise
// (ELOOP or ENOTDIR for a link).
int openSubfolder(int dir, const QByteArray &name);

// True when name in dir is a symbolic link.
bool isLinkAt(int dir, const QByteArray &name);

// Removes name in dir and, if it is a folder, all in it; links are removed, never
// followed. False when something stayed.
bool removeTree(int dir, const QByteArray &name);

// The descriptors of the folders on the way to the current entry of a walk through
// a tree in pre-order (each folder before its contents): entries name their path
// below the top ("/a/b"), the top has the empty path.
class FolderStack
{
public:
    explicit FolderStack(std::shared_ptr<UniqueFd> top);
    // The folder that holds relative; it must be the top or a folder pushed before
    // and not left since.
    const std::shared_ptr<UniqueFd> &parentFor(const QByteArray &relative);
    void push(const QByteArray &relative, UniqueFd fd);

private:
    struct Level
    {
        QByteArray relative;
        std::shared_ptr<UniqueFd> fd;
    };
    std::vector<Level> m_levels;
};

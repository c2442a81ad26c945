// Confinement of client names by directory descriptors.
//
// A RootedDir is a directory inside a login's root, held as the chain of directory
// descriptors (O_PATH) from the root down to it. RootedDir::walk resolves a client's
// name one component at a time relative to that chain, never through a path string:
//  - "." is skipped; ".." drops the last descriptor of the chain (refused at the root),
//    so it never asks the file system for a parent that may have moved;
//  - each directory is opened with openat(O_PATH | O_DIRECTORY | O_NOFOLLOW) from the
//    one before it;
//  - a symbolic link is never opened through: its target (readlinkat) is walked in its
//    place, from the link's own directory (relative target) or from the root (absolute
//    target, only when it names the root's own path or a place below it). A target
//    that climbs above the root is refused, wherever the link was moved to;
//  - the result is a parent directory descriptor and a last name, and every later open,
//    creation, rename or removal goes through openAt/mkdirat/renameat/unlinkat relative
//    to that parent with O_NOFOLLOW.
// So nothing reached through a RootedDir lies outside the root, whatever is renamed or
// replaced by a link on disk between commands or during the walk itself.
//
//   RootedEntry e;
//   if (int err = session.cwd.walk(name, WalkMode::FollowLast, e)) ... refuse (err is an errno)
//   UniqueFd file = e.open(O_RDONLY);        // O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC added
//   renameat(from.dirFd(), from.name.c_str(), to.dirFd(), to.name.c_str());
//
// Copies share the descriptors (they are closed with the last copy); a RootedDir may be
// handed to another thread.
#pragma once

#include "sysutil.h"

#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace oruftpd {

enum class WalkMode {
    FollowLast,     // a link in the last component is followed (RETR, SIZE, CWD, LIST)
    EntryItself,    // the last component is taken as it is: a link stays a link (DELE, RNFR)
    FirstMissing,   // like FollowLast, but a missing directory on the way ends the walk
                    // there and becomes the entry (MKD creates the first missing one)
};

struct RootedEntry;

class RootedDir {
public:
    RootedDir() = default;

    // The root of a login: path must be an existing directory (links in it are
    // followed once, here). 0, or the errno of the failure (ENOTDIR for a file).
    static int openRoot(const std::string &path, RootedDir &out);

    bool valid() const { return !m_chain.empty(); }
    int fd() const { return m_chain.empty() ? -1 : m_chain.back()->get(); }
    int rootFd() const { return m_chain.empty() ? -1 : m_chain.front()->get(); }
    bool isRoot() const { return m_chain.size() == 1; }
    // "/"-framed place below the root: "/" for the root, "/a/b/" below it.
    std::string path() const;
    // The root's absolute path as it was opened.
    const std::string &rootPath() const;

    // Resolves name (absolute names start at the root) below this directory.
    // 0 with the entry in out, or an errno: EPERM for a name that leaves the root,
    // ENOENT, ENOTDIR (also for "file/"), ELOOP, ENAMETOOLONG, EINVAL ("." or ".." as
    // the last component with EntryItself).
    int walk(std::string_view name, WalkMode mode, RootedEntry &out) const;
    // Where a link whose text is linkText would lead from this directory, as the walk
    // follows links: an absolute text counts only below the root's own path (EPERM else).
    int walkLinkText(std::string_view linkText, RootedEntry &out) const;
    // The directory a name denotes (links followed); ENOTDIR when it is none.
    int walkDir(std::string_view name, RootedDir &out) const;

    // Opens name (an absolute one from the root) in one step with openat2 and
    // RESOLVE_BENEATH, where the kernel has it: 0 with the file in out, or an errno. Any
    // refusal (a name that climbs above this directory, an absolute link, a kernel
    // without openat2) is no answer: the caller walks the name instead, and the walk's
    // result is the one that counts. A fast path only; it never reaches outside either.
    int openBeneath(std::string_view name, int flags, UniqueFd &out) const;

    // A descriptor for reading the directory's entries (fdopendir).
    UniqueFd openForReading() const;

private:
    std::vector<std::shared_ptr<const UniqueFd>> m_chain;   // root first
    std::vector<std::string> m_names;                       // names below the root
    std::shared_ptr<const std::string> m_rootPath;
    size_t m_pathLength = 0;                                // length of path()
};

// What a walk found: the last name inside its (checked) parent directory.
struct RootedEntry {
    RootedDir parent;
    std::string name;        // empty: the entry is parent itself (".", "/", "a/..")
    bool exists = false;
    struct stat st {};       // lstat of the entry when it exists
    bool isDir() const { return exists && S_ISDIR(st.st_mode); }
    bool isRegular() const { return exists && S_ISREG(st.st_mode); }
    bool isLink() const { return exists && S_ISLNK(st.st_mode); }
    int dirFd() const { return parent.fd(); }
    const char *cname() const { return name.empty() ? "." : name.c_str(); }
    // "/"-framed place of the entry below the root, for messages ("/a/b.txt").
    std::string path() const;

    // openat(parent, name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode):
    // a link put there after the walk is not followed; a FIFO or device does not block.
    UniqueFd open(int flags, mode_t mode = 0644) const;
};

} // namespace oruftpd

/*
 * Resolves client names against a held chain of directory descriptors and opens what they name
 * relative to those descriptors. openRoot starts a chain of one; walk changes a copy of it
 * component by component and hands back a parent directory and a last name, which walkDir and
 * RootedEntry::open then open. In a valid RootedDir, m_chain has one element more than m_names,
 * and m_pathLength is the sum of the names' lengths plus one for each; the three must change
 * together.
 */
#include "rootedpath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <atomic>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace oruftpd {

namespace {

constexpr int kMaxLinks = 40;          // as the kernel's own limit for one lookup
constexpr size_t kMaxPath = 4095;      // longest place below the root
constexpr size_t kMaxComponent = 255;

// Components of a name, last first (so that the next one is at the back).
void pushComponents(std::string_view path, std::vector<std::string> &todo)
{
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos)
            slash = path.size();
        if (slash > pos)
            parts.emplace_back(path.substr(pos, slash - pos));
        pos = slash + 1;
    }
    // Pushed on top of what is still to walk: "x/y" added to a list holding "c" is taken as x, y,
    // c.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        todo.push_back(std::move(*it));
}

} // namespace

int RootedDir::openRoot(const std::string &path, RootedDir &out)
{
    char real[PATH_MAX];
    if (!realpath(path.c_str(), real))
        return errno;
    UniqueFd fd(retryEintr([&] { return ::open(real, O_PATH | O_DIRECTORY | O_CLOEXEC); }));
    if (!fd)
        return errno;
    // out is replaced only after the open has succeeded, and emptied first so that the new root is
    // the front of the chain. The realpath text is kept because absolute link targets are compared
    // with it.
    out = RootedDir();
    out.m_chain.push_back(std::make_shared<const UniqueFd>(std::move(fd)));
    out.m_rootPath = std::make_shared<const std::string>(real);
    return 0;
}

std::string RootedDir::path() const
{
    std::string p = "/";
    p.reserve(m_pathLength + 1);
    for (const auto &n : m_names) {
        p += n;
        p += '/';
    }
    return p;
}

const std::string &RootedDir::rootPath() const
{
    // Gives an invalid RootedDir something that outlives the call to return a reference to.
    static const std::string none;
    return m_rootPath ? *m_rootPath : none;
}

int RootedDir::walk(std::string_view name, WalkMode mode, RootedEntry &out) const
{
    if (!valid())
        return EPERM;
    // The walk works on a copy, so this directory stays where it is; the copy shares the
    // descriptors and changes just its own lists.
    RootedDir dir = *this;
    if (!name.empty() && name.front() == '/') {
        dir.m_chain.resize(1);
        dir.m_names.clear();
        dir.m_pathLength = 0;
    }
    // A name ending in "/" names a directory: "file.txt/" is no file.
    const bool wantsDir = name.size() > 1 && name.back() == '/';
    std::vector<std::string> todo;
    pushComponents(name, todo);
    int links = 0;

    auto finishAsDir = [&]() {
        out.parent = std::move(dir);
        // An empty name marks the entry as the parent directory itself, for names such as "/" or
        // "a/..".
        out.name.clear();
        out.exists = fstat(out.parent.fd(), &out.st) == 0;
        return out.exists ? 0 : errno;
    };

    while (!todo.empty()) {
        std::string part = std::move(todo.back());
        todo.pop_back();
        const bool last = todo.empty();
        if (part == "." || part == "..") {
            if (last && mode == WalkMode::EntryItself)
                return EINVAL;
            if (part == "..") {
                if (dir.isRoot())
                    return EPERM;   // above the root
                dir.m_chain.pop_back();
                // The length is reduced before the name it is read from is popped: leaving
                // "/a/bc/" takes 3 from 5 and gives 2.
                dir.m_pathLength -= dir.m_names.back().size() + 1;
                dir.m_names.pop_back();
            }
            continue;
        }
        // At a length of 4000, a name of 100 bytes would make 4101, above kMaxPath, and is
        // refused.
        if (part.size() > kMaxComponent || dir.m_pathLength + part.size() + 1 > kMaxPath)
            return ENAMETOOLONG;
        // Borrowed from the chain: it stays open through readlinkat below because dir is not
        // shortened before that call.
        const int at = dir.fd();
        if (last) {
            struct stat st;
            if (fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    return errno;
                // A missing last component is a success with exists false, so that callers can
                // create it; they must check exists themselves.
                out.parent = std::move(dir);
                out.name = std::move(part);
                out.exists = false;
                out.st = {};
                return 0;
            }
            if (!S_ISLNK(st.st_mode) || mode == WalkMode::EntryItself) {
                // "file/" is refused here, but with EntryItself a link named as "link/" is still
                // returned as the link.
                if (wantsDir && !S_ISDIR(st.st_mode) && !(S_ISLNK(st.st_mode)))
                    return ENOTDIR;
                out.parent = std::move(dir);
                out.name = std::move(part);
                out.exists = true;
                out.st = st;
                return 0;
            }
        } else {
            UniqueFd next(retryEintr([&] { return openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
            if (next) {
                dir.m_chain.push_back(std::make_shared<const UniqueFd>(std::move(next)));
                dir.m_pathLength += part.size() + 1;
                dir.m_names.push_back(std::move(part));
                continue;
            }
            // For "a/new/b" with "new" missing, the entry is "new" inside "a", and "b" is dropped.
            // The other modes return ENOENT.
            if (errno == ENOENT && mode == WalkMode::FirstMissing) {
                out.parent = std::move(dir);
                out.name = std::move(part);
                out.exists = false;
                out.st = {};
                return 0;
            }
            // With these flags a link may fail as ENOTDIR or ELOOP, so both go on to readlinkat,
            // which tells a link from a plain file: EINVAL there means no link.
            if (errno != ENOTDIR && errno != ELOOP)
                return errno;
        }
        // A symbolic link (or no directory at all): its target is walked in its place.
        char target[PATH_MAX];
        const ssize_t n = readlinkat(at, part.c_str(), target, sizeof target);
        if (n < 0)
            return errno == EINVAL ? ENOTDIR : errno;
        if (n == 0)
            return ENOENT;
        // Counted over the whole walk and not for one component, so links that point at each other
        // end with ELOOP at the 41st.
        if (++links > kMaxLinks)
            return ELOOP;
        std::string_view link(target, static_cast<size_t>(n));
        if (link.front() == '/') {
            // Absolute: only a place below the root's own path stays inside.
            const std::string &root = rootPath();
            // The character after the prefix must be "/": with root "/srv/ftp", a target
            // "/srv/ftp2/x" is refused and "/srv/ftp/x" goes on as "/x". The comparison is on text
            // alone.
            if (link.substr(0, root.size()) != root || (link.size() > root.size() && link[root.size()] != '/'
                                                        && root != "/"))
                return EPERM;
            link.remove_prefix(root == "/" ? 0 : root.size());
            dir.m_chain.resize(1);
            dir.m_names.clear();
            dir.m_pathLength = 0;
        }
        // The link's own trailing "/" demands a directory; the name's still counts.
        if (last && link.size() > 1 && link.back() == '/')
            todo.push_back(".");
        pushComponents(link, todo);
    }
    if (mode == WalkMode::EntryItself)
        return EINVAL;   // the name is the root or a directory reached by ".."
    return finishAsDir();
}

int RootedDir::walkLinkText(std::string_view linkText, RootedEntry &out) const
{
    if (linkText.empty())
        return ENOENT;
    if (linkText.front() != '/')
        return walk(linkText, WalkMode::FollowLast, out);
    const std::string &root = rootPath();
    if (root != "/") {
        if (linkText.substr(0, root.size()) != root || (linkText.size() > root.size() && linkText[root.size()] != '/'))
            return EPERM;
        linkText.remove_prefix(root.size());
    }
    // The leading "/" makes walk start at the root. It also turns the empty remainder of a text
    // equal to the root's path into "/"; a doubled slash does no harm.
    return walk(std::string("/") + std::string(linkText), WalkMode::FollowLast, out);
}

int RootedDir::walkDir(std::string_view name, RootedDir &out) const
{
    RootedEntry e;
    if (int err = walk(name, WalkMode::FollowLast, e))
        return err;
    if (!e.exists)
        return ENOENT;
    if (!e.isDir())
        return ENOTDIR;
    // The walk already holds this directory open as the parent, so there is nothing to open.
    if (e.name.empty()) {
        out = std::move(e.parent);
        return 0;
    }
    if (e.parent.m_pathLength + e.name.size() + 1 > kMaxPath)
        return ENAMETOOLONG;
    UniqueFd fd(retryEintr([&] { return openat(e.dirFd(), e.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!fd)
        return errno == ELOOP ? ENOTDIR : errno;   // replaced by a link meanwhile
    out = std::move(e.parent);
    out.m_chain.push_back(std::make_shared<const UniqueFd>(std::move(fd)));
    // The size is read before the name is moved away on the next line.
    out.m_pathLength += e.name.size() + 1;
    out.m_names.push_back(std::move(e.name));
    return 0;
}

int RootedDir::openBeneath(std::string_view name, int flags, UniqueFd &out) const
{
    // Shared by all RootedDirs of the process. Relaxed order is enough, since a thread that misses
    // the change just makes one more call that fails with ENOSYS.
    static std::atomic<bool> unavailable{false};
    if (!valid() || unavailable.load(std::memory_order_relaxed))
        return ENOSYS;
    int at = fd();
    // RESOLVE_BENEATH refuses absolute paths, so leading slashes are stripped and the root
    // descriptor takes their place. "/" alone ends up empty and is left to the walk.
    while (!name.empty() && name.front() == '/') {
        at = rootFd();
        name.remove_prefix(1);
    }
    // A trailing "/" and overlong names: the walk's rules and replies.
    if (name.empty() || name.back() == '/' || name.size() >= PATH_MAX)
        return EINVAL;
    const std::string path(name);
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = retryEintr([&] { return syscall(SYS_openat2, at, path.c_str(), &how, sizeof how); });
    if (fd < 0) {
        if (errno == ENOSYS)
            unavailable.store(true, std::memory_order_relaxed);
        return errno;
    }
    out.reset(static_cast<int>(fd));
    return 0;
}

UniqueFd RootedDir::openForReading() const
{
    if (!valid())
        return {};
    // An O_PATH descriptor cannot be read, so the directory is opened anew through "."; this also
    // gives each caller a read position of its own.
    return UniqueFd(retryEintr([&] { return openat(fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
}

std::string RootedEntry::path() const
{
    return parent.path() + name;
}

UniqueFd RootedEntry::open(int flags, mode_t mode) const
{
    return UniqueFd(retryEintr([&] {
        // cname() is "." for an empty name, so such an entry opens the parent directory itself.
        return openat(dirFd(), cname(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    }));
}

} // namespace oruftpd

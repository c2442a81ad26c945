/*
 * Turns a client's name into an absolute path string and accepts it only when the resolved string
 * begins with the root. checkpath joins root, current directory and name, lets resolvePath follow
 * links and dots, then compares prefixes. checkentry runs checkpath on the directory part alone
 * and appends the last component unresolved. The results are plain strings that describe the disk
 * at the time of the walk; no descriptor is kept.
 */
#include "pathcheck.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace oruftpd {

namespace {

constexpr size_t kMaxRoot = 4096;
constexpr size_t kMaxStart = 4100;
constexpr size_t kMaxName = 4099;
constexpr int kMaxLinks = 40;

std::vector<std::string> splitComponents(std::string_view path)
{
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos)
            slash = path.size();
        // Empty pieces are skipped, so "/a//b/" gives "a" and "b", and joined paths may hold
        // doubled slashes.
        if (slash > pos)
            parts.emplace_back(path.substr(pos, slash - pos));
        pos = slash + 1;
    }
    return parts;
}

} // namespace

bool resolvePath(std::string_view path, std::string &out, bool *rest)
{
    if (rest)
        *rest = false;
    std::string resolved;
    if (path.empty() || path.front() != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return false;
        resolved = cwd;
        // resolved never ends in "/": the root is the empty string here, so that adding "/" and a
        // part gives "/a" and not "//a".
        if (resolved == "/")
            resolved.clear();
    }
    // Components still to walk, last first.
    std::vector<std::string> todo = splitComponents(path);
    std::reverse(todo.begin(), todo.end());
    int links = 0;
    while (!todo.empty()) {
        std::string part = std::move(todo.back());
        todo.pop_back();
        if (part == ".")
            continue;
        if (part == "..") {
            // Cuts the last component: "/a/b" becomes "/a", "/a" becomes empty, and ".." at the
            // root stays at the root.
            const size_t slash = resolved.rfind('/');
            resolved.erase(slash == std::string::npos ? 0 : slash);
            continue;
        }
        const std::string next = resolved + "/" + part;
        struct stat st;
        if (lstat(next.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return false;
            resolved = next;
            // With "new" missing, "/srv/new/." leaves *rest false, while "/srv/new/x" stops at
            // "/srv/new" and sets it.
            if (rest) {
                for (const auto &p : todo)
                    *rest = *rest || p != ".";
            }
            break;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinks)
                return false;
            // Some file systems, such as /proc, report size 0 for a link, hence the PATH_MAX
            // fallback. readlink adds no terminator, so its count sets the length afterwards.
            std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
            const ssize_t n = readlink(next.c_str(), target.data(), target.size());
            if (n < 0)
                return false;
            target.resize(static_cast<size_t>(n));
            // A relative target continues from the link's own directory, because resolved has not
            // yet taken in the link's name.
            if (!target.empty() && target.front() == '/')
                resolved.clear();
            auto parts = splitComponents(target);
            for (auto it = parts.rbegin(); it != parts.rend(); ++it)
                todo.push_back(std::move(*it));
            continue;
        }
        if (!S_ISDIR(st.st_mode) && !todo.empty()) {
            bool more = false;
            for (const auto &p : todo)
                more = more || p != ".";
            if (more)
                return false;   // a file cannot hold further components
        }
        resolved = next;
    }
    out = resolved.empty() ? "/" : resolved;
    return true;
}

int checkpath(const std::string &rootDir, const std::string &curDir, std::string_view name,
              std::string &out, bool *rest)
{
    std::string clean;
    clean.reserve(name.size());
    for (char c : name) {
        if (c != '\r' && c != '\n')
            clean.push_back(c);
    }
    if (rootDir.size() >= kMaxRoot)
        return 1;
    const std::string base = rootDir == "/" ? std::string("/") : rootDir + "/";
    std::string path = base + curDir;
    if (path.size() >= kMaxStart)
        return 1;
    if (!clean.empty()) {
        // A name with a leading "/" replaces curDir: "/pub" under root "/srv/ftp" becomes
        // "/srv/ftp/pub".
        if (clean.front() == '/')
            path = base + clean.substr(1);
        else
            path += "/" + clean;
        if (path.size() > kMaxName)
            return 1;
    }
    std::string resolved;
    if (!resolvePath(path, resolved, rest))
        return 1;
    if (resolved.size() >= kMaxRoot)
        return 1;
    if (resolved.back() != '/')
        resolved += "/";
    // Both sides end in "/", so root "/srv/ftp" does not match "/srv/ftp2/", while the root itself
    // still passes as "/srv/ftp/".
    if (resolved.compare(0, base.size(), base) != 0)
        return 1;
    out = std::move(resolved);
    return 0;
}

int checkentry(const std::string &rootDir, const std::string &curDir, std::string_view name, std::string &out)
{
    std::string clean;
    for (char c : name) {
        if (c != '\r' && c != '\n')
            clean.push_back(c);
    }
    while (clean.size() > 1 && clean.back() == '/')
        clean.pop_back();   // "dir/" names dir
    const size_t slash = clean.rfind('/');
    const std::string last = slash == std::string::npos ? clean : clean.substr(slash + 1);
    // "a/b" is checked as "a", "/b" as "/", and a bare "b" as an empty name, which checkpath takes
    // as curDir.
    const std::string dirPart = slash == std::string::npos ? std::string() : (slash == 0 ? "/" : clean.substr(0, slash));
    if (last.empty() || last == "." || last == "..")
        return 1;
    std::string dir;
    bool rest = false;
    struct stat st;
    // rest must be false, or dir would be a path cut short at its first missing component.
    if (checkpath(rootDir, curDir, dirPart, dir, &rest) != 0 || rest || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 1;
    out = dir + last;
    return out.size() < kMaxRoot ? 0 : 1;
}

std::string relativeToRoot(const std::string &rootDir, const std::string &resolved)
{
    if (rootDir == "/")
        return resolved;
    // resolved must begin with rootDir, as checkpath ensures; substr throws if it is shorter. Root
    // "/srv/ftp" turns "/srv/ftp/a" into "/a/".
    std::string rel = resolved.substr(rootDir.size());
    if (rel.empty() || rel.front() != '/')
        rel.insert(rel.begin(), '/');
    if (rel.back() != '/')
        rel.push_back('/');
    return rel;
}

std::string dropSlash(std::string resolved)
{
    if (resolved.size() > 1 && resolved.back() == '/')
        resolved.pop_back();
    return resolved;
}

} // namespace oruftpd

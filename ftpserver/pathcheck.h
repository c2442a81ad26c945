// Confinement of client paths to the login's root directory.
#pragma once

#include <string>
#include <string_view>

namespace oruftpd {

// Canonical absolute form of path as realpath gives it (symbolic links, "." and ".."
// followed). A missing component ends the walk: the result is the path resolved up
// to and including it, and *rest tells whether components after it were dropped.
// Returns false for other failures (a non-directory inside the path, a link loop).
bool resolvePath(std::string_view path, std::string &out, bool *rest = nullptr);

// SECURITY: the one place that decides whether a client's name stays inside its root.
// rootDir: the login's canonical root; curDir: "/"-framed directory relative to it.
// Carriage returns and line feeds are dropped from name. Returns 0 with the resolved
// path (ending with "/") in out when it lies inside rootDir, 1 otherwise.
int checkpath(const std::string &rootDir, const std::string &curDir, std::string_view name,
              std::string &out, bool *rest = nullptr);

// The entry a name denotes itself, not what it links to: the directory part is
// checked and resolved like any path, the last component is appended as it is.
// Trailing slashes are dropped. Returns 0 with the entry's path (no trailing "/") in
// out, 1 when refused (also for the root itself, "." and ".." as the last component).
int checkentry(const std::string &rootDir, const std::string &curDir, std::string_view name, std::string &out);

// The "/"-framed part of a resolved path below rootDir ("/" for rootDir itself).
std::string relativeToRoot(const std::string &rootDir, const std::string &resolved);

// resolved without its trailing "/" (the root "/" stays as it is).
std::string dropSlash(std::string resolved);

} // namespace oruftpd

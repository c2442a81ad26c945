// MLSD, MLST, MFMT and MDTM with a time.
#include "handler.h"

#include "mlsx.h"
#include "pathcheck.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace oruftpd {

namespace {

constexpr size_t kMaxArgument = 512;

// Splits "time name" of MFMT and of MDTM's setting form.
bool splitTimeAndName(const std::string &arg, timespec &when, std::string &name)
{
    const size_t blank = arg.find(' ');
    if (blank == std::string::npos || blank + 1 >= arg.size())
        return false;
    const auto parsed = parseFactTime(std::string_view(arg).substr(0, blank));
    if (!parsed)
        return false;
    when = *parsed;
    name = arg.substr(blank + 1, kMaxArgument);
    return true;
}

} // namespace

void Handler::do_mlsd(int index, UserManager &u, const std::string &arg, bool)
{
    startTransfer(index, u, TransferJob::Kind::Mlsd, arg.substr(0, kMaxArgument));
}

void Handler::do_mlst(int index, UserManager &u, const std::string &arg, bool)
{
    const std::string name = arg.substr(0, kMaxArgument);
    std::string resolved;
    struct stat st;
    if (checkpath(u.root_dir, u.cur_dir, name, resolved) != 0) {
        s.user_return(index, Reply::BadParams);
        return;
    }
    if (stat(dropSlash(resolved).c_str(), &st) != 0) {
        s.user_return(index, errno == EACCES ? Reply::PermissionDenied : Reply::NoSuchFile);
        return;
    }
    const std::string shown = name.empty() ? u.cur_dir : name;
    s.user_return(index, Reply::MlstEntry, {shown, mlsxLine(st, shown, u.mlst_facts, u.perm)});
}

// Sets the modification time of an existing file or folder. Changing a file's time
// changes the file: it takes the upload and the overwrite right.
static Reply setModificationTime(UserManager &u, const std::string &name, const timespec &when)
{
    if ((u.perm & (PermUpload | PermOverwrite)) != (PermUpload | PermOverwrite))
        return Reply::PermissionDenied;
    std::string resolved;
    if (checkpath(u.root_dir, u.cur_dir, name, resolved) != 0)
        return Reply::BadParams;
    const std::string path = dropSlash(resolved);
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return errno == EACCES ? Reply::PermissionDenied : Reply::NoSuchFile;
    const timespec times[2] = {{0, UTIME_OMIT}, when};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        return errno == ENOENT ? Reply::NoSuchFile : Reply::PermissionDenied;
    return Reply::FileStatus;
}

void Handler::do_mfmt(int index, UserManager &u, const std::string &arg, bool)
{
    timespec when{};
    std::string name;
    if (!splitTimeAndName(arg, when, name)) {
        s.user_return(index, Reply::BadParams);
        return;
    }
    const Reply result = setModificationTime(u, name, when);
    if (result == Reply::FileStatus)
        s.user_return(index, Reply::FileStatus, {"Modify=" + factTime(when.tv_sec) + "; " + name});
    else
        s.user_return(index, result);
}

bool Handler::setTimeFromMdtm(int index, UserManager &u, const std::string &arg)
{
    timespec when{};
    std::string name;
    if (!splitTimeAndName(arg, when, name))
        return false;
    // A file whose own name looks like "time name" is asked about, not changed.
    std::string resolved;
    struct stat st;
    if (checkpath(u.root_dir, u.cur_dir, arg.substr(0, kMaxArgument), resolved) == 0
        && stat(dropSlash(resolved).c_str(), &st) == 0)
        return false;
    const Reply result = setModificationTime(u, name, when);
    s.user_return(index, result == Reply::FileStatus ? Reply::TimeSet : result);
    return true;
}

} // namespace oruftpd

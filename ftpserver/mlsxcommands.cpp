// MLSD, MLST, MFMT and MDTM with a time.
#include "handler.h"

#include "mlsx.h"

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
    RootedEntry e;
    const int err = u.cwd.walk(name.empty() ? std::string(".") : name, WalkMode::FollowLast, e);
    if (err != 0 || !e.exists) {
        s.user_return(index, err != 0 ? UserCommand::walkRefusal(err) : Reply::NoSuchFile);
        return;
    }
    const std::string shown = name.empty() ? u.cur_dir : name;
    s.user_return(index, Reply::MlstEntry, {shown, mlsxLine(e.st, shown, u.mlst_facts, u.perm)});
}

// Sets the modification time of an existing file or folder. Changing a file's time
// changes the file: it takes the upload and the overwrite right.
static Reply setModificationTime(UserManager &u, const std::string &name, const timespec &when)
{
    if ((u.perm & (PermUpload | PermOverwrite)) != (PermUpload | PermOverwrite))
        return Reply::PermissionDenied;
    RootedEntry e;
    const int err = u.cwd.walk(name, WalkMode::FollowLast, e);
    if (err != 0)
        return UserCommand::walkRefusal(err);
    if (!e.exists)
        return Reply::NoSuchFile;
    // Through the checked parent, never following a link put there since the walk.
    const timespec times[2] = {{0, UTIME_OMIT}, when};
    if (utimensat(e.dirFd(), e.cname(), times, AT_SYMLINK_NOFOLLOW) != 0)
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
    RootedEntry whole;
    if (u.cwd.walk(arg.substr(0, kMaxArgument), WalkMode::FollowLast, whole) == 0 && whole.exists)
        return false;
    const Reply result = setModificationTime(u, name, when);
    s.user_return(index, result == Reply::FileStatus ? Reply::TimeSet : result);
    return true;
}

// SITE UTIME in the two forms lftp sends when a mirror keeps file times:
// "SITE UTIME YYYYMMDDhhmmss name" and "SITE UTIME name atime mtime ctime UTC".
// Any other SITE word is unknown.
void Handler::do_site(int index, UserManager &u, const std::string &arg, bool)
{
    const size_t blank = arg.find(' ');
    if (upperAscii(std::string_view(arg).substr(0, blank)) != "UTIME" || blank == std::string::npos) {
        unknown(index, u, "SITE");
        return;
    }
    const std::string rest = arg.substr(blank + 1);
    timespec when{};
    std::string name;
    if (!splitTimeAndName(rest, when, name)) {
        // name atime mtime ctime UTC: the name may hold blanks, the four words after it not.
        std::string words = rest;
        std::string fields[4];
        bool ok = true;
        for (int i = 3; i >= 0 && ok; --i) {
            const size_t at = words.rfind(' ');
            ok = at != std::string::npos;
            if (ok) {
                fields[i] = words.substr(at + 1);
                words.resize(at);
            }
        }
        const auto mtime = ok ? parseFactTime(fields[1]) : std::nullopt;
        if (!ok || fields[3] != "UTC" || !mtime || words.empty()) {
            s.user_return(index, Reply::BadParams);
            return;
        }
        when = *mtime;
        name = words.substr(0, kMaxArgument);
    }
    const Reply result = setModificationTime(u, name, when);
    s.user_return(index, result == Reply::FileStatus ? Reply::TimeSet : result);
}

} // namespace oruftpd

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

void Handler::do_mlsd(int index, SessionRecord &u, const std::string &arg, bool)
{
    startTransfer(index, u, TransferJob::Kind::Mlsd, arg.substr(0, kMaxArgument));
}

void Handler::do_mlst(int index, SessionRecord &u, const std::string &arg, bool)
{
    const std::string name = arg.substr(0, kMaxArgument);
    RootedEntry e;
    const int err = u.cwd.walk(name.empty() ? std::string(".") : name, WalkMode::FollowLast, e);
    if (err != 0 || !e.exists) {
        s.user_return(index, err != 0 ? UserCommand::walkRefusal(err) : Reply::NoSuchFile);
        return;
    }
    if (!S_ISREG(e.st.st_mode) && !S_ISDIR(e.st.st_mode)) {
        s.user_return(index, Reply::NotAFile);   // as LIST and RETR refuse a FIFO or a device
        return;
    }
    const std::string shown = name.empty() ? u.cur_dir : name;
    s.user_return(index, Reply::MlstEntry, {shown, mlsxLine(e.st, shown, u.mlst_facts, u.perm)});
}

// Sets the modification time of an existing file or folder. Changing a file's time
// changes the file: it takes the upload and the overwrite right.
// stored gets the time the file system kept, which can differ from the one asked for
// (a file system clamps what it cannot store).
static Reply setModificationTime(SessionRecord &u, const std::string &name, const timespec &when,
                                 time_t *stored = nullptr)
{
    if ((u.perm & (PermUpload | PermOverwrite)) != (PermUpload | PermOverwrite))
        return Reply::PermissionDenied;
    RootedEntry e;
    const int err = u.cwd.walk(name, WalkMode::FollowLast, e);
    if (err != 0)
        return UserCommand::walkRefusal(err);
    if (!e.exists)
        return Reply::NoSuchFile;
    if (!S_ISREG(e.st.st_mode) && !S_ISDIR(e.st.st_mode))
        return Reply::NotAFile;
    // Through the checked parent, never following a link put there since the walk.
    const timespec times[2] = {{0, UTIME_OMIT}, when};
    if (utimensat(e.dirFd(), e.cname(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Reply::NoSuchFile : Reply::PermissionDenied;
    struct stat after {};
    if (stored)
        *stored = fstatat(e.dirFd(), e.cname(), &after, AT_SYMLINK_NOFOLLOW) == 0 ? after.st_mtime : when.tv_sec;
    return Reply::FileStatus;
}

void Handler::do_mfmt(int index, SessionRecord &u, const std::string &arg, bool)
{
    timespec when{};
    std::string name;
    if (!splitTimeAndName(arg, when, name)) {
        s.user_return(index, Reply::BadParams);
        return;
    }
    time_t stored = when.tv_sec;
    const Reply result = setModificationTime(u, name, when, &stored);
    // The time the file now has, which is the one asked for unless the file system
    // could not store that.
    if (result == Reply::FileStatus)
        s.user_return(index, Reply::FileStatus, {"Modify=" + factTime(stored) + "; " + name});
    else
        s.user_return(index, result);
}

bool Handler::setTimeFromMdtm(int index, SessionRecord &u, const std::string &arg)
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

// SITE HELP, SITE CHMOD (see smallcommands.cpp), and SITE UTIME in the two forms lftp
// sends when a mirror keeps file times: "SITE UTIME YYYYMMDDhhmmss name" and
// "SITE UTIME name atime mtime ctime UTC". Any other SITE word is unknown.
void Handler::do_site(int index, SessionRecord &u, const std::string &arg, bool)
{
    const size_t blank = arg.find(' ');
    const std::string word = upperAscii(std::string_view(arg).substr(0, blank));
    const std::string after = blank == std::string::npos ? std::string() : arg.substr(blank + 1);
    if (word == "HELP") {
        siteHelp(index, after);
        return;
    }
    if (word == "CHMOD") {
        siteChmod(index, u, after);
        return;
    }
    if (word != "UTIME") {
        unknown(index, u, "SITE");
        return;
    }
    if (blank == std::string::npos) {
        s.user_return(index, Reply::BadParams);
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

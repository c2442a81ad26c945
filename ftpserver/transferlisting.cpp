#include "transferwork.h"

#include "listing.h"
#include "mlsx.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace oruftpd {

namespace {

constexpr size_t kListChunk = 64 * 1024;
constexpr size_t kMaxListPath = 1024;
constexpr size_t kMaxStatReply = 256 * 1024;

} // namespace

// LIST (long lines), NLST (names) and MLSD (facts). A path that cannot be listed
// is refused before the data connection is opened; LIST and NLST of a file list
// that file alone.
//
// STAT with a name: the long lines go over the control connection, each behind a
// blank, between "213-" and "213 End of status.", with no data connection. It runs on
// the server thread (Transfer::runHere) as MLST does, so its reply keeps its place
// among the replies; it is cut at kMaxStatReply (LIST serves a folder of any size).
void sendListing(TransferWork &work, ListMode mode)
{
    const bool toControl = work.job.kind == TransferJob::Kind::Stat;
    if (!toControl && !work.hasDataConnection())
        return work.finish(Reply::BadParams);
    ListRequest req;
    if (mode == ListMode::Machine) {
        req.dir = work.job.argument;   // MLSD takes a folder, no options or patterns
        req.pattern = "*";
    } else {
        req = parseListArgument(work.job.argument);
    }
    if (!req.valid)
        return work.finish(Reply::BadParams);
    // Resolved and opened before the data connection: what is listed is what was
    // checked, whatever is renamed meanwhile.
    RootedEntry where;
    const int err = work.job.cwd.walk(req.dir, WalkMode::FollowLast, where);
    if (err != 0)
        return work.finish(UserCommand::walkRefusal(err));
    if (!where.exists)
        return work.finish(Reply::NoSuchFile);
    DIR *d = nullptr;
    RootedDir dir;
    struct stat single {};
    if (where.isDir()) {
        UniqueFd dirFd;
        if (work.job.cwd.walkDir(req.dir, dir) != 0 || !(dirFd = dir.openForReading()))
            return work.finish(Reply::BadParams);
        d = fdopendir(dirFd.get());
        if (!d)
            return work.finish(Reply::BadParams);
        dirFd.release();
    } else {
        single = where.st;
        if (mode == ListMode::Machine)
            return work.finish(Reply::NotADirectory);   // MLSD lists folders only
        if (!S_ISREG(single.st_mode))
            return work.finish(Reply::BadParams);
    }
    const size_t dirLength = work.job.cwd.rootPath().size() + dir.path().size();
    DataConnection data(work);
    if (!toControl) {
        if (!data.open()) {
            if (d)
                closedir(d);
            return work.finish(Reply::BadParams);
        }
        work.sendNow(UserCommand::format(Reply::ListOpening));
        if (!data.secure()) {
            if (d)
                closedir(d);
            return;
        }
    }
    // One piece of the listing out to the data connection; a STAT listing stays whole
    // until its end (and stops growing at its limit).
    size_t entries = 0;
    auto flush = [&](std::string &text) {
        if (toControl)
            return text.size() < kMaxStatReply && !work.cancelled();
        const bool sent = data.sendAll(text.data(), text.size(), work.job.timeoutSec);
        text.clear();
        return sent;
    };

    std::string chunk;
    bool ok = true;
    LongLister lister(work.job.owner, time(nullptr));
    auto add = [&](const struct stat &st, std::string_view name) {
        switch (mode) {
        case ListMode::Names:
            chunk.append(name);
            chunk += "\r\n";
            break;
        case ListMode::Long:
            if (toControl)
                chunk += ' ';   // no line of the reply may look like its end
            lister.append(chunk, st, name);
            break;
        case ListMode::Machine:
            chunk += mlsxLine(st, name, work.job.mlstFacts, work.job.perm);
            chunk += "\r\n";
            break;
        }
    };
    if (!d) {
        add(single, req.dir);
        entries = 1;
    }
    while (d && ok) {
        errno = 0;
        const dirent *entry = readdir(d);
        if (!entry)
            break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !list_match(name, req.pattern))
            continue;
        struct stat st {};
        {
            // The entry itself; a link is described by what it names only when that
            // lies inside the root (never a stat outside it). Others are left out,
            // of the names (NLST) as well as of the long lines.
            if (dirLength + name.size() >= kMaxListPath || fstatat(dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISLNK(st.st_mode)) {
                RootedEntry target;
                if (dir.walk(name, WalkMode::FollowLast, target) != 0 || !target.exists)
                    continue;
                st = target.st;
            }
            if (!(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
                continue;
        }
        add(st, name);
        ++entries;
        if (chunk.size() >= kListChunk)
            ok = flush(chunk);
    }
    if (d)
        closedir(d);
    if (toControl) {
        const std::string opening = UserCommand::format(Reply::StatusOpening, {work.job.argument});
        const std::string end = UserCommand::format(Reply::StatusEnd);
        if (!ok)
            chunk += " (cut here: LIST shows the whole folder)\r\n";
        work.finalReply = opening + chunk + end;
        work.loggedReply = opening + " (" + std::to_string(entries) + " entries)\r\n" + end;
        return;
    }
    if (ok && !chunk.empty())
        ok = flush(chunk);
    data.close();
    work.finish(ok ? Reply::TransferComplete : Reply::TransmitError);
}

} // namespace oruftpd

#include "transfer.h"

#include "filehash.h"
#include "listing.h"
#include "mlsx.h"
#include "usercommand.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace oruftpd {

namespace {

constexpr size_t kUploadBlock = 1024 * 1024;
constexpr size_t kSendfileChunk = 4 * 1024 * 1024;
constexpr size_t kListChunk = 64 * 1024;
constexpr size_t kTlsChunk = 1024 * 1024;   // one TLS write or file write of a protected transfer
constexpr int64_t kProgressStep = 1000000;
constexpr size_t kMaxStorePath = 2047;
constexpr size_t kMaxListPath = 1024;
constexpr size_t kMaxStatReply = 256 * 1024;

enum class Wait { Ready, TimedOut, Cancelled, Failed };

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Moves upload data from the socket to the file: through a pipe with splice, so the
// bytes do not pass through user space, where the file system allows it; with
// recv and write otherwise.
class UploadSink {
public:
    static constexpr ssize_t kWriteFailed = -2;

    UploadSink(int sock, int file) : m_sock(sock), m_file(file)
    {
        int p[2];
        if (pipe2(p, O_CLOEXEC | O_NONBLOCK) == 0) {
            m_pipeRead.reset(p[0]);
            m_pipeWrite.reset(p[1]);
            fcntl(p[1], F_SETPIPE_SZ, static_cast<int>(kUploadBlock));
            const int size = fcntl(p[1], F_GETPIPE_SZ);
            m_pipeSize = size > 0 ? static_cast<size_t>(size) : 0;
        }
        if (m_pipeSize == 0)
            m_buffer.resize(kUploadBlock);
    }

    // Bytes stored (> 0), 0 at the end of the data, -1 with errno for the socket,
    // kWriteFailed when the file refused them.
    ssize_t move(size_t want)
    {
        if (m_pipeSize > 0) {
            const ssize_t n = splice(m_sock, nullptr, m_pipeWrite.get(), nullptr, std::min(want, m_pipeSize),
                                     SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (n > 0)
                return drainPipe(static_cast<size_t>(n)) ? n : kWriteFailed;
            if (n == 0 || errno != EINVAL)
                return n;
            useCopies();   // this socket or kernel cannot splice
        }
        const ssize_t n = recv(m_sock, m_buffer.data(), std::min(want, m_buffer.size()), 0);
        if (n > 0 && !writeAll(m_file, m_buffer.data(), static_cast<size_t>(n)))
            return kWriteFailed;
        return n;
    }

private:
    void useCopies()
    {
        m_pipeSize = 0;
        m_buffer.resize(kUploadBlock);
    }

    bool drainPipe(size_t size)
    {
        while (size > 0) {
            const ssize_t n = splice(m_pipeRead.get(), nullptr, m_file, nullptr, size, SPLICE_F_MOVE);
            if (n > 0) {
                size -= static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EINVAL) {
                // The file system takes no splice: copy what the pipe holds, then go on with copies.
                useCopies();
                while (size > 0) {
                    const ssize_t r = read(m_pipeRead.get(), m_buffer.data(), std::min(size, m_buffer.size()));
                    if (r <= 0 || !writeAll(m_file, m_buffer.data(), static_cast<size_t>(r)))
                        return false;
                    size -= static_cast<size_t>(r);
                }
                return true;
            }
            return false;   // disk full, I/O error
        }
        return true;
    }

    int m_sock;
    int m_file;
    UniqueFd m_pipeRead;
    UniqueFd m_pipeWrite;
    size_t m_pipeSize = 0;
    std::vector<char> m_buffer;
};

} // namespace

// The work of one transfer; lives on the transfer's thread.
class Transfer::Runner {
public:
    Runner(TransferJob &job, int cancelFd, std::atomic<bool> &dataOpen)
        : m_job(job), m_cancelFd(cancelFd), m_dataOpen(dataOpen) {}

    void run()
    {
        switch (m_job.kind) {
        case TransferJob::Kind::List: list(ListMode::Long); break;
        case TransferJob::Kind::Nlst: list(ListMode::Names); break;
        case TransferJob::Kind::Mlsd: list(ListMode::Machine); break;
        case TransferJob::Kind::Retr: retr(); break;
        case TransferJob::Kind::Hash: hash(); break;
        case TransferJob::Kind::Stat: list(ListMode::Long); break;
        case TransferJob::Kind::Stor:
        case TransferJob::Kind::Appe: stor(); break;
        }
    }

    // The final reply, sent after the transfer was marked finished (see Transfer::run).
    std::string finalReply;
    // What the log gets instead of finalReply when that is long (a STAT listing).
    std::string loggedReply;

private:
    enum class ListMode { Long, Names, Machine };

    bool hasDataConnection() const { return m_job.passive || m_job.active.valid(); }

    void finish(Reply reply, std::initializer_list<std::string_view> args = {})
    {
        finalReply = UserCommand::format(reply, args);
    }

    // The refusal for a path that cannot be used: missing, or not ours to read.
    static Reply refusalFor(int error) { return error == EACCES || error == EPERM ? Reply::PermissionDenied : Reply::NoSuchFile; }


    bool cancelled() const
    {
        pollfd p{m_cancelFd, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }

    // A reply during the transfer (150): into the log, then to the client (see run()).
    void sendNow(const std::string &text)
    {
        if (m_job.host)
            m_job.host->log(text);
        m_job.ctrl->send(text);
    }

    Wait waitFor(int fd, short events, int timeoutSec) { return waitForMs(fd, events, int64_t(timeoutSec) * 1000); }

    Wait waitForMs(int fd, short events, int64_t timeoutMs)
    {
        pollfd fds[2] = {{fd, events, 0}, {m_cancelFd, POLLIN, 0}};
        const int64_t deadline = nowMs() + timeoutMs;
        for (;;) {
            const int64_t left = deadline - nowMs();
            if (left <= 0)
                return Wait::TimedOut;
            const int n = poll(fds, 2, static_cast<int>(std::min<int64_t>(left, 1000 * 60)));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return Wait::Failed;
            }
            if (fds[1].revents)
                return Wait::Cancelled;
            if (fds[0].revents & (events | POLLERR | POLLHUP | POLLNVAL))
                return (fds[0].revents & POLLNVAL) ? Wait::Failed : Wait::Ready;
        }
    }

    // Passive: accept one connection from the control peer; active: connect to the
    // PORT address. The socket comes back non-blocking; none on failure.
    UniqueFd openData()
    {
        UniqueFd fd = connectData();
        if (fd)
            m_dataOpen.store(true, std::memory_order_release);
        return fd;
    }

    UniqueFd connectData()
    {
        if (m_job.passive) {
            for (;;) {
                if (waitFor(m_job.passive.get(), POLLIN, m_job.timeoutSec) != Wait::Ready)
                    return {};
                sockaddr_storage from{};
                socklen_t len = sizeof from;
                UniqueFd fd(accept4(m_job.passive.get(), reinterpret_cast<sockaddr *>(&from), &len,
                                    SOCK_NONBLOCK | SOCK_CLOEXEC));
                if (!fd) {
                    if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED)
                        continue;
                    return {};
                }
                // SECURITY: only the control connection's peer may use the passive port.
                if (SockAddr::from(from).sameHost(m_job.peer))
                    return fd;
            }
        }
        UniqueFd fd(socket(m_job.active.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd)
            return {};
        if (connect(fd.get(), &m_job.active.sa, m_job.active.length()) != 0) {
            if (errno != EINPROGRESS)
                return {};
            if (waitFor(fd.get(), POLLOUT, m_job.timeoutSec) != Wait::Ready)
                return {};
            int error = 0;
            socklen_t len = sizeof error;
            if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0)
                return {};
        }
        return fd;
    }

    // Waits for upload data. The wake-up mark lets a fast upload wake once per block, but
    // a slow peer may stay below it for longer than the time-out: look at what is waiting
    // every second, so that only silence since the last bytes counts as a time-out.
    Wait waitForUpload(int fd, int64_t lastDataMs)
    {
        for (;;) {
            const int64_t left = lastDataMs + int64_t(m_job.timeoutSec) * 1000 - nowMs();
            if (left <= 0)
                return Wait::TimedOut;
            const Wait wait = waitForMs(fd, POLLIN, std::min<int64_t>(left, 1000));
            if (wait != Wait::TimedOut)
                return wait;
            int waiting = 0;
            if (ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0)
                return Wait::Ready;
        }
    }

    // Writes all of data; false on time-out, cancel or a broken connection.
    bool sendAll(int fd, const char *data, size_t size, int timeoutSec)
    {
        if (m_tls)
            return tlsSendAll(fd, data, size, timeoutSec);
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n > 0) {
                data += n;
                size -= static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (waitFor(fd, POLLOUT, timeoutSec) != Wait::Ready)
                    return false;
                continue;
            }
            return false;
        }
        return true;
    }

    void closeData(UniqueFd &fd)
    {
        if (fd && m_tls)
            tlsClose(fd.get());
        if (fd) {
            shutdown(fd.get(), SHUT_WR);
            fd.reset();
        }
    }

    // LIST (long lines), NLST (names) and MLSD (facts). A path that cannot be listed
    // is refused before the data connection is opened; LIST and NLST of a file list
    // that file alone.
    //
    // STAT with a name: the long lines go over the control connection, each behind a
    // blank, between "213-" and "213 End of status.", with no data connection. It runs on
    // the server thread (Transfer::runHere) as MLST does, so its reply keeps its place
    // among the replies; it is cut at kMaxStatReply (LIST serves a folder of any size).
    void list(ListMode mode)
    {
        const bool toControl = m_job.kind == TransferJob::Kind::Stat;
        if (!toControl && !hasDataConnection())
            return finish(Reply::BadParams);
        ListRequest req;
        if (mode == ListMode::Machine) {
            req.dir = m_job.argument;   // MLSD takes a folder, no options or patterns
            req.pattern = "*";
        } else {
            req = parseListArgument(m_job.argument);
        }
        if (!req.valid)
            return finish(Reply::BadParams);
        // Resolved and opened before the data connection: what is listed is what was
        // checked, whatever is renamed meanwhile.
        RootedEntry where;
        const int err = m_job.cwd.walk(req.dir, WalkMode::FollowLast, where);
        if (err != 0)
            return finish(UserCommand::walkRefusal(err));
        if (!where.exists)
            return finish(Reply::NoSuchFile);
        DIR *d = nullptr;
        RootedDir dir;
        struct stat single {};
        if (where.isDir()) {
            UniqueFd dirFd;
            if (m_job.cwd.walkDir(req.dir, dir) != 0 || !(dirFd = dir.openForReading()))
                return finish(Reply::BadParams);
            d = fdopendir(dirFd.get());
            if (!d)
                return finish(Reply::BadParams);
            dirFd.release();
        } else {
            single = where.st;
            if (mode == ListMode::Machine)
                return finish(Reply::NotADirectory);   // MLSD lists folders only
            if (!S_ISREG(single.st_mode))
                return finish(Reply::BadParams);
        }
        const size_t dirLength = m_job.cwd.rootPath().size() + dir.path().size();
        UniqueFd data;
        if (!toControl) {
            data = openData();
            if (!data) {
                if (d)
                    closedir(d);
                return finish(Reply::BadParams);
            }
            sendNow(UserCommand::format(Reply::ListOpening));
            if (!secureData(data)) {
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
                return text.size() < kMaxStatReply && !cancelled();
            const bool sent = sendAll(data.get(), text.data(), text.size(), m_job.timeoutSec);
            text.clear();
            return sent;
        };

        std::string chunk;
        bool ok = true;
        LongLister lister(m_job.owner, time(nullptr));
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
                chunk += mlsxLine(st, name, m_job.mlstFacts, m_job.perm);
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
            const std::string opening = UserCommand::format(Reply::StatusOpening, {m_job.argument});
            const std::string end = UserCommand::format(Reply::StatusEnd);
            if (!ok)
                chunk += " (cut here: LIST shows the whole folder)\r\n";
            finalReply = opening + chunk + end;
            loggedReply = opening + " (" + std::to_string(entries) + " entries)\r\n" + end;
            return;
        }
        if (ok && !chunk.empty())
            ok = flush(chunk);
        closeData(data);
        finish(ok ? Reply::TransferComplete : Reply::TransmitError);
    }

    // HASH: the digest of the whole file, on this thread because it reads it all.
    void hash()
    {
        if (m_job.argument.empty())
            return finish(Reply::BadParams);
        struct stat st;
        const UniqueFd file = openForReading(st);
        if (!file)
            return;
        const DigestSlot slot;
        if (!slot.taken())
            return finish(Reply::DigestsBusy);
        const std::string digest = fileDigest(file.get(), m_job.hashAlgorithm, st.st_size, [this] { return cancelled(); });
        if (digest.empty())
            return finish(Reply::TransmitError);
        finish(Reply::HashResult,
               {m_job.hashAlgorithm, "0", std::to_string(static_cast<long long>(st.st_size)), digest, m_job.argument});
    }

    // The file a download or HASH reads, opened when the command arrives, before any
    // data connection: the client cannot swap it for another meanwhile. Non-blocking, so
    // that a FIFO or a device cannot hold the thread; only regular files are served.
    // None, with the refusal as the final reply, when it cannot be read.
    UniqueFd openForReading(struct stat &st)
    {
        // One step where the kernel can; whatever it refuses is walked.
        UniqueFd fast;
        if (m_job.cwd.openBeneath(m_job.argument, O_RDONLY, fast) == 0 && fstat(fast.get(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                return finish(Reply::NotAFile), UniqueFd();
            if (!(m_job.perm & 0x01))
                return finish(Reply::PermissionDenied), UniqueFd();
            if (!S_ISREG(st.st_mode))
                return finish(Reply::NotAFile), UniqueFd();
            const std::string &arg = m_job.argument;
            const std::string &root = m_job.cwd.rootPath();
            m_shownPath = (root == "/" ? std::string() : root) + (arg.front() == '/' ? arg : m_job.cwd.path() + arg);
            return fast;
        }
        RootedEntry e;
        const int err = m_job.cwd.walk(m_job.argument, WalkMode::FollowLast, e);
        if (err != 0)
            return finish(UserCommand::walkRefusal(err)), UniqueFd();
        if (!e.exists)
            return finish(Reply::NoSuchFile), UniqueFd();
        if (e.isDir())
            return finish(Reply::NotAFile), UniqueFd();
        if (!(m_job.perm & 0x01))
            return finish(Reply::PermissionDenied), UniqueFd();
        UniqueFd file = e.open(O_RDONLY);
        if (!file)
            return finish(errno == ENXIO || errno == ENODEV ? Reply::NotAFile : refusalFor(errno)), UniqueFd();
        if (fstat(file.get(), &st) != 0)
            return finish(Reply::BadParams), UniqueFd();
        if (!S_ISREG(st.st_mode))
            return finish(Reply::NotAFile), UniqueFd();
        m_shownPath = m_job.cwd.rootPath() + (m_job.cwd.rootPath() == "/" ? e.path().substr(1) : e.path());
        return file;
    }

    void retr()
    {
        if (!hasDataConnection() || m_job.argument.empty())
            return finish(Reply::BadParams);
        struct stat st;
        const UniqueFd file = openForReading(st);
        if (!file)
            return;
        const int64_t size = st.st_size;
        if (m_job.restOffset > size)
            return finish(Reply::BadRestOffset);
        UniqueFd data = openData();
        if (!data)
            return finish(Reply::BadParams);
        sendNow(UserCommand::format(Reply::RetrOpening, {m_job.argument, std::to_string(size)}));
        m_job.print("User " + std::to_string(m_job.session) + ", downloading: " + m_shownPath + "\n", true);

        if (!secureData(data))
            return;

        off_t offset = static_cast<off_t>(m_job.restOffset);
        const int64_t start = nowMs();
        int64_t nextProgress = (offset / kProgressStep + 1) * kProgressStep;
        if (m_tls) {
            const bool sent = tlsSendFile(data.get(), file.get(), offset, size, start);
            closeData(data);
            return finish(sent ? Reply::TransferComplete : Reply::TransmitError);
        }
        bool ok = true;
        while (offset < size) {
            // Stop at the next progress step, so that each step gets its console line.
            const int64_t room = std::min<int64_t>({size - offset, int64_t(kSendfileChunk), nextProgress - offset});
            const size_t want = static_cast<size_t>(std::max<int64_t>(room, 1));
            const ssize_t n = sendfile(data.get(), file.get(), &offset, want);
            if (n > 0) {
                if (offset >= nextProgress) {
                    progress(offset, size, start, true);
                    nextProgress = (offset / kProgressStep + 1) * kProgressStep;
                }
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (waitFor(data.get(), POLLOUT, m_job.sendWaitSec) == Wait::Ready)
                    continue;
            }
            ok = false;   // write failed, peer gone, time-out, cancel or file shrank
            break;
        }
        closeData(data);
        finish(ok ? Reply::TransferComplete : Reply::TransmitError);
    }

    void progress(int64_t count, int64_t size, int64_t startMs, bool download)
    {
        const int64_t seconds = (nowMs() - startMs) / 1000 + 1;
        char line[160];
        if (download) {
            const int64_t percent = size / 128 > 0 ? (count / 128) * 100 / (size / 128) : 100;
            std::snprintf(line, sizeof line, "User %d, %" PRId64 " / %" PRId64 " kB (%" PRId64 "%%) at %" PRId64 "kB/s\n",
                          m_job.session, count / 1024, size / 1024, percent, count / seconds / 1024);
        } else {
            std::snprintf(line, sizeof line, "User %d, %" PRId64 "kB at %" PRId64 "kB/s\n",
                          m_job.session, count / 1024, count / seconds / 1024);
        }
        m_job.print(line, true);
    }

    // Where an upload's bytes go: the file itself (a new file, a resume, an append), or
    // a hidden temporary file beside it that replaces it only once the whole upload
    // has arrived and reached the disk.
    struct UploadTarget {
        UniqueFd file;
        bool replace = false;
        std::string tempName;   // a named temporary file (no O_TMPFILE on this file system)
        UniqueFd oldFile;       // the file being replaced, held with a shared lock
        bool created = false;   // a new file this upload made
    };

    // Refuses with a reply (returns false) or opens the target.
    bool openUpload(const RootedEntry &e, bool append, UploadTarget &t)
    {
        const bool exists = e.exists;
        if (exists && !e.isRegular())
            return finish(Reply::PermissionDenied), false;
        // Replacing, appending to or resuming an existing file changes it: O is needed.
        if (exists && !(m_job.perm & 0x04))
            return finish(Reply::PermissionDenied), false;
        if (m_job.restOffset > 0 && (!exists || e.st.st_size < m_job.restOffset))
            return finish(Reply::BadRestOffset), false;
        if (!exists) {
            // A new file is written in place: a broken upload leaves what a resume needs.
            t.file = e.open(O_WRONLY | O_CREAT | O_EXCL);
            if (!t.file && errno == EEXIST) {
                // Another upload created it meanwhile: this one replaces it.
                RootedEntry again;
                if (e.parent.walk(e.name, WalkMode::FollowLast, again) != 0 || !again.exists)
                    return finish(Reply::BadParams), false;
                return openUpload(again, append, t);
            }
            if (!t.file)
                return finish(Reply::BadParams), false;
            t.created = true;
            if (flock(t.file.get(), LOCK_EX | LOCK_NB) != 0)
                return finish(Reply::FileBusy), false;
            return true;
        }
        if (append || m_job.restOffset > 0) {
            t.file = e.open(O_WRONLY | (append ? O_APPEND : 0));
            struct stat st;
            if (!t.file || fstat(t.file.get(), &st) != 0 || !S_ISREG(st.st_mode))
                return finish(Reply::BadParams), false;
            // One writer at a time in a file, or the two uploads would mix.
            if (flock(t.file.get(), LOCK_EX | LOCK_NB) != 0)
                return finish(Reply::FileBusy), false;
            if (!append && (ftruncate(t.file.get(), m_job.restOffset) != 0
                            || lseek(t.file.get(), m_job.restOffset, SEEK_SET) < 0))
                return finish(Reply::BadParams), false;
            return true;
        }
        // Replace: the old file stays untouched until the new one is complete.
        t.replace = true;
        t.oldFile = e.open(O_RDONLY);
        struct stat st;
        if (!t.oldFile || fstat(t.oldFile.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return finish(Reply::BadParams), false;
        if (flock(t.oldFile.get(), LOCK_SH | LOCK_NB) != 0)
            return finish(Reply::FileBusy), false;   // a resume or append is writing it
        const mode_t mode = st.st_mode & 07777;
        t.file = UniqueFd(openat(e.dirFd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (!t.file) {
            for (int attempt = 0; attempt < 16 && !t.file; ++attempt) {
                char suffix[32];
                std::snprintf(suffix, sizeof suffix, ".upload-%08x", static_cast<unsigned>(random32()));
                t.tempName = "." + e.name.substr(0, 200) + suffix;
                t.file = UniqueFd(openat(e.dirFd(), t.tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
                if (!t.file && errno != EEXIST)
                    break;
            }
            if (!t.file) {
                t.tempName.clear();
                return finish(Reply::BadParams), false;
            }
        }
        fchmod(t.file.get(), mode);
        return true;
    }

    // The replacing file takes the old one's name; false when it could not.
    bool commitReplace(const RootedEntry &e, UploadTarget &t)
    {
        if (fdatasync(t.file.get()) != 0 && errno != EINVAL && errno != EROFS)
            return false;
        if (t.tempName.empty()) {
            // An unnamed (O_TMPFILE) file gets a hidden name first, then replaces.
            for (int attempt = 0; attempt < 16 && t.tempName.empty(); ++attempt) {
                char suffix[32];
                std::snprintf(suffix, sizeof suffix, ".upload-%08x", static_cast<unsigned>(random32()));
                const std::string name = "." + e.name.substr(0, 200) + suffix;
                const std::string proc = "/proc/self/fd/" + std::to_string(t.file.get());
                if (linkat(AT_FDCWD, proc.c_str(), e.dirFd(), name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                    t.tempName = name;
                else if (errno != EEXIST)
                    return false;
            }
            if (t.tempName.empty())
                return false;
        }
        if (renameat(e.dirFd(), t.tempName.c_str(), e.dirFd(), e.name.c_str()) != 0)
            return false;
        t.tempName.clear();
        return true;
    }

    static void discardTemp(const RootedEntry &e, UploadTarget &t)
    {
        if (!t.tempName.empty())
            unlinkat(e.dirFd(), t.tempName.c_str(), 0);
        t.tempName.clear();
    }

    // No data connection came (or it could not be secured): the upload did not begin,
    // and the empty file it made goes again, if the name still holds that very file.
    static void discardUnstarted(const RootedEntry &e, UploadTarget &t)
    {
        discardTemp(e, t);
        struct stat made {};
        struct stat named {};
        if (t.created && fstat(t.file.get(), &made) == 0 && made.st_size == 0
            && fstatat(e.dirFd(), e.cname(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && named.st_dev == made.st_dev && named.st_ino == made.st_ino)
            unlinkat(e.dirFd(), e.cname(), 0);
        t.created = false;
    }

    static uint32_t random32()
    {
        static std::atomic<uint32_t> counter{0};
        return static_cast<uint32_t>(nowMs() * 2654435761u) ^ (static_cast<uint32_t>(getpid()) << 16)
            ^ counter.fetch_add(0x9e3779b9u);
    }

    void stor()
    {
        const bool append = m_job.kind == TransferJob::Kind::Appe;
        if (append)
            m_job.restOffset = 0;   // APPE writes at the end whatever REST said
        if (!hasDataConnection() || m_job.argument.empty())
            return finish(Reply::BadParams);
        const std::string &arg = m_job.argument;
        const size_t slash = arg.rfind('/');
        const std::string name = slash == std::string::npos ? arg : arg.substr(slash + 1);
        const std::string dirPart = slash == std::string::npos ? std::string() : (slash == 0 ? "/" : arg.substr(0, slash));
        if (name.empty() || name == "." || name == "..")
            return finish(Reply::BadParams);
        RootedDir dir;
        if (m_job.cwd.walkDir(dirPart, dir) != 0)
            return finish(Reply::BadParams);
        if (dir.rootPath().size() + dir.path().size() + name.size() > kMaxStorePath)
            return finish(Reply::BadParams);
        // An upload onto a link goes to the link's target, which must stay inside.
        RootedEntry e;
        if (dir.walk(name, WalkMode::FollowLast, e) != 0 || e.name.empty())
            return finish(Reply::BadParams);
        UploadTarget target;
        if (!openUpload(e, append, target))
            return;

        UniqueFd data = openData();
        if (!data) {
            discardUnstarted(e, target);
            return finish(Reply::BadParams);
        }
        sendNow(UserCommand::format(Reply::StorOpening, {name}));
        m_job.print("User " + std::to_string(m_job.session) + ", uploading: " + name + "\n", true);

        if (!secureData(data)) {
            discardUnstarted(e, target);
            return;
        }
        const bool ok = m_tls ? tlsReceiveFile(data.get(), target.file.get()) : receive(data, target.file.get());
        closeData(data);
        if (target.replace) {
            // A failed or cancelled replacement leaves the old file as it was.
            const bool committed = ok && !cancelled() && commitReplace(e, target);
            discardTemp(e, target);
            return finish(committed ? Reply::TransferComplete : Reply::TransmitError);
        }
        // The partial file of a broken upload stays: the client may resume it.
        finish(ok ? Reply::TransferComplete : Reply::TransmitError);
    }

    // Moves the upload's data into file; false when it broke, timed out or the file
    // refused it.
    bool receive(UniqueFd &data, int file)
    {
        // Wake for whole blocks, not for every segment that arrives.
        const int lowat = static_cast<int>(kUploadBlock / 2);
        setsockopt(data.get(), SOL_SOCKET, SO_RCVLOWAT, &lowat, sizeof lowat);
        UploadSink sink(data.get(), file);
        int64_t count = 0;
        int64_t nextProgress = kProgressStep;
        const int64_t start = nowMs();
        int64_t lastData = start;
        for (;;) {
            const size_t want = static_cast<size_t>(std::min<int64_t>(int64_t(kUploadBlock), nextProgress - count));
            const ssize_t n = sink.move(std::max<size_t>(want, 1));
            if (n == 0)
                return true;
            if (n == UploadSink::kWriteFailed)
                return false;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitForUpload(data.get(), lastData) == Wait::Ready)
                    continue;
                // Time-out, cancel or a broken connection. Bytes below the wake-up
                // mark may still wait in the socket: store them for a resume.
                const int one = 1;
                setsockopt(data.get(), SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one);
                for (int i = 0; i < 8 && sink.move(kUploadBlock) > 0; ++i) {
                }
                return false;
            }
            count += n;
            lastData = nowMs();
            if (count >= nextProgress) {
                progress(count, 0, start, false);
                nextProgress = (count / kProgressStep + 1) * kProgressStep;
            }
        }
    }

    // ---- TLS on the data connection (PROT P) ----------------------------------------

    // After the 150: the TLS handshake, and the check that it resumed the control
    // connection's session. False with the final reply set and the connection closed.
    bool secureData(UniqueFd &data)
    {
        if (!m_job.tls)
            return true;
        m_tls = std::make_unique<TlsChannel>(*m_job.tls, data.get(), std::string_view(), true);
        const int64_t deadline = nowMs() + int64_t(m_job.timeoutSec) * 1000;
        bool ok = m_tls->valid();
        while (ok) {
            const TlsChannel::Status status = m_tls->handshake();
            if (status == TlsChannel::Status::Ok)
                break;
            const int64_t left = deadline - nowMs();
            ok = left > 0
                && (status == TlsChannel::Status::WantRead || status == TlsChannel::Status::WantWrite)
                && waitForMs(data.get(), status == TlsChannel::Status::WantRead ? POLLIN : POLLOUT, left) == Wait::Ready;
        }
        if (!ok) {
            if (m_job.host)
                m_job.host->log("User " + std::to_string(m_job.session) + ": data connection: "
                                + (m_tls->error().empty() ? std::string("TLS handshake timed out") : m_tls->error()) + "\n");
            m_tls.reset();
            data.reset();
            finish(Reply::DataTlsFailed);
            return false;
        }
        const std::string owner = m_tls->resumedOwner();
        if (m_job.tlsRequireReuse
            && (owner.empty() || std::find(m_job.tlsOwners.begin(), m_job.tlsOwners.end(), owner) == m_job.tlsOwners.end())) {
            // The client must prove that this connection belongs to it by resuming the
            // TLS session of its control connection, or of another control connection
            // of the same account from the same host (vsftpd's require_ssl_reuse).
            closeData(data);
            m_tls.reset();
            finish(Reply::DataTlsNotReused);
            return false;
        }
        return true;
    }

    // Waits as a TLS step asked; false on time-out, cancel or error.
    bool tlsWait(int fd, TlsChannel::Status status, int timeoutSec)
    {
        if (status != TlsChannel::Status::WantRead && status != TlsChannel::Status::WantWrite)
            return false;
        return waitFor(fd, status == TlsChannel::Status::WantRead ? POLLIN : POLLOUT, timeoutSec) == Wait::Ready;
    }

    bool tlsSendAll(int fd, const char *data, size_t size, int timeoutSec)
    {
        while (size > 0) {
            TlsChannel::Status status;
            const ssize_t n = m_tls->write(data, size, status);
            if (n > 0) {
                data += n;
                size -= static_cast<size_t>(n);
            } else if (!tlsWait(fd, status, timeoutSec)) {
                return false;
            }
        }
        return true;
    }

    // Our close_notify, waiting a bounded time for room to send it.
    void tlsClose(int fd)
    {
        for (int attempt = 0; attempt < 4; ++attempt) {
            const TlsChannel::Status status = m_tls->shutdown();
            if (status == TlsChannel::Status::Ok || !tlsWait(fd, status, std::min(5, m_job.sendWaitSec)))
                break;
        }
        m_tls.reset();
    }

    // The file from offset to size in large pieces, each encrypted and sent whole.
    bool tlsSendFile(int fd, int file, off_t offset, int64_t size, int64_t start)
    {
        std::vector<char> buffer(kTlsChunk);
        int64_t nextProgress = (offset / kProgressStep + 1) * kProgressStep;
        while (offset < size) {
            const size_t want = static_cast<size_t>(std::min<int64_t>(size - offset, int64_t(buffer.size())));
            const ssize_t n = pread(file, buffer.data(), want, offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || !tlsSendAll(fd, buffer.data(), static_cast<size_t>(n), m_job.sendWaitSec))
                return false;   // read error, file shrank, peer gone, time-out or cancel
            offset += n;
            if (offset >= nextProgress) {
                progress(offset, size, start, true);
                nextProgress = (offset / kProgressStep + 1) * kProgressStep;
            }
        }
        return true;
    }

    // Upload data until the client's close_notify (or the end of the stream); false on
    // silence longer than the time-out, cancel, a broken connection or a refused write.
    bool tlsReceiveFile(int fd, int file)
    {
        std::vector<char> buffer(kTlsChunk);
        size_t filled = 0;
        int64_t count = 0;
        int64_t nextProgress = kProgressStep;
        const int64_t start = nowMs();
        int64_t lastData = start;
        for (;;) {
            TlsChannel::Status status;
            const ssize_t n = m_tls->read(buffer.data() + filled, buffer.size() - filled, status);
            if (n > 0) {
                filled += static_cast<size_t>(n);
                count += n;
                lastData = nowMs();
                if (count >= nextProgress) {
                    progress(count, 0, start, false);
                    nextProgress = (count / kProgressStep + 1) * kProgressStep;
                }
                if (filled < buffer.size())
                    continue;
            }
            // Store what came before waiting, so that a broken upload keeps it for a resume.
            if (filled > 0 && !writeAll(file, buffer.data(), filled))
                return false;
            filled = 0;
            if (n > 0)
                continue;
            if (status == TlsChannel::Status::Closed)
                return true;
            if (status != TlsChannel::Status::WantRead && status != TlsChannel::Status::WantWrite)
                return false;
            const int64_t left = lastData + int64_t(m_job.timeoutSec) * 1000 - nowMs();
            if (left <= 0
                || waitForMs(fd, status == TlsChannel::Status::WantRead ? POLLIN : POLLOUT, left) != Wait::Ready)
                return false;
        }
    }

    TransferJob &m_job;
    int m_cancelFd;
    std::atomic<bool> &m_dataOpen;
    std::string m_shownPath;   // the download's file as the console shows it
    std::unique_ptr<TlsChannel> m_tls;
};

struct Transfer::State {
    explicit State(TransferJob j) : job(std::move(j)), cancelFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    TransferJob job;
    UniqueFd cancelFd;
    std::atomic<bool> finished{false};
    std::atomic<bool> dataOpen{false};
    std::atomic<bool> aborted{false};   // ABOR: a begun transfer answers 426
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;   // run() has returned
};

void TransferHost::print(const std::string &text, bool prompt)
{
    std::lock_guard lock(m_mutex);
    if (!m_out)
        return;
    // Line and prompt in one piece: one write, and no other thread's line between them.
    m_out->print(prompt ? text + std::string(Output::kPrompt) : text);
}

void TransferHost::log(const std::string &text)
{
    std::lock_guard lock(m_mutex);
    if (m_log)
        m_log->push(text);
}

void TransferHost::wake()
{
    std::lock_guard lock(m_mutex);
    if (m_wake)
        m_wake();
}

void TransferHost::detach()
{
    std::lock_guard lock(m_mutex);
    m_log = nullptr;
    m_out = nullptr;
    m_wake = nullptr;
}

Transfer::Transfer(TransferJob job, WorkerPool &pool) : m_state(std::make_shared<State>(std::move(job)))
{
    pool.submit([state = m_state] {
        run(*state);
        std::lock_guard lock(state->doneMutex);
        state->done = true;
        state->doneChanged.notify_all();
    });
}

Transfer::~Transfer()
{
    // A finished run no longer looks at its cancel mark: a session fetching many small
    // files saves that write for each.
    if (!finished())
        cancel();
    std::unique_lock lock(m_state->doneMutex);
    if (!m_state->doneChanged.wait_for(lock, std::chrono::milliseconds(kStopWaitMs), [this] { return m_state->done; }))
        m_state->job.print("User " + std::to_string(m_state->job.session) + ", transfer did not stop: left behind.\n");
}

void Transfer::cancel()
{
    if (m_state->cancelFd) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(m_state->cancelFd.get(), &one, sizeof one);
    }
}

void Transfer::abort()
{
    m_state->aborted.store(true, std::memory_order_release);
    cancel();
}

bool Transfer::finished() const { return m_state->finished.load(std::memory_order_acquire); }

bool Transfer::started() const
{
    const TransferJob::Kind kind = m_state->job.kind;
    return kind == TransferJob::Kind::Hash || m_state->dataOpen.load(std::memory_order_acquire);
}

bool Transfer::waitingForData() const
{
    return !m_state->finished.load(std::memory_order_acquire) && !m_state->dataOpen.load(std::memory_order_acquire);
}

std::string Transfer::runHere(TransferJob job, std::string &logged)
{
    const UniqueFd never(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));   // nothing cancels it
    std::atomic<bool> dataOpen{false};
    Runner runner(job, never.get(), dataOpen);
    runner.run();
    logged = runner.loggedReply.empty() ? runner.finalReply : runner.loggedReply;
    return std::move(runner.finalReply);
}

void Transfer::run(State &state)
{
    Runner runner(state.job, state.cancelFd.get(), state.dataOpen);
    runner.run();
    uint64_t value = 0;
    const bool cancelled = read(state.cancelFd.get(), &value, sizeof value) == sizeof value;
    // Finished before the reply goes out: the client's next command must find the
    // session free for another transfer.
    state.finished.store(true, std::memory_order_release);
    std::string reply = cancelled ? std::string() : std::move(runner.finalReply);
    std::string logged = cancelled || runner.loggedReply.empty() ? reply : std::move(runner.loggedReply);
    if (cancelled && state.aborted.load(std::memory_order_acquire)) {
        const TransferJob::Kind kind = state.job.kind;
        if (kind == TransferJob::Kind::Hash || state.dataOpen.load(std::memory_order_acquire))
            logged = reply = UserCommand::format(Reply::TransferAborted);   // the command's own end; ABOR's 226 follows
    }
    if (!reply.empty()) {
        // Logged before it is sent: the client's next command, which the control thread
        // logs, can only follow the reply.
        if (state.job.host)
            state.job.host->log(logged);
        state.job.ctrl->send(reply);
    }
    state.job.passive.reset();
    if (state.job.host)
        state.job.host->wake();
}

} // namespace oruftpd

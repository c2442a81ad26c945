#include "transfer.h"

#include "filehash.h"
#include "listing.h"
#include "mlsx.h"
#include "pathcheck.h"
#include "usercommand.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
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
    Runner(TransferJob &job, int cancelFd) : m_job(job), m_cancelFd(cancelFd) {}

    void run()
    {
        switch (m_job.kind) {
        case TransferJob::Kind::List: list(ListMode::Long); break;
        case TransferJob::Kind::Nlst: list(ListMode::Names); break;
        case TransferJob::Kind::Mlsd: list(ListMode::Machine); break;
        case TransferJob::Kind::Retr: retr(); break;
        case TransferJob::Kind::Hash: hash(); break;
        case TransferJob::Kind::Stor:
        case TransferJob::Kind::Appe: stor(); break;
        }
    }

    // The final reply, sent after the transfer was marked finished (see Transfer::run).
    std::string finalReply;
    bool logFinal = true;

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

    void sendNow(const std::string &text) { m_job.ctrl->send(text); }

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
    void list(ListMode mode)
    {
        if (!hasDataConnection())
            return finish(Reply::BadParams);
        ListRequest req;
        if (mode == ListMode::Machine) {
            req.dir = m_job.argument;   // MLSD takes a folder, no options or patterns
            req.pattern = "*";
        } else {
            req = parseListArgument(m_job.argument);
        }
        std::string dir;
        if (!req.valid || checkpath(m_job.rootDir, m_job.curDir, req.dir, dir) != 0)
            return finish(Reply::BadParams);
        DIR *d = opendir(dir.c_str());
        struct stat single {};
        if (!d) {
            const int error = errno;
            if (error != ENOTDIR)
                return finish(refusalFor(error));
            if (stat(dropSlash(dir).c_str(), &single) != 0)
                return finish(refusalFor(errno));
            if (mode == ListMode::Machine || !S_ISREG(single.st_mode))
                return finish(Reply::BadParams);   // MLSD lists folders only
        }
        UniqueFd data = openData();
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

        std::string chunk;
        bool ok = true;
        LongLister lister(m_job.owner, time(nullptr));
        auto add = [&](const struct stat &st, std::string_view name) {
            switch (mode) {
            case ListMode::Names:
                chunk.append(name);
                chunk += "\r\n";
                break;
            case ListMode::Long: lister.append(chunk, st, name); break;
            case ListMode::Machine:
                chunk += mlsxLine(st, name, m_job.mlstFacts, m_job.perm);
                chunk += "\r\n";
                break;
            }
        };
        if (!d) {
            add(single, req.dir);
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
            if (mode != ListMode::Names) {
                // Links are followed: an entry is described by what it names.
                if (dir.size() + name.size() >= kMaxListPath || fstatat(dirfd(d), entry->d_name, &st, 0) != 0
                    || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
                    continue;
            }
            add(st, name);
            if (chunk.size() >= kListChunk) {
                ok = sendAll(data.get(), chunk.data(), chunk.size(), m_job.timeoutSec);
                chunk.clear();
            }
        }
        if (d)
            closedir(d);
        if (ok && !chunk.empty())
            ok = sendAll(data.get(), chunk.data(), chunk.size(), m_job.timeoutSec);
        closeData(data);
        finish(ok ? Reply::TransferComplete : Reply::TransmitError);
    }

    // HASH: the digest of the whole file, on this thread because it reads it all.
    void hash()
    {
        if (m_job.argument.empty())
            return finish(Reply::BadParams);
        std::string resolved;
        struct stat st;
        if (checkpath(m_job.rootDir, m_job.curDir, m_job.argument, resolved) != 0)
            return finish(Reply::BadParams);
        resolved = dropSlash(resolved);
        if (stat(resolved.c_str(), &st) != 0)
            return finish(refusalFor(errno));
        if (S_ISDIR(st.st_mode))
            return finish(Reply::NotAFile);
        if (!(m_job.perm & 0x01))
            return finish(Reply::PermissionDenied);
        UniqueFd file(open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!file)
            return finish(refusalFor(errno));
        if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return finish(Reply::NotAFile);
        const std::string digest = fileDigest(file.get(), m_job.hashAlgorithm, st.st_size, [this] { return cancelled(); });
        if (digest.empty())
            return finish(Reply::TransmitError);
        finish(Reply::HashResult,
               {m_job.hashAlgorithm, "0", std::to_string(static_cast<long long>(st.st_size)), digest, m_job.argument});
    }

    void retr()
    {
        if (!hasDataConnection() || m_job.argument.empty())
            return finish(Reply::BadParams);
        std::string resolved;
        struct stat st;
        if (checkpath(m_job.rootDir, m_job.curDir, m_job.argument, resolved) != 0)
            return finish(Reply::BadParams);
        resolved = dropSlash(resolved);
        if (stat(resolved.c_str(), &st) != 0)
            return finish(refusalFor(errno));
        if (S_ISDIR(st.st_mode))
            return finish(Reply::NotAFile);
        if (!(m_job.perm & 0x01))
            return finish(Reply::PermissionDenied);
        // The file is opened before the data connection: a refusal comes before any 150.
        UniqueFd file(open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!file)
            return finish(refusalFor(errno));
        if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return finish(Reply::BadParams);
        UniqueFd data = openData();
        if (!data)
            return finish(Reply::BadParams);
        const int64_t size = st.st_size;
        sendNow(UserCommand::format(Reply::RetrOpening, {m_job.argument, std::to_string(size)}));
        m_job.out->print("User " + std::to_string(m_job.session) + ", downloading: " + resolved + "\n");
        m_job.out->prompt();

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
        m_job.out->print(line);
        m_job.out->prompt();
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
        std::string dir;
        bool rest = false;
        struct stat st;
        if (checkpath(m_job.rootDir, m_job.curDir, dirPart, dir, &rest) != 0 || rest
            || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return finish(Reply::BadParams);
        std::string path = dir + name;
        if (path.size() > kMaxStorePath)
            return finish(Reply::BadParams);
        if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            // An upload onto a link goes to the link's target, which must stay inside.
            std::string target;
            bool missingRest = false;
            const std::string base = m_job.rootDir == "/" ? "/" : m_job.rootDir + "/";
            if (!resolvePath(path, target, &missingRest) || missingRest
                || (target + "/").compare(0, base.size(), base) != 0)
                return finish(Reply::BadParams);
            path = target;
        }
        const bool exists = stat(path.c_str(), &st) == 0;
        if (exists && !S_ISREG(st.st_mode))
            return finish(Reply::PermissionDenied);
        // Replacing, appending to or resuming an existing file changes it: O is needed.
        if (exists && !(m_job.perm & 0x04))
            return finish(Reply::PermissionDenied);
        if (m_job.restOffset > 0 && (!exists || st.st_size < m_job.restOffset))
            return finish(Reply::BadParams);

        UniqueFd data = openData();
        if (!data)
            return finish(Reply::BadParams);
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;   // the path is resolved already
        if (append)
            flags |= O_APPEND;
        else if (m_job.restOffset == 0)
            flags |= O_TRUNC;
        UniqueFd file(open(path.c_str(), flags, 0644));
        if (!file) {
            closeData(data);
            return finish(Reply::BadParams);
        }
        if (!append && m_job.restOffset > 0
            && (ftruncate(file.get(), m_job.restOffset) != 0 || lseek(file.get(), m_job.restOffset, SEEK_SET) < 0)) {
            closeData(data);
            return finish(Reply::BadParams);
        }
        sendNow(UserCommand::format(Reply::StorOpening, {name}));
        m_job.out->print("User " + std::to_string(m_job.session) + ", uploading: " + name + "\n");
        m_job.out->prompt();

        if (!secureData(data))
            return;
        if (m_tls) {
            const bool stored = tlsReceiveFile(data.get(), file.get());
            file.reset();
            closeData(data);
            return finish(stored ? Reply::TransferComplete : Reply::TransmitError);
        }

        // Wake for whole blocks, not for every segment that arrives.
        const int lowat = static_cast<int>(kUploadBlock / 2);
        setsockopt(data.get(), SOL_SOCKET, SO_RCVLOWAT, &lowat, sizeof lowat);
        UploadSink sink(data.get(), file.get());
        int64_t count = 0;
        int64_t nextProgress = kProgressStep;
        const int64_t start = nowMs();
        int64_t lastData = start;
        bool ok = true;
        for (;;) {
            const size_t want = static_cast<size_t>(std::min<int64_t>(int64_t(kUploadBlock), nextProgress - count));
            const ssize_t n = sink.move(std::max<size_t>(want, 1));
            if (n == 0)
                break;
            if (n == UploadSink::kWriteFailed) {
                ok = false;
                break;
            }
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitForUpload(data.get(), lastData) == Wait::Ready)
                    continue;
                // Time-out, cancel or a broken connection. Bytes below the wake-up
                // mark may still wait in the socket: store them for a resume.
                const int one = 1;
                setsockopt(data.get(), SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one);
                ssize_t more = 0;
                for (int i = 0; i < 8 && (more = sink.move(kUploadBlock)) > 0; ++i)
                    count += more;
                ok = false;
                break;
            }
            count += n;
            lastData = nowMs();
            if (count >= nextProgress) {
                progress(count, 0, start, false);
                nextProgress = (count / kProgressStep + 1) * kProgressStep;
            }
        }
        // The partial file of a broken upload stays: the client may resume it.
        file.reset();
        data.reset();
        finish(ok ? Reply::TransferComplete : Reply::TransmitError);
    }

    // ---- TLS on the data connection (PROT P) ----------------------------------------

    // After the 150: the TLS handshake, and the check that it resumed the control
    // connection's session. False with the final reply set and the connection closed.
    bool secureData(UniqueFd &data)
    {
        if (!m_job.tls)
            return true;
        m_tls = std::make_unique<TlsChannel>(*m_job.tls, data.get(), m_job.tlsSessionContext, true);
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
            if (m_job.log)
                m_job.log->push("User " + std::to_string(m_job.session) + ": data connection: "
                                + (m_tls->error().empty() ? std::string("TLS handshake timed out") : m_tls->error()) + "\n");
            m_tls.reset();
            data.reset();
            finish(Reply::DataTlsFailed);
            return false;
        }
        if (m_job.tlsRequireReuse && !m_tls->sessionReused()) {
            // The client must prove that this connection belongs to its control
            // connection by resuming that TLS session (vsftpd's require_ssl_reuse).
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
    std::unique_ptr<TlsChannel> m_tls;
};

Transfer::Transfer(TransferJob job, WorkerPool &pool)
    : m_job(std::move(job)), m_cancelFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    pool.submit([this] {
        run();
        std::lock_guard lock(m_doneMutex);
        m_done = true;
        m_doneChanged.notify_all();
    });
}

Transfer::~Transfer()
{
    cancel();
    std::unique_lock lock(m_doneMutex);
    m_doneChanged.wait(lock, [this] { return m_done; });
}

void Transfer::cancel()
{
    if (m_cancelFd) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(m_cancelFd.get(), &one, sizeof one);
    }
}

void Transfer::run()
{
    Runner runner(m_job, m_cancelFd.get());
    runner.run();
    uint64_t value = 0;
    const bool cancelled = read(m_cancelFd.get(), &value, sizeof value) == sizeof value;
    // Finished before the reply goes out: the client's next command must find the
    // session free for another transfer.
    m_finished.store(true, std::memory_order_release);
    if (!cancelled && !runner.finalReply.empty()) {
        m_job.ctrl->send(runner.finalReply);
        if (m_job.log)
            m_job.log->push(runner.finalReply);
    }
    m_job.passive.reset();
    if (m_job.wake)
        m_job.wake();
}

} // namespace oruftpd

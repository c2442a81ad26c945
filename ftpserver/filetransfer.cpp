#include "transferwork.h"

#include "config.h"
#include "filehash.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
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
constexpr size_t kTlsChunk = 1024 * 1024;   // one TLS write or file write of a protected transfer
constexpr size_t kMaxStorePath = 2047;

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


uint32_t random32()
{
    static std::atomic<uint32_t> counter{0};
    return static_cast<uint32_t>(nowMs() * 2654435761u) ^ (static_cast<uint32_t>(getpid()) << 16)
        ^ counter.fetch_add(0x9e3779b9u);
}

// RETR, STOR/APPE and HASH of one transfer.
class FileWork {
public:
    explicit FileWork(TransferWork &work) : m_work(work), m_job(work.job) {}

    // HASH: the digest of the whole file, on this thread because it reads it all.
    void hash()
    {
        if (m_job.argument.empty())
            return m_work.finish(Reply::BadParams);
        struct stat st;
        const UniqueFd file = openForReading(st);
        if (!file)
            return;
        const DigestSlot slot;
        if (!slot.taken())
            return m_work.finish(Reply::DigestsBusy);
        const std::string digest = fileDigest(file.get(), m_job.hashAlgorithm, st.st_size, [this] { return m_work.cancelled(); });
        if (digest.empty())
            return m_work.finish(Reply::TransmitError);
        m_work.finish(Reply::HashResult,
                      {m_job.hashAlgorithm, "0", std::to_string(static_cast<long long>(st.st_size)), digest, m_job.argument});
    }

    void retr()
    {
        if (!m_work.hasDataConnection() || m_job.argument.empty())
            return m_work.finish(Reply::BadParams);
        struct stat st;
        const UniqueFd file = openForReading(st);
        if (!file)
            return;
        const int64_t size = st.st_size;
        if (m_job.restOffset > size)
            return m_work.finish(Reply::BadRestOffset);
        DataConnection data(m_work);
        if (!data.open())
            return m_work.finish(Reply::BadParams);
        m_work.sendNow(UserCommand::format(Reply::RetrOpening, {m_job.argument, std::to_string(size)}));
        m_job.print("User " + std::to_string(m_job.session) + ", downloading: " + m_shownPath + "\n", true);

        if (!data.secure())
            return;

        off_t offset = static_cast<off_t>(m_job.restOffset);
        const int64_t start = nowMs();
        int64_t nextProgress = (offset / kProgressStep + 1) * kProgressStep;
        if (data.tls()) {
            const bool sent = tlsSendFile(data, file.get(), offset, size, start);
            data.close();
            return m_work.finish(sent ? Reply::TransferComplete : Reply::TransmitError);
        }
        bool ok = true;
        while (offset < size) {
            // Stop at the next progress step, so that each step gets its console line.
            const int64_t room = std::min<int64_t>({size - offset, int64_t(kSendfileChunk), nextProgress - offset});
            const size_t want = static_cast<size_t>(std::max<int64_t>(room, 1));
            const ssize_t n = sendfile(data.fd(), file.get(), &offset, want);
            if (n > 0) {
                if (offset >= nextProgress) {
                    m_work.progress(offset, size, start, true);
                    nextProgress = (offset / kProgressStep + 1) * kProgressStep;
                }
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (m_work.waitFor(data.fd(), POLLOUT, m_job.sendWaitSec) == Wait::Ready)
                    continue;
            }
            ok = false;   // write failed, peer gone, time-out, cancel or file shrank
            break;
        }
        data.close();
        m_work.finish(ok ? Reply::TransferComplete : Reply::TransmitError);
    }

    void stor()
    {
        const bool append = m_job.kind == TransferJob::Kind::Appe;
        if (append)
            m_job.restOffset = 0;   // APPE writes at the end whatever REST said
        if (!m_work.hasDataConnection() || m_job.argument.empty())
            return m_work.finish(Reply::BadParams);
        const std::string &arg = m_job.argument;
        const size_t slash = arg.rfind('/');
        const std::string name = slash == std::string::npos ? arg : arg.substr(slash + 1);
        const std::string dirPart = slash == std::string::npos ? std::string() : (slash == 0 ? "/" : arg.substr(0, slash));
        if (name.empty() || name == "." || name == "..")
            return m_work.finish(Reply::BadParams);
        RootedDir dir;
        if (m_job.cwd.walkDir(dirPart, dir) != 0)
            return m_work.finish(Reply::BadParams);
        if (dir.rootPath().size() + dir.path().size() + name.size() > kMaxStorePath)
            return m_work.finish(Reply::BadParams);
        // An upload onto a link goes to the link's target, which must stay inside.
        RootedEntry e;
        if (dir.walk(name, WalkMode::FollowLast, e) != 0 || e.name.empty())
            return m_work.finish(Reply::BadParams);
        UploadTarget target;
        if (!openUpload(e, append, target))
            return;

        DataConnection data(m_work);
        if (!data.open()) {
            discardUnstarted(e, target);
            return m_work.finish(Reply::BadParams);
        }
        m_work.sendNow(UserCommand::format(Reply::StorOpening, {name}));
        m_job.print("User " + std::to_string(m_job.session) + ", uploading: " + name + "\n", true);

        if (!data.secure()) {
            discardUnstarted(e, target);
            return;
        }
        const bool ok = data.tls() ? tlsReceiveFile(data, target.file.get()) : receive(data.fd(), target.file.get());
        data.close();
        if (target.replace) {
            // A failed or cancelled replacement leaves the old file as it was.
            const bool committed = ok && !m_work.cancelled() && commitReplace(e, target);
            discardTemp(e, target);
            return m_work.finish(committed ? Reply::TransferComplete : Reply::TransmitError);
        }
        // The partial file of a broken upload stays: the client may resume it.
        m_work.finish(ok ? Reply::TransferComplete : Reply::TransmitError);
    }

private:
    // The refusal for a path that cannot be used: missing, or not ours to read.
    static Reply refusalFor(int error) { return error == EACCES || error == EPERM ? Reply::PermissionDenied : Reply::NoSuchFile; }

    // Waits for upload data. The wake-up mark lets a fast upload wake once per block, but
    // a slow peer may stay below it for longer than the time-out: look at what is waiting
    // every second, so that only silence since the last bytes counts as a time-out.
    Wait waitForUpload(int fd, int64_t lastDataMs)
    {
        for (;;) {
            const int64_t left = lastDataMs + int64_t(m_job.timeoutSec) * 1000 - nowMs();
            if (left <= 0)
                return Wait::TimedOut;
            const Wait wait = m_work.waitForMs(fd, POLLIN, std::min<int64_t>(left, 1000));
            if (wait != Wait::TimedOut)
                return wait;
            int waiting = 0;
            if (ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0)
                return Wait::Ready;
        }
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
                return m_work.finish(Reply::NotAFile), UniqueFd();
            if (!(m_job.perm & PermDownload))
                return m_work.finish(Reply::PermissionDenied), UniqueFd();
            if (!S_ISREG(st.st_mode))
                return m_work.finish(Reply::NotAFile), UniqueFd();
            const std::string &arg = m_job.argument;
            const std::string &root = m_job.cwd.rootPath();
            m_shownPath = (root == "/" ? std::string() : root) + (arg.front() == '/' ? arg : m_job.cwd.path() + arg);
            return fast;
        }
        RootedEntry e;
        const int err = m_job.cwd.walk(m_job.argument, WalkMode::FollowLast, e);
        if (err != 0)
            return m_work.finish(UserCommand::walkRefusal(err)), UniqueFd();
        if (!e.exists)
            return m_work.finish(Reply::NoSuchFile), UniqueFd();
        if (e.isDir())
            return m_work.finish(Reply::NotAFile), UniqueFd();
        if (!(m_job.perm & PermDownload))
            return m_work.finish(Reply::PermissionDenied), UniqueFd();
        UniqueFd file = e.open(O_RDONLY);
        if (!file)
            return m_work.finish(errno == ENXIO || errno == ENODEV ? Reply::NotAFile : refusalFor(errno)), UniqueFd();
        if (fstat(file.get(), &st) != 0)
            return m_work.finish(Reply::BadParams), UniqueFd();
        if (!S_ISREG(st.st_mode))
            return m_work.finish(Reply::NotAFile), UniqueFd();
        m_shownPath = m_job.cwd.rootPath() + (m_job.cwd.rootPath() == "/" ? e.path().substr(1) : e.path());
        return file;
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
            return m_work.finish(Reply::PermissionDenied), false;
        // Replacing, appending to or resuming an existing file changes it: O is needed.
        if (exists && !(m_job.perm & PermOverwrite))
            return m_work.finish(Reply::PermissionDenied), false;
        if (m_job.restOffset > 0 && (!exists || e.st.st_size < m_job.restOffset))
            return m_work.finish(Reply::BadRestOffset), false;
        if (!exists) {
            // A new file is written in place: a broken upload leaves what a resume needs.
            t.file = e.open(O_WRONLY | O_CREAT | O_EXCL);
            if (!t.file && errno == EEXIST) {
                // Another upload created it meanwhile: this one replaces it.
                RootedEntry again;
                if (e.parent.walk(e.name, WalkMode::FollowLast, again) != 0 || !again.exists)
                    return m_work.finish(Reply::BadParams), false;
                return openUpload(again, append, t);
            }
            if (!t.file)
                return m_work.finish(Reply::BadParams), false;
            t.created = true;
            if (flock(t.file.get(), LOCK_EX | LOCK_NB) != 0)
                return m_work.finish(Reply::FileBusy), false;
            return true;
        }
        if (append || m_job.restOffset > 0) {
            t.file = e.open(O_WRONLY | (append ? O_APPEND : 0));
            struct stat st;
            if (!t.file || fstat(t.file.get(), &st) != 0 || !S_ISREG(st.st_mode))
                return m_work.finish(Reply::BadParams), false;
            // One writer at a time in a file, or the two uploads would mix.
            if (flock(t.file.get(), LOCK_EX | LOCK_NB) != 0)
                return m_work.finish(Reply::FileBusy), false;
            if (!append && (ftruncate(t.file.get(), m_job.restOffset) != 0
                            || lseek(t.file.get(), m_job.restOffset, SEEK_SET) < 0))
                return m_work.finish(Reply::BadParams), false;
            return true;
        }
        // Replace: the old file stays untouched until the new one is complete.
        t.replace = true;
        t.oldFile = e.open(O_RDONLY);
        struct stat st;
        if (!t.oldFile || fstat(t.oldFile.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return m_work.finish(Reply::BadParams), false;
        if (flock(t.oldFile.get(), LOCK_SH | LOCK_NB) != 0)
            return m_work.finish(Reply::FileBusy), false;   // a resume or append is writing it
        const mode_t mode = st.st_mode & 07777;
        t.file = UniqueFd(openat(e.dirFd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (!t.file) {
            t.tempName = placeUnderHiddenName(e.name, [&](const std::string &name) {
                t.file = UniqueFd(openat(e.dirFd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
                return bool(t.file);
            });
            if (!t.file)
                return m_work.finish(Reply::BadParams), false;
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
            const std::string proc = "/proc/self/fd/" + std::to_string(t.file.get());
            t.tempName = placeUnderHiddenName(e.name, [&](const std::string &name) {
                return linkat(AT_FDCWD, proc.c_str(), e.dirFd(), name.c_str(), AT_SYMLINK_FOLLOW) == 0;
            });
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

    // Moves the upload's data into file; false when it broke, timed out or the file
    // refused it.
    bool receive(int data, int file)
    {
        // Wake for whole blocks, not for every segment that arrives.
        const int lowat = static_cast<int>(kUploadBlock / 2);
        setsockopt(data, SOL_SOCKET, SO_RCVLOWAT, &lowat, sizeof lowat);
        UploadSink sink(data, file);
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
                if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitForUpload(data, lastData) == Wait::Ready)
                    continue;
                // Time-out, cancel or a broken connection. Bytes below the wake-up
                // mark may still wait in the socket: store them for a resume.
                const int one = 1;
                setsockopt(data, SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one);
                for (int i = 0; i < 8 && sink.move(kUploadBlock) > 0; ++i) {
                }
                return false;
            }
            count += n;
            lastData = nowMs();
            if (count >= nextProgress) {
                m_work.progress(count, 0, start, false);
                nextProgress = (count / kProgressStep + 1) * kProgressStep;
            }
        }
    }

    // The file from offset to size in large pieces, each encrypted and sent whole.
    bool tlsSendFile(DataConnection &data, int file, off_t offset, int64_t size, int64_t start)
    {
        std::vector<char> buffer(kTlsChunk);
        int64_t nextProgress = (offset / kProgressStep + 1) * kProgressStep;
        while (offset < size) {
            const size_t want = static_cast<size_t>(std::min<int64_t>(size - offset, int64_t(buffer.size())));
            const ssize_t n = pread(file, buffer.data(), want, offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || !data.sendAll(buffer.data(), static_cast<size_t>(n), m_job.sendWaitSec))
                return false;   // read error, file shrank, peer gone, time-out or cancel
            offset += n;
            if (offset >= nextProgress) {
                m_work.progress(offset, size, start, true);
                nextProgress = (offset / kProgressStep + 1) * kProgressStep;
            }
        }
        return true;
    }

    // Upload data until the client's close_notify (or the end of the stream); false on
    // silence longer than the time-out, cancel, a broken connection or a refused write.
    bool tlsReceiveFile(DataConnection &data, int file)
    {
        std::vector<char> buffer(kTlsChunk);
        size_t filled = 0;
        int64_t count = 0;
        int64_t nextProgress = kProgressStep;
        const int64_t start = nowMs();
        int64_t lastData = start;
        for (;;) {
            TlsChannel::Status status;
            const ssize_t n = data.tls()->read(buffer.data() + filled, buffer.size() - filled, status);
            if (n > 0) {
                filled += static_cast<size_t>(n);
                count += n;
                lastData = nowMs();
                if (count >= nextProgress) {
                    m_work.progress(count, 0, start, false);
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
                || m_work.waitForMs(data.fd(), status == TlsChannel::Status::WantRead ? POLLIN : POLLOUT, left) != Wait::Ready)
                return false;
        }
    }

    TransferWork &m_work;
    TransferJob &m_job;
    std::string m_shownPath;   // the download's file as the console shows it
};

} // namespace

std::string placeUnderHiddenName(const std::string &name, const std::function<bool(const std::string &)> &place)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".upload-%08x", static_cast<unsigned>(random32()));
        const std::string candidate = "." + name.substr(0, 200) + suffix;
        if (place(candidate))
            return candidate;
        if (errno != EEXIST)
            break;
    }
    return {};
}

void sendFile(TransferWork &work) { FileWork(work).retr(); }
void receiveFile(TransferWork &work) { FileWork(work).stor(); }
void hashFile(TransferWork &work) { FileWork(work).hash(); }

} // namespace oruftpd

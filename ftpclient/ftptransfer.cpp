#include "ftptransfer.h"

#include "dataconnection.h"
#include "fileexchange.h"
#include "folderwalk.h"
#include "ftpclient.h"
#include "ftpcommand.h"
#include "readback.h"
#include "socketio.h"
#include "trace.h"

#include <QMutexLocker>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace oruftp {

namespace {

constexpr qsizetype kBlock = 256 * 1024;         // bytes per read and write
constexpr qsizetype kMaxListing = 64 * 1024 * 1024;
constexpr int kMaxDepth = 64;                     // folder nesting followed at most
constexpr int kQuietReplyMs = 5000;               // greeting of a helping connection

// The stream is opened once, shared by sessions that were given no trace output, and never closed
// here, so no user of it may close it.
FILE *nowhere()
{
    static FILE *devNull = std::fopen("/dev/null", "w");
    return devNull;
}

QByteArray joinRemote(const QByteArray &dir, const QByteArray &name)
{
    return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

QByteArray joinLocal(const QByteArray &dir, const QByteArray &name)
{
    return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

// "/a/b/" gives "b" and "b" gives "b". The root "/" gives an empty name, which planUpload()
// refuses.
QByteArray baseName(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path.mid(path.lastIndexOf('/') + 1);
}

// "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x". A trailing slash is not
// stripped: "/x/a/" gives "/x/a".
QByteArray dirName(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

// "/d/a.txt" becomes "/d/.a.txt" plus the suffix. Staying in the target's folder keeps the final
// rename within one file system, where it replaces the target in a single step.
// isTemporaryRemotePath() recognises this form, so the two must change together.
QByteArray tempNameFor(const QByteArray &path)
{
    return joinLocal(dirName(path), '.' + baseName(path) + Transfer::kTempSuffix);
}

bool isFolder(const QByteArray &path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString shown(const QByteArray &serverText)
{
    return QString::fromUtf8(escapeServerText(serverText));
}

// A download's temporary file in its folder (a descriptor), never through a link: a fresh
// start creates it (O_EXCL: whatever took the name since is not written through), a resume
// writes on into the regular file it found.
class TemporaryFileSink : public DataSink {
public:
    // resumed, where given, counts the bytes kept from before once the data comes.
    TemporaryFileSink(int dir, const QByteArray &name, std::atomic<qint64> &held, std::atomic<qint64> *resumed)
        : m_dir(dir), m_name(name), m_held(held), m_resumed(resumed)
    {
    }
    bool open(qint64 offset) override
    {
        if (offset == 0)
            ::unlinkat(m_dir, m_name.constData(), 0);
        m_fd.reset(retryEintr([&] {
            return offset > 0 ? ::openat(m_dir, m_name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                              : ::openat(m_dir, m_name.constData(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        }));
        if (!m_fd.valid()) {
            const int err = errno;
            m_link = err == ELOOP || (err == EEXIST && isLinkAt(m_dir, m_name));
            errno = err;
            return false;
        }
        struct stat st {};
        if (::fstat(m_fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            m_notFile = true;
            errno = EINVAL;
            return false;
        }
        ::fcntl(m_fd.get(), F_SETFL, ::fcntl(m_fd.get(), F_GETFL) & ~O_NONBLOCK);
        if (::ftruncate(m_fd.get(), offset) != 0 || ::lseek(m_fd.get(), offset, SEEK_SET) != offset)
            return false;
        m_held = offset;
        m_opened = true;
        if (m_resumed && offset > 0)
            *m_resumed += offset;
        return true;
    }
    bool write(const char *data, qint64 size) override { return writeAllFd(m_fd.get(), data, size); }
    int fd() const { return m_fd.get(); }
    int close() { return m_fd.closeChecked(); }
    bool opened() const { return m_opened; }
    bool isLink() const { return m_link; }
    bool notAFile() const { return m_notFile; }

private:
    int m_dir;
    QByteArray m_name;
    std::atomic<qint64> &m_held;
    std::atomic<qint64> *m_resumed;
    UniqueFd m_fd;
    bool m_opened = false;
    bool m_link = false;
    bool m_notFile = false;
};

// An upload's source file, read from the resume offset on.
class FileSource : public DataSource {
public:
    // resumed, where given, counts the bytes kept from before once the data goes.
    FileSource(int fd, std::atomic<qint64> *resumed) : m_fd(fd), m_resumed(resumed) {}
    bool open(qint64 offset) override
    {
        m_opened = ::lseek(m_fd, offset, SEEK_SET) == offset;
        if (m_opened && m_resumed && offset > 0)
            *m_resumed += offset;
        return m_opened;
    }
    qint64 read(char *buf, qint64 size) override
    {
        return retryEintr([&] { return ::read(m_fd, buf, size_t(size)); });
    }
    bool opened() const { return m_opened; }

private:
    int m_fd;
    std::atomic<qint64> *m_resumed;
    bool m_opened = false;
};

} // namespace

Transfer::Transfer(const TransferLogin &login, const TransferJob &job) : m_login(login), m_job(job)
{
    if (::pipe2(m_cancelPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        m_cancelPipe[0] = m_cancelPipe[1] = -1;
    for (Lane &lane : m_lanes)
        lane.session.setPassive(true);
}

Transfer::~Transfer()
{
    for (int fd : m_cancelPipe) {
        if (fd >= 0)
            ::close(fd);
    }
}

QString Transfer::error() const
{
    QMutexLocker lock(&m_textMutex);
    return m_error;
}

QString Transfer::currentName() const
{
    QMutexLocker lock(&m_textMutex);
    return m_currentName;
}

void Transfer::fail(const QString &reason)
{
    QMutexLocker lock(&m_textMutex);
    m_error = reason;
}

void Transfer::setCurrent(const QByteArray &name)
{
    QMutexLocker lock(&m_textMutex);
    m_currentName = QString::fromUtf8(name);
}

QByteArray Transfer::partialPath() const
{
    QMutexLocker lock(&m_textMutex);
    return m_partialPath;
}

void Transfer::setPartial(const QByteArray &path)
{
    QMutexLocker lock(&m_textMutex);
    m_partialPath = path;
}

void Transfer::setPaused(bool paused)
{
    {
        // The flag changes under the mutex so that a lane between testing it and going to sleep in
        // holdWhilePaused() cannot miss the notification.
        std::lock_guard lock(m_pauseMutex);
        m_paused = paused;
    }
    m_pauseChanged.notify_all();
}

void Transfer::cancel()
{
    // The order matters: the flag is set before the byte is written, so a thread woken through the
    // pipe finds m_cancel true. waitBeforeRetry() leaves the byte in the pipe, which keeps later
    // polls from sleeping. Taking and releasing the mutex with nothing inside waits out a lane
    // that has tested the condition but is not yet asleep; without it the notification could be
    // lost.
    m_cancel = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_cancelPipe[1], &byte, 1);
    {
        std::lock_guard lock(m_pauseMutex);
    }
    m_pauseChanged.notify_all();
}

void Transfer::suspend()
{
    // Set before cancel(), because run() reads it once the lanes have stopped to decide whether
    // the temporaries stay for a later resume.
    m_keepPartial = true;
    cancel();
}

bool Transfer::holdWhilePaused()
{
    std::unique_lock lock(m_pauseMutex);
    m_pauseChanged.wait(lock, [this] { return !m_paused || m_cancel; });
    return !m_cancel;
}

// The delay before a retry ends early when the transfer is cancelled.
bool Transfer::waitBeforeRetry(int attempt)
{
    // The delay doubles: with a base of 1000 ms, attempts 1, 2 and 3 wait 1000, 2000 and 4000 ms.
    // attempt must be at least 1, or the shift count turns negative.
    const int delay = m_retryDelayMs << (attempt - 1);
    pollfd p{m_cancelPipe[0], POLLIN, 0};
    retryEintr([&] { return ::poll(&p, 1, delay); });
    return !m_cancel;
}

Transfer::Outcome Transfer::lost()
{
    fail(QString::fromLatin1(kConnectionLost));
    return Outcome::Transient;
}

// A refusal: 4xx replies are passing (retried), 5xx final; no reply means the connection
// is gone.
Transfer::Outcome Transfer::failFromReply(Lane &lane, const Reply &r)
{
    if (!r.received() || !lane.session.alive())
        return lost();
    fail(shown(r.text));
    return r.kind() == 4 ? Outcome::Transient : Outcome::Failed;
}

// err is passed in because callers often clean up first, and abortTransfer() could overwrite
// errno. The folder test comes after the space errors: once the receiving or source folder has
// vanished, even a plain ENOENT is reported as a removed device. Local trouble is final, since a
// new connection would not cure it.
Transfer::Outcome Transfer::localFailure(int err, const QByteArray &path)
{
    const QByteArray root = m_job.direction == TransferJob::Direction::Download ? m_job.localPath : dirName(m_job.localPath);
    if (err == ENOSPC || err == EDQUOT)
        fail(QString::fromLatin1(kNoSpace));
    else if (err == EIO || err == ENODEV || err == ENXIO || !isFolder(root))
        fail(QString::fromLatin1(kDeviceRemoved));
    else
        fail(QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(strerror(err))));
    return Outcome::Failed;
}

Transfer::Outcome Transfer::targetIsLink()
{
    fail(QString::fromLatin1(kTargetIsLink));
    return Outcome::Failed;
}

// SECURITY: the names below the receiving device's mount folder are opened one at a
// time without following links, so that a link on the stick (a folder on the way swapped
// for a link to a host folder, say) cannot lead a download's writes off the device.
Transfer::Outcome Transfer::openLocalFolder(const QByteArray &folder, UniqueFd &fd)
{
    OpenedFolder opened = openFolderBelow(m_receivingRoot, folder);
    switch (opened.problem) {
    case OpenedFolder::None:
        fd = std::move(opened.fd);
        return Outcome::Done;
    case OpenedFolder::Link:
        return targetIsLink();
    case OpenedFolder::Outside:
        fail(QStringLiteral("%1: not on the receiving device").arg(QString::fromLocal8Bit(folder)));
        return Outcome::Failed;
    case OpenedFolder::Missing:
        return localFailure(opened.error ? opened.error : ENOENT, folder);
    case OpenedFolder::Other:
        break;
    }
    return localFailure(opened.error ? opened.error : EIO, folder);
}

// A folder of a folder download, made in its parent (an existing folder is fine; a link
// in its place is not).
Transfer::Outcome Transfer::makeLocalFolder(const QByteArray &folder)
{
    UniqueFd parent;
    if (const Outcome o = openLocalFolder(dirName(folder), parent); o != Outcome::Done)
        return o;
    const QByteArray name = baseName(folder);
    if (::mkdirat(parent.get(), name.constData(), 0755) != 0 && errno != EEXIST)
        return localFailure(errno, folder);
    const UniqueFd made(openSubfolder(parent.get(), name));
    if (made.valid())
        return Outcome::Done;
    const int err = errno;
    if (err == ELOOP || isLinkAt(parent.get(), name))
        return targetIsLink();
    return localFailure(err, folder);
}

Transfer::Outcome Transfer::connectSession(Lane &lane, bool quiet)
{
    // A connection that is only a help (or a clean-up) does not wait long for a server
    // that is full.
    Timeouts limits = m_timeouts;
    // With a reply limit of 30000 ms, a quiet connection waits at most 5000 ms for a reply until
    // login is over; the full limits return after login(). Quiet also keeps ordinary failures out
    // of m_error, so a helper that is turned away does not overwrite the reason another lane gave.
    // A changed certificate or withdrawn TLS is recorded even then.
    if (quiet)
        limits.replyMs = qMin(limits.replyMs, kQuietReplyMs);
    lane.session.setTimeouts(limits);
    lane.session.setOutput(m_out ? m_out : nowhere());
    lane.session.setConsoleFd(-1);
    if (lane.session.open(m_login.address, m_login.port) < 0) {
        // Another certificate than the remembered one, or no TLS where it was used: no
        // retry will make it safe.
        if (lane.session.certificateChanged() || lane.session.tlsWithdrawn()) {
            fail(lane.session.lastError());
            return Outcome::Failed;
        }
        return quiet ? Outcome::Transient : lost();
    }
    const int r = lane.session.login(m_login.user, m_login.password);
    lane.session.setTimeouts(m_timeouts);
    if (r == FtpClient::Ok)
        return Outcome::Done;
    if (r == FtpClient::LoginRefused) {
        if (!quiet)
            fail(shown(lane.session.lastError().toUtf8()));
        return Outcome::Failed;
    }
    return quiet ? Outcome::Transient : lost();
}

// One step with its retries: a passing failure drops the connection, waits a growing
// delay and tries again on a new one, at most kRetries times.
Transfer::Outcome Transfer::withRetries(Lane &lane, const std::function<Outcome(int attempt)> &step)
{
    // attempt runs from 0 to kRetries, so a step gets at most kRetries + 1 chances, and a failed
    // reconnect uses one up. The number reaches the step, where download() and upload() take a
    // value above 0 as leave to resume. m_cancel is tested again after the step because cancelling
    // outranks its outcome, even Done. After the last Transient, the text already set remains as
    // the error.
    for (int attempt = 0;; ++attempt) {
        if (m_cancel)
            return Outcome::Cancelled;
        Outcome o = lane.session.alive() ? Outcome::Done : connectSession(lane, false);
        if (o == Outcome::Done)
            o = step(attempt);
        if (m_cancel)
            return Outcome::Cancelled;
        if (o != Outcome::Transient) {
            m_retry = 0;
            return o;
        }
        lane.session.drop();
        if (attempt == kRetries)
            return Outcome::Failed;
        m_retry = attempt + 1;
        if (!waitBeforeRetry(attempt + 1))
            return Outcome::Cancelled;
    }
}

// A lane takes the next file of the list until none is left, the transfer failed or it
// was cancelled. Returns the first outcome that was not Done.
Transfer::Outcome Transfer::moveFiles(Lane &lane)
{
    for (;;) {
        if (m_cancel)
            return Outcome::Cancelled;
        if (m_stopLanes)
            return Outcome::Done;  // another lane failed and says why
        // The counter is shared by the lanes, so reading and raising it must stay a single
        // operation for a file to go to one lane. A failure elsewhere is noticed above, between
        // files; a file already under way is finished first.
        const int index = m_nextFile++;
        if (index >= m_files.size())
            return Outcome::Done;
        if (!holdWhilePaused())
            return Outcome::Cancelled;
        const FileTask &task = m_files.at(index);
        const Outcome o = m_job.direction == TransferJob::Direction::Download
            ? withRetries(lane, [&](int attempt) { return download(lane, task, attempt); })
            : withRetries(lane, [&](int attempt) { return upload(lane, task, attempt); });
        if (o != Outcome::Done) {
            m_stopLanes = true;
            return o;
        }
        lane.finished += lane.current;
        lane.current = 0;
        ++m_filesDone;
    }
}

// Bytes resumed from an earlier attempt count as done, because current starts at the offset. Two
// lanes at 300 + 50 and 100 + 0 give 450.
qint64 Transfer::bytesDone() const
{
    qint64 done = 0;
    for (const Lane &lane : m_lanes)
        done += lane.finished + lane.current;
    return done;
}

bool Transfer::run()
{
    if (m_job.direction == TransferJob::Direction::Download)
        m_receivingRoot = mountFolderOf(cleanPath(m_job.localPath));
    Lane &first = m_lanes[0];
    Outcome o = withRetries(first, [&](int) { return plan(first); });
    if (o == Outcome::Done && m_job.direction == TransferJob::Direction::Download)
        o = checkSpace();
    for (qsizetype i = 0; o == Outcome::Done && i < m_localFolders.size(); ++i)
        o = makeLocalFolder(m_localFolders.at(i));
    for (; o == Outcome::Done && m_nextFolder < m_remoteFolders.size(); ++m_nextFolder) {
        const QByteArray dir = m_remoteFolders.at(m_nextFolder);
        o = withRetries(first, [&](int) { return makeRemoteFolder(first, dir); });
    }

    // Many small files: more lanes, each on a connection of its own. A lane that the
    // server does not let in leaves its share to the others.
    std::vector<std::thread> helpers;
    std::vector<Outcome> helperOutcomes(kLanes, Outcome::Done);
    if (o == Outcome::Done) {
        const int lanes = m_files.size() >= kFilesPerExtraLane ? kLanes : 1;
        for (int i = 1; i < lanes; ++i) {
            helpers.emplace_back([this, i, &helperOutcomes] {
                Lane &lane = m_lanes[i];
                if (connectSession(lane, true) != Outcome::Done) {
                    lane.session.drop();
                    return;
                }
                helperOutcomes[i] = moveFiles(lane);
            });
        }
        o = moveFiles(first);
    }
    for (std::thread &helper : helpers)
        helper.join();
    for (const Outcome h : helperOutcomes) {
        if (o == Outcome::Done && h != Outcome::Done)
            o = h;
    }

    if (o == Outcome::Cancelled)
        fail(QStringLiteral("cancelled"));
    for (Lane &lane : m_lanes) {
        if (o != Outcome::Done && !m_keepPartial)
            removeTemporaries(lane);
        lane.session.close();
    }
    return o == Outcome::Done;
}

// ---- planning ----

Transfer::Outcome Transfer::plan(Lane &lane)
{
    // plan() runs again after a lost connection, so the lists start empty; otherwise entries from
    // the broken attempt would be moved twice.
    m_files.clear();
    m_localFolders.clear();
    m_remoteFolders.clear();
    m_nextFolder = 0;
    const Outcome o = m_job.direction == TransferJob::Direction::Download ? planDownload(lane) : planUpload();
    if (o != Outcome::Done)
        return o;
    qint64 total = 0;
    // One unknown size makes the total unknown for good: 100, -1, 50 gives 100, -1, -1.
    for (const FileTask &f : std::as_const(m_files))
        total = f.size < 0 || total < 0 ? -1 : total + f.size;
    m_bytesTotal = total;
    m_filesTotal = int(m_files.size());
    return Outcome::Done;
}

Transfer::Outcome Transfer::planDownload(Lane &lane)
{
    const QByteArray remote = m_job.remotePath;
    const QByteArray name = baseName(remote);
    if (!isSafeEntryName(name)) {
        fail(QStringLiteral("remote name refused: \"%1\"").arg(shown(name)));
        return Outcome::Failed;
    }
    if (!isFolder(m_job.localPath)) {
        fail(QString::fromLatin1(kDeviceRemoved));
        return Outcome::Failed;
    }
    UniqueFd receiving;
    if (const Outcome o = openLocalFolder(m_job.localPath, receiving); o != Outcome::Done)
        return o;
    const QByteArray local = joinLocal(m_job.localPath, name);
    if (m_job.isFolder) {
        m_localFolders.append(local);
        return walkRemote(lane, remote, local, 0);
    }
    qint64 size = -1;
    Reply refusal;
    if (!askSize(lane, remote, size, &refusal))
        return lost();
    if (refusal.code == 550) {
        fail(shown(refusal.text));  // no such file
        return Outcome::Failed;
    }
    m_files.append({remote, local, size});
    return Outcome::Done;
}

Transfer::Outcome Transfer::walkRemote(Lane &lane, const QByteArray &remoteDir, const QByteArray &localDir, int depth)
{
    // The starting folder is depth 0, so depth 64 is still read and 65 is refused. This ends the
    // recursion where a server shows a folder inside itself.
    if (depth > kMaxDepth) {
        fail(QStringLiteral("folders nested too deeply"));
        return Outcome::Failed;
    }
    QList<ListEntry> entries;
    if (const Outcome o = listRemote(lane, remoteDir, entries); o != Outcome::Done)
        return o;
    for (const ListEntry &e : std::as_const(entries)) {
        // SECURITY: a name from the server becomes a local name: nothing may lead out of
        // the receiving folder or carry control characters.
        if (!isSafeEntryName(e.name)) {
            fail(QStringLiteral("remote name refused: \"%1\"").arg(shown(e.name)));
            return Outcome::Failed;
        }
        const QByteArray remote = joinRemote(remoteDir, e.name);
        const QByteArray local = joinLocal(localDir, e.name);
        if (e.isFolder) {
            m_localFolders.append(local);
            if (const Outcome o = walkRemote(lane, remote, local, depth + 1); o != Outcome::Done)
                return o;
        } else {
            m_files.append({remote, local, e.size});
        }
    }
    return Outcome::Done;
}

Transfer::Outcome Transfer::listRemote(Lane &lane, const QByteArray &path, QList<ListEntry> &entries)
{
    QMutexLocker lock(&lane.session.mutex());
    if (path.contains('\r') || path.contains('\n')) {
        fail(QStringLiteral("remote name refused: \"%1\"").arg(shown(path)));
        return Outcome::Failed;
    }
    if (!lane.session.command(FtpCommand::line(FtpCommand::CWD, path)))
        return lost();
    if (const Reply r = lane.session.reply(); r.kind() != 2)
        return failFromReply(lane, r);
    const bool mlsd = lane.session.features().mlsd;
    DataChannel data(lane.session);
    data.setWakeFd(m_cancelPipe[0]);
    // A failed data connection is turned into a made-up 550 here, which failFromReply() treats as
    // final; openData() uses 425 for the same failure and so gets retries.
    if (!data.prepare(true))
        return lane.session.alive() ? failFromReply(lane, Reply{550, lane.session.lastError().toUtf8()}) : lost();
    if (!lane.session.command(mlsd ? QByteArray("MLSD") : FtpCommand::line(FtpCommand::LIST)))
        return lost();
    if (const Reply r = lane.session.reply(); r.kind() != 1)
        return failFromReply(lane, r);
    if (!data.establish()) {
        lane.session.reply();
        return m_cancel ? Outcome::Cancelled : lost();
    }
    QByteArray text;
    const int idleMs = m_timeouts.listIdleMs;
    for (;;) {
        const int ready = data.wait(POLLIN, m_cancelPipe[0], idleMs);
        if (ready == 2)
            return Outcome::Cancelled;
        if (ready != 1)
            return lost();
        char buf[16384];
        const ssize_t n = data.receive(buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n < 0)
            return lost();
        if (n == 0)
            break;
        text.append(buf, n);
        if (text.size() > kMaxListing) {
            fail(QStringLiteral("the listing of %1 is too long").arg(shown(path)));
            return Outcome::Failed;
        }
    }
    data.close();
    if (const Reply r = lane.session.reply(); r.kind() != 2)
        return failFromReply(lane, r);
    entries = mlsd ? parseMlsdText(text) : parseListText(text);
    return Outcome::Done;
}

Transfer::Outcome Transfer::planUpload()
{
    QByteArray local = m_job.localPath;
    while (local.size() > 1 && local.endsWith('/'))
        local.chop(1);
    struct stat st {};
    if (::stat(local.constData(), &st) != 0) {
        fail(QString::fromLatin1(kDeviceRemoved));
        return Outcome::Failed;
    }
    const QByteArray name = baseName(local);
    if (name.contains('\r') || name.contains('\n') || name.isEmpty()) {
        fail(QStringLiteral("local name refused: \"%1\"").arg(shown(name)));
        return Outcome::Failed;
    }
    const QByteArray remoteName = m_job.remoteName.isEmpty() ? name : m_job.remoteName;
    if (remoteName.contains('/') || remoteName.contains('\r') || remoteName.contains('\n') || remoteName == "."
        || remoteName == "..") {
        fail(QStringLiteral("remote name refused: \"%1\"").arg(shown(remoteName)));
        return Outcome::Failed;
    }
    if (m_job.makeRemoteParents) {
        // Parents first; one that is there already is taken as it is.
        for (qsizetype slash = m_job.remotePath.indexOf('/', 1); slash > 0;
             slash = m_job.remotePath.indexOf('/', slash + 1))
            m_remoteFolders.append(m_job.remotePath.left(slash));
        if (m_job.remotePath.size() > 1 && !m_job.remotePath.endsWith('/'))
            m_remoteFolders.append(m_job.remotePath);
    }
    const QByteArray remote = joinRemote(m_job.remotePath, remoteName);
    if (S_ISDIR(st.st_mode)) {
        m_remoteFolders.append(remote);
        return walkLocal(local, remote, 0);
    }
    m_files.append({remote, local, qint64(st.st_size)});
    return Outcome::Done;
}

Transfer::Outcome Transfer::walkLocal(const QByteArray &localDir, const QByteArray &remoteDir, int depth)
{
    if (depth > kMaxDepth) {
        fail(QStringLiteral("folders nested too deeply"));
        return Outcome::Failed;
    }
    DIR *dir = ::opendir(localDir.constData());
    if (!dir)
        return localFailure(errno, localDir);
    // Names are collected and the folder closed before descending, so deep trees do not hold a
    // descriptor per level. Sorting makes the order independent of the file system's.
    QList<QByteArray> names;
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const QByteArray &name : std::as_const(names)) {
        const QByteArray local = joinLocal(localDir, name);
        struct stat st {};
        // Links and special files are not followed: only what the folder really holds.
        if (::lstat(local.constData(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
            continue;
        if (name.contains('\r') || name.contains('\n')) {
            fail(QStringLiteral("local name refused: \"%1\"").arg(shown(name)));
            return Outcome::Failed;
        }
        const QByteArray remote = joinRemote(remoteDir, name);
        if (S_ISDIR(st.st_mode)) {
            m_remoteFolders.append(remote);
            if (const Outcome o = walkLocal(local, remote, depth + 1); o != Outcome::Done)
                return o;
        } else {
            m_files.append({remote, local, qint64(st.st_size)});
        }
    }
    return Outcome::Done;
}

Transfer::Outcome Transfer::checkSpace()
{
    // Unknown sizes count as 0, so the check can pass and a later write still run out of space.
    // f_bavail counts blocks open to ordinary users in units of f_frsize: 1000 blocks of 4096
    // bytes are 4096000 bytes.
    qint64 needed = 0;
    for (const FileTask &f : std::as_const(m_files))
        needed += qMax<qint64>(0, f.size);
    struct statvfs vfs {};
    if (::statvfs(m_job.localPath.constData(), &vfs) != 0)
        return localFailure(errno, m_job.localPath);
    const unsigned long long available = (unsigned long long)(vfs.f_bavail) * vfs.f_frsize;
    if ((unsigned long long)(needed) > available) {
        fail(QString::fromLatin1(kNoSpace));
        return Outcome::Failed;
    }
    return Outcome::Done;
}

Transfer::Outcome Transfer::makeRemoteFolder(Lane &lane, const QByteArray &path)
{
    QMutexLocker lock(&lane.session.mutex());
    if (!lane.session.command(FtpCommand::line(FtpCommand::MKD, path)))
        return lost();
    const Reply made = lane.session.reply();
    if (made.kind() == 2)
        return Outcome::Done;
    if (!made.received())
        return lost();
    // It may be there already.
    if (!lane.session.command(FtpCommand::line(FtpCommand::CWD, path)))
        return lost();
    const Reply there = lane.session.reply();
    if (there.kind() == 2)
        return Outcome::Done;
    // The MKD reply is reported rather than the CWD one, since it tells why the folder could not
    // be made.
    return failFromReply(lane, made);
}

bool Transfer::isTemporaryRemotePath(const QByteArray &remotePath)
{
    // This test guards a delete, so it takes absolute paths without "..", "." or empty parts. The
    // name needs a dot, at least one character and the suffix: ".a" plus the suffix passes, "."
    // plus the suffix does not. A path ending in a slash has an empty last part and fails.
    if (!remotePath.startsWith('/') || remotePath.contains('\r') || remotePath.contains('\n')
        || remotePath.contains('\0') || remotePath.contains("//"))
        return false;
    const QList<QByteArray> parts = remotePath.mid(1).split('/');
    for (const QByteArray &part : parts) {
        if (part == "." || part == "..")
            return false;
    }
    const QByteArray name = parts.last();
    const qsizetype suffix = qsizetype(std::strlen(kTempSuffix));
    return name.size() > 1 + suffix && name.startsWith('.') && name.endsWith(kTempSuffix);
}

bool Transfer::removeRemoteTemporary(const QByteArray &remotePath)
{
    if (!isTemporaryRemotePath(remotePath)) {
        fail(QStringLiteral("not a temporary file of ours: \"%1\"").arg(shown(remotePath)));
        return false;
    }
    // Works on lane 0 and closes its session, so it must not overlap run().
    Lane &lane = m_lanes[0];
    const Outcome o = withRetries(lane, [&](int) { return deleteRemote(lane, remotePath); });
    if (o == Outcome::Cancelled)
        fail(QStringLiteral("cancelled"));
    lane.session.close();
    return o == Outcome::Done;
}

Transfer::Outcome Transfer::deleteRemote(Lane &lane, const QByteArray &path)
{
    QMutexLocker lock(&lane.session.mutex());
    if (!lane.session.command(FtpCommand::line(FtpCommand::DELE, path)))
        return lost();
    const Reply r = lane.session.reply();
    if (r.kind() == 2)
        return Outcome::Done;
    if (!r.received())
        return lost();
    // Refused: where the server knows no such file either (550; 501 from servers that take
    // a missing name for a bad argument, as oruftpd once did), nothing is left behind. A server without SIZE (500, 502) leaves the refusal standing.
    qint64 size = -1;
    Reply refusal;
    if (r.kind() == 5) {
        if (!askSize(lane, path, size, &refusal))
            return lost();
        if (size < 0 && (refusal.code == 550 || refusal.code == 501))
            return Outcome::Done;
    }
    return failFromReply(lane, r);
}

// ---- moving the data ----

// SIZE: false when the connection is gone; size -1 when the server does not say.
bool Transfer::askSize(Lane &lane, const QByteArray &path, qint64 &size, Reply *refusal)
{
    size = remoteSize(lane.session, path, true, refusal);
    if (size == -2) {
        size = -1;
        return false;
    }
    return true;
}

// One RETR or STOR of a lane: passive, resumable, cancelled by the cancel pipe, held by a
// pause between blocks, counted into the lane's progress.
ExchangeRequest Transfer::exchangeRequest(Lane &lane, const QByteArray &path, qint64 offset, int idleMs)
{
    ExchangeRequest request;
    request.path = path;
    request.offset = offset;
    request.passive = true;
    request.blockSize = kBlock;
    request.idleMs = idleMs;
    request.wakeFd = m_cancelPipe[0];
    request.proceed = [this] { return holdWhilePaused(); };
    request.progress = [this, &lane](qint64 held) {
        lane.current = held;
        if (m_progressHook)
            m_progressHook();
    };
    request.afterFailure = ExchangeRequest::AfterFailure::AbortOrDrop;
    return request;
}

// What an exchange that did not move the whole file means for the transfer; the failures
// of the local side are the caller's.
Transfer::Outcome Transfer::exchangeFailure(Lane &lane, const ExchangeResult &result)
{
    using End = ExchangeResult::End;
    switch (result.end) {
    case End::NoConnection:
        return lane.session.alive() ? failFromReply(lane, Reply{425, lane.session.lastError().toUtf8()}) : lost();
    case End::RestRefused:
    case End::Refused:
        return failFromReply(lane, result.reply);
    case End::Cancelled:
        return Outcome::Cancelled;
    case End::TooMuch:
        fail(QStringLiteral("the server sent more than the %1 bytes it announced").arg(result.offset + result.moved));
        return Outcome::Failed;
    case End::Done:
    case End::Lost:
    case End::Stalled:
    case End::TooFew:
    case End::LocalFailed:
        break;
    }
    return lost();  // silence or a broken connection: resumed on a new one
}

Transfer::Outcome Transfer::download(Lane &lane, const FileTask &task, int attempt)
{
    setCurrent(baseName(task.local));
    const QByteArray folder = dirName(task.local);
    lane.localTemp.clear();
    if (const Outcome o = openLocalFolder(folder, lane.localFolder); o != Outcome::Done)
        return o;
    const int dir = lane.localFolder.get();
    const QByteArray name = baseName(task.local);
    const QByteArray tempName = baseName(tempNameFor(task.local));
    // A link at the target's name or at its temporary name fails the file before anything
    // is written (renaming over a link would not follow it, but it is not ours to replace).
    struct stat st {};
    const bool tempThere = ::fstatat(dir, tempName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if ((tempThere && S_ISLNK(st.st_mode)) || isLinkAt(dir, name))
        return targetIsLink();
    lane.localTemp = tempNameFor(task.local);
    setPartial(lane.localTemp);

    QMutexLocker lock(&lane.session.mutex());
    // The size the server announces: what arrives must match it exactly.
    qint64 announced = -1;
    if (!askSize(lane, task.remote, announced))
        return lost();

    // A retry resumes from what the temporary file holds; a first attempt starts afresh.
    qint64 offset = (attempt > 0 || m_job.resume) && tempThere && S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
    if (announced >= 0 && offset > announced)
        offset = 0;

    // The row tells of the resume while the rest comes, not only once it is in.
    TemporaryFileSink file(dir, tempName, lane.current, attempt == 0 ? &m_resumedBytes : nullptr);
    ExchangeRequest request = exchangeRequest(lane, task.remote, offset, m_timeouts.getIdleMs);
    request.announced = announced;
    // Without REST on this server the whole file comes again.
    request.restRefused = ExchangeRequest::RestRefused::StartOver;
    const ExchangeResult result = retrieve(lane.session, request, file);
    const qint64 got = result.offset + result.moved;
    if (result.end == ExchangeResult::End::LocalFailed) {
        if (file.isLink()) {
            lane.localTemp.clear();  // not ours to remove
            return targetIsLink();
        }
        if (file.notAFile()) {
            lane.localTemp.clear();
            fail(QStringLiteral("%1: not a file").arg(QString::fromLocal8Bit(tempNameFor(task.local))));
            return Outcome::Failed;
        }
        return localFailure(result.localError, lane.localTemp);
    }
    if (result.end == ExchangeResult::End::TooFew) {
        if (result.reply.kind() != 2)
            return failFromReply(lane, result.reply);
        fail(QStringLiteral("the server sent %1 of the %2 bytes it announced").arg(got).arg(announced));
        return Outcome::Failed;
    }
    if (result.end == ExchangeResult::End::TooMuch) {
        fail(QStringLiteral("the server sent more than the %1 bytes it announced").arg(announced));
        return Outcome::Failed;
    }
    if (!result.done())
        return exchangeFailure(lane, result);
    if (::fsync(file.fd()) != 0) {
        const int err = errno;
        return localFailure(err, lane.localTemp);
    }
    if (file.close() != 0) {
        const int err = errno;
        return localFailure(err, lane.localTemp);
    }
    bool verified = false;
    if (m_job.verify) {
        if (const Outcome o = compareWithServer(lane, task.remote, tempName, got, verified, dir); o != Outcome::Done)
            return o;
    }
    if (::renameat(dir, tempName.constData(), dir, name.constData()) != 0) {
        const int err = errno;
        return localFailure(err, task.local);
    }
    lane.localTemp.clear();
    ::fsync(dir);
    if (verified)
        ++m_filesVerified;
    return Outcome::Done;
}

// The server's digest of remote against local: HASH is sent first, so that the server
// reads its copy while this side reads its own (a download's flushed temporary file, read
// back from the device; an upload's source). verified stays false where the server offers
// no SHA-256 HASH or does not answer it (the size was compared already). A mismatch fails
// the file; the caller's temporary file goes with the failure.
Transfer::Outcome Transfer::compareWithServer(Lane &lane, const QByteArray &remote, const QByteArray &local,
                                              qint64 size, bool &verified, int localDir)
{
    verified = false;
    const Features features = lane.session.features();
    if (!features.hashSha256)
        return Outcome::Done;
    struct Verifying {
        std::atomic<int> &count;
        explicit Verifying(std::atomic<int> &c) : count(c) { ++count; }
        ~Verifying() { --count; }
    } readingBack{m_verifying};
    if (!features.hashSha256Selected) {
        if (!lane.session.command("OPTS HASH SHA-256"))
            return lost();
        const Reply r = lane.session.reply();
        if (!r.received())
            return lost();
        if (r.kind() != 2)
            return Outcome::Done;
    }
    if (remote.contains('\r') || remote.contains('\n'))
        return Outcome::Done;
    if (!lane.session.command("HASH " + remote))
        return lost();
    const auto proceed = [this](qint64) { return !m_cancel.load(); };
    const ReadBack ours = localDir >= 0 ? readBackSha256At(localDir, local, O_NOFOLLOW, proceed)
                                        : readBackSha256(local, proceed);
    if (m_cancel)
        return Outcome::Cancelled;
    if (ours.hex.isEmpty())
        return localFailure(ours.error ? ours.error : EIO, local);

    // The server reads the whole file for its answer: give it time by the size.
    Timeouts patient = m_timeouts;
    patient.replyMs = int(qMin<qint64>(qint64(patient.replyMs) + size / (1024 * 1024) * 1000, 3600 * 1000));
    lane.session.setTimeouts(patient);
    const Reply r = lane.session.reply();
    lane.session.setTimeouts(m_timeouts);
    if (!r.received())
        return lost();
    if (r.code != 213)
        return Outcome::Done;  // the server would not say (busy, refused): the size stands
    const ServerDigest theirs = parseHashReply(r.text.mid(4));
    if (!theirs.valid() || theirs.algorithm != "SHA-256" || theirs.first != 0)
        return Outcome::Done;
    if (theirs.hex != ours.hex) {
        fail(QString::fromLatin1(kVerifyFailed));
        return Outcome::Failed;
    }
    verified = true;
    return Outcome::Done;
}

Transfer::Outcome Transfer::upload(Lane &lane, const FileTask &task, int attempt)
{
    setCurrent(baseName(task.local));
    const int file = ::open(task.local.constData(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (file < 0 || ::fstat(file, &st) != 0) {
        const int err = errno;
        if (file >= 0)
            ::close(file);
        return localFailure(err, task.local);
    }
    struct FileCloser {
        int fd;
        ~FileCloser() { ::close(fd); }
    } closer{file};
    const qint64 size = st.st_size;
    lane.remoteTemp = tempNameFor(task.remote);
    setPartial(lane.remoteTemp);

    QMutexLocker lock(&lane.session.mutex());
    // A retry, or the first attempt of a job cut off by the end of the program, appends
    // to what the temporary remote file holds already.
    qint64 offset = 0;
    if (attempt > 0 || m_job.resume) {
        qint64 held = -1;
        if (!askSize(lane, lane.remoteTemp, held))
            return lost();
        if (held > 0 && held <= size)
            offset = held;
    }

    FileSource source(file, attempt == 0 ? &m_resumedBytes : nullptr);
    ExchangeRequest request = exchangeRequest(lane, lane.remoteTemp, offset, m_timeouts.putIdleMs);
    // Without REST on this server the rest is appended instead.
    request.restRefused = ExchangeRequest::RestRefused::Append;
    lane.current = offset;
    const ExchangeResult result = store(lane.session, request, source);
    if (result.end == ExchangeResult::End::LocalFailed)
        return localFailure(result.localError, task.local);
    if (!result.done())
        return exchangeFailure(lane, result);

    // The whole file is on the server: check its size where the server tells it, then
    // give it its real name.
    qint64 bytes = -1;
    if (!askSize(lane, lane.remoteTemp, bytes))
        return lost();
    if (bytes >= 0 && bytes < size)
        return lost();  // taken short: the rest follows on a new connection
    if (bytes > size) {
        fail(QStringLiteral("the server holds %1 bytes of a %2-byte file").arg(bytes).arg(size));
        return Outcome::Failed;
    }
    bool verified = false;
    if (m_job.verify) {
        if (const Outcome o = compareWithServer(lane, lane.remoteTemp, task.local, size, verified); o != Outcome::Done)
            return o;
    }
    if (!lane.session.command(FtpCommand::line(FtpCommand::RNFR, lane.remoteTemp)))
        return lost();
    const Reply from = lane.session.reply();
    if (from.code != 350) {
        const Outcome o = failFromReply(lane, from);
        fail(QStringLiteral("rename refused: %1").arg(error()));
        return o;
    }
    if (!lane.session.command(FtpCommand::line(FtpCommand::RNTO, task.remote)))
        return lost();
    const Reply to = lane.session.reply();
    if (to.kind() != 2) {
        const Outcome o = failFromReply(lane, to);
        fail(QStringLiteral("rename refused: %1").arg(error()));
        return o;
    }
    lane.remoteTemp.clear();
    if (verified)
        ++m_filesVerified;
    return Outcome::Done;
}

// After a failure or a cancel: nothing half-made stays behind, on either side.
void Transfer::removeTemporaries(Lane &lane)
{
    if (!lane.localTemp.isEmpty()) {
        if (lane.localFolder.valid())
            ::unlinkat(lane.localFolder.get(), baseName(lane.localTemp).constData(), 0);
        lane.localTemp.clear();
    }
    if (lane.remoteTemp.isEmpty())
        return;
    if (!lane.session.alive()) {
        const QString reason = error();  // the reason the transfer ended stays
        lane.session.drop();
        const Outcome connected = connectSession(lane, true);
        fail(reason);
        if (connected != Outcome::Done) {
            lane.session.drop();
            return;
        }
    }
    QMutexLocker lock(&lane.session.mutex());
    if (lane.session.command(FtpCommand::line(FtpCommand::DELE, lane.remoteTemp)))
        lane.session.reply();
    lane.remoteTemp.clear();
}

} // namespace oruftp

#include "ftptransfer.h"

#include "dataconnection.h"
#include "ftpclient.h"
#include "ftpcommand.h"
#include "socketio.h"
#include "trace.h"

#include <QMutexLocker>

#include <algorithm>
#include <functional>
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
constexpr int kAbortReplyMs = 3000;               // replies after ABOR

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

QByteArray baseName(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray dirName(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray tempNameFor(const QByteArray &path)
{
    return joinLocal(dirName(path), '.' + baseName(path) + Transfer::kTempSuffix);
}

bool isFolder(const QByteArray &path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = retryEintr([&] { return ::write(fd, data, size_t(size)); });
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

void syncFolder(const QByteArray &dir)
{
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QString shown(const QByteArray &serverText)
{
    return QString::fromUtf8(escapeServerText(serverText));
}

} // namespace

Transfer::Transfer(const TransferLogin &login, const TransferJob &job) : m_login(login), m_job(job)
{
    if (::pipe2(m_cancelPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        m_cancelPipe[0] = m_cancelPipe[1] = -1;
    m_session.setPassive(true);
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

void Transfer::setPaused(bool paused)
{
    {
        std::lock_guard lock(m_pauseMutex);
        m_paused = paused;
    }
    m_pauseChanged.notify_all();
}

void Transfer::cancel()
{
    m_cancel = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_cancelPipe[1], &byte, 1);
    {
        std::lock_guard lock(m_pauseMutex);
    }
    m_pauseChanged.notify_all();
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
Transfer::Outcome Transfer::failFromReply(const Reply &r)
{
    if (!r.received() || !m_session.alive())
        return lost();
    fail(shown(r.text));
    return r.kind() == 4 ? Outcome::Transient : Outcome::Failed;
}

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

Transfer::Outcome Transfer::connectSession()
{
    m_session.setTimeouts(m_timeouts);
    m_session.setOutput(m_out ? m_out : nowhere());
    m_session.setConsoleFd(-1);
    if (m_session.open(m_login.address, m_login.port) < 0)
        return lost();
    const int r = m_session.login(m_login.user, m_login.password);
    if (r == FtpClient::Ok)
        return Outcome::Done;
    if (r == FtpClient::LoginRefused) {
        fail(shown(m_session.lastError().toUtf8()));
        return Outcome::Failed;
    }
    return lost();
}

bool Transfer::run()
{
    using Step = std::function<Outcome(int attempt)>;
    // One step with its retries: a passing failure drops the connection, waits a growing
    // delay and tries again on a new one, at most kRetries times.
    auto withRetries = [this](const Step &step) {
        for (int attempt = 0;; ++attempt) {
            if (m_cancel)
                return Outcome::Cancelled;
            Outcome o = m_session.alive() ? Outcome::Done : connectSession();
            if (o == Outcome::Done)
                o = step(attempt);
            if (m_cancel)
                return Outcome::Cancelled;
            if (o != Outcome::Transient) {
                m_retry = 0;
                return o;
            }
            m_session.drop();
            if (attempt == kRetries)
                return Outcome::Failed;
            m_retry = attempt + 1;
            if (!waitBeforeRetry(attempt + 1))
                return Outcome::Cancelled;
        }
    };

    Outcome o = withRetries([this](int) { return plan(); });
    if (o == Outcome::Done && m_job.direction == TransferJob::Direction::Download)
        o = checkSpace();
    if (o == Outcome::Done) {
        for (const QByteArray &dir : std::as_const(m_localFolders)) {
            if (::mkdir(dir.constData(), 0755) != 0 && errno != EEXIST) {
                o = localFailure(errno, dir);
                break;
            }
        }
    }
    for (; o == Outcome::Done && m_nextFolder < m_remoteFolders.size(); ++m_nextFolder) {
        const QByteArray dir = m_remoteFolders.at(m_nextFolder);
        o = withRetries([this, dir](int) { return makeRemoteFolder(dir); });
    }
    for (const FileTask &task : std::as_const(m_files)) {
        if (o != Outcome::Done)
            break;
        if (!holdWhilePaused()) {
            o = Outcome::Cancelled;
            break;
        }
        if (m_job.direction == TransferJob::Direction::Download)
            o = withRetries([this, &task](int attempt) { return download(task, attempt); });
        else
            o = withRetries([this, &task](int attempt) { return upload(task, attempt); });
        if (o == Outcome::Done) {
            m_doneBefore = m_bytesDone;
            ++m_filesDone;
        }
    }

    if (o == Outcome::Cancelled)
        fail(QStringLiteral("cancelled"));
    if (o != Outcome::Done)
        removeTemporaries();
    m_session.close();
    return o == Outcome::Done;
}

// ---- planning ----

Transfer::Outcome Transfer::plan()
{
    m_files.clear();
    m_localFolders.clear();
    m_remoteFolders.clear();
    m_nextFolder = 0;
    const Outcome o = m_job.direction == TransferJob::Direction::Download ? planDownload() : planUpload();
    if (o != Outcome::Done)
        return o;
    qint64 total = 0;
    for (const FileTask &f : std::as_const(m_files))
        total = f.size < 0 || total < 0 ? -1 : total + f.size;
    m_bytesTotal = total;
    m_filesTotal = int(m_files.size());
    return Outcome::Done;
}

Transfer::Outcome Transfer::planDownload()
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
    const QByteArray local = joinLocal(m_job.localPath, name);
    if (m_job.isFolder) {
        m_localFolders.append(local);
        return walkRemote(remote, local, 0);
    }
    QMutexLocker lock(&m_session.mutex());
    if (!m_session.command(FtpCommand::line(FtpCommand::SIZE, remote)))
        return lost();
    const Reply r = m_session.reply();
    if (!r.received())
        return lost();
    qint64 size = -1;
    if (r.code == 213) {
        bool ok = false;
        size = r.text.mid(4).trimmed().toLongLong(&ok);
        if (!ok || size < 0)
            size = -1;
    } else if (r.code == 550) {
        fail(shown(r.text));  // no such file
        return Outcome::Failed;
    }
    m_files.append({remote, local, size});
    return Outcome::Done;
}

Transfer::Outcome Transfer::walkRemote(const QByteArray &remoteDir, const QByteArray &localDir, int depth)
{
    if (depth > kMaxDepth) {
        fail(QStringLiteral("folders nested too deeply"));
        return Outcome::Failed;
    }
    QList<ListEntry> entries;
    if (const Outcome o = listRemote(remoteDir, entries); o != Outcome::Done)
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
            if (const Outcome o = walkRemote(remote, local, depth + 1); o != Outcome::Done)
                return o;
        } else {
            m_files.append({remote, local, e.size});
        }
    }
    return Outcome::Done;
}

Transfer::Outcome Transfer::listRemote(const QByteArray &path, QList<ListEntry> &entries)
{
    QMutexLocker lock(&m_session.mutex());
    if (path.contains('\r') || path.contains('\n')) {
        fail(QStringLiteral("remote name refused: \"%1\"").arg(shown(path)));
        return Outcome::Failed;
    }
    if (!m_session.command(FtpCommand::line(FtpCommand::CWD, path)))
        return lost();
    if (const Reply r = m_session.reply(); r.kind() != 2)
        return failFromReply(r);
    const bool mlsd = m_session.features().mlsd;
    DataChannel data(m_session);
    data.setWakeFd(m_cancelPipe[0]);
    if (!data.prepare(true))
        return m_session.alive() ? failFromReply(Reply{550, m_session.lastError().toUtf8()}) : lost();
    if (!m_session.command(mlsd ? QByteArray("MLSD") : FtpCommand::line(FtpCommand::LIST)))
        return lost();
    if (const Reply r = m_session.reply(); r.kind() != 1)
        return failFromReply(r);
    if (!data.establish()) {
        m_session.reply();
        return m_cancel ? Outcome::Cancelled : lost();
    }
    QByteArray text;
    const int idleMs = m_timeouts.listIdleMs;
    for (;;) {
        const int ready = waitFdOrWake(data.fd(), POLLIN, m_cancelPipe[0], idleMs);
        if (ready == 2)
            return Outcome::Cancelled;
        if (ready != 1)
            return lost();
        char buf[16384];
        const ssize_t n = retryEintr([&] { return ::recv(data.fd(), buf, sizeof buf, 0); });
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
    if (const Reply r = m_session.reply(); r.kind() != 2)
        return failFromReply(r);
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
    const QByteArray remote = joinRemote(m_job.remotePath, name);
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

Transfer::Outcome Transfer::makeRemoteFolder(const QByteArray &path)
{
    QMutexLocker lock(&m_session.mutex());
    if (!m_session.command(FtpCommand::line(FtpCommand::MKD, path)))
        return lost();
    const Reply made = m_session.reply();
    if (made.kind() == 2)
        return Outcome::Done;
    if (!made.received())
        return lost();
    // It may be there already.
    if (!m_session.command(FtpCommand::line(FtpCommand::CWD, path)))
        return lost();
    const Reply there = m_session.reply();
    if (there.kind() == 2)
        return Outcome::Done;
    return failFromReply(made);
}

// ---- moving the data ----

Transfer::Outcome Transfer::abortTransfer()
{
    Timeouts quick = m_timeouts;
    quick.replyMs = qMin(quick.replyMs, kAbortReplyMs);
    m_session.setTimeouts(quick);
    if (m_session.command(FtpCommand::line(FtpCommand::ABOR))) {
        const Reply first = m_session.reply();
        // The transfer's own end (426) comes first, then the answer to ABOR.
        if (first.kind() == 4)
            m_session.reply();
    }
    m_session.setTimeouts(m_timeouts);
    return Outcome::Cancelled;
}

Transfer::Outcome Transfer::download(const FileTask &task, int attempt)
{
    setCurrent(baseName(task.local));
    const QByteArray folder = dirName(task.local);
    if (!isFolder(folder))
        return localFailure(ENOENT, folder);
    m_localTemp = tempNameFor(task.local);

    QMutexLocker lock(&m_session.mutex());
    // The size the server announces: what arrives must match it exactly.
    if (!m_session.command(FtpCommand::line(FtpCommand::SIZE, task.remote)))
        return lost();
    const Reply sizeReply = m_session.reply();
    if (!sizeReply.received())
        return lost();
    qint64 announced = -1;
    if (sizeReply.code == 213) {
        bool ok = false;
        announced = sizeReply.text.mid(4).trimmed().toLongLong(&ok);
        if (!ok || announced < 0)
            announced = -1;
    }

    // A retry resumes from what the temporary file holds; a first attempt starts afresh.
    struct stat st {};
    qint64 offset = attempt > 0 && ::stat(m_localTemp.constData(), &st) == 0 ? qint64(st.st_size) : 0;
    if (announced >= 0 && offset > announced)
        offset = 0;

    DataChannel data(m_session);
    data.setWakeFd(m_cancelPipe[0]);
    if (!data.prepare(true))
        return m_session.alive() ? failFromReply(Reply{425, m_session.lastError().toUtf8()}) : lost();
    if (offset > 0) {
        if (!m_session.command(FtpCommand::line(FtpCommand::REST, QByteArray::number(offset))))
            return lost();
        const Reply r = m_session.reply();
        if (!r.received())
            return lost();
        if (r.kind() != 3)
            offset = 0;  // no resume on this server: the whole file again
    }
    if (!m_session.command(FtpCommand::line(FtpCommand::RETR, task.remote)))
        return lost();
    if (const Reply r = m_session.reply(); r.kind() != 1)
        return failFromReply(r);
    if (!data.establish()) {
        if (m_cancel)
            return abortTransfer();
        m_session.reply();
        return lost();
    }

    const int file = ::open(m_localTemp.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0) {
        const int err = errno;
        abortTransfer();
        return localFailure(err, m_localTemp);
    }
    struct FileCloser {
        int fd;
        ~FileCloser()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } closer{file};
    if (::ftruncate(file, offset) != 0 || ::lseek(file, offset, SEEK_SET) != offset) {
        const int err = errno;
        abortTransfer();
        return localFailure(err, m_localTemp);
    }

    const int idleMs = m_timeouts.getIdleMs;
    qint64 got = offset;
    m_bytesDone = m_doneBefore + got;
    QByteArray block(kBlock, Qt::Uninitialized);
    for (;;) {
        if (!holdWhilePaused())
            return abortTransfer();
        const int ready = waitFdOrWake(data.fd(), POLLIN, m_cancelPipe[0], idleMs);
        if (ready == 2)
            return abortTransfer();
        if (ready != 1)
            return lost();  // silence or a broken connection: resumed on a new one
        const ssize_t n = retryEintr([&] { return ::recv(data.fd(), block.data(), size_t(block.size()), 0); });
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n < 0)
            return lost();
        if (n == 0)
            break;
        if (announced >= 0 && got + n > announced) {
            abortTransfer();
            fail(QStringLiteral("the server sent more than the %1 bytes it announced").arg(announced));
            return Outcome::Failed;
        }
        if (!writeAll(file, block.constData(), n)) {
            const int err = errno;
            abortTransfer();
            return localFailure(err, m_localTemp);
        }
        got += n;
        m_bytesDone = m_doneBefore + got;
        if (m_progressHook)
            m_progressHook();
    }
    data.close();
    const Reply end = m_session.reply();
    if (end.kind() != 2)
        return failFromReply(end);
    if (announced >= 0 && got != announced) {
        fail(QStringLiteral("the server sent %1 of the %2 bytes it announced").arg(got).arg(announced));
        return Outcome::Failed;
    }
    if (::fsync(file) != 0) {
        const int err = errno;
        return localFailure(err, m_localTemp);
    }
    closer.fd = -1;
    if (::close(file) != 0) {
        const int err = errno;
        return localFailure(err, m_localTemp);
    }
    if (::rename(m_localTemp.constData(), task.local.constData()) != 0) {
        const int err = errno;
        return localFailure(err, task.local);
    }
    m_localTemp.clear();
    syncFolder(folder);
    return Outcome::Done;
}

Transfer::Outcome Transfer::upload(const FileTask &task, int attempt)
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
    m_remoteTemp = tempNameFor(task.remote);

    QMutexLocker lock(&m_session.mutex());
    // A retry appends to what the temporary remote file holds already.
    qint64 offset = 0;
    if (attempt > 0) {
        if (!m_session.command(FtpCommand::line(FtpCommand::SIZE, m_remoteTemp)))
            return lost();
        const Reply r = m_session.reply();
        if (!r.received())
            return lost();
        bool ok = false;
        const qint64 held = r.code == 213 ? r.text.mid(4).trimmed().toLongLong(&ok) : -1;
        if (ok && held > 0 && held <= size)
            offset = held;
    }

    DataChannel data(m_session);
    data.setWakeFd(m_cancelPipe[0]);
    if (!data.prepare(true))
        return m_session.alive() ? failFromReply(Reply{425, m_session.lastError().toUtf8()}) : lost();
    QByteArray store = FtpCommand::line(FtpCommand::STOR, m_remoteTemp);
    if (offset > 0) {
        if (!m_session.command(FtpCommand::line(FtpCommand::REST, QByteArray::number(offset))))
            return lost();
        const Reply r = m_session.reply();
        if (!r.received())
            return lost();
        if (r.kind() != 3)
            store = FtpCommand::line(FtpCommand::APPE, m_remoteTemp);  // no REST: append instead
    }
    if (!m_session.command(store))
        return lost();
    if (const Reply r = m_session.reply(); r.kind() != 1)
        return failFromReply(r);
    if (!data.establish()) {
        if (m_cancel)
            return abortTransfer();
        m_session.reply();
        return lost();
    }
    if (::lseek(file, offset, SEEK_SET) != offset) {
        const int err = errno;
        abortTransfer();
        return localFailure(err, task.local);
    }

    const int idleMs = m_timeouts.putIdleMs;
    qint64 sent = offset;
    m_bytesDone = m_doneBefore + sent;
    QByteArray block(kBlock, Qt::Uninitialized);
    for (;;) {
        if (!holdWhilePaused())
            return abortTransfer();
        const ssize_t n = retryEintr([&] { return ::read(file, block.data(), size_t(block.size())); });
        if (n < 0) {
            const int err = errno;
            abortTransfer();
            return localFailure(err, task.local);
        }
        if (n == 0)
            break;
        qsizetype done = 0;
        while (done < n) {
            const ssize_t w = ::send(data.fd(), block.constData() + done, size_t(n - done), MSG_NOSIGNAL);
            if (w > 0) {
                done += w;
                continue;
            }
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                const int ready = waitFdOrWake(data.fd(), POLLOUT, m_cancelPipe[0], idleMs);
                if (ready == 2)
                    return abortTransfer();
                if (ready == 1)
                    continue;
            }
            return lost();
        }
        sent += n;
        m_bytesDone = m_doneBefore + sent;
        if (m_progressHook)
            m_progressHook();
    }
    data.close();
    const Reply end = m_session.reply();
    if (end.kind() != 2)
        return failFromReply(end);

    // The whole file is on the server: check its size where the server tells it, then
    // give it its real name.
    if (!m_session.command(FtpCommand::line(FtpCommand::SIZE, m_remoteTemp)))
        return lost();
    const Reply held = m_session.reply();
    if (held.code == 213) {
        bool ok = false;
        const qint64 bytes = held.text.mid(4).trimmed().toLongLong(&ok);
        if (ok && bytes < size)
            return lost();  // taken short: the rest follows on a new connection
        if (ok && bytes > size) {
            fail(QStringLiteral("the server holds %1 bytes of a %2-byte file").arg(bytes).arg(size));
            return Outcome::Failed;
        }
    } else if (!held.received()) {
        return lost();
    }
    if (!m_session.command(FtpCommand::line(FtpCommand::RNFR, m_remoteTemp)))
        return lost();
    const Reply from = m_session.reply();
    if (from.code != 350) {
        const Outcome o = failFromReply(from);
        fail(QStringLiteral("rename refused: %1").arg(error()));
        return o;
    }
    if (!m_session.command(FtpCommand::line(FtpCommand::RNTO, task.remote)))
        return lost();
    const Reply to = m_session.reply();
    if (to.kind() != 2) {
        const Outcome o = failFromReply(to);
        fail(QStringLiteral("rename refused: %1").arg(error()));
        return o;
    }
    m_remoteTemp.clear();
    return Outcome::Done;
}

// After a failure or a cancel: nothing half-made stays behind, on either side.
void Transfer::removeTemporaries()
{
    if (!m_localTemp.isEmpty()) {
        ::unlink(m_localTemp.constData());
        m_localTemp.clear();
    }
    if (m_remoteTemp.isEmpty())
        return;
    if (!m_session.alive()) {
        const QString reason = error();  // the reason the transfer ended stays
        m_session.drop();
        const Outcome connected = connectSession();
        fail(reason);
        if (connected != Outcome::Done) {
            m_session.drop();
            return;
        }
    }
    QMutexLocker lock(&m_session.mutex());
    if (m_session.command(FtpCommand::line(FtpCommand::DELE, m_remoteTemp)))
        m_session.reply();
    m_remoteTemp.clear();
}

} // namespace oruftp

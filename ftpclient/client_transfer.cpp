// Listings and file transfers of the client's Handler: the commands with a data connection.
#include "client_handler.h"

#include "dataconnection.h"
#include "fileexchange.h"
#include "ftpclient.h"
#include "ftpcommand.h"
#include "handler_util.h"
#include "session.h"
#include "socketio.h"

#include <QMutexLocker>

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oruftp {

namespace {


// At most this many bytes go into one chunk, before its "&", so a listing of 2500 bytes takes at
// least three chunks.
constexpr qsizetype kListChunk = 1024;       // listing text per Send_Dir chunk
constexpr qsizetype kFileBlock = 64 * 1024;  // file data per read

// The local file name for a remote name: its last component, so that no remote text
// can place a file outside the local directory.
QByteArray localNameFor(const QByteArray &remote)
{
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole name: "a/b.txt" gives
    // "b.txt", "b.txt" stays as it is, and "a/" gives an empty name.
    const QByteArray base = remote.mid(remote.lastIndexOf('/') + 1);
    // These two name directories and become empty as well, so callers need only isEmpty() to
    // reject an unusable name.
    return base == "." || base == ".." ? QByteArray() : base;
}

} // namespace

// Sends a transfer command and waits for its preliminary reply: 0 once the server is
// about to use the data connection, else the command's result (-1 refused, -2 gone).
int Handler::beginTransfer(const QByteArray &command, const char *prefix)
{
    if (!m_session->command(command))
        return -2;
    const Reply first = m_session->reply(prefix);
    // Only a 1xx reply such as 150 starts a transfer. It leaves a second, final reply outstanding,
    // which the caller must read on every path, or the next command would take it for its own.
    if (first.kind() != 1) {
        noteRefusal(first);
        return failure();
    }
    return 0;
}

// The reason comes from errno, so a caller must get here before another failing call overwrites
// it.
void Handler::printOpenError(const QByteArray &path)
{
    m_session->print("Error: could not open local file %s (%s)\n", path.constData(), strerror(errno));
    m_session->setLastError(QStringLiteral("Could not open local file %1 (%2)")
                                .arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(strerror(errno))));
}

int Handler::do_dir(int sock, QRecursiveMutex &mutex)
{
    return listing(sock, mutex, FtpCommand::line(FtpCommand::LIST));
}

int Handler::do_list(int sock, QRecursiveMutex &mutex)
{
    // Exact types and sizes, no guessing at a LIST line's columns.
    const bool mlsd = m_session->features().mlsd;
    return listing(sock, mutex, mlsd ? QByteArray("MLSD") : FtpCommand::line(FtpCommand::LIST));
}

// The shared body of do_dir and do_list. The data channel is prepared before the command is sent,
// because FTP settles where the data goes before a transfer command starts it.
int Handler::listing(int sock, QRecursiveMutex &mutex, const QByteArray &command)
{
    HANDLER_LOCK(sock, mutex)
    DataChannel data(*m_session);
    if (!data.prepare(m_session->passive()))
        return failure();
    if (const int refused = beginTransfer(command, "[150] "))
        return refused;
    if (!data.establish()) {
        // The server's preliminary reply has come, so its final one is still due; reading it here
        // keeps commands and replies in step.
        m_session->reply();
        return failure();
    }
    // Set only when the server ends the data stream (a read of 0). After a stall or a read error
    // it stays false, and then even a 226 reply does not make the listing a success.
    bool complete = false;
    const int idleMs = m_session->timeouts().listIdleMs;
    for (;;) {
        // The limit is given anew for each read, so it bounds a silence and not the length of the
        // whole listing.
        const int ready = data.wait(POLLIN, -1, idleMs);
        if (ready != 1) {
            m_session->print("Listing stalled: no data for %d s.\n", idleMs / 1000);
            break;
        }
        char buf[kListChunk];
        const ssize_t n = data.receive(buf, sizeof buf);
        // Ready, yet nothing to read: over TLS this happens when only part of a record has
        // arrived. It is no error, so wait again.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        m_session->print("size %d\n", int(qMax<ssize_t>(0, n)));
        if (n <= 0) {
            complete = n == 0;
            break;
        }
        // The "&" ends a chunk, not a line. An entry can be split between two chunks, so a
        // receiver has to join them before parsing.
        QByteArray chunk(buf, n);
        chunk += '&';
        m_session->printServerText(chunk);
        m_session->print("\n");
        // Latin-1 maps each byte to one character, so a multibyte character cut at a chunk's edge
        // is not damaged; toLatin1() gives the original bytes back.
        emit Send_Dir(QString::fromLatin1(chunk));
    }
    // Closed before the final reply is awaited: after a stall the server may not answer until the
    // data connection is gone.
    data.close();
    const Reply last = m_session->reply();
    if (complete && last.kind() == 2)
        return 0;
    noteRefusal(last);
    return failure();
}

namespace {

// get's local file: opened once the data connection stands, appended to on a resume.
class LocalFileSink : public DataSink {
public:
    explicit LocalFileSink(const QByteArray &path) : m_path(path) {}
    ~LocalFileSink() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool open(qint64 offset) override
    {
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (offset > 0 ? O_APPEND : O_TRUNC);
        m_fd = ::open(m_path.constData(), flags, 0644);
        m_openFailed = m_fd < 0;
        m_wasOpened = !m_openFailed;
        return m_wasOpened;
    }
    bool write(const char *data, qint64 size) override { return writeAllFd(m_fd, data, size); }
    // Closes the file: 0, or -1 with errno (a delayed write error).
    int close()
    {
        const int r = m_fd >= 0 ? ::close(m_fd) : 0;
        m_fd = -1;
        return r;
    }
    bool openFailed() const { return m_openFailed; }
    bool opened() const { return m_fd >= 0; }
    bool wasOpened() const { return m_wasOpened; }  // the data connection stood

private:
    QByteArray m_path;
    int m_fd = -1;
    bool m_openFailed = false;
    bool m_wasOpened = false;
};

// put's local file, opened before anything is sent.
class OpenFileSource : public DataSource {
public:
    explicit OpenFileSource(int fd) : m_fd(fd) {}
    bool open(qint64 offset) override
    {
        m_opened = true;
        return ::lseek(m_fd, offset, SEEK_SET) == offset;
    }
    bool opened() const { return m_opened; }  // the data connection stood
    qint64 read(char *buf, qint64 size) override
    {
        return retryEintr([&] { return ::read(m_fd, buf, size_t(size)); });
    }

private:
    int m_fd;
    bool m_opened = false;
};

} // namespace

// The console's RETR or STOR of the session: its data connection mode, 64 KiB blocks,
// its idle limit; a failure reads the server's last reply.
static ExchangeRequest consoleRequest(Session &session, const QByteArray &path, qint64 offset, int idleMs)
{
    ExchangeRequest request;
    request.path = path;
    request.offset = offset;
    request.passive = session.passive();
    request.blockSize = kFileBlock;
    request.idleMs = idleMs;
    request.restRefused = ExchangeRequest::RestRefused::Fail;
    request.afterFailure = ExchangeRequest::AfterFailure::ReadReply;
    return request;
}

int Handler::do_get(int sock, const QByteArray &name, const QByteArray &localdir, QRecursiveMutex &mutex)
{
    HANDLER_LOCK(sock, mutex)
    QByteArray localName = localNameFor(name);
    if (localName.isEmpty()) {
        m_session->print("get: no file name.\n");
        return -1;
    }
    if (!safeArgument(name) || !sendTypeImage(*m_session))
        return failure();
    // The size the server announces: what arrives must match it exactly.
    const qint64 announced = remoteSize(*m_session, name, false);
    if (announced == -2)
        return -2;

    qint64 offset = 0;
    const qint64 localSize = get_file_size(localName, localdir);
    if (localSize >= 0) {
        switch (file_trans_method(true)) {
        case TransferChoice::Resume:
            offset = localSize;
            break;
        case TransferChoice::NewName:
            m_session->print("cur_filename : %s\n", name.constData());
            localName = localNameFor(askName("new_filename : "));
            if (localName.isEmpty())
                return 0;
            break;
        case TransferChoice::Cancel:
            return 0;
        }
    }

    const QByteArray path = localdir + localName;
    LocalFileSink file(path);
    ExchangeRequest request = consoleRequest(*m_session, name, offset, m_session->timeouts().getIdleMs);
    request.restAtZero = true;  // a new file, or one written afresh under a new name
    request.announced = announced;
    ExchangeResult result = retrieve(*m_session, request, file);
    using End = ExchangeResult::End;
    if (file.opened() && file.close() != 0 && result.end == End::Done) {
        result.end = End::LocalFailed;
        result.localError = errno;
    }
    switch (result.end) {
    case End::Done:
        m_session->print("n == 0\n");
        return 0;
    case End::NoConnection:
        return failure();
    case End::RestRefused:
    case End::Refused:
        noteRefusal(result.reply);
        return failure();
    case End::Stalled:
        m_session->print("error 2\n[[ FILE TRANSFER FINISH ]]\n");
        m_session->setLastError(QStringLiteral("The download stalled: no data for %1 s.")
                                    .arg(m_session->timeouts().getIdleMs / 1000));
        return failure();
    case End::Lost:
    case End::Cancelled:
        noteRefusal(result.reply);  // a 421, say
        // Before the data connection stood, the reason is recorded already (TLS, say).
        if (file.wasOpened()) {
            m_session->print("error 3\nerror 4\n[[ FILE TRANSFER FINISH ]]\n");
            m_session->setLastError(QStringLiteral("The download's data connection failed."));
        }
        return failure();
    case End::TooMuch:
    case End::TooFew:
        m_session->print("The server sent a size other than it announced (SIZE %lld).\n", announced);
        m_session->setLastError(QStringLiteral("The server sent a size other than it announced (%1 bytes).").arg(announced));
        return m_session->alive() ? -1 : -2;
    case End::LocalFailed:
        errno = result.localError;
        if (file.openFailed()) {
            printOpenError(path);
            return 1;
        }
        m_session->print("Error: could not write local file %s (%s)\n", path.constData(), strerror(result.localError));
        m_session->setLastError(QStringLiteral("Could not write local file %1").arg(QString::fromLocal8Bit(path)));
        return failure();
    }
    return failure();
}

int Handler::do_put(int sock, const QByteArray &name, const QByteArray &localdir, QRecursiveMutex &mutex)
{
    HANDLER_LOCK(sock, mutex)
    if (name.isEmpty()) {
        m_session->print("put: no file name.\n");
        return -1;
    }
    if (!safeArgument(name))
        return -1;
    // The local file first: a STOR for a file we cannot read would truncate the remote one.
    const QByteArray path = localdir + name;
    const int file = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (file < 0 || ::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (file >= 0) {
            errno = EISDIR;
            ::close(file);
        }
        printOpenError(path);
        return 1;
    }
    struct FileCloser {
        int fd;
        ~FileCloser() { ::close(fd); }
    } closer{file};
    const qint64 localSize = st.st_size;

    if (!sendTypeImage(*m_session))
        return failure();

    QByteArray remoteName = name;
    qint64 offset = 0;
    const qint64 remoteSize = sizeOf(name);
    if (remoteSize < 0)
        return failure();
    if (remoteSize == 0) {
        m_session->print("[handle] 서버에 파일 존재 안함\n");
    } else {
        simple(FtpCommand::line(FtpCommand::MDTM, name), 2);
        m_session->print("[handle] 서버에 파일 존재 함\n");
        switch (file_trans_method(remoteSize < localSize)) {
        case TransferChoice::Resume:
            if (remoteSize >= localSize) {
                m_session->print("Nothing to resume: the remote file is not smaller than the local one.\n");
                return 0;
            }
            offset = remoteSize;
            break;
        case TransferChoice::NewName:
            // The whole file under another remote name.
            m_session->print("cur_filename : %s\n", name.constData());
            remoteName = askName("new_filename : ");
            if (remoteName.isEmpty() || !safeArgument(remoteName))
                return 0;
            break;
        case TransferChoice::Cancel:
            return 0;
        }
    }

    OpenFileSource source(file);
    const int idleMs = m_session->timeouts().putIdleMs;
    const ExchangeResult result = store(*m_session, consoleRequest(*m_session, remoteName, offset, idleMs), source);
    using End = ExchangeResult::End;
    switch (result.end) {
    case End::Done:
        m_session->print("[[ FILE TRANSFER FINISH ]]\n");
        return 0;
    case End::NoConnection:
        return failure();
    case End::RestRefused:
    case End::Refused:
        noteRefusal(result.reply);
        return failure();
    case End::Stalled:
        m_session->print("Upload stalled: the data connection took nothing for %d s.\n", idleMs / 1000);
        m_session->setLastError(QStringLiteral("The upload stalled."));
        return failure();
    case End::LocalFailed:
        m_session->print("Error: could not read local file %s (%s)\n", path.constData(), strerror(result.localError));
        return failure();
    case End::Lost:
    case End::Cancelled:
    case End::TooMuch:
    case End::TooFew:
        break;
    }
    noteRefusal(result.reply);  // a 421, say
    // Before the data connection stood, the reason is recorded already (TLS, say).
    if (source.opened()) {
        m_session->print("Upload failed: the data connection broke.\n");
        m_session->setLastError(QStringLiteral("The upload's data connection failed."));
    }
    return failure();
}

} // namespace oruftp

// Listings and file transfers of the client's Handler: the commands with a data connection.
#include "client_handler.h"

#include "dataconnection.h"
#include "ftpclient.h"
#include "ftpcommand.h"
#include "handler_util.h"
#include "receiver.h"
#include "socketio.h"
#include "trace.h"

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oruftp {

namespace {

using namespace detail;

constexpr qsizetype kListChunk = 1024;       // listing text per Send_Dir chunk
constexpr qsizetype kFileBlock = 64 * 1024;  // file data per read

// The local file name for a remote name: its last component, so that no remote text
// can place a file outside the local directory.
QByteArray localNameFor(const QByteArray &remote)
{
    const QByteArray base = remote.mid(remote.lastIndexOf('/') + 1);
    return base == "." || base == ".." ? QByteArray() : base;
}

// Sends a transfer command and waits for its preliminary reply: 0 once the server is
// about to use the data connection, else the command's result (-1 refused, -2 gone).
int beginTransfer(int sock, const QByteArray &command, const char *prefix = "[--]")
{
    if (!Receiver::command(sock, command))
        return -2;
    const Reply first = Receiver::reply(sock, prefix);
    if (first.kind() != 1) {
        noteRefusal(first);
        return failure(sock);
    }
    return 0;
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

void printOpenError(const QByteArray &path)
{
    tprint("Error: could not open local file %s (%s)\n", path.constData(), strerror(errno));
    setLastError(QStringLiteral("Could not open local file %1 (%2)")
                     .arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(strerror(errno))));
}

// Binary transfers: in ASCII mode servers rewrite line ends (and many refuse REST).
bool typeImage(int sock)
{
    if (!Receiver::command(sock, FtpCommand::line(FtpCommand::TYPE, "I")))
        return false;
    return Receiver::reply(sock).kind() == 2;
}

} // namespace

int Handler::do_dir(int sock, QRecursiveMutex &mutex)
{
    QMutexLocker lock(&mutex);
    DataChannel data(sock);
    if (!data.prepare(FtpClient::Passive()))
        return failure(sock);
    if (const int refused = beginTransfer(sock, FtpCommand::line(FtpCommand::LIST), "[150] "))
        return refused;
    if (!data.establish()) {
        Receiver::reply(sock);
        return failure(sock);
    }
    bool complete = false;
    const int idleMs = FtpClient::CurrentTimeouts().listIdleMs;
    for (;;) {
        const int ready = waitFd(data.fd(), POLLIN, idleMs);
        if (ready != 1) {
            tprint("Listing stalled: no data for %d s.\n", idleMs / 1000);
            break;
        }
        char buf[kListChunk];
        const ssize_t n = retryEintr([&] { return ::recv(data.fd(), buf, sizeof buf, 0); });
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        tprint("size %d\n", int(qMax<ssize_t>(0, n)));
        if (n <= 0) {
            complete = n == 0;
            break;
        }
        QByteArray chunk(buf, n);
        chunk += '&';
        tprintBytes(chunk);
        tprint("\n");
        emit Send_Dir(QString::fromLatin1(chunk));
    }
    data.close();
    const Reply last = Receiver::reply(sock);
    if (complete && last.kind() == 2)
        return 0;
    noteRefusal(last);
    return failure(sock);
}

int Handler::do_get(int sock, const QByteArray &name, const QByteArray &localdir, QRecursiveMutex &mutex)
{
    QMutexLocker lock(&mutex);
    QByteArray localName = localNameFor(name);
    if (localName.isEmpty()) {
        tprint("get: no file name.\n");
        return -1;
    }
    if (!safeArgument(name) || !typeImage(sock))
        return failure(sock);
    DataChannel data(sock);
    if (!data.prepare(FtpClient::Passive()))
        return failure(sock);

    enum class Target { New, Append } target = Target::New;
    const qint64 localSize = get_file_size(localName, localdir);
    if (localSize < 0) {
        if (!Receiver::command(sock, FtpCommand::line(FtpCommand::REST, "0")))
            return -2;
        Receiver::reply(sock);  // servers without REST refuse it; a new file needs none
    } else {
        switch (file_trans_method(true)) {
        case TransferChoice::Resume: {
            const QByteArray rest = FtpCommand::line(FtpCommand::REST, QByteArray::number(localSize));
            tprint(" rest_request : %s\n", rest.constData());
            if (!Receiver::command(sock, rest))
                return -2;
            const Reply r = Receiver::reply(sock);
            if (r.kind() != 3) {
                // Without REST the server would send the whole file onto the local part.
                tprint("Resume not possible: the server refused REST.\n");
                noteRefusal(r);
                return failure(sock);
            }
            target = Target::Append;
            break;
        }
        case TransferChoice::NewName: {
            tprint("cur_filename : %s\n", name.constData());
            localName = localNameFor(askName("new_filename : "));
            if (localName.isEmpty())
                return 0;
            if (!Receiver::command(sock, FtpCommand::line(FtpCommand::REST, "0")))
                return -2;
            Receiver::reply(sock);
            break;
        }
        case TransferChoice::Cancel:
            return 0;
        }
    }

    if (const int refused = beginTransfer(sock, FtpCommand::line(FtpCommand::RETR, name)))
        return refused;
    if (!data.establish()) {
        Receiver::reply(sock);
        return failure(sock);
    }
    tprint("[accept end  ] accept_Socket %d\n", data.fd());

    const QByteArray path = localdir + localName;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (target == Target::Append ? O_APPEND : O_TRUNC);
    const int file = ::open(path.constData(), flags, 0644);
    if (file < 0) {
        printOpenError(path);
        data.close();
        Receiver::reply(sock);
        return 1;
    }

    tprint("error 1 \n");
    enum class End { Done, Stalled, ReadError, WriteError } end = End::Done;
    const int idleMs = FtpClient::CurrentTimeouts().getIdleMs;
    QByteArray block(kFileBlock, Qt::Uninitialized);
    for (;;) {
        if (waitFd(data.fd(), POLLIN, idleMs) != 1) {
            end = End::Stalled;
            break;
        }
        const ssize_t n = retryEintr([&] { return ::recv(data.fd(), block.data(), size_t(block.size()), 0); });
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n < 0) {
            end = End::ReadError;
            break;
        }
        if (n == 0)
            break;
        if (!writeAll(file, block.constData(), n)) {
            end = End::WriteError;
            break;
        }
        tprint("%d \n", data.fd());
    }
    int closed = ::close(file);
    if (end == End::WriteError || closed != 0) {
        tprint("Error: could not write local file %s (%s)\n", path.constData(), strerror(errno));
        setLastError(QStringLiteral("Could not write local file %1").arg(QString::fromLocal8Bit(path)));
        end = End::WriteError;
    }
    switch (end) {
    case End::Done:
        tprint("n == 0\n");
        break;
    case End::Stalled:
        tprint("error 2\n[[ FILE TRANSFER FINISH ]]\n");
        setLastError(QStringLiteral("The download stalled: no data for %1 s.").arg(idleMs / 1000));
        break;
    case End::ReadError:
        tprint("error 3\nerror 4\n[[ FILE TRANSFER FINISH ]]\n");
        setLastError(QStringLiteral("The download's data connection failed."));
        break;
    case End::WriteError:
        break;
    }
    data.close();
    const Reply last = Receiver::reply(sock);
    if (end == End::Done && last.kind() == 2)
        return 0;
    if (end == End::Done)
        noteRefusal(last);
    return failure(sock);
}

int Handler::do_put(int sock, const QByteArray &name, const QByteArray &localdir, QRecursiveMutex &mutex)
{
    QMutexLocker lock(&mutex);
    if (name.isEmpty()) {
        tprint("put: no file name.\n");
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

    if (!typeImage(sock))
        return failure(sock);
    DataChannel data(sock);
    if (!data.prepare(FtpClient::Passive()))
        return failure(sock);

    QByteArray remoteName = name;
    qint64 offset = 0;
    const qint64 remoteSize = sizeOf(sock, name);
    if (remoteSize < 0)
        return failure(sock);
    if (remoteSize == 0) {
        tprint("[handle] 서버에 파일 존재 안함\n");
    } else {
        simple(sock, FtpCommand::line(FtpCommand::MDTM, name), 2);
        tprint("[handle] 서버에 파일 존재 함\n");
        switch (file_trans_method(remoteSize < localSize)) {
        case TransferChoice::Resume: {
            if (remoteSize >= localSize) {
                tprint("Nothing to resume: the remote file is not smaller than the local one.\n");
                return 0;
            }
            const QByteArray rest = FtpCommand::line(FtpCommand::REST, QByteArray::number(remoteSize));
            tprint(" rest_request : %s\n", rest.constData());
            if (!Receiver::command(sock, rest))
                return -2;
            const Reply r = Receiver::reply(sock);
            if (r.kind() != 3) {
                tprint("Resume not possible: the server refused REST.\n");
                noteRefusal(r);
                return failure(sock);
            }
            offset = remoteSize;
            break;
        }
        case TransferChoice::NewName:
            // The whole file under another remote name.
            tprint("cur_filename : %s\n", name.constData());
            remoteName = askName("new_filename : ");
            if (remoteName.isEmpty() || !safeArgument(remoteName))
                return 0;
            break;
        case TransferChoice::Cancel:
            return 0;
        }
    }

    if (const int refused = beginTransfer(sock, FtpCommand::line(FtpCommand::STOR, remoteName)))
        return refused;
    tprint("[accept start]\nput_sock %d\n", data.listenFd());
    if (!data.establish()) {
        Receiver::reply(sock);
        return failure(sock);
    }
    tprint("[accept end  ] accept_Socket %d\n[150] \n", data.fd());

    bool ok = ::lseek(file, offset, SEEK_SET) == offset;
    const int idleMs = FtpClient::CurrentTimeouts().putIdleMs;
    QByteArray block(kFileBlock, Qt::Uninitialized);
    while (ok) {
        const ssize_t n = retryEintr([&] { return ::read(file, block.data(), size_t(block.size())); });
        if (n == 0)
            break;
        if (n < 0) {
            tprint("Error: could not read local file %s (%s)\n", path.constData(), strerror(errno));
            ok = false;
            break;
        }
        if (!sendAll(data.fd(), QByteArrayView(block.constData(), n), idleMs)) {
            if (errno == ETIMEDOUT) {
                tprint("Upload stalled: the data connection took nothing for %d s.\n", idleMs / 1000);
                setLastError(QStringLiteral("The upload stalled."));
            } else {
                tprint("Upload failed: %s\n", strerror(errno));
                setLastError(QStringLiteral("The upload's data connection failed."));
            }
            ok = false;
        }
    }
    if (ok)
        tprint("[[ FILE TRANSFER FINISH ]]\n");
    data.close();
    const Reply last = Receiver::reply(sock);
    if (ok && last.kind() == 2)
        return 0;
    if (ok)
        noteRefusal(last);
    return failure(sock);
}

} // namespace oruftp

// Listings and file transfers of the client's Handler: the commands with a data connection.
#include "client_handler.h"

#include "dataconnection.h"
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

// Binary transfers: in ASCII mode servers rewrite line ends (and many refuse REST).
bool Handler::typeImage()
{
    if (!m_session->command(FtpCommand::line(FtpCommand::TYPE, "I")))
        return false;
    // False stands for a lost connection as well as for a refused TYPE; the callers leave it to
    // failure() to tell the result.
    return m_session->reply().kind() == 2;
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

// SIZE without printing: the announced size, -1 when unknown, -2 when the connection is gone.
qint64 Handler::announcedSize(const QByteArray &name)
{
    if (!m_session->command(FtpCommand::line(FtpCommand::SIZE, name)))
        return -2;
    const Reply r = m_session->read();
    if (!r.received())
        return -2;
    // Any other code, for instance from a server without SIZE, counts as unknown, and do_get then
    // leaves out its size checks.
    if (r.code != 213)
        return -1;
    bool ok = false;
    // Skips the code and its separator: "213 1048576" gives 1048576. Text that is no number, or a
    // negative one, is treated as unknown.
    const qint64 size = r.text.mid(4).trimmed().toLongLong(&ok);
    return ok && size >= 0 ? size : -1;
}

int Handler::do_get(int sock, const QByteArray &name, const QByteArray &localdir, QRecursiveMutex &mutex)
{
    HANDLER_LOCK(sock, mutex)
    QByteArray localName = localNameFor(name);
    if (localName.isEmpty()) {
        m_session->print("get: no file name.\n");
        return -1;
    }
    // Binary mode must be set before SIZE is asked: in ASCII mode a server may count converted
    // line ends or refuse, and the exact comparison after the transfer would not hold.
    if (!safeArgument(name) || !typeImage())
        return failure();
    // The size the server announces: what arrives must match it exactly.
    const qint64 announced = announcedSize(name);
    if (announced == -2)
        return -2;
    DataChannel data(*m_session);
    // Prepared before REST is sent, because REST must be followed directly by the transfer command
    // it applies to.
    if (!data.prepare(m_session->passive()))
        return failure();

    enum class Target { New, Append } target = Target::New;
    // A negative size is taken as "no local file"; from 0 upwards the file counts as existing and
    // the user's choice is needed.
    const qint64 localSize = get_file_size(localName, localdir);
    if (localSize < 0) {
        if (!m_session->command(FtpCommand::line(FtpCommand::REST, "0")))
            return -2;
        m_session->reply();  // servers without REST refuse it; a new file needs none
    } else {
        switch (file_trans_method(true)) {
        case TransferChoice::Resume: {
            // The restart offset is the length of the local part: with 400 of 1000 bytes here,
            // REST 400 makes the server send bytes 400 to 999, which O_APPEND puts right behind
            // the part.
            const QByteArray rest = FtpCommand::line(FtpCommand::REST, QByteArray::number(localSize));
            m_session->print(" rest_request : %s\n", rest.constData());
            if (!m_session->command(rest))
                return -2;
            const Reply r = m_session->reply();
            if (r.kind() != 3) {
                // Without REST the server would send the whole file onto the local part.
                m_session->print("Resume not possible: the server refused REST.\n");
                noteRefusal(r);
                return failure();
            }
            target = Target::Append;
            break;
        }
        case TransferChoice::NewName: {
            m_session->print("cur_filename : %s\n", name.constData());
            // Only the local name changes; RETR still asks for the remote one. The typed name is
            // cut to its last component too, and an empty one gives up the download before RETR is
            // sent.
            localName = localNameFor(askName("new_filename : "));
            if (localName.isEmpty())
                return 0;
            if (!m_session->command(FtpCommand::line(FtpCommand::REST, "0")))
                return -2;
            m_session->reply();
            break;
        }
        case TransferChoice::Cancel:
            return 0;
        }
    }

    // The local file is opened only after the server has accepted RETR, so a refused download
    // neither creates nor truncates it.
    if (const int refused = beginTransfer(FtpCommand::line(FtpCommand::RETR, name)))
        return refused;
    if (!data.establish()) {
        m_session->reply();
        return failure();
    }
    m_session->print("[accept end  ] accept_Socket %d\n", data.fd());

    // Joined without a separator, so localdir has to end with a slash.
    const QByteArray path = localdir + localName;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (target == Target::Append ? O_APPEND : O_TRUNC);
    const int file = ::open(path.constData(), flags, 0644);
    if (file < 0) {
        printOpenError(path);
        // The transfer is already running: drop the data, then read the final reply so that the
        // next command does not get it. The result 1 marks a local failure, as in do_put.
        data.abandon();
        m_session->reply();
        return 1;
    }

    m_session->print("error 1 \n");
    enum class End { Done, Stalled, ReadError, WriteError, TooMuch } end = End::Done;
    const qint64 offset = target == Target::Append ? localSize : 0;
    qint64 received = 0;
    const int idleMs = m_session->timeouts().getIdleMs;
    QByteArray block(kFileBlock, Qt::Uninitialized);
    for (;;) {
        if (data.wait(POLLIN, -1, idleMs) != 1) {
            end = End::Stalled;
            break;
        }
        const ssize_t n = data.receive(block.data(), size_t(block.size()));
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n < 0) {
            end = End::ReadError;
            break;
        }
        if (n == 0)
            break;
        qint64 keep = n;
        // Cuts the block at the announced size. With 1000 announced, offset 400, 590 received and
        // n = 20, the sum is 1010 and keep becomes 10. A local part already longer than announced
        // would make the difference negative, hence the 0.
        if (announced >= 0 && offset + received + n > announced)
            keep = qMax<qint64>(0, announced - offset - received);
        if (!writeAllFd(file, block.constData(), keep)) {
            end = End::WriteError;
            break;
        }
        received += keep;
        if (keep < n) {
            end = End::TooMuch;  // more than announced: stop reading at once
            break;
        }
        m_session->print("%d \n", data.fd());
    }
    // The end of the stream does not prove that the file is whole. With 1000 announced, offset 400
    // and 500 received, 900 bytes are there, and the download fails just as it does with surplus
    // data.
    if (end == End::Done && announced >= 0 && offset + received != announced)
        end = End::TooMuch;
    // close() can report a write that failed late, for instance on a network file system, so its
    // result counts too and replaces any other end.
    int closed = ::close(file);
    if (end == End::WriteError || closed != 0) {
        m_session->print("Error: could not write local file %s (%s)\n", path.constData(), strerror(errno));
        m_session->setLastError(QStringLiteral("Could not write local file %1").arg(QString::fromLocal8Bit(path)));
        end = End::WriteError;
    }
    switch (end) {
    case End::Done:
        m_session->print("n == 0\n");
        break;
    case End::Stalled:
        m_session->print("error 2\n[[ FILE TRANSFER FINISH ]]\n");
        m_session->setLastError(QStringLiteral("The download stalled: no data for %1 s.").arg(idleMs / 1000));
        break;
    case End::ReadError:
        m_session->print("error 3\nerror 4\n[[ FILE TRANSFER FINISH ]]\n");
        m_session->setLastError(QStringLiteral("The download's data connection failed."));
        break;
    case End::TooMuch:
        m_session->print("The server sent a size other than it announced (SIZE %lld).\n", announced);
        m_session->setLastError(QStringLiteral("The server sent a size other than it announced (%1 bytes).").arg(announced));
        break;
    case End::WriteError:
        break;
    }
    // A download given up needs no orderly TLS end: the rest of it would only be read away.
    if (end == End::Done)
        data.close();
    else
        data.abandon();
    // Due after every end, even an abandoned one. A 226 here cannot turn a stall or a wrong size
    // into success.
    const Reply last = m_session->reply();
    if (end == End::TooMuch)
        return m_session->alive() ? -1 : -2;
    if (end == End::Done && last.kind() == 2)
        return 0;
    if (end == End::Done)
        noteRefusal(last);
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
            // Opening a directory for reading succeeds, so no errno explains the refusal; one is
            // set here for printOpenError.
            errno = EISDIR;
            ::close(file);
        }
        printOpenError(path);
        return 1;
    }
    // Closes the file on every return from here on, so none of them may close it by hand.
    struct FileCloser {
        int fd;
        ~FileCloser() { ::close(fd); }
    } closer{file};
    // Used only to decide about resuming; the loop below reads to the end of the file, whatever
    // its size is by then.
    const qint64 localSize = st.st_size;

    if (!typeImage())
        return failure();
    DataChannel data(*m_session);
    if (!data.prepare(m_session->passive()))
        return failure();

    QByteArray remoteName = name;
    qint64 offset = 0;
    const qint64 remoteSize = sizeOf(name);
    if (remoteSize < 0)
        return failure();
    // A size of 0 is handled as no remote file, so the upload goes ahead without a question.
    if (remoteSize == 0) {
        m_session->print("[handle] 서버에 파일 존재 안함\n");
    } else {
        // The result is not used: a refused MDTM does not stop the upload.
        simple(FtpCommand::line(FtpCommand::MDTM, name), 2);
        m_session->print("[handle] 서버에 파일 존재 함\n");
        // Resuming is possible only onto a shorter remote file: 600 of 1000 bytes can be
        // continued, 1000 of 1000 cannot.
        switch (file_trans_method(remoteSize < localSize)) {
        case TransferChoice::Resume: {
            // Checked here as well, so that the offset stays inside the local file whatever choice
            // comes back.
            if (remoteSize >= localSize) {
                m_session->print("Nothing to resume: the remote file is not smaller than the local one.\n");
                return 0;
            }
            const QByteArray rest = FtpCommand::line(FtpCommand::REST, QByteArray::number(remoteSize));
            m_session->print(" rest_request : %s\n", rest.constData());
            if (!m_session->command(rest))
                return -2;
            const Reply r = m_session->reply();
            if (r.kind() != 3) {
                m_session->print("Resume not possible: the server refused REST.\n");
                noteRefusal(r);
                return failure();
            }
            // The server was told to store from this byte on, so the local file must be read from
            // the same one; the lseek below relies on it.
            offset = remoteSize;
            break;
        }
        case TransferChoice::NewName:
            // The whole file under another remote name.
            m_session->print("cur_filename : %s\n", name.constData());
            remoteName = askName("new_filename : ");
            // This name goes to the server, so it gets the argument check but, unlike in do_get,
            // is not cut to its last component.
            if (remoteName.isEmpty() || !safeArgument(remoteName))
                return 0;
            break;
        case TransferChoice::Cancel:
            return 0;
        }
    }

    if (const int refused = beginTransfer(FtpCommand::line(FtpCommand::STOR, remoteName)))
        return refused;
    m_session->print("[accept start]\nput_sock %d\n", data.listenFd());
    if (!data.establish()) {
        m_session->reply();
        return failure();
    }
    m_session->print("[accept end  ] accept_Socket %d\n[150] \n", data.fd());

    // A failed seek skips the loop and ends as a failure, since data from the wrong position would
    // spoil the remote file.
    bool ok = ::lseek(file, offset, SEEK_SET) == offset;
    const int idleMs = m_session->timeouts().putIdleMs;
    QByteArray block(kFileBlock, Qt::Uninitialized);
    while (ok) {
        const ssize_t n = retryEintr([&] { return ::read(file, block.data(), size_t(block.size())); });
        if (n == 0)
            break;
        if (n < 0) {
            m_session->print("Error: could not read local file %s (%s)\n", path.constData(), strerror(errno));
            ok = false;
            break;
        }
        if (!data.sendAll(block.constData(), size_t(n), idleMs)) {
            // sendAll leaves the cause in errno: ETIMEDOUT when nothing was taken within idleMs,
            // else the connection's own error.
            if (errno == ETIMEDOUT) {
                m_session->print("Upload stalled: the data connection took nothing for %d s.\n", idleMs / 1000);
                m_session->setLastError(QStringLiteral("The upload stalled."));
            } else {
                m_session->print("Upload failed: %s\n", strerror(errno));
                m_session->setLastError(QStringLiteral("The upload's data connection failed."));
            }
            ok = false;
        }
    }
    if (ok)
        m_session->print("[[ FILE TRANSFER FINISH ]]\n");
    // Closing the data connection is how the server learns that the file has ended. Its final
    // reply follows only then, so waiting for the reply first would hang.
    data.close();
    const Reply last = m_session->reply();
    // Both are needed: after a broken upload a 2xx reply only says that the server stored what
    // reached it.
    if (ok && last.kind() == 2)
        return 0;
    if (ok)
        noteRefusal(last);
    return failure();
}

} // namespace oruftp

#include "client_handler.h"

#include "clientmanager.h"
#include "console.h"
#include "dataconnection.h"
#include "ftpclient.h"
#include "receiver.h"
#include "socketio.h"
#include "trace.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oruftp {

namespace {

constexpr qsizetype kListChunk = 1024;       // listing text per Send_Dir chunk
constexpr qsizetype kFileBlock = 64 * 1024;  // file data per read
constexpr const char *kAnonymousPassword = "anonymous@";

std::atomic<bool> g_anonymous{false};

// SECURITY: a CR or LF in an argument would end the command line and start another
// (a folder name from a listing, say); such arguments are never sent.
bool safeArgument(QByteArrayView arg)
{
    if (arg.contains('\r') || arg.contains('\n') || arg.contains('\0')) {
        tprint("Invalid argument: it holds a line break.\n");
        setLastError(QStringLiteral("Invalid argument: it holds a line break."));
        return false;
    }
    return true;
}

// -1 while the control connection stands, -2 once it is gone.
int failure(int sock) { return Receiver::alive(sock) ? -1 : -2; }

// The local file name for a remote name: its last component, so that no remote text
// can place a file outside the local directory.
QByteArray localNameFor(const QByteArray &remote)
{
    const QByteArray base = remote.mid(remote.lastIndexOf('/') + 1);
    return base == "." || base == ".." ? QByteArray() : base;
}

QByteArray firstWord(const QByteArray &line)
{
    const QByteArray t = line.trimmed();
    const qsizetype blank = t.indexOf(' ');
    return blank < 0 ? t : t.left(blank);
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
    if (!Receiver::command(sock, "TYPE I"))
        return false;
    return Receiver::reply(sock).kind() == 2;
}

} // namespace

Handler::Handler(QObject *parent) : QObject(parent) {}

Handler::Handler(Console *console, QObject *parent) : QObject(parent), m_console(console) {}

Handler::~Handler() = default;

int Handler::simple(int sock, const QByteArray &line, int okClass)
{
    if (!Receiver::command(sock, line))
        return -2;
    const Reply r = Receiver::reply(sock);
    if (r.kind() == okClass)
        return 0;
    setLastError(r.received() ? QString::fromLatin1(r.text) : lastError());
    return failure(sock);
}

int Handler::do_user(int sock, const QByteArray &name, QRecursiveMutex &mutex)
{
    QMutexLocker lock(&mutex);
    if (name.isEmpty()) {
        tprint("Login failed: no user name.\n");
        setLastError(QStringLiteral("Login failed: no user name."));
        return -1;
    }
    if (!safeArgument(name))
        return -1;
    const bool anonymous = name == "ftp" || name == "anonymous";
    g_anonymous = anonymous;
    if (!Receiver::command(sock, "USER " + (anonymous ? QByteArray("anonymous") : name)))
        return -2;
    const Reply r = Receiver::reply(sock);
    if (r.code == 331)
        return 0;
    if (r.kind() == 2)
        return 1;  // logged in without a password
    if (!r.received())
        return -2;
    setLastError(QString::fromLatin1(r.text));
    return Receiver::alive(sock) ? -3 : -2;
}

int Handler::do_pass(int sock, const QByteArray &password, QRecursiveMutex &mutex)
{
    QMutexLocker lock(&mutex);
    // Anonymous logins always send the conventional password, never the account's.
    const QByteArray sent = g_anonymous ? QByteArray(kAnonymousPassword) : password;
    if (sent.isEmpty()) {
        tprint("Login failed: no password.\n");
        setLastError(QStringLiteral("Login failed: no password."));
        return -1;
    }
    if (!safeArgument(sent))
        return -1;
    if (!Receiver::command(sock, "PASS " + sent))
        return -2;
    const Reply r = Receiver::reply(sock);
    if (r.kind() == 2)
        return 0;
    if (!r.received())
        return -2;
    setLastError(QString::fromLatin1(r.text));
    return Receiver::alive(sock) ? -3 : -2;
}

int Handler::do_cd(int sock, const QByteArray &dir, QRecursiveMutex &mutex)
{
    QMutexLocker lock(&mutex);
    return safeArgument(dir) ? simple(sock, "CWD " + dir, 2) : -1;
}

int Handler::do_mkdir(int sock, const QByteArray &name, QRecursiveMutex &mutex)
{
    QMutexLocker lock(&mutex);
    return safeArgument(name) ? simple(sock, "MKD " + name, 2) : -1;
}

int Handler::do_rmdir(int sock, const QByteArray &name, QRecursiveMutex &mutex)
{
    QMutexLocker lock(&mutex);
    return safeArgument(name) ? simple(sock, "RMD " + name, 2) : -1;
}

int Handler::do_delete(int sock, const QByteArray &name, QRecursiveMutex &mutex)
{
    QMutexLocker lock(&mutex);
    return safeArgument(name) ? simple(sock, "DELE " + name, 2) : -1;
}

int Handler::do_mdtm(int sock, const QByteArray &name, QRecursiveMutex &mutex)
{
    QMutexLocker lock(&mutex);
    return safeArgument(name) ? simple(sock, "MDTM " + name, 2) : -1;
}

int Handler::do_pwd(int sock, QRecursiveMutex &mutex)
{
    QMutexLocker lock(&mutex);
    return simple(sock, "PWD", 2);
}

int Handler::do_ascii(int sock, QRecursiveMutex &mutex)
{
    QMutexLocker lock(&mutex);
    return simple(sock, "TYPE A", 2);
}

qint64 Handler::do_size(int sock, const QByteArray &name, QRecursiveMutex &mutex)
{
    QMutexLocker lock(&mutex);
    return safeArgument(name) ? qMax<qint64>(0, sizeOf(sock, name)) : 0;
}

// The remote size as SIZE reports it: 0 when the file does not exist, -1 without a reply.
qint64 Handler::sizeOf(int sock, const QByteArray &name)
{
    if (!Receiver::command(sock, "SIZE " + name))
        return -1;
    const Reply r = Receiver::read(sock);
    tflush();
    if (!r.received())
        return -1;
    if (r.code > 500) {
        tprint("[size] 해당측에 파일 존재 하지 않음\nfile_existence 0\n");
        return 0;
    }
    tprint("[size] 해당측에 파일 존재함 \n");
    const QByteArray sizeText = r.text.mid(4);
    tprint("read_msg file_size %s\n", sizeText.constData());
    bool ok = false;
    const qint64 size = sizeText.trimmed().toLongLong(&ok);
    return ok && size > 0 ? size : 0;
}

int Handler::do_quit(int sock, QRecursiveMutex &mutex)
{
    QMutexLocker lock(&mutex);
    if (!Receiver::known(sock))
        return FtpClient::SessionOver;  // not ours (or already closed): leave the descriptor alone
    if (Receiver::alive(sock) && Receiver::command(sock, "QUIT"))
        Receiver::reply(sock);
    Receiver::detach(sock);
    ::close(sock);
    return FtpClient::SessionOver;
}

QByteArray Handler::askName(const char *prompt)
{
    if (!m_console)
        return {};
    const auto answer = m_console->ask(prompt, FtpClient::CurrentTimeouts().consoleMs);
    return answer ? firstWord(*answer) : QByteArray();
}

int Handler::do_rename(int sock, QRecursiveMutex &mutex)
{
    if (!m_console) {
        tprint("rename: no console to ask for the names.\n");
        return -1;
    }
    const QByteArray from = askName("(from_name): ");
    const QByteArray to = askName("(to_name): ");
    if (from.isEmpty() || to.isEmpty()) {
        tprint("rename: a name is missing.\n");
        return -1;
    }
    return do_rename(sock, from, to, mutex);
}

int Handler::do_rename(int sock, const QByteArray &from, const QByteArray &to, QRecursiveMutex &mutex)
{
    QMutexLocker lock(&mutex);
    if (!safeArgument(from) || !safeArgument(to))
        return -1;
    if (!Receiver::command(sock, "RNFR " + from))
        return -2;
    const Reply r = Receiver::reply(sock);
    if (r.code != 350) {
        setLastError(r.received() ? QString::fromLatin1(r.text) : lastError());
        return failure(sock);
    }
    return simple(sock, "RNTO " + to, 2);
}

TransferChoice Handler::file_trans_method(bool resumePossible)
{
    if (!m_console)
        return resumePossible ? TransferChoice::Resume : TransferChoice::Cancel;
    tprint("Resume     0\nnamechange 1\ncancel     2\n");
    const auto answer = m_console->ask("", FtpClient::CurrentTimeouts().consoleMs);
    bool ok = false;
    const int choice = answer ? answer->trimmed().toInt(&ok) : -1;
    if (ok && choice == 0)
        return TransferChoice::Resume;
    if (ok && choice == 1)
        return TransferChoice::NewName;
    return TransferChoice::Cancel;
}

int Handler::do_dir(int sock, QRecursiveMutex &mutex)
{
    QMutexLocker lock(&mutex);
    DataChannel data(sock);
    if (!data.prepare(FtpClient::Passive()))
        return failure(sock);
    if (!Receiver::command(sock, "LIST"))
        return -2;
    const Reply first = Receiver::reply(sock, "[150] ");
    if (first.kind() != 1) {
        setLastError(first.received() ? QString::fromLatin1(first.text) : lastError());
        return failure(sock);
    }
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
    setLastError(last.received() ? QString::fromLatin1(last.text) : lastError());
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
        if (!Receiver::command(sock, "REST 0"))
            return -2;
        Receiver::reply(sock);  // servers without REST refuse it; a new file needs none
    } else {
        switch (file_trans_method(true)) {
        case TransferChoice::Resume: {
            const QByteArray rest = "REST " + QByteArray::number(localSize);
            tprint(" rest_request : %s\n", rest.constData());
            if (!Receiver::command(sock, rest))
                return -2;
            const Reply r = Receiver::reply(sock);
            if (r.kind() != 3) {
                // Without REST the server would send the whole file onto the local part.
                tprint("Resume not possible: the server refused REST.\n");
                setLastError(r.received() ? QString::fromLatin1(r.text) : lastError());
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
            if (!Receiver::command(sock, "REST 0"))
                return -2;
            Receiver::reply(sock);
            break;
        }
        case TransferChoice::Cancel:
            return 0;
        }
    }

    if (!Receiver::command(sock, "RETR " + name))
        return -2;
    const Reply first = Receiver::reply(sock);
    if (first.kind() != 1) {
        setLastError(first.received() ? QString::fromLatin1(first.text) : lastError());
        return failure(sock);
    }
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
        setLastError(last.received() ? QString::fromLatin1(last.text) : lastError());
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
        simple(sock, "MDTM " + name, 2);
        tprint("[handle] 서버에 파일 존재 함\n");
        switch (file_trans_method(remoteSize < localSize)) {
        case TransferChoice::Resume: {
            if (remoteSize >= localSize) {
                tprint("Nothing to resume: the remote file is not smaller than the local one.\n");
                return 0;
            }
            const QByteArray rest = "REST " + QByteArray::number(remoteSize);
            tprint(" rest_request : %s\n", rest.constData());
            if (!Receiver::command(sock, rest))
                return -2;
            const Reply r = Receiver::reply(sock);
            if (r.kind() != 3) {
                tprint("Resume not possible: the server refused REST.\n");
                setLastError(r.received() ? QString::fromLatin1(r.text) : lastError());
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

    if (!Receiver::command(sock, "STOR " + remoteName))
        return -2;
    const Reply first = Receiver::reply(sock);
    if (first.kind() != 1) {
        setLastError(first.received() ? QString::fromLatin1(first.text) : lastError());
        return failure(sock);
    }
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
        setLastError(last.received() ? QString::fromLatin1(last.text) : lastError());
    return failure(sock);
}

void Handler::do_ls(int sock, int n)
{
    tprint("%d\n%d\n", sock, n);
}

void Handler::do_help()
{
    static const char *const lines[] = {
        "!\tdebug\t\tmdir\t\tqc\t\tsend ",
        "$\tdir\t\tmget\t\tsendport\tsite",
        "account\tdisconnect\tmkdir\t\tput\t\tsize",
        "append\texit\t\tmls\t\tpwd\t\tstatus",
        "ascii\tform\t\tmode\t\tquit\t\tstruct",
        "bell\tget\t\tmodtime\t\tquote\t\tsystem",
        "binary\tglob\t\tmput\t\tretrecv\t\tsunique",
        "bye\thash\t\tnewer\t\treget\t\ttenex",
        "case\thelp\t\tnmap\t\trstatus\t\ttick",
        "cd\tidle\t\tnlist\t\trhelp\t\ttrace",
        "cdup\timage\t\tntrans\t\trename\t\ttype",
        "chmod\tlcd\t\topen\t\treset\t\tuser",
        "::close\tls\t\tprompt\t\trestart\t\tumask",
        "cr\tmacdef\t\tpassive\t\trmdir\t\tverbose",
        "delete\tmdelete\t\tproxy\t\trunique\t\t?",
    };
    for (const char *line : lines)
        tprint("%s\n", line);
    tflush();
}

QByteArray get_my_ip(int sock)
{
    sockaddr_in local{};
    QByteArray octets(4, '\0');
    if (localAddress(sock, local))
        std::memcpy(octets.data(), &local.sin_addr.s_addr, 4);
    return octets;
}

QByteArray make_portdata(int sock, int port)
{
    const QByteArray ip = get_my_ip(sock);
    tprint("\n");
    return QByteArrayLiteral("PORT ") + QByteArray::number(quint8(ip[0])) + ',' + QByteArray::number(quint8(ip[1]))
        + ',' + QByteArray::number(quint8(ip[2])) + ',' + QByteArray::number(quint8(ip[3])) + ','
        + QByteArray::number((port >> 8) & 0xff) + ',' + QByteArray::number(port & 0xff);
}

qint64 get_file_size(const QByteArray &name, const QByteArray &dir)
{
    struct stat st {};
    const QByteArray path = dir + name;
    if (::lstat(path.constData(), &st) != 0)
        return -1;
    return st.st_size;
}

} // namespace oruftp

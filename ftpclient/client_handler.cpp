#include "client_handler.h"

#include "console.h"
#include "ftpclient.h"
#include "ftpcommand.h"
#include "handler_util.h"
#include "receiver.h"
#include "socketio.h"
#include "trace.h"

#include <atomic>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace oruftp {

namespace {

using namespace detail;

constexpr const char *kAnonymousPassword = "anonymous@";

std::atomic<bool> g_anonymous{false};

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
    noteRefusal(r);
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
    if (!Receiver::command(sock, FtpCommand::line(FtpCommand::USER, anonymous ? QByteArray("anonymous") : name)))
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
    if (!Receiver::command(sock, FtpCommand::line(FtpCommand::PASS, sent)))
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
    return safeArgument(dir) ? simple(sock, FtpCommand::line(FtpCommand::CWD, dir), 2) : -1;
}

int Handler::do_mkdir(int sock, const QByteArray &name, QRecursiveMutex &mutex)
{
    QMutexLocker lock(&mutex);
    return safeArgument(name) ? simple(sock, FtpCommand::line(FtpCommand::MKD, name), 2) : -1;
}

int Handler::do_rmdir(int sock, const QByteArray &name, QRecursiveMutex &mutex)
{
    QMutexLocker lock(&mutex);
    return safeArgument(name) ? simple(sock, FtpCommand::line(FtpCommand::RMD, name), 2) : -1;
}

int Handler::do_delete(int sock, const QByteArray &name, QRecursiveMutex &mutex)
{
    QMutexLocker lock(&mutex);
    return safeArgument(name) ? simple(sock, FtpCommand::line(FtpCommand::DELE, name), 2) : -1;
}

int Handler::do_mdtm(int sock, const QByteArray &name, QRecursiveMutex &mutex)
{
    QMutexLocker lock(&mutex);
    return safeArgument(name) ? simple(sock, FtpCommand::line(FtpCommand::MDTM, name), 2) : -1;
}

int Handler::do_pwd(int sock, QRecursiveMutex &mutex)
{
    QMutexLocker lock(&mutex);
    return simple(sock, FtpCommand::line(FtpCommand::PWD), 2);
}

int Handler::do_ascii(int sock, QRecursiveMutex &mutex)
{
    QMutexLocker lock(&mutex);
    return simple(sock, FtpCommand::line(FtpCommand::TYPE, "A"), 2);
}

qint64 Handler::do_size(int sock, const QByteArray &name, QRecursiveMutex &mutex)
{
    QMutexLocker lock(&mutex);
    return safeArgument(name) ? qMax<qint64>(0, sizeOf(sock, name)) : 0;
}

// The remote size as SIZE reports it: 0 when the file does not exist, -1 without a reply.
qint64 Handler::sizeOf(int sock, const QByteArray &name)
{
    if (!Receiver::command(sock, FtpCommand::line(FtpCommand::SIZE, name)))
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
    if (Receiver::alive(sock) && Receiver::command(sock, FtpCommand::line(FtpCommand::QUIT)))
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
    if (!Receiver::command(sock, FtpCommand::line(FtpCommand::RNFR, from)))
        return -2;
    const Reply r = Receiver::reply(sock);
    if (r.code != 350) {
        noteRefusal(r);
        return failure(sock);
    }
    return simple(sock, FtpCommand::line(FtpCommand::RNTO, to), 2);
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
    return FtpCommand::line(FtpCommand::PORT) + ' ' + QByteArray::number(quint8(ip[0])) + ',' + QByteArray::number(quint8(ip[1]))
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

/*
 * Turns client actions into FTP commands on the session's control connection and maps the replies
 * to small integers. The usual path checks the argument, sends one line, reads the reply and
 * stores a refusal's text as the session's last error. For most commands 0 is success, -1 a
 * refusal or an unusable argument and -2 a lost connection; login adds 1 and -3. A login calls
 * do_user before do_pass, because the first sets the anonymous flag that decides which password
 * the second sends.
 */
#include "client_handler.h"

#include "console.h"
#include "ftpclient.h"
#include "ftpcommand.h"
#include "handler_util.h"
#include "session.h"
#include "socketio.h"

#include <QMutexLocker>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace oruftp {

namespace {

constexpr const char *kAnonymousPassword = "anonymous@";

} // namespace

Handler::Handler(QObject *parent) : Handler(FtpClient::defaultSession(), nullptr, parent) {}

Handler::Handler(Console *console, QObject *parent) : Handler(FtpClient::defaultSession(), console, parent) {}

Handler::Handler(Session &session, Console *console, QObject *parent)
    : QObject(parent), m_session(&session), m_console(console)
{
}

Handler::~Handler() = default;

// SECURITY: a CR or LF in an argument would end the command line and start another
// (a folder name from a listing, say); such arguments are never sent.
bool Handler::safeArgument(QByteArrayView arg)
{
    if (arg.contains('\r') || arg.contains('\n') || arg.contains('\0')) {
        m_session->print("Invalid argument: it holds a line break.\n");
        m_session->setLastError(QStringLiteral("Invalid argument: it holds a line break."));
        return false;
    }
    return true;
}

// A reply's text becomes the last error; without a reply the reason the read already
// recorded (time-out, lost connection) stands.
void Handler::noteRefusal(const Reply &reply)
{
    if (reply.received())
        m_session->setLastError(QString::fromLatin1(reply.text));
}

// -1 while the control connection stands, -2 once it is gone.
int Handler::failure() { return m_session->alive() ? -1 : -2; }

// Sends one complete line and accepts just a reply of class okClass; the callers here pass 2,
// FTP's completion class. A 250 to CWD gives 0, while a 550 keeps its text as last error and gives
// -1.
int Handler::simple(const QByteArray &line, int okClass)
{
    if (!m_session->command(line))
        return -2;
    const Reply r = m_session->reply();
    if (r.kind() == okClass)
        return 0;
    noteRefusal(r);
    // A server may refuse and hang up together, as with 421, so the connection is tested after the
    // reply instead of being taken as still up.
    return failure();
}

// Returns 0 when the server wants a password (331), so do_pass must follow, and 1 when the login
// is already complete. An empty or unusable name gives -1 with no command sent. A refusal gives
// -3, or -2 if the connection went with it; 332, which asks for an account, counts as a refusal.
int Handler::do_user(int sock, const QByteArray &name, QRecursiveMutex &mutex)
{
    HANDLER_LOCK(sock, mutex)
    if (name.isEmpty()) {
        m_session->print("Login failed: no user name.\n");
        m_session->setLastError(QStringLiteral("Login failed: no user name."));
        return -1;
    }
    if (!safeArgument(name))
        return -1;
    // The comparison is case-sensitive: "ftp" is sent as "anonymous", but "Anonymous" goes out as
    // typed and keeps the caller's password.
    const bool anonymous = name == "ftp" || name == "anonymous";
    // Overwritten on each attempt, so a named login after an anonymous one sends its own password
    // again.
    m_session->setAnonymous(anonymous);
    if (!m_session->command(FtpCommand::line(FtpCommand::USER, anonymous ? QByteArray("anonymous") : name)))
        return -2;
    const Reply r = m_session->reply();
    if (r.code == 331)
        return 0;
    if (r.kind() == 2)
        return 1;  // logged in without a password
    if (!r.received())
        return -2;
    m_session->setLastError(QString::fromLatin1(r.text));
    return m_session->alive() ? -3 : -2;
}

// Any reply outside class 2 is a refusal, even a 332 asking for an account: -3 while the
// connection stands, else -2.
int Handler::do_pass(int sock, const QByteArray &password, QRecursiveMutex &mutex)
{
    HANDLER_LOCK(sock, mutex)
    // Anonymous logins always send the conventional password, never the account's.
    const QByteArray sent = m_session->anonymous() ? QByteArray(kAnonymousPassword) : password;
    // Only a named login can get here, as the anonymous password is never empty.
    if (sent.isEmpty()) {
        m_session->print("Login failed: no password.\n");
        m_session->setLastError(QStringLiteral("Login failed: no password."));
        return -1;
    }
    if (!safeArgument(sent))
        return -1;
    if (!m_session->command(FtpCommand::line(FtpCommand::PASS, sent)))
        return -2;
    const Reply r = m_session->reply();
    if (r.kind() == 2)
        return 0;
    if (!r.received())
        return -2;
    m_session->setLastError(QString::fromLatin1(r.text));
    return m_session->alive() ? -3 : -2;
}

int Handler::do_cd(int sock, const QByteArray &dir, QRecursiveMutex &mutex)
{
    HANDLER_LOCK(sock, mutex)
    return safeArgument(dir) ? simple(FtpCommand::line(FtpCommand::CWD, dir), 2) : -1;
}

int Handler::do_mkdir(int sock, const QByteArray &name, QRecursiveMutex &mutex)
{
    HANDLER_LOCK(sock, mutex)
    return safeArgument(name) ? simple(FtpCommand::line(FtpCommand::MKD, name), 2) : -1;
}

int Handler::do_rmdir(int sock, const QByteArray &name, QRecursiveMutex &mutex)
{
    HANDLER_LOCK(sock, mutex)
    return safeArgument(name) ? simple(FtpCommand::line(FtpCommand::RMD, name), 2) : -1;
}

int Handler::do_delete(int sock, const QByteArray &name, QRecursiveMutex &mutex)
{
    HANDLER_LOCK(sock, mutex)
    return safeArgument(name) ? simple(FtpCommand::line(FtpCommand::DELE, name), 2) : -1;
}

// The result says whether the server answered with a time; the time itself is not returned.
int Handler::do_mdtm(int sock, const QByteArray &name, QRecursiveMutex &mutex)
{
    HANDLER_LOCK(sock, mutex)
    return safeArgument(name) ? simple(FtpCommand::line(FtpCommand::MDTM, name), 2) : -1;
}

int Handler::do_pwd(int sock, QRecursiveMutex &mutex)
{
    HANDLER_LOCK(sock, mutex)
    return simple(FtpCommand::line(FtpCommand::PWD), 2);
}

int Handler::do_ascii(int sock, QRecursiveMutex &mutex)
{
    HANDLER_LOCK(sock, mutex)
    return simple(FtpCommand::line(FtpCommand::TYPE, "A"), 2);
}

qint64 Handler::do_size(int sock, const QByteArray &name, QRecursiveMutex &mutex)
{
    // The caller's mutex comes before the session's, as in do_quit. Keep that order: two threads
    // taking them in opposite orders could block each other for good.
    QMutexLocker callerLock(&mutex);
    QMutexLocker sessionLock(&m_session->mutex());
    if (!m_session->owns(sock) || !safeArgument(name))
        return 0;  // as for a file that does not exist
    // A missing reply (-1) becomes 0 here, so callers see the same value as for an absent or empty
    // file.
    return qMax<qint64>(0, sizeOf(name));
}

// The remote size as SIZE reports it: 0 when the file does not exist, -1 without a reply.
qint64 Handler::sizeOf(const QByteArray &name)
{
    if (!m_session->command(FtpCommand::line(FtpCommand::SIZE, name)))
        return -1;
    const Reply r = m_session->read();
    m_session->flush();
    if (!r.received())
        return -1;
    if (r.code > 500) {
        m_session->print("[size] 해당측에 파일 존재 하지 않음\nfile_existence 0\n");
        return 0;
    }
    m_session->print("[size] 해당측에 파일 존재함 \n");
    // Drops the three-digit code and the blank: "213 1024" leaves "1024".
    const QByteArray sizeText = r.text.mid(4);
    m_session->print("read_msg file_size ");
    m_session->printServerText(sizeText);
    m_session->print("\n");
    bool ok = false;
    const qint64 size = sizeText.trimmed().toLongLong(&ok);
    // Text that is no number gives 0, which keeps -1 for a missing reply alone.
    return ok && size > 0 ? size : 0;
}

int Handler::do_quit(int sock, QRecursiveMutex &mutex)
{
    QMutexLocker callerLock(&mutex);
    QMutexLocker sessionLock(&m_session->mutex());
    if (!m_session->owns(sock))
        return FtpClient::SessionOver;  // not ours (or already closed): leave the descriptor alone
    m_session->close();
    return FtpClient::SessionOver;
}

// An empty result covers no console, no answer and an empty answer alike; do_rename takes each as
// a missing name.
QByteArray Handler::askName(const char *prompt)
{
    if (!m_console)
        return {};
    m_session->print("%s", prompt);
    // The prompt has no line end, so it is flushed before ask() starts waiting.
    m_session->flush();
    const auto answer = m_console->ask("", m_session->timeouts().consoleMs);
    return answer ? *answer : QByteArray();
}

// Console form: takes up to two names from the arguments, asks for those missing and passes both
// to the overload below. It does not lock the mutex itself, so the wait for the operator adds no
// lock.
int Handler::do_rename(int sock, QRecursiveMutex &mutex, const QByteArray &arguments)
{
    const std::optional<QList<QByteArray>> given = detail::consoleNames(arguments);
    if (!given || given->size() > 2) {
        m_session->print("rename: give two names, each in quotes when it holds blanks: "
                         "rename \"old name\" \"new name\"\n");
        return -1;
    }
    // value() gives an empty name past the end of the list, so with one name given just the second
    // is asked for.
    QByteArray from = given->value(0);
    QByteArray to = given->value(1);
    if ((from.isEmpty() || to.isEmpty()) && !m_console) {
        m_session->print("rename: no console to ask for the names.\n");
        return -1;
    }
    if (from.isEmpty())
        from = askName("(from_name): ");
    // An unanswered first question skips the second, and the check below ends the rename.
    if (!from.isEmpty() && to.isEmpty())
        to = askName("(to_name): ");
    if (from.isEmpty() || to.isEmpty()) {
        m_session->print("rename: a name is missing.\n");
        return -1;
    }
    return do_rename(sock, from, to, mutex);
}

// Renaming takes two commands: RNFR names the source, and RNTO must follow directly after a 350
// reply. Both names are checked first, so a bad target cannot leave a rename half begun on the
// server.
int Handler::do_rename(int sock, const QByteArray &from, const QByteArray &to, QRecursiveMutex &mutex)
{
    HANDLER_LOCK(sock, mutex)
    if (!safeArgument(from) || !safeArgument(to))
        return -1;
    if (!m_session->command(FtpCommand::line(FtpCommand::RNFR, from)))
        return -2;
    const Reply r = m_session->reply();
    if (r.code != 350) {
        noteRefusal(r);
        return failure();
    }
    return simple(FtpCommand::line(FtpCommand::RNTO, to), 2);
}

// Without a console nobody can choose, so a transfer resumes where it can and is cancelled
// otherwise.
TransferChoice Handler::file_trans_method(bool resumePossible)
{
    if (!m_console)
        return resumePossible ? TransferChoice::Resume : TransferChoice::Cancel;
    m_session->print("Resume     0\nnamechange 1\ncancel     2\n");
    const auto answer = m_console->ask("", m_session->timeouts().consoleMs);
    bool ok = false;
    const int choice = answer ? answer->trimmed().toInt(&ok) : -1;
    // Text such as "x" also converts to 0, so without the ok test a mistyped answer would mean
    // Resume.
    if (ok && choice == 0)
        return TransferChoice::Resume;
    if (ok && choice == 1)
        return TransferChoice::NewName;
    return TransferChoice::Cancel;
}

void Handler::do_ls(int sock, int n)
{
    m_session->print("%d\n%d\n", sock, n);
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
        m_session->print("%s\n", line);
    m_session->flush();
}

QByteArray get_my_ip(int sock)
{
    sockaddr_in local{};
    QByteArray octets(4, '\0');
    // s_addr is in network byte order, so copying its bytes gives the octets as written: 192, 168,
    // 0, 5 for 192.168.0.5. If the lookup fails they stay 0.0.0.0.
    if (localAddress(sock, local))
        std::memcpy(octets.data(), &local.sin_addr.s_addr, 4);
    return octets;
}

QByteArray make_portdata(Session &session, int port)
{
    const QByteArray ip = get_my_ip(session.socket());
    session.print("\n");
    // PORT takes the four octets, then the port's high and low bytes, all in decimal: port 50000
    // ends in 195,80, as 195 * 256 + 80 = 50000. The quint8 casts matter where char is signed,
    // since octet 192 would otherwise print as -64.
    return FtpCommand::line(FtpCommand::PORT) + ' ' + QByteArray::number(quint8(ip[0])) + ',' + QByteArray::number(quint8(ip[1]))
        + ',' + QByteArray::number(quint8(ip[2])) + ',' + QByteArray::number(quint8(ip[3])) + ','
        + QByteArray::number((port >> 8) & 0xff) + ',' + QByteArray::number(port & 0xff);
}

// The parts are joined as they stand, so dir must end in a slash: "/tmp" and "a" would look up
// "/tmpa". A symbolic link reports its own size, not its target's, and -1 tells a failed lookup
// from an empty file's 0.
qint64 get_file_size(const QByteArray &name, const QByteArray &dir)
{
    struct stat st {};
    const QByteArray path = dir + name;
    if (::lstat(path.constData(), &st) != 0)
        return -1;
    return st.st_size;
}

} // namespace oruftp

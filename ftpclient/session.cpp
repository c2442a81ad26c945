/*
 * Runs one FTP control connection from connect to quit. open() connects, awaits the greeting and
 * settles TLS before any user name is sent; login() in one call, or step() over several, then logs
 * in, and negotiate() sets data protection, UTF-8 names and binary type. Replies are matched to
 * commands only by order, so the answer to a command() has to be read before the next one is sent.
 * m_mutex is recursive and serialises use of the connection, m_settingsMutex guards values such as
 * the last error, and m_broken marks a connection that cannot go on.
 */
#include "session.h"

#include "client_handler.h"
#include "clientmanager.h"
#include "connecter.h"
#include "console.h"
#include "ftpclient.h"
#include "ftpcommand.h"
#include "knownservers.h"
#include "socketio.h"
#include "tlslink.h"
#include "trace.h"

#include <QElapsedTimer>
#include <QMutexLocker>

#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace oruftp {

namespace {

// -2 is what HANDLER_LOCK returns when the socket is no longer the session's; any other failure
// counts as a refused login.
int loginResult(int r)
{
    return r == -2 ? FtpClient::SessionOver : FtpClient::LoginRefused;
}

} // namespace

Features parseFeatures(QByteArrayView text)
{
    Features f;
    // Set whatever the text lists, so negotiate() does not ask a server again that has already
    // answered.
    f.asked = true;
    for (QByteArrayView line : QByteArray(text.toByteArray()).split('\n')) {
        // Feature lines are indented and may end in CR. Trimming and upper-casing let the
        // comparisons below be exact.
        const QByteArray word = line.trimmed().toByteArray().toUpper();
        if (word == "UTF8")
            f.utf8 = true;
        else if (word.startsWith("MLST"))
            f.mlsd = true;
        else if (word == "EPSV")
            f.epsv = true;
        else if (word == "SIZE")
            f.size = true;
        else if (word == "REST STREAM")
            f.restStream = true;
        else if (word.startsWith("HASH ")) {
            // "HASH SHA-1;SHA-256*;MD5": the starred one is in use.
            for (const QByteArray &name : word.mid(5).trimmed().split(';')) {
                // "HASH SHA-256;MD5*" sets hashSha256 but not hashSha256Selected: the server can
                // do it, but uses MD5 at present.
                if (name == "SHA-256" || name == "SHA-256*") {
                    f.hashSha256 = true;
                    f.hashSha256Selected = name.endsWith('*');
                }
            }
        }
        else if (word == "AUTH TLS" || (word.startsWith("AUTH ") && word.split(' ').contains("TLS")))
            f.authTls = true;
    }
    return f;
}

Session::Session()
    : m_wake(std::make_unique<WakePipe>())
{
}

Session::~Session()
{
    // Closes the socket without sending QUIT; close() is the polite way out.
    drop();
}

bool Session::owns(int sock) const
{
    // m_sock is -1 while there is no connection, so without the first test a caller's -1 would
    // count as the session's socket.
    return sock >= 0 && sock == m_sock.load();
}

void Session::setLocalDir(const QByteArray &dir)
{
    QMutexLocker lock(&m_settingsMutex);
    // The stored folder ends in "/", so a file name can be appended directly: "photos" becomes
    // "photos/".
    m_localDir = dir.endsWith('/') ? dir : dir + '/';
}

QByteArray Session::localDir() const
{
    QMutexLocker lock(&m_settingsMutex);
    return m_localDir;
}

void Session::setConsoleFd(int fd)
{
    // The descriptor is stored before the generation goes up, so a console() call that sees the
    // new generation also gets the new descriptor.
    m_consoleFd = fd;
    ++m_consoleGeneration;
}

FILE *Session::output() const
{
    FILE *out = m_out.load();
    return out ? out : stdout;
}

void Session::setTimeouts(const Timeouts &t)
{
    QMutexLocker lock(&m_settingsMutex);
    m_timeouts = t;
}

Timeouts Session::timeouts() const
{
    QMutexLocker lock(&m_settingsMutex);
    return m_timeouts;
}

QString Session::lastError() const
{
    QMutexLocker lock(&m_settingsMutex);
    return m_lastError;
}

void Session::setLastError(const QString &text)
{
    QMutexLocker lock(&m_settingsMutex);
    m_lastError = text;
}

void Session::setKnownServersFile(const QString &fileName)
{
    QMutexLocker lock(&m_settingsMutex);
    m_knownServersFile = fileName;
}

QString Session::knownServersFile() const
{
    QMutexLocker lock(&m_settingsMutex);
    // The default is looked up at each call, so a later setDefaultFile() also reaches sessions
    // without a file of their own. The store's mutex is taken inside m_settingsMutex here; the
    // store takes no session mutex, so the two cannot block each other.
    return m_knownServersFile.isEmpty() ? KnownServers::defaultFile() : m_knownServersFile;
}

QByteArray Session::certificateFingerprint() const
{
    QMutexLocker lock(&m_settingsMutex);
    return m_fingerprint;
}

QString Session::tlsNotice() const
{
    QMutexLocker lock(&m_settingsMutex);
    return m_tlsNotice;
}

bool Session::protectData() const
{
    return m_protectData;
}

SSL_CTX *Session::tlsContext() const
{
    // Null until the first TLS handshake is tried. drop() keeps the context, so later connections
    // of this session use it again.
    return m_tlsContext ? m_tlsContext->get() : nullptr;
}

Features Session::features() const
{
    QMutexLocker lock(&m_settingsMutex);
    return m_features;
}

// fmt is a printf format, so text from outside belongs in a "%s" argument, where its percent signs
// do nothing.
void Session::print(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::vfprintf(output(), fmt, args);
    va_end(args);
}

void Session::printServerText(QByteArrayView bytes)
{
    const QByteArray shown = escapeServerText(bytes);
    std::fwrite(shown.constData(), 1, size_t(shown.size()), output());
}

void Session::flush() { std::fflush(output()); }

Console &Session::console()
{
    // Read before the descriptor: if setConsoleFd() runs in between, the next call sees another
    // generation and builds the console again. A rebuild destroys the old Console, so references
    // from earlier calls must not be kept.
    const int generation = m_consoleGeneration.load();
    if (!m_console || m_consoleBuilt != generation) {
        m_consoleBuilt = generation;
        m_console = std::make_unique<Console>(m_consoleFd.load(), m_wake.get(), this);
    }
    return *m_console;
}

void Session::requestStop()
{
    // Set before the wake-up, because step() looks at m_stop when it is woken; the other way round
    // it could find it false and carry on.
    m_stop = true;
    m_wake->wake();
}

void Session::clearStop()
{
    m_stop = false;
    m_wake->clear();
}

// Returns the socket, or -1 with the reason in lastError(). It ends any earlier connection first,
// and on failure nothing stays open.
int Session::open(const QByteArray &address, quint16 port)
{
    QMutexLocker lock(&m_mutex);
    drop();
    // A stop request left from an earlier session is forgotten; one made from here on
    // (during the connect, say) ends this session.
    m_stop = false;
    m_wake->clear();
    m_loginStep = 0;
    m_epsvRefused = false;
    m_certificateChanged = false;
    m_tlsWithdrawn = false;
    {
        QMutexLocker settings(&m_settingsMutex);
        m_features = Features();
        m_lastError.clear();
        m_fingerprint.clear();
        m_tlsNotice.clear();
    }

    const int sock = Connecter::serverconnecter(*this, address, QByteArray::number(port));
    if (sock < 0)
        return -1;
    // Non-blocking: every wait on the control connection has a time limit.
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
    m_pending.clear();
    m_broken = false;
    m_sock = sock;

    // The greeting: 120 (ready soon) may come before the 220.
    for (int i = 0; i < 3; ++i) {
        const Reply r = reply();
        // Up to two 120 replies are passed over; a third uses up the loop and counts as no
        // greeting.
        if (r.code == 120)
            continue;
        if (r.kind() == 2) {
            if (startTls(address, port))
                return sock;
            break;
        }
        // A server that turns the client away says why in its greeting, and that text becomes the
        // error.
        if (r.received())
            setLastError(QString::fromLatin1(r.text));
        break;
    }
    // Fills in only when no step above has left a more exact reason.
    if (lastError().isEmpty())
        setLastError(QStringLiteral("The server sent no greeting."));
    drop();
    return -1;
}

bool Session::startTls(const QByteArray &address, quint16 port)
{
    // What the server offers decides what follows (TLS, MLSD, EPSV, UTF-8 names); asked
    // before the login so that the password goes through TLS where the server has it.
    askFeatures();
    // FEAT itself may have ended the connection, by a time-out for instance. An empty feature set
    // would then look like a server without TLS.
    if (!alive())
        return false;
    // Host "example" and port 21 give the key "example:21", under which the fingerprint is stored
    // and later looked up.
    const QByteArray hostPort = address + ':' + QByteArray::number(port);
    if (!features().authTls)
        return clearAllowed(hostPort);
    // From a 234 reply on, the socket carries the TLS handshake, so no plain command may follow
    // it.
    if (!command("AUTH TLS"))
        return false;
    const Reply r = reply();
    if (r.code != 234) {
        // Offered but refused (no usable certificate, say): the session stays in the clear.
        return alive() && clearAllowed(hostPort);
    }
    if (!m_tlsContext)
        m_tlsContext = std::make_unique<TlsContext>();
    QString error;
    std::unique_ptr<TlsLink> link =
        TlsLink::handshake(m_sock, m_tlsContext->get(), nullptr, m_wake->readFd(), timeouts().connectMs, error);
    if (!link) {
        print("%s\n", error.toLocal8Bit().constData());
        setLastError(error);
        return false;
    }
    const QByteArray fingerprint = link->peerFingerprint();
    // Without a fingerprint there is nothing to compare or remember, so the connection is given up
    // before the login.
    if (fingerprint.isEmpty()) {
        setLastError(QStringLiteral("The server %1 sent no TLS certificate.").arg(QString::fromLatin1(hostPort)));
        print("%s\n", lastError().toLocal8Bit().constData());
        return false;
    }
    const KnownServers::Check check = KnownServers(knownServersFile()).check(hostPort, fingerprint);
    QString notice;
    switch (check.verdict) {
    case KnownServers::Verdict::Known:
        break;
    case KnownServers::Verdict::Changed:
        // SECURITY: another certificate than the remembered one may be a machine in the
        // middle; nothing (no user name, no password) goes over this connection.
        m_certificateChanged = true;
        setLastError(QStringLiteral("The TLS certificate of %1 has changed: remembered SHA-256 %2, offered now %3. "
                                    "Not connected.")
                         .arg(QString::fromLatin1(hostPort), QString::fromLatin1(check.stored),
                              QString::fromLatin1(fingerprint)));
        print("%s\n", lastError().toLocal8Bit().constData());
        return false;
    case KnownServers::Verdict::FirstUse:
        notice = QStringLiteral("New TLS server %1: certificate SHA-256 %2 remembered.")
                     .arg(QString::fromLatin1(hostPort), QString::fromLatin1(fingerprint));
        break;
    // The connection goes on although the file could not be written; the server will count as new
    // again next time.
    case KnownServers::Verdict::Unsaved:
        notice = QStringLiteral("New TLS server %1: certificate SHA-256 %2 (could not be remembered: %3).")
                     .arg(QString::fromLatin1(hostPort), QString::fromLatin1(fingerprint), check.error);
        break;
    }
    if (!notice.isEmpty())
        print("%s\n", notice.toLocal8Bit().constData());
    {
        // Published only once the verdict lets the connection go on, so after a refusal
        // certificateFingerprint() stays empty.
        QMutexLocker settings(&m_settingsMutex);
        m_fingerprint = fingerprint;
        m_tlsNotice = notice;
    }
    // command() and read() choose their path by m_tls, so from here on all they send and receive
    // goes through TLS. Until this line a failed return simply destroys the local link.
    m_tls = std::move(link);
    m_tlsActive = true;
    return true;
}

// Called on both ways to a plain connection, no TLS offered and AUTH TLS refused, so neither gets
// round a remembered certificate.
bool Session::clearAllowed(const QByteArray &hostPort)
{
    const QByteArray remembered = KnownServers(knownServersFile()).lookup(hostPort);
    if (remembered.isEmpty())
        return true;
    // SECURITY: a server whose certificate was remembered and that now offers no TLS may
    // be a machine in the middle taking TLS away; the password does not go out in the
    // clear to it.
    m_tlsWithdrawn = true;
    setLastError(QStringLiteral("The server %1 used TLS before (certificate SHA-256 %2) but does not offer it now. "
                                "Not connected.")
                     .arg(QString::fromLatin1(hostPort), QString::fromLatin1(remembered)));
    print("%s\n", lastError().toLocal8Bit().constData());
    return false;
}

void Session::askFeatures()
{
    if (!command("FEAT"))
        return;
    const Reply feat = reply();
    // Any answer but 211, or none, stores an empty set with asked still unset, which makes
    // negotiate() try again after the login.
    Features f;
    if (feat.code == 211)
        f = parseFeatures(feat.text);
    QMutexLocker settings(&m_settingsMutex);
    m_features = f;
}

void Session::drop()
{
    QMutexLocker lock(&m_mutex);
    // The TLS link works on the socket, so it goes before the descriptor is closed.
    m_tls.reset();
    m_tlsActive = false;
    m_protectData = false;
    // Taking the number and leaving -1 in one step makes owns() refuse the old socket and keeps a
    // second drop() from closing a descriptor that may have been reused.
    const int sock = m_sock.exchange(-1);
    if (sock >= 0)
        ::close(sock);
    // Bytes left from this connection would otherwise be read as the next one's greeting.
    m_pending.clear();
    m_broken = false;
}

// Runs once the login is accepted. Each command is preceded by alive(), because command() on a
// dead connection would replace the real reason in lastError() with "Not connected.".
void Session::negotiate()
{
    QMutexLocker lock(&m_mutex);
    // Servers that answer FEAT only after the login are asked again.
    if (!features().asked)
        askFeatures();
    const Features f = features();
    // Data connections through TLS as well (RFC 4217: PBSZ before PROT).
    if (m_tls && alive() && command("PBSZ 0")) {
        // Data protection stays off unless the server accepts both PBSZ and PROT. The replies are
        // read even when refused, to keep the order of replies intact.
        const Reply pbsz = reply();
        if (pbsz.kind() == 2 && alive() && command("PROT P"))
            m_protectData = reply().kind() == 2;
    }
    // Names are UTF-8 on both sides (Korean names): say so where the server asks for it.
    if (f.utf8 && alive() && command("OPTS UTF8 ON"))
        reply();
    // Sizes and transfers are binary: in ASCII mode servers rewrite line ends, and many
    // refuse SIZE and REST. The answer does not decide the login.
    if (alive() && command(FtpCommand::line(FtpCommand::TYPE, "I")))
        reply();
}

int Session::login(const QByteArray &user, const QByteArray &password)
{
    QMutexLocker lock(&m_mutex);
    Handler handler(*this);
    const int u = handler.do_user(m_sock, user, m_mutex);
    if (u < 0)
        return loginResult(u);
    // 0 means the server wants a password, while 1 means the user name was enough and PASS is
    // skipped.
    if (u == 0) {
        const int p = handler.do_pass(m_sock, password, m_mutex);
        if (p < 0)
            return loginResult(p);
    }
    // Later step() calls then skip the login and go straight to the console.
    m_loginStep = 2;
    negotiate();
    if (!alive())
        return FtpClient::SessionOver;
    ClientManager::out_prompt(*this);
    return FtpClient::Ok;
}

void Session::close()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_sock >= 0) {
            // QUIT goes out only on a working connection and its reply is awaited; a broken one is
            // just closed.
            if (alive() && command(FtpCommand::line(FtpCommand::QUIT)))
                reply();
            drop();
        }
    }
    // A stop request that ended this session must not end the next one.
    clearStop();
}

// Takes the line without its CRLF. True means only that it was sent: what the server thinks of it
// comes with the next read() or reply().
bool Session::command(QByteArrayView line)
{
    QMutexLocker lock(&m_mutex);
    if (!alive()) {
        print("Not connected.\n");
        setLastError(QStringLiteral("Not connected."));
        return false;
    }
    QByteArray out = line.toByteArray();
    out += "\r\n";
    const bool sent = m_tls ? m_tls->writeAll(out.constData(), size_t(out.size()), timeouts().replyMs)
                            : sendAll(m_sock, out, timeouts().replyMs);
    if (!sent) {
        // Part of the line may already have gone out, so a further command could be joined to it;
        // the connection is given up instead.
        m_broken = true;
        print("write() error!\n");
        setLastError(QStringLiteral("Connection lost: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        return false;
    }
    return true;
}

// Waits for one whole reply, however many pieces it comes in. On failure the code stays -1 and
// lastError() holds the reason.
Reply Session::read()
{
    QMutexLocker lock(&m_mutex);
    Reply result;
    if (!alive()) {
        setLastError(QStringLiteral("Not connected."));
        return result;
    }
    const int limitMs = timeouts().replyMs;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Parsed before any waiting, since an earlier read may already have brought this reply;
        // waiting first could time out with the answer in hand.
        const ParsedReply p = parseReply(m_pending);
        if (p.status == ParsedReply::Complete) {
            // What follows the reply stays in the buffer for the next call.
            m_pending.remove(0, p.used);
            result.code = p.code;
            result.text = p.text;
            if (p.code == 421)  // the server is closing the connection
                m_broken = true;
            return result;
        }
        if (p.status == ParsedReply::TooLong) {
            m_broken = true;
            setLastError(QStringLiteral("The server's reply is too long."));
            return result;
        }
        // The limit covers the whole reply and does not restart with each piece: with 30000 ms
        // allowed and 12000 gone, 18000 are left. Past the limit it is 0, never negative, which
        // poll() would take as no limit.
        const int leftMs = int(qMax<qint64>(0, limitMs - clock.elapsed()));
        const int ready = m_tls ? m_tls->wait(POLLIN, -1, leftMs) : waitFd(m_sock, POLLIN, leftMs);
        if (ready == 0) {
            // A late reply would be taken for the next command's: the session is over.
            m_broken = true;
            setLastError(QStringLiteral("No reply from the server within %1 s.").arg(limitMs / 1000.0));
            return result;
        }
        char buf[4096];
        const ssize_t n = ready < 0 ? -1
            : m_tls                 ? m_tls->read(buf, sizeof buf)
                                    : retryEintr([&] { return ::recv(m_sock, buf, sizeof buf, 0); });
        // Being readable does not promise data, so this goes back to waiting with the time that is
        // left.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0) {
            m_broken = true;
            setLastError(n == 0 ? QStringLiteral("Connection closed by the server.")
                                : QStringLiteral("Connection lost: %1").arg(QString::fromLocal8Bit(strerror(errno))));
            return result;
        }
        m_pending.append(buf, n);
    }
}

// read() plus showing the reply to the user. On failure read() has already set lastError(), so
// only a message is printed here.
Reply Session::reply(const char *prefix)
{
    const Reply r = read();
    if (!r.received()) {
        print("read() error!\n");
        return r;
    }
    QByteArray shown = r.text;
    // Only the shown copy changes; the caller gets the text with its CRLFs.
    shown.replace("\r\n", "\n");
    print("%s", prefix);
    printServerText(shown);
    print("\n");
    flush();
    return r;
}

// Does one turn of the session: user name at step 0, password at step 1, one console line from
// step 2 on. Ok means another call may follow, also when nothing happened in this one.
int Session::step(const QByteArray &user, const QByteArray &password, QRecursiveMutex *outer)
{
    if (m_stop) {
        print(" server_stop \n");
        return FtpClient::SessionOver;
    }
    Handler handler(*this);
    switch (m_loginStep.load()) {
    case 0: {
        const int r = handler.do_user(m_sock, user, m_mutex);
        if (r < 0)
            return loginResult(r);
        // Result 1 needs no password and goes straight to step 2; result 0 makes the next call
        // send the password.
        m_loginStep = r == 1 ? 2 : 1;
        if (r == 1) {
            negotiate();
            if (!alive())
                return FtpClient::SessionOver;
            ClientManager::out_prompt(*this);
        }
        return FtpClient::Ok;
    }
    case 1: {
        const int r = handler.do_pass(m_sock, password, m_mutex);
        if (r < 0)
            return loginResult(r);
        m_loginStep = 2;
        negotiate();
        if (!alive())
            return FtpClient::SessionOver;
        ClientManager::out_prompt(*this);
        return FtpClient::Ok;
    }
    default:
        break;
    }

    // The directory tree's commands may have found the connection gone meanwhile.
    if (!alive()) {
        // With the socket already dropped, the session was ended on purpose or reported before, so
        // no message is printed.
        if (m_sock >= 0)
            print("Connection to the server lost: %s\n", escapeServerText(lastError().toLocal8Bit()).constData());
        return FtpClient::SessionOver;
    }

    // step() holds no lock while it waits for input, so other threads can use the connection while
    // the user types nothing.
    Console &con = console();
    QByteArray line;
    switch (con.readLine(line, timeouts().consoleMs)) {
    // Going back to the caller lets the next call look again at the stop request and the
    // connection.
    case Console::Status::Timeout:
        return FtpClient::Ok;
    case Console::Status::Woken:
        // A wake-up without a stop request is no reason to end; the next call waits again.
        if (!m_stop)
            return FtpClient::Ok;
        print(" server_stop \n");
        return FtpClient::SessionOver;
    case Console::Status::Error:
        std::fprintf(stderr, "*** Fehler: select (ret: %d,errno=%d).\n", -1, errno);
        return FtpClient::Failed;
    case Console::Status::Closed:
        // End of console input ends the session cleanly.
        print("**********Error********\n");
        handler.do_quit(m_sock, m_mutex);
        return FtpClient::SessionOver;
    case Console::Status::Line:
        break;
    }

    // The caller's mutex comes before the session's, the same order as in HANDLER_LOCK; the
    // reverse could deadlock with a command on another thread. A null outer is simply not locked.
    QMutexLocker outerLock(outer);
    QMutexLocker lock(&m_mutex);
    const int r = ClientManager::Client_cmd(*this, line, &con);
    // With the socket gone the end was asked for, so the message about a lost connection is left
    // out. If the socket is still there, the tests below decide.
    if (r == FtpClient::SessionOver && m_sock < 0)
        return FtpClient::SessionOver;  // quit or bye
    if (!alive()) {
        print("Connection to the server lost: %s\n", escapeServerText(lastError().toLocal8Bit()).constData());
        return FtpClient::SessionOver;
    }
    // A stop asked for while the command ran takes effect here, before another prompt appears.
    if (m_stop) {
        print(" server_stop \n");
        return FtpClient::SessionOver;
    }
    ClientManager::out_prompt(*this);
    return FtpClient::Ok;
}

} // namespace oruftp

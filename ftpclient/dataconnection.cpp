/*
 * Sets up and carries the data connection of one transfer. prepare() comes before the transfer
 * command: passive mode connects at once, active mode only listens and tells the server its port.
 * establish() comes after the preliminary reply: it accepts the server's connection where none
 * stands yet, then adds TLS if the session protects data. From then on reading, writing and
 * waiting go through the TLS link if there is one, else through the plain socket. Failures are
 * reported through the session.
 */
#include "dataconnection.h"

#include "clientmanager.h"
#include "session.h"
#include "client_handler.h"
#include "ftpcommand.h"
#include "socketio.h"
#include "tlslink.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace oruftp {

// Shared by all sessions of the process and incremented before use, so the first port handed out
// is 10000.
std::atomic<int> data_port{9999};

DataChannel::DataChannel(Session &session) : m_session(session) {}

// Leaves out the TLS shutdown, so an early return does not wait for the peer.
DataChannel::~DataChannel() { abandon(); }

void DataChannel::close()
{
    if (m_tls)
        m_tls->shutdown(m_session.timeouts().replyMs);
    abandon();
}

void DataChannel::abandon()
{
    // The link runs over m_data and therefore goes before the descriptor is closed.
    m_tls.reset();
    closeFd(m_data);
    closeFd(m_listen);
}

ssize_t DataChannel::receive(char *buf, size_t size)
{
    if (m_tls)
        return m_tls->read(buf, size);
    // 0 is the peer's end of data; -1 with EAGAIN only means that nothing has arrived yet, as the
    // socket is non-blocking.
    return retryEintr([&] { return ::recv(m_data, buf, size, 0); });
}

ssize_t DataChannel::transmit(const char *buf, size_t size)
{
    if (m_tls)
        return m_tls->write(buf, size);
    // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, which by
    // default ends the process.
    return retryEintr([&] { return ::send(m_data, buf, size, MSG_NOSIGNAL); });
}

int DataChannel::wait(short events, int wakeFd, int timeoutMs)
{
    // TLS can hold decrypted bytes that a poll of the socket would not show, so the link does its
    // own waiting.
    if (m_tls)
        return m_tls->wait(events, wakeFd, timeoutMs);
    return waitFdOrWake(m_data, events, wakeFd, timeoutMs);
}

// Repeats partial writes until everything is out: of 100 bytes with 60 taken, the next call starts
// at 60 with 40 left. The limit applies to each wait, not to the whole. On false, part of the data
// may have been sent already.
bool DataChannel::sendAll(const char *data, size_t size, int timeoutMs)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = transmit(data + done, size - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait(POLLOUT, m_wakeFd, timeoutMs) == 1)
            continue;
        return false;
    }
    return true;
}

bool DataChannel::prepare(bool passive)
{
    if (!passive)
        return prepareActive();
    if (preparePassive())
        return true;
    // The fallback needs the control connection for its PORT command, so a dead session ends here.
    // A refused port or a failed connect also leads to the active attempt.
    if (!m_session.alive())
        return false;
    m_session.print("Passive mode failed; trying an active data connection.\n");
    return prepareActive();
}

namespace {

constexpr int kFirstDataPort = 10000;
constexpr int kPortTries = 16;  // ports tried when one is taken by another program

int nextDataPort()
{
    int port = ++data_port;
    // After 65535 the counter yields 65536, which is no port: 10000 is returned instead, and the
    // next call gets 10001.
    if (port > 65535) {
        data_port = kFirstDataPort;
        port = kFirstDataPort;
    }
    return port;
}

} // namespace

bool DataChannel::prepareActive()
{
    int port = 0;
    // Only a port already in use moves on to the next one; another bind error, or the 16th
    // failure, ends the attempt. On break, m_listen is bound to port.
    for (int attempt = 0; attempt < kPortTries; ++attempt) {
        port = nextDataPort();
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listen < 0) {
            m_session.print("Error: could not create server socket %d\n", errno);
            m_session.setLastError(QStringLiteral("Error: could not create server socket %1").arg(errno));
            return false;
        }
        // Lets a port be bound again while old connections on it are still in TIME_WAIT. A failure
        // is only reported, since bind decides.
        const int on = 1;
        if (::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0)
            m_session.print("setsockopt failed.\n");
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(quint16(port));
        if (::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
            break;
        // Saved first, because closing the socket may change errno.
        const int err = errno;
        closeFd(m_listen);
        if (err != EADDRINUSE || attempt + 1 == kPortTries) {
            m_session.print("Error: bind failed.\n       port already in use ?\n");
            m_session.setLastError(QStringLiteral("Error: bind failed. Port %1 already in use?").arg(port));
            return false;
        }
    }
    // Must come before the port is announced: the server may connect as soon as it knows the port.
    if (::listen(m_listen, 5) < 0) {
        m_session.print("Error: listen failed.\n");
        m_session.setLastError(QStringLiteral("Error: listen failed."));
        closeFd(m_listen);
        return false;
    }
    if (!m_session.command(make_portdata(m_session, port)))
        return false;
    const Reply r = m_session.reply();
    if (r.kind() != 2) {
        // Without a reply there is no server text to record, so the reason already stored stays.
        if (r.received())
            m_session.setLastError(QString::fromLatin1(r.text));
        closeFd(m_listen);
        return false;
    }
    return true;
}

// Reads six numbers, four for the host and two for the port, with or without parentheses. "227
// Entering Passive Mode (192,168,1,5,39,16)" gives host 0xC0A80105 and port 39 * 256 + 16 = 10000.
bool parsePasvReply(QByteArrayView text, quint32 &hostOrder, quint16 &port)
{
    static const QRegularExpression numbers(
        QStringLiteral("(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3})"));
    // Skip the reply code so that it cannot be taken for the first number.
    const QString body = QString::fromLatin1(text.size() > 3 ? text.sliced(3) : QByteArrayView());
    const QRegularExpressionMatch m = numbers.match(body);
    if (!m.hasMatch())
        return false;
    uint v[6];
    for (int i = 0; i < 6; ++i) {
        v[i] = m.captured(i + 1).toUInt();
        // The pattern admits values up to 999, which would spill into the neighbouring byte when
        // shifted.
        if (v[i] > 255)
            return false;
    }
    hostOrder = (v[0] << 24) | (v[1] << 16) | (v[2] << 8) | v[3];
    port = quint16((v[4] << 8) | v[5]);
    return port != 0;
}

bool parseEpsvReply(QByteArrayView text, quint16 &port)
{
    const qsizetype open = text.indexOf('(');
    // Ensures that the three delimiters and at least one character after them exist before they
    // are indexed.
    if (open < 0 || open + 4 >= text.size())
        return false;
    // The character after the parenthesis is the delimiter, whatever it is. It must appear three
    // times in a row, which means that the protocol and address fields are empty.
    const char d = text[open + 1];
    if (text[open + 2] != d || text[open + 3] != d)
        return false;
    const qsizetype end = text.indexOf(d, open + 4);
    if (end < 0)
        return false;
    bool ok = false;
    // In "(|||50000|)" the parenthesis is at 0 and the closing delimiter at 9, so 9 - 0 - 4 = 5
    // digits are taken from position 4. Empty or non-numeric text clears ok.
    const uint value = text.sliced(open + 4, end - open - 4).toByteArray().toUInt(&ok);
    if (!ok || value == 0 || value > 65535)
        return false;
    port = quint16(value);
    return true;
}

// SECURITY: a passive reply naming a port below 1024 would make this client connect to
// a service of the server's host (ssh on 22, say) and send it whatever the transfer
// sends; such replies are refused, as servers refuse such ports in PORT.
bool DataChannel::passivePortAllowed(quint16 port)
{
    if (port >= kFirstUnprivilegedPort)
        return true;
    const QString error = QStringLiteral("Error: the server named port %1 for the data connection; "
                                         "ports below %2 are refused.")
                              .arg(port)
                              .arg(kFirstUnprivilegedPort);
    m_session.print("%s\n", error.toLocal8Bit().constData());
    m_session.setLastError(error);
    return false;
}

bool DataChannel::preparePassive()
{
    if (!m_session.epsvRefused()) {
        if (!m_session.command("EPSV"))
            return false;
        const Reply r = m_session.reply();
        quint16 port = 0;
        // A valid 229 settles the passive attempt: if its port is refused or the connect fails,
        // PASV is not tried.
        if (r.code == 229 && parseEpsvReply(r.text, port))
            return passivePortAllowed(port) && connectPassive(port);
        if (!m_session.alive())
            return false;
        // Servers without EPSV answer 500/502; from now on this session asks PASV.
        m_session.setEpsvRefused();
    }
    if (!m_session.command(FtpCommand::line(FtpCommand::PASV)))
        return false;
    const Reply r = m_session.reply();
    quint32 host = 0;
    quint16 port = 0;
    if (r.code != 227 || !parsePasvReply(r.text, host, port)) {
        if (r.received())
            m_session.setLastError(QString::fromLatin1(r.text));
        return false;
    }
    // SECURITY: the data connection goes only to the server we are talking to. A 227
    // naming another host (a NAT's inside address, or a bounce at a third machine) is
    // answered by connecting to the control peer on the given port.
    return passivePortAllowed(port) && connectPassive(port);
}

bool DataChannel::connectPassive(quint16 port)
{
    sockaddr_in peer{};
    if (!peerAddress(m_session.socket(), peer)) {
        m_session.print("Error: could not connect the data connection\n");
        return false;
    }
    // Only the port is replaced; the address stays that of the control connection's peer.
    sockaddr_in target = peer;
    target.sin_port = htons(port);
    // The connect is limited by connectMs. Afterwards the socket becomes non-blocking, so that a
    // stalled transfer shows up as EAGAIN and can be waited on with a limit.
    m_data = connectWithin(target, m_session.timeouts().connectMs);
    if (m_data < 0) {
        m_session.print("Error: could not connect the data connection (%s)\n", strerror(errno));
        m_session.setLastError(QStringLiteral("Error: could not connect the data connection (%1)")
                                   .arg(QString::fromLocal8Bit(strerror(errno))));
        return false;
    }
    ::fcntl(m_data, F_SETFL, ::fcntl(m_data, F_GETFL) | O_NONBLOCK);
    return true;
}

bool DataChannel::establish()
{
    return connect() && secure();
}

bool DataChannel::secure()
{
    // The control connection's TLS link is used below, so the session stays locked through the
    // handshake. The mutex is recursive, so a caller that already holds it is not blocked.
    QMutexLocker lock(&m_session.mutex());
    // Unprotected data needs no link, and a second call does not repeat the handshake.
    if (!m_session.protectData() || m_tls)
        return true;
    TlsLink *control = m_session.controlTls();
    // The newest session ticket the server sent on the control connection is the session
    // to resume (TLS 1.3 sends them after the handshake, between replies).
    if (control)
        control->readPendingTickets();
    QString error;
    m_tls = TlsLink::handshake(m_data, m_session.tlsContext(), control ? control->session() : nullptr, m_wakeFd,
                               m_session.timeouts().connectMs, error);
    if (!m_tls) {
        m_session.print("%s\n", error.toLocal8Bit().constData());
        m_session.setLastError(error);
        return false;
    }
    // A resumed session carries the control connection's certificate; a new one must
    // show the same, or the data goes to someone else.
    const QByteArray fingerprint = m_tls->peerFingerprint();
    if (fingerprint != m_session.certificateFingerprint()) {
        m_session.setLastError(QStringLiteral("The data connection's TLS certificate (SHA-256 %1) is not the "
                                              "control connection's (%2).")
                                   .arg(QString::fromLatin1(fingerprint),
                                        QString::fromLatin1(m_session.certificateFingerprint())));
        m_session.print("%s\n", m_session.lastError().toLocal8Bit().constData());
        m_tls.reset();
        return false;
    }
    return true;
}

bool DataChannel::connect()
{
    // In passive mode prepare() has connected already; only active mode goes on to accept.
    if (m_data >= 0)
        return true;
    if (m_listen < 0)
        return false;
    sockaddr_in controlPeer{};
    const bool havePeer = peerAddress(m_session.socket(), controlPeer);
    const int limitMs = m_session.timeouts().acceptMs;
    QElapsedTimer clock;
    clock.start();
    // One clock covers all passes, so connections turned away do not extend the limit: with 10000
    // ms allowed and 4000 gone, the next wait lasts at most 6000.
    while (clock.elapsed() <= limitMs) {
        const int ready = waitFdOrWake(m_listen, POLLIN, m_wakeFd, int(qMax<qint64>(0, limitMs - clock.elapsed())));
        // 2 means the wake descriptor ended the wait, which is recorded as a cancellation and not
        // as the server's failure to connect.
        if (ready == 2) {
            m_session.setLastError(QStringLiteral("Cancelled."));
            return false;
        }
        if (ready != 1)
            break;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const int fd = retryEintr([&] {
            return ::accept4(m_listen, reinterpret_cast<sockaddr *>(&from), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
        });
        // The connection may be gone before it is accepted; the loop waits for another in the time
        // left.
        if (fd < 0)
            continue;
        // SECURITY: the data port is predictable; only the server itself may connect to it.
        if (havePeer && !sameHost(from, controlPeer)) {
            ::close(fd);
            continue;
        }
        // The listening socket stays open until close() or abandon().
        m_data = fd;
        return true;
    }
    m_session.print("%s accept error\n", CLIENT_PROMPT);
    m_session.setLastError(QStringLiteral("The server did not open the data connection."));
    return false;
}

} // namespace oruftp

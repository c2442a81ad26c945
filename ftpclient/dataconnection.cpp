#include "dataconnection.h"

#include "clientmanager.h"
#include "client_handler.h"
#include "ftpclient.h"
#include "ftpcommand.h"
#include "handler_util.h"
#include "receiver.h"
#include "socketio.h"
#include "trace.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace oruftp {

std::atomic<int> data_port{9999};

DataChannel::~DataChannel() { close(); }

void DataChannel::close()
{
    closeFd(m_data);
    closeFd(m_listen);
}

bool DataChannel::prepare(bool passive)
{
    return passive ? preparePassive() : prepareActive();
}

namespace {

constexpr int kFirstDataPort = 10000;
constexpr int kPortTries = 16;  // ports tried when one is taken by another program

int nextDataPort()
{
    int port = ++data_port;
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
    for (int attempt = 0; attempt < kPortTries; ++attempt) {
        port = nextDataPort();
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listen < 0) {
            tprint("Error: could not create server socket %d\n", errno);
            setLastError(QStringLiteral("Error: could not create server socket %1").arg(errno));
            return false;
        }
        const int on = 1;
        if (::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0)
            tprint("setsockopt failed.\n");
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(quint16(port));
        if (::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
            break;
        const int err = errno;
        closeFd(m_listen);
        if (err != EADDRINUSE || attempt + 1 == kPortTries) {
            tprint("Error: bind failed.\n       port already in use ?\n");
            setLastError(QStringLiteral("Error: bind failed. Port %1 already in use?").arg(port));
            return false;
        }
    }
    if (::listen(m_listen, 5) < 0) {
        tprint("Error: listen failed.\n");
        setLastError(QStringLiteral("Error: listen failed."));
        closeFd(m_listen);
        return false;
    }
    if (!Receiver::command(m_control, make_portdata(m_control, port)))
        return false;
    const Reply r = Receiver::reply(m_control);
    if (r.kind() != 2) {
        detail::noteRefusal(r);
        closeFd(m_listen);
        return false;
    }
    return true;
}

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
        if (v[i] > 255)
            return false;
    }
    hostOrder = (v[0] << 24) | (v[1] << 16) | (v[2] << 8) | v[3];
    port = quint16((v[4] << 8) | v[5]);
    return port != 0;
}

bool DataChannel::preparePassive()
{
    if (!Receiver::command(m_control, FtpCommand::line(FtpCommand::PASV)))
        return false;
    const Reply r = Receiver::reply(m_control);
    quint32 host = 0;
    quint16 port = 0;
    if (r.code != 227 || !parsePasvReply(r.text, host, port)) {
        detail::noteRefusal(r);
        return false;
    }
    sockaddr_in peer{};
    if (!peerAddress(m_control, peer)) {
        tprint("Error: could not connect the data connection\n");
        return false;
    }
    sockaddr_in target = peer;
    target.sin_port = htons(port);
    // SECURITY: the data connection goes only to the server we are talking to. A 227
    // naming another host (a NAT's inside address, or a bounce at a third machine) is
    // answered by connecting to the control peer on the given port.
    if (ntohl(peer.sin_addr.s_addr) != host && host != 0)
        target.sin_addr = peer.sin_addr;
    m_data = connectWithin(target, FtpClient::CurrentTimeouts().connectMs);
    if (m_data < 0) {
        tprint("Error: could not connect the data connection (%s)\n", strerror(errno));
        setLastError(QStringLiteral("Error: could not connect the data connection (%1)")
                         .arg(QString::fromLocal8Bit(strerror(errno))));
        return false;
    }
    ::fcntl(m_data, F_SETFL, ::fcntl(m_data, F_GETFL) | O_NONBLOCK);
    return true;
}

bool DataChannel::establish()
{
    if (m_data >= 0)
        return true;
    if (m_listen < 0)
        return false;
    sockaddr_in controlPeer{};
    const bool havePeer = peerAddress(m_control, controlPeer);
    const int limitMs = FtpClient::CurrentTimeouts().acceptMs;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() <= limitMs) {
        if (waitFd(m_listen, POLLIN, int(qMax<qint64>(0, limitMs - clock.elapsed()))) != 1)
            break;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const int fd = retryEintr([&] {
            return ::accept4(m_listen, reinterpret_cast<sockaddr *>(&from), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
        });
        if (fd < 0)
            continue;
        // SECURITY: the data port is predictable; only the server itself may connect to it.
        if (havePeer && !sameHost(from, controlPeer)) {
            ::close(fd);
            continue;
        }
        m_data = fd;
        return true;
    }
    tprint("%s accept error\n", CLIENT_PROMPT);
    setLastError(QStringLiteral("The server did not open the data connection."));
    return false;
}

} // namespace oruftp

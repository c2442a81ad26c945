/*
 * Opens a TCP connection for a session from an address and a port given as texts. Both are checked
 * before any connecting is tried, and connectWithin then keeps to the session's time limit. The
 * caller owns the descriptor returned; -1 means failure, with the reason in the session's last
 * error.
 */
#include "connecter.h"

#include "session.h"
#include "socketio.h"

#include <arpa/inet.h>
#include <cstring>

namespace oruftp {

int Connecter::serverconnecter(Session &session, const QByteArray &address, const QByteArray &port)
{
    bool portOk = false;
    const uint portNumber = port.toUInt(&portOk);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(portNumber));
    // inet_pton takes only a dotted IPv4 address, so a host name fails here. Without the range
    // check quint16 would wrap, turning port 65557 into 21.
    if (!portOk || portNumber == 0 || portNumber > 65535
        || ::inet_pton(AF_INET, address.constData(), &addr.sin_addr) != 1) {
        session.print("connect() error\n");
        session.setLastError(QStringLiteral("connect() error: invalid address %1:%2")
                         .arg(QString::fromLatin1(address), QString::fromLatin1(port)));
        return -1;
    }
    const int fd = connectWithin(addr, session.timeouts().connectMs);
    if (fd < 0) {
        // These codes mean that descriptors or memory ran out, so the trouble is local and not
        // with the server.
        const bool noSocket = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
        const char *what = noSocket ? "socket() error" : "connect() error";
        session.print("%s\n", what);
        session.setLastError(QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno))));
        return -1;
    }
    return fd;
}

} // namespace oruftp

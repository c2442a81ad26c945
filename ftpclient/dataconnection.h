// One data connection of a listing or transfer: active (we listen, PORT) or passive
// (PASV, we connect). Closes what it opened when it goes out of scope.
#pragma once

#include <QByteArray>

#include <atomic>
#include <memory>
#include <sys/types.h>

namespace oruftp {

// Last local data port; raised by one before every active data connection (first 10000).
extern std::atomic<int> data_port;

class Session;
class TlsLink;

class DataChannel {
public:
    explicit DataChannel(Session &session);
    ~DataChannel();
    DataChannel(const DataChannel &) = delete;
    DataChannel &operator=(const DataChannel &) = delete;

    // Before the transfer command: listen and send PORT, or passive: EPSV (PASV where
    // EPSV is refused) and connect. A passive connection that cannot be made falls back
    // to an active one while the control connection stands. Prints what failed and
    // returns false; the command then ends.
    bool prepare(bool passive);
    // Waits for the server's connection (active mode) also end when wakeFd is readable.
    void setWakeFd(int fd) { m_wakeFd = fd; }
    // After the server's preliminary reply: the data connection itself (active: accepted
    // from the server, within the accept time limit), non-blocking. When the session
    // protects data connections, the TLS handshake follows, resuming the control
    // connection's TLS session (servers may insist on it).
    bool establish();

    int fd() const { return m_data; }
    int listenFd() const { return m_listen; }
    bool secured() const { return m_tls != nullptr; }

    // I/O on the established connection, in the clear or through TLS, like recv/send on a
    // non-blocking socket: bytes moved, 0 at the end of the data, -1 with errno (EAGAIN:
    // wait()).
    ssize_t receive(char *buf, size_t size);
    ssize_t transmit(const char *buf, size_t size);
    // Until receive (POLLIN) or transmit (POLLOUT) can go on: 1 ready, 0 timed out,
    // 2 wakeFd readable, -1 error.
    int wait(short events, int wakeFd, int timeoutMs);
    // Writes all of data; false when the peer is gone or takes nothing for timeoutMs.
    bool sendAll(const char *data, size_t size, int timeoutMs);

    // The end of a transfer: close_notify through TLS, then the socket is closed.
    void close();
    // Closes without close_notify (an abandoned transfer; also the destructor).
    void abandon();

private:
    bool prepareActive();
    bool preparePassive();

    static constexpr quint16 kFirstUnprivilegedPort = 1024;
    bool passivePortAllowed(quint16 port);
    bool connectPassive(quint16 port);
    bool connect();
    bool secure();

    Session &m_session;
    int m_wakeFd = -1;
    int m_listen = -1;
    int m_data = -1;
    std::unique_ptr<TlsLink> m_tls;
};

// The six numbers of a 227 reply: h1,h2,h3,h4,p1,p2. False when there are none.
bool parsePasvReply(QByteArrayView text, quint32 &hostOrder, quint16 &port);
// The port of a 229 reply: "(|||port|)" (any delimiter). False when there is none.
bool parseEpsvReply(QByteArrayView text, quint16 &port);

} // namespace oruftp

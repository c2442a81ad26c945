// Explicit TLS of the client (AUTH TLS): one TLS client connection over a non-blocking
// socket, and the context the control and data connections of one session share.
// Certificates are not checked against authorities (the servers are self-signed); the
// session compares the server certificate's SHA-256 fingerprint with the one it
// remembered (knownservers.h).
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <sys/types.h>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct ssl_session_st SSL_SESSION;

namespace oruftp {

// A client context: TLS 1.2 or newer, sessions kept for resumption.
class TlsContext {
public:
    TlsContext();
    ~TlsContext();
    TlsContext(const TlsContext &) = delete;
    TlsContext &operator=(const TlsContext &) = delete;
    SSL_CTX *get() const { return m_ctx; }
    // OpenSSL's reason for the last failure, one line.
    static QString lastOpenSslError();

private:
    SSL_CTX *m_ctx = nullptr;
};

class TlsLink {
public:
    ~TlsLink();
    TlsLink(const TlsLink &) = delete;
    TlsLink &operator=(const TlsLink &) = delete;

    // The client handshake on fd (not owned, non-blocking), resuming `resume` when given.
    // Ends within timeoutMs, or at once when wakeFd (>= 0) becomes readable. nullptr with
    // error set on failure.
    static std::unique_ptr<TlsLink> handshake(int fd, SSL_CTX *ctx, SSL_SESSION *resume, int wakeFd,
                                              int timeoutMs, QString &error);

    // Like recv/send on a non-blocking socket: bytes moved, 0 at the end of the stream
    // (close_notify or the peer's close), -1 with errno (EAGAIN: wait with wait()).
    ssize_t read(char *buf, size_t size);
    ssize_t write(const char *buf, size_t size);
    // Waits until read (POLLIN) or write (POLLOUT) can make progress; TLS may need the
    // other direction first. 1 ready, 0 timed out, 2 woken, -1 error.
    int wait(short events, int wakeFd, int timeoutMs);
    // Writes all of data; false when the peer is gone or takes nothing for timeoutMs.
    bool writeAll(const char *data, size_t size, int timeoutMs);
    // Sends close_notify and ends the sending side of the socket, then reads (and drops)
    // until the peer's close_notify or close, all within timeoutMs: closing a socket with
    // unread bytes (a late session ticket, say) would reset the connection and could cost
    // the peer the last bytes it has not read yet.
    void shutdown(int timeoutMs);

    // The TLS session, for a data connection to resume (owned by this link). With TLS 1.3
    // it is the one of the last session ticket read; before the first ticket there is none
    // to resume (sessionResumable() false).
    SSL_SESSION *session() const;
    bool sessionResumable() const;
    // Handles the records already received without waiting and without taking reply bytes
    // (a TLS 1.3 server sends its session tickets after the handshake).
    void readPendingTickets();
    bool resumed() const;
    // The protocol agreed on: "TLSv1.2", "TLSv1.3".
    QByteArray protocolName() const;
    // SHA-256 of the server certificate (DER) as "AB:CD:...", empty when there is none.
    QByteArray peerFingerprint() const;

private:
    TlsLink(SSL *ssl, int fd) : m_ssl(ssl), m_fd(fd) {}
    ssize_t result(int r);

    SSL *m_ssl = nullptr;
    int m_fd = -1;
    short m_want = 0;  // direction the last call needs before it can go on; 0: as asked
    bool m_shutdownSent = false;
};

} // namespace oruftp

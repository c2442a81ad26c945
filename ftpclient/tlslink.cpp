#include "tlslink.h"

#include "socketio.h"

#include <QElapsedTimer>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace oruftp {

namespace {

// Sessions (the default one above all) may still hold TLS connections while the process
// ends, on threads that are still running: OpenSSL's own clean-up at exit would free its
// global state under them. The process's end returns the memory anyway.
SSL_CTX *newClientContext()
{
    OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
    return SSL_CTX_new(TLS_client_method());
}

// OpenSSL's socket BIO writes with write(), which raises SIGPIPE when the server has
// closed the connection, and that signal would end the whole program. This method is
// the socket BIO with send(MSG_NOSIGNAL) in its place: a closed peer is an error.
int sendNoSignal(BIO *bio, const char *data, int size)
{
    const int fd = int(BIO_get_fd(bio, nullptr));
    const ssize_t n = ::send(fd, data, size_t(qMax(size, 0)), MSG_NOSIGNAL);
    BIO_clear_retry_flags(bio);
    if (n <= 0 && BIO_sock_should_retry(int(n)))
        BIO_set_retry_write(bio);
    return int(n);
}

int putsNoSignal(BIO *bio, const char *text)
{
    return sendNoSignal(bio, text, int(qstrlen(text)));
}

const BIO_METHOD *noSignalSocketMethod()
{
    static BIO_METHOD *const method = [] {
        const BIO_METHOD *socket = BIO_s_socket();
        BIO_METHOD *m = BIO_meth_new(BIO_TYPE_SOCKET, "socket without SIGPIPE");
        if (!m)
            return m;
        BIO_meth_set_write(m, sendNoSignal);
        BIO_meth_set_puts(m, putsNoSignal);
        BIO_meth_set_read(m, BIO_meth_get_read(socket));
        BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(socket));
        BIO_meth_set_create(m, BIO_meth_get_create(socket));
        BIO_meth_set_destroy(m, BIO_meth_get_destroy(socket));
        return m;
    }();
    return method;
}

// Puts fd (not owned) under ssl for both directions.
bool attachSocket(SSL *ssl, int fd)
{
    const BIO_METHOD *method = noSignalSocketMethod();
    BIO *bio = method ? BIO_new(method) : nullptr;
    if (!bio)
        return false;
    BIO_set_fd(bio, fd, BIO_NOCLOSE);
    SSL_set_bio(ssl, bio, bio);
    return true;
}

} // namespace

TlsContext::TlsContext() : m_ctx(newClientContext())
{
    if (!m_ctx)
        return;
    SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
    // The data connections resume the control connection's session by hand
    // (SSL_set_session). No client cache: with one, OpenSSL takes a TLS 1.3 session out
    // of use once a connection has resumed it (tickets are meant for one use), and every
    // data connection after the first would need a full handshake, which servers with
    // session reuse required refuse. The tickets themselves are kept either way: each
    // one the control connection reads becomes its current session.
    SSL_CTX_set_session_cache_mode(m_ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_mode(m_ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Trust is decided by the remembered fingerprint, not by authorities.
    SSL_CTX_set_verify(m_ctx, SSL_VERIFY_NONE, nullptr);
}

TlsContext::~TlsContext()
{
    SSL_CTX_free(m_ctx);
}

QString TlsContext::lastOpenSslError()
{
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0)
        return QString();
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return QString::fromLatin1(text);
}

TlsLink::~TlsLink()
{
    SSL_free(m_ssl);
}

std::unique_ptr<TlsLink> TlsLink::handshake(int fd, SSL_CTX *ctx, SSL_SESSION *resume, int wakeFd, int timeoutMs,
                                            QString &error)
{
    ERR_clear_error();
    SSL *ssl = ctx ? SSL_new(ctx) : nullptr;
    if (!ssl || !attachSocket(ssl, fd)) {
        SSL_free(ssl);
        error = QStringLiteral("TLS could not be set up: %1").arg(TlsContext::lastOpenSslError());
        return nullptr;
    }
    std::unique_ptr<TlsLink> link(new TlsLink(ssl, fd));
    if (resume)
        SSL_set_session(ssl, resume);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const int r = SSL_connect(ssl);
        if (r == 1)
            return link;
        const int err = SSL_get_error(ssl, r);
        short events = 0;
        if (err == SSL_ERROR_WANT_READ)
            events = POLLIN;
        else if (err == SSL_ERROR_WANT_WRITE)
            events = POLLOUT;
        if (events == 0) {
            const QString reason = TlsContext::lastOpenSslError();
            error = QStringLiteral("TLS handshake failed: %1")
                        .arg(reason.isEmpty() ? QStringLiteral("connection closed by the server") : reason);
            return nullptr;
        }
        const int left = int(qMax<qint64>(0, timeoutMs - clock.elapsed()));
        const int ready = waitFdOrWake(fd, events, wakeFd, left);
        if (ready == 2) {
            error = QStringLiteral("Cancelled.");
            return nullptr;
        }
        if (ready != 1) {
            error = QStringLiteral("TLS handshake failed: no answer within %1 s.").arg(timeoutMs / 1000.0);
            return nullptr;
        }
    }
}

ssize_t TlsLink::result(int r)
{
    if (r > 0) {
        m_want = 0;
        return r;
    }
    const int err = SSL_get_error(m_ssl, r);
    switch (err) {
    case SSL_ERROR_WANT_READ:
        m_want = POLLIN;
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_WANT_WRITE:
        m_want = POLLOUT;
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_ZERO_RETURN:  // close_notify
        m_want = 0;
        return 0;
    case SSL_ERROR_SYSCALL:
        if (errno == 0 || ERR_peek_error() != 0) {
            // A close without close_notify (or a protocol error): the stream ends here.
            ERR_clear_error();
            errno = ECONNRESET;
        }
        return -1;
    default:
        ERR_clear_error();
        errno = EPROTO;
        return -1;
    }
}

ssize_t TlsLink::read(char *buf, size_t size)
{
    ERR_clear_error();
    errno = 0;
    return result(SSL_read(m_ssl, buf, int(qMin<size_t>(size, 1 << 30))));
}

ssize_t TlsLink::write(const char *buf, size_t size)
{
    ERR_clear_error();
    errno = 0;
    return result(SSL_write(m_ssl, buf, int(qMin<size_t>(size, 1 << 30))));
}

int TlsLink::wait(short events, int wakeFd, int timeoutMs)
{
    // Bytes already decrypted need no wait.
    if ((events & POLLIN) && m_want == 0 && SSL_pending(m_ssl) > 0)
        return 1;
    return waitFdOrWake(m_fd, m_want ? m_want : events, wakeFd, timeoutMs);
}

bool TlsLink::writeAll(const char *data, size_t size, int timeoutMs)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(data + done, size - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EAGAIN && wait(POLLOUT, -1, timeoutMs) == 1)
            continue;
        if (n < 0 && errno == EAGAIN)
            errno = ETIMEDOUT;
        return false;
    }
    return true;
}

void TlsLink::shutdown(int timeoutMs)
{
    if (m_shutdownSent)
        return;
    m_shutdownSent = true;
    QElapsedTimer clock;
    clock.start();
    auto left = [&] { return int(qMax<qint64>(0, timeoutMs - clock.elapsed())); };
    for (;;) {
        ERR_clear_error();
        const int r = SSL_shutdown(m_ssl);
        if (r == 1)
            return;  // both close_notify exchanged
        if (r == 0)
            break;   // ours is sent
        if (SSL_get_error(m_ssl, r) != SSL_ERROR_WANT_WRITE || waitFd(m_fd, POLLOUT, left()) != 1)
            return;
    }
    ::shutdown(m_fd, SHUT_WR);
    char buf[4096];
    for (;;) {
        ERR_clear_error();
        const int r = SSL_read(m_ssl, buf, sizeof buf);
        if (r > 0)
            continue;
        const int err = SSL_get_error(m_ssl, r);
        if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE)
            break;  // close_notify, the peer's close or an error: the end either way
        if (waitFd(m_fd, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, left()) != 1)
            break;
    }
    ERR_clear_error();
}

void TlsLink::readPendingTickets()
{
    // SSL_peek handles the records that have arrived (NewSessionTicket among them) and
    // keeps any reply bytes for the next read; the socket is non-blocking, so this
    // never waits.
    char byte;
    for (int i = 0; i < 16; ++i) {
        ERR_clear_error();
        const int r = SSL_peek(m_ssl, &byte, 1);
        if (r > 0)
            break;  // reply bytes wait behind the tickets: they stay for read()
        const int err = SSL_get_error(m_ssl, r);
        if (err != SSL_ERROR_WANT_READ || waitFd(m_fd, POLLIN, 0) != 1)
            break;
    }
    ERR_clear_error();
}

SSL_SESSION *TlsLink::session() const
{
    return SSL_get_session(m_ssl);
}

bool TlsLink::sessionResumable() const
{
    SSL_SESSION *current = SSL_get_session(m_ssl);
    return current && SSL_SESSION_is_resumable(current) == 1;
}

bool TlsLink::resumed() const
{
    return SSL_session_reused(m_ssl) == 1;
}

QByteArray TlsLink::protocolName() const
{
    return QByteArray(SSL_get_version(m_ssl));
}

QByteArray TlsLink::peerFingerprint() const
{
    X509 *cert = SSL_get1_peer_certificate(m_ssl);
    if (!cert)
        return QByteArray();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    const bool ok = X509_digest(cert, EVP_sha256(), md, &len) == 1;
    X509_free(cert);
    if (!ok)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(md), int(len)).toHex(':').toUpper();
}

} // namespace oruftp

// Explicit TLS (AUTH TLS): the server's certificate and context, and a non-blocking TLS
// channel over one socket, used by the control connection and by data connections.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

struct ssl_st;
struct ssl_ctx_st;
struct ssl_session_st;

namespace oruftpd {

// How the server offers TLS (keyword TLS of oruftpserver.conf).
enum class TlsMode { Off, Allowed, Required };

// The certificate file of a configuration directory: key and certificate in one PEM file,
// so that generating it is one atomic rename.
std::string tlsCertificatePath(const std::string &configDir);

// Writes a new self-signed certificate (EC P-256, SHA-256, ten years) and its key to
// path, mode 0600, through a temporary file beside it. False with a reason on failure.
bool generateCertificate(const std::string &path, const std::string &commonName, std::string &error);

// TLS 1.3 session tickets are for one use (RFC 8446): a client must pick up a new one on
// every data connection to resume the next, and curl does not on uploads. TLS 1.2
// sessions can be resumed again and again, which servers that insist on resumption need.
enum class TlsVersions { UpTo13, UpTo12 };

// The server side of TLS: certificate, key and settings shared by every connection.
class TlsContext {
public:
    ~TlsContext();
    TlsContext(const TlsContext &) = delete;
    TlsContext &operator=(const TlsContext &) = delete;

    // Loads the PEM file at path (key and certificate); generates it first when it does
    // not exist. Null with a reason when it cannot be read, made or used.
    static std::unique_ptr<TlsContext> load(const std::string &path, TlsVersions versions, std::string &error);

    ssl_ctx_st *get() const { return m_ctx; }
    bool generated() const { return m_generated; }
    // SHA-256 of the certificate (DER), as upper-case hex pairs joined by ":".
    const std::string &fingerprint() const { return m_fingerprint; }

private:
    TlsContext() = default;
    ssl_ctx_st *m_ctx = nullptr;
    bool m_generated = false;
    std::string m_fingerprint;
};

// A random text that names one control connection's TLS sessions: it travels inside
// each session (and ticket) the control connection makes, so a data connection that
// resumes a session tells whose session it resumed.
std::string newTlsSessionContext();

// The server end of TLS over one non-blocking socket (the socket stays the caller's).
// Not thread-safe: one thread at a time, or under the owner's lock.
class TlsChannel {
public:
    enum class Status { Ok, WantRead, WantWrite, Closed, Failed };

    // owner: the control connection's name for its sessions (see newTlsSessionContext);
    // empty for a data channel. A data channel issues no session tickets of its own (a
    // client that never reads would reset the connection on close).
    TlsChannel(const TlsContext &context, int fd, std::string_view owner, bool dataChannel);
    ~TlsChannel();
    TlsChannel(const TlsChannel &) = delete;
    TlsChannel &operator=(const TlsChannel &) = delete;

    bool valid() const { return m_ssl != nullptr; }
    bool handshakeDone() const { return m_handshakeDone; }

    // One step of the handshake: Ok when it is complete.
    Status handshake();
    // Bytes read into data (> 0), 0 with Closed at the peer's close_notify or the
    // end of the stream, or -1 with the status.
    ssize_t read(char *data, size_t size, Status &status);
    // Bytes taken from data (> 0) or -1 with the status. Partial writes happen.
    ssize_t write(const char *data, size_t size, Status &status);
    // Sends close_notify (without waiting for the peer's): Ok once it is out.
    Status shutdown();
    // Decrypted bytes waiting inside the channel, which poll cannot see.
    bool hasBufferedInput() const;
    // The handshake resumed an earlier session instead of making a new one.
    bool sessionReused() const;
    // The owner of the session the handshake resumed (empty: none, or no control
    // connection's session).
    std::string resumedOwner() const;
    // What went wrong in the last call that failed.
    const std::string &error() const { return m_error; }
    std::string protocol() const;

private:
    Status fromError(int result, const char *what);
    template <typename Op>
    ssize_t step(Op op, const char *what, Status &status);

    ssl_st *m_ssl = nullptr;
    bool m_handshakeDone = false;
    std::string m_owner;
    std::string m_resumedOwner;   // the owner named by the session the handshake resumed
    std::string m_error;

    friend int generateTicket(ssl_st *, void *);
    friend int decryptTicket(ssl_st *, ssl_session_st *, const unsigned char *, size_t, int, void *);
};

} // namespace oruftpd

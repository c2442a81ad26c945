#include "tls.h"

#include "sysutil.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oruftpd {

namespace {

constexpr const char *kCertificateName = "oruftpserver.pem";
// Ten times 365 days, counted from the moment of generation.
constexpr long kValidDays = 3650;
// Room for many records per read: a fast upload needs fewer reads and fewer wake-ups.
constexpr size_t kDataReadBuffer = 256 * 1024;

// The free function is a template argument, not a stored pointer, so the deleter is empty and the
// owning pointers stay as small as raw ones.
template <typename T, void (*Free)(T *)>
struct Deleter {
    void operator()(T *p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

// The oldest error of this thread's OpenSSL queue as text; the queue is emptied.
std::string opensslError(const char *what)
{
    std::string text = what;
    const unsigned long code = ERR_get_error();
    if (code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += ": ";
        text += buffer;
    }
    ERR_clear_error();
    return text;
}

// The certificate is passed as both issuer and subject because it signs itself. The "hash" value
// is computed from the subject's public key, so the key must be set before this is called.
// X509_add_ext() stores a copy, which is why ext still frees its own.
bool addExtension(X509 *cert, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

X509Ptr makeCertificate(EVP_PKEY *key, const std::string &commonName)
{
    // Version numbers count from zero: 2 means X.509 v3, the version that allows extensions.
    X509Ptr cert(X509_new());
    if (!cert || X509_set_version(cert.get(), 2) != 1)
        return {};
    // A random positive serial of 127 bits, so that two generated certificates never share one.
    BnPtr serial(BN_new());
    if (!serial || BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1
        || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())))
        return {};
    // From a day back, so that a clock a little behind still accepts it.
    if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600)
        || !X509_time_adj_ex(X509_getm_notAfter(cert.get()), static_cast<int>(kValidDays), 0, nullptr))
        return {};
    // Points into the certificate, so it is edited in place and must not be freed.
    X509_NAME *name = X509_get_subject_name(cert.get());
    const auto *cn = reinterpret_cast<const unsigned char *>(commonName.c_str());
    const auto *org = reinterpret_cast<const unsigned char *>("filehub");
    // The first -1 lets OpenSSL measure the string. It limits a common name to 64 characters, so a
    // longer one makes the generation fail here. Using the same name as issuer marks the
    // certificate as self-signed.
    if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, org, -1, -1, 0) != 1
        || X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, cn, -1, -1, 0) != 1
        || X509_set_issuer_name(cert.get(), name) != 1 || X509_set_pubkey(cert.get(), key) != 1)
        return {};
    // Clients match the host against this alternative name; current ones no longer look at the
    // common name.
    const std::string altName = "DNS:" + commonName;
    if (!addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE")
        || !addExtension(cert.get(), NID_key_usage, "critical,digitalSignature")
        || !addExtension(cert.get(), NID_ext_key_usage, "serverAuth")
        || !addExtension(cert.get(), NID_subject_key_identifier, "hash")
        || !addExtension(cert.get(), NID_subject_alt_name, altName.c_str()))
        return {};
    // Signing comes last because the signature covers all fields and extensions; a change after it
    // would make the certificate invalid.
    if (X509_sign(cert.get(), key, EVP_sha256()) <= 0)
        return {};
    return cert;
}

// Writes text to path through a temporary file beside it (mode 0600, flushed, renamed).
bool writePrivateFile(const std::string &path, const std::string &text, std::string &error)
{
    const std::string temp = path + ".tmp" + std::to_string(getpid());
    // O_EXCL makes a leftover file of the same name an error instead of reusing it with whatever
    // mode and content it has. The mode is given at creation, so the key is at no moment readable
    // by others.
    UniqueFd fd(retryEintr([&] { return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600); }));
    if (!fd) {
        error = "cannot create " + temp + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = retryEintr([&] { return ::write(fd.get(), text.data() + done, text.size() - done); });
        if (n <= 0) {
            // The message is built before unlink(), which may overwrite errno.
            error = "cannot write " + temp + ": " + std::strerror(errno);
            ::unlink(temp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // release() hands the descriptor to close(), so that fd does not close it a second time. If
    // fsync() fails, release() is not reached and fd still does the closing.
    if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
        error = "cannot write " + temp + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    // Never replaces a file that appeared meanwhile: a certificate is not to be lost.
    if (::link(temp.c_str(), path.c_str()) != 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    ::unlink(temp.c_str());
    const size_t slash = path.rfind('/');
    // "/etc/a.pem" gives "/etc", "/a.pem" gives "/" and "a.pem" gives ".". Flushing the directory
    // makes the new name survive a power loss; a failure there is ignored, since the file is
    // already complete and in place.
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd)
        ::fsync(dirFd.get());
    return true;
}

// Hashes the encoded certificate with SHA-256 and writes it as upper-case hex pairs with colons:
// the byte 0xA7 becomes "A7", and 32 bytes give 95 characters. The result is empty if there is no
// certificate or the digest fails.
std::string fingerprintOf(X509 *cert)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!cert || X509_digest(cert, EVP_sha256(), md, &len) != 1)
        return {};
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < len; ++i) {
        if (i)
            text += ':';
        text += hex[md[i] >> 4];
        text += hex[md[i] & 15];
    }
    return text;
}

std::string hostName()
{
    // The buffer is zeroed and its last byte is withheld from gethostname(), so the name is
    // terminated even if the call does not do it.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || !name[0])
        return "filehub";
    return name;
}

// OpenSSL without its clean-up at exit: the system takes the memory back anyway, and
// OpenSSL 3.0's tear-down of its decoder caches now and then leaves a few pieces
// unreferenced, which leak checkers then report. Must come before any other OpenSSL call.
void initOpenSsl()
{
    // A local static is initialised once, even when several threads arrive together, so calling
    // this repeatedly costs next to nothing.
    static const bool done = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    (void)done;
}

// Where an SSL object keeps its TlsChannel.
int channelIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

std::string ownerOf(SSL_SESSION *session)
{
    void *data = nullptr;
    size_t size = 0;
    if (!session || SSL_SESSION_get0_ticket_appdata(session, &data, &size) != 1 || !data)
        return {};
    return std::string(static_cast<const char *>(data), size);
}

} // namespace

// Tickets are taken as OpenSSL decrypted them; the owner they name is noted before
// the new tickets of this handshake (which name this connection) replace the session.
SSL_TICKET_RETURN decryptTicket(SSL *ssl, SSL_SESSION *session, const unsigned char *, size_t,
                                SSL_TICKET_STATUS status, void *)
{
    auto *channel = static_cast<TlsChannel *>(SSL_get_ex_data(ssl, channelIndex()));
    if (channel && (status == SSL_TICKET_SUCCESS || status == SSL_TICKET_SUCCESS_RENEW))
        channel->m_resumedOwner = ownerOf(session);
    switch (status) {
    case SSL_TICKET_SUCCESS: return SSL_TICKET_RETURN_USE;
    case SSL_TICKET_SUCCESS_RENEW: return SSL_TICKET_RETURN_USE_RENEW;
    case SSL_TICKET_EMPTY:
    case SSL_TICKET_NO_DECRYPT: return SSL_TICKET_RETURN_IGNORE_RENEW;
    default: return SSL_TICKET_RETURN_IGNORE;
    }
}

namespace {

// Every session a control connection makes names that connection: a data connection
// of another client (another host, another account) can resume it at the TLS level,
// and is then refused because the name is not one of its own control connections.
void markOwner(SSL *ssl, const std::string &owner)
{
    SSL_SESSION *session = SSL_get0_session(ssl);
    if (session && !owner.empty())
        SSL_SESSION_set1_ticket_appdata(session, owner.data(), owner.size());
}

// One server-wide session context: a data connection may resume the session of any
// control connection (as clients with several connections do); whose session it was
// is checked afterwards (TlsChannel::resumedOwner).
const std::string &serverSessionContext()
{
    static const std::string context = newTlsSessionContext();
    return context;
}

} // namespace

// A new ticket names this connection. Not on a resumed TLS 1.2 handshake: its session
// may be the one in the server's cache, shared with other connections; its tickets keep
// the owner they had (TLS 1.3 tickets are always made from a copy of their own).
int generateTicket(SSL *ssl, void *)
{
    const auto *channel = static_cast<const TlsChannel *>(SSL_get_ex_data(ssl, channelIndex()));
    if (channel && (!SSL_session_reused(ssl) || SSL_version(ssl) >= TLS1_3_VERSION))
        markOwner(ssl, channel->m_owner);
    return 1;
}

std::string tlsCertificatePath(const std::string &configDir) { return configDir + "/" + kCertificateName; }

// Makes a P-256 key and its certificate, encodes both in memory and writes them in one go, so path
// never holds one without the other. On failure error is filled and false returned; an existing
// file at path also counts as failure.
bool generateCertificate(const std::string &path, const std::string &commonName, std::string &error)
{
    initOpenSsl();
    ERR_clear_error();
    PkeyPtr key(EVP_EC_gen("P-256"));
    if (!key) {
        error = opensslError("key generation failed");
        return false;
    }
    X509Ptr cert = makeCertificate(key.get(), commonName);
    if (!cert) {
        error = opensslError("certificate generation failed");
        return false;
    }
    BioPtr bio(BIO_new(BIO_s_mem()));
    // No cipher is given, so the key is stored unencrypted and can be loaded without a passphrase;
    // the file's mode is what protects it.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1
        || PEM_write_bio_X509(bio.get(), cert.get()) != 1) {
        error = opensslError("certificate encoding failed");
        return false;
    }
    char *data = nullptr;
    // data points into the BIO's own buffer and is valid only as long as bio, hence the copy into
    // text.
    const long size = BIO_get_mem_data(bio.get(), &data);
    std::string text(data, static_cast<size_t>(size));
    const bool ok = writePrivateFile(path, text, error);
    // Wipes the copy of the private key whether or not the write succeeded. Unlike a plain
    // memset(), this call is not optimised away.
    OPENSSL_cleanse(text.data(), text.size());
    return ok;
}

// Each SSL made by SSL_new() holds its own reference, so open channels keep the SSL_CTX alive
// beyond this object.
TlsContext::~TlsContext() { SSL_CTX_free(m_ctx); }

std::unique_ptr<TlsContext> TlsContext::load(const std::string &path, TlsVersions versions, std::string &error)
{
    initOpenSsl();
    std::unique_ptr<TlsContext> context(new TlsContext);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        if (!generateCertificate(path, hostName(), error))
            return nullptr;
        context->m_generated = true;
    }
    ERR_clear_error();
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) {
        error = opensslError("TLS set-up failed");
        return nullptr;
    }
    context->m_ctx = ctx;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (versions == TlsVersions::UpTo12)
        SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    // No client-started renegotiation; a peer closing without close_notify ends its
    // data as a plain connection would (what vsftpd does by default).
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_IGNORE_UNEXPECTED_EOF
                                 | SSL_OP_NO_COMPRESSION);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // The usual suites, AES-128-GCM first: as strong as a transfer needs, and cheaper for
    // both ends (the appliance's CPU and the client's) than AES-256.
    SSL_CTX_set_ciphersuites(ctx, "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256");
    SSL_CTX_set_cipher_list(ctx, "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:DEFAULT");
    // Key exchange: X25519 first whatever the system's OpenSSL configuration prefers; a
    // generic P-384 exchange costs the server thread about ten times as much.
    SSL_CTX_set1_groups_list(ctx, "X25519:P-256:P-384:P-521");
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_SERVER);
    const std::string &sid = serverSessionContext();
    SSL_CTX_set_session_id_context(ctx, reinterpret_cast<const unsigned char *>(sid.data()),
                                   static_cast<unsigned int>(sid.size()));
    SSL_CTX_set_session_ticket_cb(ctx, generateTicket, decryptTicket, nullptr);
    if (SSL_CTX_use_certificate_chain_file(ctx, path.c_str()) != 1) {
        error = opensslError(("no certificate in " + path).c_str());
        return nullptr;
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, path.c_str(), SSL_FILETYPE_PEM) != 1) {
        error = opensslError(("no private key in " + path).c_str());
        return nullptr;
    }
    if (SSL_CTX_check_private_key(ctx) != 1) {
        error = opensslError(("the key in " + path + " does not belong to its certificate").c_str());
        return nullptr;
    }
    context->m_fingerprint = fingerprintOf(SSL_CTX_get0_certificate(ctx));
    return context;
}

// Returns 16 raw bytes, within OpenSSL's limit of 32 for a session id context. They may contain
// zeros, so the string is built with an explicit length.
std::string newTlsSessionContext()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // Unique per process still: the address of a fresh object and the time.
        const auto stamp = nowMs();
        std::memcpy(bytes, &stamp, sizeof stamp);
        const auto *self = &stamp;
        std::memcpy(bytes + 8, &self, sizeof self);
    }
    return std::string(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

TlsChannel::TlsChannel(const TlsContext &context, int fd, std::string_view owner, bool dataChannel)
    : m_owner(owner)
{
    ERR_clear_error();
    m_ssl = SSL_new(context.get());
    if (!m_ssl) {
        m_error = opensslError("TLS set-up failed");
        return;
    }
    if (SSL_set_fd(m_ssl, fd) != 1 || SSL_set_ex_data(m_ssl, channelIndex(), this) != 1) {
        m_error = opensslError("TLS set-up failed");
        SSL_free(m_ssl);
        m_ssl = nullptr;
        return;
    }
    if (dataChannel) {
        SSL_set_num_tickets(m_ssl, 0);
        SSL_set_read_ahead(m_ssl, 1);
        SSL_set_default_read_buffer_len(m_ssl, kDataReadBuffer);
    }
    SSL_set_accept_state(m_ssl);
}

TlsChannel::~TlsChannel() { SSL_free(m_ssl); }

// Must directly follow the failed call on the same thread, because SSL_get_error() also looks at
// the error queue. Waiting and an orderly close leave m_error untouched.
TlsChannel::Status TlsChannel::fromError(int result, const char *what)
{
    const int code = SSL_get_error(m_ssl, result);
    switch (code) {
    case SSL_ERROR_WANT_READ: return Status::WantRead;
    case SSL_ERROR_WANT_WRITE: return Status::WantWrite;
    case SSL_ERROR_ZERO_RETURN: ERR_clear_error(); return Status::Closed;
    case SSL_ERROR_SYSCALL:
        // An empty queue means the socket itself failed or ended. With errno set, for instance
        // ECONNRESET, the status is Failed; with errno 0 the peer just went away and it is Closed.
        // This works only because callers set errno to 0 first. A filled queue is handled as a TLS
        // error below.
        if (ERR_peek_error() == 0) {
            m_error = std::string(what) + ": " + (errno ? std::strerror(errno) : "connection closed");
            return errno ? Status::Failed : Status::Closed;
        }
        [[fallthrough]];
    default: m_error = opensslError(what); return Status::Failed;
    }
}

TlsChannel::Status TlsChannel::handshake()
{
    if (!m_ssl)
        return Status::Failed;
    if (m_handshakeDone)
        return Status::Ok;
    ERR_clear_error();
    errno = 0;
    const int r = SSL_do_handshake(m_ssl);
    if (r == 1) {
        m_handshakeDone = true;
        if (!SSL_session_reused(m_ssl))
            markOwner(m_ssl, m_owner);   // a new session, resumed later by its ID
        else if (m_resumedOwner.empty())
            m_resumedOwner = ownerOf(SSL_get0_session(m_ssl));   // resumed by its ID, no ticket
        return Status::Ok;
    }
    const Status status = fromError(r, "TLS handshake failed");
    return status == Status::Closed ? Status::Failed : status;
}

// One SSL_read_ex or SSL_write_ex: the bytes moved, or -1 with the status (0 for a read
// that met the peer's close_notify).
template <typename Op>
ssize_t TlsChannel::step(Op op, const char *what, Status &status)
{
    if (!m_ssl) {
        status = Status::Failed;
        return -1;
    }
    ERR_clear_error();
    errno = 0;
    size_t moved = 0;
    const int r = op(&moved);
    if (r == 1) {
        status = Status::Ok;
        return static_cast<ssize_t>(moved);
    }
    // A read that finds no data yet gives WantRead and -1; one that meets the end of the peer's
    // data gives Closed and 0.
    status = fromError(r, what);
    return status == Status::Closed ? 0 : -1;
}

ssize_t TlsChannel::read(char *data, size_t size, Status &status)
{
    return step([&](size_t *got) { return SSL_read_ex(m_ssl, data, size, got); }, "TLS read failed", status);
}

// May accept less than size: of 64 KiB perhaps only the first record of 16384 bytes, and the
// caller sends the rest. After WantRead or WantWrite the same bytes must be offered again.
ssize_t TlsChannel::write(const char *data, size_t size, Status &status)
{
    const ssize_t n = step([&](size_t *done) { return SSL_write_ex(m_ssl, data, size, done); }, "TLS write failed", status);
    if (n == 0) {
        status = Status::Failed;   // nothing more can be sent once the peer has closed
        return -1;
    }
    return n;
}

TlsChannel::Status TlsChannel::shutdown()
{
    // Before the handshake is complete there is no TLS session to close, and SSL_shutdown() would
    // report an error.
    if (!m_ssl || !m_handshakeDone)
        return Status::Ok;
    ERR_clear_error();
    errno = 0;
    const int r = SSL_shutdown(m_ssl);
    if (r >= 0)
        return Status::Ok;   // 0: our close_notify is out, the peer's is not awaited
    const Status status = fromError(r, "TLS close failed");
    // A peer that is already gone needs no close_notify, so the close counts as done. WantRead and
    // WantWrite are passed on, and the caller has to call again.
    return status == Status::Closed ? Status::Ok : status;
}

// Decrypted bytes only: a partial record also counts for SSL_has_pending, and waiting on
// it without poll would spin until the rest arrives.
bool TlsChannel::hasBufferedInput() const { return m_ssl && SSL_pending(m_ssl) > 0; }

bool TlsChannel::sessionReused() const { return m_ssl && SSL_session_reused(m_ssl) == 1; }

std::string TlsChannel::resumedOwner() const { return m_handshakeDone && sessionReused() ? m_resumedOwner : std::string(); }

// Gives a name such as "TLSv1.3", or an empty string if the set-up failed.
std::string TlsChannel::protocol() const { return m_ssl ? SSL_get_version(m_ssl) : ""; }

} // namespace oruftpd

// The server's certificate and the non-blocking TLS channel, against OpenSSL's own client.
#include "tls.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace oruftpd;

namespace {

// A TLS client on one end of a socket pair, our channel on the other.
struct Pair {
    // The constructor returns early if no socket pair can be made. The destructor then meets these
    // defaults: OpenSSL's free functions accept null, and closing -1 merely fails.
    int server = -1;
    int client = -1;
    SSL_CTX *clientCtx = nullptr;
    SSL *ssl = nullptr;
    std::unique_ptr<TlsChannel> channel;

    // A non-null resume makes the client offer that session in its handshake. Tests of resumption
    // pass an empty sessionContext, so an owner reported later can only come from the session.
    Pair(const TlsContext &context, std::string_view sessionContext, bool data, SSL_SESSION *resume = nullptr)
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
            return;
        server = fds[0];
        client = fds[1];
        clientCtx = SSL_CTX_new(TLS_client_method());
        // The client context loads no trusted roots, so checking the server's certificate would
        // end the handshake.
        SSL_CTX_set_verify(clientCtx, SSL_VERIFY_NONE, nullptr);
        ssl = SSL_new(clientCtx);
        SSL_set_fd(ssl, client);
        if (resume)
            SSL_set_session(ssl, resume);
        // SSL_do_handshake needs to know its side first. The session to resume is set before this,
        // as it goes out in the client's first message.
        SSL_set_connect_state(ssl);
        channel = std::make_unique<TlsChannel>(context, server, sessionContext, data);
    }
    ~Pair()
    {
        // A client that leaves without close_notify makes its session unusable for resumption.
        if (ssl && SSL_is_init_finished(ssl))
            SSL_shutdown(ssl);
        // OpenSSL keeps its error queue per thread and SSL_get_error consults it, so leftovers
        // from this pair could spoil the result of the next one.
        ERR_clear_error();
        // The channel goes before its descriptor is closed, as it works on that socket; likewise
        // the client's SSL is freed before its own.
        channel.reset();
        SSL_free(ssl);
        SSL_CTX_free(clientCtx);
        close(server);
        close(client);
    }

    // Steps both ends until the handshake is done on both; bounded, each wait on a socket.
    bool handshake()
    {
        bool clientDone = false;
        // Both ends run on this one thread, so neither may block: each round gives both a turn.
        // The limit is 200 rounds with at most a second of waiting in each.
        for (int round = 0; round < 200; ++round) {
            const TlsChannel::Status status = channel->handshake();
            if (status == TlsChannel::Status::Failed)
                return false;
            if (!clientDone) {
                const int r = SSL_do_handshake(ssl);
                clientDone = r == 1;
                // Wanting to read or write only means that the other end has to move first; any
                // other error ends the attempt.
                if (r <= 0) {
                    const int e = SSL_get_error(ssl, r);
                    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
                        return false;
                }
            }
            // The two ends may finish in different rounds: in TLS 1.3 the client is done once it
            // has sent its last message, which the server has yet to read.
            if (clientDone && status == TlsChannel::Status::Ok)
                return true;
            // Only readability is awaited, on both sockets at once. If nothing arrives the wait
            // runs out after a second and the next round tries again.
            pollfd fds[2] = {{server, POLLIN, 0}, {client, POLLIN, 0}};
            poll(fds, 2, 1000);
        }
        return false;
    }

    // The client reads whatever the server sent so far (session tickets included).
    std::string clientRead()
    {
        std::string got;
        char buffer[4096];
        for (int i = 0; i < 50; ++i) {
            // SSL_read handles session tickets internally and hands out application data only, so
            // it can take in tickets and still report that it wants more to read.
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n > 0) {
                got.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (SSL_get_error(ssl, n) != SSL_ERROR_WANT_READ)
                break;
            pollfd p{client, POLLIN, 0};
            // Silence for 200 ms counts as the end of what the server sent, so a call that
            // succeeds takes at least that long while the connection stays open.
            if (poll(&p, 1, 200) <= 0)
                break;
        }
        ERR_clear_error();
        return got;
    }
};

} // namespace

// Each test makes its own certificate in a temporary folder, so none depends on the order they run
// in. Most drive a Pair: handshake first, then data, then a look at what the channel reports about
// the session.
class tst_Tls : public QObject {
    Q_OBJECT
private slots:
    void generatedOnceAndKept();
    void unusableFileIsLeftAlone_data();
    void unusableFileIsLeftAlone();
    void channelMovesData();
    void resumptionIsTiedToTheControlConnection_data();
    void resumptionIsTiedToTheControlConnection();
    void handshakeFailureIsReported();
};

void tst_Tls::generatedOnceAndKept()
{
    QTemporaryDir dir;
    const std::string path = tlsCertificatePath(dir.path().toStdString());
    std::string error;
    // The folder is empty, so this load has to create the certificate file and say so through
    // generated().
    const auto first = TlsContext::load(path, TlsVersions::UpTo13, error);
    QVERIFY2(first, error.c_str());
    QVERIFY(first->generated());
    struct stat st;
    QCOMPARE(stat(path.c_str(), &st), 0);
    // The file holds the private key as well, so only its owner may read or write it.
    QCOMPARE(st.st_mode & 0777, 0600u);
    // 32 bytes as upper-case hex pairs joined by ":".
    QCOMPARE(first->fingerprint().size(), size_t(32 * 3 - 1));
    QVERIFY(QByteArray::fromStdString(first->fingerprint()).contains(':'));
    QCOMPARE(QString::fromStdString(first->fingerprint()).toUpper(), QString::fromStdString(first->fingerprint()));

    // The second load must read the existing file: an equal fingerprint shows that the certificate
    // was kept, not made anew.
    const auto second = TlsContext::load(path, TlsVersions::UpTo13, error);
    QVERIFY2(second, error.c_str());
    QVERIFY(!second->generated());
    QCOMPARE(second->fingerprint(), first->fingerprint());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);   // no temporary file left
}

void tst_Tls::unusableFileIsLeftAlone_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("garbage") << QByteArray("not a certificate\n");
    QTemporaryDir other;
    std::string error;
    // A certificate without its key (as if the key had been removed by hand).
    const std::string path = tlsCertificatePath(other.path().toStdString());
    QVERIFY(generateCertificate(path, "elsewhere", error));
    QFile f(QString::fromStdString(path));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray pem = f.readAll();
    // The slice starts at the certificate's marker, so the row lacks the key only as long as the
    // generated file puts the key first. The bytes are copied out, so the row outlives the
    // temporary folder.
    QTest::newRow("certificate only") << pem.mid(pem.indexOf("-----BEGIN CERTIFICATE-----"));
}

void tst_Tls::unusableFileIsLeftAlone()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const std::string path = tlsCertificatePath(dir.path().toStdString());
    QFile f(QString::fromStdString(path));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    std::string error;
    // A file that exists but can't be used must give an error. Generating happens only when there
    // is no file, so even an empty one counts as present.
    QVERIFY(!TlsContext::load(path, TlsVersions::UpTo13, error));
    QVERIFY(!error.empty());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), content);   // never replaced: it may be the operator's own
}

void tst_Tls::channelMovesData()
{
    QTemporaryDir dir;
    std::string error;
    const auto context = TlsContext::load(tlsCertificatePath(dir.path().toStdString()), TlsVersions::UpTo13, error);
    QVERIFY2(context, error.c_str());
    Pair pair(*context, newTlsSessionContext(), true);
    QVERIFY(pair.channel->valid());
    QVERIFY(pair.handshake());
    QVERIFY(!pair.channel->sessionReused());

    // Server to client: more than the socket buffer holds, so writes hit WantWrite.
    const std::string payload(3 * 1024 * 1024 + 17, 'x');
    size_t sent = 0;
    std::string received;
    // One thread plays both ends: the server writes what fits, then the client reads to make room.
    // Writing the whole payload first would never finish, as nobody would drain the socket.
    for (int round = 0; round < 10000 && (sent < payload.size() || received.size() < payload.size()); ++round) {
        if (sent < payload.size()) {
            TlsChannel::Status status;
            // After WantWrite sent is unchanged, so the next round repeats the call with the same
            // pointer and length, as OpenSSL by default requires of a retried write.
            const ssize_t n = pair.channel->write(payload.data() + sent, payload.size() - sent, status);
            if (n > 0)
                sent += static_cast<size_t>(n);
            else
                QVERIFY(status == TlsChannel::Status::WantWrite || status == TlsChannel::Status::WantRead);
        }
        char buffer[65536];
        // One SSL_read returns at most one record, 16384 bytes, whatever the buffer size. The
        // 3145745 bytes thus take at least 193 reads, well within the 10000 rounds.
        const int n = SSL_read(pair.ssl, buffer, sizeof buffer);
        if (n > 0)
            received.append(buffer, static_cast<size_t>(n));
    }
    // The sizes are compared first, so a short transfer shows up as two numbers; the contents are
    // then checked without printing 3 MB.
    QCOMPARE(received.size(), payload.size());
    QVERIFY(received == payload);

    // Client to server, then close_notify: the channel reports the end as Closed.
    QCOMPARE(SSL_write(pair.ssl, "hello", 5), 5);
    // This sends close_notify and doesn't wait for the answer; the channel must still deliver the
    // five bytes queued before it.
    SSL_shutdown(pair.ssl);
    std::string got;
    TlsChannel::Status status = TlsChannel::Status::WantRead;
    for (int round = 0; round < 100 && status != TlsChannel::Status::Closed; ++round) {
        char buffer[64];
        const ssize_t n = pair.channel->read(buffer, sizeof buffer, status);
        if (n > 0)
            got.append(buffer, static_cast<size_t>(n));
        else if (status == TlsChannel::Status::WantRead) {
            pollfd p{pair.server, POLLIN, 0};
            poll(&p, 1, 1000);
        }
    }
    QCOMPARE(got, std::string("hello"));
    QCOMPARE(status, TlsChannel::Status::Closed);
    // The client's close_notify has already been read, so sending our own completes the shutdown
    // at once.
    QCOMPARE(pair.channel->shutdown(), TlsChannel::Status::Ok);
}

void tst_Tls::resumptionIsTiedToTheControlConnection_data()
{
    QTest::addColumn<int>("versions");
    QTest::addColumn<QByteArray>("protocol");
    // Both versions are covered because they hand out sessions differently: TLS 1.3 sends tickets
    // after the handshake, TLS 1.2 settles the session during it.
    QTest::newRow("TLS 1.3") << int(TlsVersions::UpTo13) << QByteArray("TLSv1.3");
    QTest::newRow("up to TLS 1.2") << int(TlsVersions::UpTo12) << QByteArray("TLSv1.2");
}

void tst_Tls::resumptionIsTiedToTheControlConnection()
{
    QFETCH(int, versions);
    QFETCH(QByteArray, protocol);
    QTemporaryDir dir;
    std::string error;
    const auto context = TlsContext::load(tlsCertificatePath(dir.path().toStdString()), TlsVersions(versions), error);
    QVERIFY2(context, error.c_str());
    const std::string control = newTlsSessionContext();
    SSL_SESSION *session = nullptr;
    {
        Pair ctrl(*context, control, false);
        QVERIFY(ctrl.handshake());
        // The control channel sends session tickets; the client picks them up on its next read.
        TlsChannel::Status status;
        QCOMPARE(ctrl.channel->write("220 x\r\n", 7, status), ssize_t(7));
        QCOMPARE(ctrl.clientRead(), std::string("220 x\r\n"));
        // The get1 call takes a reference of its own, so the session outlives this Pair and has to
        // be freed at the end. It comes after clientRead because a TLS 1.3 session can't be
        // resumed until its ticket has been read.
        session = SSL_get1_session(ctrl.ssl);
        QVERIFY(session);
        QVERIFY(SSL_SESSION_is_resumable(session));
    }
    // Three rounds show that one use doesn't spend the session, as a client may open many data
    // connections with it.
    for (int transfer = 0; transfer < 3; ++transfer) {
        // Every data connection of the control connection resumes the same session.
        Pair data(*context, std::string(), true, session);
        QVERIFY(data.handshake());
        QVERIFY(data.channel->sessionReused());
        // This Pair was given an empty session context, so the name of the control connection must
        // have travelled inside the resumed session.
        QCOMPARE(data.channel->resumedOwner(), control);
        QCOMPARE(QByteArray::fromStdString(data.channel->protocol()), protocol);
    }
    {
        // Another control connection's session tells that it is that connection's: the
        // server takes it only from the same account and host.
        const std::string otherOwner = newTlsSessionContext();
        SSL_SESSION *other = nullptr;
        {
            Pair ctrl(*context, otherOwner, false);
            QVERIFY(ctrl.handshake());
            TlsChannel::Status status;
            QCOMPARE(ctrl.channel->write("220 x\r\n", 7, status), ssize_t(7));
            QCOMPARE(ctrl.clientRead(), std::string("220 x\r\n"));
            other = SSL_get1_session(ctrl.ssl);
            QVERIFY(other);
        }
        Pair data(*context, std::string(), true, other);
        QVERIFY(data.handshake());
        // The channel itself accepts the foreign session; it only reports the owner, and the
        // decision is left to its caller.
        QVERIFY(data.channel->sessionReused());
        QCOMPARE(data.channel->resumedOwner(), otherOwner);
        QVERIFY(data.channel->resumedOwner() != control);
        // The client's SSL in data is still alive here but holds its own reference, so dropping
        // ours doesn't pull the session from under it.
        SSL_SESSION_free(other);
    }
    {
        Pair fresh(*context, std::string(), true);
        QVERIFY(fresh.handshake());
        QVERIFY(!fresh.channel->sessionReused());
        // A full handshake has no earlier owner, so an empty string tells a caller that nothing
        // was resumed.
        QVERIFY(fresh.channel->resumedOwner().empty());
    }
    SSL_SESSION_free(session);
}

void tst_Tls::handshakeFailureIsReported()
{
    QTemporaryDir dir;
    std::string error;
    const auto context = TlsContext::load(tlsCertificatePath(dir.path().toStdString()), TlsVersions::UpTo13, error);
    QVERIFY2(context, error.c_str());
    int fds[2];
    QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    TlsChannel channel(*context, fds[0], newTlsSessionContext(), false);
    // Nothing has arrived yet, so the first call must return at once and ask for input instead of
    // blocking or failing.
    QCOMPARE(channel.handshake(), TlsChannel::Status::WantRead);
    const char plain[] = "USER bob\r\n";   // a client that never started TLS
    // The size less one leaves out the terminating zero, so exactly the ten bytes of the command
    // line go out.
    QCOMPARE(write(fds[1], plain, sizeof plain - 1), ssize_t(sizeof plain - 1));
    // The first byte of a TLS record is its type, and the letter U is none, so the handshake fails
    // for good instead of waiting for more.
    QCOMPARE(channel.handshake(), TlsChannel::Status::Failed);
    QVERIFY(!channel.error().empty());
    QVERIFY(!channel.handshakeDone());
    close(fds[0]);
    close(fds[1]);
}

// This main creates a QCoreApplication, so no display is needed to run the tests.
QTEST_GUILESS_MAIN(tst_Tls)
#include "tst_tls.moc"

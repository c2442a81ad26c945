// Explicit TLS of the client engine: listings and transfers through TLS (passive and
// active) against oruftpd (TLS required with session reuse, and TLS allowed) and
// pyftpdlib's TLS_FTPHandler; trust on first use of the server certificate; a server
// without TLS in the clear.
#include "client_handler.h"
#include "ftptestserver.h"
#include "ftptransfer.h"
#include "knownservers.h"
#include "session.h"
#include "tlslink.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

using namespace oruftp;

// A fingerprint remembered for a server that shows another certificate, or none.
static const QByteArray kRememberedElsewhere = "AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:"
                                               "AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99";

class tst_Tls : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void knownServersFile_data();
    void knownServersFile();
    void roundTrip_data();
    void roundTrip();
    void transferService_data();
    void transferService();
    void trustOnFirstUse();
    void changedCertificateRefused();
    void plainServer();
    void tlsTakenAwayRefused();
    void closedPeerIsAnErrorNotASignal();

private:
    struct Server {
        TestServer *server;
        QString root;
    };
    Server serverNamed(const QString &name);
    std::unique_ptr<Session> openSession(quint16 port, bool passive);
    QString freshDir(const QString &name);
    void setKnown(const QByteArray &text);
    void transferRefusedAtOnce(quint16 port, const QByteArray &remembered);

    QTemporaryDir m_tmp;
    QString m_known;
    TestServer m_oruRequired, m_oruAllowed, m_pyTls, m_pyPlain, m_fake;
    QString m_oruRequiredRoot, m_oruAllowedRoot, m_pyRoot, m_pyPlainRoot, m_fakeRoot;
    QString m_pem;
    std::unique_ptr<TraceCapture> m_trace;
    QRecursiveMutex m_mutex;
    int m_dirs = 0;
};

void tst_Tls::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_known = m_tmp.filePath(QStringLiteral("KnownServers.txt"));
    KnownServers::setDefaultFile(m_known);

    m_oruRequiredRoot = m_tmp.filePath(QStringLiteral("oru-required"));
    m_oruAllowedRoot = m_tmp.filePath(QStringLiteral("oru-allowed"));
    m_pyRoot = m_tmp.filePath(QStringLiteral("py-root"));
    m_pyPlainRoot = m_tmp.filePath(QStringLiteral("py-plain-root"));
    m_fakeRoot = m_tmp.filePath(QStringLiteral("fake-root"));
    for (const QString &dir : {m_oruRequiredRoot, m_oruAllowedRoot, m_pyRoot, m_pyPlainRoot, m_fakeRoot,
                               m_tmp.filePath(QStringLiteral("conf-required")),
                               m_tmp.filePath(QStringLiteral("conf-allowed"))})
        QVERIFY(QDir().mkpath(dir));

    QVERIFY2(startOruFtpd(m_oruRequired, m_tmp.filePath(QStringLiteral("conf-required")), m_oruRequiredRoot,
                          QStringLiteral("user"), QStringLiteral("secret"), "TLS=REQUIRED\nTLS-SESSION-REUSE=REQUIRED\n"),
             m_oruRequired.errors());
    QVERIFY2(startOruFtpd(m_oruAllowed, m_tmp.filePath(QStringLiteral("conf-allowed")), m_oruAllowedRoot,
                          QStringLiteral("user"), QStringLiteral("secret"), "TLS=ALLOWED\n"),
             m_oruAllowed.errors());

    // A self-signed certificate for pyftpdlib, made for this run.
    m_pem = m_tmp.filePath(QStringLiteral("pyftpd.pem"));
    const QString &pem = m_pem;
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                   QStringLiteral("-keyout"), pem, QStringLiteral("-out"), pem + ".crt"});
    QVERIFY(openssl.waitForFinished(30000));
    QCOMPARE(openssl.exitCode(), 0);
    {
        QFile key(pem);
        QVERIFY(key.open(QIODevice::Append));
        key.write(readFile(pem + ".crt"));
    }
    QVERIFY2(m_pyTls.start(QStringLiteral(FILEHUB_PYTHON3),
                           {QStringLiteral(FILEHUB_PYFTPD), m_pyRoot, QStringLiteral("user"), QStringLiteral("secret"),
                            QStringLiteral("--tls-cert"), pem, QStringLiteral("--auth-failed-delay"), QStringLiteral("0")}),
             m_pyTls.errors());
    QVERIFY2(startPyFtpd(m_pyPlain, m_pyPlainRoot, QStringLiteral("user"), QStringLiteral("secret")),
             m_pyPlain.errors());
    QVERIFY(m_fake.start(QStringLiteral(FILEHUB_PYTHON3),
                         {QStringLiteral(FILEHUB_CLIENT_TEST_DIR "/fake_ftpd.py"), QStringLiteral("norename"),
                          m_fakeRoot}));
}

void tst_Tls::init()
{
    m_trace = std::make_unique<TraceCapture>();
}

void tst_Tls::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning().noquote() << "client trace:\n" << QString::fromUtf8(m_trace->text());
    m_trace.reset();
}

tst_Tls::Server tst_Tls::serverNamed(const QString &name)
{
    if (name == QLatin1String("oruftpd required"))
        return {&m_oruRequired, m_oruRequiredRoot};
    if (name == QLatin1String("oruftpd allowed"))
        return {&m_oruAllowed, m_oruAllowedRoot};
    if (name == QLatin1String("pyftpdlib"))
        return {&m_pyTls, m_pyRoot};
    if (name == QLatin1String("pyftpdlib plain"))
        return {&m_pyPlain, m_pyPlainRoot};
    return {&m_fake, m_fakeRoot};
}

std::unique_ptr<Session> tst_Tls::openSession(quint16 port, bool passive)
{
    auto session = std::make_unique<Session>();
    session->setOutput(m_trace->file());
    session->setTimeouts(testTimeouts());
    session->setPassive(passive);
    session->setConsoleFd(-1);
    if (session->open("127.0.0.1", port) < 0)
        return session;
    session->login("user", "secret");
    return session;
}

QString tst_Tls::freshDir(const QString &name)
{
    const QString dir = m_tmp.filePath(QStringLiteral("%1-%2").arg(name).arg(++m_dirs));
    QDir().mkpath(dir);
    return dir + '/';
}

void tst_Tls::setKnown(const QByteArray &text)
{
    QFile file(m_known);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// A download from a server the session refuses: it fails at once naming the remembered
// fingerprint, and the engine does not retry.
void tst_Tls::transferRefusedAtOnce(quint16 port, const QByteArray &remembered)
{
    TransferJob job;
    job.remotePath = "/anything.bin";
    job.localPath = QFile::encodeName(freshDir(QStringLiteral("refused")));
    Transfer transfer({"127.0.0.1", port, "user", "secret"}, job);
    transfer.setTimeouts(testTimeouts());
    transfer.setRetryDelay(50);
    transfer.setOutput(m_trace->file());
    QVERIFY(!transfer.run());
    QVERIFY2(transfer.error().contains(QString::fromLatin1(remembered)), qPrintable(transfer.error()));
    QCOMPARE(transfer.retry(), 0);
}

void tst_Tls::knownServersFile_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("empty") << QByteArray() << QByteArray("10.0.0.1:21 AA:BB\n");
    QTest::newRow("other servers kept") << QByteArray("10.0.0.2:21 CC:DD\n10.0.0.1:2121 EE\n")
                                        << QByteArray("10.0.0.2:21 CC:DD\n10.0.0.1:2121 EE\n10.0.0.1:21 AA:BB\n");
    QTest::newRow("replaced, not doubled") << QByteArray("10.0.0.1:21 11:22\r\n\n10.0.0.3:21 FF\n")
                                           << QByteArray("10.0.0.3:21 FF\n10.0.0.1:21 AA:BB\n");
}

// The file format: one "host:port FINGERPRINT" line per server; looking up a port does not
// match another port of the same host.
void tst_Tls::knownServersFile()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const QByteArray text = KnownServers::withEntry(before, "10.0.0.1:21", "AA:BB");
    QCOMPARE(text, after);
    QCOMPARE(KnownServers::lookupIn(text, "10.0.0.1:21"), QByteArray("AA:BB"));
    QCOMPARE(KnownServers::lookupIn(text, "10.0.0.1:2"), QByteArray());
}

void tst_Tls::roundTrip_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("passive");
    QTest::addColumn<bool>("tls");
    for (const char *server : {"oruftpd required", "oruftpd allowed", "pyftpdlib", "pyftpdlib plain"}) {
        const bool tls = QByteArray(server) != "pyftpdlib plain";
        QTest::addRow("%s passive", server) << QString::fromLatin1(server) << true << tls;
        QTest::addRow("%s active", server) << QString::fromLatin1(server) << false << tls;
    }
}

// Upload, listing and download byte for byte on one session; every data connection
// through TLS where the server offers it (oruftpd REQUIRED refuses one that does not
// resume the control connection's session).
void tst_Tls::roundTrip()
{
    QFETCH(QString, server);
    QFETCH(bool, passive);
    QFETCH(bool, tls);
    const Server s = serverNamed(server);
    std::unique_ptr<Session> session = openSession(s.server->port(), passive);
    QVERIFY2(session->alive() && session->loginStep() == 2, qPrintable(session->lastError()));
    QCOMPARE(session->tlsActive(), tls);
    QCOMPARE(session->protectData(), tls);

    const QByteArray name = QStringLiteral("tls-%1.bin").arg(++m_dirs).toLatin1();
    const QByteArray data = randomBytes(700 * 1024 + 17, quint32(m_dirs));
    const QString up = freshDir(QStringLiteral("up"));
    writeFile(up + name, data);
    Handler handler(*session);
    const int sock = session->socket();
    QCOMPARE(handler.do_put(sock, name, QFile::encodeName(up), m_mutex), 0);
    QCOMPARE(readFile(s.root + '/' + name), data);

    QSignalSpy chunks(&handler, &Handler::Send_Dir);
    QCOMPARE(handler.do_list(sock, m_mutex), 0);
    QString listing;
    for (const QList<QVariant> &chunk : std::as_const(chunks))
        listing += chunk.at(0).toString();
    QVERIFY2(listing.contains(QString::fromLatin1(name)), qPrintable(listing));

    const QString down = freshDir(QStringLiteral("down"));
    QCOMPARE(handler.do_get(sock, name, QFile::encodeName(down), m_mutex), 0);
    QCOMPARE(readFile(down + name), data);
    QVERIFY(session->alive());
    session->close();
}

void tst_Tls::transferService_data()
{
    QTest::addColumn<QString>("server");
    QTest::newRow("oruftpd required") << QStringLiteral("oruftpd required");
    QTest::newRow("pyftpdlib") << QStringLiteral("pyftpdlib");
}

// The remote-transfer engine (its own sessions, passive, resume-capable) through TLS.
void tst_Tls::transferService()
{
    QFETCH(QString, server);
    const Server s = serverNamed(server);
    const QString local = freshDir(QStringLiteral("service"));
    const QByteArray data = randomBytes(2 * 1024 * 1024 + 3, 77);
    writeFile(local + "big.bin", data);

    TransferJob job;
    job.direction = TransferJob::Direction::Upload;
    job.localPath = QFile::encodeName(local + "big.bin");
    job.remotePath = "/";
    Transfer upload({"127.0.0.1", s.server->port(), "user", "secret"}, job);
    upload.setTimeouts(testTimeouts());
    upload.setRetryDelay(50);
    upload.setOutput(m_trace->file());
    QVERIFY2(upload.run(), qPrintable(upload.error()));
    QCOMPARE(readFile(s.root + "/big.bin"), data);

    const QString back = freshDir(QStringLiteral("back"));
    job.direction = TransferJob::Direction::Download;
    job.remotePath = "/big.bin";
    job.localPath = QFile::encodeName(back);
    Transfer download({"127.0.0.1", s.server->port(), "user", "secret"}, job);
    download.setTimeouts(testTimeouts());
    download.setRetryDelay(50);
    download.setOutput(m_trace->file());
    QVERIFY2(download.run(), qPrintable(download.error()));
    QCOMPARE(readFile(back + "big.bin"), data);
    QCOMPARE(download.retry(), 0);
}

// The first connection stores the certificate's fingerprint and says so; the next one
// finds it and says nothing.
void tst_Tls::trustOnFirstUse()
{
    setKnown(QByteArray("127.0.0.1:1 00:11\n"));
    const quint16 port = m_oruAllowed.port();
    const QByteArray hostPort = "127.0.0.1:" + QByteArray::number(port);

    std::unique_ptr<Session> first = openSession(port, true);
    QVERIFY2(first->loginStep() == 2, qPrintable(first->lastError()));
    const QByteArray fingerprint = first->certificateFingerprint();
    QCOMPARE(fingerprint.size(), 32 * 3 - 1);  // "AB:CD:..." of 32 bytes
    QVERIFY(first->tlsNotice().contains(QString::fromLatin1(fingerprint)));
    QCOMPARE(KnownServers(m_known).lookup(hostPort), fingerprint);
    QCOMPARE(KnownServers(m_known).lookup("127.0.0.1:1"), QByteArray("00:11"));  // others kept
    // oruftpd logs the same fingerprint for the operator to compare.
    first->close();

    std::unique_ptr<Session> second = openSession(port, true);
    QVERIFY2(second->loginStep() == 2, qPrintable(second->lastError()));
    QCOMPARE(second->certificateFingerprint(), fingerprint);
    QVERIFY(second->tlsNotice().isEmpty());
    second->close();
    QCOMPARE(QDir(m_tmp.path()).entryList({QStringLiteral("KnownServers.txt*")}, QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("KnownServers.txt")});  // no temporary file left
}

// Another certificate than the remembered one: the connection fails naming both
// fingerprints, and neither the user name nor the password reaches the server.
void tst_Tls::changedCertificateRefused()
{
    // A server of its own, so that its log holds this connection alone.
    TestServer logged;
    QVERIFY(logged.start(QStringLiteral(FILEHUB_PYTHON3),
                         {QStringLiteral(FILEHUB_PYFTPD), m_pyRoot, QStringLiteral("user"), QStringLiteral("secret"),
                          QStringLiteral("--tls-cert"), m_pem, QStringLiteral("--auth-failed-delay"), QStringLiteral("0"),
                          QStringLiteral("--log-commands")}));
    const quint16 port = logged.port();
    const QByteArray hostPort = "127.0.0.1:" + QByteArray::number(port);
    const QByteArray remembered = kRememberedElsewhere;
    setKnown(hostPort + ' ' + remembered + '\n');

    auto session = std::make_unique<Session>();
    session->setOutput(m_trace->file());
    session->setTimeouts(testTimeouts());
    QCOMPARE(session->open("127.0.0.1", port), -1);
    const QString error = session->lastError();
    QVERIFY2(error.contains(QString::fromLatin1(remembered)), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("changed")), qPrintable(error));
    QVERIFY(!session->alive());
    QCOMPARE(KnownServers(m_known).lookup(hostPort), remembered);  // not overwritten

    // A login attempt on the closed session sends nothing either.
    QVERIFY(session->login("user", "secret") != 0);

    // The transfer engine gives up at once with the same words, without retrying.
    transferRefusedAtOnce(port, remembered);
    if (QTest::currentTestFailed())
        return;

    // The server saw the TLS set-ups and the connections end, but no USER or PASS.
    QByteArray log;
    for (int i = 0; i < 50 && log.count("FTP session closed") < 2; ++i) {
        QTest::qWait(100);
        log = logged.errors();
    }
    QVERIFY2(log.contains("AUTH TLS"), log.constData());
    QVERIFY2(!log.contains("USER") && !log.contains("PASS"), log.constData());

    // With the right fingerprint the same server is accepted again.
    setKnown(QByteArray());
    std::unique_ptr<Session> again = openSession(port, true);
    QVERIFY2(again->loginStep() == 2, qPrintable(again->lastError()));
    again->close();
}

// A server without FEAT or AUTH TLS: the session stays in the clear, files move, and
// nothing is remembered.
void tst_Tls::plainServer()
{
    setKnown(QByteArray());
    const QByteArray data = randomBytes(200 * 1024 + 1, 5);
    writeFile(m_fakeRoot + "/plain.bin", data);
    std::unique_ptr<Session> session = openSession(m_fake.port(), true);
    QVERIFY2(session->loginStep() == 2, qPrintable(session->lastError()));
    QVERIFY(!session->tlsActive());
    QVERIFY(!session->protectData());
    QVERIFY(session->tlsNotice().isEmpty());
    Handler handler(*session);
    const QString down = freshDir(QStringLiteral("plain"));
    QCOMPARE(handler.do_get(session->socket(), "plain.bin", QFile::encodeName(down), m_mutex), 0);
    QCOMPARE(readFile(down + "plain.bin"), data);
    session->close();
    QCOMPARE(readFile(m_known), QByteArray());
}

// A server remembered with a certificate that offers no TLS now (a machine in the middle
// can strip AUTH TLS from FEAT): not connected, no password in the clear, and the
// transfer engine does not retry.
void tst_Tls::tlsTakenAwayRefused()
{
    const QByteArray hostPort = "127.0.0.1:" + QByteArray::number(m_pyPlain.port());
    const QByteArray remembered = kRememberedElsewhere;
    setKnown(hostPort + ' ' + remembered + '\n');
    auto session = std::make_unique<Session>();
    session->setOutput(m_trace->file());
    session->setTimeouts(testTimeouts());
    QCOMPARE(session->open("127.0.0.1", m_pyPlain.port()), -1);
    QVERIFY(session->tlsWithdrawn());
    QVERIFY(!session->certificateChanged());
    QVERIFY2(session->lastError().contains(QStringLiteral("does not offer it now")), qPrintable(session->lastError()));
    QVERIFY(!session->alive());
    QCOMPARE(KnownServers(m_known).lookup(hostPort), remembered);

    transferRefusedAtOnce(m_pyPlain.port(), remembered);
    if (QTest::currentTestFailed())
        return;

    // Not remembered: the same server is used in the clear, as before.
    setKnown(QByteArray());
    std::unique_ptr<Session> plain = openSession(m_pyPlain.port(), true);
    QVERIFY2(plain->loginStep() == 2, qPrintable(plain->lastError()));
    QVERIFY(!plain->tlsActive());
    plain->close();
}

// A server that is gone before the handshake's first write: the write fails with EPIPE,
// which must end the handshake with a reason, not raise SIGPIPE and end the program.
void tst_Tls::closedPeerIsAnErrorNotASignal()
{
    int pair[2];
    QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair) == 0);
    ::close(pair[1]);
    TlsContext context;
    QString error;
    std::unique_ptr<TlsLink> link = TlsLink::handshake(pair[0], context.get(), nullptr, -1, 2000, error);
    ::close(pair[0]);
    QVERIFY(!link);
    QVERIFY2(error.startsWith(QStringLiteral("TLS handshake failed")), qPrintable(error));
}

QTEST_GUILESS_MAIN(tst_Tls)
#include "tst_tls.moc"

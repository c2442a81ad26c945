// The client against vsftpd as it is set up for FTPS by default: TLS 1.3 and session
// reuse required, so every data connection must resume the control connection's TLS
// session or it is refused ("522 SSL connection failed: session reuse required"). The
// console and the transfer engine move a folder of 200 files there and back.
//
// The test starts a vsftpd of its own on a free loopback port, with its own
// configuration, certificate, local account and empty chroot folder (made as root and
// removed at the end). Where vsftpd is not installed, or the test does not run as root,
// it skips and says why.
#include "ftpclient.h"
#include "ftptestserver.h"
#include "ftptransfer.h"
#include "knownservers.h"
#include "session.h"
#include "tlslink.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace oruftp;

namespace {

constexpr int kFiles = 200;
constexpr int kToolMs = 30000;   // useradd, chpasswd, openssl
const QString kAccountPrefix = QStringLiteral("fhvsftpd");

// Runs a system tool with arguments (and input) within the time limit; its exit code, or
// -1 when it did not run or end.
int runTool(const QString &program, const QStringList &args, const QByteArray &input = {}, QByteArray *output = nullptr)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, args);
    if (!tool.waitForStarted(kToolMs))
        return -1;
    if (!input.isEmpty())
        tool.write(input);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(kToolMs)) {
        tool.kill();
        tool.waitForFinished(kToolMs);
        return -1;
    }
    if (output)
        *output = tool.readAll();
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

// Accounts this test made in runs that did not get to remove them (their process is gone).
void removeStaleAccounts()
{
    QFile passwd(QStringLiteral("/etc/passwd"));
    if (!passwd.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray &line : passwd.readAll().split('\n')) {
        const QString name = QString::fromLatin1(line.left(line.indexOf(':')));
        if (!name.startsWith(kAccountPrefix))
            continue;
        bool ok = false;
        const int pid = name.mid(kAccountPrefix.size()).toInt(&ok);
        if (ok && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH)
            runTool(QStringLiteral("userdel"), {name});
    }
}

// The first bytes a server at 127.0.0.1:port sends within a moment; empty when nothing
// listens there (yet).
QByteArray greetingAt(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    QByteArray greeting;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        pollfd p{fd, POLLIN, 0};
        char buf[256];
        if (::poll(&p, 1, 5000) == 1) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0)
                greeting = QByteArray(buf, n);
        }
    }
    ::close(fd);
    return greeting;
}

// Every file below root by its path relative to root, with its bytes.
QMap<QString, QByteArray> treeOf(const QString &root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), readFile(path));
    }
    return files;
}

} // namespace

class tst_Vsftpd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void consoleMovesAFolderBothWays();
    void transferEngineMovesAFolderBothWays();

private:
    bool makeAccount();
    bool makeCertificate();
    bool startServer();
    void stopServer();
    void makeFolder(const QString &dir, int files, bool withSubfolder);
    void runConsole(const QByteArray &localDir, const QByteArray &lines);
    std::unique_ptr<Session> openSession();

    QTemporaryDir m_tmp;
    QString m_home;    // the account's home: vsftpd's root for it
    QString m_account;
    QByteArray m_password = "vsftpd-test-secret";
    bool m_accountMade = false;
    std::unique_ptr<QProcess> m_server;
    QByteArray m_serverLog;  // vsftpd writes its fatal errors to descriptor 0
    quint16 m_port = 0;
    std::unique_ptr<TraceCapture> m_trace;
    int m_dirs = 0;
};

void tst_Vsftpd::initTestCase()
{
    if (QByteArray(FILEHUB_VSFTPD).isEmpty() || !QFileInfo(QStringLiteral(FILEHUB_VSFTPD)).isExecutable())
        QSKIP("vsftpd is not installed (Debian package vsftpd, deps/ftpclient-tests.txt): "
              "the tests against a server that requires TLS session reuse cannot run here.");
    if (::geteuid() != 0)
        QSKIP("vsftpd logs in local accounts only: the test needs root to make one.");
    QVERIFY(m_tmp.isValid());
    // The account logs in below the temporary folder: it must be able to pass through.
    QVERIFY(QFile::setPermissions(m_tmp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                    | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                    | QFile::ExeOther));
    KnownServers::setDefaultFile(m_tmp.filePath(QStringLiteral("KnownServers.txt")));
    removeStaleAccounts();
    QVERIFY(makeAccount());
    QVERIFY(makeCertificate());
    QVERIFY2(startServer(), m_serverLog.constData());
}

void tst_Vsftpd::cleanupTestCase()
{
    stopServer();
    if (m_accountMade)
        runTool(QStringLiteral("userdel"), {m_account});
}

void tst_Vsftpd::init()
{
    m_trace = std::make_unique<TraceCapture>();
}

void tst_Vsftpd::cleanup()
{
    if (QTest::currentTestFailed()) {
        const QByteArray trace = m_trace->text();
        qWarning().noquote() << "client trace (end):\n" << QString::fromUtf8(trace.right(6000));
        qWarning().noquote() << "vsftpd log:\n" << QString::fromUtf8(readFile(m_tmp.filePath(QStringLiteral("vsftpd.log"))).right(4000));
    }
    m_trace.reset();
}

bool tst_Vsftpd::makeAccount()
{
    m_account = kAccountPrefix + QString::number(::getpid());
    m_home = m_tmp.filePath(QStringLiteral("home"));
    if (!QDir().mkpath(m_home))
        return false;
    QByteArray out;
    // No home made by useradd, no group of its own: nothing outside the temporary folder
    // but the account's lines.
    const int made = runTool(QStringLiteral("useradd"),
                             {QStringLiteral("-M"), QStringLiteral("-N"), QStringLiteral("-d"), m_home,
                              QStringLiteral("-s"), QStringLiteral("/bin/sh"), m_account},
                             {}, &out);
    if (made != 0) {
        qWarning("useradd failed (%d): %s", made, out.constData());
        return false;
    }
    m_accountMade = true;
    if (runTool(QStringLiteral("chpasswd"), {}, m_account.toLatin1() + ':' + m_password + '\n', &out) != 0) {
        qWarning("chpasswd failed: %s", out.constData());
        return false;
    }
    const passwd *pw = ::getpwnam(m_account.toLatin1().constData());
    return pw && ::chown(QFile::encodeName(m_home).constData(), pw->pw_uid, pw->pw_gid) == 0;
}

bool tst_Vsftpd::makeCertificate()
{
    QByteArray out;
    const int r = runTool(QStringLiteral("openssl"),
                          {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                           QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                           QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                           QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"),
                           m_tmp.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
                           m_tmp.filePath(QStringLiteral("cert.pem"))},
                          {}, &out);
    if (r != 0)
        qWarning("openssl failed: %s", out.constData());
    return r == 0;
}

// vsftpd as it is set up for FTPS: TLS on, session reuse required (its default once TLS is
// on), passive and active data connections, one local account chrooted to its home.
bool tst_Vsftpd::startServer()
{
    const QString empty = m_tmp.filePath(QStringLiteral("empty"));
    if (!QDir().mkpath(empty))
        return false;
    const QString log = m_tmp.filePath(QStringLiteral("vsftpd.log"));
    const QString errors = m_tmp.filePath(QStringLiteral("vsftpd.err"));
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freeLoopbackPort();
        const QString confPath = m_tmp.filePath(QStringLiteral("vsftpd.conf"));
        QFile conf(confPath);
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        conf.write("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nbackground=NO\n"
                   "listen_port=" + QByteArray::number(m_port) + "\n"
                   "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\n"
                   "chroot_local_user=YES\nallow_writeable_chroot=YES\npam_service_name=vsftpd\n"
                   "pasv_enable=YES\npasv_address=127.0.0.1\nport_enable=YES\nconnect_from_port_20=NO\n"
                   "max_clients=50\nmax_per_ip=50\nseccomp_sandbox=NO\ndirmessage_enable=NO\n"
                   "secure_chroot_dir=" + QFile::encodeName(empty) + "\n"
                   "vsftpd_log_file=" + QFile::encodeName(log) + "\nxferlog_enable=NO\n"
                   "ssl_enable=YES\nrsa_cert_file=" + QFile::encodeName(m_tmp.filePath(QStringLiteral("cert.pem"))) + "\n"
                   "rsa_private_key_file=" + QFile::encodeName(m_tmp.filePath(QStringLiteral("key.pem"))) + "\n"
                   "allow_anon_ssl=NO\nforce_local_data_ssl=YES\nforce_local_logins_ssl=YES\n"
                   "require_ssl_reuse=YES\nssl_ciphers=HIGH\n");
        conf.close();

        m_server = std::make_unique<QProcess>();
        const QByteArray errorsPath = QFile::encodeName(errors);
        m_server->setChildProcessModifier([errorsPath] {
            const int fd = ::open(errorsPath.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd >= 0)
                ::dup2(fd, 0);
        });
        m_server->setStandardOutputFile(errors, QIODevice::Append);
        m_server->setStandardErrorFile(errors, QIODevice::Append);
        m_server->start(QStringLiteral(FILEHUB_VSFTPD), {confPath});
        if (!m_server->waitForStarted(kToolMs))
            return false;
        // Listening once a connection gets its greeting; a port another program took
        // first ends vsftpd at once, and the next attempt takes another.
        for (int i = 0; i < 200; ++i) {
            if (const QByteArray greeting = greetingAt(m_port); !greeting.isEmpty()) {
                m_serverLog = greeting;
                return greeting.startsWith("220");
            }
            if (m_server->waitForFinished(50))
                break;
        }
        m_serverLog = readFile(errors);
        stopServer();
    }
    return false;
}

void tst_Vsftpd::stopServer()
{
    if (!m_server)
        return;
    m_server->terminate();
    if (!m_server->waitForFinished(5000)) {
        m_server->kill();
        m_server->waitForFinished(5000);
    }
    m_server.reset();
}

// Files of many sizes (empty, a few bytes, blocks and more) in dir, a quarter of them in a
// folder "sub" inside it when withSubfolder.
void tst_Vsftpd::makeFolder(const QString &dir, int files, bool withSubfolder)
{
    for (int i = 0; i < files; ++i) {
        const qsizetype size = i % 50 == 0 ? 0 : (i * 7919) % (96 * 1024) + 1;
        const QString folder = withSubfolder && i % 4 == 3 ? QStringLiteral("sub/") : QString();
        const QString name = folder + QStringLiteral("f%1.bin").arg(i, 3, 10, QLatin1Char('0'));
        writeFile(dir + '/' + name, randomBytes(size, quint32(i + 1)));
    }
}

std::unique_ptr<Session> tst_Vsftpd::openSession()
{
    auto session = std::make_unique<Session>();
    session->setOutput(m_trace->file());
    session->setTimeouts(testTimeouts());
    session->setPassive(true);
    return session;
}

// One console session through the real console loop: lines from a pipe until its end.
void tst_Vsftpd::runConsole(const QByteArray &localDir, const QByteArray &lines)
{
    int fds[2];
    QVERIFY(::pipe2(fds, O_CLOEXEC) == 0);
    // The whole script is written before the session reads it: it fits in the pipe.
    QCOMPARE(::write(fds[1], lines.constData(), size_t(lines.size())), ssize_t(lines.size()));
    ::close(fds[1]);
    std::unique_ptr<Session> session = openSession();
    session->setConsoleFd(fds[0]);
    session->setLocalDir(localDir);
    const int sock = session->open("127.0.0.1", m_port);
    QVERIFY2(sock >= 0, qPrintable(session->lastError()));
    QCOMPARE(session->login(m_account.toLatin1(), m_password), int(FtpClient::Ok));
    QVERIFY(session->controlTls());
    QCOMPARE(session->controlTls()->protocolName(), QByteArray("TLSv1.3"));
    QVERIFY(session->protectData());
    const int commands = int(lines.count('\n'));
    int result = FtpClient::Ok;
    for (int step = 0; step <= commands + 1 && result > FtpClient::SessionOver; ++step)
        result = session->step(m_account.toLatin1(), m_password);
    ::close(fds[0]);
    QCOMPARE(result, int(FtpClient::SessionOver));  // the end of the script: QUIT
    const QByteArray trace = m_trace->text();
    QVERIFY2(!trace.contains("522 SSL") && !trace.contains("Connection lost"), trace.right(2000).constData());
}

// put of every file into a new remote folder, then get of every one into an empty local
// folder, each on its own data connection.
void tst_Vsftpd::consoleMovesAFolderBothWays()
{
    const QString source = m_tmp.filePath(QStringLiteral("console-source"));
    makeFolder(source, kFiles, false);
    const QStringList names = QDir(source).entryList(QDir::Files);
    QCOMPARE(names.size(), kFiles);

    QByteArray up = "mkdir console\ncd console\n";
    QByteArray down = "cd console\n";
    for (const QString &name : std::as_const(names)) {
        up += "put " + name.toUtf8() + '\n';
        down += "get " + name.toUtf8() + '\n';
    }
    runConsole(QFile::encodeName(source) + '/', up + "dir\nquit\n");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(treeOf(m_home + "/console"), treeOf(source));

    const QString back = m_tmp.filePath(QStringLiteral("console-back"));
    QVERIFY(QDir().mkpath(back));
    runConsole(QFile::encodeName(back) + '/', down + "quit\n");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(treeOf(back), treeOf(source));
}

// A folder with a folder inside, up and back down; 200 files move on three connections at
// once, each resuming its own control connection's session.
void tst_Vsftpd::transferEngineMovesAFolderBothWays()
{
    const QString local = m_tmp.filePath(QStringLiteral("engine"));
    makeFolder(local + "/tree", kFiles, true);
    QCOMPARE(treeOf(local + "/tree").size(), kFiles);

    TransferJob job;
    job.direction = TransferJob::Direction::Upload;
    job.localPath = QFile::encodeName(local + "/tree");
    job.remotePath = "/";
    const TransferLogin login{"127.0.0.1", m_port, m_account.toLatin1(), m_password};
    Transfer upload(login, job);
    upload.setTimeouts(testTimeouts());
    upload.setRetryDelay(50);
    upload.setOutput(m_trace->file());
    QVERIFY2(upload.run(), qPrintable(upload.error()));
    QCOMPARE(upload.filesDone(), kFiles);
    QCOMPARE(treeOf(m_home + "/tree"), treeOf(local + "/tree"));

    const QString back = m_tmp.filePath(QStringLiteral("engine-back"));
    QVERIFY(QDir().mkpath(back));
    job.direction = TransferJob::Direction::Download;
    job.remotePath = "/tree";
    job.isFolder = true;
    job.localPath = QFile::encodeName(back);
    Transfer download(login, job);
    download.setTimeouts(testTimeouts());
    download.setRetryDelay(50);
    download.setOutput(m_trace->file());
    QVERIFY2(download.run(), qPrintable(download.error()));
    QCOMPARE(download.filesDone(), kFiles);
    QCOMPARE(treeOf(back + "/tree"), treeOf(local + "/tree"));
    QVERIFY(!m_trace->text().contains("522 SSL"));
}

QTEST_GUILESS_MAIN(tst_Vsftpd)
#include "tst_vsftpd.moc"

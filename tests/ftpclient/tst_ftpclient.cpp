// The client engine against real servers on loopback: pyftpdlib (and our oruftpd when it
// is built), in active and passive mode, plus a fake server that misbehaves.
#include "clientmanager.h"
#include "console.h"
#include "ftpclient.h"
#include "ftptestserver.h"
#include "ftptransfer.h"
#include "knownservers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace oruftp;

namespace {

// The SHA-256 as 64 hex digits, used to compare files of several hundred KB without handling their
// contents in the check itself.
QByteArray sha(const QByteArray &data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex(); }

// A console fed by the test through a pipe.
struct ConsolePipe {
    // fds[0] is the read end, given to the engine or to a Console; fds[1] is the end the test
    // types into.
    int fds[2] = {-1, -1};
    ConsolePipe() { QVERIFY(::pipe2(fds, O_CLOEXEC) == 0); }
    // The read end closes here, so whatever reads from it has to be finished or given another
    // descriptor before the pipe goes out of scope.
    ~ConsolePipe() { closeWrite(); ::close(fds[0]); }
    void feed(const QByteArray &text) { QVERIFY(::write(fds[1], text.constData(), size_t(text.size())) == text.size()); }
    // Closing the write end is how a test gives the reader the end of its input. It may be called
    // twice, since the destructor calls it again.
    void closeWrite()
    {
        if (fds[1] >= 0)
            ::close(fds[1]);
        fds[1] = -1;
    }
};

} // namespace

class tst_FtpClient : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void login_data();
    void login();
    void runSteps();
    void commands_data();
    void commands();
    void listing_data();
    void listing();
    void get_data();
    void get();
    void put_data();
    void put();
    void localFailures_data();
    void localFailures();
    void consoleDispatch_data();
    void consoleDispatch();
    void consoleQuestions();
    void renameTakesWholeNames_data();
    void renameTakesWholeNames();
    void endOfInputAndQuit();
    void listingWhileConsoleRuns();
    void stopFromAnotherThread();
    void silentServer();
    void muteServer();
    void serverClosesMidTransfer_data();
    void serverClosesMidTransfer();
    void multiLineAndJoinedReplies();
    void twoSessionsInterleaved();
    void sizeMismatchFails_data();
    void sizeMismatchFails();
    void serverTextEscaped();
    void privilegedPassivePortRefused_data();
    void privilegedPassivePortRefused();

private:
    // Adds the columns "server" and "passive" and the rows for them; withModes adds a passive row
    // beside the active one.
    void addServerRows(bool withModes);
    // Opens a connection and logs in. The socket is kept in m_sock, so cleanup() can end the
    // session even when a check fails halfway.
    int login(quint16 port, const QByteArray &user = "user", const QByteArray &pass = "secret");
    // The row's server name picks the directory here and the port in portFor(); a name other than
    // "oruftpd" means pyftpdlib.
    QString rootFor(const QString &server) const;
    quint16 portFor(const QString &server) const;

    QTemporaryDir m_tmp;
    TestServer m_pyftpd;
    TestServer m_oruftpd;
    QString m_root;      // served by pyftpdlib
    QString m_oruRoot;   // served by oruftpd
    QString m_local;     // the client's local directory
    // Replaced for each row, so a search in the text finds what the current row printed.
    std::unique_ptr<TraceCapture> m_trace;
    // Passed to the engine calls on the default session; tests with two threads pass the same one
    // from both, so that their exchanges take turns.
    QRecursiveMutex m_mutex;
    // -1 means that there is no session for cleanup() to end; tests that end theirs themselves set
    // it back.
    int m_sock = -1;
};

void tst_FtpClient::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    // oruftpd offers TLS with a certificate of its own per run: remembered here, not in
    // the working directory.
    KnownServers::setDefaultFile(m_tmp.filePath(QStringLiteral("KnownServers.txt")));
    m_root = m_tmp.filePath(QStringLiteral("root"));
    QVERIFY(QDir().mkpath(m_root));
    // The server's error output becomes the failure message, as its port number alone would not
    // tell why it did not start.
    QVERIFY2(startPyFtpd(m_pyftpd, m_root, QStringLiteral("user"), QStringLiteral("secret")), m_pyftpd.errors());
#ifdef FILEHUB_ORUFTPD
    m_oruRoot = m_tmp.filePath(QStringLiteral("oru-root"));
    const QString config = m_tmp.filePath(QStringLiteral("oru-config"));
    QVERIFY(QDir().mkpath(m_oruRoot) && QDir().mkpath(config));
    QVERIFY2(startOruFtpd(m_oruftpd, config, m_oruRoot, QStringLiteral("user"), QStringLiteral("secret")),
             m_oruftpd.errors());
#endif
}

// The settings of the default session outlast a test, so they are all set again here: a row that
// switched to passive mode or attached a console must not affect the next one.
void tst_FtpClient::init()
{
    // The capture has to exist before SetOutput() is given its stream.
    m_trace = std::make_unique<TraceCapture>();
    FtpClient::SetOutput(m_trace->file());
    FtpClient::SetTimeouts(testTimeouts());
    FtpClient::SetPassive(false);
    FtpClient::SetConsoleFd(-1);
    m_local = m_tmp.filePath(QStringLiteral("local-%1").arg(QString::fromLatin1(QTest::currentTestFunction())));
    // The rows of one test function share this directory name, so files from the previous row are
    // removed before it is made again. A leftover download would otherwise be resumed.
    QDir(m_local).removeRecursively();
    QVERIFY(QDir().mkpath(m_local));
    FtpClient::SetLocalDir(QFile::encodeName(m_local));
    m_sock = -1;
}

// The order matters: the session ends first, as Disconnect() still prints the server's goodbye,
// then the engine lets go of the stream, and then the capture closes it.
void tst_FtpClient::cleanup()
{
    if (m_sock >= 0)
        FtpClient::Disconnect(m_sock, m_mutex);
    FtpClient::SetOutput(nullptr);
    // The trace is printed when the test has failed, which shows the whole exchange with the
    // server.
    if (QTest::currentTestFailed())
        qWarning().noquote() << "client trace:\n" << QString::fromUtf8(m_trace->text());
    m_trace.reset();
}

void tst_FtpClient::cleanupTestCase()
{
    m_pyftpd.stop();
    m_oruftpd.stop();
}

// With both servers and withModes there are four rows, "pyftpdlib active" to "oruftpd passive";
// without withModes there are two, both active.
void tst_FtpClient::addServerRows(bool withModes)
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("passive");
    QStringList servers{QStringLiteral("pyftpdlib")};
#ifdef FILEHUB_ORUFTPD
    servers << QStringLiteral("oruftpd");
#endif
    for (const QString &server : std::as_const(servers)) {
        QTest::addRow("%s active", qPrintable(server)) << server << false;
        if (withModes)
            QTest::addRow("%s passive", qPrintable(server)) << server << true;
    }
}

QString tst_FtpClient::rootFor(const QString &server) const
{
    return server == QLatin1String("oruftpd") ? m_oruRoot : m_root;
}

quint16 tst_FtpClient::portFor(const QString &server) const
{
    return server == QLatin1String("oruftpd") ? m_oruftpd.port() : m_pyftpd.port();
}

// A failed connection gives the negative result of Client_Start() and no login is tried; otherwise
// the result is that of Login().
int tst_FtpClient::login(quint16 port, const QByteArray &user, const QByteArray &pass)
{
    m_sock = FtpClient::Client_Start("127.0.0.1", port);
    if (m_sock < 0)
        return m_sock;
    return FtpClient::Login(m_sock, user, pass, m_mutex);
}

void tst_FtpClient::login_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");
    QStringList servers{QStringLiteral("pyftpdlib")};
#ifdef FILEHUB_ORUFTPD
    servers << QStringLiteral("oruftpd");
#endif
    for (const QString &server : std::as_const(servers)) {
        const QByteArray tag = server.toLatin1();
        // s points into tag, so tag has to stay alive for as long as the row names are being made.
        const char *s = tag.constData();
        QTest::addRow("%s good password", s) << server << QByteArray("user") << QByteArray("secret")
                                             << int(FtpClient::Ok) << QString();
        // Servers differ in the exact code, so the row asks for the first two digits they share.
        QTest::addRow("%s bad password", s) << server << QByteArray("user") << QByteArray("wrong")
                                            << int(FtpClient::LoginRefused) << QStringLiteral("53");  // 530 or 532
        QTest::addRow("%s unknown user", s) << server << QByteArray("nobody") << QByteArray("x")
                                            << int(FtpClient::LoginRefused) << QStringLiteral("53");  // 530 or 532
        // This text is the client's own message, not a server reply code.
        QTest::addRow("%s no user name", s) << server << QByteArray() << QByteArray("x")
                                            << int(FtpClient::LoginRefused) << QStringLiteral("no user name");
    }
    QTest::newRow("pyftpdlib anonymous as ftp") << QStringLiteral("pyftpdlib") << QByteArray("ftp") << QByteArray()
                                                << int(FtpClient::Ok) << QString();
}

void tst_FtpClient::login()
{
    QFETCH(QString, server);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(int, result);
    QFETCH(QString, message);
    QCOMPARE(login(portFor(server), user, password), result);
    QVERIFY2(FtpClient::LastError().contains(message), qPrintable(FtpClient::LastError()));
    if (result == FtpClient::Ok) {
        // A successful login is proved by a command that needs one: the server answers PWD with
        // 257.
        QCOMPARE(Handler().do_pwd(m_sock, m_mutex), 0);
        QVERIFY(m_trace->text().contains("[--]257"));
    }
}

// Step 1 sends USER, step 2 PASS and the prompt, only step 3 waits for the console.
void tst_FtpClient::runSteps()
{
    ConsolePipe console;
    FtpClient::SetConsoleFd(console.fds[0]);
    Timeouts t = testTimeouts();
    // One of the calls below waits for a line that is not typed; 100 ms keeps that wait short.
    t.consoleMs = 100;
    FtpClient::SetTimeouts(t);
    m_sock = FtpClient::Client_Start("127.0.0.1", m_pyftpd.port());
    QVERIFY(m_sock >= 0);
    // FEAT comes before the login: it decides whether the login goes through TLS.
    QVERIFY(m_trace->text().contains("[--]220 pyftpdlib 1.5.7 ready.\n[--]211-Features supported:\n"));

    // The calls to Run() are identical because the session remembers which step comes next; the
    // caller does not choose it.
    QCOMPARE(FtpClient::Run(m_sock, "user", "secret", m_mutex), 0);
    QVERIFY(m_trace->text().endsWith("[--]331 Username ok, send password.\n"));
    // The second step takes in the replies to the password and to the switch to binary, then
    // prints the prompt; it must not wait for the console yet.
    QCOMPARE(FtpClient::Run(m_sock, "user", "secret", m_mutex), 0);
    QVERIFY(m_trace->text().contains("[--]230 Login successful.\n"));
    QVERIFY(m_trace->text().endsWith("[--]200 Type set to: Binary.\n*ORU_ftp> "));

    // An idle wait counts as success, so a client loop can simply call Run() again.
    QCOMPARE(FtpClient::Run(m_sock, "user", "secret", m_mutex), 0);  // time-out: nothing typed
    console.feed("PWD\n");
    QCOMPARE(FtpClient::Run(m_sock, "user", "secret", m_mutex), 0);
    QVERIFY(m_trace->text().endsWith("[--]257 \"/\" is the current directory.\n*ORU_ftp> "));

    // The request is made while no Run() is waiting. It is kept, and the next Run() ends the
    // session on it.
    FtpClient::RequestStop();
    QCOMPARE(FtpClient::Run(m_sock, "user", "secret", m_mutex), int(FtpClient::SessionOver));
    QVERIFY(m_trace->text().endsWith(" server_stop \n"));

    // A new session logs in again (the login step starts over).
    FtpClient::Disconnect(m_sock, m_mutex);
    m_sock = FtpClient::Client_Start("127.0.0.1", m_pyftpd.port());
    QCOMPARE(FtpClient::Run(m_sock, "user", "secret", m_mutex), 0);
    QVERIFY(m_trace->text().endsWith("[--]331 Username ok, send password.\n"));

    // A stop asked for before the login still ends the session; a request left over from
    // a session that never opened does not end the next one.
    FtpClient::Disconnect(m_sock, m_mutex);
    m_sock = FtpClient::Client_Start("127.0.0.1", m_pyftpd.port());
    QVERIFY(m_sock >= 0);
    FtpClient::RequestStop();
    QCOMPARE(FtpClient::Run(m_sock, "user", "secret", m_mutex), int(FtpClient::SessionOver));
    FtpClient::Disconnect(m_sock, m_mutex);
    // No session is open now, so this request has nothing to end.
    FtpClient::RequestStop();
    // Nobody listens on the port, so the opening fails; the request made before it must not carry
    // over to the session opened next.
    QCOMPARE(FtpClient::Client_Start("127.0.0.1", freeLoopbackPort()), -1);
    m_sock = FtpClient::Client_Start("127.0.0.1", m_pyftpd.port());
    QCOMPARE(FtpClient::Run(m_sock, "user", "secret", m_mutex), 0);
    QVERIFY(m_trace->text().endsWith("[--]331 Username ok, send password.\n"));
}

void tst_FtpClient::commands_data() { addServerRows(false); }

void tst_FtpClient::commands()
{
    QFETCH(QString, server);
    const QString root = rootFor(server);
    QCOMPARE(login(portFor(server)), 0);
    Handler h;
    // Serves two checks below: its 7 bytes for SIZE, and its survival after a name that carries a
    // DELE line.
    writeFile(root + "/victim.txt", "keep me");
    writeFile(root + "/old.txt", "rename me");

    QCOMPARE(h.do_mkdir(m_sock, "made", m_mutex), 0);
    QVERIFY(QFileInfo(root + "/made").isDir());
    QCOMPARE(h.do_cd(m_sock, "made", m_mutex), 0);
    QCOMPARE(h.do_pwd(m_sock, m_mutex), 0);
    QVERIFY(m_trace->text().contains("257 \"/made"));
    QCOMPARE(h.do_cd(m_sock, "/", m_mutex), 0);
    // A refusal by the server gives -1 and leaves the session usable, as the commands that follow
    // show.
    QCOMPARE(h.do_cd(m_sock, "no-such-dir", m_mutex), -1);
    QCOMPARE(h.do_rmdir(m_sock, "made", m_mutex), 0);
    QVERIFY(!QFileInfo::exists(root + "/made"));
    // The directory is already gone, so the same command is now refused.
    QCOMPARE(h.do_rmdir(m_sock, "made", m_mutex), -1);

    QCOMPARE(h.do_rename(m_sock, "old.txt", "new.txt", m_mutex), 0);
    QCOMPARE(readFile(root + "/new.txt"), QByteArray("rename me"));
    // A refused RNFR ends only the command.
    QCOMPARE(h.do_rename(m_sock, "old.txt", "x.txt", m_mutex), -1);
    QCOMPARE(h.do_delete(m_sock, "new.txt", m_mutex), 0);
    QVERIFY(!QFileInfo::exists(root + "/new.txt"));
    QCOMPARE(h.do_delete(m_sock, "new.txt", m_mutex), -1);

    QCOMPARE(h.do_size(m_sock, "victim.txt", m_mutex), qint64(7));
    // A missing file gives 0, the same as an empty one; do_put() likewise treats a remote file of
    // 0 bytes as absent.
    QCOMPARE(h.do_size(m_sock, "absent.txt", m_mutex), qint64(0));
    QVERIFY(m_trace->text().contains("[size] 해당측에 파일 존재 하지 않음\nfile_existence 0\n"));

    // A name with a line break never reaches the server as a second command.
    QCOMPARE(h.do_cd(m_sock, "x\r\nDELE victim.txt", m_mutex), -1);
    // The reply to PWD must be the next one. Had the name gone out as two lines, a second reply
    // would be waiting ahead of it.
    QCOMPARE(h.do_pwd(m_sock, m_mutex), 0);
    QCOMPARE(readFile(root + "/victim.txt"), QByteArray("keep me"));
    QVERIFY(FtpClient::Alive(m_sock));
}

void tst_FtpClient::listing_data() { addServerRows(true); }

void tst_FtpClient::listing()
{
    QFETCH(QString, server);
    QFETCH(bool, passive);
    const QString dir = rootFor(server) + "/listing";
    QVERIFY(QDir().mkpath(dir + "/sub folder"));
    // The digits 150 are also the code of the reply that opens a transfer, so a client that looked
    // for them in the data would cut this line.
    writeFile(dir + "/size150.bin", QByteArray(1500, 'x'));  // a size column that begins with 150
    QStringList names{QStringLiteral("size150.bin"), QStringLiteral("sub folder")};
    // Each of these names is at least 44 characters long, so 40 of them make 1760 bytes even
    // without the other columns, which is more than one chunk holds.
    for (int i = 0; i < 40; ++i) {
        names << QStringLiteral("a-rather-long-file-name-to-fill-chunks-%1.txt").arg(i);
        writeFile(dir + "/" + names.last(), QByteArray::number(i));
    }
    FtpClient::SetPassive(passive);
    QCOMPARE(login(portFor(server)), 0);
    Handler h;
    QSignalSpy chunks(&h, &Handler::Send_Dir);
    QCOMPARE(h.do_cd(m_sock, "/listing", m_mutex), 0);
    QCOMPARE(h.do_dir(m_sock, m_mutex), 0);

    QVERIFY2(chunks.size() >= 2, "a listing of more than 1024 bytes comes in several chunks");
    QString joined;
    for (const QList<QVariant> &args : std::as_const(chunks)) {
        const QString chunk = args.at(0).toString();
        QVERIFY(chunk.endsWith(QLatin1Char('&')));
        // Up to 1024 characters of listing and the closing '&'.
        QVERIFY(chunk.size() <= 1025);
        // A chunk may end in the middle of a line. The '&' is taken off and the chunks are joined
        // before the text is split into lines.
        joined += chunk.chopped(1);
    }
    const QStringList lines = joined.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // There are 42 lines for 42 names, the two special entries and the 40 files: no line is lost
    // and none is added.
    QCOMPARE(lines.size(), names.size());
    // filter() looks for a substring, but the names stay distinct: "chunks-1.txt" is not part of
    // "chunks-11.txt".
    for (const QString &name : std::as_const(names))
        QVERIFY2(lines.filter(name).size() == 1, qPrintable(name));
    QVERIFY2(lines.filter(QStringLiteral("size150.bin")).first().contains(QStringLiteral(" 1500 ")),
             "the line of a 1500-byte file stays whole");
    QVERIFY(lines.filter(QStringLiteral("sub folder")).first().startsWith(QLatin1Char('d')));
    // The control connection stays in step after the listing.
    const qsizetype before = m_trace->text().size();
    // A completion reply of the listing that was left unread would be printed here ahead of the
    // 257.
    QCOMPARE(h.do_pwd(m_sock, m_mutex), 0);
    QVERIFY(m_trace->text().mid(before).startsWith("[--]257 \"/listing"));
}

void tst_FtpClient::get_data() { addServerRows(true); }

void tst_FtpClient::get()
{
    QFETCH(QString, server);
    QFETCH(bool, passive);
    const QString root = rootFor(server);
    // The two modes use different seeds, so a file left by the other row cannot pass for this one.
    // The size, 716813 bytes, is odd, so the last read is a partial one.
    const QByteArray content = randomBytes(700 * 1024 + 13, passive ? 1 : 2);
    writeFile(root + "/download.bin", content);
    FtpClient::SetPassive(passive);
    QCOMPARE(login(portFor(server)), 0);
    Handler h;

    // New file: REST 0 (its reply is a 350), then the whole file.
    QCOMPARE(h.do_get(m_sock, "download.bin", FtpClient::LocalDir(), m_mutex), 0);
    QVERIFY(m_trace->text().contains("[--]350 "));
    // This text is printed for a resumed transfer; a new file must not show it.
    QVERIFY(!m_trace->text().contains(" rest_request : "));
    QCOMPARE(sha(readFile(m_local + "/download.bin")), sha(content));

    // Resumed: the local part is kept and the rest appended after REST with its size.
    writeFile(m_local + "/download.bin", content.left(500));
    // Without a console there is no question to answer and the transfer resumes: 716813 - 500 =
    // 716313 bytes are still to come. The digest would differ if the start were sent again or a
    // byte were skipped.
    QCOMPARE(h.do_get(m_sock, "download.bin", FtpClient::LocalDir(), m_mutex), 0);
    QVERIFY(m_trace->text().contains(" rest_request : REST 500\n"));
    QCOMPARE(sha(readFile(m_local + "/download.bin")), sha(content));

    // A remote path is saved under its last component, inside the local directory.
    QVERIFY(QDir().mkpath(root + "/deep"));
    writeFile(root + "/deep/inner.bin", "inner");
    QCOMPARE(h.do_get(m_sock, "deep/inner.bin", FtpClient::LocalDir(), m_mutex), 0);
    // The file is in the local directory itself; the folder "deep" is not recreated there.
    QCOMPARE(readFile(m_local + "/inner.bin"), QByteArray("inner"));

    // A file the server does not have ends the command; the session goes on.
    QCOMPARE(h.do_get(m_sock, "absent.bin", FtpClient::LocalDir(), m_mutex), -1);
    QCOMPARE(h.do_pwd(m_sock, m_mutex), 0);
    // The local file must not be created before the server has agreed to send, or an empty one
    // would stay behind.
    QVERIFY(!QFileInfo::exists(m_local + "/absent.bin"));
}

void tst_FtpClient::put_data() { addServerRows(true); }

void tst_FtpClient::put()
{
    QFETCH(QString, server);
    QFETCH(bool, passive);
    const QString root = rootFor(server);
    // The name depends on the mode, so the active and passive rows do not meet each other's
    // uploads.
    const QString remote = root + (passive ? "/upload-p.bin" : "/upload-a.bin");
    const QByteArray name = QFile::encodeName(QFileInfo(remote).fileName());
    const QByteArray content = randomBytes(900 * 1024 + 7, passive ? 3 : 4);
    writeFile(m_local + "/" + QString::fromLatin1(name), content);
    // The first upload has to find no remote file, as a file already there would lead to a resume.
    QFile::remove(remote);
    FtpClient::SetPassive(passive);
    QCOMPARE(login(portFor(server)), 0);
    Handler h;

    QCOMPARE(h.do_put(m_sock, name, FtpClient::LocalDir(), m_mutex), 0);
    QVERIFY(m_trace->text().contains("[handle] 서버에 파일 존재 안함\n"));
    QCOMPARE(sha(readFile(remote)), sha(content));

    // Resumed from the remote size.
    writeFile(remote, content.left(500));
    // The remote part is 500 bytes of 921607, so the client sends the remaining 921107 from its
    // own offset 500.
    QCOMPARE(h.do_put(m_sock, name, FtpClient::LocalDir(), m_mutex), 0);
    QVERIFY(m_trace->text().contains("[handle] 서버에 파일 존재 함\n"));
    QVERIFY(m_trace->text().contains(" rest_request : REST 500\n"));
    QCOMPARE(sha(readFile(remote)), sha(content));

    // Without a console a remote file that is not smaller is never overwritten.
    const QByteArray other(content.size(), 'o');
    writeFile(remote, other);
    // The result is 0 although nothing is sent: leaving the remote file alone is not a failure.
    QCOMPARE(h.do_put(m_sock, name, FtpClient::LocalDir(), m_mutex), 0);
    QCOMPARE(sha(readFile(remote)), sha(other));

    // A remote file of 0 bytes counts as absent: the whole file is sent.
    writeFile(remote, QByteArray());
    QCOMPARE(h.do_put(m_sock, name, FtpClient::LocalDir(), m_mutex), 0);
    QCOMPARE(sha(readFile(remote)), sha(content));
    QCOMPARE(h.do_pwd(m_sock, m_mutex), 0);
}

void tst_FtpClient::localFailures_data() { addServerRows(true); }

// Local files that cannot be opened: result 1, the server's file untouched, still in step.
void tst_FtpClient::localFailures()
{
    QFETCH(QString, server);
    QFETCH(bool, passive);
    const QString root = rootFor(server);
    writeFile(root + "/precious.txt", "precious");
    FtpClient::SetPassive(passive);
    QCOMPARE(login(portFor(server)), 0);
    Handler h;

    // The path ends with a slash because the file name is put straight after the directory, as it
    // is with LocalDir().
    const QByteArray missingDir = QFile::encodeName(m_local) + "/no-such-dir/";
    // The server has the file and could send it; 1 tells a local failure from the -1 of a refusal.
    QCOMPARE(h.do_get(m_sock, "precious.txt", missingDir, m_mutex), 1);
    QVERIFY(m_trace->text().contains("[accept end  ] accept_Socket"));
    // Text from here on belongs to the next command. A transfer reply still unread would come
    // before the 257.
    const qsizetype before = m_trace->text().size();
    QCOMPARE(h.do_pwd(m_sock, m_mutex), 0);
    QVERIFY(m_trace->text().mid(before).startsWith("[--]257 \"/\""));

    // init() emptied the local directory and the download above failed, so there is no local file
    // to send.
    QCOMPARE(h.do_put(m_sock, "precious.txt", FtpClient::LocalDir(), m_mutex), 1);
    QCOMPARE(readFile(root + "/precious.txt"), QByteArray("precious"));
    QCOMPARE(h.do_pwd(m_sock, m_mutex), 0);
}

void tst_FtpClient::consoleDispatch_data()
{
    // A row holds a typed line, the result expected from Client_cmd() and the end of what it
    // prints; an empty third value means that nothing may be printed.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("printed");  // what the trace ends with
    QTest::newRow("dir in upper case") << QByteArray("DIR") << 0 << QByteArray("[--]226 Transfer complete.\n");
    QTest::newRow("status is a default command") << QByteArray("status") << 0 << QByteArray("default command\n");
    // An unknown word is not an error: it gives 0 and reaches the server as nothing that would be
    // answered in the trace.
    QTest::newRow("unknown text") << QByteArray("frobnicate now") << 0 << QByteArray("default command\n");
    QTest::newRow("leading blank: empty word") << QByteArray(" dir") << 0 << QByteArray("default command\n");
    QTest::newRow("mget is silent") << QByteArray("mget *") << 0 << QByteArray();
    QTest::newRow("binary is silent") << QByteArray("binary") << 0 << QByteArray();
    // The line is turned down with -1 before it is looked up, and without a message.
    QTest::newRow("one character is ignored") << QByteArray("d") << -1 << QByteArray();
    QTest::newRow("ls") << QByteArray("ls") << 0 << QByteArray("\n2\n");
    QTest::newRow("help") << QByteArray("help") << 0 << QByteArray("delete\tmdelete\t\tproxy\t\trunique\t\t?\n");
    QTest::newRow("pwd") << QByteArray("pwd") << 0 << QByteArray("\" is the current directory.\n");
    QTest::newRow("cd refused") << QByteArray("cd nowhere") << -1 << QByteArray("[--]550 No such file or directory.\n");
    // init() has switched passive mode off, so one toggle turns it on.
    QTest::newRow("passive toggles") << QByteArray("passive") << 0 << QByteArray("Passive mode on.\n");
}

void tst_FtpClient::consoleDispatch()
{
    QFETCH(QByteArray, line);
    QFETCH(int, result);
    QFETCH(QByteArray, printed);
    QCOMPARE(login(m_pyftpd.port()), 0);
    // The login has already filled the trace, so the text of the command is measured from here.
    const qsizetype before = m_trace->text().size();
    QCOMPARE(ClientManager::Client_cmd(m_sock, line, m_mutex), result);
    const QByteArray out = m_trace->text().mid(before);
    // Silence is checked exactly; for the other rows the end is enough, since the text before it
    // may hold replies and listings.
    if (printed.isEmpty())
        QCOMPARE(out, QByteArray());
    else
        QVERIFY2(out.endsWith(printed), out.constData());
}

// Questions are read from the console: a new local name for get, both names for rename.
void tst_FtpClient::consoleQuestions()
{
    const QByteArray content = randomBytes(4000, 5);
    writeFile(m_root + "/asked.bin", content);
    writeFile(m_local + "/asked.bin", "old local copy");
    QCOMPARE(login(m_pyftpd.port()), 0);
    ConsolePipe pipe;
    // One Console serves all the commands below. It can take several lines in one read and keeps
    // the rest, so a second one on the same pipe could miss lines.
    Console console(pipe.fds[0]);

    // The answers are in the pipe before the questions are asked: 1 chooses a new name and the
    // next line is that name.
    pipe.feed("1\nrenamed.bin\n");
    QCOMPARE(ClientManager::Client_cmd(m_sock, "get asked.bin", m_mutex, &console), 0);
    QVERIFY(m_trace->text().contains("Resume     0\nnamechange 1\ncancel     2\n"));
    QVERIFY(m_trace->text().contains("cur_filename : asked.bin\nnew_filename : "));
    QCOMPARE(sha(readFile(m_local + "/renamed.bin")), sha(content));
    // The old copy is untouched, as the download went to the new name from its first byte.
    QCOMPARE(readFile(m_local + "/asked.bin"), QByteArray("old local copy"));

    pipe.feed("2\n");  // cancel: nothing moves
    QCOMPARE(ClientManager::Client_cmd(m_sock, "get asked.bin", m_mutex, &console), 0);
    QCOMPARE(readFile(m_local + "/asked.bin"), QByteArray("old local copy"));

    // put, choice 1: the whole file under the new remote name; the old one stays.
    const QByteArray upload = randomBytes(3000, 7);
    writeFile(m_local + "/up-q.bin", upload);
    writeFile(m_root + "/up-q.bin", "remote version");
    // The remote file has 14 bytes and the local one 3000. With a console the client asks even
    // here, where it would otherwise resume.
    pipe.feed("1\nother.bin\n");
    QCOMPARE(ClientManager::Client_cmd(m_sock, "put up-q.bin", m_mutex, &console), 0);
    QCOMPARE(sha(readFile(m_root + "/other.bin")), sha(upload));
    QCOMPARE(readFile(m_root + "/up-q.bin"), QByteArray("remote version"));

    // The command line carries no names, so both are asked for, first the old and then the new.
    pipe.feed("asked.bin\nmoved.bin\n");
    QCOMPARE(ClientManager::Client_cmd(m_sock, "rename", m_mutex, &console), 0);
    QVERIFY(m_trace->text().contains("(from_name): (to_name): "));
    QVERIFY(QFileInfo::exists(m_root + "/moved.bin"));
    QCOMPARE(Handler().do_rename(m_sock, m_mutex), -1);  // no console: nothing asked, nothing sent
    // F_GETFD fails on a closed descriptor, which makes it a test of whether standard input is
    // open; it may already be closed when the test starts, so the state is compared and not
    // assumed.
    const bool stdinOpen = ::fcntl(0, F_GETFD) != -1;
    QCOMPARE(Handler().do_quit(0, m_mutex), int(FtpClient::SessionOver));  // not a session: fd 0 stays
    QCOMPARE(::fcntl(0, F_GETFD) != -1, stdinOpen);
}

void tst_FtpClient::renameTakesWholeNames_data() { addServerRows(false); }

// Names with blanks (and UTF-8) stay whole: each answer to the questions is one name, and
// in the argument form a quoted name keeps its blanks.
void tst_FtpClient::renameTakesWholeNames()
{
    QFETCH(QString, server);
    const QString root = rootFor(server);
    const QString photo = QStringLiteral("사진 2024.jpg");
    writeFile(root + '/' + photo, "photo");
    QCOMPARE(login(portFor(server)), 0);
    ConsolePipe pipe;
    Console console(pipe.fds[0]);
    struct Case {
        QByteArray line;
        QByteArray answers;
        QString from;
        QString to;
    };
    const QList<Case> cases{
        {"rename", "사진 2024.jpg\n새 이름 2024.jpg\n", photo, QStringLiteral("새 이름 2024.jpg")},
        {"rename \"새 이름 2024.jpg\" 'final  name.jpg'", {}, QStringLiteral("새 이름 2024.jpg"),
         QStringLiteral("final  name.jpg")},
        {"rename 'final  name.jpg'", "back to 사진.jpg\n", QStringLiteral("final  name.jpg"),
         QStringLiteral("back to 사진.jpg")},
    };
    for (const Case &c : cases) {
        pipe.feed(c.answers);
        QVERIFY2(ClientManager::Client_cmd(m_sock, c.line, m_mutex, &console) == 0, c.line.constData());
        QVERIFY2(!QFileInfo::exists(root + '/' + c.from), qPrintable(c.from));
        QCOMPARE(readFile(root + '/' + c.to), QByteArray("photo"));
    }
    // A quote left open or a third name: nothing is sent, the file stays.
    const qsizetype before = m_trace->text().size();
    QCOMPARE(ClientManager::Client_cmd(m_sock, "rename \"back to 사진.jpg x", m_mutex, &console), -1);
    QCOMPARE(ClientManager::Client_cmd(m_sock, "rename a b c", m_mutex, &console), -1);
    QVERIFY(!m_trace->text().mid(before).contains("[--]"));  // no reply: no command went out
    QVERIFY(QFileInfo::exists(root + QStringLiteral("/back to 사진.jpg")));
    QFile::remove(root + QStringLiteral("/back to 사진.jpg"));
}

void tst_FtpClient::endOfInputAndQuit()
{
    // The empty entry stands for the end of input without a typed command; it must end the session
    // just as quit and bye do, whatever their case.
    for (const QByteArray &ending : {QByteArray("quit\n"), QByteArray("BYE\n"), QByteArray()}) {
        ConsolePipe console;
        FtpClient::SetConsoleFd(console.fds[0]);
        // This login is complete, so the first Run() below goes straight to the console.
        QCOMPARE(login(m_pyftpd.port()), 0);
        if (ending.isEmpty())
            console.closeWrite();
        else
            console.feed(ending);
        QCOMPARE(FtpClient::Run(m_sock, "user", "secret", m_mutex), int(FtpClient::SessionOver));
        QVERIFY2(m_trace->text().endsWith("[--]221 Goodbye.\n"), ending.constData());
        // Run() has closed the session itself, and the default session no longer claims the socket
        // number.
        QVERIFY(!FtpClient::defaultSession().owns(m_sock));
        FtpClient::Disconnect(m_sock, m_mutex);  // harmless after quit
        m_sock = -1;
        // Detached while the pipe is still open: its read end closes at the end of this round.
        FtpClient::SetConsoleFd(-1);
    }
}

// Console commands on the client thread and listings from another thread share the
// control connection one exchange at a time.
void tst_FtpClient::listingWhileConsoleRuns()
{
    writeFile(m_root + "/shared.txt", "x");
    ConsolePipe console;
    FtpClient::SetConsoleFd(console.fds[0]);
    QCOMPARE(login(m_pyftpd.port()), 0);
    constexpr int rounds = 15;
    // Even rounds type dir and odd ones pwd, 8 and 7 of the 15, so the other thread's listings
    // meet both a transfer and a short exchange.
    for (int i = 0; i < rounds; ++i)
        console.feed(i % 2 ? "pwd\n" : "dir\n");
    // The client thread counts and the main thread reads, so the counter is atomic; the checks
    // themselves stay on the main thread.
    std::atomic<int> consoleFailures{0};
    // The console thread works through its lines while the tree lists; once they are done
    // it waits for more (each wait ends after the console time limit) until the input ends.
    std::thread clientThread([&] {
        // The bound lets the thread finish even if the session is not ended: 15 typed lines and
        // about 100 idle waits.
        for (int i = 0; i <= rounds + 100; ++i) {
            const int r = FtpClient::Run(m_sock, "user", "secret", m_mutex);
            if (r == FtpClient::SessionOver)
                return;
            // An idle wait gives Ok and is not counted.
            if (r != FtpClient::Ok)
                ++consoleFailures;
        }
    });
    Handler tree;
    QSignalSpy chunks(&tree, &Handler::Send_Dir);
    int treeFailures = 0;
    for (int i = 0; i < rounds && FtpClient::defaultSession().owns(m_sock); ++i) {
        const int r = tree.do_dir(m_sock, m_mutex);
        // Ownership is asked again after the call: a listing that failed because the session had
        // ended meanwhile is not a failure of the sharing.
        if (r != 0 && FtpClient::defaultSession().owns(m_sock))
            ++treeFailures;
    }
    console.closeWrite();   // the end of input ends the session
    // The thread is joined before the checks. A failed check returns from the function, and
    // destroying a thread that is still joinable ends the program.
    clientThread.join();
    QCOMPARE(consoleFailures.load(), 0);
    QCOMPARE(treeFailures, 0);
    QVERIFY(!chunks.isEmpty());
    const QByteArray out = m_trace->text();
    QVERIFY(!out.contains("read() error!"));
    // The end of input ended the session with QUIT.
    QVERIFY(out.contains("[--]221 Goodbye.\n"));
    // Run() has already ended the session, so cleanup() has nothing to disconnect.
    m_sock = -1;
}

// The plug-in's way: no console, the client thread waits in Run until the GUI asks it to stop.
void tst_FtpClient::stopFromAnotherThread()
{
    Timeouts t = testTimeouts();
    // Far longer than the 5 seconds allowed below, so an early end can come from the stop request
    // and not from the time limit.
    t.consoleMs = 30000;
    FtpClient::SetTimeouts(t);
    FtpClient::SetConsoleFd(-1);
    QCOMPARE(login(m_pyftpd.port()), 0);
    std::atomic<int> last{FtpClient::Ok};
    std::thread clientThread([&] {
        int r;
        // A result above SessionOver keeps the loop going, so a command that merely failed would
        // not end the client thread.
        while ((r = FtpClient::Run(m_sock, "user", "secret", m_mutex)) > FtpClient::SessionOver) {
        }
        last = r;
    });
    QCOMPARE(Handler().do_pwd(m_sock, m_mutex), 0);  // the waiting thread holds no lock
    QElapsedTimer clock;
    clock.start();
    FtpClient::RequestStop();
    clientThread.join();
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(last.load(), int(FtpClient::SessionOver));
    // A stopped Run() leaves the connection open. The goodbye comes from this call, which is why
    // the trace shows server_stop ahead of the 221.
    FtpClient::Disconnect(m_sock, m_mutex);
    QVERIFY(m_trace->text().endsWith(" server_stop \n[--]221 Goodbye.\n"));
    m_sock = -1;
}

// A server that accepts and never answers: Client_Start gives up after the reply limit.
void tst_FtpClient::silentServer()
{
    TestServer fake;
    QVERIFY(startFakeFtpd(fake, QStringLiteral("silent")));
    Timeouts t = testTimeouts();
    t.replyMs = 500;
    FtpClient::SetTimeouts(t);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(FtpClient::Client_Start("127.0.0.1", fake.port()), -1);
    // The margin over the 500 ms limit allows for a slow machine, yet stays below the 5 seconds of
    // the usual test limit.
    QVERIFY(clock.elapsed() < 4000);
    QVERIFY2(FtpClient::LastError().contains(QStringLiteral("No reply")), qPrintable(FtpClient::LastError()));

    // Nobody listening at all.
    const quint16 closedPort = fake.port();
    // Once the server has stopped, its port has no listener and the connection is refused at once,
    // without a wait for a reply.
    fake.stop();
    QCOMPARE(FtpClient::Client_Start("127.0.0.1", closedPort), -1);
    QVERIFY(m_trace->text().contains("connect() error\n"));
    QVERIFY(FtpClient::LastError().startsWith(QStringLiteral("connect() error")));
}

// A server that stops answering after the login: the command ends at the time limit and
// the session is over (a late reply would be taken for the next command's).
void tst_FtpClient::muteServer()
{
    TestServer fake;
    QVERIFY(startFakeFtpd(fake, QStringLiteral("mute")));
    Timeouts t = testTimeouts();
    t.replyMs = 500;
    t.consoleMs = 300;
    FtpClient::SetTimeouts(t);
    QCOMPARE(login(fake.port(), "u", "p"), 0);
    QElapsedTimer clock;
    clock.start();
    // -2 says that the connection can no longer be used, unlike -1, after which the next command
    // still works.
    QCOMPARE(Handler().do_pwd(m_sock, m_mutex), -2);
    QVERIFY(clock.elapsed() < 4000);
    QVERIFY(m_trace->text().endsWith("read() error!\n"));
    QCOMPARE(Handler().do_dir(m_sock, m_mutex), -2);  // fails at once
    // The client thread learns it too: its next step ends the session instead of waiting on.
    QCOMPARE(FtpClient::Run(m_sock, "u", "p", m_mutex), int(FtpClient::SessionOver));
    // This message comes from Run(), which finds the connection already given up by the command
    // before it.
    QVERIFY(m_trace->text().contains("Connection to the server lost: "));
    FtpClient::Disconnect(m_sock, m_mutex);
    m_sock = -1;
}

void tst_FtpClient::serverClosesMidTransfer_data()
{
    QTest::addColumn<bool>("passive");
    QTest::newRow("active") << false;
    QTest::newRow("passive") << true;
}

void tst_FtpClient::serverClosesMidTransfer()
{
    QFETCH(bool, passive);
    TestServer fake;
    QVERIFY(startFakeFtpd(fake, QStringLiteral("midclose")));
    FtpClient::SetPassive(passive);
    QCOMPARE(login(fake.port(), "u", "p"), 0);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(Handler().do_get(m_sock, "big.bin", FtpClient::LocalDir(), m_mutex), -2);
    QVERIFY(clock.elapsed() < 4000);
    // What arrived before the close stays on disk; its size is where a later get would continue.
    QCOMPARE(QFileInfo(m_local + "/big.bin").size(), 100000);  // the part, ready to resume
    QVERIFY(!FtpClient::Alive(m_sock));
    FtpClient::Disconnect(m_sock, m_mutex);

    // The upload is 8 MiB, so that much of it is still to be sent when the server closes.
    writeFile(m_local + "/up.bin", randomBytes(8 * 1024 * 1024, 6));
    // The first session is lost, so the upload needs a connection of its own.
    QCOMPARE(login(fake.port(), "u", "p"), 0);
    clock.restart();
    QCOMPARE(Handler().do_put(m_sock, "up.bin", FtpClient::LocalDir(), m_mutex), -2);
    QVERIFY(clock.elapsed() < 4000);
    QVERIFY(m_trace->text().contains("Upload failed: "));
    ConsolePipe console;
    FtpClient::SetConsoleFd(console.fds[0]);
    // A typed line is ready, but Run() has to report the lost session instead of sending it.
    console.feed("pwd\n");
    QCOMPARE(FtpClient::Run(m_sock, "u", "p", m_mutex), int(FtpClient::SessionOver));
}

// A multi-line greeting, and 150 and 226 arriving in one read: each reply is read whole,
// so the next command gets its own reply.
void tst_FtpClient::multiLineAndJoinedReplies()
{
    TestServer fake;
    QVERIFY(startFakeFtpd(fake, QStringLiteral("multi")));
    QCOMPARE(login(fake.port(), "u", "p"), 0);
    // The three greeting lines are one reply. The 502 after it answers FEAT, and the login goes on
    // without a feature list.
    QVERIFY(m_trace->text().contains("[--]220-Welcome\n220-second line\n220 ready\n[--]502 not implemented\n[--]331"));
    Handler h;
    QSignalSpy chunks(&h, &Handler::Send_Dir);
    QCOMPARE(h.do_dir(m_sock, m_mutex), 0);
    QCOMPARE(chunks.size(), 1);
    // A short listing is one chunk, still closed with '&'. The 226 that came in the same read as
    // the 150 is not part of it.
    QCOMPARE(chunks.at(0).at(0).toString(), QStringLiteral("-rw-r--r-- 1 u g 1500 Jan 01 00:00 f.txt\r\n&"));
    QCOMPARE(h.do_pwd(m_sock, m_mutex), 0);
    // A 226 left in the buffer would have been taken for the reply to PWD.
    QVERIFY(m_trace->text().endsWith("[--]257 \"/\" is the current directory\n"));
}

// Two sessions to two servers in one process, each on its own thread, their commands
// interleaved: each keeps its own connection, settings, login and last error.
void tst_FtpClient::twoSessionsInterleaved()
{
#ifndef FILEHUB_ORUFTPD
    QSKIP("oruftpd is not built");
#else
    // Seeds and sizes differ, 307201 and 204803 bytes, so data that reached the wrong session
    // would show in the digest.
    const QByteArray pyContent = randomBytes(300 * 1024 + 1, 11);
    const QByteArray oruContent = randomBytes(200 * 1024 + 3, 12);
    writeFile(m_root + "/two-py.bin", pyContent);
    writeFile(m_oruRoot + "/two-oru.bin", oruContent);
    const QString localA = m_local + "/a";
    const QString localB = m_local + "/b";
    QVERIFY(QDir().mkpath(localA) && QDir().mkpath(localB));

    // Declared before the sessions and so destroyed after them: the streams stay open for as long
    // as a session may print to them.
    TraceCapture traceA, traceB;
    Session a, b;
    a.setOutput(traceA.file());
    b.setOutput(traceB.file());
    a.setTimeouts(testTimeouts());
    b.setTimeouts(testTimeouts());
    a.setPassive(true);   // pyftpdlib, passive
    b.setPassive(false);  // oruftpd, active
    a.setLocalDir(QFile::encodeName(localA));
    b.setLocalDir(QFile::encodeName(localB));
    QVERIFY(a.open("127.0.0.1", m_pyftpd.port()) >= 0);
    QVERIFY(b.open("127.0.0.1", m_oruftpd.port()) >= 0);
    QCOMPARE(a.login("user", "secret"), 0);
    // The refusal is provoked on b while a is logged in, to show that error and login state are
    // kept per session.
    QCOMPARE(b.login("user", "wrong"), int(FtpClient::LoginRefused));
    QVERIFY(a.lastError().isEmpty());
    QVERIFY(b.lastError().startsWith(QStringLiteral("53")));
    // The refused attempt is followed by a new connection, on which the right password works.
    QVERIFY(b.open("127.0.0.1", m_oruftpd.port()) >= 0);
    QCOMPARE(b.login("user", "secret"), 0);
    QVERIFY(a.features().mlsd);   // pyftpdlib offers MLSD

    constexpr int rounds = 6;
    // One thread's work on one session: list, download and upload in each round, with failures
    // counted, because the checks belong on the main thread.
    auto work = [&](Session &s, const QByteArray &file, const QByteArray &upload, std::atomic<int> &failures) {
        Handler h(s);
        // Each thread has its own lock, so the two sessions really run side by side instead of
        // taking turns.
        QRecursiveMutex own;
        for (int i = 0; i < rounds; ++i) {
            // Without this the second round would find a complete local file and would not
            // download it again.
            QFile::remove(QFile::decodeName(s.localDir() + file));
            if (h.do_dir(s.socket(), own) != 0)
                ++failures;
            if (h.do_get(s.socket(), file, s.localDir(), own) != 0)
                ++failures;
            // The round number gives six remote names, up-a0 to up-a5 in the first session, so no
            // upload meets an earlier one and resumes.
            if (h.do_put(s.socket(), upload + QByteArray::number(i), s.localDir(), own) != 0)
                ++failures;
        }
    };
    writeFile(localA + "/up-a", "from a");
    writeFile(localB + "/up-b", "from b");
    for (int i = 0; i < rounds; ++i) {
        QVERIFY(QFile::copy(localA + "/up-a", localA + "/up-a" + QString::number(i)));
        QVERIFY(QFile::copy(localB + "/up-b", localB + "/up-b" + QString::number(i)));
    }
    std::atomic<int> failuresA{0}, failuresB{0};
    std::thread ta([&] { work(a, "two-py.bin", "up-a", failuresA); });
    std::thread tb([&] { work(b, "two-oru.bin", "up-b", failuresB); });
    // Both threads are joined before the first check, so the files and traces are no longer
    // changing.
    ta.join();
    tb.join();
    QCOMPARE(failuresA.load(), 0);
    QCOMPARE(failuresB.load(), 0);
    QCOMPARE(sha(readFile(localA + "/two-py.bin")), sha(pyContent));
    QCOMPARE(sha(readFile(localB + "/two-oru.bin")), sha(oruContent));
    // The upload of the last round, number 5 of 0 to 5.
    QCOMPARE(readFile(m_root + "/up-a5"), QByteArray("from a"));
    QCOMPARE(readFile(m_oruRoot + "/up-b5"), QByteArray("from b"));
    QVERIFY(!QFileInfo::exists(localB + "/two-py.bin"));
    // Each trace holds only its own session's exchanges.
    QVERIFY(traceA.text().contains("227 ") || traceA.text().contains("229 "));
    // Passive mode sends no PORT, so the word here would mean that an exchange or a setting of the
    // other session had leaked in.
    QVERIFY(!traceA.text().contains("PORT"));
    QVERIFY(traceB.text().contains("[--]200 PORT"));
    QVERIFY(!traceB.text().contains("pyftpdlib"));
    // The default session was never touched.
    QVERIFY(!FtpClient::defaultSession().owns(a.socket()));
    // Closing says goodbye to the server and prints its reply, so it is done while the trace can
    // still be checked.
    a.close();
    b.close();
    QVERIFY(traceA.text().endsWith("[--]221 Goodbye.\n"));
    QCOMPARE(a.socket(), -1);
#endif
}

void tst_FtpClient::sizeMismatchFails_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<qint64>("kept");  // bytes the local file may hold at most
    // The limit for the surplus case is small: the bytes beyond the announced size must not pile
    // up in the local file.
    QTest::newRow("more than announced") << QStringLiteral("liar") << qint64(10);
    QTest::newRow("fewer than announced") << QStringLiteral("short") << qint64(100000);
}

// A download whose size the server announced must deliver exactly that many bytes.
void tst_FtpClient::sizeMismatchFails()
{
    QFETCH(QString, mode);
    QFETCH(qint64, kept);
    TestServer fake;
    QVERIFY(startFakeFtpd(fake, mode));
    QCOMPARE(login(fake.port(), "u", "p"), 0);
    // -1 and not -2: the download failed, but its replies were read to the end and the session is
    // still usable.
    QCOMPARE(Handler().do_get(m_sock, "file.bin", FtpClient::LocalDir(), m_mutex), -1);
    QVERIFY2(FtpClient::LastError().contains(QStringLiteral("other than it announced")),
             qPrintable(FtpClient::LastError()));
    QVERIFY(QFileInfo(m_local + "/file.bin").size() <= kept);
    QCOMPARE(Handler().do_pwd(m_sock, m_mutex), 0);  // still in step
}

// Escape sequences in replies and listing names reach the console escaped.
void tst_FtpClient::serverTextEscaped()
{
    TestServer fake;
    QVERIFY(startFakeFtpd(fake, QStringLiteral("liar")));
    QCOMPARE(login(fake.port(), "u", "p"), 0);
    QCOMPARE(Handler().do_pwd(m_sock, m_mutex), 0);
    Handler h;
    QSignalSpy chunks(&h, &Handler::Send_Dir);
    QCOMPARE(h.do_dir(m_sock, m_mutex), 0);
    const QByteArray out = m_trace->text();
    QVERIFY(!out.contains('\x1b'));
    QVERIFY(!out.contains('\x07'));
    // These two bytes are U+009B in UTF-8, a single control character that terminals may treat
    // like ESC followed by '['.
    QVERIFY(!out.contains("\xc2\x9b"));
    // The doubled backslashes stand for one in the output: the control byte appears as the four
    // visible characters \x1b.
    QVERIFY2(out.contains("[--]257 \"/\\x1b[2J\\x1b]0;owned\\x07\" is the current directory"), out.constData());
    QVERIFY2(out.contains("\\x1b[2Jclear\\x9b\r\n"), out.constData());
    // The tree still gets the bytes as sent.
    QCOMPARE(chunks.size(), 1);
    // The signal carries the raw text, so the escaping applies to what is printed and file names
    // keep their real bytes.
    QVERIFY(chunks.at(0).at(0).toString().toLatin1().contains("\x1b[2Jclear"));
}

void tst_FtpClient::privilegedPassivePortRefused_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("229") << QStringLiteral("lowepsv");
    QTest::newRow("227") << QStringLiteral("lowpasv");
}

// A passive reply naming a port below 1024 (a service of the server's host, ssh say) is not
// followed, by the console's commands or by the transfer engine: they fall back to an
// active data connection, and nothing connects to that port.
void tst_FtpClient::privilegedPassivePortRefused()
{
    QFETCH(QString, mode);
    // A listener on a low port stands for the service: it must see no connection.
    const int trap = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    quint16 trapPort = 0;
    for (quint16 port = 1023; port >= 900 && trapPort == 0; --port) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        if (::bind(trap, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 && ::listen(trap, 8) == 0)
            trapPort = port;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closeTrap{trap};
    if (trapPort == 0)
        QSKIP("no port below 1024 can be bound here (the test needs root)");

    TestServer fake;
    QVERIFY(fake.start(QStringLiteral(FILEHUB_PYTHON3), {QStringLiteral(FILEHUB_CLIENT_TEST_DIR "/fake_ftpd.py"), mode,
                                                         QString::number(trapPort)}));
    FtpClient::SetPassive(true);
    QCOMPARE(login(fake.port()), 0);
    Handler h;
    QCOMPARE(h.do_dir(m_sock, m_mutex), 0);
    QVERIFY2(m_trace->text().contains(QStringLiteral("the server named port %1 for the data connection; ports below "
                                                     "1024 are refused").arg(trapPort).toLatin1()),
             m_trace->text().constData());
    QVERIFY(m_trace->text().contains("[--]200 PORT "));

    // The engine's folder listing (the fake's folders are empty).
    TransferJob job;
    job.remotePath = "/folder";
    job.isFolder = true;
    job.localPath = QFile::encodeName(m_local);
    Transfer download({"127.0.0.1", fake.port(), "u", "p"}, job);
    download.setTimeouts(testTimeouts());
    download.setRetryDelay(50);
    TraceCapture engineTrace;
    download.setOutput(engineTrace.file());
    QVERIFY2(download.run(), qPrintable(download.error()));
    QVERIFY(QFileInfo(m_local + "/folder").isDir());
    QVERIFY2(engineTrace.text().contains("ports below 1024 are refused"), engineTrace.text().constData());

    pollfd p{trap, POLLIN, 0};
    QCOMPARE(::poll(&p, 1, 0), 0);  // no connection ever reached the low port
}

// Runs with a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(tst_FtpClient)
#include "tst_ftpclient.moc"

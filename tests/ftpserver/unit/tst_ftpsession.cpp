// Control-connection behaviour over real loopback sockets: login, exact replies,
// pipelining, bad input, path escapes, limits, time-outs and the server stop.
#include "serverfixture.h"

#include <QTest>

#include <crypt.h>

// Each test builds its own ServerFixture, so accounts, limits and files do not carry over. The
// order is fixed: write the configuration, start the server, then connect, since the settings are
// read at the start. ServerFixture::connect has already taken the greeting and login() the login
// replies, so the next readLine is the answer to the test's first command; connectTo leaves the
// greeting to the test.
class tst_FtpSession : public QObject {
    Q_OBJECT
private slots:
    void login_data();
    void login();
    void cryptPassword();
    void preLogin_data();
    void preLogin();
    void probesBeforeLogin();
    void replies_data();
    void replies();
    void logEntries_data();
    void logEntries();
    void pipelinedSplitAndOverlong();
    void breakByte();
    void pathEscapes();
    void linksActOnTheNameGiven();
    void permissions_data();
    void permissions();
    void rename();
    void portBounce_data();
    void portBounce();
    void sessionLimit();
    void loginTimeout();
    void idleTimeout();
    void confinementAndSharedFolder();
    void byeMessage();
    void stopWithOpenSessions();
};

// Commands and replies are parallel lists: reply i answers command i. ROOT in the login database
// is replaced by the fixture's real directory when the test runs.
void tst_FtpSession::login_data()
{
    QTest::addColumn<QByteArray>("userinfo");
    QTest::addColumn<QByteArrayList>("commands");
    QTest::addColumn<QByteArrayList>("replies");
    QTest::addColumn<bool>("closed");

    const QByteArray plain = "USER= bob secret ROOT 5 A\n";
    QTest::newRow("plain password")
        << plain << QByteArrayList{"USER bob", "PASS secret"}
        << QByteArrayList{"331 login ok.\r\n", "230 User bob logged in.\r\n"} << false;
    QTest::newRow("wrong password ends the session")
        << plain << QByteArrayList{"USER bob", "PASS wrong"}
        << QByteArrayList{"331 login ok.\r\n", "532 Login incorrect.\r\n"} << true;
    // The answers match those of a wrong password, so a client cannot find out which names exist.
    // The difference appears only in the log, which login() checks for this name.
    QTest::newRow("unknown name answers like a known one")
        << plain << QByteArrayList{"USER mallory", "PASS secret"}
        << QByteArrayList{"331 login ok.\r\n", "532 Login incorrect.\r\n"} << true;
    // A refused anonymous name does not end the session, unlike a wrong password: the client may
    // go on with another USER.
    QTest::newRow("anonymous disabled, then the account")
        << plain << QByteArrayList{"USER anonymous", "USER bob", "PASS secret"}
        << QByteArrayList{"531 Anonymous access denied.\r\n", "331 login ok.\r\n", "230 User bob logged in.\r\n"} << false;
    QTest::newRow("anonymous enabled")
        << plain + "Anonymous=1\nFilePath=ROOT\n" << QByteArrayList{"USER anonymous", "PASS me@example.org"}
        << QByteArrayList{"331 login ok.\r\n", "230 User anonymous logged in.\r\n"} << false;
    QTest::newRow("anonymous as ftp with empty password")
        << plain + "Anonymous=1\nFilePath=ROOT\n" << QByteArrayList{"USER ftp", "PASS "}
        << QByteArrayList{"331 login ok.\r\n", "230 User ftp logged in.\r\n"} << false;
    // The login itself is accepted, but with no FilePath there is no folder to serve. The session
    // ends with 530 after PASS, not already at USER.
    QTest::newRow("anonymous without a shared folder has no home")
        << plain + "Anonymous=1\n" << QByteArrayList{"USER anonymous", "PASS me@example.org"}
        << QByteArrayList{"331 login ok.\r\n", "530 Home folder not available.\r\n"} << true;
    QTest::newRow("login name is case-sensitive")
        << plain << QByteArrayList{"USER BOB", "PASS secret"}
        << QByteArrayList{"331 login ok.\r\n", "532 Login incorrect.\r\n"} << true;
    QTest::newRow("missing home")
        << QByteArray("USER= bob secret /nonexistent/home 5 A\n") << QByteArrayList{"USER bob", "PASS secret"}
        << QByteArrayList{"331 login ok.\r\n", "530 Home folder not available.\r\n"} << true;
}

void tst_FtpSession::login()
{
    QFETCH(QByteArray, userinfo);
    QFETCH(QByteArrayList, commands);
    QFETCH(QByteArrayList, replies);
    ServerFixture f;
    QDir().mkpath(f.root + "/home");
    f.writeConfig("LOGIN-TIMEOUT=30\n", userinfo.replace("ROOT", f.root.toLocal8Bit()));
    QCOMPARE(f.start(), 0);
    RawClient c;
    QVERIFY(f.connect(c));
    for (int i = 0; i < commands.size(); ++i) {
        // The next command goes out only after the reply to the last one has been read. Several
        // commands in one write are the subject of pipelinedSplitAndOverlong.
        QVERIFY(c.send(commands[i] + "\r\n"));
        QCOMPARE(c.readLine(), replies[i]);
    }
    QFETCH(bool, closed);
    // An open session is proved by a further command that gets its answer, not just by the absence
    // of a close.
    if (closed) {
        QVERIFY(c.closedByPeer());
    } else {
        QVERIFY(c.send("NOOP\r\n"));
        QCOMPARE(c.readLine(), QByteArray("200 OK.\r\n"));
    }
    if (commands.first() == "USER mallory") {
        const auto lines = f.server->log().drain();
        QVERIFY(std::find(lines.begin(), lines.end(), " 514 user login failed\n") != lines.end());
    }
}

void tst_FtpSession::cryptPassword()
{
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // "$6$" selects SHA-512 crypt. A count of 0 takes the default cost, and with a null buffer the
    // library draws the random salt itself, so the hash differs from run to run.
    QVERIFY(crypt_gensalt_rn("$6$", 0, nullptr, 0, salt, sizeof salt));
    crypt_data data{};
    const char *hash = crypt_rn("s3cret pass", salt, &data, sizeof data);
    // libcrypt can report a failure as a string that begins with an asterisk, so a non-null result
    // alone would not prove that there is a usable hash.
    QVERIFY(hash && hash[0] == '$');
    ServerFixture f;
    // The login database separates its fields by blanks. The password "s3cret pass" contains one
    // and could not stand there as plain text, but its hash can. The login below also shows that
    // the blank in the PASS argument is kept.
    f.writeConfig("", "user= bob " + QByteArray(hash) + " " + f.root.toLocal8Bit() + " 5 A\nFileName=x\nFilePath=\n");
    QCOMPARE(f.start(), 0);
    {
        RawClient c;
        QVERIFY(f.login(c, "bob", "s3cret pass"));
    }
    RawClient c;
    QVERIFY(f.connect(c));
    QVERIFY(c.send("USER bob\r\nPASS " + QByteArray(hash) + "\r\n"));   // the hash itself is no password
    QCOMPARE(c.readLine(), QByteArray("331 login ok.\r\n"));
    QCOMPARE(c.readLine(), QByteArray("532 Login incorrect.\r\n"));
    // The log shows one asterisk per character of a good password, never the password.
    const auto lines = f.server->log().drain();
    bool masked = false;
    for (const auto &l : lines) {
        // Every entry is searched for the start of the password, while the masked form needs to
        // appear only once. It has eleven asterisks, since the blank in "s3cret pass" counts as a
        // character.
        QVERIFY(l.find("s3cret") == std::string::npos);
        masked = masked || l == "PASS ***********\n230 User bob logged in.\r\n";
    }
    QVERIFY(masked);
}

// Before login a command that cannot be served gets 422 and the connection is closed, whether it
// is a known command out of turn, a USER without a name or a line that begins with a high byte.
// After login the same high byte gets a 209 reply instead, see breakByte.
void tst_FtpSession::preLogin_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("SYST before login") << QByteArray("SYST") << QByteArray("422 Too busy to play with you.\r\n");
    QTest::newRow("PASS before USER") << QByteArray("PASS x") << QByteArray("422 Too busy to play with you.\r\n");
    QTest::newRow("USER without argument") << QByteArray("USER") << QByteArray("422 Too busy to play with you.\r\n");
    QTest::newRow("USER with empty argument") << QByteArray("USER ") << QByteArray("422 Too busy to play with you.\r\n");
    QTest::newRow("high byte before login") << QByteArray("\x80x") << QByteArray("422 Too busy to play with you.\r\n");
    // A line that looks like an HTTP request gets a small HTML page as its answer, so that a
    // browser has something to show; the connection is closed here too.
    QTest::newRow("browser")
        << QByteArray("GET / HTTP/1.0")
        << QByteArray("<HTML><HEAD><TITLE>HTTP-access denied</TITLE></HEAD><BODY><H1>HTTP-access denied.</H1><HR>"
                      "This is <B>NOT</B> a http-server. Try using \"ftp://'user':'passwd'@'url'/\".</BODY></HTML>\r\n");
}

void tst_FtpSession::preLogin()
{
    QFETCH(QByteArray, command);
    ServerFixture f;
    f.writeConfig("", f.account());
    QCOMPARE(f.start(), 0);
    RawClient c;
    QVERIFY(f.connect(c));
    QVERIFY(c.send(command + "\r\n"));
    QTEST(c.readLine(), "reply");
    QVERIFY(c.closedByPeer());
}

void tst_FtpSession::probesBeforeLogin()
{
    // FEAT and OPTS are served before login; other words outside the table (CLNT) are
    // refused without ending the session.
    ServerFixture f;
    f.writeConfig("", f.account());
    QCOMPARE(f.start(), 0);
    RawClient c;
    QVERIFY(f.connect(c));
    // Everything is sent in one write, so the replies must come back in the order of the commands.
    // The login at the end works only if none of the probes before it has closed the session.
    QVERIFY(c.send("FEAT\r\nOPTS UTF8 ON\r\nCLNT x\r\nEPSV\r\nMLSD\r\nUSER bob\r\nPASS secret\r\n"));
    QCOMPARE(c.readLine(), QByteArray("211-Features:\r\n"));
    // The feature list has no fixed length: lines are read until the closing "211 " with a blank
    // after the code. An empty result from a timed-out read fails the check for a leading blank,
    // so the loop cannot run for ever.
    for (QByteArray line; !(line = c.readLine()).startsWith("211 ");)
        QVERIFY2(line.startsWith(' '), line);
    QCOMPARE(c.readLine(), QByteArray("200 Always in UTF8 mode.\r\n"));
    for (int i = 0; i < 3; ++i)   // CLNT, and the extensions that need a login
        QCOMPARE(c.readLine(), QByteArray("500 Command not understood.\r\n"));
    QCOMPARE(c.readLine(), QByteArray("331 login ok.\r\n"));
    QCOMPARE(c.readLine(), QByteArray("230 User bob logged in.\r\n"));
}

// Each command runs in a fresh session of a logged-in user, against the small tree that replies()
// sets up. The reply is compared to the byte, including the line end.
void tst_FtpSession::replies_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("PWD") << QByteArray("PWD") << QByteArray("257 \"/\" is current directory.\r\n");
    QTest::newRow("SYST") << QByteArray("SYST") << QByteArray("215 UNIX Type: L8 (Linux).\r\n");
    QTest::newRow("NOOP") << QByteArray("NOOP") << QByteArray("200 OK.\r\n");
    QTest::newRow("TYPE i") << QByteArray("TYPE i") << QByteArray("200 Type set to I.\r\n");
    QTest::newRow("TYPE A") << QByteArray("TYPE A") << QByteArray("200 Type set to A.\r\n");
    QTest::newRow("TYPE E") << QByteArray("TYPE E") << QByteArray("504 Unknown type.\r\n");
    QTest::newRow("TYPE alone") << QByteArray("TYPE") << QByteArray("501 Error in parameters.\r\n");
    QTest::newRow("CWD sub") << QByteArray("CWD sub") << QByteArray("250 CWD command successful.\r\n");
    QTest::newRow("CWD missing") << QByteArray("CWD nope") << QByteArray("550 nope: No such directory.\r\n");
    // Going above the root is an error. The server does not quietly stay at the root, as a shell
    // would.
    QTest::newRow("CWD dot dot at root") << QByteArray("CWD ..") << QByteArray("550 ..: No such directory.\r\n");
    QTest::newRow("CWD to a file") << QByteArray("CWD a.txt") << QByteArray("550 a.txt: No such directory.\r\n");
    QTest::newRow("CWD alone") << QByteArray("CWD") << QByteArray("501 Error in parameters.\r\n");
    QTest::newRow("CDUP at root") << QByteArray("CDUP") << QByteArray("550 ..: No such directory.\r\n");
    QTest::newRow("REST") << QByteArray("REST 100") << QByteArray("350 Resume request successful.\r\n");
    // 5000000000 is above 4294967296, so an offset held in 32 bits would be cut. The next two rows
    // refuse negative values and text that is no number.
    QTest::newRow("REST above 4 GiB") << QByteArray("REST 5000000000") << QByteArray("350 Resume request successful.\r\n");
    QTest::newRow("REST negative") << QByteArray("REST -5") << QByteArray("501 Error in parameters.\r\n");
    QTest::newRow("REST no number") << QByteArray("REST x") << QByteArray("501 Error in parameters.\r\n");
    QTest::newRow("SIZE") << QByteArray("SIZE a.txt") << QByteArray("213 5\r\n");
    QTest::newRow("SIZE missing") << QByteArray("SIZE nope") << QByteArray("550 No such file or directory.\r\n");
    // The time is the one replies() gives to a.txt, written as year, month, day, hour, minute and
    // second.
    QTest::newRow("MDTM") << QByteArray("MDTM a.txt") << QByteArray("213 20200102030405\r\n");
    QTest::newRow("MKD") << QByteArray("MKD newdir") << QByteArray("257 MKD command successful.\r\n");
    // The reply is a success although only the first missing directory is made. replies() confirms
    // that x exists and x/y does not.
    QTest::newRow("MKD missing parents makes the first") << QByteArray("MKD x/y/z") << QByteArray("257 MKD command successful.\r\n");
    QTest::newRow("MKD existing") << QByteArray("MKD sub") << QByteArray("550 File exists.\r\n");
    QTest::newRow("MKD alone") << QByteArray("MKD") << QByteArray("501 Error in parameters.\r\n");
    QTest::newRow("RMD") << QByteArray("RMD empty") << QByteArray("250 RMD command successful.\r\n");
    // The root itself and a directory that still has content get the same 553 as a missing right;
    // the client cannot tell these cases apart by the reply.
    QTest::newRow("RMD root") << QByteArray("RMD /") << QByteArray("553 Permission denied.\r\n");
    QTest::newRow("RMD not empty") << QByteArray("RMD sub") << QByteArray("553 Permission denied.\r\n");
    QTest::newRow("DELE") << QByteArray("DELE a.txt") << QByteArray("250 File successfully deleted.\r\n");
    QTest::newRow("DELE missing") << QByteArray("DELE nope") << QByteArray("550 No such file or directory.\r\n");
    // A file called "a" exists beside "a b.txt". A parser that cut the argument at the blank would
    // delete the wrong file and still answer 250, so replies() also looks at the disk.
    QTest::newRow("DELE name with a blank") << QByteArray("DELE a b.txt") << QByteArray("250 File successfully deleted.\r\n");
    QTest::newRow("DELE empty name") << QByteArray("DELE ") << QByteArray("501 Error in parameters.\r\n");
    QTest::newRow("unknown word") << QByteArray("XYZZY") << QByteArray("500 Command not understood.\r\n");
    QTest::newRow("STOU") << QByteArray("STOU") << QByteArray("500 Command not understood.\r\n");
    QTest::newRow("USER after login") << QByteArray("USER bob") << QByteArray("503 Bad sequence of commands.\r\n");
    QTest::newRow("RNTO without RNFR") << QByteArray("RNTO b") << QByteArray("503 Bad sequence of commands.\r\n");
    QTest::newRow("RNFR alone") << QByteArray("RNFR") << QByteArray("501 Error in parameters.\r\n");
    QTest::newRow("PORT short") << QByteArray("PORT 1,2,3") << QByteArray("502 Illegal PORT request.\r\n");
    QTest::newRow("ABOR idle") << QByteArray("ABOR") << QByteArray("225 No transfer to abort.\r\n");
    // A transfer needs a PORT or passive command first. Without one the answer is 501 at once, and
    // the session stays usable.
    QTest::newRow("RETR without data connection") << QByteArray("RETR a.txt") << QByteArray("501 Error in parameters.\r\n");
    QTest::newRow("LIST without data connection") << QByteArray("LIST") << QByteArray("501 Error in parameters.\r\n");
}

void tst_FtpSession::replies()
{
    QFETCH(QByteArray, command);
    ServerFixture f;
    f.writeConfig("", f.account());
    QDir().mkpath(f.root + "/sub/inner");
    QDir().mkpath(f.root + "/empty");
    f.writeRoot("a.txt", "hello");
    f.writeRoot("a", "a");
    f.writeRoot("a b.txt", "ab");
    struct tm t {};
    // tm_year counts from 1900 and tm_mon from 0, so 120 and 0 mean January 2020. timegm reads the
    // fields as UTC, which makes the expected MDTM reply independent of the time zone of the
    // machine.
    t.tm_year = 120; t.tm_mon = 0; t.tm_mday = 2; t.tm_hour = 3; t.tm_min = 4; t.tm_sec = 5;
    const timeval times[2] = {{timegm(&t), 0}, {timegm(&t), 0}};
    QVERIFY(utimes(f.rootPath("a.txt").toLocal8Bit().constData(), times) == 0);
    QCOMPARE(f.start(), 0);
    RawClient c;
    QVERIFY(f.login(c));
    QVERIFY(c.send(command + "\r\n"));
    QTEST(c.readLine(), "reply");
    // The NOOP proves two things for every row: the command gave exactly one reply line, and it
    // left the session open.
    QVERIFY(c.send("NOOP\r\n"));
    QCOMPARE(c.readLine(), QByteArray("200 OK.\r\n"));
    if (command == "DELE a b.txt")
        QVERIFY(!QFileInfo::exists(f.rootPath("a b.txt")) && QFileInfo::exists(f.rootPath("a")));
    if (command == "MKD x/y/z")
        QVERIFY(QFileInfo(f.rootPath("x")).isDir() && !QFileInfo(f.rootPath("x/y")).exists());
}

// What a log view shows: each command's log text and reply, every entry ending its line.
void tst_FtpSession::logEntries_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QStringList>("entries");
    // The last two numbers make the port: 4 * 256 + 0 = 1024. Command and reply form one log
    // entry; the command's line ends in a bare line feed, the reply keeps its CRLF.
    QTest::newRow("PORT accepted") << QByteArray("PORT 127,0,0,1,4,0")
                                   << QStringList{"PORT 127,0,0,1,4,0\n200 PORT command successful.\r\n"};
    QTest::newRow("PORT refused") << QByteArray("PORT 10,0,0,1,4,0")
                                  << QStringList{"PORT 10,0,0,1,4,0\n502 Illegal PORT request.\r\n"};
    QTest::newRow("PORT garbage") << QByteArray("PORT x") << QStringList{"PORT x\n502 Illegal PORT request.\r\n"};
    QTest::newRow("SYST") << QByteArray("SYST") << QStringList{"SYST\n215 UNIX Type: L8 (Linux).\r\n"};
    QTest::newRow("CWD") << QByteArray("CWD /") << QStringList{"CWD /\n250 CWD command successful.\r\n"};
    QTest::newRow("CDUP at the root") << QByteArray("CDUP") << QStringList{"CDUP\n550 ..: No such directory.\r\n"};
    QTest::newRow("NOOP") << QByteArray("NOOP") << QStringList{"NOOP\n200 OK.\r\n"};
    QTest::newRow("unknown word") << QByteArray("XYZZY 1") << QStringList{"XYZZY 1\n500 Command not understood.\r\n"};
    QTest::newRow("EPSV of an unknown family") << QByteArray("EPSV 7")
                                          << QStringList{"EPSV 7\n522 Network protocol not supported, use (1,2)\r\n"};
}

void tst_FtpSession::logEntries()
{
    QFETCH(QByteArray, command);
    QFETCH(QStringList, entries);
    ServerFixture f;
    f.writeConfig("", f.account());
    QCOMPARE(f.start(), 0);
    RawClient c;
    QVERIFY(f.login(c));
    QStringList logged;
    // Draining takes the entries out of the log, and the QTRY macros call this again until the
    // condition holds. The entries therefore collect in one list; otherwise those fetched by an
    // early attempt would be lost to the next.
    auto drain = [&] {
        for (const auto &entry : f.server->log().drain())
            logged << QString::fromStdString(entry);
        return logged;
    };
    // The login's entries go out after its replies: wait for the last of them.
    QTRY_VERIFY(drain().contains("PASS ******\n230 User bob logged in.\r\n"));
    for (const QString &entry : std::as_const(logged))
        QVERIFY2(entry.endsWith('\n'), qPrintable(entry));
    // The login entries have all arrived by now, so after clearing, the list can be compared as a
    // whole: an extra entry for the command would fail the test as well.
    logged.clear();

    QVERIFY(c.send(command + "\r\n"));
    QVERIFY(!c.readLine().isEmpty());
    QTRY_COMPARE(drain(), entries);
}

void tst_FtpSession::pipelinedSplitAndOverlong()
{
    ServerFixture f;
    f.writeConfig("", f.account());
    QDir().mkpath(f.root + "/sub");
    QCOMPARE(f.start(), 0);
    RawClient c;
    QVERIFY(f.connect(c));
    // Login and three commands in one write, LF-only line ends mixed in.
    QVERIFY(c.send("USER bob\r\nPASS secret\nCWD sub\r\nPWD\n"));
    QCOMPARE(c.readLine(), QByteArray("331 login ok.\r\n"));
    QCOMPARE(c.readLine(), QByteArray("230 User bob logged in.\r\n"));
    QCOMPARE(c.readLine(), QByteArray("250 CWD command successful.\r\n"));
    // Directories below the root are shown with a closing slash. That PWD already sees /sub/ also
    // shows that the commands of one write are carried out one after the other.
    QCOMPARE(c.readLine(), QByteArray("257 \"/sub/\" is current directory.\r\n"));
    // One command in three pieces.
    QVERIFY(c.send("CD"));
    QVERIFY(c.send("U"));
    // The short wait of 300 ms keeps the test quick; an empty array is what readLine gives when
    // nothing arrives.
    QCOMPARE(c.readLine(300), QByteArray());   // nothing until the line is complete
    QVERIFY(c.send("P\r\n"));
    QCOMPARE(c.readLine(), QByteArray("250 CWD command successful.\r\n"));
    // An overlong line is refused once; the session goes on.
    QVERIFY(c.send(QByteArray(3000, 'A') + "\r\nPWD\r\n"));
    QCOMPARE(c.readLine(), QByteArray("501 Error in parameters.\r\n"));
    QCOMPARE(c.readLine(), QByteArray("257 \"/\" is current directory.\r\n"));
    // Binary garbage that does not start with a high byte is an unknown command.
    QVERIFY(c.send(QByteArray("\x01\x02\x00zz\r\n", 7)));
    QCOMPARE(c.readLine(), QByteArray("500 Command not understood.\r\n"));
}

void tst_FtpSession::breakByte()
{
    ServerFixture f;
    f.writeConfig("", f.account());
    QCOMPARE(f.start(), 0);
    RawClient c;
    QVERIFY(f.login(c));
    // Telnet IP and DM before ABOR, as lftp sends it: the ABOR is served.
    QVERIFY(c.send("\xff\xf4\xff\xf2" "ABOR\r\n"));
    QCOMPARE(c.readLine(), QByteArray("225 No transfer to abort.\r\n"));
    // These high bytes are not a Telnet sequence in front of a command, so the line counts as a
    // break: the server answers 209 and closes the connection.
    QVERIFY(c.send("\x80\x81garbage\r\n"));
    QCOMPARE(c.readLine(), QByteArray("209 Received break, bye.\r\n"));
    QVERIFY(c.closedByPeer());
}

void tst_FtpSession::pathEscapes()
{
    ServerFixture f;
    const QString outside = f.dir.path() + "/outside";
    QDir().mkpath(outside);
    QFile secret(outside + "/secret.txt");
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    // The link lies inside the root and points out of it. A check of the path text alone would let
    // "link/secret.txt" pass, so these commands need a check of where the path really leads.
    QVERIFY(symlink(outside.toLocal8Bit().constData(), f.rootPath("link").toLocal8Bit().constData()) == 0);
    f.writeConfig("", f.account());
    QCOMPARE(f.start(), 0);
    RawClient c;
    QVERIFY(f.login(c));
    // The list covers both ways out, by dot-dot and by the link, for reading, deleting and
    // creating. Which of the three refusal codes comes depends on the command, so the loop accepts
    // any of them.
    const QByteArrayList refused = {"CWD ..", "CWD ../outside", "CWD link", "CWD /../..", "SIZE ../outside/secret.txt",
                                    "SIZE link/secret.txt", "DELE link/secret.txt", "MKD ../made", "MKD link/made"};
    for (const QByteArray &cmd : refused) {
        QVERIFY(c.send(cmd + "\r\n"));
        const QByteArray reply = c.readLine();
        QVERIFY2(reply.startsWith("550") || reply.startsWith("501") || reply.startsWith("553"), cmd + " -> " + reply);
    }
    // A refusal in the reply is not enough: the file outside must still be there and neither of
    // the two directories may have been made.
    QVERIFY(QFileInfo::exists(outside + "/secret.txt"));
    QVERIFY(!QFileInfo::exists(f.dir.path() + "/made") && !QFileInfo::exists(outside + "/made"));
    // "/" names the login's root, not the file system's.
    QVERIFY(c.send("CWD /\r\nPWD\r\nCWD /etc\r\n"));
    QCOMPARE(c.readLine(), QByteArray("250 CWD command successful.\r\n"));
    QCOMPARE(c.readLine(), QByteArray("257 \"/\" is current directory.\r\n"));
    QCOMPARE(c.readLine(), QByteArray("550 /etc: No such directory.\r\n"));
}

void tst_FtpSession::linksActOnTheNameGiven()
{
    ServerFixture f;
    f.writeRoot("target.txt", "keep");
    QVERIFY(symlink("target.txt", f.rootPath("ln.txt").toLocal8Bit().constData()) == 0);
    QDir().mkpath(f.rootPath("dir"));
    QDir().mkpath(f.rootPath("empty"));
    QVERIFY(symlink("dir", f.rootPath("dirlink").toLocal8Bit().constData()) == 0);
    f.writeConfig("", f.account());
    QCOMPARE(f.start(), 0);
    RawClient c;
    QVERIFY(f.login(c));
    QVERIFY(c.send("DELE ln.txt\r\n"));
    QCOMPARE(c.readLine(), QByteArray("250 File successfully deleted.\r\n"));
    // QFileInfo::exists follows links, so the test asks for the link itself. The file it pointed
    // to must keep its content.
    QVERIFY(!QFileInfo(f.rootPath("ln.txt")).isSymLink());
    QCOMPARE(f.readRoot("target.txt"), QByteArray("keep"));
    // RMD and RNFR/RNTO also act on the name given, not on what it links to.
    QVERIFY(c.send("RMD dirlink\r\nRNFR dirlink\r\nRNTO moved\r\nRMD empty/\r\n"));
    QCOMPARE(c.readLine(), QByteArray("553 Permission denied.\r\n"));
    QCOMPARE(c.readLine(), QByteArray("350 Resume request successful.\r\n"));
    QCOMPARE(c.readLine(), QByteArray("250 Rename successful.\r\n"));
    QCOMPARE(c.readLine(), QByteArray("250 RMD command successful.\r\n"));
    QVERIFY(QFileInfo(f.rootPath("moved")).isSymLink());
    QVERIFY(QFileInfo(f.rootPath("dir")).isDir() && !QFileInfo::exists(f.rootPath("empty")));
}

// The letters in a row are the account's rights. The rows for E give the account D, U and O, so
// the refusal can come only from the missing letter.
void tst_FtpSession::permissions_data()
{
    QTest::addColumn<QByteArray>("perm");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("MKD needs U") << QByteArray("D") << QByteArray("MKD new") << QByteArray("553 Permission denied.\r\n");
    QTest::newRow("MKD with U") << QByteArray("U") << QByteArray("MKD new") << QByteArray("257 MKD command successful.\r\n");
    QTest::newRow("RMD needs E") << QByteArray("DUO") << QByteArray("RMD empty") << QByteArray("553 Permission denied.\r\n");
    QTest::newRow("DELE needs E") << QByteArray("DUO") << QByteArray("DELE a.txt") << QByteArray("553 Permission denied.\r\n");
    QTest::newRow("DELE with E") << QByteArray("E") << QByteArray("DELE a.txt") << QByteArray("250 File successfully deleted.\r\n");
    QTest::newRow("RNFR needs U") << QByteArray("DE") << QByteArray("RNFR a.txt") << QByteArray("553 Permission denied.\r\n");
    // No data connection was opened, yet the reply is 553 and not the 501 that RETR gets in
    // replies_data: the right is checked before the data connection.
    QTest::newRow("STOR needs U") << QByteArray("D") << QByteArray("STOR x") << QByteArray("553 Permission denied.\r\n");
    QTest::newRow("APPE needs U") << QByteArray("D") << QByteArray("APPE x") << QByteArray("553 Permission denied.\r\n");
    QTest::newRow("lower-case letters give nothing") << QByteArray("due") << QByteArray("MKD new") << QByteArray("553 Permission denied.\r\n");
}

void tst_FtpSession::permissions()
{
    QFETCH(QByteArray, perm);
    QFETCH(QByteArray, command);
    ServerFixture f;
    f.writeConfig("", f.account(perm));
    f.writeRoot("a.txt", "a");
    QDir().mkpath(f.root + "/empty");
    QCOMPARE(f.start(), 0);
    RawClient c;
    QVERIFY(f.login(c));
    QVERIFY(c.send(command + "\r\n"));
    QTEST(c.readLine(), "reply");
}

// The account has D and U but neither O nor E, so it may rename a file but not replace an existing
// one.
void tst_FtpSession::rename()
{
    ServerFixture f;
    f.writeConfig("", f.account("DU"));
    f.writeRoot("a.txt", "a");
    f.writeRoot("b.txt", "b");
    QDir().mkpath(f.root + "/sub");
    QCOMPARE(f.start(), 0);
    RawClient c;
    QVERIFY(f.login(c));
    const QByteArray ok350 = "350 Resume request successful.\r\n";
    const QByteArray denied = "553 Permission denied.\r\n";
    QVERIFY(c.send("RNFR a.txt\r\nRNTO sub/c.txt\r\n"));
    QCOMPARE(c.readLine(), ok350);
    QCOMPARE(c.readLine(), QByteArray("250 Rename successful.\r\n"));
    QCOMPARE(f.readRoot("sub/c.txt"), QByteArray("a"));
    // Onto an existing file without O; out of the root; into a missing directory.
    QVERIFY(c.send("RNFR b.txt\r\nRNTO sub/c.txt\r\nRNFR b.txt\r\nRNTO ../b.txt\r\nRNFR b.txt\r\nRNTO no/dir/b.txt\r\n"));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(c.readLine(), ok350);
        QCOMPARE(c.readLine(), denied);
    }
    QCOMPARE(f.readRoot("b.txt"), QByteArray("b"));
    // RNFR of a missing name, and a command between RNFR and RNTO.
    QVERIFY(c.send("RNFR nope\r\nRNFR b.txt\r\nNOOP\r\nRNTO d.txt\r\n"));
    QCOMPARE(c.readLine(), denied);
    QCOMPARE(c.readLine(), ok350);
    QCOMPARE(c.readLine(), QByteArray("200 OK.\r\n"));
    QCOMPARE(c.readLine(), QByteArray("503 Bad sequence of commands.\r\n"));
}

void tst_FtpSession::portBounce_data()
{
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("third party") << QByteArray("10,0,0,1,40,0") << QByteArray("502 Illegal PORT request.\r\n");
    QTest::newRow("privileged port") << QByteArray("127,0,0,1,0,25") << QByteArray("502 Illegal PORT request.\r\n");
    QTest::newRow("octet above 255") << QByteArray("127,0,0,1,300,1") << QByteArray("502 Illegal PORT request.\r\n");
    QTest::newRow("peer, high port") << QByteArray("127,0,0,1,40,0") << QByteArray("200 PORT command successful.\r\n");
    QTest::newRow("port 1024") << QByteArray("127,0,0,1,4,0") << QByteArray("200 PORT command successful.\r\n");
}

void tst_FtpSession::portBounce()
{
    QFETCH(QByteArray, argument);
    ServerFixture f;
    f.writeConfig("", f.account());
    QCOMPARE(f.start(), 0);
    RawClient c;
    QVERIFY(f.login(c));
    QVERIFY(c.send("PORT " + argument + "\r\n"));
    QTEST(c.readLine(), "reply");
}

void tst_FtpSession::sessionLimit()
{
    ServerFixture f;
    // Both sessions log in: a full table of logged-in sessions refuses the next client.
    f.writeConfig("MAXUSERS=2\n", f.account());
    QCOMPARE(f.start(), 0);
    // The counter is read before any client is there, so a later different value shows that the
    // client list has changed. Only the difference matters, not the number itself.
    const uint64_t before = f.server->clientsGeneration();
    RawClient a, b, extra;
    QVERIFY(f.login(a));
    QVERIFY(f.login(b));
    // The list is polled, since the server may update it a little after the client has read its
    // last login reply.
    QTRY_COMPARE(f.server->clientAddresses(), (std::vector<std::string>{"127.0.0.1", "127.0.0.1"}));
    QVERIFY(f.server->clientsGeneration() != before);
    // Plain connectTo is used because a client over the limit gets the 530 line in place of the
    // greeting.
    QVERIFY(extra.connectTo(f.port));
    QCOMPARE(extra.readLine(), QByteArray("530 Server is busy, sorry.\r\n"));
    QVERIFY(extra.closedByPeer());
    // A slot freed by a client that leaves is taken by the next one.
    a.close();
    // The server has to notice the closed connection first. Without this wait the next client
    // could come while the table is still full and be refused.
    QTRY_COMPARE(f.server->clientAddresses().size(), size_t(1));
    RawClient next;
    QVERIFY(f.login(next));
    QVERIFY(b.send("NOOP\r\n"));
    QCOMPARE(b.readLine(), QByteArray("200 OK.\r\n"));
}

void tst_FtpSession::loginTimeout()
{
    ServerFixture f;
    // The two limits lie far apart, so a cut after about one second can only be the login limit,
    // and a session that outlives it must be under the 30 seconds for idle sessions.
    f.writeConfig("LOGIN-TIMEOUT=1\nTIMEOUT=30\n", f.account());
    QCOMPARE(f.start(), 0);
    RawClient silent, named, active;
    QVERIFY(f.connect(silent));
    QVERIFY(f.connect(named));
    QVERIFY(named.send("USER bob\r\n"));
    QCOMPARE(named.readLine(), QByteArray("331 login ok.\r\n"));
    // The whole login goes with the connection, so it is done within the one second
    // however late this thread runs again.
    QVERIFY(active.connectTo(f.port) && active.send("USER bob\r\nPASS secret\r\n"));
    QCOMPARE(active.readLine(), QByteArray("220 Welcome to Oru-FTPd server.\r\n"));
    QCOMPARE(active.readLine(), QByteArray("331 login ok.\r\n"));
    QCOMPARE(active.readLine(), QByteArray("230 User bob logged in.\r\n"));
    QCOMPARE(silent.readLine(3000), QByteArray("423 Connection timed out.\r\n"));
    QVERIFY(silent.closedByPeer());
    // This client was not silent, but a name without a password is no login: the short limit still
    // applies to it.
    QCOMPARE(named.readLine(3000), QByteArray("423 Connection timed out.\r\n"));
    QVERIFY(active.send("NOOP\r\n"));   // the logged-in session has the longer limit
    QCOMPARE(active.readLine(), QByteArray("200 OK.\r\n"));
}

void tst_FtpSession::idleTimeout()
{
    ServerFixture f;
    // The limits are the reverse of those in loginTimeout: a session cut after one second shows
    // that the idle limit takes over once the login is done.
    f.writeConfig("LOGIN-TIMEOUT=30\nTIMEOUT=1\n", f.account());
    QCOMPARE(f.start(), 0);
    RawClient c;
    QVERIFY(f.login(c));
    QCOMPARE(c.readLine(3000), QByteArray("423 Connection timed out.\r\n"));
    QVERIFY(c.closedByPeer());
}

void tst_FtpSession::confinementAndSharedFolder()
{
    // SERVERROOT confines the account root "/".
    ServerFixture f;
    QDir().mkpath(f.root + "/home/pub");
    QDir().mkpath(f.root + "/share/music");
    f.writeConfig("SERVERROOT=" + f.root.toLocal8Bit() + "/\n", "USER= bob secret / 5 A\nAnonymous=1\n");
    {
        // A relative account root is taken from the server root as well.
        ServerFixture r;
        QDir().mkpath(r.root + "/share");
        // The account root "share" has no leading slash and is joined to SERVERROOT. CWD .. would
        // lead to the server root, which exists, but the login may not rise above its own folder.
        r.writeConfig("SERVERROOT=" + r.root.toLocal8Bit() + "\n", "USER= bob secret share 5 A\n");
        QCOMPARE(r.start(), 0);
        RawClient c;
        QVERIFY(r.login(c));
        QVERIFY(c.send("CWD ..\r\n"));
        QCOMPARE(c.readLine(), QByteArray("550 ..: No such directory.\r\n"));
    }
    QCOMPARE(f.start(), 0);
    {
        RawClient c;
        QVERIFY(f.login(c));
        // From /share/ the first step up would reach the root and the second would leave it. The
        // path is refused as a whole, not followed as far as it goes.
        QVERIFY(c.send("CWD share\r\nPWD\r\nCWD ../..\r\n"));
        QCOMPARE(c.readLine(), QByteArray("250 CWD command successful.\r\n"));
        QCOMPARE(c.readLine(), QByteArray("257 \"/share/\" is current directory.\r\n"));
        QCOMPARE(c.readLine(), QByteArray("550 ../..: No such directory.\r\n"));
        // Without a shared folder anonymous logins have no home.
        RawClient anon;
        QVERIFY(f.connect(anon));
        QVERIFY(anon.send("USER a\r\nPASS x\r\n"));
        QCOMPARE(anon.readLine(), QByteArray("331 login ok.\r\n"));
        QCOMPARE(anon.readLine(), QByteArray("530 Home folder not available.\r\n"));
    }
    f.stop();

    // FilePath= names the shared folder: it becomes the root of both logins.
    ServerFixture g;
    QDir().mkpath(g.root + "/share/music");
    // The account's root is "/", which without SERVERROOT would be the whole file system. FilePath
    // takes its place for the named account too, not only for anonymous logins.
    g.writeConfig("", "USER= bob secret / 5 A\nAnonymous=1\nFileName=share\nFilePath=" + g.root.toLocal8Bit() + "/share\n");
    QCOMPARE(g.start(), 0);
    for (const QByteArray &user : {QByteArray("bob"), QByteArray("anonymous")}) {
        RawClient c;
        QVERIFY(g.login(c, user, user == "bob" ? "secret" : "x"));
        // Changing to "/" and then to ".." shows that the shared folder is the top: its parent
        // exists on disk but cannot be reached.
        QVERIFY(c.send("CWD music\r\nCWD /\r\nCWD ..\r\n"));
        QCOMPARE(c.readLine(), QByteArray("250 CWD command successful.\r\n"));
        QCOMPARE(c.readLine(), QByteArray("250 CWD command successful.\r\n"));
        QCOMPARE(c.readLine(), QByteArray("550 ..: No such directory.\r\n"));
    }
    QVERIFY(g.output().find("unknown option") == std::string::npos);
}

void tst_FtpSession::byeMessage()
{
    ServerFixture f;
    f.writeFile("bye.txt", "Thank you.\nCome again.\n");
    f.writeConfig("BYEMSG=" + f.dir.path().toLocal8Bit() + "/bye.txt\n", f.account());
    QCOMPARE(f.start(), 0);
    RawClient c;
    QVERIFY(f.login(c));
    QVERIFY(c.send("QUIT\r\n"));
    // Each line of the file gets the prefix "221- " and a CRLF in place of its line feed. Only the
    // last line has a blank right after the code, which tells an FTP client that the reply is
    // complete.
    QCOMPARE(c.readAll(), QByteArray("221- Thank you.\r\n221- Come again.\r\n221 Bye.\r\n"));
}

void tst_FtpSession::stopWithOpenSessions()
{
    ServerFixture f;
    f.writeConfig("", f.account());
    QCOMPARE(f.start(), 0);
    // The clients are in different states when the stop comes: two are logged in, one of them
    // after using a passive connection, and one has only been greeted.
    RawClient a, b, c;
    QVERIFY(f.login(a));
    QVERIFY(f.connect(b));
    QVERIFY(f.login(c));
    const int data = ServerFixture::pasvConnect(c);   // an open passive socket as well
    QVERIFY(data >= 0);
    ::close(data);
    const auto start = std::chrono::steady_clock::now();
    f.stop();
    // The stop may not wait for clients or for any session time-out. The limit of 1.5 seconds
    // leaves room for a slow machine and is still far below the default limits of 60 and 300
    // seconds.
    QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500));
    QVERIFY(a.closedByPeer(1000));
    QVERIFY(b.closedByPeer(1000));
    QVERIFY(c.closedByPeer(1000));
    QVERIFY(f.server->clientAddresses().empty());
    RawClient late;
    QVERIFY(!late.connectTo(f.port));   // the listening socket is closed
    std::vector<std::string> killed;
    for (const auto &l : f.server->log().drain()) {
        if (l.find("killed") != std::string::npos)
            killed.push_back(l);
    }
    // The numbers follow the order in which the clients connected, and a session that never logged
    // in is listed like the others.
    QCOMPARE(killed, (std::vector<std::string>{"User 1 , killed.\n", "User 2 , killed.\n", "User 3 , killed.\n"}));
    // The same object can be prepared and run again.
    QCOMPARE(f.restart(), 0);
    RawClient again;
    QVERIFY(f.login(again));
}

// No application object is created, so the tests use plain sockets and timed reads in RawClient
// and need no Qt event loop. The .moc include below belongs to the Q_OBJECT class defined in this
// file.
QTEST_APPLESS_MAIN(tst_FtpSession)
#include "tst_ftpsession.moc"

// The operator console, fed through a pipe as the terminal would feed it.
#include "serverfixture.h"

#include <QTest>

#include <fcntl.h>

// Writes operator commands into a pipe whose read end the server takes as its console, then checks
// the text the server prints and what connected clients notice. Qt Test runs init() and cleanup()
// around each test and each data row, so every case has its own pipe and server. The server works
// alongside the test, so expected output is awaited with the QTRY_ macros, not looked for just
// once.
class tst_FtpConsole : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void help_data();
    void help();
    void whoAndList();
    void kill();
    void stopTransfer();
    void quitKeepsListening();
    void consoleEnd();

private:
    // A failed QCOMPARE returns from this helper only; the calling test goes on.
    void type(const QByteArray &line) { QCOMPARE(::write(m_pipe[1], line.constData(), size_t(line.size())), ssize_t(line.size())); }
    bool outputHas(const std::string &text) { return f->output().find(text) != std::string::npos; }

    std::unique_ptr<ServerFixture> f;
    int m_pipe[2] = {-1, -1};
};

void tst_FtpConsole::init()
{
    QVERIFY(pipe2(m_pipe, O_CLOEXEC) == 0);
    f = std::make_unique<ServerFixture>();
    f->writeConfig("", f->account());
    QCOMPARE(f->start(m_pipe[0]), 0);
}

void tst_FtpConsole::cleanup()
{
    // The server goes first, because it uses m_pipe[0] as its console for as long as it runs.
    f.reset();
    ::close(m_pipe[0]);
    // consoleEnd() closes this end itself and leaves -1 behind, so that it is not closed a second
    // time here.
    if (m_pipe[1] >= 0)
        ::close(m_pipe[1]);
    m_pipe[1] = -1;
}

void tst_FtpConsole::help_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");
    QTest::newRow("list")
        << QByteArray("help\n")
        << "command HELP nr 0\ncommand-----------docmd_help-\n\nAvailable commands:\nQUIT     - exit server\n"
           "LIST     - list connections\nWHO      - info about user\nKILL     - kill user's connection\n"
           "STOP     - stop user's down-/upload\nROOT     - change a user's root directory\nADD      - add a new user\n"
           "DEL      - deletes a user\nREG      - list registered users\nPERM     - sets a user's permissions\n"
           "INIT     - restart server\nDOWN     - sets restricted mode\n"
           "FDOWN    - forces down mode (no more operations)\nBAN      - bans users from server\n"
           "UNBAN    - removes bans from server\n\n";
    QTest::newRow("help kill, any case")
        << QByteArray("HeLp KiLl\n")
        << "command HELP nr 0\ncommand-----------docmd_help-\n\nSyntax: kill <nr>\n\n'kill' closes ALL connections to a user.\n\n";
    QTest::newRow("help unknown")
        << QByteArray("help frob\n")
        << "command HELP nr 0\ncommand-----------docmd_help-\n\nSorry, I don't know anything about this command.\n\n";
    QTest::newRow("unknown word")
        << QByteArray("frob 1\n")
        << "command FROB nr 16\nI don't know about the command FROB\nUse HELP to display available commands\n";
    QTest::newRow("ban only dispatches") << QByteArray("ban\n") << "command BAN nr 14\n";
    QTest::newRow("kill without number") << QByteArray("kill\n") << "command KILL nr 4\ncommand----------.c-docmd_kill-\nKill <usernr>\n";
    QTest::newRow("who unknown number") << QByteArray("who 7\n") << "command WHO nr 3\nNo such user.\n";
    QTest::newRow("list, nobody") << QByteArray("list\n") << "command LIST nr 2\nNo users connected.\n";
    QTest::newRow("reg") << QByteArray("reg\n") << "command REG nr 9\ncommand----------.c-docmd_reg-\n";
    // The empty expectation selects the branch in help() that types the missing "g" and line end.
    QTest::newRow("short line ignored, then a split one") << QByteArray("x\nre") << "";
}

void tst_FtpConsole::help()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    type(line);
    if (expected.isEmpty()) {
        type("g\n");   // completes "reg"
        QTRY_VERIFY(outputHas("command REG nr 9\n"));
        // The later line has been served by now, so a dispatched "x" would already have left its
        // text.
        QVERIFY(!outputHas("command X"));
        return;
    }
    QTRY_VERIFY2(outputHas(expected.toStdString()), f->output().c_str());
}

void tst_FtpConsole::whoAndList()
{
    RawClient c;
    QVERIFY(f->login(c));
    type("who 1\n");
    QTRY_VERIFY2(outputHas("User 1, localhost (127.0.0.1)\n") || outputHas("User 1, unknown (127.0.0.1)\n"),
                 f->output().c_str());
    type("list\n");
    QTRY_VERIFY(outputHas("User 1, 127.0.0.1, logged in\n"));
}

void tst_FtpConsole::kill()
{
    RawClient a, b;
    // The order of the logins matters: a becomes user 1 and b user 2, the one killed below.
    QVERIFY(f->login(a));
    QVERIFY(f->login(b));
    type("kill 2\n");
    QVERIFY(b.closedByPeer());
    QVERIFY(a.send("NOOP\r\n"));
    QCOMPARE(a.readLine(), QByteArray("200 OK.\r\n"));
    type("kill 9\n");   // no such session: ignored
    QVERIFY(a.send("NOOP\r\n"));
    QCOMPARE(a.readLine(), QByteArray("200 OK.\r\n"));
}

void tst_FtpConsole::stopTransfer()
{
    QFile big(f->rootPath("big.bin"));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // 16 MiB are meant to be more than the socket buffers take, so that the transfer is still
    // under way when "stop" is typed.
    big.write(QByteArray(16 * 1024 * 1024, 'b'));
    big.close();
    RawClient c;
    QVERIFY(f->login(c));
    const int fd = ServerFixture::pasvConnect(c);
    QVERIFY(c.send("RETR big.bin\r\n"));
    QVERIFY(c.readLine().startsWith("150 "));   // the client does not read: the download waits
    type("stop 1\n");
    QCOMPARE(c.readLine(), QByteArray("591 Data transmition stopped by admin.\r\n"));
    RawClient data;
    data.adopt(fd);
    // Data sent before the stop may still lie ahead of the end of the stream, hence the long wait.
    QVERIFY(data.closedByPeer(20000));
    QVERIFY(c.send("NOOP\r\n"));   // the control connection stays
    QCOMPARE(c.readLine(), QByteArray("200 OK.\r\n"));
    QCOMPARE(c.readLine(300), QByteArray());   // and no late 226 follows
}

void tst_FtpConsole::quitKeepsListening()
{
    RawClient a, b;
    QVERIFY(f->login(a));
    // b only connects and never logs in: the shutdown message must reach such a session as well.
    QVERIFY(f->connect(b));
    type("quit\n");
    QCOMPARE(a.readLine(), QByteArray("428 Server shutdown.\r\n"));
    QCOMPARE(b.readLine(), QByteArray("428 Server shutdown.\r\n"));
    QVERIFY(a.closedByPeer());
    QVERIFY(b.closedByPeer());
    RawClient late;
    // A login after "quit" shows that the command ended the sessions but not the listening socket.
    QVERIFY(f->login(late));
    type("init\n");
    QCOMPARE(late.readLine(), QByteArray("429 Server restart.\r\n"));
}

void tst_FtpConsole::consoleEnd()
{
    // The console's end is noticed once; the server keeps serving and does not spin.
    ::close(m_pipe[1]);
    // Marks the end as closed for cleanup().
    m_pipe[1] = -1;
    RawClient c;
    QVERIFY(f->login(c));
    const size_t before = f->output().size();
    QVERIFY(c.send("NOOP\r\n"));
    QCOMPARE(c.readLine(), QByteArray("200 OK.\r\n"));
    // The bound leaves room for the log text of one NOOP, while a loop that kept reporting the
    // closed console would soon pass 1000 characters.
    QVERIFY(f->output().size() - before < 1000);
}

QTEST_APPLESS_MAIN(tst_FtpConsole)
#include "tst_ftpconsole.moc"

// Data connections: passive and active mode, listings, downloads and uploads with
// REST/APPE, failures reported as failures, and transfers that must not stall others.
#include "serverfixture.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

QByteArray randomData(int size, uint32_t seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        data[i] = char(seed >> 16);
    }
    return data;
}

// Reads a data connection to its end.
QByteArray readData(int fd)
{
    RawClient d;
    d.adopt(fd);
    return d.readAll(10000);
}

void sendData(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
}

} // namespace

class tst_FtpTransfer : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void retrWithRest_data();
    void retrWithRest();
    void storVariants_data();
    void storVariants();
    void transferRefusals_data();
    void transferRefusals();
    void listing_data();
    void listing();
    void passiveSocketReusedAndPeerOnly();
    void activeMode();
    void uploadTimeoutIs451();
    void slowUploadIsNoTimeout();
    void brokenDownloadIs451();
    void stalledClientStallsNobody();

private:
    std::unique_ptr<ServerFixture> f;
};

void tst_FtpTransfer::init()
{
    f = std::make_unique<ServerFixture>();
    QDir().mkpath(f->root + "/sub");
    f->writeRoot("big.bin", randomData(3 * 1024 * 1024 + 17, 1));
    f->writeRoot("a.txt", "0123456789");
    f->writeRoot("sub/one.txt", "1");
    f->writeRoot("sub/two.log", "22");
}

void tst_FtpTransfer::cleanup() { f.reset(); }

void tst_FtpTransfer::retrWithRest_data()
{
    QTest::addColumn<QByteArray>("rest");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("offset");
    QTest::newRow("whole file") << QByteArray() << QByteArray("big.bin") << 0;
    QTest::newRow("REST 100") << QByteArray("100") << QByteArray("big.bin") << 100;
    QTest::newRow("REST at the end") << QByteArray("3145745") << QByteArray("big.bin") << 3145745;
    QTest::newRow("in a subdirectory") << QByteArray() << QByteArray("sub/two.log") << 0;
}

void tst_FtpTransfer::retrWithRest()
{
    QFETCH(QByteArray, rest);
    QFETCH(QByteArray, name);
    QFETCH(int, offset);
    f->writeConfig("", f->account());
    QCOMPARE(f->start(), 0);
    RawClient c;
    QVERIFY(f->login(c));
    const QByteArray whole = f->readRoot(name);
    if (!rest.isEmpty()) {
        QVERIFY(c.send("REST " + rest + "\r\n"));
        QCOMPARE(c.readLine(), QByteArray("350 Resume request successful.\r\n"));
    }
    const int fd = ServerFixture::pasvConnect(c);
    QVERIFY(fd >= 0);
    QVERIFY(c.send("RETR " + name + "\r\n"));
    QCOMPARE(c.readLine(), "150 Opening BINARY mode data connection for '" + name + "' ("
                               + QByteArray::number(whole.size()) + " bytes).\r\n");
    const QByteArray got = readData(fd);
    QCOMPARE(c.readLine(), QByteArray("226 Transfer complete.\r\n"));
    QCOMPARE(QCryptographicHash::hash(got, QCryptographicHash::Md5),
             QCryptographicHash::hash(whole.mid(offset), QCryptographicHash::Md5));
    // The offset is used once: the next RETR sends everything.
    const int again = ServerFixture::pasvConnect(c);
    QVERIFY(c.send("RETR " + name + "\r\n"));
    QVERIFY(c.readLine().startsWith("150 "));
    QCOMPARE(readData(again).size(), whole.size());
    QCOMPARE(c.readLine(), QByteArray("226 Transfer complete.\r\n"));
}

void tst_FtpTransfer::storVariants_data()
{
    QTest::addColumn<QByteArray>("commands");   // before the transfer, ';'-separated
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QByteArray>("upload");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("result");

    const QByteArray big = randomData(2 * 1024 * 1024 + 5, 7);
    QTest::newRow("new file") << QByteArray() << QByteArray("STOR") << QByteArray("new.bin") << QByteArray()
                              << big << "new.bin" << big;
    QTest::newRow("into a subdirectory") << QByteArray() << QByteArray("STOR") << QByteArray("sub/new.bin")
                                         << QByteArray() << QByteArray("xyz") << "sub/new.bin" << QByteArray("xyz");
    QTest::newRow("replace") << QByteArray() << QByteArray("STOR") << QByteArray("old.txt") << QByteArray("old content")
                             << QByteArray("new") << "old.txt" << QByteArray("new");
    QTest::newRow("resume with REST") << QByteArray("REST 4") << QByteArray("STOR") << QByteArray("part.bin")
                                      << QByteArray("abcdXXXX") << QByteArray("efgh") << "part.bin" << QByteArray("abcdefgh");
    QTest::newRow("append") << QByteArray() << QByteArray("APPE") << QByteArray("log.txt") << QByteArray("one ")
                            << QByteArray("two") << "log.txt" << QByteArray("one two");
    QTest::newRow("append creates") << QByteArray() << QByteArray("APPE") << QByteArray("fresh.txt") << QByteArray()
                                    << QByteArray("two") << "fresh.txt" << QByteArray("two");
}

void tst_FtpTransfer::storVariants()
{
    QFETCH(QByteArray, commands);
    QFETCH(QByteArray, verb);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, existing);
    QFETCH(QByteArray, upload);
    QFETCH(QString, path);
    f->writeConfig("", f->account());
    if (!existing.isEmpty())
        f->writeRoot(path, existing);
    QCOMPARE(f->start(), 0);
    RawClient c;
    QVERIFY(f->login(c));
    for (const QByteArray &cmd : commands.split(';')) {
        if (cmd.isEmpty())
            continue;
        QVERIFY(c.send(cmd + "\r\n"));
        QCOMPARE(c.readLine(), QByteArray("350 Resume request successful.\r\n"));
    }
    const int fd = ServerFixture::pasvConnect(c);
    QVERIFY(fd >= 0);
    QVERIFY(c.send(verb + " " + name + "\r\n"));
    QCOMPARE(c.readLine(), "150 FILE: " + name.mid(name.lastIndexOf('/') + 1) + "\r\n");
    sendData(fd, upload);
    QCOMPARE(c.readLine(), QByteArray("226 Transfer complete.\r\n"));
    QTEST(f->readRoot(path), "result");
    if (upload.size() > 2000000) {
        const QString out = QString::fromStdString(f->output());
        QVERIFY(out.contains("User 1, uploading: " + name + "\n*ftpd> "));
        QCOMPARE(out.count(QRegularExpression("User 1, \\d+kB at \\d+kB/s\n")), 2);
    }
}

// RETR, STOR and APPE refused before any data moves: the reply, and nothing written.
void tst_FtpTransfer::transferRefusals_data()
{
    QTest::addColumn<QByteArray>("perm");
    QTest::addColumn<QByteArray>("command");   // earlier commands first, ';'-separated
    QTest::addColumn<QByteArray>("reply");
    const QByteArray denied = "553 Permission denied.\r\n";
    const QByteArray bad = "501 Error in parameters.\r\n";
    QTest::newRow("RETR a directory") << QByteArray("A") << QByteArray("RETR sub") << QByteArray("550 not a file.\r\n");
    const QByteArray missing = "550 No such file or directory.\r\n";
    QTest::newRow("RETR a missing file") << QByteArray("A") << QByteArray("RETR nope") << missing;
    QTest::newRow("RETR in a missing folder") << QByteArray("A") << QByteArray("RETR no/where") << missing;
    QTest::newRow("RETR out of the root") << QByteArray("A") << QByteArray("RETR ../x") << bad;
    QTest::newRow("RETR without D") << QByteArray("U") << QByteArray("RETR a.txt") << denied;
    QTest::newRow("overwrite without O") << QByteArray("DU") << QByteArray("STOR a.txt") << denied;
    QTest::newRow("append without O") << QByteArray("DU") << QByteArray("APPE a.txt") << denied;
    QTest::newRow("resume without O") << QByteArray("DU") << QByteArray("REST 2;STOR a.txt") << denied;
    QTest::newRow("resume past the end") << QByteArray("A") << QByteArray("REST 99;STOR a.txt")
                                         << QByteArray("554 Invalid REST parameter.\r\n");
    QTest::newRow("into a missing directory") << QByteArray("A") << QByteArray("STOR no/such/x") << bad;
    QTest::newRow("STOR out of the root") << QByteArray("A") << QByteArray("STOR ../x") << bad;
    QTest::newRow("onto a directory") << QByteArray("A") << QByteArray("STOR sub") << denied;
    QTest::newRow("empty name") << QByteArray("A") << QByteArray("STOR sub/") << bad;
}

void tst_FtpTransfer::transferRefusals()
{
    QFETCH(QByteArray, perm);
    QFETCH(QByteArray, command);
    f->writeConfig("", f->account(perm));
    QCOMPARE(f->start(), 0);
    RawClient c;
    QVERIFY(f->login(c));
    const int fd = ServerFixture::pasvConnect(c);
    QVERIFY(fd >= 0);
    const QByteArrayList parts = command.split(';');
    for (int i = 0; i < parts.size(); ++i) {
        QVERIFY(c.send(parts[i] + "\r\n"));
        if (i + 1 < parts.size())
            QCOMPARE(c.readLine(), QByteArray("350 Resume request successful.\r\n"));
    }
    QTEST(c.readLine(), "reply");
    ::close(fd);
    QCOMPARE(f->readRoot("a.txt"), QByteArray("0123456789"));
    QVERIFY(!QFileInfo::exists(f->dir.path() + "/x"));
}

void tst_FtpTransfer::listing_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArrayList>("lines");   // sorted; "!" + reply for a refusal
    QTest::newRow("NLST") << QByteArray("NLST") << QByteArrayList{"a.txt", "big.bin", "sub"};
    QTest::newRow("NLST star txt") << QByteArray("NLST *.txt") << QByteArrayList{"a.txt"};
    QTest::newRow("NLST dir pattern") << QByteArray("NLST sub/t?o.*") << QByteArrayList{"two.log"};
    QTest::newRow("NLST options") << QByteArray("NLST -la sub") << QByteArrayList{"one.txt", "two.log"};
    QTest::newRow("NLST wildcard in directory") << QByteArray("NLST s*/one.txt")
                                                << QByteArrayList{"!501 Error in parameters.\r\n"};
    QTest::newRow("NLST plain file") << QByteArray("NLST a.txt") << QByteArrayList{"a.txt"};
    QTest::newRow("NLST missing folder") << QByteArray("NLST no/where")
                                         << QByteArrayList{"!550 No such file or directory.\r\n"};
    QTest::newRow("LIST sub") << QByteArray("LIST sub")
                              << QByteArrayList{"-rw-r--r--   1 bob ftp             1 ", "-rw-r--r--   1 bob ftp             2 "};
}

void tst_FtpTransfer::listing()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArrayList, lines);
    f->writeConfig("", f->account());
    for (const char *name : {"sub/one.txt", "sub/two.log"})
        QVERIFY(chmod(f->rootPath(name).toLocal8Bit().constData(), 0644) == 0);
    QCOMPARE(f->start(), 0);
    RawClient c;
    QVERIFY(f->login(c));
    const int fd = ServerFixture::pasvConnect(c);
    QVERIFY(fd >= 0);
    QVERIFY(c.send(command + "\r\n"));
    if (lines.first().startsWith('!')) {
        for (const QByteArray &l : lines)
            QVERIFY2(c.readLine().startsWith(l.mid(1)), l);
        ::close(fd);
        return;
    }
    QCOMPARE(c.readLine(), QByteArray("150 Opening data channel for directory list\r\n"));
    QByteArrayList got = readData(fd).split('\n');
    QCOMPARE(got.takeLast(), QByteArray());
    std::sort(got.begin(), got.end());
    QCOMPARE(c.readLine(), QByteArray("226 Transfer complete.\r\n"));
    QCOMPARE(got.size(), lines.size());
    for (int i = 0; i < got.size(); ++i) {
        QVERIFY(got[i].endsWith('\r'));
        if (command.startsWith("LIST"))
            QVERIFY2(got[i].startsWith(lines[i]), got[i]);
        else
            QCOMPARE(got[i].chopped(1), lines[i]);
    }
}

void tst_FtpTransfer::passiveSocketReusedAndPeerOnly()
{
    f->writeConfig("", f->account());
    QCOMPARE(f->start(), 0);
    RawClient c;
    QVERIFY(f->login(c));
    QVERIFY(c.send("PASV\r\n"));
    const QByteArray reply = c.readLine();
    int h1, h2, h3, h4, p1, p2;
    QCOMPARE(std::sscanf(reply.constData(), "227 Entering Passive Mode (%d,%d,%d,%d,%d,%d)", &h1, &h2, &h3, &h4, &p1, &p2), 6);
    QCOMPARE(QByteArray::number(h1) + "." + QByteArray::number(h4), QByteArray("127.1"));
    const uint16_t port = uint16_t(p1 * 256 + p2);
    QVERIFY(port >= 1025);
    auto dial = [&](const char *from) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        inet_pton(AF_INET, from, &addr.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        addr.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        return ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 ? fd : -1;
    };
    for (int round = 0; round < 2; ++round) {   // the second LIST uses the same socket
        // SECURITY: a connection from another address is not taken as the data connection.
        const int stranger = dial("127.0.0.2");
        QVERIFY(stranger >= 0);
        QVERIFY(c.send("NLST\r\n"));
        RawClient s;
        s.adopt(stranger);
        QVERIFY(s.closedByPeer(5000));
        QCOMPARE(c.readLine(200), QByteArray());   // still waiting for the real peer
        const int fd = dial("127.0.0.1");
        QVERIFY(fd >= 0);
        QCOMPARE(c.readLine(), QByteArray("150 Opening data channel for directory list\r\n"));
        QVERIFY(readData(fd).contains("a.txt\r\n"));
        QCOMPARE(c.readLine(), QByteArray("226 Transfer complete.\r\n"));
    }
}

void tst_FtpTransfer::activeMode()
{
    f->writeConfig("", f->account());
    QCOMPARE(f->start(), 0);
    RawClient c;
    QVERIFY(f->login(c));
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0);
    QVERIFY(::listen(listener, 1) == 0);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    QVERIFY(c.send("PORT 127,0,0,1," + QByteArray::number(port >> 8) + "," + QByteArray::number(port & 255) + "\r\n"));
    QCOMPARE(c.readLine(), QByteArray("200 PORT command successful.\r\n"));
    QVERIFY(c.send("RETR big.bin\r\n"));
    pollfd p{listener, POLLIN, 0};
    QVERIFY(::poll(&p, 1, 5000) == 1);
    const int fd = ::accept(listener, nullptr, nullptr);
    QVERIFY(c.readLine().startsWith("150 Opening BINARY mode"));
    QCOMPARE(readData(fd), f->readRoot("big.bin"));
    QCOMPARE(c.readLine(), QByteArray("226 Transfer complete.\r\n"));
    ::close(listener);
    // The operator sees the download and its progress every 1,000,000 bytes.
    const QString out = QString::fromStdString(f->output());
    QVERIFY2(out.contains("User 1, downloading: " + f->rootPath("big.bin") + "\n*ftpd> "), qPrintable(out));
    QCOMPARE(out.count(QRegularExpression("User 1, \\d+ / 3072 kB \\(\\d+%\\) at \\d+kB/s\n\\*ftpd> ")), 3);
    // A PORT target that refuses the connection is reported, not hidden.
    QVERIFY(c.send("PORT 127,0,0,1," + QByteArray::number(port >> 8) + "," + QByteArray::number(port & 255) + "\r\n"));
    QCOMPARE(c.readLine(), QByteArray("200 PORT command successful.\r\n"));
    QVERIFY(c.send("LIST\r\n"));
    QCOMPARE(c.readLine(), QByteArray("501 Error in parameters.\r\n"));
}

void tst_FtpTransfer::uploadTimeoutIs451()
{
    f->writeConfig("", f->account());
    QCOMPARE(f->start(oruftpd::FtpServer::kConsoleNone, 1), 0);
    RawClient c;
    QVERIFY(f->login(c));
    const int fd = ServerFixture::pasvConnect(c);
    // The data waits in the socket before the upload starts, then silence: the one
    // second the server allows runs out however late this thread gets the processor.
    QVERIFY(::send(fd, "partial", 7, MSG_NOSIGNAL) == 7);
    QVERIFY(c.send("STOR stalled.bin\r\n"));
    QCOMPARE(c.readLine(), QByteArray("150 FILE: stalled.bin\r\n"));
    QCOMPARE(c.readLine(15000), QByteArray("451 Transmition error occured.\r\n"));
    QCOMPARE(f->readRoot("stalled.bin"), QByteArray("partial"));   // kept for a resume
    ::close(fd);
}

// A peer that sends a little now and then is slow, not silent: its upload outlasts the
// time-out as long as no gap between its bytes does.
void tst_FtpTransfer::slowUploadIsNoTimeout()
{
    f->writeConfig("", f->account());
    QCOMPARE(f->start(oruftpd::FtpServer::kConsoleNone, 3), 0);
    RawClient c;
    QVERIFY(f->login(c));
    const int fd = ServerFixture::pasvConnect(c);
    QVERIFY(c.send("STOR slow.bin\r\n"));
    QCOMPARE(c.readLine(), QByteArray("150 FILE: slow.bin\r\n"));
    const QByteArray text("slow");
    for (int i = 0; i < text.size(); ++i) {
        QVERIFY(::send(fd, text.constData() + i, 1, MSG_NOSIGNAL) == 1);
        QTRY_COMPARE_WITH_TIMEOUT(f->readRoot("slow.bin").size(), i + 1, 10000);   // stored before the next
    }
    ::shutdown(fd, SHUT_WR);
    QCOMPARE(c.readLine(15000), QByteArray("226 Transfer complete.\r\n"));
    QCOMPARE(f->readRoot("slow.bin"), text);
    ::close(fd);
}

void tst_FtpTransfer::brokenDownloadIs451()
{
    f->writeRoot("huge.bin", randomData(32 * 1024 * 1024, 3));
    f->writeConfig("", f->account());
    QCOMPARE(f->start(), 0);
    RawClient c;
    QVERIFY(f->login(c));
    const int fd = ServerFixture::pasvConnect(c);
    const int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    QVERIFY(c.send("RETR huge.bin\r\n"));
    QVERIFY(c.readLine().startsWith("150 "));
    char buf[1000];
    QVERIFY(::recv(fd, buf, sizeof buf, 0) > 0);
    linger hard{1, 0};   // reset the connection with unread data: the server's writes fail
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
    QCOMPARE(c.readLine(), QByteArray("451 Transmition error occured.\r\n"));
}

void tst_FtpTransfer::stalledClientStallsNobody()
{
    f->writeRoot("huge.bin", randomData(32 * 1024 * 1024, 5));
    f->writeConfig("", f->account());
    QCOMPARE(f->start(), 0);
    // One client starts a download and stops reading; another sends half a line.
    RawClient stalled, half, other;
    QVERIFY(f->login(stalled));
    const int stuck = ServerFixture::pasvConnect(stalled);
    QVERIFY(stalled.send("RETR huge.bin\r\n"));
    QVERIFY(stalled.readLine().startsWith("150 "));
    QVERIFY(f->login(half));
    QVERIFY(half.send("CWD su"));
    QVERIFY(f->login(other));
    const int fd = ServerFixture::pasvConnect(other);
    QVERIFY(other.send("RETR big.bin\r\n"));
    QVERIFY(other.readLine().startsWith("150 "));
    QCOMPARE(readData(fd).size(), f->readRoot("big.bin").size());
    QCOMPARE(other.readLine(), QByteArray("226 Transfer complete.\r\n"));
    // Meanwhile the stalled session gets 491 for another transfer, and ABOR ends its
    // download at once.
    QVERIFY(stalled.send("RETR a.txt\r\n"));
    QCOMPARE(stalled.readLine(), QByteArray("491 Download in progress.\r\n"));
    QVERIFY(stalled.send("ABOR\r\n"));
    QCOMPARE(stalled.readLine(), QByteArray("426 Connection closed; transfer aborted.\r\n"));
    QCOMPARE(stalled.readLine(), QByteArray("226 Abort successful.\r\n"));
    RawClient s;
    s.adopt(stuck);
    QVERIFY(s.closedByPeer(20000));
    QVERIFY(half.send("b\r\n"));
    QCOMPARE(half.readLine(), QByteArray("250 CWD command successful.\r\n"));
}

QTEST_APPLESS_MAIN(tst_FtpTransfer)
#include "tst_ftptransfer.moc"

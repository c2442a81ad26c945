// Active data ports of a process: the first listing uses 10000, the next 10001.
#include "dataconnection.h"
#include "ftpclient.h"
#include "ftptestserver.h"

#include <QSignalSpy>
#include <QTest>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace oruftp;

class tst_DataPort : public QObject {
    Q_OBJECT
private slots:
    void firstListingUses10000();
};

void tst_DataPort::firstListingUses10000()
{
    TestServer fake;  // echoes the PORT argument in its reply
    QVERIFY(startFakeFtpd(fake, QStringLiteral("multi")));
    TraceCapture trace;
    FtpClient::SetOutput(trace.file());
    QRecursiveMutex mutex;
    const int sock = FtpClient::Client_Start("127.0.0.1", fake.port());
    QVERIFY(sock >= 0);
    QCOMPARE(FtpClient::Login(sock, "u", "p", mutex), 0);
    Handler h;
    QSignalSpy chunks(&h, &Handler::Send_Dir);
    QCOMPARE(h.do_dir(sock, mutex), 0);
    QCOMPARE(data_port.load(), 10000);
    QVERIFY(trace.text().contains("[--]200 PORT 127,0,0,1,39,16 ok\n"));
    QCOMPARE(h.do_dir(sock, mutex), 0);
    QCOMPARE(data_port.load(), 10001);
    QVERIFY(trace.text().contains("[--]200 PORT 127,0,0,1,39,17 ok\n"));
    QCOMPARE(chunks.size(), 2);

    // A port that another program holds is passed over for the next one.
    const int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;  // a port in TIME_WAIT (another test's) is still free to listen on
    ::setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(10002);
    QCOMPARE(::bind(blocker, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    QCOMPARE(::listen(blocker, 1), 0);
    QCOMPARE(h.do_dir(sock, mutex), 0);
    ::close(blocker);
    QCOMPARE(data_port.load(), 10003);
    QVERIFY(trace.text().contains("[--]200 PORT 127,0,0,1,39,19 ok\n"));

    // Every port it may try is held: the listing ends with the bind message, the session goes on.
    std::vector<int> blockers;
    for (int port = 10004; port < 10004 + 16; ++port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        addr.sin_port = htons(quint16(port));
        if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
            ::listen(fd, 1);
        blockers.push_back(fd);
    }
    QCOMPARE(h.do_dir(sock, mutex), -1);
    for (int fd : blockers)
        ::close(fd);
    QVERIFY(trace.text().endsWith("Error: bind failed.\n       port already in use ?\n"));
    QCOMPARE(chunks.size(), 3);
    QCOMPARE(h.do_dir(sock, mutex), 0);
    FtpClient::Disconnect(sock, mutex);
    FtpClient::SetOutput(nullptr);
}

QTEST_GUILESS_MAIN(tst_DataPort)
#include "tst_dataport.moc"

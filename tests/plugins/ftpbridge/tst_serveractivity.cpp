// The operator's view of the server's log: raw entries in, the operator's lines out.
#include "serveractivity.h"

#include <QTest>

using ftpbridge::ServerActivity;

// Feeds raw log entries to one ServerActivity per data row and compares the lines it returns, in
// order, with the list the operator should see. The same object has to take a whole row, because a
// line may be built from several entries: the disconnect line repeats the address from the connect
// entry, and a transfer line joins a file name with a later or even an earlier 226 reply. The
// static size formatter is checked separately, with no entries involved.
class tst_ServerActivity : public QObject
{
    Q_OBJECT
private slots:
    void session_data();
    void session();
    void sizes_data();
    void sizes();
};

void tst_ServerActivity::session_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("expected");
    // An entry can hold a command and its reply, separated by a line feed, so both sides reach
    // take() together.
    const QString connect = QStringLiteral("User 1 connected(IP : 192.168.0.5)\n220 Welcome to Oru-FTPd server.\r\n");
    const QString login = QStringLiteral("USER bob\n331 login ok.\r\n");
    const QString pass = QStringLiteral("PASS ******\n230 User bob logged in.\r\n");
    QTest::newRow("connect, login, quit")
        << QStringList{connect, login, pass, "QUIT\n221 Bye.\r\n", "User 1 , killed.\n"}
        << QStringList{"접속: 192.168.0.5", "로그인: bob", "접속 끊김: 192.168.0.5"};
    QTest::newRow("wrong password")
        << QStringList{connect, login, "PASS ******\n532 Login incorrect.\r\n"}
        << QStringList{"접속: 192.168.0.5", "로그인 실패: bob (Login incorrect.)"};
    // Name and size come from the 150 reply, the ending from the 226: 2048 / 1024 gives 2.0 KB.
    QTest::newRow("download ended in its own entry")
        << QStringList{"PASV\n227 Entering Passive Mode (127,0,0,1,4,1)\r\n",
                       "RETR photo.jpg\n150 Opening BINARY mode data connection for 'photo.jpg' (2048 bytes).\r\n",
                       "226 Transfer complete.\r\n"}
        << QStringList{"다운로드: photo.jpg (2.0 KB)"};
    // The early 226 yields nothing by itself and must be held until RETR names the file.
    QTest::newRow("end logged before its command")
        << QStringList{"226 Transfer complete.\r\n",
                       "RETR a.txt\n150 Opening BINARY mode data connection for 'a.txt' (5 bytes).\r\n"}
        << QStringList{"다운로드: a.txt (5 B)"};
    // The listing's 226 must neither be reported nor count as the end of the STOR that follows.
    QTest::newRow("listing, then an upload that breaks")
        << QStringList{"LIST\n150 Opening data channel for directory list\r\n", "226 Transfer complete.\r\n",
                       "STOR new.bin\n150 FILE: new.bin\r\n", "426 Connection closed; transfer aborted.\r\n"}
        << QStringList{"업로드 중단: new.bin"};
    // The rename line needs the name from RNFR kept until RNTO succeeds. The refused DELE at the
    // end adds no line.
    QTest::newRow("refused download, delete, rename, folders")
        << QStringList{"RETR gone.txt\n550 No such file or directory.\r\n", "DELE old.txt\n250 File successfully deleted.\r\n",
                       "RNFR a\n350 Ready.\r\n", "RNTO b\n250 Rename successful.\r\n",
                       "MKD new\n257 MKD command successful.\r\n", "RMD new\n250 RMD command successful.\r\n",
                       "DELE locked\n553 Permission denied.\r\n"}
        << QStringList{"다운로드 거부: gone.txt (550 No such file or directory.)", "삭제: old.txt", "이름 바꿈: a → b",
                       "폴더 만듦: new", "폴더 삭제: new"};
    QTest::newRow("blocked address and lost lines")
        << QStringList{"Address 10.0.0.9 blocked for 60 s after 10 failed logins.\n", "(3 log lines lost)"}
        << QStringList{"주소 차단: 10.0.0.9 (로그인 실패가 많음)", "(3 log lines lost)"};
    QTest::newRow("protocol chatter says nothing")
        << QStringList{"TYPE I\n200 Type set to I.\r\n", "PWD\n257 \"/\" is current directory.\r\n", "NOOP\n200 OK.\r\n"}
        << QStringList{};
}

void tst_ServerActivity::session()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, expected);
    ServerActivity activity;
    QStringList seen;
    for (const QString &entry : entries)
        seen += activity.take(entry);
    QCOMPARE(seen, expected);
}

void tst_ServerActivity::sizes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("bytes") << qint64(512) << "512 B";
    QTest::newRow("kilobytes") << qint64(3482) << "3.4 KB";
    QTest::newRow("megabytes") << qint64(1258291) << "1.2 MB";
    // Starting from qint64 keeps the product in 64 bits; 3 * 1024^3 = 3221225472 does not fit a
    // 32-bit int.
    QTest::newRow("gigabytes") << qint64(3) * 1024 * 1024 * 1024 << "3.0 GB";
}

void tst_ServerActivity::sizes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(ServerActivity::sizeText(bytes), text);
}

QTEST_APPLESS_MAIN(tst_ServerActivity)
#include "tst_serveractivity.moc"

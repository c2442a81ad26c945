// The oruftp program: console lines on standard input against pyftpdlib.
#include "ftptestserver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Runs the FILEHUB_ORUFTP program as a child process and judges it by exit code, standard output
// and standard error. The setup step writes a known file and starts one server, which the session
// rows share. Each row feeds console lines to a new process with its own download directory. The
// refused-connection case doesn't use that server.
class tst_Oruftp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void session_data();
    void session();
    void connectionRefused();

private:
    // Declared before m_server, so the server object is destroyed before the directory is removed.
    QTemporaryDir m_tmp;
    TestServer m_server;
    QString m_root;
};

void tst_Oruftp::initTestCase()
{
    m_root = m_tmp.filePath(QStringLiteral("root"));
    // mkpath also creates the missing parent, so this one call makes both root and sub.
    QVERIFY(QDir().mkpath(m_root + "/sub"));
    QFile f(m_root + "/hello.txt");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("hello from the server\n");
    f.close();
    // A failure here makes Qt Test skip the remaining test functions.
    QVERIFY(startPyFtpd(m_server, m_root, QStringLiteral("user"), QStringLiteral("secret")));
}

void tst_Oruftp::session_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    // Matched as a suffix, while stderrHas is matched as a substring; an empty value in either
    // accepts any output.
    QTest::addColumn<QByteArray>("stdoutEnd");
    QTest::addColumn<QByteArray>("stderrHas");
    // With no quit line, the input runs out at a prompt: the error banner follows, yet 221 and
    // exit code 0 are still expected.
    QTest::newRow("end of input ends cleanly")
        << QStringList() << QStringLiteral("secret") << QByteArray("pwd\nstatus\n") << 0
        << QByteArray("default command\n*ORU_ftp> **********Error********\n[--]221 Goodbye.\n") << QByteArray();
    // The goodbye must directly follow a prompt, so handling the third line would break the match.
    QTest::newRow("quit") << QStringList() << QStringLiteral("secret") << QByteArray("dir\nquit\nnot read\n") << 0
                          << QByteArray("*ORU_ftp> [--]221 Goodbye.\n") << QByteArray();
    QTest::newRow("passive get") << QStringList{QStringLiteral("--passive")} << QStringLiteral("secret")
                                 << QByteArray("get hello.txt\n") << 0 << QByteArray("[--]221 Goodbye.\n")
                                 << QByteArray();
    QTest::newRow("bad password") << QStringList() << QStringLiteral("wrong") << QByteArray("pwd\n") << 2
                                  << QByteArray() << QByteArray("530");
}

void tst_Oruftp::session()
{
    QFETCH(QStringList, options);
    QFETCH(QString, password);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, stdoutEnd);
    QFETCH(QByteArray, stderrHas);
    // A directory per row keeps a file fetched by one row from satisfying another's check.
    const QString local = m_tmp.filePath(QStringLiteral("local-") + QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(local));
    QProcess p;
    p.start(QStringLiteral(FILEHUB_ORUFTP),
            options + QStringList{QStringLiteral("--port"), QString::number(m_server.port()),
                                  QStringLiteral("--local-dir"), local, QStringLiteral("127.0.0.1"),
                                  QStringLiteral("user"), password});
    QVERIFY(p.waitForStarted(10000));
    p.write(input);
    // Signals end of input; rows without quit depend on it to finish.
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(20000));
    const QByteArray out = p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();
    // Checked first because exitCode() is only meaningful after a normal exit.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == exitCode, out + err);
    QVERIFY2(out.endsWith(stdoutEnd), out.constData());
    QVERIFY2(err.contains(stderrHas), err.constData());
    if (exitCode == 0)
        QVERIFY(out.startsWith("[--]220 pyftpdlib"));
    if (input.startsWith("get ")) {
        QFile got(local + "/hello.txt");
        QVERIFY(got.open(QIODevice::ReadOnly));
        QCOMPARE(got.readAll(), QByteArray("hello from the server\n"));
    }
}

void tst_Oruftp::connectionRefused()
{
    const quint16 port = freeLoopbackPort();  // nobody listens there now
    QVERIFY(port != 0);
    QProcess p;
    p.start(QStringLiteral(FILEHUB_ORUFTP), {QStringLiteral("--port"), QString::number(port),
                                             QStringLiteral("127.0.0.1"), QStringLiteral("u"), QStringLiteral("p")});
    QVERIFY(p.waitForFinished(20000));
    // Distinct from the 2 expected for a rejected password.
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(p.readAllStandardOutput().contains("connect() error"));
    QVERIFY(p.readAllStandardError().contains("Connection refused"));
}

QTEST_GUILESS_MAIN(tst_Oruftp)
#include "tst_oruftp.moc"

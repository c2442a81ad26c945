// The plug-in running the appliance's own FTP server, through its pages: the log view,
// the connected clients, stopping and starting again, and failed starts.
#include "ftptestsupport.h"
#include "hostfixture.h"

#include "ftpserverstatusinterface.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTextEdit>

using namespace ftptest;

class tst_FtpBridgeServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void serveStopAndServeAgain();
    void everyLineWhileTheScreenIsBusy();
    void stateShownAndLogKeptAcrossVisits();
    void failedStartIsShown_data();
    void failedStartIsShown();
    void failureRightAfterAStopIsShown();
    void operatorViewByDefault();

private:
    // Presses "FTP Server"; waits until the server serves unless `serving` is false.
    void startServer(bool serving = true);
    void stopServer();
    QString logText() const { return m_host.find<QTextEdit>("logView")->toPlainText(); }
    QString activityText() const { return m_host.find<QTextEdit>("activityView")->toPlainText(); }
    QString stateText() const { return m_host.find<QLabel>("serverStateLabel")->text(); }
    QStringList clients() const;
    bool startProbe(QProcess &probe, const QString &mode);

    QTemporaryDir m_config;
    QTemporaryDir m_root;
    quint16 m_port = 0;
    HostFixture m_host;
};

void tst_FtpBridgeServer::initTestCase()
{
    QVERIFY(m_config.isValid() && m_root.isValid());
    QVERIFY(writeFile(m_root.filePath("hello.txt"), "hello"));
    qputenv("ORUFTP_CONFIG_DIR", QFile::encodeName(m_config.path()));
    QVERIFY2(m_host.load(false), qPrintable(m_host.loadError));
}

void tst_FtpBridgeServer::init()
{
    m_port = freePort();
    QVERIFY(writeServerConfig(m_config.path(), m_root.path(), m_port, "bob", "s3cret"));
}

void tst_FtpBridgeServer::cleanup()
{
    // Leave every test with the server stopped and its thread ended.
    if (m_host.pages->currentIndex() == m_host.firstPage + 2)
        stopServer();
}

QStringList tst_FtpBridgeServer::clients() const
{
    QStringList out;
    auto *list = m_host.find<QListWidget>("userIpList");
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

void tst_FtpBridgeServer::startServer(bool serving)
{
    m_host.pages->setCurrentIndex(2);
    m_host.rows->setCurrentIndex(0);
    QVERIFY(m_host.press("wlanFtpButton"));
    QVERIFY(m_host.press("ftpServerButton"));
    QCOMPARE(m_host.pages->currentIndex(), m_host.firstPage + 2);
    QCOMPARE(m_host.rows->currentIndex(), m_host.firstRow + 2);
    // The start is reported when the server listens; the press itself does not wait.
    if (serving)
        QTRY_VERIFY2(stateText().startsWith(QStringLiteral("FTP 서버 실행 중")), qPrintable(stateText()));
}

void tst_FtpBridgeServer::stopServer()
{
    QVERIFY(m_host.press("ftpDisconnectButton"));
    QCOMPARE(m_host.pages->currentIndex(), m_host.firstPage);
    QCOMPARE(m_host.rows->currentIndex(), m_host.firstRow);
}

bool tst_FtpBridgeServer::startProbe(QProcess &probe, const QString &mode)
{
    probe.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(FTPBRIDGE_TEST_DIR "/ftpclientprobe.py"), mode, QString::number(m_port),
                 QStringLiteral("bob"), QStringLiteral("s3cret")});
    return probe.waitForStarted(5000);
}

void tst_FtpBridgeServer::serveStopAndServeAgain()
{
    startServer();
    QVERIFY(!logText().contains(QStringLiteral("connected")));

    // A client logs in and stays; its log lines appear in order, its address in the list.
    QProcess holder;
    QVERIFY(startProbe(holder, "hold"));
    QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine(), 10000);
    QCOMPARE(holder.readLine(), "logged in\n");
    const QStringList expected{"User 1 connected(IP : 127.0.0.1)", "220 Welcome to Oru-FTPd server.", "USER bob",
                               "331", "PASS", "230"};
    QTRY_VERIFY(logText().contains("230"));
    qsizetype at = 0;
    for (const QString &piece : expected) {
        const qsizetype found = logText().indexOf(piece, at);
        QVERIFY2(found >= 0, qPrintable(piece + " missing or out of order in:\n" + logText()));
        at = found + piece.size();
    }
    QTRY_COMPARE(clients(), QStringList{"127.0.0.1"});

    // "FTP Server" again while it serves starts no second server.
    QVERIFY(m_host.press("serverCancelButton"));
    QVERIFY(m_host.press("ftpServerButton"));
    QVERIFY(!logText().contains("bind failed"));
    QProcess lister;
    QVERIFY(startProbe(lister, "list"));
    QVERIFY(lister.waitForFinished(10000));
    QCOMPARE(lister.exitCode(), 0);
    QCOMPARE(lister.readAllStandardOutput(), "hello.txt\n");

    // Stopping ends the client's session within about a second.
    QElapsedTimer clock;
    clock.start();
    stopServer();
    QCOMPARE(logText(), QString());
    QCOMPARE(clients(), QStringList());
    QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine(), 5000);
    QCOMPARE(holder.readLine(), "closed\n");
    qInfo("session ended %lld ms after the stop", qint64(clock.elapsed()));
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QTRY_COMPARE_WITH_TIMEOUT(holder.state(), QProcess::NotRunning, 5000);
    QCOMPARE(holder.exitCode(), 0);

    // Started again at once, it serves again.
    startServer();
    QProcess again;
    QVERIFY(startProbe(again, "list"));
    QTRY_COMPARE_WITH_TIMEOUT(again.state(), QProcess::NotRunning, 20000);
    QVERIFY2(again.exitStatus() == QProcess::NormalExit && again.exitCode() == 0, again.readAllStandardError().constData());
    QCOMPARE(again.readAllStandardOutput(), "hello.txt\n");
    QTRY_VERIFY(logText().contains("230"));

    // Stopped and started at once: the new server starts after the old thread ended.
    stopServer();
    startServer();
    QProcess last;
    QVERIFY(startProbe(last, "list"));
    QTRY_COMPARE_WITH_TIMEOUT(last.state(), QProcess::NotRunning, 20000);
    QVERIFY2(last.exitStatus() == QProcess::NormalExit && last.exitCode() == 0, last.readAllStandardError().constData());
    QCOMPARE(last.readAllStandardOutput(), "hello.txt\n");
    QVERIFY(!logText().contains("bind failed"));
    stopServer();
}

// A client sends many commands while the GUI thread is held up (here: by the blocking
// wait for the client). Every line still reaches the log view, in order.
void tst_FtpBridgeServer::everyLineWhileTheScreenIsBusy()
{
    constexpr int kCommands = 1500;   // with their replies, thousands of entries while the screen is held up
    startServer();
    QProcess burst;
    QVERIFY(startProbe(burst, QStringLiteral("burst:%1").arg(kCommands)));
    QVERIFY(burst.waitForFinished(60000));   // no events are processed meanwhile
    const QByteArray errors = burst.readAllStandardError();
    QVERIFY2(errors.isEmpty(), errors.constData());
    QCOMPARE(burst.readAllStandardOutput(), "sent\n");
    const QString last = QStringLiteral("PORT 127,0,0,1,%1,%2").arg(4 + (kCommands - 1) / 256).arg((kCommands - 1) % 256);
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(last), 10000);

    const QString text = logText();
    const qsizetype lost = text.indexOf("log lines lost");
    QVERIFY2(lost < 0, qPrintable(text.mid(qMax(0, lost - 200), 400)));
    QVERIFY(text.contains("230"));
    qsizetype at = text.indexOf("230");
    for (int i = 0; i < kCommands; ++i) {
        // The server's entry is the command and its reply, each on a line of its own
        // after the time ("HH:mm:ss ").
        const QString line = QStringLiteral(" PORT 127,0,0,1,%1,%2\n").arg(4 + i / 256).arg(i % 256);
        const qsizetype found = text.indexOf(line, at);
        if (found < 0 || text.mid(found + line.size() + 8, 5) != QStringLiteral(" 200 "))
            QFAIL(qPrintable(line + "missing, without its reply or out of order in:\n" + text.mid(at, 300)));
        at = found + line.size();
    }
}

namespace {
// What the host would show: the last state the plug-in told.
struct StatusRecord : FtpServerStatusListener
{
    bool running = false;
    int clients = -1;
    int told = 0;
    void ftpServerStatusChanged(bool r, int c) override
    {
        running = r;
        clients = c;
        ++told;
    }
};
} // namespace

// Whether the server runs and how many clients it has is told to the host and shown
// on the network settings page; leaving the log page and coming back keeps its lines.
void tst_FtpBridgeServer::stateShownAndLogKeptAcrossVisits()
{
    auto *status = qobject_cast<FtpServerStatusInterface *>(m_host.pluginObject);
    QVERIFY(status);
    StatusRecord record;
    status->setFtpServerStatusListener(&record);
    const auto forget = qScopeGuard([status] { status->setFtpServerStatusListener(nullptr); });
    QCOMPARE(record.told, 1);   // told at once
    QVERIFY(!record.running);
    auto *label = m_host.find<QLabel>("ftpServerStatus");
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("FTP 서버: 꺼짐"));

    startServer();
    QTRY_VERIFY(record.running);
    QVERIFY(status->ftpServerRunning());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(client.waitForConnected(5000));
    QTRY_VERIFY(client.bytesAvailable() > 0 || client.waitForReadyRead(100));
    QTRY_COMPARE(record.clients, 1);
    QCOMPARE(status->ftpServerClients(), 1);
    QCOMPARE(label->text(), QStringLiteral("FTP 서버: 실행 중 (접속 1)"));
    QTRY_VERIFY(logText().contains(QStringLiteral("220")));

    // Away to the home page and back: the server still runs, the lines are still there.
    const QString before = logText();
    QVERIFY(m_host.press("serverMainButton"));
    QCOMPARE(m_host.pages->currentIndex(), 0);
    QVERIFY(record.running);
    startServer();
    QVERIFY(logText().startsWith(before));

    client.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(record.clients, 0, 10000);
    stopServer();
    QTRY_VERIFY(!record.running);
    QCOMPARE(label->text(), QStringLiteral("FTP 서버: 꺼짐"));
}

void tst_FtpBridgeServer::failedStartIsShown_data()
{
    QTest::addColumn<QString>("broken");
    QTest::addColumn<bool>("asFolder");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("why");
    // A missing configuration means the defaults: a folder in its place cannot be read.
    QTest::newRow("configuration unreadable") << "oruftpserver.conf" << true << "Cannot find [ Configuration file ]"
                                              << "서버 설정 파일(oruftpserver.conf)을 읽을 수 없습니다.";
    QTest::newRow("configuration refused") << "BANMSG" << false << "holds a value that is refused"
                                           << "서버 설정 파일(oruftpserver.conf)에 받아들일 수 없는 값이 있습니다.";
    QTest::newRow("login database missing") << "userinfo.ini" << false << "Cannot find [ Userinfo file ]"
                                            << "FTP 계정이 없습니다";
    QTest::newRow("login database unreadable") << "userinfo.ini" << true << "cannot be read: Is a directory"
                                               << "FTP 계정 파일(userinfo.ini)을 읽을 수 없습니다.";
    QTest::newRow("port in use") << "" << false << "Error: bind failed." << QStringLiteral("포트 %1을(를) 이미 다른 프로그램이 쓰고 있습니다.");
}

// A start that fails says why in words on the log page, and the page then offers a
// start instead of "FTP 연결 끊기"; no box pops up.
void tst_FtpBridgeServer::failedStartIsShown()
{
    QFETCH(QString, broken);
    QFETCH(bool, asFolder);
    QFETCH(QString, message);
    QFETCH(QString, why);
    QTcpServer occupant;
    const bool refusedValue = broken == "BANMSG";
    if (broken.isEmpty()) {
        QVERIFY(occupant.listen(QHostAddress::Any, m_port));
    } else if (refusedValue) {
        QFile conf(m_config.filePath("oruftpserver.conf"));
        QVERIFY(conf.open(QIODevice::Append));
        QVERIFY(conf.write("BANMSG=" + QByteArray(100, 'x') + "\n") > 0);
    } else {
        QVERIFY(QFile::remove(m_config.filePath(broken)));
    }
    why = why.contains(QLatin1String("%1")) ? why.arg(m_port) : why;
    const auto removeFolder = qScopeGuard([&] {
        if (asFolder)
            QDir(m_config.path()).rmdir(broken);
    });
    if (asFolder)
        QVERIFY(QDir(m_config.path()).mkdir(broken));

    startServer(false);
    QTRY_VERIFY2(stateText().startsWith(QStringLiteral("FTP 서버가 시작되지 않았습니다: ") + why), qPrintable(stateText()));
    QVERIFY2(logText().contains(message), qPrintable(logText()));
    auto *button = m_host.find<QPushButton>("ftpDisconnectButton");
    QCOMPARE(button->text(), QStringLiteral("FTP 서버 시작"));
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QMessageBox *>(w) || !w->isVisible());

    // Mended, the same button starts it.
    if (broken.isEmpty()) {
        occupant.close();
    } else {
        if (asFolder)
            QVERIFY(QDir(m_config.path()).rmdir(broken));
        QVERIFY(writeServerConfig(m_config.path(), m_root.path(), m_port, "bob", "s3cret"));
    }
    QVERIFY(m_host.press("ftpDisconnectButton"));
    QTRY_VERIFY2(stateText().startsWith(QStringLiteral("FTP 서버 실행 중 · 포트 %1 · 암호화: ").arg(m_port)),
                 qPrintable(stateText()));
    QCOMPARE(button->text(), QStringLiteral("FTP 연결 끊기"));

    // The page can still be left with its buttons.
    QVERIFY(m_host.press("serverMainButton"));
    QCOMPARE(m_host.pages->currentIndex(), 0);
    QCOMPARE(m_host.rows->currentIndex(), 0);
    startServer();
}

// Stopped and at once started again, and that start fails: the failure is still told,
// whatever notices of the stopped server are still on their way.
void tst_FtpBridgeServer::failureRightAfterAStopIsShown()
{
    for (int round = 0; round < 3; ++round) {
        startServer();
        QVERIFY(QFile::rename(m_config.filePath("userinfo.ini"), m_config.filePath("userinfo.off")));
        stopServer();
        startServer(false);
        QTRY_VERIFY2(stateText().startsWith(QStringLiteral("FTP 서버가 시작되지 않았습니다: FTP 계정이 없습니다")),
                     qPrintable(stateText()));
        QCOMPARE(m_host.find<QPushButton>("ftpDisconnectButton")->text(), QStringLiteral("FTP 서버 시작"));
        QVERIFY(QFile::rename(m_config.filePath("userinfo.off"), m_config.filePath("userinfo.ini")));
        QVERIFY(m_host.press("serverCancelButton"));
    }
}

// The operator's view: who connected and logged in, what was downloaded with its size;
// the protocol lines one tap away.
void tst_FtpBridgeServer::operatorViewByDefault()
{
    startServer();
    auto *views = m_host.find<QWidget>("logViews");
    QVERIFY(views);
    QVERIFY(m_host.find<QTextEdit>("activityView")->isVisible());
    QVERIFY(!m_host.find<QTextEdit>("logView")->isVisible());
    QProcess fetch;
    QVERIFY(startProbe(fetch, "retr:hello.txt"));
    QVERIFY(fetch.waitForFinished(20000));
    QCOMPARE(fetch.readAllStandardError(), QByteArray());
    QProcess wrong;
    wrong.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(FTPBRIDGE_TEST_DIR "/ftpclientprobe.py"), "list",
                                                     QString::number(m_port), "bob", "wrong"});
    QVERIFY(wrong.waitForFinished(20000));

    QTRY_VERIFY2(activityText().contains(QStringLiteral("로그인 실패: bob")), qPrintable(activityText()));
    const QString text = activityText();
    for (const QString &line : {QStringLiteral("FTP 서버 실행 중 · 포트 %1 · 암호화: ").arg(m_port), QStringLiteral("접속: 127.0.0.1"), QStringLiteral("로그인: bob"),
                                QStringLiteral("다운로드: hello.txt (5 B)")}) {
        QVERIFY2(text.contains(line), qPrintable(line + " missing in:\n" + text + "\nraw:\n" + logText()));
    }
    QVERIFY(!text.contains(QStringLiteral("227 Entering Passive Mode")));
    // Its first line names the port and the encryption.
    QVERIFY2(text.section(u'\n', 0, 0).contains(QStringLiteral("FTP 서버 실행 중 · 포트 %1 · 암호화: ").arg(m_port)), qPrintable(text));
    QVERIFY2(logText().contains(QStringLiteral("RETR hello.txt")), qPrintable(logText()));

    // One tap shows the protocol lines, another the summary again; 48 px to tap.
    auto *mode = m_host.find<QPushButton>("logModeButton");
    QVERIFY(mode->height() >= 48);
    QVERIFY(m_host.press("logModeButton"));
    QVERIFY(m_host.find<QTextEdit>("logView")->isVisible());
    QCOMPARE(mode->text(), QStringLiteral("요약 보기"));
    QVERIFY(m_host.press("logModeButton"));
    QVERIFY(m_host.find<QTextEdit>("activityView")->isVisible());
    QCOMPARE(mode->text(), QStringLiteral("원본 로그 보기"));
}

QTEST_MAIN(tst_FtpBridgeServer)
#include "tst_ftpbridgeserver.moc"

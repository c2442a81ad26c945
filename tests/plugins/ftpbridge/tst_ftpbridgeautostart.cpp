// "AutoStart=1" in the login database starts the FTP server with the program: the
// real main window is built, nothing is pressed, and a real FTP client logs in.
// Without it (or without a readable file) nothing listens.
#include "ftptestsupport.h"
#include "mainwidget.h"
#include "modalboxcloser.h"

#include <QPluginLoader>
#include <QPushButton>
#include <QStackedLayout>
#include <QTcpSocket>
#include <QTextDocument>
#include <QLabel>
#include <QTextEdit>

#include <memory>

using namespace ftptest;

class tst_FtpBridgeAutoStart : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void startsWithTheProgram_data();
    void startsWithTheProgram();

private:
    struct Host {
        QTemporaryDir plugins;
        std::unique_ptr<Widget> window;
        QObject *plugin = nullptr;
        QList<ModalBoxCloser::Box> closedBoxes;   // shown while the window was built
    };
    // A main window whose plug-in directory holds its own copy of the plug-in (so a
    // fresh plug-in instance that reads the login database at start-up).
    bool makeHost(Host &host);
    bool listens(quint16 port);
    // The plug-in's message box, if one is shown. By class name: the box comes from
    // the plug-in's copy of the widgets, which qobject_cast here need not recognise.
    static QWidget *shownMessage();

    QTemporaryDir m_root;
};

void tst_FtpBridgeAutoStart::initTestCase()
{
    QVERIFY(m_root.isValid());
    QVERIFY(writeFile(m_root.filePath("hello.txt"), "hello"));
}

bool tst_FtpBridgeAutoStart::makeHost(Host &host)
{
    const QString copy = QDir(host.plugins.path()).filePath("libFtpBridgePlugin.so");
    if (!QFile::copy(QStringLiteral(FTPBRIDGE_PLUGIN_PATH), copy))
        return false;
    {
        ModalBoxCloser closer;   // the boxes of the plug-ins that are missing
        host.window = std::make_unique<Widget>(host.plugins.path());
        host.closedBoxes = closer.boxes();
    }
    host.plugin = QPluginLoader(copy).instance();   // the instance the window loaded
    host.window->show();
    return host.plugin && QTest::qWaitForWindowExposed(host.window.get());
}

bool tst_FtpBridgeAutoStart::listens(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(5000);
}

QWidget *tst_FtpBridgeAutoStart::shownMessage()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        for (QWidget *w : top->findChildren<QWidget *>(QStringLiteral("ftpBridgeMessage"))) {
            if (w->isVisible())
                return w;
        }
    }
    return nullptr;
}

void tst_FtpBridgeAutoStart::startsWithTheProgram_data()
{
    QTest::addColumn<QByteArray>("extraLines");
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("portTaken");
    QTest::addColumn<QString>("state");
    QTest::newRow("AutoStart=1") << QByteArray("Anonymous=0\nAutoStart=1\n") << true << true << false << "on";
    QTest::newRow("AutoStart=1, port taken") << QByteArray("AutoStart=1\n") << true << true << true << "on";
    QTest::newRow("AutoStart=0") << QByteArray("Anonymous=0\nAutoStart=0\n") << true << true << false << "off";
    QTest::newRow("no AutoStart line") << QByteArray() << true << true << false << "off";
    QTest::newRow("AutoStart=2") << QByteArray("AutoStart=2\n") << true << true << false << "off";
    QTest::newRow("no login database") << QByteArray() << false << true << false << "off";
    QTest::newRow("unreadable login database") << QByteArray() << true << false << false << "off";
}

void tst_FtpBridgeAutoStart::startsWithTheProgram()
{
    QFETCH(QByteArray, extraLines);
    QFETCH(bool, withFile);
    QFETCH(bool, readable);
    QFETCH(bool, portTaken);
    QFETCH(QString, state);

    QTemporaryDir config;
    const quint16 port = freePort();
    QVERIFY(writeServerConfig(config.path(), m_root.path(), port, "bob", "s3cret"));
    const QString database = config.filePath("userinfo.ini");
    QFile file(database);
    QVERIFY(file.open(QIODevice::Append) && file.write(extraLines) == extraLines.size());
    file.close();
    if (!withFile || !readable)
        QVERIFY(QFile::remove(database));
    if (!readable)
        QVERIFY(QDir().mkdir(database));   // a name that cannot be read as a file
    qputenv("ORUFTP_CONFIG_DIR", QFile::encodeName(config.path()));
    QTcpServer occupant;
    if (portTaken)
        QVERIFY(occupant.listen(QHostAddress::Any, port));

    Host host;
    QVERIFY(makeHost(host));
    QTRY_COMPARE(host.plugin->property("autoStart").toString(), state);
    // Start-up shows the home page whatever the plug-ins do.
    QCOMPARE(host.window->pages()->currentIndex(), 0);
    QCOMPARE(host.window->buttonRows()->currentIndex(), 0);
    auto *logView = host.window->findChild<QTextEdit *>("logView");
    QVERIFY(logView);

    if (state == "off") {
        QVERIFY(!listens(port));
        QCOMPARE(logView->toPlainText(), QString());
        return;
    }

    if (portTaken) {
        // The operator is told at once, in words and in the engine's, in the notice line
        // over the home page (no box); the log page says it too.
        QTRY_VERIFY(shownMessage());
        const QString text = shownMessage()->property("text").toString();
        QVERIFY2(text.startsWith(QStringLiteral("FTP 서버가 시작되지 않았습니다\n포트 %1을(를) 이미 다른 프로그램이 쓰고 있습니다.").arg(port)),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Port %1 is already in use by another program.").arg(port)), qPrintable(text));
        for (const ModalBoxCloser::Box &closed : host.closedBoxes)
            QVERIFY2(closed.title != QLatin1String("FTP"), qPrintable(closed.text));
        QVERIFY(logView->toPlainText().contains("Error: bind failed."));
        auto *state = host.window->findChild<QLabel *>("serverStateLabel");
        QVERIFY(state && state->text().startsWith(QStringLiteral("FTP 서버가 시작되지 않았습니다: ")));
        return;
    }
    QVERIFY(!shownMessage());

    // Served at once, without any button pressed; its log is in the log view.
    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(FTPBRIDGE_TEST_DIR "/ftpclientprobe.py"),
                                                     "list", QString::number(port), "bob", "s3cret"});
    QVERIFY(probe.waitForFinished(10000));
    QCOMPARE(probe.readAllStandardError(), QByteArray());
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(probe.readAllStandardOutput(), "hello.txt\n");
    QTRY_VERIFY2(logView->toPlainText().contains("230"), qPrintable(logView->toPlainText()));
    QVERIFY(logView->toPlainText().indexOf("USER bob") < logView->toPlainText().indexOf("230"));

    // "FTP Server" shows the running server's log and starts no second one.
    const QString logged = logView->toPlainText();
    QVERIFY(QMetaObject::invokeMethod(host.plugin, "FTPSettingPage"));
    QCOMPARE(host.window->pages()->currentWidget(), host.window->findChild<QWidget *>("logPage"));
    QVERIFY(logView->toPlainText().startsWith(logged));
    QVERIFY(!logView->toPlainText().contains("bind failed"));

    // "FTP 연결 끊기" stops it as it stops a server started by hand.
    auto *stop = host.window->findChild<QPushButton *>("ftpDisconnectButton");
    QVERIFY(stop && stop->isVisible());
    QTest::mouseClick(stop, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!listens(port), 5000);
}

QTEST_MAIN(tst_FtpBridgeAutoStart)
#include "tst_ftpbridgeautostart.moc"

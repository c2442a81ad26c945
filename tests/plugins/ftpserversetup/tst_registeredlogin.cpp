// What the settings page registers is what the FTP server accepts: the account is
// written through the plug-in, our server engine reads it, and curl logs in.
#include "ftpserver.h"
#include "plugininterfaces.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPluginLoader>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <atomic>
#include <thread>

namespace {

// The engine on a free loopback port, served from its own thread.
class RunningServer
{
public:
    explicit RunningServer(const QString &configDir)
        : server(QFile::encodeName(configDir).toStdString())
    {
        // Console, output and port are set here in the constructor, so they are in place before
        // start() calls Pre_Run().
        server.setConsoleFd(oruftpd::FtpServer::kConsoleNone);
        server.setOutput([](std::string_view) {}, [](std::string_view) {});
        // Port 0 lets the system choose a free port, so test runs side by side do not collide. The
        // real number comes from port() once start() has succeeded.
        server.setListenPortOverride(0);
    }
    ~RunningServer()
    {
        // The flag has to fall before the wake-up. In the other order the loop could wake, still
        // see running as true and go back to waiting, and the join below would hang.
        running.store(false);
        server.wake();
        if (thread.joinable())
            thread.join();
    }
    bool start()
    {
        // Pre_Run() runs on the caller's thread, so the port is known when start() returns. If it
        // fails, no thread exists and the destructor skips the join.
        if (server.Pre_Run() != 0)
            return false;
        // The thread uses this object through the captured pointer, so the object must stay in
        // place until the destructor has joined it. The loop ends when Run() returns -2, and the
        // log is drained after each other round.
        thread = std::thread([this] {
            while (server.Run(running) != -2) {
                server.log().drain();
            }
        });
        return true;
    }
    quint16 port() const { return server.listeningPort(); }

private:
    oruftpd::FtpServer server;
    std::atomic<bool> running{true};
    std::thread thread;
};

// curl's exit code for a listing of the root as user:password (empty: anonymous).
int curlList(quint16 port, const QString &credentials, QByteArray *listing)
{
    QProcess curl;
    QStringList args{"-s", "--max-time", "20", "--list-only", QStringLiteral("ftp://127.0.0.1:%1/").arg(port)};
    // Without -u curl logs in as anonymous by itself.
    if (!credentials.isEmpty())
        args << "-u" << credentials;
    curl.start("curl", args);
    // The wait is longer than curl's own limit of 20 seconds, so a stuck server normally shows as
    // curl's exit code. The -1 covers a curl that did not start or did not end.
    if (!curl.waitForFinished(30000))
        return -1;
    if (listing)
        *listing = curl.readAllStandardOutput();
    return curl.exitCode();
}

} // namespace

class tst_RegisteredLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void login_data();
    void login();

private:
    QObject *pluginObject = nullptr;
    FTPSettingInterface *plugin = nullptr;
};

void tst_RegisteredLogin::initTestCase()
{
    QPluginLoader loader(QStringLiteral(PLUGIN_FILE));
    // The loader is a local object, but destroying it does not unload the library, so pluginObject
    // stays valid for the later test functions.
    pluginObject = loader.instance();
    QVERIFY2(pluginObject, qPrintable(loader.errorString()));
    plugin = qobject_cast<FTPSettingInterface *>(pluginObject);
    QVERIFY(plugin);
}

void tst_RegisteredLogin::login_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("anonymous");
    QTest::addColumn<QString>("credentials");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("registered password") << "bob" << "s3cret.pw" << false << "bob:s3cret.pw" << true;
    // The wrong password is the right one cut before the dot, so a comparison of the first
    // characters alone would be noticed.
    QTest::newRow("wrong password") << "bob" << "s3cret.pw" << false << "bob:s3cret" << false;
    // HASH is a placeholder. The salt differs on each registration, so login() puts the real hash
    // in after reading the written file.
    QTest::newRow("the hash is no password") << "bob" << "s3cret.pw" << false << "bob:HASH" << false;
    QTest::newRow("anonymous refused when unchecked") << "bob" << "s3cret.pw" << false << "" << false;
    QTest::newRow("anonymous allowed when checked") << "bob" << "s3cret.pw" << true << "" << true;
    // Anonymous with the account half filled: no login may come of the fields the
    // server reads from a short account line ("/" taken as the password).
    QTest::newRow("anonymous, user ID without password") << "bob" << "" << true << "bob:/" << false;
    QTest::newRow("anonymous, password without user ID") << "" << "s3cret.pw" << true << "HASH:/" << false;
    // If an empty account were written with its fixed tail, "/" would move into the place of the
    // user and 5 into that of the password. This row tries exactly that pair.
    QTest::newRow("anonymous, empty account") << "" << "" << true << "/:5" << false;
    QTest::newRow("anonymous, empty account, anonymous login") << "" << "" << true << "" << true;
}

void tst_RegisteredLogin::login()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, anonymous);
    QFETCH(QString, credentials);
    QFETCH(bool, accepted);

    QTemporaryDir config;
    QTemporaryDir share;
    QVERIFY(config.isValid() && share.isValid());
    QVERIFY(QDir(share.path()).mkdir("home")); // the anonymous home below the server root
    {
        QFile marker(share.filePath("shared.txt"));
        // The files opened in this block are closed at its end, which flushes them before the
        // plug-in and the server read them.
        QVERIFY(marker.open(QIODevice::WriteOnly));
        QFile conf(config.filePath("oruftpserver.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("SERVERROOT=" + QFile::encodeName(share.path()) + "/\nLOGIN-TIMEOUT=30\nTIMEOUT=30\n");
        // The shared folder, read back by the page: the server root itself.
        QFile stored(config.filePath("userinfo.ini"));
        QVERIFY(stored.open(QIODevice::WriteOnly));
        stored.write("FileName=share\nFilePath=/\n");
    }
    // The directory has to be set before the page is connected, so that loading and writing both
    // use the temporary files.
    qputenv("ORUFTP_CONFIG_DIR", QFile::encodeName(config.path()));

    // Register through the page, as the operator does.
    QWidget host;
    // The layouts hang below one on host, which makes host the ancestor of the widgets placed in
    // them. That is why findChild on host can reach the fields.
    auto *outer = new QVBoxLayout(&host);
    auto *pages = new QStackedLayout;
    auto *rows = new QStackedLayout;
    outer->addLayout(pages);
    outer->addLayout(rows);
    auto *networkPage = new QWidget;
    auto *column = new QVBoxLayout(networkPage);
    // Three pages and one row are put in first, so the next free indices are 3 and 1, the numbers
    // handed to the plug-in below. The network page itself is the third page.
    for (int i = 0; i < 3; ++i)
        pages->addWidget(i == 2 ? networkPage : new QWidget);
    rows->addWidget(new QWidget);
    // The string form of the signal is needed because the object is known here only as a QObject.
    // The spy is set up before the plug-in is connected.
    QSignalSpy loaded(pluginObject, SIGNAL(loaded()));
    plugin->FTPServerConnect(pages);
    plugin->WServerButton(rows, 1);
    plugin->FTPSettingButton(column, 3);
    // The fields are filled only after loading has ended, so the stored values cannot replace what
    // is typed.
    QVERIFY(loaded.wait(5000));
    host.findChild<QLineEdit *>("userEdit")->setText(user);
    host.findChild<QLineEdit *>("passwordEdit")->setText(password);
    host.findChild<QCheckBox *>("anonymousBox")->setChecked(anonymous);
    QSignalSpy written(pluginObject, SIGNAL(writeFinished(bool)));
    host.findChild<QPushButton *>("registerButton")->click();
    QVERIFY(written.wait(10000));
    QVERIFY(written.first().first().toBool());

    QFile database(config.filePath("userinfo.ini"));
    QVERIFY(database.open(QIODevice::ReadOnly));
    const QByteArray content = database.readAll();
    // No folder was entered above, so this line can only come from the stored file: registering an
    // account must carry the shared folder over.
    QVERIFY(content.contains("FilePath=/\n"));
    // Splitting "user= bob $6$... / 5 A" at blanks gives "user=", "bob" and the hash at index 2.
    // For a bare "user=" value(2) returns an empty array instead of reading past the end.
    const QByteArray hash = content.left(content.indexOf('\n')).split(' ').value(2);
    if (!user.isEmpty() && !password.isEmpty())
        QVERIFY(hash.startsWith("$6$"));
    // Without an account there is no hash to insert. The bare prefix then stands in, so the HASH
    // row still sends a non-empty user name.
    credentials.replace("HASH", QString::fromLatin1(hash.isEmpty() ? QByteArray("$6$") : hash));

    // The server starts only now that the database is written. Its destructor stops the thread
    // even when a check below returns early.
    RunningServer server(config.path());
    QVERIFY(server.start());
    QByteArray listing;
    const int code = curlList(server.port(), credentials, &listing);
    if (accepted) {
        QCOMPARE(code, 0);
        // The marker file lies in the server root, where the registered account starts. An
        // anonymous session has its own home below it, so only the exit code is checked there.
        if (!anonymous)
            QVERIFY2(listing.contains("shared.txt"), listing.constData());
    } else {
        QCOMPARE(code, 67); // curl: the server refused the login
    }
}

QTEST_MAIN(tst_RegisteredLogin)
#include "tst_registeredlogin.moc"

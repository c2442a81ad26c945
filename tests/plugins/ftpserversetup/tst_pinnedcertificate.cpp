// A client that pins the certificate by what the settings page shows gets in: the page
// saves the server's settings with encryption required, our server engine serves them,
// and lftp, which trusts no self-signed certificate, is told the fingerprint.
#include "ftpserver.h"
#include "plugininterfaces.h"

#include <QDir>
#include <QFile>
#include <QLabel>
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
        server.setConsoleFd(oruftpd::FtpServer::kConsoleNone);
        server.setOutput([](std::string_view) {}, [](std::string_view) {});
        // Port 0 lets the system choose a free port, so a run cannot clash with a server already
        // on the machine; port() gives the chosen number after start().
        server.setListenPortOverride(0);
    }
    // The flag is cleared before wake(), so that a Run() that wakes up finds it false. The thread
    // is joined before the server it uses is destroyed; joinable() is false when start() was not
    // called or failed.
    ~RunningServer()
    {
        running.store(false);
        server.wake();
        if (thread.joinable())
            thread.join();
    }
    bool start()
    {
        if (server.Pre_Run() != 0)
            return false;
        thread = std::thread([this] {
            // Only -2 ends the loop; after any other result the log is drained and Run() is called
            // again.
            while (server.Run(running) != -2) {
                server.log().drain();
            }
        });
        return true;
    }
    quint16 port() const { return server.listeningPort(); }

private:
    oruftpd::FtpServer server;
    // Atomic because the test's thread clears it while the server's thread reads it.
    std::atomic<bool> running{true};
    std::thread thread;
};

// The fingerprint of a label's lines after its heading ("AB:CD:...").
QString shownFingerprint(const QLabel *label)
{
    // section() drops the heading line and the others are joined with colons:
    // "SHA-1\nAB:CD\nEF:01" becomes "AB:CD:EF:01". The label's lines must therefore not end in a
    // colon themselves.
    return label->text().section(u'\n', 1).split(u'\n').join(u':');
}

} // namespace

class tst_PinnedCertificate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lftpPinsWhatThePageShows_data();
    void lftpPinsWhatThePageShows();

private:
    QObject *pluginObject = nullptr;
    FTPSettingInterface *plugin = nullptr;
    QTemporaryDir config;
    QTemporaryDir share;
    QString sha1;
    QString sha256;
    QString home;
};

void tst_PinnedCertificate::initTestCase()
{
    QVERIFY(config.isValid() && share.isValid());
    QPluginLoader loader(QStringLiteral(PLUGIN_FILE));
    pluginObject = loader.instance();
    QVERIFY2(pluginObject, qPrintable(loader.errorString()));
    plugin = qobject_cast<FTPSettingInterface *>(pluginObject);
    QVERIFY(plugin);
    {
        // The block closes its three files at the end, which flushes them before the page or the
        // server reads the directory. shared.txt is the name lftp has to list later.
        QFile marker(share.filePath("shared.txt"));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        QFile conf(config.filePath("oruftpserver.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("SERVERROOT=" + QFile::encodeName(share.path()) + "/\nLOGIN-TIMEOUT=30\nTIMEOUT=30\n");
        QFile stored(config.filePath("userinfo.ini"));
        QVERIFY(stored.open(QIODevice::WriteOnly));
        stored.write("FileName=share\nFilePath=/\n");
    }
    qputenv("ORUFTP_CONFIG_DIR", QFile::encodeName(config.path()));
    // lftp reads no settings of the machine's user.
    home = config.filePath("home");
    QVERIFY(QDir().mkpath(home));

    // Saved through the page with encryption required, as the operator does.
    QWidget host;
    auto *outer = new QVBoxLayout(&host);
    auto *pages = new QStackedLayout;
    auto *rows = new QStackedLayout;
    outer->addLayout(pages);
    outer->addLayout(rows);
    auto *networkPage = new QWidget;
    auto *column = new QVBoxLayout(networkPage);
    // Pages 0 to 2 and row 0 stand for the host's own, so the plug-in's page becomes 3 and its row
    // 1, the indices passed below.
    for (int i = 0; i < 3; ++i)
        pages->addWidget(i == 2 ? networkPage : new QWidget);
    rows->addWidget(new QWidget);
    QSignalSpy loaded(pluginObject, SIGNAL(loaded()));
    plugin->FTPServerConnect(pages);
    plugin->WServerButton(rows, 1);
    plugin->FTPSettingButton(column, 3);
    QVERIFY(loaded.wait(5000));
    host.findChild<QLineEdit *>("userEdit")->setText("bob");
    host.findChild<QLineEdit *>("passwordEdit")->setText("s3cret.pw");
    host.findChild<QPushButton *>("encryptionRequired")->click();
    QSignalSpy written(pluginObject, SIGNAL(writeFinished(bool)));
    host.findChild<QPushButton *>("registerButton")->click();
    QVERIFY(written.wait(10000));
    QVERIFY(written.first().first().toBool());
    sha1 = shownFingerprint(host.findChild<QLabel *>("sha1FingerprintLabel"));
    sha256 = shownFingerprint(host.findChild<QLabel *>("fingerprintLabel"));
    // 20 bytes of two digits each with 19 colons make 59 characters; 32 bytes with 31 colons make
    // 95. An empty or differently laid out label stops the test here.
    QCOMPARE(sha1.size(), 59);
    QCOMPARE(sha256.size(), 95);
}

// The SHA-256 row pins the right certificate and is still refused, because lftp matches the pin
// against the SHA-1 fingerprint.
void tst_PinnedCertificate::lftpPinsWhatThePageShows_data()
{
    QTest::addColumn<QString>("pin");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("SHA-1 as shown") << "SHA1" << true;
    QTest::newRow("nothing pinned") << "" << false;
    QTest::newRow("SHA-256 as shown") << "SHA256" << false;
    QTest::newRow("another certificate's") << "OTHER" << false;
}

void tst_PinnedCertificate::lftpPinsWhatThePageShows()
{
    QFETCH(QString, pin);
    QFETCH(bool, accepted);
    QString fingerprint = pin == "SHA1" ? sha1 : pin == "SHA256" ? sha256 : QString();
    // Changes the first byte only, to one that surely differs: "AB:..." becomes "00:...", and
    // "00:..." becomes "11:...". The pin stays well formed, so the refusal comes from the
    // mismatch.
    if (pin == "OTHER")
        fingerprint = QString(sha1).replace(0, 2, sha1.startsWith(QLatin1String("00")) ? "11" : "00");

    RunningServer server(config.path());
    QVERIFY(server.start());
    // fail-exit makes lftp stop with an error at the first failing command; otherwise "bye" would
    // still run after a refused "cls". One try and a 10 second timeout let lftp give up before the
    // 30 second wait below.
    QStringList commands{"set cmd:fail-exit yes", "set net:max-retries 1", "set net:timeout 10",
                         "set ftp:ssl-force yes", "set ftp:ssl-protect-data yes"};
    // The setting is limited to one fingerprint: verification is waived for that certificate and
    // stays on for others. With nothing pinned it is left out.
    if (!fingerprint.isEmpty())
        commands << QStringLiteral("set ssl:verify-certificate/%1 no").arg(fingerprint);
    commands << QStringLiteral("open -u bob,s3cret.pw ftp://127.0.0.1:%1").arg(server.port()) << "cls -1" << "bye";
    QProcess lftp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.remove("LFTP_HOME");
    lftp.setProcessEnvironment(env);
    lftp.start("lftp", {"--norc", "-c", commands.join(u';')});
    QVERIFY2(lftp.waitForFinished(30000), "lftp did not end");
    const QByteArray out = lftp.readAllStandardOutput();
    const QByteArray err = lftp.readAllStandardError();
    if (accepted) {
        QVERIFY2(lftp.exitCode() == 0 && out.contains("shared.txt"), (out + err).constData());
    } else {
        QVERIFY2(lftp.exitCode() != 0 && !out.contains("shared.txt"), (out + err).constData());
        // The reason is checked too, so that a server that is down or a wrong password does not
        // pass for a refused certificate.
        QVERIFY2(err.contains("Certificate verification"), err.constData());
    }
}

QTEST_MAIN(tst_PinnedCertificate)
#include "tst_pinnedcertificate.moc"

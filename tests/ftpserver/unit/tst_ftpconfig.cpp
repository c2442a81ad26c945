// The readers of oruftpserver.conf and userinfo.ini.
#include "config.h"
#include "ftpserver.h"

#include <QDir>
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace oruftpd;

Q_DECLARE_METATYPE(std::string)

namespace {

// Message order is kept, because the tests compare the whole list and so also check which warning
// comes first. QCOMPARE on a QStringList reports the first differing entry when a test fails.
QStringList toList(const Messages &m)
{
    QStringList out;
    for (const auto &s : m)
        out << QString::fromStdString(s);
    return out;
}

} // namespace

// Most tests are tables: Qt Test runs a slot once for each row that the slot of the same name with
// _data added has set up. Rows are independent, since a test builds its own Conf, LoginInfo or
// FtpServer. The parser tests pass text straight to parse(); the tests further down write real
// files into a temporary directory and go through Pre_Run.
class tst_FtpConfig : public QObject {
    Q_OBJECT
private slots:
    void options_data();
    void options();
    void effectiveValues_data();
    void effectiveValues();
    void passivePorts_data();
    void passivePorts();
    void tlsSettings_data();
    void tlsSettings();
    void banMessageTooLongStopsReading();
    void missingFiles();
    void unreadableFiles_data();
    void unreadableFiles();
    void firstLogLineNamesPortAndEncryption_data();
    void firstLogLineNamesPortAndEncryption();
    void portInUseIsSaidInWords();
    void permissions_data();
    void permissions();
    void loginDatabase_data();
    void loginDatabase();
};

// A row streams its values in the order of the addColumn calls, so a new column needs a value at
// the same place in every row. The numbers are the raw stored settings: 0 for maxUsers and port
// means that nothing usable was given, and effectiveValues checks what the server makes of it.
void tst_FtpConfig::options_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("root");
    QTest::addColumn<int>("maxUsers");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("daemonMode");
    QTest::addColumn<int>("realChangeRoot");
    QTest::addColumn<QString>("byeMsg");
    QTest::addColumn<QStringList>("messages");

    const QStringList none;
    QTest::newRow("defaults") << QByteArray("") << "" << 0 << 0 << 1 << 1 << "" << none;
    // The comment, the blank before it and the closing slash all go: "/srv/ftp/ # the root" is
    // stored as "/srv/ftp".
    QTest::newRow("root trailing slash and comment")
        << QByteArray("SERVERROOT=/srv/ftp/ # the root\n") << "/srv/ftp" << 0 << 0 << 1 << 1 << "" << none;
    // A value over the limit is lowered, not refused: 150 becomes 100, with one message, and
    // parse() still returns 0.
    QTest::newRow("maxusers above 100")
        << QByteArray("MAXUSERS=150\n") << "" << 100 << 0 << 1 << 1 << ""
        << QStringList{"MAXUSERS limit is currently: 100\n"};
    // Mode is the one column where the keyword lowers the value: it is 1 by default and "daemon"
    // makes it 0.
    QTest::newRow("lower-case keywords, daemon")
        << QByteArray("port=2100\nmode=daemon\n") << "" << 0 << 2100 << 0 << 1 << "" << none;
    // Reading stops at the first character that is no digit, so "21xy" gives 21 and no warning.
    QTest::newRow("digits then junk") << QByteArray("PORT=21xy\n") << "" << 0 << 21 << 1 << 1 << "" << none;
    // A comment may follow blanks, and the one-character line "a" is passed over without the
    // warning that a longer line without an equals sign gets in the next row.
    QTest::newRow("comment after blanks, short line")
        << QByteArray("   # PORT=5\na\n") << "" << 0 << 0 << 1 << 1 << "" << none;
    QTest::newRow("no equals sign")
        << QByteArray("PORT 21\n") << "" << 0 << 0 << 1 << 1 << ""
        << QStringList{"Warning: line ignored: PORT 21\n"};
    // The keyword is not trimmed at the front. The message shows two blanks before PORT: one
    // belongs to the message text, the other to the keyword itself.
    QTest::newRow("leading blank makes it unknown")
        << QByteArray(" PORT=21\n") << "" << 0 << 0 << 1 << 1 << ""
        << QStringList{"Warning unknown option:  PORT\n"};
    // Here 33 characters go over the limit of 32. This path has its own wording, with a colon
    // after "Warning" that the ordinary unknown-option message does not have.
    QTest::newRow("keyword over 32 characters")
        << QByteArray(QByteArray(33, 'K') + "=1\n") << "" << 0 << 0 << 1 << 1 << ""
        << QStringList{"Warning: unknown option: " + QString(33, 'K') + "\n"};
    QTest::newRow("value over 1024 characters")
        << QByteArray("MOTD=" + QByteArray(1100, 'v') + "\n") << "" << 0 << 0 << 1 << 1 << ""
        << QStringList{"Warning: option value too long:" + QString(1100, 'v') + "\n"};
    // Later lines override earlier ones, so a stored port of 2100 proves that the final "PORT=7"
    // was dropped and not read.
    QTest::newRow("last line one-digit value without line end is skipped")
        << QByteArray("PORT=2100\nPORT=7") << "" << 0 << 2100 << 1 << 1 << "" << none;
    // A single blank after the equals sign counts as a value and clears the setting, while the
    // next row has nothing at all after the sign and leaves the earlier path in place. Both rows
    // set the path first to make the difference visible.
    QTest::newRow("blank value empties byemsg")
        << QByteArray("BYEMSG=/bye.txt\nBYEMSG= \n") << "" << 0 << 0 << 1 << 1 << "" << none;
    QTest::newRow("empty value keeps earlier")
        << QByteArray("BYEMSG=/bye.txt\nBYEMSG=\n") << "" << 0 << 0 << 1 << 1 << "/bye.txt" << none;
    QTest::newRow("virtual in any case") << QByteArray("CHANGEROOTTYPE=Virtual\n") << "" << 0 << 0 << 1 << 0 << "" << none;
    QTest::newRow("other change-root word") << QByteArray("CHANGEROOTTYPE=real\n") << "" << 0 << 0 << 1 << 1 << "" << none;
    // If the carriage return were kept as part of the line, it would end up in the value; the row
    // expects a clean 2200 and no message.
    QTest::newRow("later line overrides, CRLF")
        << QByteArray("PORT=2100\r\nPORT=2200\r\n") << "" << 0 << 2200 << 1 << 1 << "" << none;
    QTest::newRow("accepted no-effect options")
        << QByteArray("USER=x\nLOG=y\nBAN=z\n") << "" << 0 << 0 << 1 << 1 << "" << none;
}

void tst_FtpConfig::options()
{
    QFETCH(QByteArray, text);
    Conf conf;
    Messages messages;
    // Warnings do not make parse() fail: the result is 0 for rows with messages too. The failing
    // result is covered by banMessageTooLongStopsReading.
    QCOMPARE(conf.parse(text.toStdString(), messages), 0);
    QTEST(QString::fromStdString(conf.s_ServerRoot), "root");
    QTEST(conf.sMaxUsers, "maxUsers");
    QTEST(int(conf.sServerPort), "port");
    QTEST(conf.sDaemonMode, "daemonMode");
    QTEST(conf.sRealChangeRoot, "realChangeRoot");
    QTEST(QString::fromStdString(conf.sByeMsgFile), "byeMsg");
    QTEST(toList(messages), "messages");
}

// A range that breaks a rule is refused as a whole and never cut down to fit: 60000-70000 does not
// become 60000-65535 but leaves the default 1025 to 32767. Equal ends are a valid range of one
// port.
void tst_FtpConfig::passivePorts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("warned");
    QTest::newRow("default") << QByteArray("") << 1025 << 32767 << false;
    QTest::newRow("range") << QByteArray("PASSIVE-PORTS=50000-50099\n") << 50000 << 50099 << false;
    QTest::newRow("one port") << QByteArray("passive-ports=40000-40000\n") << 40000 << 40000 << false;
    QTest::newRow("below 1024") << QByteArray("PASSIVE-PORTS=80-90\n") << 1025 << 32767 << true;
    QTest::newRow("reversed") << QByteArray("PASSIVE-PORTS=50099-50000\n") << 1025 << 32767 << true;
    QTest::newRow("above 65535") << QByteArray("PASSIVE-PORTS=60000-70000\n") << 1025 << 32767 << true;
    QTest::newRow("not a range") << QByteArray("PASSIVE-PORTS=50000\n") << 1025 << 32767 << true;
    QTest::newRow("junk") << QByteArray("PASSIVE-PORTS=5x-6y\n") << 1025 << 32767 << true;
    // The refused second line must not reset anything: the range stays at 50000-50010 from the
    // first line, not at the default.
    QTest::newRow("bad line keeps the good one")
        << QByteArray("PASSIVE-PORTS=50000-50010\nPASSIVE-PORTS=1-2\n") << 50000 << 50010 << true;
}

void tst_FtpConfig::passivePorts()
{
    QFETCH(QByteArray, text);
    Conf conf;
    Messages messages;
    QCOMPARE(conf.parse(text.toStdString(), messages), 0);
    QTEST(conf.passiveFirst(), "first");
    QTEST(conf.passiveLast(), "last");
    QFETCH(bool, warned);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
    // refused value that follows the prefix in the message is not compared.
    QCOMPARE(messages.size() == 1 && messages[0].rfind("Warning: passive port range refused: ", 0) == 0, warned);
    // The keyword after the original thirteen: their numbers stay as they were.
    QCOMPARE(Conf::Optindex("CHANGEROOTTYPE"), 12);
    QCOMPARE(Conf::Optindex("PASSIVE-PORTS"), 13);
}

void tst_FtpConfig::tlsSettings_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("reuse");
    QTest::addColumn<QString>("warning");
    // The enum values are stored as int because the column is an int; the test casts the parsed
    // mode the same way before it compares.
    const int off = int(TlsMode::Off), allowed = int(TlsMode::Allowed), required = int(TlsMode::Required);
    QTest::newRow("defaults") << QByteArray("") << allowed << true << "";
    QTest::newRow("off") << QByteArray("TLS=OFF\n") << off << true << "";
    QTest::newRow("required, any case") << QByteArray("tls=Required\n") << required << true << "";
    QTest::newRow("reuse optional") << QByteArray("TLS-SESSION-REUSE=optional\n") << allowed << false << "";
    QTest::newRow("reuse required again")
        << QByteArray("TLS-SESSION-REUSE=OPTIONAL\nTLS-SESSION-REUSE=REQUIRED\n") << allowed << true << "";
    // An unknown word keeps the last valid setting. With REQUIRED before it, a mistyped second
    // line cannot drop the server back to the weaker default ALLOWED.
    QTest::newRow("unknown mode keeps the one before")
        << QByteArray("TLS=REQUIRED\nTLS=yes\n") << required << true << "Warning: TLS must be OFF, ALLOWED or REQUIRED: yes\n";
    QTest::newRow("unknown reuse word")
        << QByteArray("TLS-SESSION-REUSE=never\n") << allowed << true
        << "Warning: TLS-SESSION-REUSE must be REQUIRED or OPTIONAL: never\n";
}

void tst_FtpConfig::tlsSettings()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, warning);
    Conf conf;
    Messages messages;
    QCOMPARE(conf.parse(text.toStdString(), messages), 0);
    QTEST(int(conf.sTlsMode), "mode");
    QTEST(conf.sTlsRequireReuse, "reuse");
    QCOMPARE(messages.empty() ? QString() : QString::fromStdString(messages.front()), warning);
}

// These are the values the server works with, after defaults have replaced what is unset or out of
// range. An explicit 0 counts as unset, so the "zeros" row equals the "absent" row: port 21, 5
// users, 60 seconds for the login and 300 seconds idle.
void tst_FtpConfig::effectiveValues_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("maxUsers");
    QTest::addColumn<int>("loginTimeout");
    QTest::addColumn<int>("idleTimeout");
    QTest::addColumn<QString>("confinement");

    QTest::newRow("absent") << QByteArray("") << 21 << 5 << 60 << 300 << "";
    QTest::newRow("zeros") << QByteArray("PORT=0\nMAXUSERS=0\nLOGIN-TIMEOUT=0\nTIMEOUT=0\n") << 21 << 5 << 60 << 300 << "";
    QTest::newRow("set") << QByteArray("PORT=2121\nMAXUSERS=100\nLOGIN-TIMEOUT=3\nTIMEOUT=9\n") << 2121 << 100 << 3 << 9 << "";
    // 70000 does not fit a 16-bit port. The expected 21 shows that the default is used; a plain
    // cut to 16 bits would give 4464.
    QTest::newRow("port out of range") << QByteArray("PORT=70000\n") << 21 << 5 << 60 << 300 << "";
    QTest::newRow("server root confines") << QByteArray("SERVERROOT=/srv\n") << 21 << 5 << 60 << 300 << "/srv";
    // SERVERROOT is still set here, but confinementRoot() returns it only while the change-root
    // type is the real one.
    QTest::newRow("virtual root does not")
        << QByteArray("SERVERROOT=/srv\nCHANGEROOTTYPE=VIRTUAL\n") << 21 << 5 << 60 << 300 << "";
}

void tst_FtpConfig::effectiveValues()
{
    QFETCH(QByteArray, text);
    Conf conf;
    Messages messages;
    conf.parse(text.toStdString(), messages);
    QTEST(int(conf.listenPort()), "port");
    QTEST(conf.maxUsers(), "maxUsers");
    QTEST(conf.loginTimeout(), "loginTimeout");
    QTEST(conf.idleTimeout(), "idleTimeout");
    QTEST(QString::fromStdString(conf.confinementRoot()), "confinement");
}

void tst_FtpConfig::banMessageTooLongStopsReading()
{
    Conf conf;
    Messages messages;
    // The overlong line stands between two good ones, which shows what a stop leaves behind: PORT
    // before it is already stored, MAXUSERS after it is never reached. 71 characters is one over
    // the limit, and the second parser below takes exactly 70.
    const std::string text = "PORT=2100\nBANMSG=" + std::string(71, 'b') + "\nMAXUSERS=7\n";
    QCOMPARE(conf.parse(text, messages), -1);
    QCOMPARE(conf.sServerPort, 2100L);
    QCOMPARE(conf.sMaxUsers, 0);
    QCOMPARE(toList(messages), QStringList{"Warning: S_Ban message is longer than 70 characters.\n"});

    Conf ok;
    QCOMPARE(ok.parse("BANMSG=" + std::string(70, 'b') + "\n", messages), 0);
    QCOMPARE(ok.sBanMessage.size(), size_t(70));
}

void tst_FtpConfig::missingFiles()
{
    // No configuration file is a new appliance: the defaults hold.
    Conf conf;
    LoginInfo login;
    Messages messages;
    // The two missing files are treated differently: Readini returns 0 and notes the absence in
    // sMissing, while m_ReadUserInfo returns -1. The messages of both calls collect in one list,
    // so their order is checked as well.
    QCOMPARE(conf.Readini("/nonexistent-dir", messages), 0);
    QVERIFY(conf.sMissing);
    QCOMPARE(conf.listenPort(), uint16_t(21));
    QCOMPARE(conf.maxUsers(), 5);
    QCOMPARE(conf.sTlsMode, TlsMode::Allowed);
    QCOMPARE(login.m_ReadUserInfo("/nonexistent-dir", true, messages), -1);
    // The extra parentheses are needed: without them the preprocessor would split the braced list
    // at its commas and see too many macro arguments.
    QCOMPARE(toList(messages), (QStringList{"No configuration file /nonexistent-dir/oruftpserver.conf: the defaults are used.\n",
                                            "Cannot find /nonexistent-dir/userinfo.ini\n", "Make sure it's available.\n"}));
}

// A file that exists but cannot be read (here: a directory of that name) is the failure
// of that file, with its message, result code and reason in words - never an exception
// out of Pre_Run. A missing login database: nobody has saved an account yet.
void tst_FtpConfig::unreadableFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("asDirectory");
    QTest::addColumn<int>("preRunResult");
    QTest::addColumn<QString>("preRunMessage");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("reason");
    QTest::newRow("configuration file") << "oruftpserver.conf" << true << -11
                                        << "Cannot find [ Configuration file ] make sure it's available.\n"
                                        << int(FtpServer::StartFailure::ConfigUnreadable)
                                        << "The configuration file DIR/oruftpserver.conf cannot be read: Is a directory.";
    QTest::newRow("login database") << "userinfo.ini" << true << -12
                                    << "Cannot find [ Userinfo file ] make sure it's available.\n"
                                    << int(FtpServer::StartFailure::LoginDatabaseUnreadable)
                                    << "The login database DIR/userinfo.ini cannot be read: Is a directory.";
    QTest::newRow("no login database") << "userinfo.ini" << false << -12
                                       << "Cannot find [ Userinfo file ] make sure it's available.\n"
                                       << int(FtpServer::StartFailure::LoginDatabaseMissing)
                                       << "No FTP account is set up yet (DIR/userinfo.ini is missing): save the account settings first.";
}

void tst_FtpConfig::unreadableFiles()
{
    QFETCH(QString, name);
    QFETCH(bool, asDirectory);
    QFETCH(int, preRunResult);
    QFETCH(QString, preRunMessage);
    QFETCH(int, failure);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Both files are first written with usable content, so the one the row then removes or
    // replaces is the only cause of the failure. Each QFile closes at the end of its loop pass,
    // which flushes the text to disk before anything reads it.
    for (const char *file : {"oruftpserver.conf", "userinfo.ini"}) {
        QFile f(dir.filePath(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The string_view makes this a comparison of the characters. Two plain char pointers would
        // be compared by address.
        f.write(file == std::string_view("userinfo.ini") ? "USER=bob secret / 5 A\n" : "PORT=2121\n");
    }
    QVERIFY(QFile::remove(dir.filePath(name)));
    // Reading a directory fails with EISDIR even for root, whereas a file without read permission
    // would still open for root and let the test go wrong there.
    if (asDirectory)
        QVERIFY(QDir(dir.path()).mkdir(name));
    const std::string configDir = dir.path().toStdString();

    Messages messages;
    if (name == "oruftpserver.conf") {
        // For an existing but unreadable configuration Readini returns -1 and adds no message of
        // its own; the text checked further down comes out of Pre_Run.
        QCOMPARE(Conf{}.Readini(configDir, messages), -1);
        QVERIFY(messages.empty());
    } else {
        QCOMPARE(LoginInfo{}.m_ReadUserInfo(configDir, true, messages), -1);
        const std::string path = configDir + "/userinfo.ini";
        QCOMPARE(toList(messages),
                 (QStringList{QString::fromStdString("Cannot find " + path + "\n"), "Make sure it's available.\n"}));
    }

    FtpServer server(configDir);
    std::string printed;
    server.setOutput([&](std::string_view text) { printed += text; });
    QCOMPARE(server.Pre_Run(), preRunResult);
    QVERIFY(printed.find(preRunMessage.toStdString()) != std::string::npos);
    const auto lines = server.log().drain();
    // The general message has to reach both the output callback and the log. The exact reason is
    // the last log entry, and it is the same sentence as startError() plus a line end.
    QVERIFY(std::find(lines.begin(), lines.end(), preRunMessage.toStdString()) != lines.end());
    reason.replace("DIR", dir.path());
    QCOMPARE(QString::fromStdString(lines.back()), reason + "\n");
    QCOMPARE(int(server.startFailure()), failure);
    QCOMPARE(QString::fromStdString(server.startError()), reason);
}

void tst_FtpConfig::firstLogLineNamesPortAndEncryption_data()
{
    QTest::addColumn<QByteArray>("conf");   // "-": no configuration file at all
    QTest::addColumn<QString>("encryption");
    QTest::newRow("no file: defaults") << QByteArray("-") << "encryption ALLOWED (clients may use TLS)";
    QTest::newRow("TLS off") << QByteArray("TLS=OFF\n") << "encryption OFF (plain FTP only)";
    QTest::newRow("TLS required") << QByteArray("TLS=REQUIRED\n") << "encryption REQUIRED (clients must use TLS)";
}

void tst_FtpConfig::firstLogLineNamesPortAndEncryption()
{
    QFETCH(QByteArray, conf);
    QFETCH(QString, encryption);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile users(dir.filePath("userinfo.ini"));
    QVERIFY(users.open(QIODevice::WriteOnly));
    users.write("USER=bob secret " + dir.path().toLocal8Bit() + " 5 A\n");
    // The file must be closed before Pre_Run: until then the written line may still sit in QFile's
    // buffer and the server would read an empty login database.
    users.close();
    if (conf != "-") {
        QFile f(dir.filePath("oruftpserver.conf"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(conf);
    }
    FtpServer server(dir.path().toStdString());
    server.setOutput([](std::string_view) {});
    server.setConsoleFd(FtpServer::kConsoleNone);
    // Port 0 lets the kernel pick a free port, so the test needs neither port 21 nor the right to
    // bind it. The log line must name the port really taken, from listeningPort(), while
    // conf().listenPort() stays at 21.
    server.setListenPortOverride(0);
    QCOMPARE(server.Pre_Run(), 0);
    QCOMPARE(server.conf().sMissing, conf == "-");
    QCOMPARE(server.conf().listenPort(), uint16_t(21));   // what a start without the override takes
    QCOMPARE(server.conf().maxUsers(), 5);
    const auto lines = server.log().drain();
    QVERIFY(!lines.empty());
    QCOMPARE(QString::fromStdString(lines.front()),
             QStringLiteral("Listening on port %1, %2.\n").arg(server.listeningPort()).arg(encryption));
    if (conf == "-")
        QVERIFY(std::find(lines.begin(), lines.end(),
                          "No configuration file " + dir.path().toStdString() + "/oruftpserver.conf: the defaults are used.\n")
                != lines.end());
    QCOMPARE(server.startFailure(), FtpServer::StartFailure::None);
    QCOMPARE(server.startError(), std::string());
    server.Run(false);
}

void tst_FtpConfig::portInUseIsSaidInWords()
{
    // Another program listens on the port.
    const int occupant = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(occupant >= 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    // The address was zeroed, so its port is 0 and the kernel chooses one. getsockname below
    // writes the chosen port back into the same structure.
    QCOMPARE(::bind(occupant, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    QCOMPARE(::listen(occupant, 1), 0);
    socklen_t len = sizeof addr;
    QCOMPARE(::getsockname(occupant, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    const uint16_t port = ntohs(addr.sin_port);
    const std::string inUse = "Port " + std::to_string(port) + " is already in use by another program.";
    // portProblem answers for a port without a server object, and an empty string means that the
    // port can be used. A failed Pre_Run must give the same sentence in startError() and in the
    // log.
    QCOMPARE(FtpServer::portProblem(port), inUse);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile users(dir.filePath("userinfo.ini"));
    QVERIFY(users.open(QIODevice::WriteOnly));
    users.write("USER=bob secret / 5 A\n");
    users.close();
    FtpServer server(dir.path().toStdString());
    server.setOutput([](std::string_view) {});
    server.setListenPortOverride(port);
    QCOMPARE(server.Pre_Run(), -2);
    QCOMPARE(server.startFailure(), FtpServer::StartFailure::PortInUse);
    QCOMPARE(server.startError(), inUse);
    QCOMPARE(server.log().latest(), inUse + "\n");

    ::close(occupant);
    QCOMPARE(FtpServer::portProblem(port), std::string());
    // A failed start must leave nothing behind: once the port is free, Pre_Run on the same object
    // succeeds and the earlier error text is gone.
    QCOMPARE(server.Pre_Run(), 0);   // the same server starts once the port is free
    QCOMPARE(server.startError(), std::string());
    server.Run(false);
}

// Letters are combined as bits, so order and repeats do not matter. The rows DU = 0x03 and EDDO =
// 0x15 share only the lowest bit, which makes D 0x01 and U 0x02. One wrong letter refuses the
// whole string with -1, even after a valid one as in "DX".
void tst_FtpConfig::permissions_data()
{
    QTest::addColumn<QString>("letters");
    QTest::addColumn<int>("bits");
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("DU") << "DU" << 0x03;
    QTest::newRow("repeated, any order") << "EDDO" << 0x15;
    QTest::newRow("all") << "A" << 0xFFFF;
    QTest::newRow("lower case") << "du" << -1;
    QTest::newRow("other letter") << "DX" << -1;
}

void tst_FtpConfig::permissions()
{
    QFETCH(QString, letters);
    QTEST(translatepermissions(letters.toStdString()), "bits");
}

void tst_FtpConfig::loginDatabase_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("passwd");
    QTest::addColumn<QString>("root");
    QTest::addColumn<int>("perm");
    QTest::addColumn<bool>("anonymous");
    QTest::addColumn<QString>("filePath");
    QTest::addColumn<QStringList>("messages");

    const QString formatLine = "The correct format is: <login> <passwd> <subdir> <maxlogins>\t<flags>\n";
    // The keyword matches in any case and a blank may follow the equals sign. The shared folder is
    // kept apart in s_filePath; the account's own root stays "/".
    QTest::newRow("settings page file")
        << QByteArray("user= bob $6$salt$hash / 5 A\nFileName=Share\nFilePath=/mnt/usb\n")
        << "bob" << "$6$salt$hash" << "/" << 0xFFFF << false << "/mnt/usb"
        << QStringList{"User bob registered.\n"};
    // There is one account record: each USER line overwrites the one before, although both lines
    // report a registration.
    QTest::newRow("second account wins")
        << QByteArray("USER=alice pw1 /a 1 D\nUSER=bob pw2 /b 2 DU\n")
        << "bob" << "pw2" << "/b" << 0x03 << false << ""
        << QStringList{"User alice registered.\n", "User bob registered.\n"};
    // translatepermissions gives -1 for "du", but the stored rights are 0: the account is
    // registered and may do nothing.
    QTest::newRow("tabs and lower-case letters")
        << QByteArray("USER=bob\tpw\t/b\t2\tdu\n") << "bob" << "pw" << "/b" << 0 << false << ""
        << QStringList{"User bob registered.\n"};
    // Name, password and root are already stored when the missing fields are noticed, so they show
    // up here although the line is reported as invalid.
    QTest::newRow("three fields")
        << QByteArray("USER=bob pw /b\n") << "bob" << "pw" << "/b" << 0 << false << ""
        << QStringList{"Invalid user registration format.\n", formatLine};
    QTest::newRow("anonymous on, autostart known")
        << QByteArray("USER=bob pw / 5 A\nAnonymous=1\nAutoStart=1\n") << "bob" << "pw" << "/" << 0xFFFF << true << ""
        << QStringList{"User bob registered.\n"};
    // Without a USER line the fields hold the literal text "NULL", not an empty string. Code that
    // asks whether an account exists has to compare with that word.
    QTest::newRow("anonymous 0 and unknown keyword")
        << QByteArray("Anonymous=0\nColour=red\n") << "NULL" << "NULL" << "NULL" << 0 << false << ""
        << QStringList{"Warning unknown option: Colour\n"};
    QTest::newRow("value too long has a blank")
        << QByteArray("FilePath=" + QByteArray(1030, 'p') + "\n") << "NULL" << "NULL" << "NULL" << 0 << false << ""
        << QStringList{"Warning: option value too long: " + QString(1030, 'p') + "\n"};
}

void tst_FtpConfig::loginDatabase()
{
    QFETCH(QByteArray, text);
    LoginInfo login;
    Messages messages;
    QCOMPARE(login.parse(text.toStdString(), true, messages), 0);
    QTEST(QString::fromStdString(login.s_username), "user");
    QTEST(QString::fromStdString(login.s_passwd), "passwd");
    QTEST(QString::fromStdString(login.s_root), "root");
    QTEST(login.s_perm, "perm");
    QTEST(login.s_anonymous, "anonymous");
    QTEST(QString::fromStdString(login.s_filePath), "filePath");
    QTEST(toList(messages), "messages");
}

// The APPLESS variant creates no application object, so nothing here may depend on a Qt event
// loop. The .moc include is needed because a class with Q_OBJECT is defined in this .cpp file.
QTEST_APPLESS_MAIN(tst_FtpConfig)
#include "tst_ftpconfig.moc"

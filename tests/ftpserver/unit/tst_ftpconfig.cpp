// The readers of oruftpserver.conf and userinfo.ini.
#include "config.h"
#include "ftpserver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace oruftpd;

Q_DECLARE_METATYPE(std::string)

namespace {

// Converts the messages to a QStringList, for which QCOMPARE can print the entries that differ.
QStringList toList(const Messages &m)
{
    QStringList out;
    for (const auto &s : m)
        out << QString::fromStdString(s);
    return out;
}

} // namespace

// Parses configuration and login texts in memory with Conf and LoginInfo, and compares the
// resulting fields, the return code and the collected messages. An ordinary bad line at most adds
// a warning and reading goes on, while a BANMSG that is too long ends it with -1. missingFiles()
// and unreadableFiles() go through the file system instead, the latter up to the result code of
// FtpServer::Pre_Run. Each case starts from a fresh Conf or LoginInfo, so the defaults show
// wherever a text sets nothing.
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
    void permissions_data();
    void permissions();
    void loginDatabase_data();
    void loginDatabase();
};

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
    // An absent option leaves 0 in the numbers; effectiveValues shows the numbers used in their
    // place. daemonMode and realChangeRoot start at 1, and MODE=daemon or CHANGEROOTTYPE=VIRTUAL
    // turns them to 0.
    QTest::newRow("defaults") << QByteArray("") << "" << 0 << 0 << 1 << 1 << "" << none;
    // The comment, the blank before it and the trailing slash are all cut, so "/srv/ftp/ # the
    // root" becomes "/srv/ftp".
    QTest::newRow("root trailing slash and comment")
        << QByteArray("SERVERROOT=/srv/ftp/ # the root\n") << "/srv/ftp" << 0 << 0 << 1 << 1 << "" << none;
    // 150 is lowered to 100 and then kept, with a message; the line is not thrown away.
    QTest::newRow("maxusers above 100")
        << QByteArray("MAXUSERS=150\n") << "" << 100 << 0 << 1 << 1 << ""
        << QStringList{"MAXUSERS limit is currently: 100\n"};
    QTest::newRow("lower-case keywords, daemon")
        << QByteArray("port=2100\nmode=daemon\n") << "" << 0 << 2100 << 0 << 1 << "" << none;
    // The number ends at the first character that is no digit, so 21xy gives 21 without a warning.
    QTest::newRow("digits then junk") << QByteArray("PORT=21xy\n") << "" << 0 << 21 << 1 << 1 << "" << none;
    // Blanks before the # do not stop the line from being a comment, and the one-character line is
    // dropped without a message.
    QTest::newRow("comment after blanks, short line")
        << QByteArray("   # PORT=5\na\n") << "" << 0 << 0 << 1 << 1 << "" << none;
    QTest::newRow("no equals sign")
        << QByteArray("PORT 21\n") << "" << 0 << 0 << 1 << 1 << ""
        << QStringList{"Warning: line ignored: PORT 21\n"};
    // Blanks before a keyword are not trimmed: " PORT" is another word, and the message repeats it
    // as it stands, hence the two blanks after the colon.
    QTest::newRow("leading blank makes it unknown")
        << QByteArray(" PORT=21\n") << "" << 0 << 0 << 1 << 1 << ""
        << QStringList{"Warning unknown option:  PORT\n"};
    // 33 characters are one more than allowed. This message has a colon after "Warning" that the
    // one for a short unknown keyword lacks.
    QTest::newRow("keyword over 32 characters")
        << QByteArray(QByteArray(33, 'K') + "=1\n") << "" << 0 << 0 << 1 << 1 << ""
        << QStringList{"Warning: unknown option: " + QString(33, 'K') + "\n"};
    QTest::newRow("value over 1024 characters")
        << QByteArray("MOTD=" + QByteArray(1100, 'v') + "\n") << "" << 0 << 0 << 1 << 1 << ""
        << QStringList{"Warning: option value too long:" + QString(1100, 'v') + "\n"};
    QTest::newRow("last line one-digit value without line end is skipped")
        << QByteArray("PORT=2100\nPORT=7") << "" << 0 << 2100 << 1 << 1 << "" << none;
    // A blank after the equals sign counts as a value and clears the file name. With nothing at
    // all after it, as in the next row, the line changes nothing.
    QTest::newRow("blank value empties byemsg")
        << QByteArray("BYEMSG=/bye.txt\nBYEMSG= \n") << "" << 0 << 0 << 1 << 1 << "" << none;
    QTest::newRow("empty value keeps earlier")
        << QByteArray("BYEMSG=/bye.txt\nBYEMSG=\n") << "" << 0 << 0 << 1 << 1 << "/bye.txt" << none;
    // VIRTUAL sets 0 in any case of its letters; another word, such as "real" below, leaves the
    // default 1 and gives no warning.
    QTest::newRow("virtual in any case") << QByteArray("CHANGEROOTTYPE=Virtual\n") << "" << 0 << 0 << 1 << 0 << "" << none;
    QTest::newRow("other change-root word") << QByteArray("CHANGEROOTTYPE=real\n") << "" << 0 << 0 << 1 << 1 << "" << none;
    QTest::newRow("later line overrides, CRLF")
        << QByteArray("PORT=2100\r\nPORT=2200\r\n") << "" << 0 << 2200 << 1 << 1 << "" << none;
    // These keywords are known, so they give no unknown-option warning, although none of the
    // fields compared here changes.
    QTest::newRow("accepted no-effect options")
        << QByteArray("USER=x\nLOG=y\nBAN=z\n") << "" << 0 << 0 << 1 << 1 << "" << none;
}

void tst_FtpConfig::options()
{
    QFETCH(QByteArray, text);
    Conf conf;
    Messages messages;
    // The result is 0 in every row, also in those with warnings, so a caller learns of a refused
    // line only from the messages.
    QCOMPARE(conf.parse(text.toStdString(), messages), 0);
    QTEST(QString::fromStdString(conf.s_ServerRoot), "root");
    QTEST(conf.sMaxUsers, "maxUsers");
    QTEST(int(conf.sServerPort), "port");
    QTEST(conf.sDaemonMode, "daemonMode");
    QTEST(conf.sRealChangeRoot, "realChangeRoot");
    QTEST(QString::fromStdString(conf.sByeMsgFile), "byeMsg");
    QTEST(toList(messages), "messages");
}

void tst_FtpConfig::passivePorts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("warned");
    // 1025 to 32767 is the range in force until a valid PASSIVE-PORTS line has been read.
    QTest::newRow("default") << QByteArray("") << 1025 << 32767 << false;
    QTest::newRow("range") << QByteArray("PASSIVE-PORTS=50000-50099\n") << 50000 << 50099 << false;
    QTest::newRow("one port") << QByteArray("passive-ports=40000-40000\n") << 40000 << 40000 << false;
    QTest::newRow("below 1024") << QByteArray("PASSIVE-PORTS=80-90\n") << 1025 << 32767 << true;
    QTest::newRow("reversed") << QByteArray("PASSIVE-PORTS=50099-50000\n") << 1025 << 32767 << true;
    // The range is not cut down to 60000-65535: one bad end refuses all of it.
    QTest::newRow("above 65535") << QByteArray("PASSIVE-PORTS=60000-70000\n") << 1025 << 32767 << true;
    QTest::newRow("not a range") << QByteArray("PASSIVE-PORTS=50000\n") << 1025 << 32767 << true;
    QTest::newRow("junk") << QByteArray("PASSIVE-PORTS=5x-6y\n") << 1025 << 32767 << true;
    // A refused line leaves the range set before it in force and does not bring back the default.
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
    // rfind with position 0 can match only at the start, so this tests for a prefix; the rest of
    // the message is left open.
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
    const int off = int(TlsMode::Off), allowed = int(TlsMode::Allowed), required = int(TlsMode::Required);
    // Without a TLS line the mode is Allowed, and session reuse is required.
    QTest::newRow("defaults") << QByteArray("") << allowed << true << "";
    QTest::newRow("off") << QByteArray("TLS=OFF\n") << off << true << "";
    QTest::newRow("required, any case") << QByteArray("tls=Required\n") << required << true << "";
    QTest::newRow("reuse optional") << QByteArray("TLS-SESSION-REUSE=optional\n") << allowed << false << "";
    QTest::newRow("reuse required again")
        << QByteArray("TLS-SESSION-REUSE=OPTIONAL\nTLS-SESSION-REUSE=REQUIRED\n") << allowed << true << "";
    // The unknown word does not bring back the default Allowed: the REQUIRED read before it stays,
    // so a mistyped later line does not weaken the setting.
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
    // Only the first message is compared; a row without a warning stands for an empty list.
    QCOMPARE(messages.empty() ? QString() : QString::fromStdString(messages.front()), warning);
}

void tst_FtpConfig::effectiveValues_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("maxUsers");
    QTest::addColumn<int>("loginTimeout");
    QTest::addColumn<int>("idleTimeout");
    QTest::addColumn<QString>("confinement");

    // The fields themselves hold 0 here. The accessors turn that into port 21, 5 users, 60 seconds
    // for the login and 300 seconds for an idle session.
    QTest::newRow("absent") << QByteArray("") << 21 << 5 << 60 << 300 << "";
    // A written 0 does not mean "no limit": it counts as absent and gives the same defaults.
    QTest::newRow("zeros") << QByteArray("PORT=0\nMAXUSERS=0\nLOGIN-TIMEOUT=0\nTIMEOUT=0\n") << 21 << 5 << 60 << 300 << "";
    QTest::newRow("set") << QByteArray("PORT=2121\nMAXUSERS=100\nLOGIN-TIMEOUT=3\nTIMEOUT=9\n") << 2121 << 100 << 3 << 9 << "";
    // 70000 is above 65535, so listenPort() falls back to 21; a plain cast to 16 bits would have
    // given 4464.
    QTest::newRow("port out of range") << QByteArray("PORT=70000\n") << 21 << 5 << 60 << 300 << "";
    QTest::newRow("server root confines") << QByteArray("SERVERROOT=/srv\n") << 21 << 5 << 60 << 300 << "/srv";
    // The SERVERROOT is the same as in the row above, but with the virtual type confinementRoot()
    // does not hand it out.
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
    // The long BANMSG stands between two valid lines to show where reading stops: PORT is applied,
    // MAXUSERS keeps its 0.
    const std::string text = "PORT=2100\nBANMSG=" + std::string(71, 'b') + "\nMAXUSERS=7\n";
    QCOMPARE(conf.parse(text, messages), -1);
    QCOMPARE(conf.sServerPort, 2100L);
    QCOMPARE(conf.sMaxUsers, 0);
    QCOMPARE(toList(messages), QStringList{"Warning: S_Ban message is longer than 70 characters.\n"});

    Conf ok;
    // 70 characters are the longest message accepted. The list still holds the warning from the
    // first parse, so it is not compared again.
    QCOMPARE(ok.parse("BANMSG=" + std::string(70, 'b') + "\n", messages), 0);
    QCOMPARE(ok.sBanMessage.size(), size_t(70));
}

void tst_FtpConfig::missingFiles()
{
    Conf conf;
    LoginInfo login;
    Messages messages;
    QCOMPARE(conf.Readini("/nonexistent-dir", messages), -1);
    QCOMPARE(login.m_ReadUserInfo("/nonexistent-dir", true, messages), -1);
    QCOMPARE(toList(messages), (QStringList{"Cannot find /nonexistent-dir/userinfo.ini\n", "Make sure it's available.\n"}));
}

// A file that exists but cannot be read (here: a directory of that name) is the failure
// of that file, with its message and result code - never an exception out of Pre_Run.
void tst_FtpConfig::unreadableFiles_data()
{
    QTest::addColumn<QString>("directoryName");
    QTest::addColumn<int>("preRunResult");
    QTest::addColumn<QString>("preRunMessage");
    // Pre_Run has its own code for each file, -11 for the configuration and -12 for the login
    // database, so a caller can tell which one failed.
    QTest::newRow("configuration file") << "oruftpserver.conf" << -11
                                        << "Cannot find [ Configuration file ] make sure it's available.\n";
    QTest::newRow("login database") << "userinfo.ini" << -12
                                    << "Cannot find [ Userinfo file ] make sure it's available.\n";
}

void tst_FtpConfig::unreadableFiles()
{
    QFETCH(QString, directoryName);
    QFETCH(int, preRunResult);
    QFETCH(QString, preRunMessage);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Both files are first written in good form, so that the one replaced below is the only cause
    // of a failure.
    for (const char *name : {"oruftpserver.conf", "userinfo.ini"}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The string_view makes this a comparison of the characters; two plain char pointers would
        // be compared by address.
        file.write(name == std::string_view("userinfo.ini") ? "USER=bob secret / 5 A\n" : "PORT=2121\n");
    }
    // A directory in the file's place cannot be read by any user, whereas taking away the read
    // permission would not stop a test run as root.
    QVERIFY(QFile::remove(dir.filePath(directoryName)));
    QVERIFY(QDir(dir.path()).mkdir(directoryName));
    const std::string configDir = dir.path().toStdString();

    Messages messages;
    if (directoryName == "oruftpserver.conf") {
        // The two readers differ: Readini only returns -1 and adds no message, while
        // m_ReadUserInfo adds two, the first with the full path.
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
    // The output function is set before Pre_Run, or the text printed there would be missed.
    server.setOutput([&](std::string_view text) { printed += text; });
    QCOMPARE(server.Pre_Run(), preRunResult);
    QVERIFY(printed.find(preRunMessage.toStdString()) != std::string::npos);
    // The same text must also be the newest log entry, so nothing may be logged after it when
    // Pre_Run fails.
    QCOMPARE(QString::fromStdString(server.log().latest()), preRunMessage);
}

void tst_FtpConfig::permissions_data()
{
    QTest::addColumn<QString>("letters");
    QTest::addColumn<int>("bits");
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("DU") << "DU" << 0x03;
    // The letters are combined with OR, so the second D changes nothing: D is 0x01, E and O
    // together add 0x14, which makes 0x15.
    QTest::newRow("repeated, any order") << "EDDO" << 0x15;
    // A sets all sixteen bits, not just those of the single letters above.
    QTest::newRow("all") << "A" << 0xFFFF;
    QTest::newRow("lower case") << "du" << -1;
    // One wrong letter fails the whole string: the result is -1, not the bit of the valid D.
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
    // The blank after the equals sign is skipped, the hash is stored as it stands, and FileName
    // passes without a warning.
    QTest::newRow("settings page file")
        << QByteArray("user= bob $6$salt$hash / 5 A\nFileName=Share\nFilePath=/mnt/usb\n")
        << "bob" << "$6$salt$hash" << "/" << 0xFFFF << false << "/mnt/usb"
        << QStringList{"User bob registered.\n"};
    // LoginInfo keeps one account: each USER line overwrites the one before it, yet each still
    // reports its own name.
    QTest::newRow("second account wins")
        << QByteArray("USER=alice pw1 /a 1 D\nUSER=bob pw2 /b 2 DU\n")
        << "bob" << "pw2" << "/b" << 0x03 << false << ""
        << QStringList{"User alice registered.\n", "User bob registered.\n"};
    // translatepermissions gives -1 for "du", but s_perm must be 0. Stored as it is, -1 would have
    // every bit set and grant everything.
    QTest::newRow("tabs and lower-case letters")
        << QByteArray("USER=bob\tpw\t/b\t2\tdu\n") << "bob" << "pw" << "/b" << 0 << false << ""
        << QStringList{"User bob registered.\n"};
    // The three fields present are stored although the line is reported as invalid; the
    // permissions stay 0.
    QTest::newRow("three fields")
        << QByteArray("USER=bob pw /b\n") << "bob" << "pw" << "/b" << 0 << false << ""
        << QStringList{"Invalid user registration format.\n", formatLine};
    QTest::newRow("anonymous on, autostart known")
        << QByteArray("USER=bob pw / 5 A\nAnonymous=1\nAutoStart=1\n") << "bob" << "pw" << "/" << 0xFFFF << true << ""
        << QStringList{"User bob registered.\n"};
    // "NULL" is the text these fields hold until a USER line is read, not a null pointer.
    QTest::newRow("anonymous 0 and unknown keyword")
        << QByteArray("Anonymous=0\nColour=red\n") << "NULL" << "NULL" << "NULL" << 0 << false << ""
        << QStringList{"Warning unknown option: Colour\n"};
    // This message has a blank after the colon that the one from Conf lacks, so the two readers
    // cannot share an expected string.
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

QTEST_APPLESS_MAIN(tst_FtpConfig)
#include "tst_ftpconfig.moc"

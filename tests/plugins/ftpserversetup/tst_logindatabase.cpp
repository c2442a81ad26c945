// The login database writer: the exact lines, the hash, refusals, and the
// replace-as-a-whole write with its mode and its failures.
#include "logindatabase.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace LoginDatabase;

// QTest stores each table cell as a QVariant, so both types must be registered with the meta-type
// system before addColumn and QFETCH can use them. The macro has to stand at global scope, outside
// the unnamed namespace below.
Q_DECLARE_METATYPE(LoginRecord)
Q_DECLARE_METATYPE(LoginDatabase::Refusal)

namespace {

LoginRecord record(const QString &user, const QByteArray &hash, const QString &name, const QString &path,
                   bool anonymous = false, bool autoStart = false)
{
    // The braces fill the struct by position. Swapping two QString members of LoginRecord would
    // still compile, yet put the name where the path belongs in every row.
    return {user, hash, name, path, anonymous, autoStart};
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from an empty one, so a comparison fails
    // with a visible reason.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    // The mask drops the file-type bits and keeps permissions plus setuid, setgid and sticky. A
    // failed stat gives 0, which can never pass for 0600.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

// Qt Test runs the private slots in declaration order and calls a slot ending in _data first, to
// fill the table for the slot of the same name. The write tests each use their own temporary
// directory, so they share no files.
class tst_LoginDatabase : public QObject
{
    Q_OBJECT

private slots:
    void format_data();
    void format();
    void parse_data();
    void parse();
    void check_data();
    void check();
    void hashIsSaltedSha512();
    void writeReplacesWholeFileWithMode0600();
    void failedWriteKeepsOldFile();
    void missingDirectoryIsReported();
    void directoryFromEnvironment();
};

void tst_LoginDatabase::format_data()
{
    QTest::addColumn<LoginRecord>("record");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("account and folder")
        << record("bob", "$6$salt$hash", "usb", "/mnt/usb")
        << QByteArray("user= bob $6$salt$hash / 5 A\nFileName=usb\nFilePath=/mnt/usb\nAnonymous=0\nAutoStart=0\n");
    // Never an empty FilePath: the server would once serve "/" for it.
    QTest::newRow("no folder added: no folder lines")
        << record("bob", "$6$s$h", {}, {})
        << QByteArray("user= bob $6$s$h / 5 A\nAnonymous=0\nAutoStart=0\n");
    // The path alone decides here: without one, the name is dropped too, so a FileName line never
    // stands without its FilePath.
    QTest::newRow("a name without a path: no folder lines")
        << record("bob", "$6$s$h", "usb", {})
        << QByteArray("user= bob $6$s$h / 5 A\nAnonymous=0\nAutoStart=0\n");
    QTest::newRow("both switches on")
        << record("bob", "$6$s$h", "a", "/mnt/a", true, true)
        << QByteArray("user= bob $6$s$h / 5 A\nFileName=a\nFilePath=/mnt/a\nAnonymous=1\nAutoStart=1\n");
    // The user line is still written without an account, as a bare "user=" with no trailing blank,
    // and both switches follow as usual.
    QTest::newRow("anonymous only, no account")
        << record({}, {}, "usb", "/mnt/usb", true, false)
        << QByteArray("user=\nFileName=usb\nFilePath=/mnt/usb\nAnonymous=1\nAutoStart=0\n");
    QTest::newRow("user ID without password: no account")
        << record("bob", {}, {}, {}, true, false)
        << QByteArray("user=\nAnonymous=1\nAutoStart=0\n");
    QTest::newRow("password without user ID: no account")
        << record({}, "$6$s$h", {}, {}, true, false)
        << QByteArray("user=\nAnonymous=1\nAutoStart=0\n");
    // The expected bytes are spelled out, three per syllable, so the row pins UTF-8 output rather
    // than comparing one conversion with another.
    QTest::newRow("korean folder name in UTF-8")
        << record("bob", "$6$s$h", "사진", "/mnt/usb/사진")
        << QByteArray("user= bob $6$s$h / 5 A\nFileName=\xec\x82\xac\xec\xa7\x84\nFilePath=/mnt/usb/\xec\x82\xac\xec\xa7\x84\n"
                      "Anonymous=0\nAutoStart=0\n");
}

void tst_LoginDatabase::format()
{
    QFETCH(LoginRecord, record);
    QFETCH(QByteArray, expected);
    // The qualification is required: inside this class a plain format would find the test slot,
    // not the function under test. The same holds for parse and check.
    QCOMPARE(LoginDatabase::format(record), expected);
}

void tst_LoginDatabase::parse_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<LoginRecord>("expected");

    const LoginRecord full = record("bob", "$6$s$h", "usb", "/mnt/usb", true, true);
    // Every field of this record differs from its default, so a field lost on the way out or back
    // shows up. The literal rows of format_data pin the text itself.
    QTest::newRow("what format writes") << LoginDatabase::format(full) << full;
    // Missing switch lines read as off.
    QTest::newRow("three-line form of older files")
        << QByteArray("user= bob $6$s$h / 5 A\nFileName=usb\nFilePath=/mnt/usb\n")
        << record("bob", "$6$s$h", "usb", "/mnt/usb");
    // Fields may be separated by tabs or several blanks, and the carriage return must not stay on
    // the path. The "/srv", "3" and "DU" fields have no place in the record.
    QTest::newRow("hand-written, tabs, CRLF, upper-case keyword")
        << QByteArray("# comment\r\nUSER=alice\tsecret  /srv 3\tDU\r\nFilePath=/mnt/x\r\n")
        << record("alice", "secret", {}, "/mnt/x");
    // Only four fields follow the keyword, one short of a full account. Taking them by position
    // would make "/" the hash, so user and hash both stay empty while the next line is still read.
    QTest::newRow("account line with too few fields is not taken")
        << QByteArray("user= bob / 5 A\nAnonymous=1\n") << record({}, {}, {}, {}, true);
    QTest::newRow("empty file") << QByteArray() << LoginRecord();
    QTest::newRow("value with equals sign kept")
        << QByteArray("FileName=a=b\n") << record({}, {}, "a=b", {});
}

void tst_LoginDatabase::parse()
{
    QFETCH(QByteArray, content);
    QFETCH(LoginRecord, expected);
    const LoginRecord parsed = LoginDatabase::parse(content);
    // Comparing field by field makes a failure name the field. A member added to LoginRecord needs
    // its own line here, or it goes unchecked.
    QCOMPARE(parsed.user, expected.user);
    QCOMPARE(parsed.passwordHash, expected.passwordHash);
    QCOMPARE(parsed.folderName, expected.folderName);
    QCOMPARE(parsed.folderPath, expected.folderPath);
    QCOMPARE(parsed.anonymous, expected.anonymous);
    QCOMPARE(parsed.autoStart, expected.autoStart);
}

void tst_LoginDatabase::check_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Refusal>("expected");

    QTest::newRow("plain") << "bob" << "pa.ss#1" << "usb" << "/mnt/usb" << Refusal::None;
    // Empty input is no refusal; format handles it by leaving out the account or folder lines.
    QTest::newRow("empty everything") << "" << "" << "" << "" << Refusal::None;
    QTest::newRow("blanks in folder are fine") << "bob" << "pw" << "my usb" << "/mnt/my usb" << Refusal::None;
    QTest::newRow("blank in user") << "bo b" << "pw" << "" << "" << Refusal::AccountCharacters;
    QTest::newRow("tab in password") << "bob" << "p\tw" << "" << "" << Refusal::AccountCharacters;
    // Written out unchecked, this user ID would end its line early and start a second "user=" line
    // with another account.
    QTest::newRow("line feed in user") << "bob\nuser= evil x / 5 A" << "pw" << "" << "" << Refusal::AccountCharacters;
    QTest::newRow("carriage return in password") << "bob" << "pw\r" << "" << "" << Refusal::AccountCharacters;
    // Built from a QChar because a "\0" literal would convert to an empty string, which is
    // accepted.
    QTest::newRow("NUL in password") << "bob" << QString(QChar(0)) << "" << "" << Refusal::AccountCharacters;
    QTest::newRow("line feed in folder name") << "bob" << "pw" << "a\nuser= x y / 5 A" << "/mnt/a"
                                              << Refusal::FolderCharacters;
    QTest::newRow("carriage return in folder path") << "bob" << "pw" << "a" << "/mnt/a\r"
                                                    << Refusal::FolderCharacters;
}

void tst_LoginDatabase::check()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(Refusal, expected);
    QCOMPARE(LoginDatabase::check(user, password, name, path), expected);
}

void tst_LoginDatabase::hashIsSaltedSha512()
{
    const QByteArray first = hashPassword("s3cret");
    const QByteArray second = hashPassword("s3cret");
    // Prefix "$6$", 16 salt characters, then 86 for the digest: 512 bits at 6 bits per character
    // need 85.3, rounded up.
    static const QRegularExpression form(QStringLiteral("^\\$6\\$[./0-9A-Za-z]{16}\\$[./0-9A-Za-z]{86}$"));
    QVERIFY2(form.match(QString::fromLatin1(first)).hasMatch(), first.constData());
    QVERIFY2(form.match(QString::fromLatin1(second)).hasMatch(), second.constData());
    QVERIFY(first != second); // a fresh salt each time
    QVERIFY(verifyPassword("s3cret", first));
    // Two different hashes accept the same password, so verification must take the salt from the
    // stored hash.
    QVERIFY(verifyPassword("s3cret", second));
    QVERIFY(!verifyPassword("s3cre", first));
    QVERIFY(!verifyPassword("s3cret", QByteArray()));
}

void tst_LoginDatabase::writeReplacesWholeFileWithMode0600()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("userinfo.ini");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(500, 'x')); // longer than what replaces it
    }
    // Starting from 0644 shows that the final 0600 comes from the write and is not inherited from
    // the old file.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);

    // Hashed once and kept in the record, since a second call would draw another salt and break
    // the content comparison below.
    const LoginRecord rec = record("bob", hashPassword("pw"), "usb", "/mnt/usb");
    const WriteResult result = LoginDatabase::write(dir.path(), rec);
    QVERIFY2(result.ok, qPrintable(result.error.text()));
    QCOMPARE(readAll(path), LoginDatabase::format(rec));
    QCOMPARE(modeOf(path), mode_t(0600));
    // Hidden files are listed too, so a leftover temporary file with a leading dot would also be
    // caught.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"userinfo.ini"});
}

void tst_LoginDatabase::failedWriteKeepsOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("userinfo.ini");
    const QByteArray old = LoginDatabase::format(record("old", "$6$a$b", "x", "/mnt/x"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
    }

    // A file-size limit makes the write fail half-way, as a full disk would.
    struct rlimit saved {};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
    // Only the soft limit is lowered. The hard limit stays as it was, so an unprivileged process
    // can raise the soft one again afterwards.
    struct rlimit small = saved;
    // The first line of the new record alone is 23 bytes, so the limit cuts it after "user= new
    // $6$c$d".
    small.rlim_cur = 16;
    // By default this signal ends the process; ignored, it lets the write return an error instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    const WriteResult result = LoginDatabase::write(dir.path(), record("new", "$6$c$d", "y", "/mnt/y"));
    // Limit and handler are restored before any check, because a failing QVERIFY leaves the
    // function at once and would carry both into the remaining tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!result.ok);
    QVERIFY(result.openFailed);
    QVERIFY2(result.error.text().startsWith("FTP 계정 파일 " + path), qPrintable(result.error.text()));
    QCOMPARE(readAll(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"userinfo.ini"});
}

void tst_LoginDatabase::missingDirectoryIsReported()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("absent");
    const WriteResult result = LoginDatabase::write(missing, record("bob", "$6$a$b", {}, {}));
    QVERIFY(!result.ok);
    QVERIFY(result.openFailed);
    // The whole message is compared, including the English system reason and the single slash
    // joining directory and file name.
    QCOMPARE(result.error.text(),
             "FTP 계정 파일 " + missing + "/userinfo.ini을(를) 쓸 수 없습니다: No such file or directory");
}

void tst_LoginDatabase::directoryFromEnvironment()
{
    // The variable may be set in the calling shell, so it is cleared before the default is
    // checked.
    qunsetenv("ORUFTP_CONFIG_DIR");
    QCOMPARE(directory(), QStringLiteral("/etc/oruftpserver/"));
    QCOMPARE(filePath(directory()), QStringLiteral("/etc/oruftpserver/userinfo.ini"));
    qputenv("ORUFTP_CONFIG_DIR", "/tmp/cfg");
    // This directory has no trailing slash while the default has one; filePath must yield exactly
    // one separator for both.
    QCOMPARE(filePath(directory()), QStringLiteral("/tmp/cfg/userinfo.ini"));
    qunsetenv("ORUFTP_CONFIG_DIR");
}

// Runs with a QCoreApplication, so no display is needed. The moc include below supplies the
// meta-object code for a Q_OBJECT class defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_LoginDatabase)
#include "tst_logindatabase.moc"

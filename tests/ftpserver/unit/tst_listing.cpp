// LIST and NLST: wildcards, argument rules and the long line format.
#include "listing.h"

#include <QTest>

#include <ctime>

using namespace oruftpd;

// Runs name matching, argument splitting and long line formatting on values built in memory, with
// no server or directory involved. QtTest pairs each _data slot with the slot of the same name and
// calls that slot once per row, so the column names in the two must agree. The rows hold both
// input and expected result; longLine builds its own stat records instead.
class tst_Listing : public QObject {
    Q_OBJECT
private slots:
    void match_data();
    void match();
    void argument_data();
    void argument();
    void longLine();
};

void tst_Listing::match_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("matches");
    QTest::newRow("star suffix") << "a.txt" << "*.txt" << true;
    QTest::newRow("star suffix, other") << "a.bin" << "*.txt" << false;
    QTest::newRow("star empty run") << ".txt" << "*.txt" << true;
    QTest::newRow("question one char") << "ab" << "a?" << true;
    QTest::newRow("question needs one") << "a" << "a?" << false;
    QTest::newRow("case-sensitive") << "A.TXT" << "*.txt" << false;
    QTest::newRow("whole name") << "xa.txty" << "a.txt" << false;
    QTest::newRow("several stars") << "abcabd" << "a*b*d" << true;
    // The name ends in b and the pattern in c, so no split between the stars can match; a matcher
    // that retries every split recursively repeats a great deal of work here.
    QTest::newRow("backtracking") << "aaaaaaaaaaaaaaaaaaaaaaab" << "*a*a*a*a*a*a*c" << false;
}

void tst_Listing::match()
{
    QFETCH(QString, name);
    QFETCH(QString, pattern);
    QTEST(list_match(name.toStdString(), pattern.toStdString()), "matches");
}

void tst_Listing::argument_data()
{
    QTest::addColumn<QString>("arg");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("default") << "*" << true << "" << "*";
    QTest::newRow("options only") << "-la" << true << "" << "*";
    QTest::newRow("options then dir") << "-l -a pub" << true << "pub" << "*";
    QTest::newRow("directory") << "pub/deep" << true << "pub/deep" << "*";
    QTest::newRow("pattern in dir") << "pub/*.txt" << true << "pub" << "*.txt";
    QTest::newRow("pattern at root") << "/*.txt" << true << "/" << "*.txt";
    QTest::newRow("wildcard in directory part") << "p*b/a.txt" << false << "p*b" << "a.txt";
    QTest::newRow("double slash") << "//etc" << false << "" << "*";
    QTest::newRow("pattern with dot dot") << "..*" << false << "" << "..*";
}

void tst_Listing::argument()
{
    QFETCH(QString, arg);
    const ListRequest req = parseListArgument(arg.toStdString());
    QTEST(req.valid, "valid");
    // A refused argument is judged by the flag alone, so dir and pattern in rows such as "//etc"
    // are not compared.
    if (req.valid) {
        QTEST(QString::fromStdString(req.dir), "dir");
        QTEST(QString::fromStdString(req.pattern), "pattern");
    }
}

void tst_Listing::longLine()
{
    struct stat st {};
    st.st_mode = S_IFREG | 0644;
    st.st_nlink = 1;
    st.st_size = 5000000000LL;   // above 4 GiB
    const time_t now = time(nullptr);
    struct tm today {};
    localtime_r(&now, &today);
    struct tm then {};
    then.tm_year = today.tm_year;
    then.tm_mon = 2;
    then.tm_mday = 5;
    then.tm_hour = 9;
    then.tm_min = 7;
    // A negative value lets mktime work out daylight saving itself, so 09:07 local time survives
    // the round trip to the printed line.
    then.tm_isdst = -1;
    st.st_mtime = mktime(&then);
    QCOMPARE(QString::fromStdString(longListLine(st, "bob", "big.iso", now)),
             QString("-rw-r--r--   1 bob ftp    5000000000 Mar 05 09:07 big.iso\r\n"));

    // A time in the previous year prints the year in place of the hour. Two spaces before it keep
    // the name column aligned, as "09:07" is one character longer.
    then.tm_year = today.tm_year - 1;
    st.st_mtime = mktime(&then);
    st.st_mode = S_IFDIR | 0755;
    st.st_nlink = 12;
    st.st_size = 4096;
    QCOMPARE(QString::fromStdString(longListLine(st, "bob", "pub", now)),
             QString("drwxr-xr-x  12 bob ftp          4096 Mar 05  %1 pub\r\n").arg(today.tm_year + 1900 - 1));
}

QTEST_APPLESS_MAIN(tst_Listing)
#include "tst_listing.moc"

// The pure parts of MLSD/MLST, MFMT, HASH and EPRT: fact lines, times, argument parsers;
// and the host a client address counts as for the pre-login limits.
#include "admission.h"
#include "config.h"
#include "filehash.h"
#include "mlsx.h"
#include "netaddress.h"

#include <QCryptographicHash>
#include <QTemporaryFile>
#include <QTest>

#include <arpa/inet.h>
#include <sys/stat.h>

using namespace oruftpd;

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the table
// for the slot it is named after, which then runs once per row. Columns are looked up by name at
// run time, so the names and types here must match those in QFETCH and QTEST.
class tst_Mlsx : public QObject {
    Q_OBJECT
private slots:
    void factLines_data();
    void factLines();
    void selectedFacts();
    void factTimes_data();
    void factTimes();
    void eprt_data();
    void eprt();
    void digests_data();
    void digests();
    void hostKeys_data();
    void hostKeys();
};

void tst_Mlsx::factLines_data()
{
    QTest::addColumn<bool>("dir");
    QTest::addColumn<int>("perm");
    QTest::addColumn<QByteArray>("line");
    // The first space ends the facts and the rest is the name, so "a b.txt" keeps its own space
    // unquoted.
    QTest::newRow("file, all rights") << false << int(PermAll)
                                      << QByteArray("type=file;size=12;modify=20240229235959;perm=adfrw;UNIX.mode=0640; a b.txt");
    QTest::newRow("file, download only") << false << int(PermDownload)
                                         << QByteArray("type=file;size=12;modify=20240229235959;perm=r;UNIX.mode=0640; a b.txt");
    // PermUpload alone yields f and none of a, d or w; compare the adfrw of the row with all
    // rights.
    QTest::newRow("file, upload without overwrite") << false << int(PermUpload)
                                                    << QByteArray("type=file;size=12;modify=20240229235959;perm=f;UNIX.mode=0640; a b.txt");
    // Folders carry no size fact, although the test sets st_size to 12 for them too.
    QTest::newRow("folder, all rights") << true << int(PermAll)
                                        << QByteArray("type=dir;modify=20240229235959;perm=cdeflmp;UNIX.mode=0755; a b.txt");
    // With no permission bits at all e and l remain, so entering and listing a folder depend on no
    // right here.
    QTest::newRow("folder, no rights") << true << 0
                                       << QByteArray("type=dir;modify=20240229235959;perm=el;UNIX.mode=0755; a b.txt");
}

void tst_Mlsx::factLines()
{
    QFETCH(bool, dir);
    QFETCH(int, perm);
    struct stat st {};
    // The S_IF bits decide between type=dir and type=file; the low bits come out as four octal
    // digits, 0755 or 0640.
    st.st_mode = dir ? (S_IFDIR | 0755) : (S_IFREG | 0640);
    st.st_size = 12;
    st.st_mtime = 1709251199;   // 2024-02-29 23:59:59 UTC
    QTEST(QByteArray::fromStdString(mlsxLine(st, "a b.txt", FactAll, perm)), "line");
}

void tst_Mlsx::selectedFacts()
{
    std::string echo;
    // Names match in any case, unknown ones are dropped and a repeat counts once. The echo is
    // lower case and in the order asked, size before type, while a fact line has its own fixed
    // order with type first.
    const unsigned facts = parseMlstFacts("Size;TYPE;bogus;size;", echo);
    QCOMPARE(facts, unsigned(FactSize | FactType));
    QCOMPARE(QByteArray::fromStdString(echo), QByteArray("size;type;"));
    // The feature line lists every fact the server knows and stars the selected ones, so
    // unselected facts still appear, without a star.
    QCOMPARE(QByteArray::fromStdString(mlstFeatureLine(facts)), QByteArray("MLST type*;size*;modify;perm;UNIX.mode;"));
    // The echo still holds "size;type;" from the call above, so this also checks that an empty
    // request clears it.
    QCOMPARE(parseMlstFacts("", echo), 0u);
    QVERIFY(echo.empty());
    struct stat st {};
    st.st_mode = S_IFREG | 0644;
    st.st_size = 3;
    QCOMPARE(QByteArray::fromStdString(mlsxLine(st, "x", FactType | FactSize, 0)), QByteArray("type=file;size=3; x"));
    // With no facts the leading space stays, so a client can still split the line at the first
    // space.
    QCOMPARE(QByteArray::fromStdString(mlsxLine(st, "x", 0, 0)), QByteArray(" x"));
}

void tst_Mlsx::factTimes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("seconds");   // -1: refused
    QTest::addColumn<long>("nsec");
    QTest::newRow("plain") << QByteArray("20240229235959") << qint64(1709251199) << 0L;
    // The digits after the dot are a decimal fraction, not a count of nanoseconds: .5 is half a
    // second, 500000000 ns.
    QTest::newRow("fraction") << QByteArray("20240229235959.5") << qint64(1709251199) << 500000000L;
    // Zero seconds is a valid time, so a refusal needs a mark of its own: an empty optional in the
    // parser, -1 in this table.
    QTest::newRow("epoch") << QByteArray("19700101000000") << qint64(0) << 0L;
    // 2023 is no leap year. Calendar functions of the timegm kind would quietly turn this into 1
    // March, so the parser has to check the day itself.
    QTest::newRow("no leap day") << QByteArray("20230229000000") << qint64(-1) << 0L;
    QTest::newRow("month 13") << QByteArray("20241301000000") << qint64(-1) << 0L;
    QTest::newRow("hour 24") << QByteArray("20240101240000") << qint64(-1) << 0L;
    // This row has 13 digits where 14 are needed; the next has the right length but a letter as
    // its last character.
    QTest::newRow("short") << QByteArray("2024010100000") << qint64(-1) << 0L;
    QTest::newRow("letters") << QByteArray("2024010100000x") << qint64(-1) << 0L;
    QTest::newRow("dot without digits") << QByteArray("20240101000000.") << qint64(-1) << 0L;
    QTest::newRow("trailing junk") << QByteArray("20240101000000Z") << qint64(-1) << 0L;
}

void tst_Mlsx::factTimes()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, seconds);
    QFETCH(long, nsec);
    const auto when = parseFactTime(text.toStdString());
    QCOMPARE(when.has_value(), seconds >= 0);
    if (when) {
        QCOMPARE(qint64(when->tv_sec), seconds);
        QCOMPARE(when->tv_nsec, nsec);
        // The way back is checked too. factTime gets whole seconds only, so the text is cut to its
        // 14 digits and a fraction is left out.
        QCOMPARE(QByteArray::fromStdString(factTime(when->tv_sec)), text.left(14));
    }
}

void tst_Mlsx::eprt_data()
{
    QTest::addColumn<QByteArray>("arg");
    QTest::addColumn<int>("status");   // EprtArgument::Status
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("port");
    const int ok = int(EprtArgument::Status::Ok);
    const int bad = int(EprtArgument::Status::Malformed);
    const int proto = int(EprtArgument::Status::UnknownProtocol);
    QTest::newRow("IPv4") << QByteArray("|1|132.235.1.2|6275|") << ok << QByteArray("132.235.1.2") << 6275;
    // The host comes back with a lower-case c, so the expected text is the address as rendered
    // from its parsed form, not a copy of the argument.
    QTest::newRow("IPv6") << QByteArray("|2|1080::8:800:200C:417A|5282|") << ok << QByteArray("1080::8:800:200c:417a") << 5282;
    // The first character of the argument sets the delimiter; it need not be a bar.
    QTest::newRow("other delimiter") << QByteArray("!2!::1!1025!") << ok << QByteArray("::1") << 1025;
    QTest::newRow("mapped IPv4 is IPv4") << QByteArray("|2|::ffff:127.0.0.1|2000|") << ok << QByteArray("127.0.0.1") << 2000;
    // The unknown family wins over the bad address x, so the family has to be judged before the
    // address is parsed.
    QTest::newRow("family 3") << QByteArray("|3|x|1|") << proto << QByteArray() << 0;
    QTest::newRow("family and address disagree") << QByteArray("|1|::1|1025|") << bad << QByteArray() << 0;
    QTest::newRow("port 0") << QByteArray("|1|1.2.3.4|0|") << bad << QByteArray() << 0;
    // 65536 is one more than 16 bits hold; cut to a port number it would become 0.
    QTest::newRow("port too big") << QByteArray("|1|1.2.3.4|65536|") << bad << QByteArray() << 0;
    QTest::newRow("missing delimiter") << QByteArray("|1|1.2.3.4|80") << bad << QByteArray() << 0;
    QTest::newRow("extra field") << QByteArray("|1|1.2.3.4|80|x|") << bad << QByteArray() << 0;
    QTest::newRow("empty") << QByteArray("") << bad << QByteArray() << 0;
    // Number parsers of the strtol kind accept a leading plus, so the port has to be checked for
    // digits only.
    QTest::newRow("port with sign") << QByteArray("|1|1.2.3.4|+80|") << bad << QByteArray() << 0;
}

void tst_Mlsx::eprt()
{
    QFETCH(QByteArray, arg);
    const EprtArgument got = parseEprt(arg.toStdString());
    QTEST(int(got.status), "status");
    // Host and port are compared for accepted arguments only; the empty host and port 0 in the
    // other rows are fillers.
    if (got.status == EprtArgument::Status::Ok) {
        QTEST(QByteArray::fromStdString(got.address.host()), "host");
        QTEST(int(got.address.port()), "port");
    }
}

void tst_Mlsx::digests_data()
{
    QTest::addColumn<QByteArray>("algorithm");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("digest");
    // An empty file has a real digest, which must not be confused with the empty string that
    // stands for failure.
    QTest::newRow("SHA-256 empty") << QByteArray("SHA-256") << QByteArray()
                                   << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    QTest::newRow("SHA-256 abc") << QByteArray("SHA-256") << QByteArray("abc")
                                 << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    QTest::newRow("SHA-1 abc") << QByteArray("SHA-1") << QByteArray("abc")
                               << QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d");
    QTest::newRow("MD5 abc") << QByteArray("MD5") << QByteArray("abc") << QByteArray("900150983cd24fb0d6963f7d28e17f72");
    // The data is 1048583 bytes, 7 more than 1 MiB, so reading in blocks of 1 MiB ends with a
    // short one. Qt computes the expected digest.
    QTest::newRow("two blocks") << QByteArray("SHA-256") << QByteArray((1 << 20) + 7, 'a')
                                << QByteArray(QCryptographicHash::hash(QByteArray((1 << 20) + 7, 'a'),
                                                                       QCryptographicHash::Sha256).toHex());
    QTest::newRow("unknown") << QByteArray("CRC32") << QByteArray("abc") << QByteArray();
}

void tst_Mlsx::digests()
{
    QFETCH(QByteArray, algorithm);
    QFETCH(QByteArray, data);
    QTemporaryFile file;
    QVERIFY(file.open());
    QCOMPARE(file.write(data), data.size());
    // fileDigest works on the raw descriptor, so bytes still in the QTemporaryFile buffer would be
    // missed without the flush.
    QVERIFY(file.flush());
    // Writing leaves the file position at the end, yet the digest must cover the file from its
    // start. The empty last argument means no stop check; an unknown algorithm gives an empty
    // string.
    QTEST(QByteArray::fromStdString(fileDigest(file.handle(), algorithm.toStdString(), data.size(), {})), "digest");
    // Asked for more than the file holds (it shrank): no digest, never a wrong one.
    QVERIFY(fileDigest(file.handle(), "SHA-256", data.size() + 1, {}).empty());
    // Stopped between blocks: no digest.
    QVERIFY(fileDigest(file.handle(), "SHA-256", data.size(), [] { return true; }).empty() || data.isEmpty());
    QCOMPARE(QByteArray::fromStdString(hashFeatureLine("SHA-256")), QByteArray("HASH SHA-1;SHA-256*;SHA-512;MD5"));
    // A name given in any case comes back in the spelling of the feature line.
    QCOMPARE(QByteArray::fromStdString(hashAlgorithmName("sha-512")), QByteArray("SHA-512"));
}

void tst_Mlsx::hostKeys_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("key");
    QTest::newRow("IPv4 as itself") << "192.168.0.5" << "192.168.0.5";
    QTest::newRow("IPv4 on a dual-stack socket") << "::ffff:10.0.0.7" << "10.0.0.7";
    // An IPv6 client counts by its first four groups, so this address and the next row share one
    // key and changing the lower 64 bits gains no new one.
    QTest::newRow("IPv6 by its /64") << "2001:db8:1:2:aaaa:bbbb:cccc:dddd" << "2001:db8:1:2::/64";
    QTest::newRow("another host of that /64") << "2001:db8:1:2::1" << "2001:db8:1:2::/64";
    QTest::newRow("loopback") << "::1" << "::/64";
}

void tst_Mlsx::hostKeys()
{
    QFETCH(QString, address);
    sockaddr_storage raw{};
    if (address.contains(':')) {
        // sockaddr_storage is large enough and aligned for either family, so the same buffer
        // serves both branches; the port stays zero.
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&raw);
        v6->sin6_family = AF_INET6;
        QCOMPARE(inet_pton(AF_INET6, address.toLatin1().constData(), &v6->sin6_addr), 1);
    } else {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&raw);
        v4->sin_family = AF_INET;
        QCOMPARE(inet_pton(AF_INET, address.toLatin1().constData(), &v4->sin_addr), 1);
    }
    QTEST(QString::fromStdString(hostKey(SockAddr::from(raw))), "key");
}

// No application object is created, as nothing here needs an event loop. The .moc include below is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(tst_Mlsx)
#include "tst_mlsx.moc"

// The address check and the reading of "iwconfig rausb0".
#include "addressrecord.h"
#include "ipv4address.h"
#include "wirelessstatus.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Qt Test calls a test slot once for each row of the _data slot with the same name, so a new
// address form or tool output needs only a new row. addressRecord has no table and runs once.
class tst_WlanChecks : public QObject
{
    Q_OBJECT

private slots:
    void dottedAddress_data();
    void dottedAddress();
    void iwconfig_data();
    void iwconfig();
    void addressRecord();
};

void tst_WlanChecks::dottedAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("address") << "192.168.0.10" << true;
    QTest::newRow("mask") << "255.255.255.0" << true;
    QTest::newRow("zeros") << "0.0.0.0" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("three parts") << "192.168.0" << false;
    QTest::newRow("five parts") << "1.2.3.4.5" << false;
    QTest::newRow("256") << "192.168.0.256" << false;
    QTest::newRow("empty part") << "192..0.1" << false;
    QTest::newRow("trailing dot") << "192.168.0.1." << false;
    QTest::newRow("blank") << "192.168.0.1 " << false;
    QTest::newRow("sign") << "+1.2.3.4" << false;
    QTest::newRow("letters") << "a.b.c.d" << false;
    QTest::newRow("leading zero, octal to the tools") << "192.168.010.1" << false;
    QTest::newRow("four digits") << "1.2.3.0004" << false;
    QTest::newRow("option-like") << "-1.2.3.4" << false;
    // Unicode counts these as decimal digits too, so a check built on QChar::isDigit would let
    // them through; only 0 to 9 may pass.
    QTest::newRow("non-ASCII digits") << QString::fromUtf8("١.٢.٣.٤") << false;
}

void tst_WlanChecks::dottedAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(isDottedIPv4(text), valid);
}

void tst_WlanChecks::iwconfig_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("associated");
    QTest::addColumn<QString>("essid");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("quality");

    QTest::newRow("associated")
        << QByteArray("rausb0    RT2500USB WLAN  ESSID:\"home net\"  \n"
                      "          Mode:Managed  Frequency:2.437 GHz  Access Point: 00:14:BF:3C:2A:10   \n"
                      "          Bit Rate=54 Mb/s   Tx-Power=20 dBm   \n"
                      "          Link Quality=70/70  Signal level=-40 dBm  Noise level=-95 dBm\n")
        << true << "home net" << "54 Mb/s" << "-40 dBm" << "70/70";
    // A value may follow a colon as well as an equals sign, and a relative level such as 70/100 is
    // kept as text because it has no dBm to look for.
    QTest::newRow("colon forms, relative signal")
        << QByteArray("rausb0    ESSID:\"cafe\"\n          Access Point: 00:0F:66:01:02:03\n"
                      "          Bit Rate:11 Mb/s\n          Link Quality:40/100  Signal level:70/100\n")
        << true << "cafe" << "11 Mb/s" << "70/100" << "40/100";
    // The name ends at its own closing quote; matching up to the last quote on the line would take
    // in the nickname as well. Fields that the output lacks stay empty.
    QTest::newRow("nickname after the name")
        << QByteArray("rausb0    ESSID:\"home\"  Nickname:\"box\"\n          Access Point: 00:14:BF:3C:2A:10\n")
        << true << "home" << "" << "" << "";
    QTest::newRow("not associated")
        << QByteArray("rausb0    IEEE 802.11g  ESSID:off/any\n          Access Point: Not-Associated\n")
        << false << "" << "" << "" << "";
    QTest::newRow("no wireless extensions")
        << QByteArray("rausb0    no wireless extensions.\n") << false << "" << "" << "" << "";
    QTest::newRow("empty") << QByteArray() << false << "" << "" << "" << "";
}

void tst_WlanChecks::iwconfig()
{
    QFETCH(QByteArray, output);
    const WirelessStatus status = parseIwconfig(output);
    // QTEST compares with the current row's column of that name, so only the input needs a QFETCH.
    QTEST(status.associated, "associated");
    QTEST(status.essid, "essid");
    QTEST(status.bitRate, "rate");
    QTEST(status.signal, "signal");
    QTEST(status.quality, "quality");
}

void tst_WlanChecks::addressRecord()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ip2.txt");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The new record has 74 bytes, so 226 of these would remain behind it if write left the
        // old content in place. The inner block closes the file before write runs.
        old.write(QByteArray(300, 'x'));
    }
    QString error;
    QVERIFY(AddressRecord::write(path, {"192.168.0.10", "255.255.255.0", "", "8.8.8.8", "x"}, &error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // An empty entry keeps its key and its line, and x is recorded as it stands: write does not
    // check addresses.
    QCOMPARE(file.readAll(), QByteArray("IP=192.168.0.10\nMask=255.255.255.0\nGateway=\nDefault DNS=8.8.8.8\nSub DNS=x\n"));
    // Hidden files are listed too, so a temporary file left beside the record would fail here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"ip2.txt"});

    QVERIFY(!AddressRecord::write(dir.filePath("absent/ip2.txt"), {}, &error));
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(tst_WlanChecks)
#include "tst_wlanchecks.moc"

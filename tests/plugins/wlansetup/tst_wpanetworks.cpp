// What wpa_supplicant prints, read back, and the requests that add a network.
#include "wpanetworks.h"

#include <QTest>

using wpa::Security;

// Gives the functions in namespace wpa fixed bytes, as wpa_supplicant would print them, and
// compares what comes back; no process, socket or widget is involved. Scan and network lists,
// names, flags, signal levels and events are covered on the reading side, passphrase checks and
// join requests on the sending side. The tests share no state and can run in any order. Test
// functions with a _data partner run once for each of its rows.
class tst_WpaNetworks : public QObject
{
    Q_OBJECT

private slots:
    void scanResults();
    void ssidEscapes_data();
    void ssidEscapes();
    void security_data();
    void security();
    void bars();
    void passphrase_data();
    void passphrase();
    void requests();
    void events();
};

void tst_WpaNetworks::scanResults()
{
    const QByteArray reply = "bssid / frequency / signal level / flags / ssid\n"
                             "00:14:bf:3c:2a:11\t2437\t-70\t[WPA2-PSK-CCMP][ESS]\thome\n"
                             "00:14:bf:3c:2a:12\t5180\t-50\t[WPA2-PSK-CCMP][ESS]\thome\n" // same network, stronger
                             "00:14:bf:3c:2a:13\t2412\t-60\t[ESS]\t\n"                   // hidden
                             "00:14:bf:3c:2a:14\t2412\t-61\t[ESS]\t\\x00\\x00\n"         // hidden, as zeros
                             "00:14:bf:3c:2a:15\t2412\t-90\t[RSN-SAE-CCMP][ESS]\tcaf\\xc3\\xa9 \\\"x\\\"\n"
                             "garbage line\n";
    const QList<wpa::Network> n = wpa::parseScanResults(reply);
    // Six lines after the heading give four networks: the two "home" lines become one, keeping the
    // stronger access point, and the garbage line is dropped. The two hidden ones stay separate,
    // as having no name does not make them the same network. The order is by signal: -50, -60,
    // -61, -90.
    QCOMPARE(n.size(), 4);
    QCOMPARE(n[0].ssid, QByteArray("home"));
    QCOMPARE(n[0].bssid, QByteArray("00:14:bf:3c:2a:12"));
    QCOMPARE(n[0].signalDbm, -50);
    QVERIFY(n[1].hidden() && n[2].hidden());
    QCOMPARE(wpa::displayName(n[1].ssid), QStringLiteral("(숨겨진 네트워크)"));
    // The escapes are turned into bytes first and the bytes then read as UTF-8: \xc3\xa9 is "é".
    QCOMPARE(wpa::displayName(n[3].ssid), QStringLiteral("café \"x\""));
    QCOMPARE(n[3].security, Security::Wpa3);

    const QList<wpa::SavedNetwork> saved = wpa::parseListNetworks(
        "network id / ssid / bssid / flags\n0\thome\tany\t[CURRENT]\n3\tlab\tany\t[DISABLED]\n");
    QCOMPARE(saved.size(), 2);
    QVERIFY(saved[0].current && !saved[0].disabled);
    // The id is the printed one, not the position: the second entry has id 3.
    QCOMPARE(saved[1].id, 3);
    QVERIFY(saved[1].disabled);
}

void tst_WpaNetworks::ssidEscapes_data()
{
    QTest::addColumn<QByteArray>("printed");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain") << QByteArray("home") << QByteArray("home");
    QTest::newRow("quote and backslash") << QByteArray("a\\\"b\\\\c") << QByteArray("a\"b\\c");
    QTest::newRow("tab and newline") << QByteArray("a\\tb\\nc") << QByteArray("a\tb\nc");
    QTest::newRow("hex") << QByteArray("\\xea\\xb0\\x80") << QByteArray("\xea\xb0\x80");
    // A \x needs two hexadecimal digits. With one left, the backslash is dropped and the rest
    // stays as plain text.
    QTest::newRow("cut hex") << QByteArray("a\\x4") << QByteArray("ax4");
    // A backslash with nothing after it is kept.
    QTest::newRow("trailing backslash") << QByteArray("a\\") << QByteArray("a\\");
}

void tst_WpaNetworks::ssidEscapes()
{
    QFETCH(QByteArray, printed);
    QFETCH(QByteArray, bytes);
    QCOMPARE(wpa::decodeSsid(printed), bytes);
}

void tst_WpaNetworks::security_data()
{
    QTest::addColumn<QByteArray>("flags");
    // The enum travels as int, which the test data can hold and print without registering a type.
    QTest::addColumn<int>("security");
    QTest::addColumn<QString>("label");
    QTest::newRow("open") << QByteArray("[ESS]") << int(Security::Open) << "개방";
    QTest::newRow("WPA2") << QByteArray("[WPA2-PSK-CCMP][ESS]") << int(Security::Wpa2) << "WPA2";
    // An access point offering both counts as the better one, WPA2. PSK and SAE together, two rows
    // down, have a value of their own, because joining them takes different requests.
    QTest::newRow("WPA and WPA2") << QByteArray("[WPA-PSK-TKIP][WPA2-PSK-CCMP][ESS]") << int(Security::Wpa2) << "WPA2";
    QTest::newRow("WPA3") << QByteArray("[RSN-SAE-CCMP][ESS]") << int(Security::Wpa3) << "WPA3";
    QTest::newRow("transition") << QByteArray("[WPA2-PSK+SAE-CCMP][ESS]") << int(Security::Wpa2Wpa3) << "WPA2/WPA3";
    QTest::newRow("WEP") << QByteArray("[WEP][ESS]") << int(Security::Wep) << "WEP";
    QTest::newRow("enterprise") << QByteArray("[WPA2-EAP-CCMP][ESS]") << int(Security::Enterprise) << "WPA2-EAP";
}

void tst_WpaNetworks::security()
{
    QFETCH(QByteArray, flags);
    QFETCH(int, security);
    QFETCH(QString, label);
    QCOMPARE(int(wpa::securityOf(flags)), security);
    QCOMPARE(wpa::securityLabel(Security(security)), label);
}

void tst_WpaNetworks::bars()
{
    // The pairs stand on both sides of each step: -55 is still 4 bars and -56 is 3, and so on at
    // -67, -75 and -85.
    const std::pair<int, int> table[] = {{-30, 4}, {-55, 4}, {-56, 3}, {-67, 3}, {-68, 2},
                                         {-75, 2}, {-76, 1}, {-85, 1}, {-86, 0}, {-100, 0}};
    for (const auto &[dbm, bars] : table)
        QCOMPARE(wpa::barsFromDbm(dbm), bars);
}

void tst_WpaNetworks::passphrase_data()
{
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<QString>("problem"); // a part of the words, or empty
    // 8 and 63 are the last lengths accepted; 7 and 64 below are the first refused.
    QTest::newRow("8") << "12345678" << "";
    QTest::newRow("63") << QString(63, QLatin1Char('a')) << "";
    QTest::newRow("7") << "1234567" << "8자 이상";
    QTest::newRow("64") << QString(64, QLatin1Char('a')) << "63자까지";
    QTest::newRow("empty") << "" << "입력하십시오";
    // Eight characters long, so the length is fine and the characters are what is refused.
    QTest::newRow("not ASCII") << QStringLiteral("비밀번호비밀번호") << "영문자";
    // A quote within the passphrase is allowed.
    QTest::newRow("quote inside") << "ab\"cdefgh" << "";
}

void tst_WpaNetworks::passphrase()
{
    QFETCH(QString, passphrase);
    QFETCH(QString, problem);
    const QString said = wpa::passphraseProblem(passphrase);
    if (problem.isEmpty())
        QVERIFY2(said.isEmpty(), qPrintable(said));
    else
        QVERIFY2(said.contains(problem), qPrintable(said));
}

// A network id, name, security, passphrase and the hidden flag become a list of requests in a
// fixed order, scan_ssid last. In the hexadecimal case the bytes a, ", b and newline give 61 22 62
// 0a, sent without quotes.
void tst_WpaNetworks::requests()
{
    QCOMPARE(wpa::joinRequests(2, "my net", Security::Wpa2Wpa3, "secret-pw", true),
             (QList<QByteArray>{"SET_NETWORK 2 ssid \"my net\"", "SET_NETWORK 2 key_mgmt WPA-PSK SAE",
                                "SET_NETWORK 2 ieee80211w 1", "SET_NETWORK 2 psk \"secret-pw\"",
                                "SET_NETWORK 2 scan_ssid 1"}));
    // A name that would end the quotes or the request goes in hexadecimal.
    QCOMPARE(wpa::joinRequests(0, "a\"b\n", Security::Open, QString(), false),
             (QList<QByteArray>{"SET_NETWORK 0 ssid 6122620a", "SET_NETWORK 0 key_mgmt NONE"}));
    QCOMPARE(wpa::wpa2FallbackRequests(4),
             (QList<QByteArray>{"SET_NETWORK 4 key_mgmt WPA-PSK", "SET_NETWORK 4 ieee80211w 0"}));
    // The whole value goes, including what follows the space; requests without a psk come back
    // unchanged.
    QCOMPARE(wpa::redacted("SET_NETWORK 0 psk \"secret pw\""), QByteArray("SET_NETWORK 0 psk [hidden]"));
    QCOMPARE(wpa::redacted("SET_NETWORK 0 ssid \"x\""), QByteArray("SET_NETWORK 0 ssid \"x\""));
}

void tst_WpaNetworks::events()
{
    const QByteArray e = wpa::eventBody(
        "<3>CTRL-EVENT-SSID-TEMP-DISABLED id=12 ssid=\"my id=3 net\" auth_failures=1 duration=10 reason=WRONG_KEY");
    QVERIFY(e.startsWith("CTRL-EVENT-SSID-TEMP-DISABLED"));
    // "id" must be matched as a whole field name: neither the "id=" within "ssid=" nor the "id=3"
    // inside the quoted name may be taken for it.
    QCOMPARE(wpa::eventField(e, "id"), QByteArray("12"));
    QCOMPARE(wpa::eventField(e, "ssid"), QByteArray("my id=3 net"));
    QCOMPARE(wpa::eventField(e, "reason"), QByteArray("WRONG_KEY"));
    // A field that is not there gives an empty value.
    QCOMPARE(wpa::eventField(e, "missing"), QByteArray());
    // Here the field follows a bracket instead of a space, and id_str next to it must not be
    // mistaken for id.
    QCOMPARE(wpa::eventField("CTRL-EVENT-CONNECTED - Connection to 00:11:22:33:44:55 completed [id=7 id_str=]", "id"),
             QByteArray("7"));
}

QTEST_MAIN(tst_WpaNetworks)
#include "tst_wpanetworks.moc"

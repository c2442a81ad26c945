#include "wpanetworks.h"

#include <QCoreApplication>
#include <QHash>

#include <algorithm>

namespace wpa {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A value wpa_supplicant takes as it is: quoted text, unless a byte would end the
// request line or the quotes, then hexadecimal.
QByteArray ssidValue(const QByteArray &ssid)
{
    const bool plain = std::all_of(ssid.begin(), ssid.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u != 0x7f && c != '"';
    });
    return plain ? '"' + ssid + '"' : ssid.toHex();
}

} // namespace

QByteArray decodeSsid(const QByteArray &printed)
{
    QByteArray out;
    for (qsizetype i = 0; i < printed.size(); ++i) {
        const char c = printed[i];
        if (c != '\\' || i + 1 >= printed.size()) {
            out += c;
            continue;
        }
        const char e = printed[++i];
        switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'e': out += '\033'; break;
        case 'x':
            if (i + 2 < printed.size() && hexValue(printed[i + 1]) >= 0 && hexValue(printed[i + 2]) >= 0) {
                out += char(hexValue(printed[i + 1]) * 16 + hexValue(printed[i + 2]));
                i += 2;
            } else {
                out += e;
            }
            break;
        default: out += e; break; // \\ and \"
        }
    }
    return out;
}

Security securityOf(const QByteArray &flags)
{
    if (flags.contains("EAP"))
        return Security::Enterprise;
    const bool sae = flags.contains("SAE");
    const bool psk = flags.contains("-PSK"); // WPA-PSK, WPA2-PSK, also -PSK-SHA256
    if (sae && psk)
        return Security::Wpa2Wpa3;
    if (sae)
        return Security::Wpa3;
    if (psk)
        return Security::Wpa2;
    if (flags.contains("WEP"))
        return Security::Wep;
    return Security::Open;
}

QString securityLabel(Security security)
{
    switch (security) {
    case Security::Open: return QCoreApplication::translate("wpa", "개방");
    case Security::Wpa2: return QStringLiteral("WPA2");
    case Security::Wpa3: return QStringLiteral("WPA3");
    case Security::Wpa2Wpa3: return QStringLiteral("WPA2/WPA3");
    case Security::Wep: return QStringLiteral("WEP");
    case Security::Enterprise: return QStringLiteral("WPA2-EAP");
    }
    return {};
}

bool needsPassphrase(Security security)
{
    return security == Security::Wpa2 || security == Security::Wpa3 || security == Security::Wpa2Wpa3;
}

int barsFromDbm(int dbm)
{
    if (dbm >= -55)
        return 4;
    if (dbm >= -67)
        return 3;
    if (dbm >= -75)
        return 2;
    if (dbm >= -85)
        return 1;
    return 0;
}

QString displayName(const QByteArray &ssid)
{
    const bool hidden = std::all_of(ssid.begin(), ssid.end(), [](char c) { return c == 0; });
    return hidden ? QCoreApplication::translate("wpa", "(숨겨진 네트워크)") : QString::fromUtf8(ssid);
}

QList<Network> parseScanResults(const QByteArray &reply)
{
    QList<Network> all;
    const QList<QByteArray> lines = reply.split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("bssid /") || line.trimmed().isEmpty())
            continue;
        const QList<QByteArray> f = line.split('\t');
        if (f.size() < 4)
            continue;
        Network n;
        n.bssid = f[0];
        n.frequency = f[1].toInt();
        bool ok = false;
        n.signalDbm = f[2].toInt(&ok);
        if (!ok)
            continue;
        n.flags = f[3];
        // The name may itself hold tabs, printed as "\t"; a raw one would only follow.
        n.ssid = f.size() > 4 ? decodeSsid(f.mid(4).join('\t')) : QByteArray();
        if (std::all_of(n.ssid.begin(), n.ssid.end(), [](char c) { return c == 0; }))
            n.ssid.clear();
        n.security = securityOf(n.flags);
        all << n;
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const Network &a, const Network &b) { return a.signalDbm > b.signalDbm; });
    QList<Network> out;
    QHash<QByteArray, int> seen;
    for (const Network &n : all) {
        if (!n.hidden()) {
            const QByteArray key = n.ssid + '\0' + QByteArray::number(int(n.security));
            if (seen.contains(key))
                continue;
            seen.insert(key, 1);
        }
        out << n;
    }
    return out;
}

QList<SavedNetwork> parseListNetworks(const QByteArray &reply)
{
    QList<SavedNetwork> out;
    for (const QByteArray &line : reply.split('\n')) {
        if (line.startsWith("network id") || line.trimmed().isEmpty())
            continue;
        const QList<QByteArray> f = line.split('\t');
        bool ok = false;
        SavedNetwork s;
        s.id = f[0].toInt(&ok);
        if (!ok || f.size() < 2)
            continue;
        s.ssid = decodeSsid(f[1]);
        const QByteArray flags = f.size() > 3 ? f[3] : QByteArray();
        s.current = flags.contains("[CURRENT]");
        s.disabled = flags.contains("[DISABLED]");
        out << s;
    }
    return out;
}

QMap<QByteArray, QByteArray> parseKeyValues(const QByteArray &reply)
{
    QMap<QByteArray, QByteArray> out;
    for (const QByteArray &line : reply.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            out.insert(line.left(eq), line.mid(eq + 1));
    }
    return out;
}

QString passphraseProblem(const QString &passphrase)
{
    if (passphrase.isEmpty())
        return QCoreApplication::translate("wpa", "비밀번호를 입력하십시오.");
    for (QChar c : passphrase) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return QCoreApplication::translate("wpa", "비밀번호에는 영문자, 숫자와 기호만 쓸 수 있습니다.");
    }
    if (passphrase.size() < 8)
        return QCoreApplication::translate("wpa", "비밀번호가 너무 짧습니다: 8자 이상이어야 합니다 (지금 %1자).").arg(passphrase.size());
    if (passphrase.size() > 63)
        return QCoreApplication::translate("wpa", "비밀번호가 너무 깁니다: 63자까지입니다 (지금 %1자).").arg(passphrase.size());
    return {};
}

QList<QByteArray> joinRequests(int id, const QByteArray &ssid, Security security,
                               const QString &passphrase, bool hidden)
{
    const QByteArray prefix = "SET_NETWORK " + QByteArray::number(id) + ' ';
    QList<QByteArray> out{prefix + "ssid " + ssidValue(ssid)};
    switch (security) {
    case Security::Wpa2:
        out << prefix + "key_mgmt WPA-PSK";
        break;
    case Security::Wpa3:
        out << prefix + "key_mgmt SAE" << prefix + "ieee80211w 2";
        break;
    case Security::Wpa2Wpa3:
        out << prefix + "key_mgmt WPA-PSK SAE" << prefix + "ieee80211w 1";
        break;
    case Security::Open:
    case Security::Wep:
    case Security::Enterprise:
        out << prefix + "key_mgmt NONE";
        break;
    }
    if (needsPassphrase(security))
        out << prefix + "psk \"" + passphrase.toLatin1() + '"';
    if (hidden)
        out << prefix + "scan_ssid 1";
    return out;
}

QList<QByteArray> wpa2FallbackRequests(int id)
{
    const QByteArray prefix = "SET_NETWORK " + QByteArray::number(id) + ' ';
    return {prefix + "key_mgmt WPA-PSK", prefix + "ieee80211w 0"};
}

QByteArray redacted(const QByteArray &request)
{
    const QList<QByteArray> words = request.split(' ');
    if (words.size() >= 4 && words[0] == "SET_NETWORK"
        && (words[2] == "psk" || words[2] == "sae_password" || words[2] == "password"))
        return words.mid(0, 3).join(' ') + " [hidden]";
    return request;
}

QByteArray eventBody(const QByteArray &message)
{
    if (message.startsWith('<')) {
        const qsizetype end = message.indexOf('>');
        if (end > 0)
            return message.mid(end + 1);
    }
    return message;
}

QByteArray eventField(const QByteArray &event, const QByteArray &key)
{
    const QByteArray marker = key + '=';
    qsizetype at = 0;
    while ((at = event.indexOf(marker, at)) >= 0) {
        if (at == 0 || event[at - 1] == ' ' || event[at - 1] == '[')
            break;
        at += marker.size();
    }
    if (at < 0)
        return {};
    at += marker.size();
    if (at < event.size() && event[at] == '"') {
        const qsizetype end = event.indexOf('"', at + 1);
        return event.mid(at + 1, end < 0 ? -1 : end - at - 1);
    }
    qsizetype end = at;
    while (end < event.size() && event[end] != ' ' && event[end] != ']')
        ++end;
    return event.mid(at, end - at);
}

} // namespace wpa

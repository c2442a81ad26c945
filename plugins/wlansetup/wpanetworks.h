// What wpa_supplicant's control interface says about networks, and the requests
// that add one: parsing and formatting only, no socket.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace wpa {

enum class Security { Open, Wpa2, Wpa3, Wpa2Wpa3, Wep, Enterprise };

struct Network
{
    QByteArray bssid;
    int frequency = 0;
    int signalDbm = -100;
    QByteArray flags;
    QByteArray ssid; // raw bytes; empty for a hidden network
    Security security = Security::Open;

    bool hidden() const { return ssid.isEmpty(); }
};

struct SavedNetwork
{
    int id = -1;
    QByteArray ssid;
    bool current = false;
    bool disabled = false;
};

// The lines of SCAN_RESULTS (after its header), one network per name: the strongest
// access point of each, strongest first; hidden ones each on their own.
QList<Network> parseScanResults(const QByteArray &reply);
// LIST_NETWORKS.
QList<SavedNetwork> parseListNetworks(const QByteArray &reply);
// "key=value" lines of STATUS or SIGNAL_POLL.
QMap<QByteArray, QByteArray> parseKeyValues(const QByteArray &reply);
// The SSID as wpa_supplicant prints it (backslash escapes) turned back into its bytes.
QByteArray decodeSsid(const QByteArray &printed);

Security securityOf(const QByteArray &flags);
// "개방", "WPA2", "WPA3", "WPA2/WPA3", "WEP", "WPA2-EAP".
QString securityLabel(Security security);
bool needsPassphrase(Security security);
// 0..4 bars from the signal level.
int barsFromDbm(int dbm);
// The name as the operator reads it; a hidden network as "(숨겨진 네트워크)".
QString displayName(const QByteArray &ssid);

// Why a passphrase cannot be used, in words, or empty when it can: 8 to 63 printable
// ASCII characters.
QString passphraseProblem(const QString &passphrase);

// The SET_NETWORK requests for network `id`; WPA3 with management frame protection
// required, both for transition mode with it optional.
QList<QByteArray> joinRequests(int id, const QByteArray &ssid, Security security,
                               const QString &passphrase, bool hidden);
// What a transition-mode network falls back to when WPA3 fails: WPA2 alone.
QList<QByteArray> wpa2FallbackRequests(int id);
// A request with its secret replaced, for anything that is shown or logged.
QByteArray redacted(const QByteArray &request);

// An event line without its priority prefix ("<3>").
QByteArray eventBody(const QByteArray &message);
// The value of key=value in an event ("reason", "id"), unquoted.
QByteArray eventField(const QByteArray &event, const QByteArray &key);

} // namespace wpa

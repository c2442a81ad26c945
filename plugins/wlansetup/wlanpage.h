// What the WLAN page's halves (the written tools, wpa_supplicant) share: the
// interface's name, tab and row sizes, the message band and the painted icons.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QString>

class QBoxLayout;
class QLabel;
class QWidget;

namespace wlanpage {

inline const QString kInterface = QStringLiteral("rausb0");
constexpr int kAddressTab = 0;
constexpr int kStatusTab = 2;
constexpr int kRowHeight = 48; // list rows, buttons: a finger's size
constexpr int kOtherNetworkRow = -1; // "다른 네트워크…"
constexpr int kNoRow = -2;
// Which entry of the list a row shows (an index into the scanned networks), and its bars.
constexpr int kNetworkRole = Qt::UserRole;
constexpr int kBarsRole = Qt::UserRole + 1;

// What the page says where wpa_supplicant does not run.
QString supplicantNeeded();
// A label band of fixed height at the bottom of a tab, named `name`.
QLabel *messageBand(const QString &name, QWidget *tab, QBoxLayout *layout);
QIcon barsIcon(int bars);
QIcon lockIcon();
// The security as the page names it, from STATUS's key_mgmt.
QString securityOfKeyMgmt(const QByteArray &keyMgmt);

} // namespace wlanpage

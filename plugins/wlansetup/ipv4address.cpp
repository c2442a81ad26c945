/*
 * Checks a typed IPv4 address for the strict dotted form and reads an interface's current one from
 * the system's address list.
 */
#include "ipv4address.h"

#include <QStringList>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

bool isDottedIPv4(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        // At most three digits keep value at 999 or below, so it cannot overflow. "0" passes, "00"
        // and "010" do not.
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.startsWith(QLatin1Char('0'))))
            return false;
        int value = 0;
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            value = value * 10 + (c.unicode() - '0');
        }
        if (value > 255)
            return false;
    }
    return true;
}

QString interfaceIPv4(const QString &interface)
{
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    QString address;
    const QByteArray name = interface.toLocal8Bit();
    for (ifaddrs *a = list; a; a = a->ifa_next) {
        // ifa_addr is null for an interface without an address, so it is tested before its family
        // is read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || name != a->ifa_name)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto *in = reinterpret_cast<const sockaddr_in *>(a->ifa_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            address = QString::fromLatin1(text);
        // Leaves the loop, not the function, so that the list is still freed.
        break;
    }
    ::freeifaddrs(list);
    return address;
}

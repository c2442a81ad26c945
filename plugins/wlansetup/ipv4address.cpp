/*
 * Checks an address text strictly and trims nothing, so a blank, a sign or an empty part makes it
 * fail.
 */
#include "ipv4address.h"

#include <QStringList>

bool isDottedIPv4(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        // Three digits at most keep value at 999 or below, so it cannot overflow; "0" passes,
        // "010" does not.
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

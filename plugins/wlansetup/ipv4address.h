// The address check of the WLAN page.
#pragma once

#include <QString>

// Four decimal numbers 0 to 255 separated by dots. A number with a leading zero
// is refused: ifconfig and route would read it as octal and set another address.
bool isDottedIPv4(const QString &text);

// The first IPv4 address the interface holds, or empty.
QString interfaceIPv4(const QString &interface);

/*
 * Picks the link's values out of the tool's text, one pattern per field, each searched on its own,
 * so their order does not matter and a missing one just stays empty.
 */
#include "wirelessstatus.h"

#include <QRegularExpression>

namespace {

QString capture(const QString &text, const QRegularExpression &pattern)
{
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

} // namespace

WirelessStatus parseIwconfig(const QByteArray &output)
{
    // The tool writes "Key:value" or "Key=value" depending on the driver.
    static const QRegularExpression essid(QStringLiteral("ESSID[:=]\"([^\"\\n]*)\""));
    static const QRegularExpression accessPoint(
        QStringLiteral("Access Point[:=]\\s*((?:[0-9A-Fa-f]{2}:){5}[0-9A-Fa-f]{2})"));
    static const QRegularExpression bitRate(QStringLiteral("Bit Rate[:=]\\s*([0-9.]+\\s*[kMG]?b/s)"));
    // Matches "-40 dBm", a bare "-40" and "70/100"; the unit and the part after the slash are
    // optional.
    static const QRegularExpression signal(
        QStringLiteral("Signal level[:=]\\s*(-?[0-9]+(?:/[0-9]+)?(?:\\s*dBm)?)"));
    static const QRegularExpression quality(QStringLiteral("Link Quality[:=]\\s*([0-9]+/[0-9]+)"));

    const QString text = QString::fromUtf8(output);
    WirelessStatus status;
    status.essid = capture(text, essid);
    status.accessPoint = capture(text, accessPoint);
    // A text such as "Not-Associated" does not match the address pattern and gives an empty
    // string; the all-zero address matches but stands for no link either.
    status.associated = !status.accessPoint.isEmpty() && status.accessPoint != QLatin1String("00:00:00:00:00:00");
    status.bitRate = capture(text, bitRate);
    status.signal = capture(text, signal);
    status.quality = capture(text, quality);
    return status;
}

/*
 * Cuts a byte stream into reads, collects three fields from them and makes a row whenever the set
 * is complete. push() leaves an unfinished line in pending, so chunks may break anywhere; finish()
 * has to come last to hand over that rest. Fields and flags outlive a read and even finish(), so
 * each new output needs a fresh parser.
 */
#include "scanparser.h"

namespace {

QByteArray afterMarker(const QByteArray &read, const QByteArray &marker)
{
    // The marker must be present, which takeRead() checks first: for a missing one indexOf() gives
    // -1 and the cut would be meaningless.
    return read.mid(read.indexOf(marker) + marker.size());
}

QString withoutLineEnd(QByteArray field)
{
    while (field.endsWith('\n') || field.endsWith('\r'))
        field.chop(1);
    return QString::fromUtf8(field);
}

} // namespace

QList<AccessPoint> ScanParser::push(const QByteArray &bytes)
{
    pending += bytes;
    QList<AccessPoint> rows;
    for (;;) {
        const qsizetype newline = pending.indexOf('\n');
        qsizetype length;
        // A line feed at index 254 still fits, giving 255 bytes; at index 255 it is left over and
        // becomes a read of its own.
        if (newline >= 0 && newline < kMaxRead)
            length = newline + 1;
        else if (pending.size() >= kMaxRead)
            length = kMaxRead;
        else
            break;
        takeRead(pending.left(length), rows);
        pending.remove(0, length);
    }
    return rows;
}

QList<AccessPoint> ScanParser::finish()
{
    QList<AccessPoint> rows = push({});
    if (!pending.isEmpty()) {
        takeRead(pending, rows);
        pending.clear();
    }
    return rows;
}

void ScanParser::takeRead(const QByteArray &read, QList<AccessPoint> &rows)
{
    if (read.contains("Address:")) {
        address = afterMarker(read, "Address:");
        haveAddress = true;
    }
    if (read.contains("ESSID:")) {
        essid = afterMarker(read, "ESSID:");
        haveEssid = true;
    }
    if (read.contains("Bit Rates:")) {
        rates = afterMarker(read, "Bit Rates:");
        haveRates = true;
    }
    if (haveAddress && haveEssid && haveRates) {
        rows.append(makeRow(address, essid, rates));
        // Clearing the flags is enough: old bytes stay, but each must be overwritten before the
        // next row.
        haveAddress = haveEssid = haveRates = false;
    }
}

AccessPoint ScanParser::makeRow(const QByteArray &address, const QByteArray &essid,
                                const QByteArray &rates)
{
    AccessPoint row;
    row.rawAddress = address;
    row.rawEssid = essid;
    row.rawRates = rates;

    row.address = withoutLineEnd(address.left(18));

    // The tool prints the name in double quotes: cut from the last quote, then
    // drop the first. A field without quotes is shown as it is.
    QByteArray name = essid;
    const qsizetype lastQuote = name.lastIndexOf('"');
    if (lastQuote >= 0) {
        name.truncate(lastQuote);
        // The field "a"b" with its outer quotes is now "a"b without the last one; dropping the
        // first leaves a"b, so inner quotes survive.
        const qsizetype firstQuote = name.indexOf('"');
        if (firstQuote >= 0)
            name.remove(firstQuote, 1);
    }
    row.essid = withoutLineEnd(name);

    // Keep the unit ("Mb/s"), lose the line end and whatever follows it.
    const qsizetype lastS = rates.lastIndexOf('s');
    row.bitRates = lastS >= 0 ? QString::fromUtf8(rates.left(lastS + 1)) : QString();
    return row;
}

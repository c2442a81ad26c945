// Turns the output of "iwlist rausb0 scanning" into access-point rows.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct AccessPoint
{
    QString address;  // a blank and the 17-character hardware address
    QString essid;    // the name between the double quotes
    QString bitRates; // e.g. "54 Mb/s"
    // The fields as found after their markers, line end included.
    QByteArray rawAddress;
    QByteArray rawEssid;
    QByteArray rawRates;
};

// The output is read as a 256-byte line buffer takes it: a line of up to 255
// characters (line end included) per read, longer lines in several reads. A read
// carrying "Address:", "ESSID:" or "Bit Rates:" sets that field; a row is made as
// soon as all three have been set since the last row, from their latest values.
class ScanParser
{
public:
    static constexpr qsizetype kMaxRead = 255;

    // Bytes as they arrive; returns the rows completed by them.
    QList<AccessPoint> push(const QByteArray &bytes);
    // End of output: the last, unterminated line.
    QList<AccessPoint> finish();

    // The three display columns of one row.
    static AccessPoint makeRow(const QByteArray &address, const QByteArray &essid,
                               const QByteArray &rates);

private:
    void takeRead(const QByteArray &read, QList<AccessPoint> &rows);

    QByteArray pending;
    QByteArray address, essid, rates;
    bool haveAddress = false, haveEssid = false, haveRates = false;
};

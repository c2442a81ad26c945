// What "iwconfig rausb0" says about the wireless link.
#pragma once

#include <QByteArray>
#include <QString>

struct WirelessStatus
{
    bool associated = false; // an access point's hardware address is shown
    QString essid;
    QString accessPoint;
    QString bitRate; // e.g. "54 Mb/s"
    QString signal;  // e.g. "-40 dBm" or "70/100"
    QString quality; // link quality, e.g. "70/70"
};

WirelessStatus parseIwconfig(const QByteArray &output);

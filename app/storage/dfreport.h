// Reading the report of "df <node>".
#pragma once

#include <QByteArrayView>
#include <QString>

struct DfReport
{
    bool valid = false;     // a complete data line was found
    QString fileSystem;     // first field of the data line
    qint64 total = 0;       // 1K blocks
    qint64 used = 0;
    qint64 available = 0;
    QString mountDir;       // the rest of the data line after the use percentage
};

// Skips the header; the data line may be wrapped after a long file-system name,
// and the mount directory may contain blanks.
DfReport parseDfReport(QByteArrayView report);

// df answers for the file system holding the node itself when the device is not
// mounted (for example "udev ... /dev"); such a report names no mount directory
// of the device. Neither does one whose directory is not an absolute path.
bool reportsDeviceMounted(const DfReport &report, const QString &node);

// ./ip2.txt: the last address settings, as typed.
#pragma once

#include <QByteArray>
#include <QString>

struct AddressSettings
{
    QString ip, mask, gateway, dns, subDns;
};

namespace AddressRecord {

QByteArray format(const AddressSettings &settings);
// Replaces the file through a temporary file in the same directory; on failure the
// old file stays as it was and error holds the reason.
bool write(const QString &path, const AddressSettings &settings, QString *error);

} // namespace AddressRecord

/*
 * Saves the five address fields as "key=value" lines, each ended by a line feed; nothing is
 * checked or escaped, so the texts land in the file as given.
 */
#include "addressrecord.h"

#include <QSaveFile>

namespace AddressRecord {

QByteArray format(const AddressSettings &s)
{
    return "IP=" + s.ip.toUtf8() + "\nMask=" + s.mask.toUtf8() + "\nGateway=" + s.gateway.toUtf8()
           + "\nDefault DNS=" + s.dns.toUtf8() + "\nSub DNS=" + s.subDns.toUtf8() + '\n';
}

bool write(const QString &path, const AddressSettings &settings, QString *error)
{
    QSaveFile file(path);
    // The chain stops at the first failure, so commit() puts the new file in place only after a
    // complete write.
    if (!file.open(QIODevice::WriteOnly) || file.write(format(settings)) < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace AddressRecord

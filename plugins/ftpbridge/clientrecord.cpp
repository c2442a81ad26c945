/*
 * Converts the last connection and the recent addresses to lines of key and value, and back.
 * Parsing skips lines with an unknown key, and a repeated address or user line replaces the
 * earlier one. Saving replaces the whole file, so an update has to go through read(), remember()
 * and write() in that order to keep the older addresses.
 */
#include "clientrecord.h"

#include <QFile>
#include <QSaveFile>

namespace {
const QByteArray kAddressKey = "Connect IP=";
const QByteArray kUserKey = "Client ID=";
const QByteArray kRecentKey = "Recent IP=";

// A value fit for one line of the record.
QString oneLine(const QString &text)
{
    // A line break inside a value would end its line early, and the rest could be parsed as
    // another key.
    QString line = text;
    line.remove(u'\r');
    line.remove(u'\n');
    return line;
}
} // namespace

ClientRecord ClientRecord::parse(const QByteArray &text)
{
    ClientRecord record;
    for (const QByteArray &raw : text.split('\n')) {
        // Accepts files with CRLF line ends, whose CR would otherwise become part of the value.
        const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        if (line.startsWith(kAddressKey))
            record.address = QString::fromLatin1(line.mid(kAddressKey.size()));
        else if (line.startsWith(kUserKey))
            record.user = QString::fromLatin1(line.mid(kUserKey.size()));
        else if (line.startsWith(kRecentKey)) {
            // The list's rules are enforced on input too: blanks and repeats are skipped, and
            // after five addresses the later, older ones are ignored.
            const QString recent = QString::fromLatin1(line.mid(kRecentKey.size())).trimmed();
            if (!recent.isEmpty() && !record.recentAddresses.contains(recent)
                && record.recentAddresses.size() < kRecentAddresses)
                record.recentAddresses << recent;
        }
    }
    // A record from before the recent addresses were kept still offers its address.
    if (record.recentAddresses.isEmpty() && !record.address.trimmed().isEmpty())
        record.recentAddresses << record.address.trimmed();
    return record;
}

ClientRecord ClientRecord::read(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reads at most 64 KiB, which bounds the memory an oversized file can take.
    return parse(file.read(64 * 1024));
}

QByteArray ClientRecord::serialize() const
{
    QByteArray text = kAddressKey + oneLine(address).toLatin1() + '\n';
    text += kUserKey + oneLine(user).toLatin1() + '\n';
    for (const QString &recent : recentAddresses)
        text += kRecentKey + oneLine(recent).toLatin1() + '\n';
    return text;
}

bool ClientRecord::write(const QString &fileName, QString *error) const
{
    QSaveFile file(fileName);
    // The steps stop at the first failure; without a successful commit() the target file is not
    // replaced.
    if (!file.open(QIODevice::WriteOnly) || file.write(serialize()) < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void ClientRecord::remember(const QString &newAddress, const QString &newUser)
{
    address = oneLine(newAddress);
    user = oneLine(newUser);
    const QString trimmed = address.trimmed();
    // A blank address still replaces the last one above, but does not enter the recent list.
    if (trimmed.isEmpty())
        return;
    // Removing before prepending moves a known address to the front: A, B, C becomes B, A, C after
    // B is used.
    recentAddresses.removeAll(trimmed);
    recentAddresses.prepend(trimmed);
    while (recentAddresses.size() > kRecentAddresses)
        recentAddresses.removeLast();
}

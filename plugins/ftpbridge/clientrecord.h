// The record of the client page's last connections, "./ClientID.txt": the last address
// and user ID, then the few addresses used before, newest first. Never the password.
//
//   Connect IP=192.168.0.20:2121
//   Client ID=bob
//   Recent IP=192.168.0.20:2121
//   Recent IP=192.168.0.7
#pragma once

#include <QString>
#include <QStringList>

struct ClientRecord
{
    static constexpr int kRecentAddresses = 5;

    QString address;
    QString user;
    QStringList recentAddresses;   // newest first, no repeats, at most kRecentAddresses

    // An absent or unreadable file gives an empty record.
    static ClientRecord read(const QString &fileName);
    static ClientRecord parse(const QByteArray &text);
    QByteArray serialize() const;
    // Written beside the file and renamed over it: a failure leaves the old record.
    bool write(const QString &fileName, QString *error = nullptr) const;

    // The connection just made becomes the last one and the newest recent address.
    void remember(const QString &newAddress, const QString &newUser);
};

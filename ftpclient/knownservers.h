// Trust on first use for TLS servers: the SHA-256 fingerprint of each server's certificate,
// one line "host:port FINGERPRINT" per server in a small file. The first connection to a
// server stores its fingerprint; later ones must show the same.
#pragma once

#include <QByteArray>
#include <QString>

namespace oruftp {

class KnownServers {
public:
    // Default file of every session: beside the connection record ./ClientID.txt.
    static constexpr const char *kDefaultFile = "./KnownServers.txt";

    // The file new sessions use (kDefaultFile unless changed); any thread.
    static void setDefaultFile(const QString &fileName);
    static QString defaultFile();

    explicit KnownServers(QString fileName) : m_fileName(std::move(fileName)) {}

    enum class Verdict { Known, FirstUse, Changed, Unsaved };
    struct Check {
        Verdict verdict = Verdict::Known;
        QByteArray stored;  // the remembered fingerprint (Changed)
        QString error;      // why it could not be stored (Unsaved)
    };
    // Compares the fingerprint with the remembered one of hostPort and remembers it when
    // there is none (written atomically: temporary file, flush, rename).
    Check check(const QByteArray &hostPort, const QByteArray &fingerprint) const;
    // The remembered fingerprint, empty when none.
    QByteArray lookup(const QByteArray &hostPort) const;

    // Pure helpers of the file format.
    static QByteArray lookupIn(const QByteArray &text, const QByteArray &hostPort);
    static QByteArray withEntry(const QByteArray &text, const QByteArray &hostPort, const QByteArray &fingerprint);

private:
    QString m_fileName;
};

} // namespace oruftp

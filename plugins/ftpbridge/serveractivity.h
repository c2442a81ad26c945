// The operator's view of the server's log: who connected from where, who logged in or
// failed to, and which files were downloaded, uploaded, deleted or renamed, with their
// size where the server's replies give one. Fed the raw log entries in order (their
// lines are commands, replies to the last command, and the server's own notices), it
// keeps what a later line completes: the transfer that a later "226" ends, the name
// that RNTO renames.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

namespace ftpbridge {

class ServerActivity
{
public:
    // The operator's lines for one raw entry (often none).
    QStringList take(const QString &entry);

    // "512 B", "3.4 KB", "1.2 MB", "2.0 GB".
    static QString sizeText(qint64 bytes);

private:
    enum class Kind { Listing, Download, Upload };
    struct OpenTransfer
    {
        Kind kind;
        QString name;
        qint64 size = -1;
    };

    std::optional<QString> takeNotice(const QString &line);
    QString takeReply(int code, const QString &line);
    QString endTransfer(bool ok);

    QHash<QString, QString> m_addressOfSession;   // "1" -> "192.168.0.5"
    QString m_command;                            // the last command and its argument
    QString m_argument;
    QString m_pendingUser;                        // the last USER, until its PASS is answered
    QString m_renameFrom;
    std::deque<OpenTransfer> m_open;              // data transfers in the order they began
    // Ends that came before the command that began them (the transfer thread can log its
    // final reply before the command's own entry is written): true for a success.
    std::deque<bool> m_earlyEnds;
};

} // namespace ftpbridge

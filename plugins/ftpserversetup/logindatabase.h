// The FTP server's login database, userinfo.ini: one account line, the shared
// folder and the two switches. No widgets here, so the page and the tests share it.
#pragma once

#include "operatortext.h"

#include <QByteArray>
#include <QString>

// What the settings page writes and reads back.
struct LoginRecord
{
    QString user;
    QByteArray passwordHash; // crypt string as stored; empty when there is no account
    QString folderName;
    QString folderPath;
    bool anonymous = false;
    bool autoStart = false;

    bool operator==(const LoginRecord &) const = default;
};

namespace LoginDatabase {

// Why a record may not be written; the reader splits the account line at white
// space and the file at line ends, so such characters would corrupt it.
enum class Refusal {
    None,
    AccountCharacters, // white space or a control character in user ID or password
    FolderCharacters,  // a line end or NUL in the folder name or path
};

struct WriteResult
{
    bool ok = false;
    OperatorText error;      // the operator's text when !ok
    bool openFailed = false; // the file could not be written (the page logs "Couldn't Open")
};

// The directory the server reads: ORUFTP_CONFIG_DIR when set, else /etc/oruftpserver/.
QString directory();
QString filePath(const QString &directory);

Refusal check(const QString &user, const QString &password, const QString &folderName,
              const QString &folderPath);

// A SHA-512 crypt string ("$6$" and a fresh 16-character salt); empty on failure.
QByteArray hashPassword(const QByteArray &password);
bool verifyPassword(const QByteArray &password, const QByteArray &hash);

// The lines of the file, each ended by a line feed: the account, the folder's name
// and path (both left out when there is no folder), the two switches.
QByteArray format(const LoginRecord &record);
// Reads what format() writes; tolerates hand-written files and missing lines.
LoginRecord parse(const QByteArray &content);

// Replaces <directory>/userinfo.ini as a whole: a temporary file in the same
// directory, mode 0600, synced, then renamed over the old one. On failure the old
// file is untouched and no temporary file is left behind.
WriteResult write(const QString &directory, const LoginRecord &record);

} // namespace LoginDatabase

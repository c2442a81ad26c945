// The server settings the FTP server settings page sets in oruftpserver.conf: the
// port, the size of the session table, the encryption and the passive port range.
// No widgets here, so the page and the tests share it. Read with the server's own
// reader; written whole through a temporary file, keeping every line the page does
// not set (a hand-written SERVERROOT, time-outs, comments) as it is.
#pragma once

#include "operatortext.h"

#include <QByteArray>
#include <QString>

struct ServerSettings
{
    enum class Encryption { Off, Allowed, Required };

    int port = 21;
    int tableSize = 5;
    Encryption encryption = Encryption::Allowed;
    int passiveFirst = 1025;
    int passiveLast = 32767;

    bool operator==(const ServerSettings &) const = default;

    // What the server uses when the file is missing or does not set a keyword.
    static ServerSettings defaults();
};

namespace ServerConfigFile {

struct WriteResult
{
    bool ok = false;
    OperatorText error; // the operator's text when !ok
};

QString filePath(const QString &directory);

// The settings the text gives (defaults for what it does not set).
ServerSettings parse(const QByteArray &text);
// The text to write: `existing` with the page's keywords replaced (or added); a fresh
// file with every setting written out when `existing` is empty.
QByteArray merge(const QByteArray &existing, const ServerSettings &settings);

// Why the settings cannot be used, in the operator's words; empty when they can.
QString check(const ServerSettings &settings);
// Whether a program already listens on `port` (tried as the server binds it).
bool portInUse(int port);
// Whether a socket of this process listens on `port` (the appliance's own FTP server
// runs in the same program). Reads /proc.
bool portHeldByThisProcess(int port);

// Replaces <directory>/oruftpserver.conf as a whole: a temporary file beside it,
// synced, renamed over the old one. On failure the old file is untouched.
WriteResult write(const QString &directory, const ServerSettings &settings);

// The word the file holds for an encryption choice (keyword TLS) and the page's words.
QByteArray tlsKeywordValue(ServerSettings::Encryption encryption);
QString encryptionName(ServerSettings::Encryption encryption);     // "끔", "허용", "필수"
QString encryptionMeaning(ServerSettings::Encryption encryption);  // one line for clients

// The server's certificate: its SHA-256 fingerprint ("AB:CD:..."), made first when
// `make` is set and there is none yet. Empty with a reason in `error` otherwise.
QString certificateFingerprint(const QString &directory, bool make, OperatorText *error);
// The same certificate's SHA-1 fingerprint ("AB:CD:...", 20 bytes): the form lftp prints
// and pins (`set ssl:verify-certificate/FINGERPRINT no`). Empty with a reason in `error`
// when the certificate is missing or cannot be read. Reads the disk.
QString certificateSha1Fingerprint(const QString &directory, OperatorText *error);

} // namespace ServerConfigFile

// Server configuration (oruftpserver.conf) and login database (userinfo.ini).
#pragma once

#include "tls.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oruftpd {

// Messages the readers print, in order; the caller decides where they go.
using Messages = std::vector<std::string>;

// Settings of oruftpserver.conf as the file gives them. The effective values the
// server uses (port, table size, time-outs) come from the accessors below.
struct Conf {
    std::string sIniFileName;
    std::string s_ServerRoot;
    int sMaxUsers = 0;
    long sServerPort = 0;
    int sLoginTimeOut = 0;
    int sIdleTimeOut = 0;
    int sDaemonMode = 1;
    std::string sMotdFile;
    std::string sByeMsgFile;
    std::string sBanMessage;
    int sRealChangeRoot = 1;
    int sTransferTimeOut = 240;
    int sLoginInfoCount = 0;
    int sBanCount = 0;
    int sMaxPreLogin = 0;             // MAXPRELOGIN: sessions one address may hold before login
    int sPassiveFirst = 1025;   // PASSIVE-PORTS first-last: ports PASV and EPSV offer
    int sPassiveLast = 32767;   // below the usual range the kernel gives outgoing connections
    TlsMode sTlsMode = TlsMode::Allowed;   // TLS: OFF, ALLOWED or REQUIRED
    bool sTlsRequireReuse = true;          // TLS-SESSION-REUSE: REQUIRED or OPTIONAL
    bool sMissing = false;                 // there was no file: these are the defaults

    // Reads <dir>/oruftpserver.conf: 0 read to its end, or no such file (the defaults,
    // sMissing set); -1 unreadable or a value refused.
    int Readini(const std::string &dir, Messages &out);
    // The same over the file's text (also the fuzzers' entry point).
    int parse(std::string_view text, Messages &out);

    static int Optindex(std::string_view keyword);

    // Effective values: absent or 0 options fall back to working defaults.
    uint16_t listenPort() const;      // PORT 1-65535, else 21
    int maxUsers() const;             // MAXUSERS 1-100, else 5
    int loginTimeout() const;         // seconds, 60 when 0
    int idleTimeout() const;          // seconds, 300 when 0
    int maxPreLogin() const;          // MAXPRELOGIN 1-100, else half the table (rounded up)
    int passiveFirst() const { return sPassiveFirst; }
    int passiveLast() const { return sPassiveLast; }
    // Directory every session is confined below ("" when none).
    std::string confinementRoot() const;
};

// The one account of userinfo.ini plus the keywords the settings page writes.
struct LoginInfo {
    std::string s_username = "NULL";
    std::string s_passwd = "NULL";
    std::string s_root = "NULL";
    int s_maxlogins = 0;
    int s_perm = 0;
    std::string s_fileName;     // FileName=: display name of the shared folder
    std::string s_filePath;     // FilePath=: the shared folder
    bool s_anonymous = false;   // Anonymous=1 enables anonymous logins
    bool s_autoStart = false;   // AutoStart=1: read and kept for the settings page
    bool s_hasAccount = false;  // a complete user= line was read: without one, no account

    // Reads <dir>/userinfo.ini: 0 read, -1 missing.
    int m_ReadUserInfo(const std::string &dir, bool verbose, Messages &out);
    // The same over the file's text (also the fuzzers' entry point).
    int parse(std::string_view text, bool verbose, Messages &out);

    static int m_Optindex(std::string_view keyword);
    int m_Add_User(std::string_view line, bool verbose, Messages &out);
    void setpermissions(std::string_view letters);
};

// Permission bits of the account's letters.
enum Perm : int {
    PermDownload = 0x01,
    PermUpload = 0x02,
    PermOverwrite = 0x04,
    PermMultiple = 0x08,
    PermErase = 0x10,
    PermAll = 0xFFFF,
};

// Bits of "DUOMEA" letters; 0 for empty text, -1 for any other character.
int translatepermissions(std::string_view letters);

// The configuration directory: $ORUFTP_CONFIG_DIR or /etc/oruftpserver.
std::string defaultConfigDir();

} // namespace oruftpd

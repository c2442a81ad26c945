#include "usercommand.h"

#include <iterator>

namespace oruftpd {

namespace {

constexpr std::string_view kWords[] = {
    "SYST", "QUIT", "TYPE", "PORT", "LIST", "CWD", "PWD", "RETR", "USER", "PASS", "REST",
    "SIZE", "MDTM", "STOR", "CDUP", "NOOP", "GET", "NLST", "PASV", "ABOR", "MKD", "RMD",
    "DELE", "RNFR", "RNTO", "APPE", "STOU",
};
static_assert(std::size(kWords) == static_cast<size_t>(Cmd::Unknown));

constexpr std::string_view kReplies[] = {
    "150 Opening data channel for directory list\r\n",
    "501 Error in parameters.\r\n",
    "226 Transfer complete.\r\n",
    "221 Bye.\r\n",
    "425 Can't open passive connection.\r\n",
    "428 Server shutdown.\r\n",
    "429 Server restart.\r\n",
    "530 Server is busy, sorry.\r\n",
    "220 Welcome to Oru-FTPd server.\r\n",
    "331 login ok.\r\n",
    "531 Anonymous access denied.\r\n",
    "532 Login incorrect.\r\n",
    "533 No multiple logins allowed.\r\n",
    "534 Home directory not found.\r\n",
    "422 Too busy to play with you.\r\n",
    "423 Connection timed out.\r\n",
    "215 UNIX Type: L8 (Linux).\r\n",
    "500 Unknown type.\r\n",
    "502 Illegal PORT request.\r\n",
    "200 PORT command successful.\r\n",
    "250 CWD command successful.\r\n",
    "553 Permission denied.\r\n",
    "350 Resume request successful.\r\n",
    "451 Transmition error occured.\r\n",
    "209 Received break, bye.\r\n",
    "503 Command not understood.\r\n",
    "227 Abort successful.\r\n",
    "591 Data transmition stopped by admin.\r\n",
    "491 Download in progress.\r\n",
    "257 MKD command successful.\r\n",
    "258 RMD command successful.\r\n",
    // 250, not 259: ftplib and other RFC 959 clients take only 250 for a done DELE.
    "250 File successfully deleted.\r\n",
    "540 User banned.\r\n",
    "540 User banned.\r\n",
    "550 not a file.\r\n",
    "250 Rename successful.\r\n",
    "530 Home folder not available.\r\n",
    "550 Not a directory.\r\n",
    // RFC 3659's code for a restart offset the file does not reach.
    "554 Invalid REST parameter.\r\n",
    "450 File busy, try again later.\r\n",
    "421 Too many connections from your address.\r\n",
    "421 Too many failed logins, try again later.\r\n",
};

} // namespace

Cmd UserCommand::lookup(std::string_view upperVerb)
{
    for (size_t i = 0; i < std::size(kWords); ++i) {
        if (kWords[i] == upperVerb)
            return static_cast<Cmd>(i);
    }
    return Cmd::Unknown;
}

std::string_view UserCommand::word(Cmd cmd)
{
    const auto i = static_cast<size_t>(cmd);
    return i < std::size(kWords) ? kWords[i] : std::string_view();
}

std::string_view UserCommand::reply(Reply reply)
{
    const auto i = static_cast<size_t>(reply);
    return i < std::size(kReplies) ? kReplies[i] : std::string_view();
}

} // namespace oruftpd

/*
 * Turns command words into Cmd values and Reply ids into the exact text sent on the control
 * connection. Two constant tables do the work, and an enum value is the index into its table, so
 * going from a value to its text is a bounds-checked array access and only finding a verb needs a
 * search. Checks at build time tie the tables to the enums in the header. Replies with variable
 * parts go through format, which fetches the template with reply and fills it in. Everything is
 * static and nothing is modified after the build, so the functions keep no state and can be called
 * from several threads at once.
 */
#include "usercommand.h"

#include <cerrno>
#include <iterator>

namespace oruftpd {

namespace {

// The position of a word is its Cmd value: "RETR" is at index 7 and Cmd::RETR is 7. A new word has
// to go to the same place here and in the enum, since the check below compares the number of words
// and not their order.
constexpr std::string_view kWords[] = {
    "SYST", "QUIT", "TYPE", "PORT", "LIST", "CWD", "PWD", "RETR", "USER", "PASS", "REST",
    "SIZE", "MDTM", "STOR", "CDUP", "NOOP", "GET", "NLST", "PASV", "ABOR", "MKD", "RMD",
    "DELE", "RNFR", "RNTO", "APPE", "STOU", "FEAT", "OPTS", "MLSD", "MLST", "MFMT", "EPSV", "EPRT",
    "HASH", "AUTH", "PBSZ", "PROT", "SITE",
    "XPWD", "XCWD", "XCUP", "XMKD", "XRMD", "STRU", "MODE", "ALLO", "ACCT", "HELP", "STAT",
};
// Unknown is the last enumerator, so its value is the number of real commands. A word added on one
// side only stops the build.
static_assert(std::size(kWords) == static_cast<size_t>(Cmd::Unknown));

// Each text carries its own line end, so a caller sends it as it is. In Features, Help, SiteHelp
// and Status the closing line follows "%s" directly: the argument has to be whole lines that each
// end in CRLF, or the closing code would be glued to the last of them. An empty argument leaves
// just the first and the closing line.
constexpr ReplyText kReplies[] = {
    {Reply::ListOpening, "150 Opening data channel for directory list\r\n"},
    {Reply::BadParams, "501 Error in parameters.\r\n"},
    {Reply::TransferComplete, "226 Transfer complete.\r\n"},
    {Reply::Bye, "221 Bye.\r\n"},
    {Reply::NoPassive, "425 Can't open passive connection.\r\n"},
    {Reply::Shutdown, "428 Server shutdown.\r\n"},
    {Reply::Restart, "429 Server restart.\r\n"},
    {Reply::Busy, "530 Server is busy, sorry.\r\n"},
    {Reply::Welcome, "220 Welcome to Oru-FTPd server.\r\n"},
    {Reply::LoginOk, "331 login ok.\r\n"},
    {Reply::AnonDenied, "531 Anonymous access denied.\r\n"},
    {Reply::LoginIncorrect, "532 Login incorrect.\r\n"},
    {Reply::NoMultiple, "533 No multiple logins allowed.\r\n"},
    {Reply::NoHome, "534 Home directory not found.\r\n"},
    {Reply::TooBusy, "422 Too busy to play with you.\r\n"},
    {Reply::TimedOut, "423 Connection timed out.\r\n"},
    {Reply::Syst, "215 UNIX Type: L8 (Linux).\r\n"},
    {Reply::UnknownType, "504 Unknown type.\r\n"},
    {Reply::IllegalPort, "502 Illegal PORT request.\r\n"},
    {Reply::PortOk, "200 PORT command successful.\r\n"},
    {Reply::CwdOk, "250 CWD command successful.\r\n"},
    {Reply::PermissionDenied, "553 Permission denied.\r\n"},
    {Reply::ResumeOk, "350 Resume request successful.\r\n"},
    {Reply::TransmitError, "451 Transmition error occured.\r\n"},
    {Reply::Break, "209 Received break, bye.\r\n"},
    // 500, as RFC 959 has it for a word the server does not know; 503 is a bad sequence.
    {Reply::NotUnderstood, "500 Command not understood.\r\n"},
    // ABOR's own reply once a running transfer was stopped (RFC 959: 426, then 226).
    {Reply::AbortOk, "226 Abort successful.\r\n"},
    {Reply::StoppedByAdmin, "591 Data transmition stopped by admin.\r\n"},
    {Reply::InProgress, "491 Download in progress.\r\n"},
    {Reply::MkdOk, "257 MKD command successful.\r\n"},
    // 250, not 258: a removed folder is a completed file action (rclone fails on 258).
    {Reply::RmdOk, "250 RMD command successful.\r\n"},
    // 250, not 259: ftplib and other RFC 959 clients take only 250 for a done DELE.
    {Reply::Deleted, "250 File successfully deleted.\r\n"},
    {Reply::Banned, "540 User banned.\r\n"},
    {Reply::Banned2, "540 User banned.\r\n"},
    {Reply::NotAFile, "550 not a file.\r\n"},
    {Reply::RenameOk, "250 Rename successful.\r\n"},
    {Reply::TypeSet, "200 Type set to %s.\r\n"},
    {Reply::CurrentDir, "257 \"%s\" is current directory.\r\n"},
    {Reply::NoSuchDir, "550 %s: No such directory.\r\n"},
    {Reply::Ok, "200 OK.\r\n"},
    {Reply::FileStatus, "213 %s\r\n"},
    {Reply::LoggedIn, "230 User %s logged in.\r\n"},
    {Reply::PassiveMode, "227 Entering Passive Mode (%s)\r\n"},
    {Reply::RetrOpening, "150 Opening BINARY mode data connection for '%s' (%s bytes).\r\n"},
    {Reply::StorOpening, "150 FILE: %s\r\n"},
    {Reply::ByeLine, "221- %s\r\n"},
    {Reply::HttpDenied,
     "<HTML><HEAD><TITLE>HTTP-access denied</TITLE></HEAD><BODY><H1>HTTP-access denied.</H1><HR>"
     "This is <B>NOT</B> a http-server. Try using \"ftp://'user':'passwd'@'url'/\".</BODY></HTML>\r\n"},
    {Reply::Features, "211-Features:\r\n%s211 End\r\n"},
    {Reply::Utf8On, "200 Always in UTF8 mode.\r\n"},
    {Reply::OptionRefused, "501 Option not understood.\r\n"},
    {Reply::OptionSet, "200 %s\r\n"},
    {Reply::NoSuchFile, "550 No such file or directory.\r\n"},
    {Reply::FileExists, "550 File exists.\r\n"},
    {Reply::MlstEntry, "250-Listing %s\r\n %s\r\n250 End\r\n"},
    {Reply::TimeSet, "213 File modification time set.\r\n"},
    {Reply::ExtendedPassive, "229 Entering Extended Passive Mode (|||%s|)\r\n"},
    {Reply::EpsvAllOk, "200 EPSV ALL ok.\r\n"},
    {Reply::EprtOk, "200 EPRT command successful.\r\n"},
    {Reply::IllegalEprt, "502 Illegal EPRT request.\r\n"},
    {Reply::EprtProtocol, "522 Network protocol not supported, use (1,2)\r\n"},
    {Reply::EpsvAllInForce, "503 Only EPSV after EPSV ALL.\r\n"},
    {Reply::HashResult, "213 %s %s-%s %s %s\r\n"},
    {Reply::HomeUnavailable, "530 Home folder not available.\r\n"},
    {Reply::NotADirectory, "550 Not a directory.\r\n"},
    // RFC 3659's code for a restart offset the file does not reach.
    {Reply::BadRestOffset, "554 Invalid REST parameter.\r\n"},
    {Reply::FileBusy, "450 File busy, try again later.\r\n"},
    {Reply::TooManyFromAddress, "421 Too many connections from your address.\r\n"},
    {Reply::LoginsBlocked, "421 Too many failed logins, try again later.\r\n"},
    {Reply::AuthOk, "234 AUTH TLS successful.\r\n"},
    {Reply::AuthUnsupported, "504 AUTH %s is not supported: use AUTH TLS.\r\n"},
    {Reply::TlsAlreadyOn, "503 TLS is already on for this connection.\r\n"},
    {Reply::TlsUnavailable, "431 TLS is not available: the server has no usable certificate.\r\n"},
    {Reply::AuthDuringTransfer, "503 Wait until the transfer has ended, then send AUTH TLS.\r\n"},
    {Reply::PbszNeedsTls, "503 PBSZ needs a TLS connection: send AUTH TLS first.\r\n"},
    {Reply::PbszOk, "200 PBSZ=0\r\n"},
    {Reply::ProtNeedsTls, "503 PROT needs a TLS connection: send AUTH TLS first.\r\n"},
    {Reply::ProtPrivate, "200 Protection level set to Private.\r\n"},
    {Reply::ProtClear, "200 Protection level set to Clear.\r\n"},
    {Reply::ProtClearRefused, "534 Data connections must be protected on this server: use PROT P.\r\n"},
    {Reply::ProtUnsupported, "536 PROT %s is not supported: use PROT P or PROT C.\r\n"},
    {Reply::ProtUnknown, "504 Unknown protection level %s.\r\n"},
    {Reply::TlsRequired, "530 This server requires TLS: send AUTH TLS before USER.\r\n"},
    {Reply::DataNeedsProt, "521 Data connections must be protected on this server: send PROT P first.\r\n"},
    {Reply::DataTlsFailed, "425 TLS handshake on the data connection failed.\r\n"},
    {Reply::DataTlsNotReused, "522 The data connection must resume the TLS session of the control connection.\r\n"},
    {Reply::BadSequence, "503 Bad sequence of commands.\r\n"},
    {Reply::AbortIdle, "225 No transfer to abort.\r\n"},
    {Reply::TransferAborted, "426 Connection closed; transfer aborted.\r\n"},
    {Reply::StructureSet, "200 Structure set to F.\r\n"},
    {Reply::ModeSet, "200 Mode set to S.\r\n"},
    {Reply::ParamNotImplemented, "504 Command not implemented for that parameter.\r\n"},
    {Reply::AlloOk, "202 No storage allocation necessary.\r\n"},
    {Reply::AcctOk, "202 No account needed.\r\n"},
    {Reply::Help, "214-The following commands are recognized:\r\n%s214 Help OK.\r\n"},
    {Reply::HelpWord, "214 Syntax: %s\r\n"},
    {Reply::HelpUnknown, "501 Unknown command %s.\r\n"},
    {Reply::SiteHelp, "214-The following SITE commands are recognized:\r\n%s214 Help OK.\r\n"},
    {Reply::Status, "211-FTP server status:\r\n%s211 End of status.\r\n"},
    {Reply::StatusOpening, "213-Status of %s:\r\n"},
    {Reply::StatusEnd, "213 End of status.\r\n"},
    {Reply::ChmodOk, "200 SITE CHMOD command successful.\r\n"},
    {Reply::NotLoggedIn, "530 Log in with USER and PASS first.\r\n"},
    {Reply::DigestsBusy, "450 Too many digests being computed, try again later.\r\n"},
};

// Each entry sits at the position of its own enum value: the enum and the table
// cannot drift apart without the build failing.
constexpr bool repliesInOrder()
{
    // Visits the rows that exist, so a row missing at the end goes unnoticed here; the size check
    // below catches that.
    for (size_t i = 0; i < std::size(kReplies); ++i) {
        // An empty text is refused because reply() returns an empty view for an id outside the
        // table, and a caller could not tell the two apart.
        if (static_cast<size_t>(kReplies[i].id) != i || kReplies[i].text.empty())
            return false;
    }
    return true;
}
// Count is the last enumerator, so replyCount is the number of replies. It is also the length
// callers of replies() rely on.
static_assert(std::size(kReplies) == UserCommand::replyCount);
static_assert(repliesInOrder());

} // namespace

// Compares exactly, case included: the caller has to upper-case the verb first, as "list" would
// give Unknown. An empty verb gives Unknown too.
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
    // Cmd::Unknown equals the table size, so it fails the range test and gives an empty view.
    // Other results point into the constant table and stay valid for the whole run.
    const auto i = static_cast<size_t>(cmd);
    return i < std::size(kWords) ? kWords[i] : std::string_view();
}

// Reply::Count and anything above it give an empty view instead of reading past the table.
std::string_view UserCommand::reply(Reply reply)
{
    const auto i = static_cast<size_t>(reply);
    return i < std::size(kReplies) ? kReplies[i].text : std::string_view();
}

// Copies the template piece by piece. For TypeSet with "I", the mark is found at 16, "200 Type set
// to " and "I" are appended, pos becomes 18, and the next search finds nothing, so the rest is
// copied and the loop ends. An id outside the table gives an empty string.
std::string UserCommand::format(Reply id, std::initializer_list<std::string_view> args)
{
    const std::string_view text = reply(id);
    std::string out;
    // The 64 is only room for the arguments; longer ones make the string grow.
    out.reserve(text.size() + 64);
    auto arg = args.begin();
    for (size_t pos = 0; pos < text.size();) {
        // The search runs over the template and never over the output, so a file name that
        // contains "%s" is copied as it stands and uses up no argument.
        const size_t mark = text.find("%s", pos);
        if (mark == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, mark - pos));
        // With the arguments used up the mark is still skipped, so "%s" never reaches the client.
        // Surplus arguments are ignored.
        if (arg != args.end())
            out.append(*arg++);
        pos = mark + 2;
    }
    return out;
}

// The bare pointer carries no length: callers iterate up to replyCount.
const ReplyText *UserCommand::replies() { return kReplies; }

// Meant for a walk that failed. A walk can also succeed and report that the entry does not exist;
// sendListing tests that separately and answers with the same NoSuchFile.
Reply UserCommand::walkRefusal(int error)
{
    switch (error) {
    case ENOENT: return Reply::NoSuchFile;
    case ENOTDIR: return Reply::NotADirectory;
    case EACCES: return Reply::PermissionDenied;
    // Also takes 0, so calling this without an error would still produce a refusal.
    default: return Reply::BadParams;
    }
}

} // namespace oruftpd

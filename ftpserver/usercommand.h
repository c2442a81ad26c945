// The command words and the reply table of the control connection.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace oruftpd {

enum class Cmd {
    SYST, QUIT, TYPE, PORT, LIST, CWD, PWD, RETR, USER, PASS, REST, SIZE, MDTM, STOR,
    CDUP, NOOP, GET, NLST, PASV, ABOR, MKD, RMD, DELE, RNFR, RNTO, APPE, STOU,
    FEAT, OPTS, MLSD, MLST, MFMT, EPSV, EPRT, HASH,
    AUTH, PBSZ, PROT, SITE,
    XPWD, XCWD, XCUP, XMKD, XRMD, STRU, MODE, ALLO, ACCT, HELP, STAT,
    Unknown,
};

// Every reply the server sends. The first 35 keep the numbers the operator's tools
// know them by; the texts with "%s" are filled in by UserCommand::format.
enum class Reply {
    ListOpening = 0, BadParams = 1, TransferComplete = 2, Bye = 3, NoPassive = 4,
    Shutdown = 5, Restart = 6, Busy = 7, Welcome = 8, LoginOk = 9, AnonDenied = 10,
    LoginIncorrect = 11, NoMultiple = 12, NoHome = 13, TooBusy = 14, TimedOut = 15,
    Syst = 16, UnknownType = 17, IllegalPort = 18, PortOk = 19, CwdOk = 20,
    PermissionDenied = 21, ResumeOk = 22, TransmitError = 23, Break = 24,
    NotUnderstood = 25, AbortOk = 26, StoppedByAdmin = 27, InProgress = 28, MkdOk = 29,
    RmdOk = 30, Deleted = 31, Banned = 32, Banned2 = 33, NotAFile = 34,
    RenameOk,
    TypeSet,          // "200 Type set to %s."
    CurrentDir,       // "257 "%s" is current directory."
    NoSuchDir,        // "550 %s: No such directory."
    Ok,
    FileStatus,       // "213 %s": SIZE, MDTM
    LoggedIn,         // "230 User %s logged in."
    PassiveMode,      // "227 Entering Passive Mode (%s)"
    RetrOpening,      // "150 ... for '%s' (%s bytes)."
    StorOpening,      // "150 FILE: %s"
    ByeLine,          // "221- %s": one line of the bye file
    HttpDenied,       // the page a web browser gets
    Features,         // "211-Features:" with one line per feature (%s), "211 End"
    Utf8On,
    OptionRefused,
    OptionSet,        // "200 %s": OPTS HASH, OPTS MLST
    NoSuchFile,       // "550 No such file or directory."
    FileExists,       // MKD of an existing entry
    MlstEntry,        // "250-Listing %s", the facts line (%s), "250 End"
    TimeSet,          // MDTM with a time
    ExtendedPassive,  // "229 Entering Extended Passive Mode (|||%s|)"
    EpsvAllOk,
    EprtOk,
    IllegalEprt,
    EprtProtocol,     // "522": address family not served
    EpsvAllInForce,   // PASV, PORT, EPRT after EPSV ALL
    HashResult,       // "213 %s %s-%s %s %s": algorithm, range, digest, name
    HomeUnavailable,  // PASS: the home folder is missing (fail closed)
    NotADirectory,    // "name/" of a file
    BadRestOffset,    // REST beyond the end of the file
    FileBusy,         // another upload writes the file
    TooManyFromAddress,   // pre-login sessions of one address
    LoginsBlocked,    // an address after repeated failed logins
    AuthOk,           // TLS (AUTH, PBSZ, PROT and what TLS=REQUIRED refuses)
    AuthUnsupported,  // "504 AUTH %s ..."
    TlsAlreadyOn,
    TlsUnavailable,
    AuthDuringTransfer,
    PbszNeedsTls,
    PbszOk,
    ProtNeedsTls,
    ProtPrivate,
    ProtClear,
    ProtClearRefused,
    ProtUnsupported,  // "536 PROT %s ..."
    ProtUnknown,      // "504 Unknown protection level %s."
    TlsRequired,      // USER or PASS before AUTH TLS
    DataNeedsProt,    // a transfer in the clear where TLS is required
    DataTlsFailed,
    DataTlsNotReused,
    BadSequence,      // RNTO without RNFR, USER or PASS once logged in
    AbortIdle,        // ABOR with no transfer to stop
    TransferAborted,  // the reply of a transfer ABOR stopped, before ABOR's own 226
    StructureSet,     // STRU F
    ModeSet,          // MODE S
    ParamNotImplemented,   // STRU, MODE and TYPE values not served
    AlloOk,
    AcctOk,
    Help,             // "214-..." with the words (%s), "214 Help OK."
    HelpWord,         // "214 Syntax: %s"
    HelpUnknown,
    SiteHelp,         // "214-..." with the SITE words (%s)
    Status,           // "211-FTP server status:" with the lines (%s)
    StatusOpening,    // "213-Status of %s:", then the listing lines
    StatusEnd,        // "213 End of status."
    ChmodOk,
    NotLoggedIn,
    DigestsBusy,      // HASH while every digest slot is taken
    Count,
};

struct ReplyText {
    Reply id;
    std::string_view text;
};

class UserCommand {
public:
    static Cmd lookup(std::string_view upperVerb);
    static std::string_view word(Cmd cmd);
    // The reply's text as the table holds it ("%s" unfilled).
    static std::string_view reply(Reply reply);
    // The reply's text with each "%s" replaced by the next argument (missing ones: "").
    static std::string format(Reply reply, std::initializer_list<std::string_view> args = {});
    // The whole table, in the order of the enum.
    static const ReplyText *replies();
    // The refusal for a name the walk below the root did not resolve (an errno):
    // missing or a file inside a path (550), unreadable (553); a name that leaves the
    // root, loops or is too long is a bad parameter (501).
    static Reply walkRefusal(int error);
    static constexpr size_t replyCount = static_cast<size_t>(Reply::Count);
};

} // namespace oruftpd

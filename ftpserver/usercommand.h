// The command table and the reply table of the control connection.
#pragma once

#include <string_view>

namespace oruftpd {

enum class Cmd {
    SYST, QUIT, TYPE, PORT, LIST, CWD, PWD, RETR, USER, PASS, REST, SIZE, MDTM, STOR,
    CDUP, NOOP, GET, NLST, PASV, ABOR, MKD, RMD, DELE, RNFR, RNTO, APPE, STOU,
    Unknown,
};

// Reply numbers; the text of each is UserCommand::reply().
enum class Reply {
    ListOpening = 0, BadParams = 1, TransferComplete = 2, Bye = 3, NoPassive = 4,
    Shutdown = 5, Restart = 6, Busy = 7, Welcome = 8, LoginOk = 9, AnonDenied = 10,
    LoginIncorrect = 11, NoMultiple = 12, NoHome = 13, TooBusy = 14, TimedOut = 15,
    Syst = 16, UnknownType = 17, IllegalPort = 18, PortOk = 19, CwdOk = 20,
    PermissionDenied = 21, ResumeOk = 22, TransmitError = 23, Break = 24,
    NotUnderstood = 25, AbortOk = 26, StoppedByAdmin = 27, InProgress = 28, MkdOk = 29,
    RmdOk = 30, Deleted = 31, Banned = 32, Banned2 = 33, NotAFile = 34,
    RenameOk = 35, HomeUnavailable = 36, NotADirectory = 37, BadRestOffset = 38,
    FileBusy = 39, TooManyFromAddress = 40, LoginsBlocked = 41,
};

class UserCommand {
public:
    static Cmd lookup(std::string_view upperVerb);
    static std::string_view word(Cmd cmd);
    static std::string_view reply(Reply reply);
};

} // namespace oruftpd

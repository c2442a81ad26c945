// The words RFC 959 asks of every server and older clients still send: STRU, MODE, ALLO,
// ACCT, HELP, STAT, and SITE CHMOD and SITE HELP.
#include "handler.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <vector>
#include <sys/stat.h>

namespace oruftpd {

namespace {

constexpr size_t kMaxArgument = 512;

// The SITE words served, as SITE HELP lists them.
constexpr std::string_view kSiteWords[] = {"CHMOD", "HELP", "UTIME"};

// "644" or "0755": the permission bits only. Set-user-ID, set-group-ID and sticky bits
// are never set from outside.
bool parseMode(std::string_view text, mode_t &mode)
{
    if (text.size() < 3 || text.size() > 4)
        return false;
    mode_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '7')
            return false;
        value = value * 8 + static_cast<mode_t>(c - '0');
    }
    if (value > 0777)
        return false;
    mode = value;
    return true;
}

} // namespace

void Handler::do_stru(int index, SessionRecord &, const std::string &arg, bool)
{
    if (arg.empty())
        s.user_return(index, Reply::BadParams);
    else
        s.user_return(index, upperAscii(arg) == "F" ? Reply::StructureSet : Reply::ParamNotImplemented);
}

void Handler::do_mode(int index, SessionRecord &, const std::string &arg, bool)
{
    if (arg.empty())
        s.user_return(index, Reply::BadParams);
    else
        s.user_return(index, upperAscii(arg) == "S" ? Reply::ModeSet : Reply::ParamNotImplemented);
}

// Files take the room they need: there is nothing to reserve.
void Handler::do_allo(int index, SessionRecord &, const std::string &, bool)
{
    s.user_return(index, Reply::AlloOk);
}

void Handler::do_acct(int index, SessionRecord &, const std::string &, bool)
{
    s.user_return(index, Reply::AcctOk);
}

std::string Handler::siteHelpLines()
{
    std::string text;
    for (const std::string_view word : kSiteWords) {
        text += ' ';
        text += word;
        text += "\r\n";
    }
    return text;
}

// HELP: the words served; HELP SITE (ncftp) the SITE words; HELP word whether it is served.
void Handler::do_help(int index, SessionRecord &, const std::string &arg, bool)
{
    const std::string word = upperAscii(arg);
    if (word.empty()) {
        s.user_return(index, Reply::Help, {helpLines()});
        return;
    }
    if (word == "SITE") {
        s.user_return(index, Reply::SiteHelp, {siteHelpLines()});
        return;
    }
    const Entry *e = entry(UserCommand::lookup(word));
    if (e && e->cmd != Cmd::GET)
        s.user_return(index, Reply::HelpWord, {word});
    else
        s.user_return(index, Reply::HelpUnknown, {cutArgument(arg)});
}

std::string Handler::cutArgument(const std::string &text) { return text.substr(0, kMaxArgument); }

// STAT: the session's state over the control connection; STAT name: the long listing
// of name, also over the control connection (no data connection).
void Handler::do_stat(int index, SessionRecord &u, const std::string &arg, bool)
{
    const bool loggedIn = u.state == LoginState::LoggedIn;
    if (!arg.empty()) {
        if (!loggedIn) {
            s.user_return(index, Reply::NotLoggedIn);
            return;
        }
        TransferJob job;
        job.kind = TransferJob::Kind::Stat;
        job.argument = cutArgument(arg);
        job.session = index + 1;
        job.cwd = u.cwd;
        job.owner = s.login.s_username;
        job.perm = u.perm;
        job.ctrl = u.ctrl;
        std::string logged;
        s.user_return_only(index, Transfer::runHere(std::move(job), logged));
        if (u.commandLogOpen)
            u.commandLog += logged;
        return;
    }
    std::string lines = " Connected from " + u.peer.host() + "\r\n";
    if (loggedIn)
        lines += " Logged in as " + u.login_name + "\r\n";
    else
        lines += u.state == LoginState::NameAccepted ? " Waiting for the password\r\n" : " Waiting for the user name\r\n";
    lines += " TYPE: BINARY; STRUcture: File; MODE: Stream\r\n";
    if (u.ctrl->tlsStarted())
        lines += u.prot_private ? " TLS on the control and the data connections\r\n"
                                : " TLS on the control connection, data connections in clear\r\n";
    else
        lines += " No TLS\r\n";
    if (u.transferRunning())
        lines += " A transfer is running\r\n";
    else if (u.pasv_fd >= 0)
        lines += " Passive port open\r\n";
    else
        lines += " No data connection\r\n";
    s.user_return(index, Reply::Status, {lines});
}

void Handler::siteHelp(int index, const std::string &word)
{
    if (word.empty()) {
        s.user_return(index, Reply::SiteHelp, {siteHelpLines()});
        return;
    }
    const std::string upper = upperAscii(word);
    for (const std::string_view known : kSiteWords) {
        if (known == upper) {
            s.user_return(index, Reply::HelpWord, {"SITE " + upper});
            return;
        }
    }
    s.user_return(index, Reply::HelpUnknown, {"SITE " + cutArgument(word)});
}

// SITE CHMOD mode name: the permission bits of a file or folder below the root; it
// changes the entry, so it takes the upload right (U). The root itself keeps its mode.
void Handler::siteChmod(int index, SessionRecord &u, const std::string &arg)
{
    const size_t blank = arg.find(' ');
    mode_t mode = 0;
    if (blank == std::string::npos || blank + 1 >= arg.size() || !parseMode(std::string_view(arg).substr(0, blank), mode)) {
        s.user_return(index, Reply::BadParams);
        return;
    }
    if (!(u.perm & PermUpload)) {
        s.user_return(index, Reply::PermissionDenied);
        return;
    }
    RootedEntry e;
    const int err = u.cwd.walk(cutArgument(arg.substr(blank + 1)), WalkMode::FollowLast, e);
    if (err != 0 || !e.exists) {
        s.user_return(index, err != 0 ? UserCommand::walkRefusal(err) : Reply::NoSuchFile);
        return;
    }
    if (!S_ISREG(e.st.st_mode) && !S_ISDIR(e.st.st_mode)) {
        s.user_return(index, Reply::NotAFile);
        return;
    }
    if (e.name.empty() && e.parent.isRoot()) {
        s.user_return(index, Reply::PermissionDenied);
        return;
    }
    // The entry the walk checked, held by a descriptor: a link put in its place since
    // is not followed, and the mode is changed on what was checked.
    const UniqueFd held = e.open(O_PATH);
    struct stat now {};
    if (!held || fstat(held.get(), &now) != 0 || now.st_ino != e.st.st_ino || now.st_dev != e.st.st_dev) {
        s.user_return(index, Reply::PermissionDenied);
        return;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(held.get());
    if (::chmod(self.c_str(), mode) != 0) {
        s.user_return(index, errno == EPERM || errno == EACCES || errno == EROFS ? Reply::PermissionDenied : Reply::BadParams);
        return;
    }
    s.user_return(index, Reply::ChmodOk);
}

} // namespace oruftpd

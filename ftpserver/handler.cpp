#include "handler.h"

#include "rootedpath.h"
#include "tlscommands.h"

#include <algorithm>
#include <arpa/inet.h>
#include <climits>
#include <fcntl.h>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <crypt.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace oruftpd {

namespace {

constexpr size_t kMaxArgument = 512;
constexpr size_t kMaxRestArgument = 32;
constexpr size_t kMaxCurDir = 1023;
constexpr size_t kMaxByeFile = 64 * 1024;
constexpr size_t kMaxByePiece = 1022;
constexpr size_t kReadChunk = 64 * 1024;

std::string cut(const std::string &text, size_t limit) { return text.substr(0, limit); }

// The command as the log shows it: a password only as one "*" per character.
std::string loggedCommand(const SplitCommand &cmd)
{
    if (!cmd.hasArg)
        return cmd.verb;
    if (cmd.verb == "PASS")
        return "PASS " + std::string(cmd.arg.size(), '*');
    return cmd.verb + " " + cmd.arg;
}

// Collects the replies of one command into the session's log entry; the entry goes
// into the log when the command is done (or the session ends during it).
class CommandLogScope {
public:
    CommandLogScope(ServerCore &core, SessionRecord &u, std::string command) : m_core(core), m_u(&u)
    {
        m_core.beginCommandLog(u, std::move(command));
    }
    ~CommandLogScope() { m_core.endCommandLog(m_u); }
    CommandLogScope(const CommandLogScope &) = delete;
    CommandLogScope &operator=(const CommandLogScope &) = delete;

private:
    ServerCore &m_core;
    SessionRecord *m_u;
};

bool isAnonymousName(const std::string &name)
{
    std::string lower = name;
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "a" || lower == "anonymous" || lower == "ftp";
}

// Constant-time comparison, so that the time of a refusal tells nothing.
bool sameText(const std::string &a, const std::string &b)
{
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool isDirectory(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// The handler of each command and the rules it follows.
const Handler::Entry Handler::kTable[] = {
    {Cmd::USER, &Handler::do_user, BeforeLogin},
    {Cmd::PASS, &Handler::do_pass, BeforeLogin},
    {Cmd::GET, &Handler::do_get, BeforeLogin},
    {Cmd::SYST, &Handler::do_syst, AfterLogin | ClearsRest},
    {Cmd::QUIT, &Handler::do_quit, AfterLogin},
    {Cmd::TYPE, &Handler::do_type, AfterLogin | ClearsRest},
    {Cmd::PORT, &Handler::do_port, AfterLogin | ClearsRest},
    {Cmd::LIST, &Handler::do_list, AfterLogin | ClearsRest},
    {Cmd::CWD, &Handler::do_chdir, AfterLogin | ClearsRest},
    {Cmd::PWD, &Handler::do_pwd, AfterLogin | ClearsRest},
    {Cmd::RETR, &Handler::do_retr, AfterLogin | UsesRest},
    {Cmd::REST, &Handler::do_rest, AfterLogin},
    {Cmd::SIZE, &Handler::do_size, AfterLogin | ClearsRest},
    {Cmd::MDTM, &Handler::do_mdtm, AfterLogin | ClearsRest},
    {Cmd::STOR, &Handler::do_stor, AfterLogin | UsesRest},
    {Cmd::CDUP, &Handler::do_cdup, AfterLogin | ClearsRest},
    {Cmd::NOOP, &Handler::do_noop, AfterLogin},
    {Cmd::NLST, &Handler::do_nlst, AfterLogin | ClearsRest},
    {Cmd::PASV, &Handler::do_pasv, AfterLogin},
    {Cmd::ABOR, &Handler::do_abor, AfterLogin},
    {Cmd::MKD, &Handler::do_mkdir, AfterLogin},
    {Cmd::RMD, &Handler::do_rmdir, AfterLogin},
    {Cmd::DELE, &Handler::do_dele, AfterLogin},
    {Cmd::RNFR, &Handler::do_rnfr, AfterLogin},
    {Cmd::RNTO, &Handler::do_rnto, AfterLogin | ClearsRest},
    {Cmd::APPE, &Handler::do_appe, AfterLogin | UsesRest},
    {Cmd::FEAT, &Handler::do_feat, BeforeLogin | AfterLogin},
    {Cmd::OPTS, &Handler::do_opts, BeforeLogin | AfterLogin},
    {Cmd::MLSD, &Handler::do_mlsd, AfterLogin | ProbedBeforeLogin | ClearsRest},
    {Cmd::MLST, &Handler::do_mlst, AfterLogin | ProbedBeforeLogin | ClearsRest},
    {Cmd::MFMT, &Handler::do_mfmt, AfterLogin | ProbedBeforeLogin | ClearsRest},
    {Cmd::EPSV, &Handler::do_epsv, AfterLogin | ProbedBeforeLogin},
    {Cmd::EPRT, &Handler::do_eprt, AfterLogin | ProbedBeforeLogin | ClearsRest},
    {Cmd::HASH, &Handler::do_hash, AfterLogin | ProbedBeforeLogin | ClearsRest},
    {Cmd::SITE, &Handler::do_site, AfterLogin | ProbedBeforeLogin | ClearsRest},
    {Cmd::AUTH, &Handler::do_auth, BeforeLogin | AfterLogin},
    {Cmd::PBSZ, &Handler::do_pbsz, BeforeLogin | AfterLogin},
    {Cmd::PROT, &Handler::do_prot, BeforeLogin | AfterLogin},
    // The older words of the same commands (Windows' ftp.exe sends them).
    {Cmd::XPWD, &Handler::do_pwd, AfterLogin | ProbedBeforeLogin | ClearsRest},
    {Cmd::XCWD, &Handler::do_chdir, AfterLogin | ProbedBeforeLogin | ClearsRest},
    {Cmd::XCUP, &Handler::do_cdup, AfterLogin | ProbedBeforeLogin | ClearsRest},
    {Cmd::XMKD, &Handler::do_mkdir, AfterLogin | ProbedBeforeLogin},
    {Cmd::XRMD, &Handler::do_rmdir, AfterLogin | ProbedBeforeLogin},
    // RFC 959's minimum: the one structure, mode and types there are.
    {Cmd::STRU, &Handler::do_stru, AfterLogin | ProbedBeforeLogin},
    {Cmd::MODE, &Handler::do_mode, AfterLogin | ProbedBeforeLogin},
    {Cmd::ALLO, &Handler::do_allo, AfterLogin | ProbedBeforeLogin},
    {Cmd::ACCT, &Handler::do_acct, AfterLogin | ProbedBeforeLogin},
    {Cmd::HELP, &Handler::do_help, BeforeLogin | AfterLogin},
    // STAT during a transfer tells the state; it leaves a pending REST alone.
    {Cmd::STAT, &Handler::do_stat, BeforeLogin | AfterLogin},
};

const Handler::Entry *Handler::entry(Cmd cmd)
{
    for (const Entry &e : kTable) {
        if (e.cmd == cmd)
            return &e;
    }
    return nullptr;
}

// The words HELP lists, in rows as RFC 959 servers show them.
std::string Handler::helpLines() const
{
    constexpr size_t kWordsPerLine = 8;
    std::vector<std::string_view> words;
    for (const Entry &e : kTable) {
        if (e.cmd != Cmd::GET)
            words.push_back(UserCommand::word(e.cmd));
    }
    std::sort(words.begin(), words.end());
    std::string text;
    for (size_t i = 0; i < words.size(); i += kWordsPerLine) {
        text += ' ';
        for (size_t j = i; j < words.size() && j < i + kWordsPerLine; ++j) {
            text += ' ';
            text += words[j];
            text.append(words[j].size() < 5 ? 5 - words[j].size() : 0, ' ');
        }
        while (text.back() == ' ')
            text.pop_back();
        text += "\r\n";
    }
    return text;
}

void Handler::listen_loop(int index)
{
    SessionRecord *u = s.session(index);
    if (!u)
        return;
    char buffer[kReadChunk];
    const ssize_t n = u->ctrl->receive(buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (n <= 0) {
        s.drop_connection(index);   // the client has gone
        return;
    }
    u->said_anything = true;
    u->input.append(std::string_view(buffer, static_cast<size_t>(n)));
    for (CommandLine line; s.session(index) == u && u->input.next(line);) {
        if (!route(index, line))
            return;
        // QUIT waits for a running transfer, PASS for its check: the lines after wait as well.
        if (u->quit_pending || u->passPending())
            return;
    }
}

bool Handler::route(int index, const CommandLine &line)
{
    SessionRecord &u = *s.session(index);
    s.notePassiveStall(u);
    releaseStalePassive(u);
    if (line.tooLong) {
        s.user_return(index, Reply::BadParams);
        return true;
    }
    std::string text = line.text;
    const bool breakByte = !text.empty() && static_cast<unsigned char>(text[0]) >= 0x80;
    if (breakByte) {
        // Clients put Telnet IP/DM before ABOR; what follows them is served.
        text = stripTelnet(text);
        if (UserCommand::lookup(splitCommand(text).verb) == Cmd::Unknown)
            text = line.text;
    }
    const SplitCommand cmd = splitCommand(text);
    const Cmd id = UserCommand::lookup(cmd.verb);
    const Entry *e = entry(id);
    // The log gets the command with every reply it brings, as one entry.
    const CommandLogScope logScope(s, u, loggedCommand(cmd));
    const bool loggedIn = u.state == LoginState::LoggedIn;
    if (TlsCommands(s).refuseLogin(index, u, id))
        return true;
    // A NUL would cut the name short and a CR would vanish from it: neither is a name.
    if (e && cmd.arg.find_first_of(std::string_view("\0\r", 2)) != std::string::npos
        && (e->rules & (loggedIn ? AfterLogin : BeforeLogin)) && id != Cmd::GET) {
        u.rest_offset = 0;
        s.user_return(index, Reply::BadParams);
        return true;
    }

    if (loggedIn && (id == Cmd::USER || id == Cmd::PASS)) {
        u.rest_offset = 0;
        s.user_return(index, Reply::BadSequence);   // this session has logged in already
        return true;
    }
    if (!e || !(e->rules & (loggedIn ? AfterLogin : BeforeLogin))) {
        if (loggedIn || (id == Cmd::Unknown && !breakByte) || (e && (e->rules & ProbedBeforeLogin))) {
            // Before login, words outside the command table (CLNT) and the extensions that
            // were such words before are what clients probe with before USER; refusing
            // them keeps them working.
            unknown(index, u, text);
        } else {
            s.handle_suspects(index);   // a command out of turn
        }
        return s.session(index) == &u;
    }
    if (loggedIn && id != Cmd::RNTO)
        u.rename_pending = false;   // RNTO must follow its RNFR directly
    if (e->rules & ClearsRest)
        u.rest_offset = 0;
    (this->*e->run)(index, u, cmd.arg, cmd.hasArg);
    if (s.session(index) != &u)
        return false;
    if (e->rules & UsesRest)
        u.rest_offset = 0;   // the transfer took it, or was refused: it was meant for this one
    return true;
}

void Handler::unknown(int index, SessionRecord &u, const std::string &line)
{
    if (!line.empty() && static_cast<unsigned char>(line[0]) >= 0x80) {
        s.user_return(index, Reply::Break);
        s.kill_connection(index);
        return;
    }
    u.rest_offset = 0;
    s.user_return(index, Reply::NotUnderstood);
}

// ---- login -------------------------------------------------------------------

namespace {

// What an unknown name's password is checked against when no account hash can stand
// in: a SHA-512 crypt string of a random password, so that the check costs the same.
constexpr const char *kDummyHash =
    "$6$Jx1tLq0yWd8Rb3Zc$3v2fP8p3bH8kC2sQxJ0Vh0l8o5yN0v2pQe7mQnH2m0rXJ3k5Y7aT1uW9cE4dF6gH8iJ0kL2mN4oP6qR8sT0uV2";

// The setting part of a crypt string ("$6$rounds=N$salt$"): hashing against it costs
// what a check of the real hash costs.
std::string cryptSetting(const std::string &hash)
{
    const size_t last = hash.rfind('$');
    return last == std::string::npos || last == 0 ? std::string(kDummyHash) : hash.substr(0, last + 1);
}

bool checkPassword(const std::string &password, const std::string &stored, bool known)
{
    if (!stored.empty() && stored[0] == '$') {
        crypt_data data{};
        const char *hash = crypt_rn(password.c_str(), known ? stored.c_str() : cryptSetting(stored).c_str(),
                                    &data, sizeof data);
        return known && hash && hash[0] != '*' && sameText(hash, stored);
    }
    // A password written by hand in plain text: a comparison, for unknown names too.
    const bool same = sameText(password, stored);
    return known && same;
}

} // namespace

void Handler::do_user(int index, SessionRecord &u, const std::string &arg, bool hasArg)
{
    std::string name = cut(arg, kMaxArgument);
    name = name.substr(0, name.find('\n'));
    if (!hasArg || name.empty()) {
        s.handle_suspects(index);
        return;
    }
    u.login_started = true;
    // What the settings page wrote since the last login counts from this login on.
    s.reloadLoginIfChanged();
    u.anonymous_login = false;
    // No complete account line, no account: its built-in defaults name nobody.
    if (s.login.s_hasAccount && name == s.login.s_username) {
    } else if (isAnonymousName(name)) {
        if (!s.login.s_anonymous) {
            u.state = LoginState::Connected;
            s.user_return(index, Reply::AnonDenied);
            return;
        }
        u.anonymous_login = true;
    } else {
        // SECURITY: an unknown name gets the same answer as a known one, so names
        // cannot be probed; the PASS that follows is refused (unless the account
        // named so is made before it).
        if (s.verbose())
            s.logLine(" 514 user login failed\n");
        u.login_name = name;
        u.state = LoginState::NameAccepted;
        s.user_return_only(index, Reply::LoginOk);
        return;
    }
    // The login time-out runs from the connection: USER does not restart it.
    u.user_seen = 1;
    u.login_name = name;
    u.state = LoginState::NameAccepted;
    s.user_return(index, Reply::LoginOk);
}

// The home as the client sees it, below the confinement root; "" when there is none.
// The shared folder (FilePath) is the home of every login. Without one, anonymous
// logins have no home and the account has its own root; completeLogin never takes the
// file system's root itself (the "/" the settings page writes there, unconfined).
std::string Handler::homeFor(bool anonymous) const
{
    const std::string &shared = s.login.s_filePath;
    if (!shared.empty())
        return shared;
    return anonymous ? std::string() : s.login.s_root;
}

void Handler::do_pass(int index, SessionRecord &u, const std::string &password, bool hasArg)
{
    if (!hasArg || u.state != LoginState::NameAccepted) {
        s.handle_suspects(index);   // PASS without a name first
        return;
    }
    u.login_started = true;
    // The account as it stands now: a change since USER counts for this login.
    s.reloadLoginIfChanged();
    u.pass_length = password.size();
    u.login_jail = s.conf.confinementRoot();
    if (u.anonymous_login) {
        if (s.guard.blocked(u.host_key, nowMs())) {
            s.user_return(index, Reply::LoginsBlocked);
            s.kill_connection(index);
            return;
        }
        if (!s.login.s_anonymous) {
            u.state = LoginState::Connected;
            s.user_return(index, Reply::AnonDenied);
            return;
        }
        u.login_perm = 0;
        u.login_home = homeFor(true);
        completeLogin(index, u);
        return;
    }
    u.pass_text = password;
    u.pass_waiting = true;
    s.discardCommandLog(u);   // logged with its reply, once the check is answered
    startPassCheck(index, u);
}

bool Handler::startPassCheck(int index, SessionRecord &u)
{
    // A host's checks in flight are held to the failures it has left before its block:
    // parallel guesses wait their turn instead of all being checked at once.
    switch (s.guard.beginCheck(u.host_key, nowMs())) {
    case LoginGuard::Admission::Wait: return true;
    case LoginGuard::Admission::Blocked: {
        u.pass_waiting = false;
        u.pass_text.clear();
        const CommandLogScope logScope(s, u, "PASS " + std::string(u.pass_length, '*'));
        s.user_return(index, Reply::LoginsBlocked);
        s.kill_connection(index);
        return false;
    }
    case LoginGuard::Admission::Check: break;
    }
    // The account as it stands now: its password, rights and home.
    const bool known = s.login.s_hasAccount && u.login_name == s.login.s_username;
    u.login_perm = s.login.s_perm;
    u.login_home = homeFor(false);
    u.login_jail = s.conf.confinementRoot();
    // SHA-512 costs milliseconds: it runs on the pool, the session waits for the
    // result without holding anyone else. Unknown names pay the same hash.
    auto check = std::make_shared<PasswordCheck>();
    u.pass_check = check;
    u.pass_check_ended = false;
    u.pass_reply_at = 0;
    u.pass_waiting = false;
    std::string stored = s.login.s_hasAccount ? s.login.s_passwd : std::string(kDummyHash);
    s.pool.submit([check, password = std::move(u.pass_text), stored = std::move(stored), known, core = &s] {
        check->matches = checkPassword(password, stored, known);
        check->done.store(true, std::memory_order_release);
        core->wake();
    });
    u.pass_text.clear();
    return true;
}

void Handler::passChecked(int index, SessionRecord &u)
{
    const int64_t now = nowMs();
    const std::string command = "PASS " + std::string(u.pass_length, '*');
    if (u.pass_reply_at == 0) {
        bool blockedNow = false;
        const int64_t delay = s.guard.endCheck(u.host_key, u.pass_check->matches, now, &blockedNow);
        u.pass_check_ended = true;
        if (u.pass_check->matches) {
            u.pass_check.reset();
            const CommandLogScope logScope(s, u, command);
            completeLogin(index, u);
            return;
        }
        // A failure is answered late, later with each recent failure of the host.
        u.pass_reply_at = now + delay;
        if (blockedNow) {
            const std::string line = "Address " + u.host_key + " blocked for "
                + std::to_string(LoginGuard::kBlockMs / 1000) + " s after "
                + std::to_string(LoginGuard::kBlockAfter) + " failed logins.\n";
            s.out.print(line);
            s.logLine(line);
        }
        return;
    }
    if (now < u.pass_reply_at)
        return;
    u.pass_check.reset();
    const CommandLogScope logScope(s, u, command);
    s.user_return(index, Reply::LoginIncorrect);
    s.kill_connection(index);
}

// Fails closed: no home, or a missing one (an unplugged stick), is no reason to serve
// another folder.
void Handler::refuseHome(int index, const std::string &why)
{
    const std::string line = "User " + std::to_string(index + 1) + ": " + why + "\n";
    s.out.print(line);
    s.logLine(line);
    s.user_return(index, Reply::HomeUnavailable);
    s.kill_connection(index);
}

void Handler::completeLogin(int index, SessionRecord &u)
{
    if (u.login_home.empty())
        return refuseHome(index, "no home folder (no shared folder is set).");
    u.perm = u.login_perm;
    const std::string &jail = u.login_jail;
    std::string home = u.login_home;
    if (!jail.empty() && home.front() != '/')
        home.insert(home.begin(), '/');   // relative to the server root, as after a change of root
    home = jail + home;
    char resolved[PATH_MAX];
    bool ok = realpath(home.c_str(), resolved) && isDirectory(resolved) && std::strlen(resolved) <= 1023;
    if (ok && std::strcmp(resolved, "/") == 0)
        return refuseHome(index, "no home folder (the file system's root " + home + " is never served).");
    if (ok && !jail.empty()) {
        // SECURITY: a home that leads out of the server root is no home.
        char buf[PATH_MAX];
        ok = realpath(jail.c_str(), buf) != nullptr;
        const std::string jailReal = ok ? buf : "";
        const std::string base = jailReal == "/" ? "/" : jailReal + "/";
        ok = ok && (std::string(resolved) + "/").compare(0, base.size(), base) == 0;
    }
    RootedDir root;
    ok = ok && RootedDir::openRoot(resolved, root) == 0;
    if (!ok)
        return refuseHome(index, "home folder " + home + " not available.");
    u.root_dir = root.rootPath();
    u.cwd = std::move(root);
    u.cur_dir = "/";
    u.state = LoginState::LoggedIn;
    u.last_time = nowMs();
    s.user_return_only(index, Reply::LoggedIn, {u.login_name});
}

void Handler::do_get(int index, SessionRecord &, const std::string &, bool)
{
    s.user_return_only(index, Reply::HttpDenied);
    s.kill_connection(index);
}

// ---- small commands ------------------------------------------------------------

void Handler::do_syst(int index, SessionRecord &, const std::string &, bool)
{
    s.user_return(index, Reply::Syst);
}

void Handler::do_type(int index, SessionRecord &, const std::string &arg, bool)
{
    // Every transfer is binary; the forms of the two types RFC 959 asks for are taken:
    // "A", "A N" (non-print, basic-ftp and ftp.exe send it), "I" and "L 8".
    std::string compact;
    for (const char c : arg) {
        if (c != ' ')
            compact += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (compact == "A" || compact == "AN")
        s.user_return_only(index, Reply::TypeSet, {"A"});
    else if (compact == "I" || compact == "L8")
        s.user_return_only(index, Reply::TypeSet, {"I"});
    else if (compact.empty())
        s.user_return(index, Reply::BadParams);
    else
        s.user_return(index, Reply::UnknownType);
}

void Handler::do_noop(int index, SessionRecord &, const std::string &, bool)
{
    s.user_return_only(index, Reply::Ok);
}

// RFC 959: a transfer under way ends with "426" for its command, then ABOR's "226";
// without one (none, or still waiting for its data connection) ABOR alone gets "225".
void Handler::do_abor(int index, SessionRecord &u, const std::string &, bool)
{
    const bool running = u.transferRunning() && u.transfer->started();
    if (u.transfer)
        u.transfer->abort();
    s.stopTransfer(u);   // waits until the transfer has sent its 426
    s.user_return(index, running ? Reply::AbortOk : Reply::AbortIdle);
}

void Handler::do_rest(int index, SessionRecord &u, const std::string &arg, bool)
{
    const std::string text = cut(arg, kMaxRestArgument);
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || end == text.c_str() || value < 0 || errno == ERANGE) {
        s.user_return(index, Reply::BadParams);
        return;
    }
    u.rest_offset = value;
    s.user_return(index, Reply::ResumeOk);
}

void Handler::do_quit(int index, SessionRecord &u, const std::string &, bool)
{
    if (u.transferRunning() && u.transfer->waitingForData()) {
        // The client leaves before the data connection came: nothing to finish.
        s.stopTransfer(u);
    } else if (u.transferRunning()) {
        u.quit_pending = true;   // answered when the transfer has ended
        return;
    }
    finishQuit(index);
}

void Handler::finishQuit(int index)
{
    const std::string &bye = s.conf.sByeMsgFile;
    if (!bye.empty()) {
        std::ifstream in(s.conf.confinementRoot() + bye, std::ios::binary);
        std::string line;
        size_t total = 0;
        while (in && total < kMaxByeFile && std::getline(in, line)) {
            for (size_t pos = 0; pos == 0 || pos < line.size(); pos += kMaxByePiece) {
                const std::string piece = line.substr(pos, kMaxByePiece);
                s.user_return_only(index, Reply::ByeLine, {piece});
                total += piece.size();
            }
        }
    }
    s.user_return(index, Reply::Bye);
    s.kill_connection(index);
}

// ---- navigation ------------------------------------------------------------------

void Handler::do_chdir(int index, SessionRecord &u, const std::string &argument, bool hasArg)
{
    const std::string arg = cut(argument, kMaxArgument);
    s.out.print("1.1 msg_buf [" + s.log.latest() + "] \n");
    s.out.print("1.2 param   [" + arg + "] \n");
    if (!hasArg || arg.empty()) {
        s.user_return(index, Reply::BadParams);
        return;
    }
    RootedDir dir;
    if (u.cwd.walkDir(arg, dir) == 0) {
        std::string path = dir.path();
        if (path.size() <= kMaxCurDir) {
            u.cwd = std::move(dir);
            u.cur_dir = std::move(path);
            s.user_return(index, Reply::CwdOk);
            return;
        }
    }
    s.user_return_only(index, Reply::NoSuchDir, {arg});
}

void Handler::do_cdup(int index, SessionRecord &u, const std::string &, bool)
{
    do_chdir(index, u, "..", true);
}

void Handler::do_pwd(int index, SessionRecord &u, const std::string &, bool)
{
    s.user_return_only(index, Reply::CurrentDir, {u.cur_dir});
}

// ---- file management ---------------------------------------------------------------

void Handler::do_mkdir(int index, SessionRecord &u, const std::string &argument, bool hasArg)
{
    if (!hasArg || argument.empty()) {
        s.user_return(index, Reply::BadParams);
        return;
    }
    // A missing directory on the way is the one made ("MKD x/y/z" makes x).
    RootedEntry e;
    const bool found = (u.perm & PermUpload) && u.cwd.walk(cut(argument, kMaxArgument), WalkMode::FirstMissing, e) == 0;
    if (found && (e.exists || e.name.empty())) {
        s.user_return(index, Reply::FileExists);
        return;
    }
    if (!found || mkdirat(e.dirFd(), e.name.c_str(), 0755) != 0) {
        s.user_return(index, errno == EEXIST && (u.perm & PermUpload) ? Reply::FileExists : Reply::PermissionDenied);
        return;
    }
    s.user_return(index, Reply::MkdOk);
}

void Handler::do_rmdir(int index, SessionRecord &u, const std::string &argument, bool hasArg)
{
    if (!(u.perm & PermErase)) {
        s.user_return(index, Reply::PermissionDenied);
        return;
    }
    if (!hasArg || argument.empty()) {
        s.user_return(index, Reply::BadParams);
        return;
    }
    // The name itself: a link to a directory is no directory to remove.
    RootedEntry e;
    if (u.cwd.walk(cut(argument, kMaxArgument), WalkMode::EntryItself, e) != 0 || !e.isDir()) {
        s.user_return(index, Reply::PermissionDenied);
        return;
    }
    const int result = unlinkat(e.dirFd(), e.name.c_str(), AT_REMOVEDIR);
    s.out.print("rmdir(path) " + std::to_string(result) + "\n");
    s.user_return(index, result == 0 ? Reply::RmdOk : Reply::PermissionDenied);
}

void Handler::do_dele(int index, SessionRecord &u, const std::string &argument, bool hasArg)
{
    if (!hasArg) {
        s.handle_suspects(index);
        return;
    }
    // The whole argument names the file: cut at a blank, "DELE my file.txt" would
    // delete "my".
    const std::string name = cut(argument, kMaxArgument);
    if (name.empty()) {
        s.user_return(index, Reply::BadParams);
        return;
    }
    if (!(u.perm & PermErase)) {
        s.user_return(index, Reply::PermissionDenied);
        return;
    }
    // A link is removed itself, never the file it points to.
    RootedEntry e;
    const int err = u.cwd.walk(name, WalkMode::EntryItself, e);
    if (err == ENOTDIR) {
        s.user_return(index, Reply::NotADirectory);
        return;
    }
    // A name that is not there gets 550, as RFC 959 has it and clients take for "gone".
    if (err != 0 || !e.exists) {
        s.user_return(index, err == 0 ? Reply::NoSuchFile : UserCommand::walkRefusal(err));
        return;
    }
    if (e.isDir() || unlinkat(e.dirFd(), e.name.c_str(), 0) != 0) {
        s.user_return(index, Reply::BadParams);
        return;
    }
    s.user_return(index, Reply::Deleted);
}

// True when the link entry, at its place, leads to a place inside the root (or to
// nothing yet); a link that climbs out of the root is not moved around.
static bool linkStaysInside(const RootedDir &resolveFrom, int linkDirFd, const char *linkName)
{
    char target[PATH_MAX];
    const ssize_t n = readlinkat(linkDirFd, linkName, target, sizeof target);
    if (n <= 0)
        return false;
    RootedEntry e;
    return resolveFrom.walkLinkText(std::string_view(target, static_cast<size_t>(n)), e) != EPERM;
}

void Handler::do_rnfr(int index, SessionRecord &u, const std::string &argument, bool hasArg)
{
    if (!hasArg || argument.empty()) {
        s.user_return(index, Reply::BadParams);
        return;
    }
    // The name itself is renamed: a link stays a link, its target keeps its name.
    RootedEntry e;
    const int err = (u.perm & PermUpload) ? u.cwd.walk(cut(argument, kMaxArgument), WalkMode::EntryItself, e) : EPERM;
    if (err == ENOTDIR) {
        s.user_return(index, Reply::NotADirectory);
        return;
    }
    if (err != 0 || !e.exists || (e.isLink() && !linkStaysInside(e.parent, e.dirFd(), e.cname()))) {
        s.user_return(index, Reply::PermissionDenied);
        return;
    }
    s.out.print("oldname : " + e.path() + "\n");
    u.rename_from = std::move(e);
    u.rename_pending = true;
    s.user_return(index, Reply::ResumeOk);
}

void Handler::do_rnto(int index, SessionRecord &u, const std::string &argument, bool)
{
    if (!u.rename_pending) {
        s.user_return(index, Reply::BadSequence);   // RNTO must follow an accepted RNFR
        return;
    }
    u.rename_pending = false;
    RootedEntry to;
    const RootedEntry &from = u.rename_from;
    bool ok = (u.perm & PermUpload) && !argument.empty()
        && u.cwd.walk(cut(argument, kMaxArgument), WalkMode::EntryItself, to) == 0;
    // Renaming onto an existing entry replaces it: that needs the overwrite bit too.
    const bool same = ok && to.exists && from.exists && to.st.st_dev == from.st.st_dev && to.st.st_ino == from.st.st_ino;
    if (ok && to.exists && !same && !(u.perm & PermOverwrite))
        ok = false;
    // A relative link moved deeper or higher must still lead to a place inside.
    if (ok && from.isLink() && !linkStaysInside(to.parent, from.dirFd(), from.cname()))
        ok = false;
    const int result = ok ? renameat(from.dirFd(), from.cname(), to.dirFd(), to.cname()) : -1;
    s.out.print("newname : " + to.path() + "\n" + std::to_string(result) + "\n");
    u.rename_from = RootedEntry();
    s.user_return(index, result == 0 ? Reply::RenameOk : Reply::PermissionDenied);
}

// The entry SIZE and MDTM describe; a reply was sent when false.
bool Handler::statForReply(int index, SessionRecord &u, const std::string &argument, bool hasArg, struct stat &st)
{
    RootedEntry e;
    const int err = hasArg && !argument.empty() ? u.cwd.walk(cut(argument, kMaxArgument), WalkMode::FollowLast, e) : EINVAL;
    if (err == ENOTDIR) {
        s.user_return(index, Reply::NotADirectory);
        return false;
    }
    // A name that is not there gets 550 (RFC 3659 for SIZE and MDTM); an unusable
    // argument 501.
    if (err != 0 || !e.exists) {
        s.user_return(index, err == 0 ? Reply::NoSuchFile : UserCommand::walkRefusal(err));
        return false;
    }
    // A FIFO, a device or a socket is no file to tell about, as RETR and LIST have it.
    if (!S_ISREG(e.st.st_mode) && !S_ISDIR(e.st.st_mode)) {
        s.user_return(index, Reply::NotAFile);
        return false;
    }
    st = e.st;
    return true;
}

void Handler::do_size(int index, SessionRecord &u, const std::string &argument, bool hasArg)
{
    struct stat st;
    if (statForReply(index, u, argument, hasArg, st))
        s.user_return_only(index, Reply::FileStatus, {std::to_string(static_cast<long long>(st.st_size))});
}

void Handler::do_mdtm(int index, SessionRecord &u, const std::string &argument, bool hasArg)
{
    if (hasArg && setTimeFromMdtm(index, u, argument))
        return;
    struct stat st;
    struct tm when {};
    if (!statForReply(index, u, argument, hasArg, st))
        return;
    if (!gmtime_r(&st.st_mtime, &when)) {
        s.user_return(index, Reply::BadParams);
        return;
    }
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &when);
    s.user_return_only(index, Reply::FileStatus, {stamp});
}

// ---- data connections --------------------------------------------------------------

void Handler::startTransfer(int index, SessionRecord &u, TransferJob::Kind kind, std::string argument)
{
    if (u.transfer && u.transfer->finished())
        u.transfer.reset();
    if (u.transfer) {
        s.user_return(index, Reply::InProgress);
        return;
    }
    if (kind != TransferJob::Kind::Hash && TlsCommands(s).refuseTransfer(index, u))
        return;
    TransferJob job;
    job.kind = kind;
    job.argument = std::move(argument);
    job.session = index + 1;
    job.cwd = u.cwd;
    job.owner = s.login.s_username;
    job.perm = u.perm;
    job.restOffset = u.rest_offset;
    if (u.pasv_fd >= 0) {
        u.pasv_used_at = nowMs();
        job.passive = UniqueFd(fcntl(u.pasv_fd, F_DUPFD_CLOEXEC, 0));
        if (!job.passive) {
            s.user_return(index, Reply::BadParams);
            return;
        }
    } else if (u.active_port != 0) {
        job.active = u.port_addr;
        job.active.setPort(u.active_port);
    }
    job.peer = u.peer;
    job.mlstFacts = u.mlst_facts;
    job.hashAlgorithm = u.hash_algorithm;
    job.timeoutSec = s.transferTimeout;
    job.sendWaitSec = std::min(60, s.transferTimeout);
    if (u.prot_private && u.ctrl->tlsStarted()) {
        job.tls = s.tls;
        job.tlsOwners = tlsOwnersFor(u);
        job.tlsRequireReuse = s.conf.sTlsRequireReuse;
    }
    job.ctrl = u.ctrl;
    job.host = s.transferHost;
    u.last_time = nowMs();
    s.flushCommandLog(u);   // the command's entry goes before the transfer's replies
    u.transfer = std::make_unique<Transfer>(std::move(job), s.pool);
}

// The control connections whose TLS sessions a data connection of u may resume: u's
// own, and those of every session logged in to the same account from the same host.
// A control connection that itself resumed an earlier connection's session (a client
// coming back) hands out that session too, under the earlier connection's name.
std::vector<std::string> Handler::tlsOwnersFor(const SessionRecord &u) const
{
    std::vector<std::string> owners;
    auto add = [&owners](const SessionRecord &session) {
        owners.push_back(session.tls_session_context);
        if (std::string resumed = session.ctrl->tlsResumedOwner(); !resumed.empty())
            owners.push_back(std::move(resumed));
    };
    add(u);
    for (const auto &other : s.uarr) {
        if (other && other.get() != &u && other->state == LoginState::LoggedIn && other->ctrl->tlsStarted()
            && !other->tls_session_context.empty() && other->anonymous_login == u.anonymous_login
            && other->login_name == u.login_name && other->peer.sameHost(u.peer))
            add(*other);
    }
    return owners;
}

void Handler::do_list(int index, SessionRecord &u, const std::string &arg, bool)
{
    startTransfer(index, u, TransferJob::Kind::List, arg.empty() ? std::string("*") : cut(arg, kMaxArgument));
}

void Handler::do_nlst(int index, SessionRecord &u, const std::string &arg, bool)
{
    startTransfer(index, u, TransferJob::Kind::Nlst, arg.empty() ? std::string("*") : cut(arg, kMaxArgument));
}

void Handler::do_retr(int index, SessionRecord &u, const std::string &arg, bool)
{
    startTransfer(index, u, TransferJob::Kind::Retr, cut(arg, kMaxArgument));
}

void Handler::do_stor(int index, SessionRecord &u, const std::string &arg, bool)
{
    if (!(u.perm & PermUpload) && !u.transferRunning()) {
        s.user_return(index, Reply::PermissionDenied);
        return;
    }
    startTransfer(index, u, TransferJob::Kind::Stor, cut(arg, kMaxArgument));
}

void Handler::do_appe(int index, SessionRecord &u, const std::string &arg, bool)
{
    s.out.print(" REQ_APPE \nparam " + arg + "\n");
    if (!(u.perm & PermUpload) && !u.transferRunning()) {
        s.user_return(index, Reply::PermissionDenied);
        return;
    }
    startTransfer(index, u, TransferJob::Kind::Appe, cut(arg, kMaxArgument));
}

} // namespace oruftpd

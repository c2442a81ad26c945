#include "handler.h"

#include "pathcheck.h"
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

namespace oruftpd {

namespace {

constexpr size_t kMaxArgument = 512;
constexpr size_t kMaxRestArgument = 32;
constexpr size_t kMaxCurDir = 1023;
constexpr size_t kMaxByeFile = 64 * 1024;
constexpr size_t kMaxByePiece = 1022;
constexpr size_t kReadChunk = 64 * 1024;

constexpr const char *kHttpDenied =
    "<HTML><HEAD><TITLE>HTTP-access denied</TITLE></HEAD><BODY><H1>HTTP-access denied.</H1><HR>"
    "This is <B>NOT</B> a http-server. Try using \"ftp://'user':'passwd'@'url'/\".</BODY></HTML>\r\n";

std::string cut(const std::string &text, size_t limit) { return text.substr(0, limit); }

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

// Log text written before each handler, as the operator's log view shows it.
const Handler::Entry Handler::kTable[] = {
    {Cmd::SYST, nullptr, &Handler::do_syst},
    {Cmd::QUIT, "QUIT\n", &Handler::do_quit},
    {Cmd::TYPE, "TYPE\n", &Handler::do_type},
    {Cmd::PORT, nullptr, &Handler::do_port},
    {Cmd::LIST, nullptr, &Handler::do_list},
    {Cmd::CWD, "CWD\n", &Handler::do_chdir},
    {Cmd::PWD, "PWD\n", &Handler::do_pwd},
    {Cmd::RETR, nullptr, &Handler::do_retr},
    {Cmd::REST, "REST\n", &Handler::do_rest},
    {Cmd::SIZE, "SIZE\n", &Handler::do_size},
    {Cmd::MDTM, "\n", &Handler::do_mdtm},
    {Cmd::STOR, "\n", &Handler::do_stor},
    {Cmd::CDUP, "CDUP\n", &Handler::do_cdup},
    {Cmd::NOOP, "\n", &Handler::do_noop},
    {Cmd::NLST, "NLST\n", &Handler::do_nlst},
    {Cmd::PASV, "PORT \n", &Handler::do_pasv},
    {Cmd::ABOR, "\n", &Handler::do_abor},
    {Cmd::MKD, "\n", &Handler::do_mkdir},
    {Cmd::RMD, "\n", &Handler::do_rmdir},
    {Cmd::DELE, nullptr, &Handler::do_dele},
    {Cmd::RNFR, "\n", &Handler::do_rnfr},
    {Cmd::RNTO, nullptr, &Handler::do_rnto},
    {Cmd::APPE, "APPE\n", &Handler::do_appe},
};

void Handler::listen_loop(int index)
{
    UserManager *u = s.session(index);
    if (!u)
        return;
    char buffer[kReadChunk];
    const ssize_t n = u->ctrl->receive(buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (n <= 0) {
        if (const std::string error = u->ctrl->tlsError(); !error.empty())
            s.logLine("User " + std::to_string(index + 1) + ": " + error + "\n");
        s.drop_connection(index);   // the client has gone
        return;
    }
    u->input.append(std::string_view(buffer, static_cast<size_t>(n)));
    for (CommandLine line; s.session(index) == u && u->input.next(line);) {
        if (!route(index, line))
            return;
        // QUIT waits for a running transfer: the lines after it wait as well.
        if (u->quit_pending)
            return;
    }
}

bool Handler::route(int index, const CommandLine &line)
{
    UserManager &u = *s.session(index);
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
    if (TlsCommands(s).handle(index, u, cmd))
        return s.session(index) == &u;

    if (u.state != 2) {
        if (id == Cmd::PASS && cmd.hasArg && u.state == 1) {
            do_pass(index, u, cmd.arg);
        } else if (id == Cmd::USER && cmd.hasArg) {
            std::string name = cut(cmd.arg, kMaxArgument);
            name = name.substr(0, name.find('\n'));
            do_user(index, u, name);
        } else if (id == Cmd::GET) {
            s.user_return_only(index, kHttpDenied);
            s.kill_connection(index);
        } else if (id == Cmd::Unknown && !breakByte) {
            // Words outside the command table (FEAT, AUTH TLS, OPTS, CLNT) are what
            // clients probe with before USER; refusing them keeps lftp and others working.
            u.rest_offset = 0;
            s.user_return(index, Reply::NotUnderstood);
        } else {
            s.handle_suspects(index);
        }
        return s.session(index) == &u;
    }

    if (id != Cmd::RNTO)
        u.rename_pending = false;   // RNTO must follow its RNFR directly
    for (const Entry &e : kTable) {
        if (e.cmd == id) {
            if (e.log)
                s.logLine(e.log);
            (this->*e.run)(index, u, cmd.arg, cmd.hasArg);
            return s.session(index) == &u;
        }
    }
    unknown(index, u, text);
    return s.session(index) == &u;
}

void Handler::unknown(int index, UserManager &u, const std::string &line)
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

void Handler::do_user(int index, UserManager &u, std::string name)
{
    if (name.empty()) {
        s.handle_suspects(index);
        return;
    }
    u.unknown_user = false;
    u.anonymous_login = false;
    if (name == s.login.s_username) {
        if (s.verbose())
            s.logLine("USER " + name + "\n");
    } else if (isAnonymousName(name)) {
        if (!s.login.s_anonymous) {
            u.state = 0;
            s.user_return(index, Reply::AnonDenied);
            return;
        }
        u.anonymous_login = true;
    } else {
        // SECURITY: an unknown name gets the same answer as a known one, so names
        // cannot be probed; the PASS that follows is refused.
        if (s.verbose())
            s.logLine(" 514 user login failed\n");
        u.unknown_user = true;
        u.login_name = name;
        u.state = 1;
        u.last_time = nowMs();
        s.user_return_only(index, UserCommand::reply(Reply::LoginOk));
        return;
    }
    u.user_seen = 1;
    u.login_name = name;
    u.state = 1;
    u.last_time = nowMs();
    s.user_return(index, Reply::LoginOk);
}

bool Handler::passwordMatches(const std::string &password) const
{
    const std::string &stored = s.login.s_passwd;
    if (!stored.empty() && stored[0] == '$') {
        crypt_data data{};
        const char *hash = crypt_rn(password.c_str(), stored.c_str(), &data, sizeof data);
        return hash && hash[0] != '*' && sameText(hash, stored);
    }
    return sameText(password, stored);
}

// The home as the client sees it, below the confinement root.
std::string Handler::homeFor(bool anonymous) const
{
    const std::string jail = s.conf.confinementRoot();
    const std::string &shared = s.login.s_filePath;
    if (!shared.empty() && isDirectory(jail + (shared.front() == '/' || jail.empty() ? "" : "/") + shared))
        return shared;
    return anonymous ? std::string("/home/") : s.login.s_root;
}

void Handler::do_pass(int index, UserManager &u, const std::string &password)
{
    if (u.unknown_user || (!u.anonymous_login && !passwordMatches(password))) {
        s.user_return(index, Reply::LoginIncorrect);
        s.kill_connection(index);
        return;
    }
    u.perm = u.anonymous_login ? 0 : s.login.s_perm;
    const std::string jail = s.conf.confinementRoot();
    std::string home = homeFor(u.anonymous_login);
    if (!jail.empty() && (home.empty() || home.front() != '/'))
        home.insert(home.begin(), '/');   // relative to the server root, as after a change of root
    home = jail + home;
    char resolved[PATH_MAX];
    bool ok = realpath(home.c_str(), resolved) && isDirectory(resolved) && std::strlen(resolved) <= 1023;
    if (ok && !jail.empty()) {
        // SECURITY: a home that leads out of the server root is no home.
        std::string jailReal;
        char buf[PATH_MAX];
        ok = realpath(jail.c_str(), buf) != nullptr;
        jailReal = ok ? buf : "";
        const std::string base = jailReal == "/" ? "/" : jailReal + "/";
        ok = ok && (std::string(resolved) + "/").compare(0, base.size(), base) == 0;
    }
    if (!ok) {
        s.user_return(index, Reply::NoHome);
        s.kill_connection(index);
        return;
    }
    u.root_dir = resolved;
    u.cur_dir = "/";
    u.state = 2;
    u.last_time = nowMs();
    s.logLine("PASS " + std::string(password.size(), '*') + "\n230 User name logged in.\n");
    s.user_return_only(index, "230 User " + u.login_name + " logged in.\r\n");
}

// ---- small commands ------------------------------------------------------------

void Handler::sendFormatted(int index, const char *format, const std::string &value)
{
    const size_t size = std::strlen(format) + value.size() + 1;
    std::string text(size, '\0');
    const int n = std::snprintf(text.data(), size, format, value.c_str());
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    s.user_return_only(index, text);
}

void Handler::do_syst(int index, UserManager &u, const std::string &, bool)
{
    s.user_return_addmsg(index, "SYST\n", Reply::Syst);
    u.rest_offset = 0;
}

void Handler::do_type(int index, UserManager &u, const std::string &arg, bool)
{
    u.rest_offset = 0;
    std::string type = arg;
    if (!type.empty())
        type[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
    if (type == "I" || type == "A")
        sendFormatted(index, "200 Type set to %s.\r\n", type);
    else
        s.user_return(index, Reply::UnknownType);
}

void Handler::do_noop(int index, UserManager &, const std::string &, bool)
{
    s.user_return_only(index, "200 OK.\r\n");
}

void Handler::do_abor(int index, UserManager &u, const std::string &, bool)
{
    s.stopTransfer(u);
    s.user_return(index, Reply::AbortOk);
}

void Handler::do_rest(int index, UserManager &u, const std::string &arg, bool)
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

void Handler::do_quit(int index, UserManager &u, const std::string &, bool)
{
    if (u.transferRunning()) {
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
                s.user_return_only(index, "221- " + piece + "\r\n");
                total += piece.size();
            }
        }
    }
    s.user_return(index, Reply::Bye);
    s.kill_connection(index);
}

// ---- navigation ------------------------------------------------------------------

void Handler::do_chdir(int index, UserManager &u, const std::string &argument, bool hasArg)
{
    u.rest_offset = 0;
    const std::string arg = cut(argument, kMaxArgument);
    s.out.print("1.1 msg_buf [" + s.log.latest() + "] \n");
    s.out.print("1.2 param   [" + arg + "] \n");
    if (!hasArg || arg.empty()) {
        s.user_return(index, Reply::BadParams);
        return;
    }
    std::string resolved;
    if (checkpath(u.root_dir, u.cur_dir, arg, resolved) == 0 && isDirectory(resolved)) {
        std::string dir = relativeToRoot(u.root_dir, resolved);
        if (dir.size() <= kMaxCurDir) {
            u.cur_dir = std::move(dir);
            s.user_return(index, Reply::CwdOk);
            return;
        }
    }
    sendFormatted(index, "550 %s: No such directory.\r\n", arg);
}

void Handler::do_cdup(int index, UserManager &u, const std::string &, bool)
{
    s.logLine("CWD\n");
    do_chdir(index, u, "..", true);
}

void Handler::do_pwd(int index, UserManager &u, const std::string &, bool)
{
    u.rest_offset = 0;
    sendFormatted(index, "257 \"%s\" is current directory.\r\n", u.cur_dir);
}

// ---- file management ---------------------------------------------------------------

void Handler::do_mkdir(int index, UserManager &u, const std::string &argument, bool hasArg)
{
    if (!hasArg || argument.empty()) {
        s.user_return(index, Reply::BadParams);
        return;
    }
    std::string resolved;
    if (!(u.perm & PermUpload) || checkpath(u.root_dir, u.cur_dir, cut(argument, kMaxArgument), resolved) != 0
        || mkdir(dropSlash(resolved).c_str(), 0755) != 0) {
        s.user_return(index, Reply::PermissionDenied);
        return;
    }
    s.user_return(index, Reply::MkdOk);
}

void Handler::do_rmdir(int index, UserManager &u, const std::string &argument, bool hasArg)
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
    std::string entry;
    if (checkentry(u.root_dir, u.cur_dir, cut(argument, kMaxArgument), entry) != 0) {
        s.user_return(index, Reply::PermissionDenied);
        return;
    }
    const int result = rmdir(entry.c_str());
    s.out.print("rmdir(path) " + std::to_string(result) + "\n");
    s.user_return(index, result == 0 ? Reply::RmdOk : Reply::PermissionDenied);
}

void Handler::do_dele(int index, UserManager &u, const std::string &argument, bool hasArg)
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
    std::string entry;
    if (checkentry(u.root_dir, u.cur_dir, name, entry) != 0 || unlink(entry.c_str()) != 0) {
        s.user_return(index, Reply::BadParams);
        return;
    }
    s.user_return(index, Reply::Deleted);
}

void Handler::do_rnfr(int index, UserManager &u, const std::string &argument, bool hasArg)
{
    if (!hasArg || argument.empty()) {
        unknown(index, u, "RNFR");
        return;
    }
    // The name itself is renamed: a link stays a link, its target keeps its name.
    std::string entry;
    struct stat st;
    if (!(u.perm & PermUpload) || checkentry(u.root_dir, u.cur_dir, cut(argument, kMaxArgument), entry) != 0
        || lstat(entry.c_str(), &st) != 0) {
        s.user_return(index, Reply::PermissionDenied);
        return;
    }
    u.rename_from = entry;
    u.rename_pending = true;
    s.out.print("oldname : " + u.rename_from + "\n");
    s.user_return(index, Reply::ResumeOk);
}

void Handler::do_rnto(int index, UserManager &u, const std::string &argument, bool)
{
    if (!u.rename_pending) {
        unknown(index, u, "RNTO");
        return;
    }
    u.rename_pending = false;
    u.rest_offset = 0;
    std::string target;
    struct stat st;
    bool ok = (u.perm & PermUpload) && !argument.empty()
        && checkentry(u.root_dir, u.cur_dir, cut(argument, kMaxArgument), target) == 0;
    // Renaming onto an existing entry replaces it: that needs the overwrite bit too.
    if (ok && lstat(target.c_str(), &st) == 0 && target != u.rename_from && !(u.perm & PermOverwrite))
        ok = false;
    const int result = ok ? rename(u.rename_from.c_str(), target.c_str()) : -1;
    s.out.print("newname : " + target + "\n" + std::to_string(result) + "\n");
    s.user_return(index, result == 0 ? Reply::RenameOk : Reply::PermissionDenied);
}

void Handler::do_size(int index, UserManager &u, const std::string &argument, bool hasArg)
{
    u.rest_offset = 0;
    std::string resolved;
    struct stat st;
    if (!hasArg || argument.empty() || checkpath(u.root_dir, u.cur_dir, cut(argument, kMaxArgument), resolved) != 0
        || stat(dropSlash(resolved).c_str(), &st) != 0) {
        s.user_return(index, Reply::BadParams);
        return;
    }
    s.user_return_only(index, "213 " + std::to_string(static_cast<long long>(st.st_size)) + "\r\n");
}

void Handler::do_mdtm(int index, UserManager &u, const std::string &argument, bool hasArg)
{
    u.rest_offset = 0;
    std::string resolved;
    struct stat st;
    struct tm when {};
    if (!hasArg || argument.empty() || checkpath(u.root_dir, u.cur_dir, cut(argument, kMaxArgument), resolved) != 0
        || stat(dropSlash(resolved).c_str(), &st) != 0 || !gmtime_r(&st.st_mtime, &when)) {
        s.user_return(index, Reply::BadParams);
        return;
    }
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &when);
    sendFormatted(index, "213 %s\r\n", stamp);
}

// ---- data connections --------------------------------------------------------------

void Handler::do_port(int index, UserManager &u, const std::string &arg, bool)
{
    if (u.pasv_fd > 0) {
        close(u.pasv_fd);
        u.pasv_fd = 0;
    }
    u.rest_offset = 0;
    int v[6];
    char tail = 0;
    const int n = std::sscanf(arg.c_str(), "%d,%d,%d,%d,%d,%d%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail);
    bool ok = n == 6;
    for (int i = 0; ok && i < 6; ++i)
        ok = v[i] >= 0 && v[i] <= 255;
    const uint16_t port = ok ? static_cast<uint16_t>(v[4] * 256 + v[5]) : 0;
    // SECURITY: PORT may only name the control connection's peer and a port of 1024
    // or above, so the server cannot be used to reach third parties (FTP bounce).
    ok = ok && u.client_ip == std::array<int, 4>{v[0], v[1], v[2], v[3]} && port >= 1024;
    if (!ok) {
        u.active_port = 0;
        s.logLine("PORT " + arg + "\n");
        s.user_return(index, Reply::IllegalPort);
        return;
    }
    u.port_ip = {v[0], v[1], v[2], v[3]};
    u.active_port = port;
    // The command is a log line of its own, the reply follows on the next one.
    s.user_return_addmsg(index, "PORT " + arg + "\n", Reply::PortOk);
}

// The port a passive socket listens on, or 0.
static int boundPort(int fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    return getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0 ? ntohs(addr.sin_port) : 0;
}

// A listening socket on the first free port from 1025 up; none when no port is free.
static UniqueFd openPassive(int &port)
{
    const int one = 1;
    for (int p = 1025; p <= 65535;) {
        UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd)
            return {};
        setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        for (; p <= 65535; ++p) {
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_ANY);
            addr.sin_port = htons(static_cast<uint16_t>(p));
            if (bind(fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
                break;
            if (errno != EADDRINUSE && errno != EACCES)
                return {};
        }
        if (p > 65535)
            return {};
        // Another socket may have bound the same port and listened first: next port.
        if (listen(fd.get(), 4) == 0) {
            port = p;
            return fd;
        }
        if (errno != EADDRINUSE)
            return {};
        ++p;
    }
    return {};
}

void Handler::do_pasv(int index, UserManager &u, const std::string &, bool)
{
    // A second PASV offers the session's listening socket again: binding anew would
    // give the same first free port, but costs a scan of its many TIME_WAIT entries.
    // Connections still queued on it belong to no transfer and are dropped.
    UniqueFd fd;
    int port = 0;
    if (u.pasv_fd > 0 && !u.transferRunning()) {
        for (int stale; (stale = accept4(u.pasv_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            close(stale);
        port = boundPort(u.pasv_fd);
        if (port != 0)
            fd = UniqueFd(u.pasv_fd);
        else
            close(u.pasv_fd);
        u.pasv_fd = 0;
    } else if (u.pasv_fd > 0) {
        close(u.pasv_fd);
        u.pasv_fd = 0;
    }
    if (fd && listen(fd.get(), 4) != 0)
        fd.reset();
    if (!fd)
        fd = openPassive(port);
    if (!fd) {
        u.active_port = 0;
        s.user_return(index, Reply::NoPassive);
        return;
    }
    u.pasv_fd = fd.release();
    u.active_port = 0;
    const uint32_t ip = ntohl(u.local.sin_addr.s_addr);
    char text[96];
    std::snprintf(text, sizeof text, "227 Entering Passive Mode (%u,%u,%u,%u,%d,%d)\r\n", (ip >> 24) & 255,
                  (ip >> 16) & 255, (ip >> 8) & 255, ip & 255, port >> 8, port & 255);
    s.user_return_only(index, text);
}

void Handler::startTransfer(int index, UserManager &u, TransferJob::Kind kind, std::string argument)
{
    if (u.child_pid && u.child_pid->finished())
        u.child_pid.reset();
    if (u.child_pid) {
        s.user_return(index, Reply::InProgress);
        return;
    }
    if (TlsCommands(s).refuseTransfer(index, u))
        return;
    TransferJob job;
    job.kind = kind;
    job.argument = std::move(argument);
    job.session = index + 1;
    job.rootDir = u.root_dir;
    job.curDir = u.cur_dir;
    job.owner = s.login.s_username;
    job.perm = u.perm;
    job.restOffset = u.rest_offset;
    if (u.pasv_fd > 0) {
        job.passive = UniqueFd(fcntl(u.pasv_fd, F_DUPFD_CLOEXEC, 0));
        if (!job.passive) {
            s.user_return(index, Reply::BadParams);
            return;
        }
    } else if (u.active_port != 0) {
        job.active.sin_family = AF_INET;
        job.active.sin_port = htons(u.active_port);
        job.active.sin_addr.s_addr = htonl(static_cast<uint32_t>(u.port_ip[0] << 24 | u.port_ip[1] << 16
                                                                 | u.port_ip[2] << 8 | u.port_ip[3]));
    }
    job.peer = u.peer.sin_addr;
    job.timeoutSec = s.transferTimeout;
    job.sendWaitSec = std::min(60, s.transferTimeout);
    if (u.prot_private && u.ctrl->tlsStarted()) {
        job.tls = s.tls;
        job.tlsSessionContext = u.tls_session_context;
        job.tlsRequireReuse = s.conf.sTlsRequireReuse;
    }
    job.ctrl = u.ctrl;
    job.log = &s.log;
    job.out = &s.out;
    job.wake = [core = &s] { core->wake(); };
    u.rest_offset = 0;
    u.last_time = nowMs();
    u.child_pid = std::make_unique<Transfer>(std::move(job), s.pool);
}

void Handler::do_list(int index, UserManager &u, const std::string &arg, bool)
{
    u.rest_offset = 0;
    startTransfer(index, u, TransferJob::Kind::List, arg.empty() ? std::string("*") : cut(arg, kMaxArgument));
}

void Handler::do_nlst(int index, UserManager &u, const std::string &arg, bool)
{
    u.rest_offset = 0;
    startTransfer(index, u, TransferJob::Kind::Nlst, arg.empty() ? std::string("*") : cut(arg, kMaxArgument));
}

void Handler::do_retr(int index, UserManager &u, const std::string &arg, bool)
{
    startTransfer(index, u, TransferJob::Kind::Retr, cut(arg, kMaxArgument));
}

void Handler::do_stor(int index, UserManager &u, const std::string &arg, bool)
{
    if (!(u.perm & PermUpload) && !u.transferRunning()) {
        u.rest_offset = 0;
        s.user_return(index, Reply::PermissionDenied);
        return;
    }
    startTransfer(index, u, TransferJob::Kind::Stor, cut(arg, kMaxArgument));
}

void Handler::do_appe(int index, UserManager &u, const std::string &arg, bool)
{
    s.out.print(" REQ_APPE \nparam " + arg + "\n");
    if (!(u.perm & PermUpload) && !u.transferRunning()) {
        u.rest_offset = 0;
        s.user_return(index, Reply::PermissionDenied);
        return;
    }
    startTransfer(index, u, TransferJob::Kind::Appe, cut(arg, kMaxArgument));
}

} // namespace oruftpd

#include "ftpserver.h"

#include "admission.h"
#include "handler.h"
#include "servercore.h"
#include "servermanager.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace oruftpd {

namespace {

constexpr int kPassMs = 1000;
constexpr int kListenBacklog = 128;
constexpr int kAcceptPauseMs = 100;
constexpr size_t kHandshakesPerPass = 2;

void printAll(ServerCore &s, const Messages &messages)
{
    for (const auto &m : messages)
        s.out.print(m);
}

// Fails preparation: the message goes to the output and into the log, the reason in
// words after it.
int fail(ServerCore &s, const std::string &message, int code, FtpServer::StartFailure why, const std::string &reason)
{
    s.out.print(message);
    s.log.push(message);
    s.log.push(reason + "\n");
    std::lock_guard lock(s.startMutex);
    s.startFailure = int(why);
    s.startError = reason;
    return code;
}

std::string errorText(int error) { return std::strerror(error); }

// Why a file cannot be read (errno value), 0 when it can.
int unreadableBecause(const std::string &path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return errno;
    char byte;
    return ::read(fd.get(), &byte, 1) < 0 ? errno : 0;
}

// What keeps a server from listening on the port, in words; "" when nothing does.
std::string bindProblem(int error, int port)
{
    const std::string p = std::to_string(port);
    switch (error) {
    case EADDRINUSE: return "Port " + p + " is already in use by another program.";
    case EACCES:
    case EPERM: return "Port " + p + " needs administrator rights (ports below 1024).";
    default: return "Port " + p + " cannot be used: " + errorText(error) + ".";
    }
}

FtpServer::StartFailure bindFailure(int error)
{
    switch (error) {
    case EADDRINUSE: return FtpServer::StartFailure::PortInUse;
    case EACCES:
    case EPERM: return FtpServer::StartFailure::PortNeedsPrivilege;
    default: return FtpServer::StartFailure::PortUnusable;
    }
}

// The listening socket: one dual-stack IPv6 socket serves IPv6 and IPv4 clients; a
// system without IPv6 gets an IPv4 one. On failure the socket is invalid, errno says why
// and *bindFailed whether the socket was made but could not take the port.
UniqueFd makeListener(int port, bool *bindFailed, Output *out)
{
    const int one = 1;
    const int zero = 0;
    *bindFailed = false;
    UniqueFd sock(socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    SockAddr addr;
    if (sock && setsockopt(sock.get(), IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero) == 0) {
        addr.v6.sin6_family = AF_INET6;
        addr.v6.sin6_addr = in6addr_any;
    } else {
        sock = UniqueFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        addr.v4.sin_family = AF_INET;
        addr.v4.sin_addr.s_addr = htonl(INADDR_ANY);
    }
    if (!sock)
        return sock;
    if (setsockopt(sock.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 && out)
        out->print("setsockopt failed.\n");
    addr.setPort(static_cast<uint16_t>(port));
    if (bind(sock.get(), &addr.sa, addr.length()) != 0) {
        const int error = errno;
        sock.reset();
        *bindFailed = true;
        errno = error;
    }
    return sock;
}

std::string encryptionText(const ServerCore &s)
{
    switch (s.conf.sTlsMode) {
    case TlsMode::Off: return "encryption OFF (plain FTP only)";
    case TlsMode::Allowed:
        return s.tls ? "encryption ALLOWED (clients may use TLS)" : "encryption ALLOWED but TLS is unavailable";
    case TlsMode::Required:
        return s.tls ? "encryption REQUIRED (clients must use TLS)" : "encryption REQUIRED but TLS is unavailable";
    }
    return {};
}

// The certificate for AUTH TLS, made on first start; its fingerprint goes to the log so
// that the operator can compare it with what a client shows.
void loadTls(ServerCore &s, Messages &logged)
{
    s.tls.reset();
    if (s.conf.sTlsMode == TlsMode::Off)
        return;
    const std::string path = tlsCertificatePath(s.configDir);
    std::string error;
    // Data connections that must resume the control connection's session need sessions
    // that can be resumed more than once.
    const TlsVersions versions = s.conf.sTlsRequireReuse ? TlsVersions::UpTo12 : TlsVersions::UpTo13;
    std::shared_ptr<const TlsContext> tls = TlsContext::load(path, versions, error);
    if (!tls) {
        const std::string message = "TLS unavailable: " + error + "\n";
        s.out.print(message);
        logged.push_back(message);
        return;
    }
    std::string message;
    if (tls->generated())
        message = "TLS certificate generated: " + path + "\n";
    message += "TLS certificate SHA-256 fingerprint: " + tls->fingerprint() + "\n";
    s.out.print(message);
    logged.push_back(message);
    s.tls = std::move(tls);
}

} // namespace

FtpServer::FtpServer(std::string configDir) : d(std::make_unique<ServerCore>(std::move(configDir))) {}

FtpServer::~FtpServer()
{
    if (d->prepared)
        Run(false);
}

int FtpServer::Pre_Run()
{
    ServerCore &s = *d;
    if (s.prepared)
        Run(false);
    s.conf = Conf{};
    s.login = LoginInfo{};
    s.noteLoginFiles();   // before reading: a change while reading is seen at the next login
    {
        std::lock_guard lock(s.startMutex);
        s.startFailure = int(StartFailure::None);
        s.startError.clear();
    }
    Messages messages;
    const int confResult = s.conf.Readini(s.configDir, messages);
    printAll(s, messages);
    Messages logged;   // go into the log behind its first line
    if (s.conf.sMissing)
        logged = messages;
    if (confResult != 0) {
        const int error = unreadableBecause(s.conf.sIniFileName);
        const bool refused = error == 0;
        return fail(s, "Cannot find [ Configuration file ] make sure it's available.\n", -11,
                    refused ? StartFailure::ConfigRefused : StartFailure::ConfigUnreadable,
                    refused ? "The configuration file " + s.conf.sIniFileName + " holds a value that is refused."
                            : "The configuration file " + s.conf.sIniFileName + " cannot be read: " + errorText(error) + ".");
    }
    messages.clear();
    const int loginResult = s.login.m_ReadUserInfo(s.configDir, s.verbose(), messages);
    printAll(s, messages);
    if (loginResult != 0) {
        for (const auto &m : messages)
            s.log.push(m);
        const std::string path = s.configDir + "/userinfo.ini";
        const int error = unreadableBecause(path);
        const bool missing = error == ENOENT;
        return fail(s, "Cannot find [ Userinfo file ] make sure it's available.\n", -12,
                    missing ? StartFailure::LoginDatabaseMissing : StartFailure::LoginDatabaseUnreadable,
                    missing ? "No FTP account is set up yet (" + path + " is missing): save the account settings first."
                            : "The login database " + path + " cannot be read: " + errorText(error) + ".");
    }

    loadTls(s, logged);

    // Sends to a peer that went away must fail with EPIPE, not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    const int port = s.portOverride >= 0 ? s.portOverride : s.conf.listenPort();
    bool bindFailed = false;
    UniqueFd sock = makeListener(port, &bindFailed, &s.out);
    if (!sock && !bindFailed) {
        const int error = errno;
        std::string message;
        if (s.verbose())
            message = "Error: could not create server socket" + std::to_string(error) + "\n";
        return fail(s, message, -1, StartFailure::NoSocket, "No network socket could be made: " + errorText(error) + ".");
    }
    if (!sock) {
        const int error = errno;
        return fail(s, "Error: bind failed.\n       port " + std::to_string(port) + " already in use ?\n", -2,
                    bindFailure(error), bindProblem(error, port));
    }
    if (listen(sock.get(), kListenBacklog) != 0) {
        const int error = errno;
        return fail(s, "Error: listen failed.\n", -3, StartFailure::ListenFailed,
                    "Port " + std::to_string(port) + " cannot be listened on: " + errorText(error) + ".");
    }
    s.boundPort = localAddress(sock.get()).port();
    s.Server_Socket = std::move(sock);
    // The first line of the log says where the server is and how it speaks.
    s.log.push("Listening on port " + std::to_string(s.boundPort) + ", " + encryptionText(s) + ".\n");
    for (auto &m : logged)
        s.log.push(std::move(m));

    s.passivePorts.setRange(s.conf.passiveFirst(), s.conf.passiveLast());
    s.uarr.clear();
    s.uarr.resize(static_cast<size_t>(s.conf.maxUsers()));
    // Per host: bursts of several tables' worth of connections, a steady rate of two
    // tables a second (at least 64 and 32).
    s.connectionRate.configure(std::max(64, 4 * s.conf.maxUsers()), std::max(32, 2 * s.conf.maxUsers()));
    s.s_Cur_User_cnt = 0;
    s.s_Server_Stop = 0;
    if (s.consoleSetting == kConsoleAuto)
        s.consoleFd = isatty(1) ? 1 : (isatty(0) ? 0 : -1);
    else
        s.consoleFd = s.consoleSetting >= 0 ? s.consoleSetting : -1;
    s.consoleInput = LineBuffer();
    s.prepared = true;
    s.clientsChanged();
    return 0;
}

namespace {

// Admission of one connection into the first free slot (Accepter / User).
void usercheck(ServerCore &s, int fd, const SockAddr &peer)
{
    auto refuse = [fd](Reply reply) {
        const std::string_view text = UserCommand::reply(reply);
        [[maybe_unused]] const ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        close(fd);
    };
    const int64_t now = nowMs();
    const std::string host = hostKey(peer);
    if (s.guard.blocked(host, now))
        return refuse(Reply::LoginsBlocked);
    // A burst of logins from one host gets in; a host that holds many sessions waiting
    // without logging in, or keeps reconnecting into the table, gets no more.
    if (PreLoginRules::idleFromHost(s.uarr, host, now) >= s.conf.maxPreLogin())
        return refuse(Reply::TooManyFromAddress);
    int slot = -1;
    for (int i = 0; i < int(s.uarr.size()) && slot < 0; ++i) {
        if (!s.uarr[i])
            slot = i;
    }
    // The table is full: a session that has not started to log in makes room, rather
    // than the new one being refused.
    const int victim = slot < 0 ? PreLoginRules::victim(s.uarr, s.connectionRate, now) : -1;
    if (slot < 0 && victim < 0)
        return refuse(Reply::Busy);
    if (!s.connectionRate.admit(host, now))
        return refuse(Reply::TooManyFromAddress);
    if (slot < 0) {
        s.user_return(victim, Reply::Busy);
        s.kill_connection(victim);
        slot = victim;
    }
    s.out.prompt();
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &one, sizeof one);   // ABOR's urgent byte stays in the line
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto u = std::make_unique<SessionRecord>();
    u->ctrl_fd = fd;
    u->ctrl = std::make_shared<ControlChannel>(fd, [core = &s] { core->wake(); });
    u->peer = peer;
    u->local = localAddress(fd);
    if (peer.family() == AF_INET) {
        const uint32_t ip = ntohl(peer.v4.sin_addr.s_addr);
        u->client_ip = {int(ip >> 24), int((ip >> 16) & 255), int((ip >> 8) & 255), int(ip & 255)};
    }
    u->last_time = now;
    u->connect_time = now;
    u->host_key = host;
    s.uarr[slot] = std::move(u);
    ++s.s_Cur_User_cnt;
    s.clientsChanged();
    const std::string msg = "User " + std::to_string(slot + 1) + " connected(IP : " + peer.host() + ")\n";
    s.out.prompt();
    s.user_return_addmsg(slot, msg, Reply::Welcome);
}

// A pass takes at most this many new connections, so that a flood of connections (a
// blocked address reconnecting at once) keeps the sessions waiting no longer than a few
// accepts and refusals (each some tens of microseconds in the kernel); the rest are taken
// in the next pass, which follows at once.
constexpr int kAcceptsPerPass = 4;

void acceptAll(ServerCore &s)
{
    for (int taken = 0; taken < kAcceptsPerPass; ++taken) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        const int fd = accept4(s.Server_Socket.get(), reinterpret_cast<sockaddr *>(&peer), &len,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                s.out.print("Error: accept failed.\n");
                // Out of descriptors: leave the pending connections for a moment.
                s.acceptPausedUntil = nowMs() + kAcceptPauseMs;
            }
            return;
        }
        usercheck(s, fd, SockAddr::from(peer));
    }
}

void Check_TimeOuts(ServerCore &s, Handler &handler)
{
    const int64_t now = nowMs();
    for (int i = 0; i < int(s.uarr.size()); ++i) {
        SessionRecord *u = s.session(i);
        if (!u)
            continue;
        if (u->ctrl->failed()) {
            s.drop_connection(i);   // it stopped reading its replies
            continue;
        }
        if (u->state != LoginState::LoggedIn) {
            if (now - u->connect_time >= int64_t(s.conf.loginTimeout()) * 1000) {
                s.handle_timeout(i);
                continue;
            }
            if (u->pass_waiting && (!handler.startPassCheck(i, *u) || s.session(i) != u))
                continue;   // its turn came, or the host was blocked meanwhile
            if (u->pass_check && u->pass_check->done.load(std::memory_order_acquire)) {
                handler.passChecked(i, *u);
                // Lines sent behind PASS are served once it is answered.
                for (CommandLine line; s.session(i) == u && !u->passPending() && u->input.next(line);) {
                    if (!handler.route(i, line) || u->quit_pending)
                        break;
                }
            }
        } else {
            if (u->transfer) {
                if (!u->transfer->finished()) {
                    u->last_time = now;
                    continue;
                }
                u->transfer.reset();
                if (u->quit_pending) {
                    handler.finishQuit(i);
                    continue;
                }
                // Lines that arrived behind a QUIT or during the transfer are served now.
                for (CommandLine line; s.session(i) == u && u->input.next(line);) {
                    if (!handler.route(i, line) || u->quit_pending)
                        break;
                }
                continue;
            }
            if (now - u->last_time >= int64_t(s.conf.idleTimeout()) * 1000)
                s.handle_timeout(i);
        }
    }
}

// Milliseconds until the next session time-out is due.
int64_t nextTimeoutMs(ServerCore &s)
{
    int64_t next = kPassMs;
    const int64_t now = nowMs();
    for (const auto &u : s.uarr) {
        if (u) {
            const int64_t paused = u->ctrl->pausedForMs();
            if (paused >= 0)
                next = std::min(next, paused);
        }
        const bool loggedIn = u && u->state == LoginState::LoggedIn;
        if (!u || (loggedIn && u->transfer))
            continue;
        const int64_t limit = int64_t(loggedIn ? s.conf.idleTimeout() : s.conf.loginTimeout()) * 1000;
        const int64_t from = loggedIn ? u->last_time : u->connect_time;
        next = std::min(next, std::max<int64_t>(0, from + limit - now));
        if (u->passPending() && u->pass_reply_at > 0)
            next = std::min(next, std::max<int64_t>(0, u->pass_reply_at - now));
    }
    return next;
}

// Ends every session and closes the listening socket.
int stopServer(ServerCore &s)
{
    s.out.print(" server_stop \n");
    for (int i = 0; i < int(s.uarr.size()); ++i)
        s.kill_connection(i);
    s.Server_Socket.reset();
    s.prepared = false;
    s.clientsChanged();
    return -2;
}

// One wait of at most a second and the work that became ready.
int servePass(ServerCore &s)
{
    Handler handler(s);
    ServerManager console(s);
    std::vector<pollfd> fds;
    std::vector<int> owners;   // slot of each session entry in fds
    fds.push_back({s.wakeFd.get(), POLLIN, 0});
    const size_t consoleAt = fds.size();
    fds.push_back({s.consoleFd, static_cast<short>(s.consoleFd >= 0 ? POLLIN : 0), 0});
    const size_t listenAt = fds.size();
    const bool acceptOn = nowMs() >= s.acceptPausedUntil;
    fds.push_back({acceptOn ? s.Server_Socket.get() : -1, POLLIN, 0});
    for (int i = 0; i < int(s.uarr.size()); ++i) {
        if (SessionRecord *u = s.session(i)) {
            short events = u->quit_pending ? 0 : POLLIN;   // a pending QUIT reads no more
            if (u->ctrl->wantsWrite())
                events |= POLLOUT;
            fds.push_back({u->ctrl_fd, events, 0});
            owners.push_back(i);
        }
    }
    int64_t timeout = std::min<int64_t>(nextTimeoutMs(s), acceptOn ? kPassMs : kAcceptPauseMs);
    // Input already decrypted inside a TLS channel is invisible to poll.
    std::vector<size_t> buffered;
    for (size_t k = 0; k < owners.size(); ++k) {
        if (s.session(owners[k])->ctrl->hasBufferedInput())
            buffered.push_back(listenAt + 1 + k);
    }
    if (!buffered.empty())
        timeout = 0;
    const int n = poll(fds.data(), fds.size(), static_cast<int>(timeout));
    for (size_t at : buffered)
        fds[at].revents |= POLLIN;
    if (n < 0) {
        if (errno == EINTR)
            return -1;
        s.out.printError("*** Fehler: poll (ret: " + std::to_string(n) + ",errno=" + std::to_string(errno) + ").\n");
        return -1;
    }
    int result = 0;
    if (fds[0].revents) {
        uint64_t value;
        [[maybe_unused]] const ssize_t r = read(s.wakeFd.get(), &value, sizeof value);
    }
    if (s.consoleFd >= 0 && fds[consoleAt].revents) {
        char buffer[1024];
        const ssize_t got = read(s.consoleFd, buffer, sizeof buffer);
        if (got <= 0 && !(got < 0 && (errno == EINTR || errno == EAGAIN))) {
            s.consoleFd = -1;   // the console is gone: never wait on it again
            result = -1;
        } else if (got > 0) {
            s.consoleInput.append(std::string_view(buffer, static_cast<size_t>(got)));
            for (CommandLine line; s.consoleInput.next(line);) {
                if (!line.tooLong)
                    console.Server_cmd(line.text);
            }
        }
    }
    for (const auto &u : s.uarr) {
        if (u && u->ctrl->pausedForMs() == 0)
            u->ctrl->flush();   // a paused reply is due
    }
    auto serve = [&](size_t k) {
        const pollfd &p = fds[listenAt + 1 + k];
        if (p.revents & POLLOUT)
            s.session(owners[k])->ctrl->flush();
        if (p.revents & (POLLIN | POLLHUP | POLLERR))
            handler.listen_loop(owners[k]);
    };
    // A TLS handshake costs the server thread its cryptography: sessions in one are
    // served after all others, at most kHandshakesPerPass of them a pass, taking turns.
    // A flood of handshakes thus delays nobody else by more than those few; the rest
    // stay ready and are served in the passes that follow at once.
    std::vector<size_t> handshaking;
    for (size_t k = 0; k < owners.size(); ++k) {
        const pollfd &p = fds[listenAt + 1 + k];
        SessionRecord *u = s.session(owners[k]);
        if (!u || u->ctrl_fd != p.fd || !p.revents)
            continue;
        if (u->ctrl->tlsStarted() && !u->ctrl->secure())
            handshaking.push_back(k);
        else
            serve(k);
    }
    if (!handshaking.empty()) {
        // Those at or after the slot where the last pass stopped come first.
        std::stable_partition(handshaking.begin(), handshaking.end(),
                              [&](size_t k) { return owners[k] >= s.handshakeTurn; });
        const size_t count = std::min(handshaking.size(), kHandshakesPerPass);
        for (size_t i = 0; i < count; ++i) {
            const size_t k = handshaking[i];
            const pollfd &p = fds[listenAt + 1 + k];
            SessionRecord *u = s.session(owners[k]);
            if (u && u->ctrl_fd == p.fd)
                serve(k);
        }
        s.handshakeTurn = owners[handshaking[count - 1]] + 1;
    }
    // After the sessions' input: a USER that arrived in this pass protects its session.
    if (acceptOn && fds[listenAt].revents)
        acceptAll(s);
    Check_TimeOuts(s, handler);
    return result;
}

} // namespace

int FtpServer::Run(bool run)
{
    ServerCore &s = *d;
    if (!s.prepared)
        return -2;
    s.out.print(std::string("RUN ") + (run ? "1" : "0") + "\n");
    return run ? servePass(s) : stopServer(s);
}

int FtpServer::Run(const std::atomic<bool> &run)
{
    ServerCore &s = *d;
    if (!s.prepared)
        return -2;
    const bool running = run.load(std::memory_order_acquire);
    s.out.print(std::string("RUN ") + (running ? "1" : "0") + "\n");
    const int64_t end = nowMs() + kPassMs;
    int result = 0;
    while (running) {
        if (!run.load(std::memory_order_acquire))
            break;
        result = servePass(s);
        if (nowMs() >= end)
            return run.load(std::memory_order_acquire) ? result : stopServer(s);
    }
    return stopServer(s);
}

void FtpServer::wake() { d->wake(); }
LogQueue &FtpServer::log() { return d->log; }
std::string FtpServer::latestLine() const { return d->log.latest(); }

std::vector<std::string> FtpServer::clientAddresses() const
{
    std::lock_guard lock(d->clientsMutex);
    return d->clients;
}

uint64_t FtpServer::clientsGeneration() const { return d->clientsGen.load(std::memory_order_acquire); }
void FtpServer::setOutput(Output::Sink out, Output::Sink err) { d->out.setSink(std::move(out), std::move(err)); }
void FtpServer::setConsoleFd(int fd) { d->consoleSetting = fd; }
uint16_t FtpServer::listeningPort() const { return d->boundPort; }
void FtpServer::setListenPortOverride(int port) { d->portOverride = port; }
void FtpServer::setTransferTimeout(int seconds) { d->transferTimeout = seconds > 0 ? seconds : 240; }
const Conf &FtpServer::conf() const { return d->conf; }

FtpServer::StartFailure FtpServer::startFailure() const
{
    std::lock_guard lock(d->startMutex);
    return static_cast<StartFailure>(d->startFailure);
}

std::string FtpServer::startError() const
{
    std::lock_guard lock(d->startMutex);
    return d->startError;
}

std::string FtpServer::portProblem(uint16_t port)
{
    bool bindFailed = false;
    const UniqueFd sock = makeListener(port, &bindFailed, nullptr);
    if (sock)
        return {};
    const int error = errno;
    return bindFailed ? bindProblem(error, port) : "No network socket could be made: " + errorText(error) + ".";
}

} // namespace oruftpd

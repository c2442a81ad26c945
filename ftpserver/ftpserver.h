// The FTP server engine, as its caller (the FTP connection plug-in's server thread,
// or the oruftpd program) drives it: Pre_Run once, then Run passes until stopped.
#pragma once

#include "config.h"
#include "logqueue.h"
#include "output.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace oruftpd {

class ServerCore;

class FtpServer {
public:
    static constexpr int kConsoleAuto = -1;   // descriptor 1 if a terminal, else 0 if one
    static constexpr int kConsoleNone = -2;

    explicit FtpServer(std::string configDir = defaultConfigDir());
    ~FtpServer();
    FtpServer(const FtpServer &) = delete;
    FtpServer &operator=(const FtpServer &) = delete;

    // Why a start failed, for the operator's screen (startFailure, startError).
    enum class StartFailure {
        None,
        ConfigUnreadable,        // oruftpserver.conf exists but cannot be read
        ConfigRefused,           // a value of it was refused (BANMSG too long)
        LoginDatabaseMissing,    // no userinfo.ini: the account was never saved
        LoginDatabaseUnreadable,
        NoSocket,
        PortInUse,               // another program listens on the port
        PortNeedsPrivilege,      // a port below 1024 without the right to bind it
        PortUnusable,            // any other bind failure
        ListenFailed,
    };

    // Reads both files and opens the listening socket. A missing oruftpserver.conf means
    // the defaults (port 21, a table of 5, TLS allowed). 0 ready; -11 configuration
    // unreadable or refused; -12 login database missing; -1 socket, -2 bind, -3 listen
    // failed. The messages go to the output and, on failure, into the log queue, the
    // reason in words last (startError). On success the log's first entry is
    // "Listening on port N, encryption ALLOWED (clients may use TLS).\n".
    // Callable again after a stop.
    int Pre_Run();
    // The last Pre_Run's failure and its reason in words ("Port 21 is already in use by
    // another program."); None and "" after a successful one. Any thread.
    StartFailure startFailure() const;
    std::string startError() const;

    // Whether a server could listen on the port now: "" when it could, else the reason
    // in the words of startError. Any thread; binds and closes a socket at once.
    static std::string portProblem(uint16_t port);

    // One service pass: waits at most a second and serves what became ready.
    // With run false every session is ended, the listening socket closed and -2
    // returned. -1 when the console reached its end; 0 otherwise.
    int Run(bool run);
    // Passes for up to about a second while run stays true; -2 once it is cleared.
    int Run(const std::atomic<bool> &run);

    // Makes a running pass return early (async-signal-safe; any thread).
    void wake();

    // The log lines, in order; drained by the caller from any thread.
    LogQueue &log();
    std::string latestLine() const;

    // Addresses of the connected clients ("192.168.0.5"), one per session, and a
    // counter that changes whenever that list changes. Any thread.
    std::vector<std::string> clientAddresses() const;
    uint64_t clientsGeneration() const;

    // Where the engine's messages go (default: standard output / standard error).
    void setOutput(Output::Sink out, Output::Sink err = {});
    // Operator console input: kConsoleAuto, kConsoleNone or a descriptor to read.
    void setConsoleFd(int fd);
    // The port actually listened on after Pre_Run.
    uint16_t listeningPort() const;
    // Tests: listen on this port instead of the configured one (0: any free port).
    void setListenPortOverride(int port);
    // Tests: the limit of one wait on a data connection (normally 240 s).
    void setTransferTimeout(int seconds);

    const Conf &conf() const;
    const LoginInfo &loginInfo() const;

private:
    std::unique_ptr<ServerCore> d;
};

} // namespace oruftpd

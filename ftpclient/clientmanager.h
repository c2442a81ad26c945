// The client session's login step and the console dispatch.
#pragma once

#include <QByteArray>
#include <QRecursiveMutex>

#include <atomic>

namespace oruftp {

class Console;

extern const char *const CLIENT_PROMPT;

class ClientManager {
public:
    // Login step: 0 user name not yet sent, 1 password not yet sent, 2 logged in.
    static std::atomic<int> s_cli_state;
    static std::atomic<char> s_DaemonMode;

    static void set_sock(int sock) { s_sock = sock; }
    static int sock() { return s_sock; }

    // Carries out one console line; -1 for a line shorter than 2 characters, -2 when the
    // session ended (quit, bye). Questions go to console (none: safe defaults).
    static int Client_cmd(int sock, const QByteArray &line, QRecursiveMutex &mutex,
                          Console *console = nullptr);
    static void out_prompt();

private:
    static std::atomic<int> s_sock;
};

} // namespace oruftp

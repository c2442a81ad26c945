// The console dispatch of a client session: one console line to one command.
#pragma once

#include <QByteArray>
#include <QRecursiveMutex>

namespace oruftp {

class Console;
class Session;

extern const char *const CLIENT_PROMPT;

class ClientManager {
public:
    // Carries out one console line on the session; -1 for a line shorter than 2
    // characters, -2 when the session ended (quit, bye). Questions go to console (none:
    // safe defaults).
    static int Client_cmd(Session &session, const QByteArray &line, Console *console = nullptr);
    // The same on the default session (FtpClient), holding mutex as well.
    static int Client_cmd(int sock, const QByteArray &line, QRecursiveMutex &mutex,
                          Console *console = nullptr);
    static void out_prompt(Session &session);
};

} // namespace oruftp

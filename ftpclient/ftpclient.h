// Public entry points of the FTP client engine (namespace oruftp).
//
// A client session is a Session object (session.h); several run side by side. FtpClient
// is the thin wrapper over one default session that the oruftp console program and the
// connection plug-in's client thread use: FtpClient::Client_Start opens it and
// FtpClient::Run carries it on step by step, while the remote directory tree calls
// Handler::do_cd / Handler::do_dir on the same control socket from another thread. Every
// exchange (command, replies, data connection) holds the session's mutex, so the two never
// interleave on the control socket.
#pragma once

#include "client_handler.h"
#include "session.h"

#include <QByteArray>
#include <QRecursiveMutex>
#include <QString>

#include <cstdio>

namespace oruftp {

class FtpClient {
public:
    static constexpr quint16 kDefaultPort = Session::kDefaultPort;
    static constexpr const char *kDefaultLocalDir = Session::kDefaultLocalDir;

    // Results of Run, Login and the console commands.
    enum Result {
        Ok = 0,
        Failed = -1,        // the command failed; the session goes on
        SessionOver = -2,   // quit, end of console input, stop request or lost connection
        LoginRefused = -3,  // 530/532 (or no user name): the session is over
    };

    // The session behind the calls below.
    static Session &defaultSession();

    // Connects to address (dotted IPv4) and reads the greeting. Returns the control
    // socket, or -1 with LastError() saying why. Resets the login step and forgets an
    // earlier session's stop request.
    static int Client_Start(const QByteArray &address, quint16 port = kDefaultPort);

    // One step of the session: step 1 sends the user name, step 2 the password (and prints
    // the prompt), every later step waits up to Timeouts::consoleMs for one console line
    // and carries it out. Results: Ok, Failed (wait error), SessionOver, LoginRefused.
    // The mutex is the caller's; every exchange also holds the session's own.
    static int Run(int sock, const QByteArray &user, const QByteArray &password,
                   QRecursiveMutex &mutex);

    // Both login steps at once: Ok, LoginRefused or SessionOver, LastError() says why.
    static int Login(int sock, const QByteArray &user, const QByteArray &password,
                     QRecursiveMutex &mutex);

    // Sends QUIT (when the connection still stands), waits for its reply and closes the
    // socket. Safe to call after the session already ended. Clears a stop request.
    static void Disconnect(int sock, QRecursiveMutex &mutex);

    // Ends the session: the Run step waiting for the console (or the next one) prints
    // " server_stop " and returns SessionOver. Callable from any thread; a request made
    // during Client_Start holds for the session it opens.
    static void RequestStop();

    // Passive data connections (EPSV, else PASV) instead of active ones (PORT). Any thread.
    static void SetPassive(bool on);
    static bool Passive();

    // Local directory of get and put (absolute, with a trailing "/").
    static void SetLocalDir(const QByteArray &dir);
    static QByteArray LocalDir();

    // Descriptor of the console that Run reads (default 0, standard input); -1 for none:
    // Run then only waits for RequestStop and the time limit, and questions take their
    // safe defaults. Set it before the first Run step.
    static void SetConsoleFd(int fd);

    // Where the engine prints its trace and messages (default stdout).
    static void SetOutput(FILE *out);

    static void SetTimeouts(const Timeouts &t);
    static Timeouts CurrentTimeouts();

    // Text of the last failure (connect, greeting, login, command), for the GUI.
    static QString LastError();

    // The default session's connection still stands.
    static bool Alive(int sock);
};

} // namespace oruftp

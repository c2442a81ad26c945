// Public entry points of the FTP client engine (namespace oruftp).
//
// One client session per process: the connection plug-in's client thread opens it with
// FtpClient::Client_Start and then calls FtpClient::Run step by step; the remote directory
// tree calls Handler::do_cd / Handler::do_dir on the same control socket from another thread.
// Every exchange (command, replies, data connection) holds the client mutex, so the two
// never interleave on the control socket.
#pragma once

#include "client_handler.h"

#include <QByteArray>
#include <QRecursiveMutex>
#include <QString>

#include <atomic>
#include <cstdio>

namespace oruftp {

// Time limits of the client, in milliseconds. Defaults are what the appliance uses;
// tests shorten them.
struct Timeouts {
    int connectMs = 10000;  // TCP connect of the control and passive data connection
    int replyMs = 30000;    // one reply on the control connection
    int acceptMs = 30000;   // the server's connection to an active data port
    int getIdleMs = 20000;  // silence on a download's data connection
    int putIdleMs = 60000;  // a data connection that accepts no data during an upload
    int listIdleMs = 60000; // silence on a listing's data connection
    int consoleMs = 60000;  // one console wait of FtpClient::Run
};

class FtpClient {
public:
    static constexpr quint16 kDefaultPort = 21;
    static constexpr const char *kDefaultLocalDir = "/tmp/oruftp/";

    // Results of Run, Login and the console commands.
    enum Result {
        Ok = 0,
        Failed = -1,        // the command failed; the session goes on
        SessionOver = -2,   // quit, end of console input, stop request or lost connection
        LoginRefused = -3,  // 530/532 (or no user name): the session is over
    };

    // Connects to address (dotted IPv4) and reads the greeting. Returns the control
    // socket, or -1 with LastError() saying why. Resets the login step and forgets an
    // earlier session's stop request.
    static int Client_Start(const QByteArray &address, quint16 port = kDefaultPort);

    // One step of the session: step 1 sends the user name, step 2 the password (and prints
    // the prompt), every later step waits up to Timeouts::consoleMs for one console line
    // and carries it out. Results: Ok, Failed (wait error), SessionOver, LoginRefused.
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

    // Passive data connections (PASV) instead of active ones (PORT). Any thread.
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

    static QByteArray ip;                     // address given to Client_Start
    static std::atomic<bool> s_Client_Stop;   // set by RequestStop
};

} // namespace oruftp

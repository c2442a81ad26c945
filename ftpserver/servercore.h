// State of a prepared server, shared by the service loop, the command handlers and
// the console. Used on the server thread only, except where noted.
#pragma once

#include "admission.h"
#include "config.h"
#include "loginguard.h"
#include "logqueue.h"
#include "netaddress.h"
#include "output.h"
#include "sysutil.h"
#include "tls.h"
#include "usercommand.h"
#include "usermanager.h"
#include "workerpool.h"

#include <atomic>
#include <sys/stat.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace oruftpd {

class ServerCore {
public:
    explicit ServerCore(std::string dir);
    ~ServerCore();

    bool verbose() const { return conf.sDaemonMode != 0; }
    SessionRecord *session(int index) { return index >= 0 && index < int(uarr.size()) ? uarr[index].get() : nullptr; }

    // The one writer of replies: the reply (its "%s" filled with args) goes to the
    // session's control connection and, with logged, into the log after logPrefix.
    void reply(int index, Reply reply, std::initializer_list<std::string_view> args = {}, bool logged = true,
               std::string_view logPrefix = {});
    // The three ways the handlers use it.
    void user_return(int index, Reply r, std::initializer_list<std::string_view> args = {}) { reply(index, r, args); }
    // A reply formed elsewhere (TLS commands), sent as it is and not logged.
    void user_return_only(int index, std::string_view text);
    void user_return_only(int index, Reply r, std::initializer_list<std::string_view> args = {})
    {
        reply(index, r, args, false);
    }
    void user_return_addmsg(int index, std::string_view msg, Reply r) { reply(index, r, {}, true, msg); }
    // The reply that names a passive port (227, 229). curl (7.88) reads such a reply if
    // it is there within the step that sent the command, and then waits a full second
    // before it connects; one that comes a millisecond later it serves at once. paced
    // sends it that millisecond later.
    void passiveReply(int index, Reply r, std::initializer_list<std::string_view> args, bool paced);
    // Called with each command: a client whose next command came about a second after a
    // 227 waited out that stall; its later 227 replies are paced.
    void notePassiveStall(SessionRecord &u);
    void logLine(std::string line) { log.push(std::move(line)); }
    // While a command is served, its replies are collected behind the command's text
    // and logged as one entry at the end (or before the session ends).
    void beginCommandLog(SessionRecord &u, std::string command);
    void endCommandLog(SessionRecord *u);   // u may have ended meanwhile
    void discardCommandLog(SessionRecord &u) { u.commandLogOpen = false; u.commandLog.clear(); }

    // Ends a session with its log line; handle_* send their reply first.
    void kill_connection(int index);
    void handle_timeout(int index);
    void handle_suspects(int index);
    // Ends a session without a word (the client went away or stopped reading).
    void drop_connection(int index);
    // Stops a session's transfer and closes its passive socket.
    void stopTransfer(SessionRecord &u);

    void wake();
    void clientsChanged();
    void flushCommandLog(SessionRecord &u);

    // Reads userinfo.ini (and the login settings of oruftpserver.conf) again when either
    // file changed since it was read: the next login sees what the settings page wrote.
    void reloadLoginIfChanged();
    void noteLoginFiles();   // remembers the files as read now

    std::string configDir;
    Conf conf;
    LoginInfo login;
    LogQueue log;
    Output out;

    std::shared_ptr<TransferHost> transferHost;
    PassivePorts passivePorts;
    std::shared_ptr<const TlsContext> tls;   // null: TLS off or no usable certificate

    WorkerPool pool;   // before uarr: sessions (and their transfers) end first
    std::vector<std::unique_ptr<SessionRecord>> uarr;   // the session table
    int s_Cur_User_cnt = 0;
    int s_Server_Stop = 0;
    UniqueFd Server_Socket;
    UniqueFd wakeFd;   // lives as long as the server: wake() may come from any thread
    int consoleSetting = -1;
    int consoleFd = -1;
    LineBuffer consoleInput;
    int portOverride = -1;
    int transferTimeout = 240;
    uint16_t boundPort = 0;
    bool prepared = false;
    int64_t acceptPausedUntil = 0;
    int handshakeTurn = 0;   // slot from which sessions in a TLS handshake are served next
    LoginGuard guard;
    ConnectionRate connectionRate;

    struct FileStamp {
        bool exists = false;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        int64_t mtimeNs = 0;
        int64_t ctimeNs = 0;
        bool operator==(const FileStamp &) const = default;
    };
    static FileStamp stampOf(const std::string &path);
    FileStamp confStamp;
    FileStamp userStamp;

    mutable std::mutex startMutex;     // guards the last start's failure (read from other threads)
    int startFailure = 0;              // FtpServer::StartFailure
    std::string startError;

    mutable std::mutex clientsMutex;   // guards clients (read from other threads)
    std::vector<std::string> clients;
    std::atomic<uint64_t> clientsGen{0};
};

} // namespace oruftpd

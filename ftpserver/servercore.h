// State of a prepared server, shared by the service loop, the command handlers and
// the console. Used on the server thread only, except where noted.
#pragma once

#include "config.h"
#include "logqueue.h"
#include "output.h"
#include "sysutil.h"
#include "tls.h"
#include "usercommand.h"
#include "usermanager.h"
#include "workerpool.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace oruftpd {

class ServerCore {
public:
    explicit ServerCore(std::string dir);

    bool verbose() const { return conf.sDaemonMode != 0; }
    UserManager *session(int index) { return index >= 0 && index < int(uarr.size()) ? uarr[index].get() : nullptr; }

    // Replies: write to the control connection, and copy into the log where the
    // system does (user_return, user_return_addmsg).
    void user_return(int index, Reply reply);
    void user_return_only(int index, std::string_view text);
    void user_return_addmsg(int index, std::string_view msg, Reply reply);
    void logLine(std::string line) { log.push(std::move(line)); }

    // Ends a session with its log line; handle_* send their reply first.
    void kill_connection(int index);
    void handle_timeout(int index);
    void handle_suspects(int index);
    // Ends a session without a word (the client went away or stopped reading).
    void drop_connection(int index);
    // Stops a session's transfer and closes its passive socket.
    void stopTransfer(UserManager &u);

    void wake();
    void clientsChanged();

    std::string configDir;
    Conf conf;
    LoginInfo login;
    LogQueue log;
    Output out;

    std::shared_ptr<const TlsContext> tls;   // null: TLS off or no usable certificate

    WorkerPool pool;   // before uarr: sessions (and their transfers) end first
    std::vector<std::unique_ptr<UserManager>> uarr;   // the session table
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

    mutable std::mutex clientsMutex;   // guards clients (read from other threads)
    std::vector<std::string> clients;
    std::atomic<uint64_t> clientsGen{0};
};

} // namespace oruftpd

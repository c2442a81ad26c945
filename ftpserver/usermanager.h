// The session record: one per connected client.
#pragma once

#include "commandline.h"
#include "controlchannel.h"
#include "rootedpath.h"
#include "netaddress.h"
#include "transfer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <netinet/in.h>
#include <string>

namespace oruftpd {

// The result of one password check, filled by a pool thread.
struct PasswordCheck {
    std::atomic<bool> done{false};
    bool matches = false;
};

enum class LoginState { Connected, NameAccepted, LoggedIn };

// A free slot of the session table holds no record at all.
struct SessionRecord {
    int ctrl_fd = -1;                 // control socket; -1: none
    int64_t last_time = 0;            // steady clock, milliseconds
    int user_seen = 0;
    std::unique_ptr<Transfer> transfer;   // the running transfer, if any
    int64_t rest_offset = 0;
    LoginState state = LoginState::Connected;
    int perm = 0;
    uint16_t active_port = 0;         // port of PORT/EPRT; 0: none
    int pasv_fd = -1;                 // listening socket of PASV/EPSV; -1: none
    int64_t pasv_used_at = 0;         // when the passive socket was offered or last used
    std::array<int, 4> client_ip{};   // an IPv4 peer's octets (0 for IPv6)
    SockAddr port_addr;               // host of PORT/EPRT
    std::string root_dir = "???*???";
    std::string cur_dir = "/";        // cwd.path(), kept for the console
    RootedDir cwd;                    // the current directory, held below the login's root
    std::string host_name;            // looked up when the console asks (WHO)

    bool anonymous_login = false;
    std::string login_name;
    bool rename_pending = false;      // RNFR accepted; rename_from holds its entry
    RootedEntry rename_from;
    bool quit_pending = false;        // QUIT arrived during a transfer
    int64_t connect_time = 0;         // the login time-out runs from here; nothing restarts it
    std::string host_key;             // the host the pre-login and guessing limits count against
    bool said_anything = false;       // a byte arrived from the client
    bool login_started = false;       // USER or PASS arrived: never ended to make room
    std::shared_ptr<PasswordCheck> pass_check;   // PASS being checked on the worker pool
    int64_t pass_reply_at = 0;        // a failed PASS is answered at this time (0: not yet known)
    size_t pass_length = 0;           // for the log line
    bool pass_waiting = false;        // PASS arrived, its check waits for its turn
    std::string pass_text;            //   the password meanwhile (cleared when the check starts)
    bool pass_check_ended = false;    // the login guard has counted the check's end
    int login_perm = 0;               // the account as it stood at PASS: its rights
    std::string login_home;           //   its home ("" when it has none)
    std::string login_jail;           //   and the server root it is confined below
    bool commandLogOpen = false;      // a command is being served: its log entry grows
    std::string commandLog;

    bool prot_private = false;        // PROT P: data connections use TLS
    std::string tls_session_context;  // names this connection's TLS sessions (see newTlsSessionContext)

    SockAddr peer;
    SockAddr local;
    bool epsv_all = false;            // EPSV ALL: no other data set-up command
    bool pace_passive = false;        // the client waited out a second after a 227: pace them
    int64_t passive_reply_at = 0;     // when the last 227/229 went out (0: none since)
    std::string hash_algorithm = "SHA-256";
    unsigned mlst_facts = ~0u;        // facts MLSD/MLST show (OPTS MLST)
    LineBuffer input;
    std::shared_ptr<ControlChannel> ctrl;

    bool passPending() const { return pass_check != nullptr || pass_waiting; }
    bool transferRunning() const { return transfer && !transfer->finished(); }
};

} // namespace oruftpd

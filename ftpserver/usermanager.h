// The session record: one per connected client.
#pragma once

#include "commandline.h"
#include "controlchannel.h"
#include "transfer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <netinet/in.h>
#include <string>

namespace oruftpd {

struct UserManager {
    int ctrl_fd = 0;                  // control socket; 0 marks a free slot
    int64_t last_time = 0;            // steady clock, milliseconds
    int user_seen = 0;
    std::unique_ptr<Transfer> child_pid;   // the running transfer, if any
    int64_t rest_offset = 0;
    int state = 0;                    // 0 connected, 1 name accepted, 2 logged in
    int perm = 0;
    uint16_t active_port = 0;
    int pasv_fd = 0;
    std::array<int, 4> client_ip{};
    std::array<int, 4> port_ip{};
    std::string root_dir = "???*???";
    std::string cur_dir = "/";
    std::string host_name;            // looked up when the console asks (WHO)

    bool anonymous_login = false;
    bool unknown_user = false;        // USER named nobody: the PASS that follows fails
    std::string login_name;
    bool rename_pending = false;      // RNFR accepted; rename_from holds its path
    std::string rename_from;
    bool quit_pending = false;        // QUIT arrived during a transfer

    bool prot_private = false;        // PROT P: data connections use TLS
    std::string tls_session_context;  // data connections must resume this connection's TLS session

    sockaddr_in peer{};
    sockaddr_in local{};
    LineBuffer input;
    std::shared_ptr<ControlChannel> ctrl;

    bool transferRunning() const { return child_pid && !child_pid->finished(); }
};

} // namespace oruftpd

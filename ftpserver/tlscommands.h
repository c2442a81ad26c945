// AUTH TLS, PBSZ and PROT on the control connection, and what TLS=REQUIRED refuses.
#pragma once

#include "commandline.h"
#include "servercore.h"

#include <string>
#include <vector>

namespace oruftpd {

class TlsCommands {
public:
    explicit TlsCommands(ServerCore &core) : s(core) {}

    // Serves AUTH, PBSZ and PROT in any session state, and refuses USER and PASS before
    // AUTH TLS when TLS is required. True when the line was served here.
    bool handle(int index, UserManager &u, const SplitCommand &cmd);
    // Refuses a listing or transfer that the settings do not allow in the clear (its
    // reply is sent); true when refused.
    bool refuseTransfer(int index, UserManager &u);
    // The FEAT lines for TLS (each without its leading blank), none when TLS is off.
    static std::vector<std::string> features(const ServerCore &core);

private:
    void auth(int index, UserManager &u, const std::string &arg);
    void pbsz(int index, UserManager &u, const std::string &arg, bool hasArg);
    void prot(int index, UserManager &u, const std::string &arg, bool hasArg);
    void reply(int index, const std::string &text);

    ServerCore &s;
};

} // namespace oruftpd

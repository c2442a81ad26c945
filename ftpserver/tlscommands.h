// AUTH TLS, PBSZ and PROT on the control connection, and what TLS=REQUIRED refuses.
#pragma once

#include "servercore.h"
#include "usercommand.h"

#include <string>
#include <vector>

namespace oruftpd {

class TlsCommands {
public:
    explicit TlsCommands(ServerCore &core) : s(core) {}

    bool enabled() const { return s.conf.sTlsMode != TlsMode::Off; }
    void auth(int index, SessionRecord &u, const std::string &arg);
    void pbsz(int index, SessionRecord &u, const std::string &arg, bool hasArg);
    void prot(int index, SessionRecord &u, const std::string &arg, bool hasArg);
    // USER and PASS before AUTH TLS when TLS is required: refused (the reply is sent),
    // the session stays for AUTH TLS. True when refused.
    bool refuseLogin(int index, SessionRecord &u, Cmd cmd);
    // A listing or transfer in the clear when TLS is required: refused before any 150.
    bool refuseTransfer(int index, SessionRecord &u);
    // The FEAT lines for TLS, none when TLS is off.
    static std::vector<std::string> features(const ServerCore &core);

private:
    ServerCore &s;
};

} // namespace oruftpd

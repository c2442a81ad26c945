#include "tlscommands.h"

#include <cctype>

namespace oruftpd {

namespace {

std::string upper(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

void TlsCommands::reply(int index, const std::string &text)
{
    s.user_return_only(index, text);
    s.logLine(text);
}

bool TlsCommands::handle(int index, UserManager &u, const SplitCommand &cmd)
{
    if (s.conf.sTlsMode == TlsMode::Off)
        return false;
    if (cmd.verb == "AUTH") {
        s.logLine("AUTH " + cmd.arg + "\n");
        auth(index, u, cmd.arg);
        return true;
    }
    if (cmd.verb == "PBSZ") {
        s.logLine("PBSZ " + cmd.arg + "\n");
        pbsz(index, u, cmd.arg, cmd.hasArg);
        return true;
    }
    if (cmd.verb == "PROT") {
        s.logLine("PROT " + cmd.arg + "\n");
        prot(index, u, cmd.arg, cmd.hasArg);
        return true;
    }
    if (s.conf.sTlsMode == TlsMode::Required && !u.ctrl->tlsStarted() && (cmd.verb == "USER" || cmd.verb == "PASS")) {
        // SECURITY: no name or password crosses the network in the clear. The session
        // stays, so that the client can still send AUTH TLS.
        s.logLine(cmd.verb + "\n");
        reply(index, "530 This server requires TLS: send AUTH TLS before USER.\r\n");
        return true;
    }
    return false;
}

void TlsCommands::auth(int index, UserManager &u, const std::string &arg)
{
    const std::string mechanism = upper(arg);
    if (mechanism.empty()) {
        s.user_return(index, Reply::BadParams);
        return;
    }
    if (mechanism != "TLS" && mechanism != "TLS-C" && mechanism != "SSL") {
        reply(index, "504 AUTH " + arg + " is not supported: use AUTH TLS.\r\n");
        return;
    }
    if (u.ctrl->tlsStarted()) {
        reply(index, "503 TLS is already on for this connection.\r\n");
        return;
    }
    if (!s.tls) {
        reply(index, "431 TLS is not available: the server has no usable certificate.\r\n");
        return;
    }
    if (u.transferRunning()) {
        reply(index, "503 Wait until the transfer has ended, then send AUTH TLS.\r\n");
        return;
    }
    u.tls_session_context = newTlsSessionContext();
    auto channel = std::make_unique<TlsChannel>(*s.tls, u.ctrl_fd, u.tls_session_context, false);
    if (!channel->valid()) {
        reply(index, "431 TLS is not available: " + channel->error() + "\r\n");
        return;
    }
    reply(index, "234 AUTH TLS successful.\r\n");
    // SECURITY: lines sent in the clear behind AUTH TLS are dropped, so that nobody on
    // the way can slip commands into the protected session.
    u.input = LineBuffer();
    u.ctrl->startTls(std::move(channel));
    u.prot_private = false;
}

void TlsCommands::pbsz(int index, UserManager &u, const std::string &arg, bool hasArg)
{
    if (!u.ctrl->tlsStarted()) {
        reply(index, "503 PBSZ needs a TLS connection: send AUTH TLS first.\r\n");
        return;
    }
    if (!hasArg || arg.empty()) {
        s.user_return(index, Reply::BadParams);
        return;
    }
    // TLS has no protection buffer: whatever size was asked, the answer is 0.
    reply(index, "200 PBSZ=0\r\n");
}

void TlsCommands::prot(int index, UserManager &u, const std::string &arg, bool hasArg)
{
    if (!u.ctrl->tlsStarted()) {
        reply(index, "503 PROT needs a TLS connection: send AUTH TLS first.\r\n");
        return;
    }
    const std::string level = upper(arg);
    if (!hasArg || level.empty()) {
        s.user_return(index, Reply::BadParams);
        return;
    }
    if (level == "P") {
        u.prot_private = true;
        reply(index, "200 Protection level set to Private.\r\n");
    } else if (level == "C") {
        if (s.conf.sTlsMode == TlsMode::Required) {
            reply(index, "534 Data connections must be protected on this server: use PROT P.\r\n");
            return;
        }
        u.prot_private = false;
        reply(index, "200 Protection level set to Clear.\r\n");
    } else if (level == "S" || level == "E") {
        reply(index, "536 PROT " + level + " is not supported: use PROT P or PROT C.\r\n");
    } else {
        reply(index, "504 Unknown protection level " + arg + ".\r\n");
    }
}

bool TlsCommands::refuseTransfer(int index, UserManager &u)
{
    if (s.conf.sTlsMode != TlsMode::Required || u.prot_private)
        return false;
    reply(index, "521 Data connections must be protected on this server: send PROT P first.\r\n");
    return true;
}

std::vector<std::string> TlsCommands::features(const ServerCore &core)
{
    if (core.conf.sTlsMode == TlsMode::Off)
        return {};
    return {"AUTH TLS", "PBSZ", "PROT"};
}

} // namespace oruftpd

/*
 * Answers AUTH, PBSZ and PROT, and refuses logins and transfers in the clear when the
 * configuration demands TLS. The Handler functions build a short-lived TlsCommands over the server
 * core and pass the command on, or answer it as unknown when TLS is off. What was agreed lives in
 * the session: auth() puts TLS on the control channel, pbsz() and prot() want that done first, and
 * prot() sets the mark that refuseTransfer() reads. PROT does not ask for an earlier PBSZ.
 */
#include "tlscommands.h"

#include "handler.h"

#include <cctype>

namespace oruftpd {

namespace {

std::string upper(std::string text)
{
    // The cast matters: toupper is undefined for negative values, which bytes above 127 become
    // where char is signed.
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// With TLS off the three words stay unknown, as they always were.
void Handler::do_auth(int index, SessionRecord &u, const std::string &arg, bool)
{
    TlsCommands tls(s);
    if (tls.enabled())
        tls.auth(index, u, arg);
    else
        unknown(index, u, "AUTH");
}

void Handler::do_pbsz(int index, SessionRecord &u, const std::string &arg, bool hasArg)
{
    TlsCommands tls(s);
    if (tls.enabled())
        tls.pbsz(index, u, arg, hasArg);
    else
        unknown(index, u, "PBSZ");
}

void Handler::do_prot(int index, SessionRecord &u, const std::string &arg, bool hasArg)
{
    TlsCommands tls(s);
    if (tls.enabled())
        tls.prot(index, u, arg, hasArg);
    else
        unknown(index, u, "PROT");
}

bool TlsCommands::refuseLogin(int index, SessionRecord &u, Cmd cmd)
{
    if (s.conf.sTlsMode != TlsMode::Required || u.ctrl->tlsStarted() || (cmd != Cmd::USER && cmd != Cmd::PASS))
        return false;
    // SECURITY: no name or password crosses the network in the clear.
    s.user_return(index, Reply::TlsRequired);
    return true;
}

void TlsCommands::auth(int index, SessionRecord &u, const std::string &arg)
{
    const std::string mechanism = upper(arg);
    if (mechanism.empty()) {
        s.user_return(index, Reply::BadParams);
        return;
    }
    if (mechanism != "TLS" && mechanism != "TLS-C" && mechanism != "SSL") {
        s.user_return(index, Reply::AuthUnsupported, {arg});
        return;
    }
    if (u.ctrl->tlsStarted()) {
        s.user_return(index, Reply::TlsAlreadyOn);
        return;
    }
    // enabled() looks at the configured mode alone, so the context can still be null here.
    if (!s.tls) {
        s.user_return(index, Reply::TlsUnavailable);
        return;
    }
    // A transfer's thread sends its reply over this same control channel, so the switch to TLS is
    // refused while one runs.
    if (u.transferRunning()) {
        s.user_return(index, Reply::AuthDuringTransfer);
        return;
    }
    u.tls_session_context = newTlsSessionContext();
    // Made before the positive reply, while a failure can still be answered in the clear.
    auto channel = std::make_unique<TlsChannel>(*s.tls, u.ctrl_fd, u.tls_session_context, false);
    if (!channel->valid()) {
        s.logLine("User " + std::to_string(index + 1) + ": " + channel->error() + "\n");
        s.user_return(index, Reply::TlsUnavailable);
        return;
    }
    // The client begins its handshake only after reading this reply in the clear, so it comes
    // before startTls().
    s.user_return(index, Reply::AuthOk);
    // SECURITY: lines sent in the clear behind AUTH TLS are dropped, so that nobody on
    // the way can slip commands into the protected session.
    u.input = LineBuffer();
    u.ctrl->startTls(std::move(channel));
    u.prot_private = false;
}

void TlsCommands::pbsz(int index, SessionRecord &u, const std::string &arg, bool hasArg)
{
    if (!u.ctrl->tlsStarted()) {
        s.user_return(index, Reply::PbszNeedsTls);
        return;
    }
    if (!hasArg || arg.empty()) {
        s.user_return(index, Reply::BadParams);
        return;
    }
    // TLS has no protection buffer: whatever size was asked, the answer is 0.
    s.user_return(index, Reply::PbszOk);
}

void TlsCommands::prot(int index, SessionRecord &u, const std::string &arg, bool hasArg)
{
    if (!u.ctrl->tlsStarted()) {
        s.user_return(index, Reply::ProtNeedsTls);
        return;
    }
    const std::string level = upper(arg);
    if (!hasArg || level.empty()) {
        s.user_return(index, Reply::BadParams);
        return;
    }
    if (level == "P") {
        u.prot_private = true;
        s.user_return(index, Reply::ProtPrivate);
    } else if (level == "C") {
        // A refused PROT C leaves the level alone: after PROT P the session stays private.
        if (s.conf.sTlsMode == TlsMode::Required) {
            s.user_return(index, Reply::ProtClearRefused);
            return;
        }
        u.prot_private = false;
        s.user_return(index, Reply::ProtClear);
    } else if (level == "S" || level == "E") {
        s.user_return(index, Reply::ProtUnsupported, {level});
    } else {
        s.user_return(index, Reply::ProtUnknown, {arg});
    }
}

bool TlsCommands::refuseTransfer(int index, SessionRecord &u)
{
    // Testing prot_private is enough, since prot() sets it only once TLS is on.
    if (s.conf.sTlsMode != TlsMode::Required || u.prot_private)
        return false;
    s.user_return(index, Reply::DataNeedsProt);
    return true;
}

std::vector<std::string> TlsCommands::features(const ServerCore &core)
{
    // Without a loaded context AUTH would be refused, so nothing is advertised then either.
    if (core.conf.sTlsMode == TlsMode::Off || !core.tls)
        return {};
    return {"AUTH TLS", "PBSZ", "PROT"};
}

} // namespace oruftpd

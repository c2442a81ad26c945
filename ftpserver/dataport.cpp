// Setting up the data connection: PORT and PASV (IPv4), EPRT and EPSV (both families).
#include "handler.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <unistd.h>

namespace oruftpd {

namespace {

void closePassive(SessionRecord &u)
{
    if (u.pasv_fd >= 0) {
        close(u.pasv_fd);
        u.pasv_fd = -1;
    }
}

// An offer no transfer has used for this long is closed: its port goes back to the range.
constexpr int64_t kPassiveOfferMs = 5000;

} // namespace

void Handler::releaseStalePassive(SessionRecord &u)
{
    if (u.pasv_fd < 0)
        return;
    const int64_t now = nowMs();
    if (u.transferRunning())
        u.pasv_used_at = now;
    else if (now - u.pasv_used_at >= kPassiveOfferMs)
        closePassive(u);
}

bool Handler::reclaimStalePassive(const SessionRecord &asking)
{
    bool freed = false;
    for (const auto &other : s.uarr) {
        if (other && other.get() != &asking && other->pasv_fd >= 0) {
            releaseStalePassive(*other);
            freed = freed || other->pasv_fd < 0;
        }
    }
    return freed;
}

void Handler::do_port(int index, SessionRecord &u, const std::string &arg, bool)
{
    if (u.epsv_all) {
        s.user_return(index, Reply::EpsvAllInForce);
        return;
    }
    closePassive(u);
    int v[6];
    char tail = 0;
    const int n = std::sscanf(arg.c_str(), "%d,%d,%d,%d,%d,%d%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail);
    bool ok = n == 6;
    for (int i = 0; ok && i < 6; ++i)
        ok = v[i] >= 0 && v[i] <= 255;
    const uint16_t port = ok ? static_cast<uint16_t>(v[4] * 256 + v[5]) : 0;
    // SECURITY: PORT may only name the control connection's peer and a port of 1024
    // or above, so the server cannot be used to reach third parties (FTP bounce).
    ok = ok && u.peer.family() == AF_INET && u.client_ip == std::array<int, 4>{v[0], v[1], v[2], v[3]}
        && port >= 1024;
    if (!ok) {
        u.active_port = 0;
        s.user_return(index, Reply::IllegalPort);
        return;
    }
    u.port_addr = u.peer;
    u.active_port = port;
    s.user_return(index, Reply::PortOk);
}

void Handler::do_eprt(int index, SessionRecord &u, const std::string &arg, bool)
{
    if (u.epsv_all) {
        s.user_return(index, Reply::EpsvAllInForce);
        return;
    }
    closePassive(u);
    u.active_port = 0;
    const EprtArgument target = parseEprt(arg);
    if (target.status == EprtArgument::Status::UnknownProtocol) {
        s.user_return(index, Reply::EprtProtocol);
        return;
    }
    if (target.status != EprtArgument::Status::Ok) {
        s.user_return(index, Reply::BadParams);
        return;
    }
    // SECURITY: the same bounce protection as PORT: the control peer, port 1024 or above.
    if (!target.address.sameHost(u.peer) || target.address.port() < 1024) {
        s.user_return(index, Reply::IllegalEprt);
        return;
    }
    u.port_addr = target.address;
    u.active_port = target.address.port();
    s.user_return(index, Reply::EprtOk);
}

// A fresh listening socket of the control connection's family on the next port of the
// range; false (with the socket closed) when none can be had.
bool Handler::openPassive(SessionRecord &u, uint16_t &port)
{
    closePassive(u);
    u.active_port = 0;
    const int family = u.local.family() == AF_INET6 ? AF_INET6 : AF_INET;
    UniqueFd fd = s.passivePorts.open(family, port);
    // Every port of the range taken: offers other sessions forgot give theirs back.
    if (!fd && reclaimStalePassive(u))
        fd = s.passivePorts.open(family, port);
    if (!fd)
        return false;
    u.pasv_fd = fd.release();
    u.pasv_used_at = nowMs();
    return true;
}

void Handler::do_pasv(int index, SessionRecord &u, const std::string &, bool)
{
    uint16_t port = 0;
    if (u.epsv_all) {
        s.user_return(index, Reply::EpsvAllInForce);
        return;
    }
    // 227 can only name an IPv4 address: an IPv6 client uses EPSV.
    if (u.local.family() != AF_INET || !openPassive(u, port)) {
        closePassive(u);
        u.active_port = 0;
        s.user_return(index, Reply::NoPassive);
        return;
    }
    const uint32_t ip = ntohl(u.local.v4.sin_addr.s_addr);
    char text[64];
    std::snprintf(text, sizeof text, "%u,%u,%u,%u,%d,%d", (ip >> 24) & 255, (ip >> 16) & 255, (ip >> 8) & 255,
                  ip & 255, port >> 8, port & 255);
    s.passiveReply(index, Reply::PassiveMode, {text}, u.pace_passive);
}

void Handler::do_epsv(int index, SessionRecord &u, const std::string &arg, bool)
{
    const std::string what = upperAscii(arg);
    if (what == "ALL") {
        u.epsv_all = true;
        s.user_return(index, Reply::EpsvAllOk);
        return;
    }
    const int family = u.local.family() == AF_INET6 ? 2 : 1;
    if (!what.empty() && what != std::to_string(family)) {
        const bool number = what.find_first_not_of("0123456789") == std::string::npos;
        s.user_return(index, number ? Reply::EprtProtocol : Reply::BadParams);
        return;
    }
    uint16_t port = 0;
    if (!openPassive(u, port)) {
        s.user_return(index, Reply::NoPassive);
        return;
    }
    // EPSV is curl's default: always paced (a millisecond per data connection). PASV only
    // once the client showed the stall: ftplib and lftp, which use PASV, pay nothing.
    s.passiveReply(index, Reply::ExtendedPassive, {std::to_string(port)}, true);
}

} // namespace oruftpd

/*
 * Wraps IPv4 and IPv6 socket addresses, opens listening sockets on a configured port range and
 * parses the address argument of EPRT. Addresses read from sockets, and IPv6 ones from EPRT, pass
 * through SockAddr::from, which folds mapped IPv4 into plain IPv4 so that sameHost can compare
 * them. PassivePorts remembers the next port between calls; setRange comes before open and makes
 * it choose a new starting point.
 */
#include "netaddress.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <random>

namespace oruftpd {

SockAddr SockAddr::from(const sockaddr_storage &raw)
{
    SockAddr a;
    a.storage = raw;
    // A dual-stack socket reports an IPv4 peer as a mapped IPv6 address whose last four bytes are
    // the IPv4 address. The IPv4 form is built aside because the members overlay the same storage.
    // The port is copied unconverted, as both fields are in network order.
    if (a.family() == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&a.v6.sin6_addr)) {
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        v4.sin_port = a.v6.sin6_port;
        std::memcpy(&v4.sin_addr, &a.v6.sin6_addr.s6_addr[12], 4);
        a.storage = {};
        a.v4 = v4;
    }
    return a;
}

socklen_t SockAddr::length() const
{
    return family() == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

uint16_t SockAddr::port() const
{
    return ntohs(family() == AF_INET6 ? v6.sin6_port : v4.sin_port);
}

void SockAddr::setPort(uint16_t port)
{
    if (family() == AF_INET6)
        v6.sin6_port = htons(port);
    else
        v4.sin_port = htons(port);
}

// Gives the numeric form without the port, or an empty string for any other family.
std::string SockAddr::host() const
{
    char text[INET6_ADDRSTRLEN] = "";
    if (family() == AF_INET)
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    else if (family() == AF_INET6)
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    return text;
}

bool SockAddr::sameHost(const SockAddr &other) const
{
    // Ports are ignored, and different families never match.
    if (family() != other.family())
        return false;
    if (family() == AF_INET)
        return v4.sin_addr.s_addr == other.v4.sin_addr.s_addr;
    return family() == AF_INET6 && std::memcmp(&v6.sin6_addr, &other.v6.sin6_addr, sizeof v6.sin6_addr) == 0;
}

SockAddr localAddress(int fd)
{
    sockaddr_storage raw{};
    socklen_t len = sizeof raw;
    // A failed call yields a default SockAddr instead of an error.
    return getsockname(fd, reinterpret_cast<sockaddr *>(&raw), &len) == 0 ? SockAddr::from(raw) : SockAddr();
}

SockAddr peerAddress(int fd)
{
    sockaddr_storage raw{};
    socklen_t len = sizeof raw;
    return getpeername(fd, reinterpret_cast<sockaddr *>(&raw), &len) == 0 ? SockAddr::from(raw) : SockAddr();
}

void PassivePorts::setRange(int first, int last)
{
    m_first = first;
    m_last = last;
    // For a range above 0 this lies outside it, so the next open draws a random start.
    m_next = 0;
}

// Tries each port of the range at most once. On success port is set and the caller owns the
// listening socket; on failure the descriptor is empty and port is untouched.
UniqueFd PassivePorts::open(int family, uint16_t &port)
{
    const int count = m_last - m_first + 1;
    if (count <= 0)
        return {};
    if (m_next < m_first || m_next > m_last) {
        std::random_device seed;
        // With 50000 to 50009 the count is 10, and a seed of 23 starts at 50003.
        m_next = m_first + static_cast<int>(seed() % static_cast<unsigned>(count));
    }
    const int one = 1;
    UniqueFd fd;
    for (int tried = 0; tried < count; ++tried) {
        const int p = m_next;
        // Advanced before the attempt, so the next call goes on after this port whether or not it
        // worked; the last port wraps to the first.
        m_next = p == m_last ? m_first : p + 1;
        // A socket whose bind failed is still unbound and serves for the next port; a new one is
        // made only at the start or after a failed listen.
        if (!fd) {
            fd = UniqueFd(socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            if (!fd)
                return {};
            setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            if (family == AF_INET6)
                setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        }
        SockAddr any;
        if (family == AF_INET6) {
            any.v6.sin6_family = AF_INET6;
            any.v6.sin6_addr = in6addr_any;
        } else {
            any.v4.sin_family = AF_INET;
            any.v4.sin_addr.s_addr = htonl(INADDR_ANY);
        }
        any.setPort(static_cast<uint16_t>(p));
        if (bind(fd.get(), &any.sa, any.length()) != 0) {
            // A port that is taken or not permitted is skipped, while any other error ends the
            // search.
            if (errno != EADDRINUSE && errno != EACCES)
                return {};
            continue;
        }
        // Another socket may have bound the same port and listened first: next port
        // (on a fresh socket, a bound one cannot be bound again).
        if (listen(fd.get(), 4) == 0) {
            port = static_cast<uint16_t>(p);
            return fd;
        }
        if (errno != EADDRINUSE)
            return {};
        fd.reset();
    }
    return {};
}

EprtArgument parseEprt(std::string_view arg)
{
    EprtArgument result;
    // The first character is the delimiter; four of them frame three fields.
    if (arg.size() < 7)
        return result;
    const char d = arg[0];
    if (d < 33 || d > 126 || arg.back() != d)
        return result;
    std::string_view fields[3];
    size_t pos = 1;
    // For "|1|h|80|" the fields are "1", "h" and "80", and pos ends at 8, the full length. A
    // further delimiter would leave pos short of the end, which the check after the loop refuses.
    for (auto &field : fields) {
        const size_t end = arg.find(d, pos);
        if (end == std::string_view::npos)
            return result;
        field = arg.substr(pos, end - pos);
        pos = end + 1;
    }
    if (pos != arg.size())
        return result;
    if (fields[0] != "1" && fields[0] != "2") {
        result.status = fields[0].empty() ? EprtArgument::Status::Malformed : EprtArgument::Status::UnknownProtocol;
        return result;
    }
    const std::string host(fields[1]);
    // Five digits at most keep the sum below 100000, so it cannot overflow before the range check.
    if (fields[2].empty() || fields[2].size() > 5)
        return result;
    int port = 0;
    for (char c : fields[2]) {
        if (c < '0' || c > '9')
            return result;
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535)
        return result;
    SockAddr a;
    if (fields[0] == "1") {
        a.v4.sin_family = AF_INET;
        if (inet_pton(AF_INET, host.c_str(), &a.v4.sin_addr) != 1)
            return result;
    } else {
        a.v6.sin6_family = AF_INET6;
        if (inet_pton(AF_INET6, host.c_str(), &a.v6.sin6_addr) != 1)
            return result;
        sockaddr_storage raw = a.storage;
        a = SockAddr::from(raw);   // "::ffff:1.2.3.4" is that IPv4 peer
    }
    // Set after the folding, which replaces the whole address; result gets the address and Ok only
    // once every field has passed.
    a.setPort(static_cast<uint16_t>(port));
    result.address = a;
    result.status = EprtArgument::Status::Ok;
    return result;
}

} // namespace oruftpd

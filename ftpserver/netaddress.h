// Socket addresses of either family, as the control and data connections use them.
#pragma once

#include "sysutil.h"

#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <sys/socket.h>

namespace oruftpd {

union SockAddr {
    sockaddr sa;
    sockaddr_in v4;
    sockaddr_in6 v6;
    sockaddr_storage storage;

    SockAddr() : storage{} {}
    // What a dual-stack socket reports: an IPv4-mapped IPv6 address becomes IPv4.
    static SockAddr from(const sockaddr_storage &raw);
    int family() const { return sa.sa_family; }
    bool valid() const { return family() == AF_INET || family() == AF_INET6; }
    socklen_t length() const;
    uint16_t port() const;
    void setPort(uint16_t port);
    // The numeric host: "127.0.0.1", "::1".
    std::string host() const;
    bool sameHost(const SockAddr &other) const;
};

// The local and the peer address of a connected socket (invalid when unknown).
SockAddr localAddress(int fd);
SockAddr peerAddress(int fd);

// The ports PASV and EPSV offer: every offer takes the next free port of the range,
// so that no data connection reuses the port its predecessor just used.
class PassivePorts {
public:
    void setRange(int first, int last);
    // A listening socket of the family on a free port of the range; none when no port
    // of the whole range is free.
    UniqueFd open(int family, uint16_t &port);

private:
    int m_first = 1025;
    int m_last = 32767;
    int m_next = 0;   // 0: start at a random port of the range
};

// An EPRT argument, "|1|132.235.1.2|6275|" or "|2|::1|6275|".
struct EprtArgument {
    enum class Status { Ok, Malformed, UnknownProtocol };
    Status status = Status::Malformed;
    SockAddr address;
};
EprtArgument parseEprt(std::string_view argument);

} // namespace oruftpd

// A loopback TCP port that was free a moment ago, for a server under test to bind next.
// It is taken from above the kernel's ephemeral range (ip_local_port_range): inside it,
// any test's outgoing connection may take the port before the server binds it. Port 0's
// pick (from inside that range) when there is no room above it.
#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace testports {

// Binds 127.0.0.1:port (0: any) for a moment; the port bound, or 0.
inline uint16_t bindLoopback(uint16_t port)
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    socklen_t len = sizeof addr;
    uint16_t bound = 0;
    if (::bind(probe, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
        && ::getsockname(probe, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        bound = ntohs(addr.sin_port);
    ::close(probe);
    return bound;
}

inline uint16_t freeLoopbackPort()
{
    int low = 32768;
    int high = 60999;
    if (FILE *range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(range, "%d %d", &low, &high) != 2)
            high = 60999;
        std::fclose(range);
    }
    if (high < 65000) {
        static std::mt19937 generator{std::random_device{}()};
        std::uniform_int_distribution<int> pick(high + 1, 65535);
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (const uint16_t port = bindLoopback(uint16_t(pick(generator))))
                return port;
        }
    }
    return bindLoopback(0);
}

} // namespace testports

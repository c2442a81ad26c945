/*
 * Switches a descriptor between blocking and non-blocking while keeping its other status flags,
 * and writes an IPv4 address as dotted text.
 */
#include "sysutil.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

namespace oruftpd {

bool setNonBlocking(int fd, bool on)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    return fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

std::string dottedAddress(const in_addr &addr)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr, text, sizeof text);
    return text;
}

} // namespace oruftpd

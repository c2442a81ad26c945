// Small wrappers around system calls.
#pragma once

#include "posixio.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <string>

namespace oruftpd {

using filehub::retryEintr;
using filehub::UniqueFd;

// Reads the steady clock, which does not jump when the system time is set, so values are good for
// intervals but are no calendar time.
inline int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

inline int64_t nowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Returns false if the flags cannot be read or set.
bool setNonBlocking(int fd, bool on = true);
std::string dottedAddress(const in_addr &addr);

} // namespace oruftpd

// The brake on password guessing: per client address, a failed login is answered only
// after a delay that doubles with each recent failure, and an address with too many
// recent failures is refused for a while. Server thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace oruftpd {

class LoginGuard {
public:
    static constexpr int64_t kFirstDelayMs = 500;      // after the first failure
    static constexpr int64_t kMaxDelayMs = 8000;
    static constexpr int kBlockAfter = 10;             // failures in a row of memory
    static constexpr int64_t kBlockMs = 5 * 60 * 1000;
    static constexpr int64_t kForgetMs = 10 * 60 * 1000;   // quiet time that clears the count
    static constexpr size_t kMaxAddresses = 4096;

    // Milliseconds to wait before answering this failure; *blockedNow is set when
    // this failure starts a block of the address.
    int64_t failed(const std::string &address, int64_t nowMs, bool *blockedNow = nullptr);
    // True while the address is refused.
    bool blocked(const std::string &address, int64_t nowMs);

private:
    struct Record {
        int failures = 0;
        int64_t lastFailure = 0;
        int64_t blockedUntil = 0;
    };
    void prune(int64_t nowMs);

    std::unordered_map<std::string, Record> m_records;
};

} // namespace oruftpd

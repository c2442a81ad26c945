// The brake on password guessing: per client host, a failed login is answered only after
// a delay that doubles with each recent failure, and a host with too many recent failures
// is refused for a while. The password checks of one host in flight at once are held to
// the failures it has left before the block, so parallel guesses are held to the same
// number as guesses one after another (further checks wait their turn). Server thread only.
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

    enum class Admission { Check, Wait, Blocked };
    // A PASS to be checked: Check counts it in flight; Wait while the checks in flight
    // could use up what is left before the block; Blocked while the host is refused.
    Admission beginCheck(const std::string &host, int64_t nowMs);
    // A check begun is over. A failure returns the milliseconds to wait before
    // answering it and sets *blockedNow when it starts a block; a success returns 0.
    int64_t endCheck(const std::string &host, bool matched, int64_t nowMs, bool *blockedNow = nullptr);
    // True while the host is refused.
    bool blocked(const std::string &host, int64_t nowMs);

private:
    struct Record {
        int failures = 0;
        int inFlight = 0;
        int64_t lastFailure = 0;
        int64_t blockedUntil = 0;
    };
    void prune(int64_t nowMs);

    std::unordered_map<std::string, Record> m_records;
};

} // namespace oruftpd

// The brake on password guessing: per client host, every password check counts as a
// failure when its PASS arrives (and is taken back when it succeeds), so parallel guesses
// count at once; a failed login is answered only after a delay that doubles with each
// recent failure, and a host with too many recent failures is refused for a while.
// Server thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace oruftpd {

class LoginGuard {
public:
    static constexpr int64_t kFirstDelayMs = 500;      // after the first failure
    static constexpr int64_t kMaxDelayMs = 8000;
    static constexpr int kBlockAfter = 10;             // guesses checked per block window
    static constexpr int64_t kBlockMs = 5 * 60 * 1000;
    static constexpr int64_t kForgetMs = 10 * 60 * 1000;   // quiet time that clears the count
    static constexpr size_t kMaxAddresses = 4096;

    struct Guess {
        bool allowed = false;      // false: the host is blocked, check nothing
        int64_t delayMs = 0;       // a failure is answered this much later
        bool startsBlock = false;  // this guess is the last one of the window
    };
    // A PASS to be checked: counted as a failure now.
    Guess guess(const std::string &host, int64_t nowMs);
    // The check of a counted guess succeeded: it is no failure after all.
    void succeeded(const std::string &host, bool startedBlock);
    // True while the host is refused.
    bool blocked(const std::string &host, int64_t nowMs);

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

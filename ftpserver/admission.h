// Admission of new connections into the session table: the per-host connection rate,
// and which waiting session makes room when the table is full. Server thread only.
#pragma once

#include "netaddress.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace oruftpd {

struct SessionRecord;

// The host a limit counts against: an IPv4 address as itself ("192.168.0.5"), an IPv6
// address by its /64 prefix ("2001:db8:1:2::/64"), since one IPv6 host holds a whole /64.
std::string hostKey(const SockAddr &peer);

// A token bucket per host: a burst of connections passes, a steady flood is cut to the rate.
class ConnectionRate {
public:
    static constexpr size_t kMaxHosts = 4096;

    void configure(int burst, int perSecond);
    // True when the host may open one more connection now (and counts it).
    bool admit(const std::string &host, int64_t nowMs);
    // How much of its burst the host has used up now (0: none, a quiet host).
    double used(const std::string &host, int64_t nowMs) const;

private:
    struct Bucket {
        double tokens = 0;
        int64_t at = 0;
    };
    void refill(Bucket &b, int64_t nowMs) const;
    void prune(int64_t nowMs);

    double m_burst = 64;
    double m_perMs = 0.032;
    std::unordered_map<std::string, Bucket> m_buckets;
};

// The rules of the table for sessions that have not logged in:
// - a session that has waited this long without logging in is idle; a host that holds
//   maxPreLogin idle sessions gets no further connection (a burst of real logins never
//   counts: each logs in within milliseconds);
// - when the table is full, a session that has sent nothing makes room, else one that
//   sent other words but no USER or PASS: of the host that holds the most waiting
//   sessions, then of the host that has connected most of late, then the oldest. A
//   session that sent USER or PASS, or waits for its password check, is never ended to
//   make room.
class PreLoginRules {
public:
    static constexpr int64_t kIdleAfterMs = 3000;

    // Idle waiting sessions of the host in the table.
    static int idleFromHost(const std::vector<std::unique_ptr<SessionRecord>> &table, const std::string &host,
                            int64_t nowMs);
    // The slot whose session makes room, or -1 when none may.
    static int victim(const std::vector<std::unique_ptr<SessionRecord>> &table, const ConnectionRate &rate,
                      int64_t nowMs);
};

} // namespace oruftpd

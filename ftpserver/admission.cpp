/*
 * Works out the figures for deciding on a new connection: how many tokens its host has left, how
 * many idle sessions the host holds, and which waiting session could be ended. The text from
 * hostKey is the key that ties these together, as the buckets and the session records are matched
 * by it. The victim choice reads the rate buckets through a const reference, so ranking hosts does
 * not charge them. Times are milliseconds passed in by the caller.
 */
#include "admission.h"

#include "usermanager.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cmath>
#include <cstring>
#include <sys/ioctl.h>

namespace oruftpd {

std::string hostKey(const SockAddr &peer)
{
    // An address that is not IPv6 counts whole.
    if (peer.family() != AF_INET6)
        return peer.host();
    SockAddr prefix = peer;
    // Clears the low 64 bits in a copy, so 2001:db8:1:2::5 and 2001:db8:1:2::9 share one key.
    std::memset(prefix.v6.sin6_addr.s6_addr + 8, 0, 8);
    return prefix.host() + "/64";
}

void ConnectionRate::configure(int burst, int perSecond)
{
    m_burst = std::max(1, burst);
    m_perMs = std::max(1, perSecond) / 1000.0;
    // The stored token counts were measured against the old burst, so each host starts again with
    // a full bucket.
    m_buckets.clear();
}

void ConnectionRate::refill(Bucket &b, int64_t nowMs) const
{
    // At 32 connections a second, 250 ms of quiet gives back 8 tokens; the cap keeps a long pause
    // from saving up more than one burst.
    b.tokens = std::min(m_burst, b.tokens + double(nowMs - b.at) * m_perMs);
    b.at = nowMs;
}

bool ConnectionRate::admit(const std::string &host, int64_t nowMs)
{
    auto it = m_buckets.find(host);
    if (it == m_buckets.end()) {
        // Room is made before the insertion, so the map does not grow past kMaxHosts.
        if (m_buckets.size() >= kMaxHosts)
            prune(nowMs);
        it = m_buckets.emplace(host, Bucket{m_burst, nowMs}).first;
    }
    Bucket &b = it->second;
    refill(b, nowMs);
    // A refused attempt costs no token, so a host that keeps trying still gets in at the steady
    // rate.
    if (b.tokens < 1)
        return false;
    b.tokens -= 1;
    return true;
}

double ConnectionRate::used(const std::string &host, int64_t nowMs) const
{
    const auto it = m_buckets.find(host);
    if (it == m_buckets.end())
        return 0;
    // Refills a copy: asking leaves the stored bucket as it was.
    Bucket b = it->second;
    refill(b, nowMs);
    return m_burst - b.tokens;
}

// Forgets hosts whose bucket is full again (they are as new); if none is, the one
// that has been quiet longest.
void ConnectionRate::prune(int64_t nowMs)
{
    for (auto it = m_buckets.begin(); it != m_buckets.end();) {
        refill(it->second, nowMs);
        it = it->second.tokens >= m_burst ? m_buckets.erase(it) : std::next(it);
    }
    if (m_buckets.size() >= kMaxHosts) {
        const auto oldest = std::min_element(m_buckets.begin(), m_buckets.end(),
                                             [](const auto &a, const auto &b) { return a.second.at < b.second.at; });
        m_buckets.erase(oldest);
    }
}

namespace {

bool waiting(const SessionRecord &u) { return u.state != LoginState::LoggedIn; }

// Bytes of the client not read yet count as sent: the server may not have read a USER
// that is already there.
bool sentNothing(const SessionRecord &u)
{
    if (u.said_anything || u.ctrl->hasBufferedInput())
        return false;
    int pending = 0;
    // If the ioctl fails, the session counts as having sent nothing.
    return ioctl(u.ctrl_fd, FIONREAD, &pending) != 0 || pending == 0;
}

} // namespace

int PreLoginRules::idleFromHost(const std::vector<std::unique_ptr<SessionRecord>> &table, const std::string &host,
                                int64_t nowMs)
{
    int idle = 0;
    for (const auto &u : table) {
        if (u && waiting(*u) && !u->passPending() && u->host_key == host && nowMs - u->connect_time >= kIdleAfterMs)
            ++idle;
    }
    return idle;
}

int PreLoginRules::victim(const std::vector<std::unique_ptr<SessionRecord>> &table, const ConnectionRate &rate,
                          int64_t nowMs)
{
    // Counts sessions that are logging in too, although the loop below will not choose them.
    std::unordered_map<std::string, int> waitingPerHost;
    for (const auto &u : table) {
        if (u && waiting(*u))
            ++waitingPerHost[u->host_key];
    }
    // Lower is more to be ended: what it sent, its host's waiting sessions, its host's
    // recent connections, its age.
    struct Rank {
        int sent;
        int hostWaiting;
        double hostUsed;
        int64_t connected;
        bool before(const Rank &o) const
        {
            if (sent != o.sent)
                return sent < o.sent;
            if (hostWaiting != o.hostWaiting)
                return hostWaiting > o.hostWaiting;
            // With 5.4 and 4.9 used, the difference is 0.5, so age decides instead.
            if (std::abs(hostUsed - o.hostUsed) >= 1)   // less than a connection apart: alike
                return hostUsed > o.hostUsed;
            return connected < o.connected;
        }
    };
    int best = -1;
    Rank bestRank{};
    for (int i = 0; i < int(table.size()); ++i) {
        const SessionRecord *u = table[i].get();
        if (!u || !waiting(*u) || u->login_started || u->passPending())
            continue;
        const Rank rank{sentNothing(*u) ? 0 : 1, waitingPerHost[u->host_key], rate.used(u->host_key, nowMs),
                        u->connect_time};
        // Only a strictly better rank replaces the choice, so the lower slot wins a tie.
        if (best < 0 || rank.before(bestRank)) {
            best = i;
            bestRank = rank;
        }
    }
    return best;
}

} // namespace oruftpd

/*
 * Keeps one record per client address: failed counts and starts blocks, blocked only looks, and
 * prune makes room before a new address enters a full map. Callers pass the time in, so all calls
 * must use the same clock.
 */
#include "loginguard.h"

#include <algorithm>

namespace oruftpd {

int64_t LoginGuard::failed(const std::string &address, int64_t nowMs, bool *blockedNow)
{
    if (blockedNow)
        *blockedNow = false;
    if (m_records.size() >= kMaxAddresses && !m_records.count(address))
        prune(nowMs);
    Record &r = m_records[address];
    if (r.failures > 0 && nowMs - r.lastFailure >= kForgetMs && nowMs >= r.blockedUntil)
        r.failures = 0;
    ++r.failures;
    r.lastFailure = nowMs;
    // Failures during a block are still counted but do not extend it.
    if (r.failures >= kBlockAfter && nowMs >= r.blockedUntil) {
        r.blockedUntil = nowMs + kBlockMs;
        r.failures = 0;   // after the block, the count starts again
        if (blockedNow)
            *blockedNow = true;
        return kMaxDelayMs;
    }
    // The first failure waits 500 ms, the third 500 << 2 = 2000, the fifth and later 8000. The cap
    // of 16 bounds the shift while the count keeps growing during a block.
    const int shift = std::min(r.failures > 0 ? r.failures - 1 : 0, 16);
    return std::min(kFirstDelayMs << shift, kMaxDelayMs);
}

bool LoginGuard::blocked(const std::string &address, int64_t nowMs)
{
    const auto it = m_records.find(address);
    return it != m_records.end() && nowMs < it->second.blockedUntil;
}

// Forgets quiet addresses; when all are busy, the one with the oldest failure.
void LoginGuard::prune(int64_t nowMs)
{
    for (auto it = m_records.begin(); it != m_records.end();) {
        if (nowMs - it->second.lastFailure >= kForgetMs && nowMs >= it->second.blockedUntil)
            it = m_records.erase(it);
        else
            ++it;
    }
    if (m_records.size() >= kMaxAddresses) {
        auto oldest = std::min_element(m_records.begin(), m_records.end(), [](const auto &a, const auto &b) {
            return a.second.lastFailure < b.second.lastFailure;
        });
        m_records.erase(oldest);
    }
}

} // namespace oruftpd

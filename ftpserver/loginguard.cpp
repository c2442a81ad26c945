#include "loginguard.h"

#include <algorithm>

namespace oruftpd {

LoginGuard::Guess LoginGuard::guess(const std::string &host, int64_t nowMs)
{
    Guess g;
    if (blocked(host, nowMs))
        return g;
    if (m_records.size() >= kMaxAddresses && !m_records.count(host))
        prune(nowMs);
    Record &r = m_records[host];
    if (r.failures > 0 && nowMs - r.lastFailure >= kForgetMs)
        r.failures = 0;
    ++r.failures;
    r.lastFailure = nowMs;
    g.allowed = true;
    if (r.failures >= kBlockAfter) {
        r.blockedUntil = nowMs + kBlockMs;
        r.failures = 0;   // after the block, the count starts again
        g.startsBlock = true;
        g.delayMs = kMaxDelayMs;
        return g;
    }
    const int shift = std::min(r.failures - 1, 16);
    g.delayMs = std::min(kFirstDelayMs << shift, kMaxDelayMs);
    return g;
}

void LoginGuard::succeeded(const std::string &host, bool startedBlock)
{
    const auto it = m_records.find(host);
    if (it == m_records.end())
        return;
    Record &r = it->second;
    if (startedBlock) {
        // The guess that would have blocked the host was right: no block.
        r.blockedUntil = 0;
        r.failures = kBlockAfter - 1;
    } else if (r.failures > 0) {
        --r.failures;
    }
}

bool LoginGuard::blocked(const std::string &host, int64_t nowMs)
{
    const auto it = m_records.find(host);
    return it != m_records.end() && nowMs < it->second.blockedUntil;
}

// Forgets quiet hosts; when all are busy, the one with the oldest failure.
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

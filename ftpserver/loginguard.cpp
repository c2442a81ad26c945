/*
 * Keeps one record per host and brackets each password check between beginCheck and endCheck. An
 * admission of Check has to be followed by one endCheck, because inFlight falls only there. Both
 * clear a stale failure count by comparing times when the host shows up again, so no timer is
 * needed. The caller supplies the clock and applies the returned delay; nothing here sleeps.
 */
#include "loginguard.h"

#include <algorithm>

namespace oruftpd {

LoginGuard::Admission LoginGuard::beginCheck(const std::string &host, int64_t nowMs)
{
    if (blocked(host, nowMs))
        return Admission::Blocked;
    // Room is made before the lookup below inserts a record; a host already known needs none.
    if (m_records.size() >= kMaxAddresses && !m_records.count(host))
        prune(nowMs);
    Record &r = m_records[host];
    if (r.failures > 0 && nowMs - r.lastFailure >= kForgetMs)
        r.failures = 0;
    // With 7 failures and 3 checks in flight the sum is 10, so a further guess waits.
    if (r.failures + r.inFlight >= kBlockAfter)
        return Admission::Wait;
    ++r.inFlight;
    return Admission::Check;
}

int64_t LoginGuard::endCheck(const std::string &host, bool matched, int64_t nowMs, bool *blockedNow)
{
    if (blockedNow)
        *blockedNow = false;
    Record &r = m_records[host];
    if (r.inFlight > 0)
        --r.inFlight;
    // A match leaves the failure count as it is, so a success between guesses does not restart the
    // doubling.
    if (matched)
        return 0;
    if (r.failures > 0 && nowMs - r.lastFailure >= kForgetMs)
        r.failures = 0;
    ++r.failures;
    r.lastFailure = nowMs;
    if (r.failures >= kBlockAfter) {
        if (nowMs >= r.blockedUntil && blockedNow)
            *blockedNow = true;
        r.blockedUntil = nowMs + kBlockMs;
        r.failures = 0;   // after the block, the count starts again
        return kMaxDelayMs;
    }
    // Failures 1 to 5 give 500, 1000, 2000, 4000 and 8000 ms; from the sixth on the cap holds.
    const int shift = std::min(r.failures - 1, 16);
    return std::min(kFirstDelayMs << shift, kMaxDelayMs);
}

bool LoginGuard::blocked(const std::string &host, int64_t nowMs)
{
    const auto it = m_records.find(host);
    return it != m_records.end() && nowMs < it->second.blockedUntil;
}

// Forgets quiet hosts; when all are busy, the one with the oldest failure. A host with
// checks in flight is kept: their ends are counted against it.
void LoginGuard::prune(int64_t nowMs)
{
    for (auto it = m_records.begin(); it != m_records.end();) {
        const Record &r = it->second;
        if (r.inFlight == 0 && nowMs - r.lastFailure >= kForgetMs && nowMs >= r.blockedUntil)
            it = m_records.erase(it);
        else
            ++it;
    }
    if (m_records.size() >= kMaxAddresses) {
        auto oldest = m_records.end();
        for (auto it = m_records.begin(); it != m_records.end(); ++it) {
            if (it->second.inFlight == 0 && (oldest == m_records.end() || it->second.lastFailure < oldest->second.lastFailure))
                oldest = it;
        }
        if (oldest != m_records.end())
            m_records.erase(oldest);
    }
}

} // namespace oruftpd

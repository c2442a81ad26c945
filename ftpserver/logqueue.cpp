/*
 * One mutex guards the lines, the newest entry, the drop count and the closed flag, and a
 * condition variable tells a waiting reader of a push or a close. Draining moves the strings out
 * and empties the queue under the same lock, so no entry is handed out twice.
 */
#include "logqueue.h"

#include <iterator>

namespace oruftpd {

void LogQueue::push(std::string line)
{
    {
        std::lock_guard lock(m_mutex);
        // The copy has to come before line is moved from.
        m_latest = line;
        m_lines.push_back(std::move(line));
        while (m_lines.size() > m_capacity) {
            m_lines.pop_front();
            ++m_dropped;
        }
    }
    m_arrived.notify_one();
}

std::vector<std::string> LogQueue::drain()
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out(std::make_move_iterator(m_lines.begin()),
                                 std::make_move_iterator(m_lines.end()));
    m_lines.clear();
    return out;
}

bool LogQueue::waitAndDrain(std::vector<std::string> &out, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    // The condition is tested before sleeping too, so lines pushed earlier return at once.
    m_arrived.wait_for(lock, limit, [this] { return !m_lines.empty() || m_closed; });
    out.assign(std::make_move_iterator(m_lines.begin()), std::make_move_iterator(m_lines.end()));
    m_lines.clear();
    // Lines left at close are still delivered with true; a plain timeout gives true with out
    // empty.
    return !(m_closed && out.empty());
}

void LogQueue::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_arrived.notify_all();
}

std::string LogQueue::latest() const
{
    std::lock_guard lock(m_mutex);
    return m_latest;
}

uint64_t LogQueue::dropped() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

size_t LogQueue::size() const
{
    std::lock_guard lock(m_mutex);
    return m_lines.size();
}

} // namespace oruftpd

/*
 * Passes log entries from writers to a reader through a bounded deque; every method holds the one
 * mutex for its whole body.
 */
#include "logqueue.h"

namespace oruftpd {

void LogQueue::push(std::string line)
{
    std::lock_guard lock(m_mutex);
    // Copied before the move below, which leaves line without a dependable value.
    m_latest = line;
    m_lines.push_back(std::move(line));
    while (m_lines.size() > m_capacity) {
        m_lines.pop_front();
        ++m_dropped;
    }
}

std::vector<std::string> LogQueue::drain()
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out(std::make_move_iterator(m_lines.begin()),
                                 std::make_move_iterator(m_lines.end()));
    // The strings were moved out, so only their shells are dropped here.
    m_lines.clear();
    return out;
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

// Log lines of the server for the log view: thread-safe, bounded, with a wait for
// the reader so that it is woken by the next line instead of looking for one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace oruftpd {

// Each push is one log entry (a reply, a command with its reply, "User 1
// connected(IP : ...)\n220 ...", ...). The reader drains them in order. When the
// reader falls more than `capacity` entries behind, the oldest are dropped and
// counted, so that a flood never grows the queue without limit.
class LogQueue {
public:
    // Far more entries than a burst of clients makes while the reader is held up
    // (thousands of commands with their replies); an entry is a line or two.
    static constexpr size_t kDefaultCapacity = 20000;

    explicit LogQueue(size_t capacity = kDefaultCapacity) : m_capacity(capacity) {}

    void push(std::string line);
    std::vector<std::string> drain();
    // Waits until there is an entry, close() was called or `limit` has passed, then
    // drains. Returns false once the queue is closed and empty.
    bool waitAndDrain(std::vector<std::string> &out, std::chrono::milliseconds limit);
    // Ends every wait, now and later; pushes are still taken.
    void close();

    std::string latest() const;     // the newest entry, drained or not
    uint64_t dropped() const;
    size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<std::string> m_lines;
    std::string m_latest;
    uint64_t m_dropped = 0;
    size_t m_capacity;
    bool m_closed = false;
};

} // namespace oruftpd

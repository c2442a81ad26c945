// Log lines of the server for the log view: thread-safe, bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace oruftpd {

// Each push is one log entry (the text one write into the log buffer used to hold:
// a reply, a command name, "User 1 connected(IP : ...)\n220 ...", ...). The reader
// drains them in order. When the reader falls more than `capacity` entries behind,
// the oldest are dropped and counted.
class LogQueue {
public:
    explicit LogQueue(size_t capacity = 1000) : m_capacity(capacity) {}

    void push(std::string line);
    std::vector<std::string> drain();
    std::string latest() const;     // the newest entry, drained or not
    uint64_t dropped() const;
    size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::deque<std::string> m_lines;
    std::string m_latest;
    uint64_t m_dropped = 0;
    size_t m_capacity;
};

} // namespace oruftpd

// Writes to one control connection, from the server thread and a transfer thread.
#pragma once

#include <cstdint>
#include <sys/types.h>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace oruftpd {

// Never blocks: text that the socket does not take at once is kept and sent when the
// server thread sees the socket writable. A peer that stops reading its control
// connection while replies pile up past the limit has failed and is ended.
class ControlChannel {
public:
    ControlChannel(int fd, std::function<void()> wake);
    ~ControlChannel();
    ControlChannel(const ControlChannel &) = delete;
    ControlChannel &operator=(const ControlChannel &) = delete;

    // What the peer sent, without waiting: > 0 bytes, 0 at its end, -1 with errno
    // (EAGAIN: nothing yet). Server thread. Every control read goes through here and
    // every write through trySendLocked, so that one layer (TLS) can sit below both.
    ssize_t receive(char *buffer, size_t size);
    void send(std::string_view text);
    // Sends text (and whatever follows it) no sooner than delayMs from now.
    void sendPaced(std::string_view text, int64_t delayMs);
    void flush();                 // server thread: the socket became writable, or a pause ended
    bool wantsWrite() const;      // text waits for room (not for a pause)
    // Milliseconds until paced text is due (0: due now), -1 when nothing is paced.
    int64_t pausedForMs() const;
    bool failed() const;
    int fd() const { return m_fd; }

private:
    void trySendLocked(bool ignorePause = false);

    static constexpr size_t kMaxPending = 1 << 20;
    mutable std::mutex m_mutex;
    int m_fd;
    std::string m_pending;
    int64_t m_pausedUntil = 0;    // steady clock, ms: nothing goes out before
    bool m_failed = false;
    std::function<void()> m_wake;
};

} // namespace oruftpd

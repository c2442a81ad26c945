// Reads and writes of one control connection, from the server thread and a transfer thread.
#pragma once

#include "tls.h"

#include <cstdint>
#include <sys/types.h>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace oruftpd {

// Never blocks: text that the socket does not take at once is kept and sent when the
// server thread sees the socket writable. A peer that stops reading its control
// connection while replies pile up past the limit has failed and is ended.
// After startTls() everything goes through TLS, the handshake included, driven by
// receive() and flush() as the socket becomes ready.
class ControlChannel {
public:
    ControlChannel(int fd, std::function<void()> wake);
    ~ControlChannel();
    ControlChannel(const ControlChannel &) = delete;
    ControlChannel &operator=(const ControlChannel &) = delete;

    void send(std::string_view text);
    // Sends text (and whatever follows it) no sooner than delayMs from now.
    void sendPaced(std::string_view text, int64_t delayMs);
    void flush();                 // server thread: the socket became writable, or a pause ended
    bool wantsWrite() const;      // text waits for room (not for a pause)
    // Milliseconds until paced text is due (0: due now), -1 when nothing is paced.
    int64_t pausedForMs() const;
    bool failed() const;
    int fd() const { return m_fd; }

    // Server thread: what the peer sent (> 0), 0 when it closed, -1 with errno
    // (EAGAIN: nothing yet, also while the TLS handshake goes on).
    ssize_t receive(char *data, size_t size);
    // Text sent so far still goes out in the clear (the reply to AUTH TLS); the
    // handshake follows it.
    void startTls(std::unique_ptr<TlsChannel> tls);
    bool tlsStarted() const;
    bool secure() const;          // TLS handshake complete
    // The owner of the TLS session this connection resumed (see TlsChannel::resumedOwner).
    std::string tlsResumedOwner() const;
    bool hasBufferedInput() const;
    std::string tlsError() const;

private:
    void trySendLocked(bool ignorePause = false);
    bool handshakeLocked();       // true once the handshake is complete

    static constexpr size_t kMaxPending = 1 << 20;
    mutable std::mutex m_mutex;
    int m_fd;
    std::string m_pending;
    int64_t m_pausedUntil = 0;    // steady clock, µs: nothing goes out before
    bool m_failed = false;
    std::function<void()> m_wake;
    std::unique_ptr<TlsChannel> m_tls;
    size_t m_plainLeft = 0;       // bytes at the front of m_pending that go out in the clear
    bool m_tlsWantsWrite = false; // a TLS step waits for room in the socket
    std::string m_tlsError;
};

} // namespace oruftpd

/*
 * Queues reply text in one buffer and writes it to the control socket without waiting, first in
 * the clear and, once startTls() has run, through TLS. send() tries the socket itself, while
 * sendPaced() only queues and leaves the sending to a later flush(). Reading and writing share the
 * TLS state, so both work under m_mutex, and receive() also pushes the handshake on. Once m_failed
 * is set it stays set, and no more text is sent.
 */
#include "controlchannel.h"

#include "sysutil.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace oruftpd {

ControlChannel::ControlChannel(int fd, std::function<void()> wake)
    : m_fd(fd), m_wake(std::move(wake))
{
}

// Owns the descriptor. TLS says goodbye only after a complete handshake on a channel that has not
// failed, and its object goes before the descriptor closes.
ControlChannel::~ControlChannel()
{
    if (m_fd >= 0) {
        {
            std::lock_guard lock(m_mutex);
            trySendLocked(true);   // the last replies go out, paused or not
            if (m_tls && m_tls->handshakeDone() && !m_failed)
                m_tls->shutdown();
            m_tls.reset();
        }
        ::close(m_fd);
    }
}

void ControlChannel::send(std::string_view text)
{
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_failed)
            return;
        // With text already waiting, the new text just joins the end: order is kept and the server
        // thread sends it.
        const bool idle = m_pending.empty();
        m_pending.append(text);
        if (idle)
            trySendLocked();
        // Checked after the attempt, so only what the socket left behind counts: 1048576 bytes may
        // wait, one more ends the channel.
        if (m_pending.size() > kMaxPending)
            m_failed = true;
        wake = !m_pending.empty() || m_failed;
    }
    // Called with the mutex released, so the callback may use this channel's locking methods
    // without deadlock.
    if (wake && m_wake)
        m_wake();   // let the server thread watch the socket for room
}

// The pause holds the whole buffer, text queued earlier included. Of two overlapping pauses the
// later end wins.
void ControlChannel::sendPaced(std::string_view text, int64_t delayMs)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_failed)
            return;
        // In microseconds: a pause counted in whole milliseconds could end at once.
        m_pausedUntil = std::max(m_pausedUntil, nowUs() + delayMs * 1000);
        m_pending.append(text);
        if (m_pending.size() > kMaxPending)
            m_failed = true;
    }
    if (m_wake)
        m_wake();   // the server thread sends it when the pause ends
}

void ControlChannel::flush()
{
    std::lock_guard lock(m_mutex);
    // Cleared first because the attempt sets it again if TLS still lacks room; left set,
    // wantsWrite() would go on asking for a writable socket.
    m_tlsWantsWrite = false;
    trySendLocked();
}

int64_t ControlChannel::pausedForMs() const
{
    std::lock_guard lock(m_mutex);
    if (m_pending.empty() || m_failed || m_pausedUntil == 0)
        return -1;
    const int64_t left = m_pausedUntil - nowUs();
    // Rounds up: 1500 µs left gives 2 ms. Rounding down would call the server thread back before
    // the pause ends.
    return left <= 0 ? 0 : (left + 999) / 1000;
}

// The caller holds m_mutex and has checked that m_tls exists. False means either wait for the
// socket or, with m_failed set, give up.
bool ControlChannel::handshakeLocked()
{
    if (m_tls->handshakeDone())
        return true;
    m_tlsWantsWrite = false;
    switch (m_tls->handshake()) {
    case TlsChannel::Status::Ok: return true;
    case TlsChannel::Status::WantWrite: m_tlsWantsWrite = true; return false;
    case TlsChannel::Status::WantRead: return false;
    default:
        m_tlsError = m_tls->error();
        m_failed = true;
        return false;
    }
}

// The caller holds m_mutex. Loops until the buffer is empty, the socket or TLS has to wait, or the
// channel fails.
void ControlChannel::trySendLocked(bool ignorePause)
{
    if (m_pausedUntil != 0) {
        if (!ignorePause && nowUs() < m_pausedUntil)
            return;
        // Zero marks the pause as over; wantsWrite() and pausedForMs() both rely on it.
        m_pausedUntil = 0;
    }
    while (!m_failed) {
        if (m_tls && m_plainLeft == 0) {
            // The handshake comes before the empty check, so it advances even when no reply is
            // queued.
            if (!handshakeLocked() || m_pending.empty())
                return;
            TlsChannel::Status status;
            const ssize_t n = m_tls->write(m_pending.data(), m_pending.size(), status);
            if (n > 0) {
                m_pending.erase(0, static_cast<size_t>(n));
                continue;
            }
            if (status == TlsChannel::Status::WantWrite) {
                m_tlsWantsWrite = true;
            } else if (status != TlsChannel::Status::WantRead) {
                m_tlsError = m_tls->error();
                m_failed = true;
            }
            return;
        }
        if (m_pending.empty())
            return;
        // With 30 clear bytes queued at startTls() and 50 added since, this sends at most 30; the
        // other 50 must wait for TLS.
        const size_t size = m_tls ? m_plainLeft : m_pending.size();
        const ssize_t n = retryEintr([&] {
            return ::send(m_fd, m_pending.data(), size, MSG_NOSIGNAL | MSG_DONTWAIT);
        });
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                m_failed = true;
            return;
        }
        m_pending.erase(0, static_cast<size_t>(n));
        if (m_tls)
            m_plainLeft -= static_cast<size_t>(n);
    }
}

ssize_t ControlChannel::receive(char *data, size_t size)
{
    std::lock_guard lock(m_mutex);
    if (!m_tls)
        return retryEintr([&] { return ::recv(m_fd, data, size, MSG_DONTWAIT); });
    if (m_failed) {
        errno = ECONNRESET;
        return -1;
    }
    if (m_plainLeft > 0 || !m_tls->handshakeDone()) {
        trySendLocked();   // the clear reply first, then the handshake and what waited for it
        if (m_failed) {
            errno = ECONNRESET;
            return -1;
        }
        if (m_plainLeft > 0 || !m_tls->handshakeDone()) {
            errno = EAGAIN;
            return -1;
        }
    }
    size_t total = 0;
    // Reads until TLS has no more or the buffer is full, since bytes already decrypted do not make
    // the socket readable again. hasBufferedInput() tells of the rest.
    while (total < size) {
        TlsChannel::Status status;
        const ssize_t n = m_tls->read(data + total, size - total, status);
        if (n > 0) {
            total += static_cast<size_t>(n);
            continue;
        }
        if (status == TlsChannel::Status::Closed)
            return static_cast<ssize_t>(total);
        if (status == TlsChannel::Status::WantWrite)
            m_tlsWantsWrite = true;
        if (status == TlsChannel::Status::Failed) {
            m_tlsError = m_tls->error();
            m_failed = true;
            // Bytes read before the failure are still handed over; the next call reports
            // ECONNRESET.
            if (total == 0) {
                errno = ECONNRESET;
                return -1;
            }
        }
        break;
    }
    if (total == 0) {
        errno = EAGAIN;
        return -1;
    }
    return static_cast<ssize_t>(total);
}

void ControlChannel::startTls(std::unique_ptr<TlsChannel> tls)
{
    std::lock_guard lock(m_mutex);
    // Marks where clear text ends: replies queued from here on go out encrypted.
    m_plainLeft = m_pending.size();
    m_tls = std::move(tls);
    trySendLocked();
}

bool ControlChannel::tlsStarted() const
{
    std::lock_guard lock(m_mutex);
    return m_tls != nullptr;
}

std::string ControlChannel::tlsResumedOwner() const
{
    std::lock_guard lock(m_mutex);
    return m_tls ? m_tls->resumedOwner() : std::string();
}

bool ControlChannel::secure() const
{
    std::lock_guard lock(m_mutex);
    return m_tls && m_plainLeft == 0 && m_tls->handshakeDone();
}

bool ControlChannel::hasBufferedInput() const
{
    std::lock_guard lock(m_mutex);
    return m_tls && !m_failed && m_tls->handshakeDone() && m_tls->hasBufferedInput();
}

std::string ControlChannel::tlsError() const
{
    std::lock_guard lock(m_mutex);
    return m_tlsError;
}

bool ControlChannel::wantsWrite() const
{
    std::lock_guard lock(m_mutex);
    // Paused text does not count, or a writable socket would wake the server thread over and over
    // with nothing it may send.
    return ((!m_pending.empty() && m_pausedUntil == 0) || m_tlsWantsWrite) && !m_failed;
}

bool ControlChannel::failed() const
{
    std::lock_guard lock(m_mutex);
    return m_failed;
}

} // namespace oruftpd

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

ControlChannel::~ControlChannel()
{
    if (m_fd >= 0) {
        {
            std::lock_guard lock(m_mutex);
            trySendLocked(true);   // the last replies go out, paused or not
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
        const bool idle = m_pending.empty();
        m_pending.append(text);
        if (idle)
            trySendLocked();
        if (m_pending.size() > kMaxPending)
            m_failed = true;
        wake = !m_pending.empty() || m_failed;
    }
    if (wake && m_wake)
        m_wake();   // let the server thread watch the socket for room
}

ssize_t ControlChannel::receive(char *buffer, size_t size)
{
    return retryEintr([&] { return ::recv(m_fd, buffer, size, MSG_DONTWAIT); });
}

void ControlChannel::sendPaced(std::string_view text, int64_t delayMs)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_failed)
            return;
        m_pausedUntil = std::max(m_pausedUntil, nowMs() + delayMs);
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
    trySendLocked();
}

int64_t ControlChannel::pausedForMs() const
{
    std::lock_guard lock(m_mutex);
    if (m_pending.empty() || m_failed || m_pausedUntil == 0)
        return -1;
    return std::max<int64_t>(0, m_pausedUntil - nowMs());
}

void ControlChannel::trySendLocked(bool ignorePause)
{
    if (m_pausedUntil != 0) {
        if (!ignorePause && nowMs() < m_pausedUntil)
            return;
        m_pausedUntil = 0;
    }
    while (!m_pending.empty() && !m_failed) {
        const ssize_t n = retryEintr([&] {
            return ::send(m_fd, m_pending.data(), m_pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        });
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                m_failed = true;
            return;
        }
        m_pending.erase(0, static_cast<size_t>(n));
    }
}

bool ControlChannel::wantsWrite() const
{
    std::lock_guard lock(m_mutex);
    return !m_pending.empty() && !m_failed && m_pausedUntil == 0;
}

bool ControlChannel::failed() const
{
    std::lock_guard lock(m_mutex);
    return m_failed;
}

} // namespace oruftpd

/*
 * Opens the data connection of one transfer, wraps it in TLS when the job asks for it, sends the
 * data and closes it. open() comes first, then secure(), then sendAll() and close(). Waiting goes
 * through m_work, so that a time-out or cancel ends a step. A failed secure() has already closed
 * the connection and given m_work its reply, while open() and sendAll() just return false.
 */
#include "transferwork.h"

#include <algorithm>
#include <poll.h>
#include <sys/socket.h>

namespace oruftpd {

bool DataConnection::open()
{
    m_fd = connect();
    if (m_fd)
        m_work.markDataOpen();
    return bool(m_fd);
}

// Passive jobs accept on the listening socket, active ones connect to the address the client
// named. An accepted connection from another host is closed as fd leaves scope, and the loop waits
// for the next one.
UniqueFd DataConnection::connect()
{
    const TransferJob &job = m_work.job;
    if (job.passive) {
        for (;;) {
            if (m_work.waitFor(job.passive.get(), POLLIN, job.timeoutSec) != Wait::Ready)
                return {};
            sockaddr_storage from{};
            socklen_t len = sizeof from;
            UniqueFd fd(accept4(job.passive.get(), reinterpret_cast<sockaddr *>(&from), &len,
                                SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (!fd) {
                // The waiting connection can vanish between the poll and the accept; that is no
                // reason to give up on the client.
                if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED)
                    continue;
                return {};
            }
            // SECURITY: only the control connection's peer may use the passive port.
            if (SockAddr::from(from).sameHost(job.peer))
                return fd;
        }
    }
    UniqueFd fd(socket(job.active.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd)
        return {};
    if (::connect(fd.get(), &job.active.sa, job.active.length()) != 0) {
        // A non-blocking connect normally reports EINPROGRESS and finishes later.
        if (errno != EINPROGRESS)
            return {};
        if (m_work.waitFor(fd.get(), POLLOUT, job.timeoutSec) != Wait::Ready)
            return {};
        // Writable only says that the attempt has ended; SO_ERROR tells whether it succeeded.
        int error = 0;
        socklen_t len = sizeof error;
        if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0)
            return {};
    }
    return fd;
}

bool DataConnection::secure()
{
    const TransferJob &job = m_work.job;
    if (!job.tls)
        return true;
    m_tls = std::make_unique<TlsChannel>(*job.tls, m_fd.get(), std::string_view(), true);
    // One deadline covers the whole handshake: with 30 seconds allowed and 20 used, the next wait
    // gets at most 10, however many steps the peer makes of it.
    const int64_t deadline = nowMs() + int64_t(job.timeoutSec) * 1000;
    bool ok = m_tls->valid();
    while (ok) {
        const TlsChannel::Status status = m_tls->handshake();
        if (status == TlsChannel::Status::Ok)
            break;
        const int64_t left = deadline - nowMs();
        ok = left > 0
            && (status == TlsChannel::Status::WantRead || status == TlsChannel::Status::WantWrite)
            && m_work.waitForMs(m_fd.get(), status == TlsChannel::Status::WantRead ? POLLIN : POLLOUT, left) == Wait::Ready;
    }
    if (!ok) {
        // Logged before m_tls is reset, as the error text comes from it. An empty text is reported
        // as a time-out.
        if (job.host)
            job.host->log("User " + std::to_string(job.session) + ": data connection: "
                          + (m_tls->error().empty() ? std::string("TLS handshake timed out") : m_tls->error()) + "\n");
        m_tls.reset();
        m_fd.reset();
        m_work.finish(Reply::DataTlsFailed);
        return false;
    }
    const std::string owner = m_tls->resumedOwner();
    // An empty owner means that no known session was resumed, so it is refused without looking at
    // the list.
    if (job.tlsRequireReuse
        && (owner.empty() || std::find(job.tlsOwners.begin(), job.tlsOwners.end(), owner) == job.tlsOwners.end())) {
        // The client must prove that this connection belongs to it by resuming the
        // TLS session of its control connection, or of another control connection
        // of the same account from the same host (vsftpd's require_ssl_reuse).
        close();
        m_work.finish(Reply::DataTlsNotReused);
        return false;
    }
    return true;
}

// True only when every byte was taken. The time-out applies to each wait for room, not to the
// whole call, so a slow but moving transfer goes on.
bool DataConnection::sendAll(const char *data, size_t size, int timeoutSec)
{
    if (m_tls)
        return tlsSendAll(data, size, timeoutSec);
    while (size > 0) {
        const ssize_t n = ::send(m_fd.get(), data, size, MSG_NOSIGNAL);
        if (n > 0) {
            // The socket may take only part of the data; the loop goes on with the remainder.
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (m_work.waitFor(m_fd.get(), POLLOUT, timeoutSec) != Wait::Ready)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

// TLS closes first, while the descriptor is still open, then the write side is shut down so that
// the peer sees the end of the data. A second call finds nothing left to do.
void DataConnection::close()
{
    if (m_fd && m_tls)
        tlsClose();
    if (m_fd) {
        shutdown(m_fd.get(), SHUT_WR);
        m_fd.reset();
    }
    m_tls.reset();
}

// Waits as a TLS step asked; false on time-out, cancel or error.
bool DataConnection::tlsWait(TlsChannel::Status status, int timeoutSec)
{
    if (status != TlsChannel::Status::WantRead && status != TlsChannel::Status::WantWrite)
        return false;
    // TLS may need to read in order to go on writing, so the status, not the direction of the
    // transfer, picks the event.
    return m_work.waitFor(m_fd.get(), status == TlsChannel::Status::WantRead ? POLLIN : POLLOUT, timeoutSec) == Wait::Ready;
}

bool DataConnection::tlsSendAll(const char *data, size_t size, int timeoutSec)
{
    while (size > 0) {
        TlsChannel::Status status;
        const ssize_t n = m_tls->write(data, size, status);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
        } else if (!tlsWait(status, timeoutSec)) {
            // Reached when TLS failed or closed, or when the wait did not end with a ready socket.
            // Otherwise the same remaining data is offered again.
            return false;
        }
    }
    return true;
}

// Our close_notify, waiting a bounded time for room to send it.
void DataConnection::tlsClose()
{
    // Four attempts with waits of at most 5 seconds each bound this to about 20 seconds, or about
    // 12 when sendWaitSec is 3, so a peer that stops reading cannot hold up the close for good.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const TlsChannel::Status status = m_tls->shutdown();
        if (status == TlsChannel::Status::Ok || !tlsWait(status, std::min(5, m_work.job.sendWaitSec)))
            break;
    }
    m_tls.reset();
}

} // namespace oruftpd

/*
 * Socket input and output with time limits, built on poll. The sending and connecting code tries
 * its system call first and waits only when the kernel says it would block, with each such wait
 * ending up in waitFdOrWake. No state is kept between calls.
 */
#include "socketio.h"

#include <QElapsedTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace oruftp {

int waitFd(int fd, short events, int timeoutMs)
{
    return waitFdOrWake(fd, events, -1, timeoutMs);
}

int waitFdOrWake(int fd, short events, int wakeFd, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        // Worked out anew on each pass, so signals cannot stretch the wait: with timeoutMs 1000
        // and an interruption after 300 ms, the next poll gets 700. The floor of 0 matters because
        // poll takes a negative value as no limit.
        const int left = timeoutMs < 0 ? -1 : int(qMax<qint64>(0, timeoutMs - clock.elapsed()));
        const int r = ::poll(p, wakeFd >= 0 ? 2 : 1, left);
        // Tested first, so the wake wins when both descriptors are ready.
        if (r > 0 && wakeFd >= 0 && (p[1].revents & POLLIN))
            return 2;
        if (r > 0)
            return 1;
        if (r == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

bool sendAll(int fd, QByteArrayView data, int timeoutMs)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The full timeoutMs applies to each stall, not to the whole of data.
            if (waitFd(fd, POLLOUT, timeoutMs) == 1)
                continue;
            errno = ETIMEDOUT;
        }
        return false;
    }
    return true;
}

bool writeAllFd(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = retryEintr([&] { return ::write(fd, data, size_t(size)); });
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

int connectWithin(const sockaddr_in &addr, int timeoutMs)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    int r = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    // An interrupted connect carries on in the kernel, so it is awaited like EINPROGRESS.
    if (r < 0 && (errno == EINPROGRESS || errno == EINTR)) {
        const int ready = waitFd(fd, POLLOUT, timeoutMs);
        int err = ETIMEDOUT;
        if (ready == 1) {
            // Writable only means the attempt has ended; SO_ERROR tells how, with 0 for success.
            socklen_t len = sizeof err;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
                err = errno;
        } else if (ready < 0) {
            err = errno;
        }
        r = err == 0 ? 0 : -1;
        errno = err;
    }
    if (r < 0) {
        // close may overwrite errno.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool sameHost(const sockaddr_in &a, const sockaddr_in &b)
{
    // Ports are ignored, as separate connections from one host normally differ in them.
    return a.sin_addr.s_addr == b.sin_addr.s_addr;
}

bool peerAddress(int fd, sockaddr_in &out)
{
    socklen_t len = sizeof out;
    return ::getpeername(fd, reinterpret_cast<sockaddr *>(&out), &len) == 0 && out.sin_family == AF_INET;
}

bool localAddress(int fd, sockaddr_in &out)
{
    socklen_t len = sizeof out;
    return ::getsockname(fd, reinterpret_cast<sockaddr *>(&out), &len) == 0 && out.sin_family == AF_INET;
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    // Makes a repeated call do nothing, instead of closing a reused descriptor number.
    fd = -1;
}

} // namespace oruftp

#include "console.h"

#include "socketio.h"
#include "trace.h"

#include <QElapsedTimer>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace oruftp {

namespace {

struct WakePipe {
    int readFd = -1;
    int writeFd = -1;
    WakePipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            readFd = fds[0];
            writeFd = fds[1];
        }
    }
};

WakePipe &wakePipe()
{
    static WakePipe pipe;  // lives for the process, like the client session's state
    return pipe;
}

} // namespace

void Console::wake()
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakePipe().writeFd, &byte, 1);
}

void Console::clearWake()
{
    char buf[64];
    while (::read(wakePipe().readFd, buf, sizeof buf) > 0) {
    }
}

std::optional<QByteArray> Console::takeLine(bool atEnd)
{
    qsizetype end = m_buffer.indexOf('\n');
    qsizetype skip = 1;
    if (end < 0) {
        if (m_buffer.size() >= kMaxLine) {
            end = kMaxLine;
            skip = 0;
        } else if (atEnd && !m_buffer.isEmpty()) {
            end = m_buffer.size();
            skip = 0;
        } else {
            return std::nullopt;
        }
    }
    QByteArray line = m_buffer.left(qMin<qsizetype>(end, kMaxLine));
    m_buffer.remove(0, end + skip);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

Console::Status Console::readLine(QByteArray &line, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (auto l = takeLine(closed())) {
            line = *l;
            return Status::Line;
        }
        if (m_closed)
            return Status::Closed;
        pollfd fds[2] = {{wakePipe().readFd, POLLIN, 0}, {closed() ? -1 : m_fd, POLLIN, 0}};
        const int left = int(qMax<qint64>(0, timeoutMs - clock.elapsed()));
        const int r = ::poll(fds, 2, left);
        if (r < 0) {
            if (errno == EINTR)
                continue;  // a signal (the server's SIGCHLD, say) is not the end of input
            return Status::Error;
        }
        if (r == 0)
            return Status::Timeout;
        if (fds[0].revents & POLLIN) {
            clearWake();
            return Status::Woken;
        }
        if (fds[1].revents) {
            char buf[kMaxLine];
            const ssize_t n = retryEintr([&] { return ::read(m_fd, buf, sizeof buf); });
            if (n > 0) {
                m_buffer.append(buf, n);
                continue;
            }
            m_closed = true;
            if (auto l = takeLine(true)) {
                line = *l;
                return Status::Line;
            }
            return Status::Closed;
        }
    }
}

std::optional<QByteArray> Console::ask(const char *prompt, int timeoutMs)
{
    tprint("%s", prompt);
    tflush();
    QByteArray answer;
    if (readLine(answer, timeoutMs) != Status::Line)
        return std::nullopt;
    return answer;
}

} // namespace oruftp

/*
 * Reads console input as lines under a time limit that another thread can cut short. readLine()
 * serves buffered lines first, then polls the wake pipe together with the input descriptor,
 * appends what arrives to m_buffer and lets takeLine() split it. Bytes after a line end stay in
 * m_buffer for the next call, so they belong to the Console and no longer to the descriptor.
 */
#include "console.h"

#include "socketio.h"
#include "session.h"

#include <QElapsedTimer>

#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace oruftp {

WakePipe::WakePipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_read = fds[0];
        m_write = fds[1];
    }
}

WakePipe::~WakePipe()
{
    if (m_read >= 0)
        ::close(m_read);
    if (m_write >= 0)
        ::close(m_write);
}

// A full pipe makes this non-blocking write fail, which does no harm: a full pipe is readable
// already and ends the wait just the same.
void WakePipe::wake()
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_write, &byte, 1);
}

void WakePipe::clear()
{
    char buf[64];
    while (::read(m_read, buf, sizeof buf) > 0) {
    }
}

Console::Console(int fd, WakePipe *wake, Session *out)
    : m_fd(fd)
    , m_ownWake(wake ? nullptr : std::make_unique<WakePipe>())
    , m_wake(wake ? wake : m_ownWake.get())
    , m_out(out)
{
}

Console::~Console() = default;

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
    // For "ls\r\n", end is 3: four bytes leave the buffer, and the chop below turns "ls\r" into
    // "ls". With skip 0 there is no line end to swallow.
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
        // poll() ignores a negative descriptor, so without an input the wait still ends by wake-up
        // or time-out. The clamp below matters too, since a negative time limit would make poll()
        // wait for ever.
        pollfd fds[2] = {{m_wake->readFd(), POLLIN, 0}, {closed() ? -1 : m_fd, POLLIN, 0}};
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
            m_wake->clear();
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
    if (m_out) {
        m_out->print("%s", prompt);
        m_out->flush();
    } else {
        std::fputs(prompt, stdout);
        std::fflush(stdout);
    }
    QByteArray answer;
    if (readLine(answer, timeoutMs) != Status::Line)
        return std::nullopt;
    return answer;
}

} // namespace oruftp

// The client console: lines read from one descriptor, with a time limit and a wake-up
// pipe so that another thread can end a wait.
#pragma once

#include <QByteArray>

#include <memory>
#include <optional>

namespace oruftp {

class Session;

// A pipe whose readable end ends waits: wake() from any thread, clear() by the waiter.
class WakePipe {
public:
    WakePipe();
    ~WakePipe();
    WakePipe(const WakePipe &) = delete;
    WakePipe &operator=(const WakePipe &) = delete;
    void wake();
    void clear();
    int readFd() const { return m_read; }

private:
    int m_read = -1;
    int m_write = -1;
};

class Console {
public:
    enum class Status { Line, Timeout, Closed, Woken, Error };
    static constexpr int kMaxLine = 1024;

    // wake: the pipe that ends waits (a session's); without one the console has its own.
    // out: where prompts go (a session's trace); without one standard output.
    explicit Console(int fd, WakePipe *wake = nullptr, Session *out = nullptr);
    ~Console();

    int fd() const { return m_fd; }
    bool closed() const { return m_closed || m_fd < 0; }

    // The next line without its line end. Lines longer than kMaxLine are cut there.
    Status readLine(QByteArray &line, int timeoutMs);
    // Prints prompt and reads the answer line; nothing on time-out, end of input or wake-up.
    std::optional<QByteArray> ask(const char *prompt, int timeoutMs);

    // Ends the current (or the next) wait with Status::Woken.
    void wake() { m_wake->wake(); }
    // Forgets pending wake-ups.
    void clearWake() { m_wake->clear(); }

private:
    std::optional<QByteArray> takeLine(bool atEnd);

    int m_fd;
    std::unique_ptr<WakePipe> m_ownWake;
    WakePipe *m_wake;
    Session *m_out;
    bool m_closed = false;
    QByteArray m_buffer;
};

} // namespace oruftp

// The client console: lines read from one descriptor, with a time limit and a wake-up
// pipe so that another thread can end a wait.
#pragma once

#include <QByteArray>

#include <optional>

namespace oruftp {

class Console {
public:
    enum class Status { Line, Timeout, Closed, Woken, Error };
    static constexpr int kMaxLine = 1024;

    explicit Console(int fd) : m_fd(fd) {}

    int fd() const { return m_fd; }
    bool closed() const { return m_closed || m_fd < 0; }

    // The next line without its line end. Lines longer than kMaxLine are cut there.
    Status readLine(QByteArray &line, int timeoutMs);
    // Prints prompt and reads the answer line; nothing on time-out, end of input or wake-up.
    std::optional<QByteArray> ask(const char *prompt, int timeoutMs);

    // Ends the current (or the next) wait of any console with Status::Woken.
    static void wake();
    // Forgets pending wake-ups.
    static void clearWake();

private:
    std::optional<QByteArray> takeLine(bool atEnd);

    int m_fd;
    bool m_closed = false;
    QByteArray m_buffer;
};

} // namespace oruftp

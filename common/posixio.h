// Small POSIX helpers shared by the FTP engines, the copier and the login-database
// writer. Plain C++: no Qt, so the FTP server engine can use it too.
#pragma once

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace filehub {

// Runs a system call again while a signal interrupts it (-1 with EINTR).
template <typename F>
auto retryEintr(F call)
{
    decltype(call()) r;
    do {
        r = call();
    } while (r == -1 && errno == EINTR);
    return r;
}

// Writes all of size bytes at data to fd; false (errno set) when a write fails.
inline bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = retryEintr([&] { return ::write(fd, data, size); });
        if (n < 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Owns one file descriptor and closes it when destroyed; -1 is none (0 is a valid
// descriptor once standard input is closed).
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    UniqueFd(UniqueFd &&other) noexcept : m_fd(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }

    // Gives the descriptor up without closing it.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes the descriptor held (if any) and takes fd.
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Closes now and returns close()'s result: delayed write errors show here.
    int closeChecked() { return ::close(release()); }

private:
    int m_fd = -1;
};

} // namespace filehub

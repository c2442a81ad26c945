// A source that stops half-way, preloaded (LD_PRELOAD) into a program under test so
// that a copy or a download is always under way when the test interrupts it, however
// fast the machine:
//
//   FILEHUB_GATE_FILE   the file held (its path as the program opens it)
//   FILEHUB_GATE_AFTER  bytes of it handed out before the gate holds
//   FILEHUB_GATE_FIFO   a FIFO: the gate holds until the test opens it for writing
//                       and closes it; from then on it stays open
//
// read(), pread(), copy_file_range() and sendfile() on a descriptor of that file are
// cut at the gate; the call that reaches it waits on the FIFO. Other files pass.
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Gate
{
    dev_t dev = 0;
    ino_t ino = 0;
    long long after = 0;
    const char *fifo = nullptr;
    bool armed = false;
};

std::atomic<long long> g_handedOut{0};
std::atomic<bool> g_open{false};

const Gate &gate()
{
    static const Gate g = [] {
        Gate out;
        const char *file = std::getenv("FILEHUB_GATE_FILE");
        const char *after = std::getenv("FILEHUB_GATE_AFTER");
        out.fifo = std::getenv("FILEHUB_GATE_FIFO");
        struct stat st;
        if (file && after && out.fifo && ::stat(file, &st) == 0) {
            out.dev = st.st_dev;
            out.ino = st.st_ino;
            out.after = std::atoll(after);
            out.armed = true;
        }
        return out;
    }();
    return g;
}

bool isGated(int fd)
{
    const Gate &g = gate();
    if (!g.armed || g_open.load())
        return false;
    struct stat st;
    return ::fstat(fd, &st) == 0 && st.st_dev == g.dev && st.st_ino == g.ino;
}

// Waits until the test opens the gate: a writer opens the FIFO and closes it.
void waitAtGate()
{
    const int saved = errno;
    int fd;
    do {
        fd = ::open(gate().fifo, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        char c;
        while (::read(fd, &c, 1) != 0 && errno == EINTR) {
        }
        ::close(fd);
    }
    g_open = true;
    errno = saved;
}

// How much of want may pass now; waits at the gate when nothing may.
size_t allowed(int fd, size_t want)
{
    if (!isGated(fd))
        return want;
    const long long left = gate().after - g_handedOut.load();
    if (left > 0)
        return size_t(left) < want ? size_t(left) : want;
    waitAtGate();
    return want;
}

void handedOut(int fd, long long n)
{
    if (n > 0 && !g_open.load() && isGated(fd))
        g_handedOut += n;
}

template <typename F>
F next(const char *name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

ssize_t read(int fd, void *buf, size_t count)
{
    static const auto real = next<ssize_t (*)(int, void *, size_t)>("read");
    const ssize_t n = real(fd, buf, allowed(fd, count));
    handedOut(fd, n);
    return n;
}

ssize_t pread64(int fd, void *buf, size_t count, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, void *, size_t, off_t)>("pread64");
    const ssize_t n = real(fd, buf, allowed(fd, count), offset);
    handedOut(fd, n);
    return n;
}

ssize_t pread(int fd, void *buf, size_t count, off_t offset)
{
    return pread64(fd, buf, count, offset);
}

ssize_t copy_file_range(int in, off_t *inOffset, int out, off_t *outOffset, size_t length, unsigned int flags)
{
    static const auto real = next<ssize_t (*)(int, off_t *, int, off_t *, size_t, unsigned int)>("copy_file_range");
    const ssize_t n = real(in, inOffset, out, outOffset, allowed(in, length), flags);
    handedOut(in, n);
    return n;
}

ssize_t sendfile64(int out, int in, off_t *offset, size_t count)
{
    static const auto real = next<ssize_t (*)(int, int, off_t *, size_t)>("sendfile64");
    const ssize_t n = real(out, in, offset, allowed(in, count));
    handedOut(in, n);
    return n;
}

ssize_t sendfile(int out, int in, off_t *offset, size_t count)
{
    return sendfile64(out, in, offset, count);
}

} // extern "C"

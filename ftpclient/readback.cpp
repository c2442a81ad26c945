/*
 * Parses a server's HASH reply and computes the SHA-256 of a local file, both as lower-case hex so
 * that the two can be compared byte for byte. The path variant is the folder-relative one run from
 * the working directory. That one opens the file, asks the kernel to drop its cached pages and
 * feeds it block by block to libcrypto. Its result tells three endings apart: hex set on success,
 * error set on failure, neither when the caller stopped it.
 */
#include "readback.h"

#include <QList>

#include <memory>
#include <vector>
#include <cerrno>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

namespace oruftp {

namespace {

constexpr size_t kBlock = 1 << 20;

struct ContextFree {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

bool isHex(QByteArrayView text)
{
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return !text.isEmpty();
}

} // namespace

ServerDigest parseHashReply(QByteArrayView text)
{
    ServerDigest d;
    const QList<QByteArray> words = text.trimmed().toByteArray().split(' ');
    // Only the first three words are read, so blanks in the file name do no harm; a doubled blank
    // among those three makes an empty word and the reply is refused.
    if (words.size() < 3)
        return d;
    const QByteArray &range = words.at(1);
    const qsizetype dash = range.indexOf('-');
    bool firstOk = false, lastOk = false;
    // "0-1023" has its dash at 1 and gives 0 and 1023; "-1023" has it at 0, so both flags stay
    // false and the digest stays invalid.
    const qint64 first = dash > 0 ? range.left(dash).toLongLong(&firstOk) : -1;
    const qint64 last = dash > 0 ? range.mid(dash + 1).toLongLong(&lastOk) : -1;
    if (!firstOk || !lastOk || !isHex(words.at(2)))
        return d;
    d.algorithm = words.at(0).toUpper();
    d.first = first;
    d.last = last;
    d.hex = words.at(2).toLower();
    return d;
}

ReadBack readBackSha256(const QByteArray &path, const std::function<bool(qint64)> &proceed)
{
    return readBackSha256At(AT_FDCWD, path, 0, proceed);
}

ReadBack readBackSha256At(int dir, const QByteArray &name, int openFlags, const std::function<bool(qint64)> &proceed)
{
    ReadBack result;
    const int fd = ::openat(dir, name.constData(), O_RDONLY | O_CLOEXEC | openFlags);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // The file was flushed: its pages are clean and go, so every read below reaches the
    // device.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);

    std::unique_ptr<EVP_MD_CTX, ContextFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        // An error of 0 with empty hex would read as a stop, so libcrypto failures are given an
        // errno value too.
        result.error = ENOMEM;
        return result;
    }
    std::vector<unsigned char> block(kBlock);
    qint64 done = 0;
    for (;;) {
        // Asked with 0 before the first block, and again with an unchanged count after an
        // interrupted read.
        if (proceed && !proceed(done))
            return result;
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.error = errno;
            return result;
        }
        if (n == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), block.data(), size_t(n)) != 1) {
            result.error = ENOMEM;
            return result;
        }
        done += n;
    }
    // What was read back need not stay in memory either.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
        result.error = ENOMEM;
        return result;
    }
    result.hex = QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
    return result;
}

} // namespace oruftp

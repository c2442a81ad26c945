/*
 * Hashes an open file block by block through OpenSSL's EVP interface, and caps concurrent digests
 * with one process-wide atomic counter. The two parts do not call each other: the caller holds a
 * taken DigestSlot for as long as fileDigest runs.
 */
#include "filehash.h"

#include <atomic>
#include <memory>
#include <openssl/evp.h>
#include <unistd.h>
#include <vector>

namespace oruftpd {

namespace {

// Matching is exact and case-sensitive; null for any other name becomes fileDigest's empty result.
const char *opensslName(std::string_view algorithm)
{
    if (algorithm == "SHA-1")
        return "SHA1";
    if (algorithm == "SHA-256")
        return "SHA256";
    if (algorithm == "SHA-512")
        return "SHA512";
    if (algorithm == "MD5")
        return "MD5";
    return nullptr;
}

struct ContextFree {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

std::atomic<int> g_digestsRunning{0};

} // namespace

DigestSlot::DigestSlot()
{
    int running = g_digestsRunning.load(std::memory_order_relaxed);
    // A failed exchange reloads running, so the limit is tested again before each retry. With two
    // running, a third caller leaves untaken instead of waiting.
    while (running < kSlots) {
        if (g_digestsRunning.compare_exchange_weak(running, running + 1, std::memory_order_acq_rel)) {
            m_taken = true;
            return;
        }
    }
}

DigestSlot::~DigestSlot()
{
    // A refused slot was never counted; subtracting for it would admit too many later.
    if (m_taken)
        g_digestsRunning.fetch_sub(1, std::memory_order_acq_rel);
}

std::string fileDigest(int fd, std::string_view algorithm, int64_t size, const std::function<bool()> &stop)
{
    const char *name = opensslName(algorithm);
    const EVP_MD *md = name ? EVP_get_digestbyname(name) : nullptr;
    std::unique_ptr<EVP_MD_CTX, ContextFree> ctx(EVP_MD_CTX_new());
    if (!md || !ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
        return {};
    std::vector<unsigned char> block(1 << 20);
    int64_t done = 0;
    while (done < size) {
        if (stop && stop())
            return {};
        // Capped at size, so bytes appended meanwhile stay out: 1,500,000 bytes are read as
        // 1,048,576, then 451,424.
        const size_t want = static_cast<size_t>(std::min<int64_t>(size - done, int64_t(block.size())));
        const ssize_t n = pread(fd, block.data(), want, done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {};   // a read error, or the file shrank meanwhile
        if (EVP_DigestUpdate(ctx.get(), block.data(), static_cast<size_t>(n)) != 1)
            return {};
        done += n;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: 0xa7 gives "a7".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

} // namespace oruftpd

// Digests of file contents for HASH, by OpenSSL's libcrypto.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace oruftpd {

// The lower-case hex digest of bytes [0, size) of the open file fd under the
// algorithm ("SHA-256", "SHA-1", "SHA-512", "MD5"). Empty on a read error, an
// unknown algorithm, or when stop() returned true between blocks.
std::string fileDigest(int fd, std::string_view algorithm, int64_t size, const std::function<bool()> &stop);

// A place among the few digests computed at once in this process: digests read whole
// files, so any number of them at once would keep every core and the disk busy. A
// request that gets no place is refused (the client may ask again later).
class DigestSlot {
public:
    static constexpr int kSlots = 2;

    DigestSlot();
    ~DigestSlot();
    DigestSlot(const DigestSlot &) = delete;
    DigestSlot &operator=(const DigestSlot &) = delete;
    bool taken() const { return m_taken; }

private:
    bool m_taken = false;
};

} // namespace oruftpd

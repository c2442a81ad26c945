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

} // namespace oruftpd

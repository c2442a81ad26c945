// Reading a downloaded file back from the device it was written to, to compare it with
// the server's own digest (HASH): its cached pages are dropped first, so that the digest
// is taken over what the device really holds, not over what is still in memory.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

namespace oruftp {

struct ServerDigest {
    QByteArray algorithm;  // as the server names it ("SHA-256")
    qint64 first = -1;     // the byte range it covers
    qint64 last = -1;
    QByteArray hex;        // lower case
    bool valid() const { return !algorithm.isEmpty() && !hex.isEmpty(); }
};

// The text of a 213 HASH reply after the code: "SHA-256 0-<size> <hex> <name>".
// Invalid when it does not read so.
ServerDigest parseHashReply(QByteArrayView text);

struct ReadBack {
    QByteArray hex;  // SHA-256 of the file, lower case; empty on failure
    int error = 0;   // errno of a failed open or read; 0 when stopped or fine
};

// The SHA-256 (libcrypto EVP) of the whole file at path, read after its cached pages were
// dropped (the file must have been flushed before). proceed is asked before every block
// with the bytes read so far; false stops the read-back (empty hex, error 0).
ReadBack readBackSha256(const QByteArray &path, const std::function<bool(qint64)> &proceed);
// The same for name in the folder open as dir, opened with O_RDONLY | openFlags
// (O_NOFOLLOW, say).
ReadBack readBackSha256At(int dir, const QByteArray &name, int openFlags, const std::function<bool(qint64)> &proceed);

} // namespace oruftp

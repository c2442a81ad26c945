// The parts of one transfer, inside the library: what every command shares (the job,
// the cancel event, the final reply), the data connection, and the three kinds of work
// over it (listings, downloads and uploads, digests).
#pragma once

#include "transfer.h"
#include "usercommand.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace oruftpd {

enum class Wait { Ready, TimedOut, Cancelled, Failed };

constexpr int64_t kProgressStep = 1000000;

// The state one transfer's work shares; lives on the transfer's thread.
class TransferWork {
public:
    TransferWork(TransferJob &job, int cancelFd, std::atomic<bool> &dataOpen)
        : job(job), m_cancelFd(cancelFd), m_dataOpen(dataOpen) {}

    TransferJob &job;
    // The final reply, sent after the transfer was marked finished (see Transfer::run).
    std::string finalReply;
    // What the log gets instead of finalReply when that is long (a STAT listing).
    std::string loggedReply;

    bool hasDataConnection() const { return job.passive || job.active.valid(); }
    void finish(Reply reply, std::initializer_list<std::string_view> args = {});
    bool cancelled() const;
    // A reply during the transfer (150): into the log, then to the client.
    void sendNow(const std::string &text);
    // Waits for events on fd, also watching the cancel event.
    Wait waitFor(int fd, short events, int timeoutSec) { return waitForMs(fd, events, int64_t(timeoutSec) * 1000); }
    Wait waitForMs(int fd, short events, int64_t timeoutMs);
    // The console's progress line.
    void progress(int64_t count, int64_t size, int64_t startMs, bool download);
    void markDataOpen() { m_dataOpen.store(true, std::memory_order_release); }

private:
    int m_cancelFd;
    std::atomic<bool> &m_dataOpen;
};

// The data connection of one transfer: passive accept or active connect, the TLS
// wrap of PROT P, and one stream for both (sendAll, close). The upload and download
// loops look at tls() only to pick their fastest way (sendfile and splice in the clear).
class DataConnection {
public:
    explicit DataConnection(TransferWork &work) : m_work(work) {}
    ~DataConnection() = default;
    DataConnection(const DataConnection &) = delete;
    DataConnection &operator=(const DataConnection &) = delete;

    // Passive: accept one connection from the control peer; active: connect to the
    // PORT address. The socket is non-blocking; false on failure.
    bool open();
    // After the 150: the TLS handshake, and the check that it resumed the control
    // connection's session. False with the final reply set and the connection closed.
    bool secure();
    // Writes all of data, in the clear or through TLS; false on time-out, cancel or a
    // broken connection.
    bool sendAll(const char *data, size_t size, int timeoutSec);
    // Our close_notify (TLS), then the end of our side.
    void close();

    int fd() const { return m_fd.get(); }
    TlsChannel *tls() const { return m_tls.get(); }

private:
    UniqueFd connect();
    bool tlsWait(TlsChannel::Status status, int timeoutSec);
    bool tlsSendAll(const char *data, size_t size, int timeoutSec);
    void tlsClose();

    TransferWork &m_work;
    UniqueFd m_fd;
    std::unique_ptr<TlsChannel> m_tls;
};

// LIST, NLST, MLSD over the data connection, and STAT name's listing in its reply.
enum class ListMode { Long, Names, Machine };
void sendListing(TransferWork &work, ListMode mode);

// RETR, STOR/APPE, HASH.
void sendFile(TransferWork &work);
void receiveFile(TransferWork &work);
void hashFile(TransferWork &work);

// Tries hidden names ".NAME.upload-XXXXXXXX" beside name: place(candidate) makes the
// file under the name and returns true, or false with errno (EEXIST tries another).
// The name taken, or "" when none could be.
std::string placeUnderHiddenName(const std::string &name, const std::function<bool(const std::string &)> &place);

} // namespace oruftpd

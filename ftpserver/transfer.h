// One listing or file transfer over a data connection, on a thread of its own.
#pragma once

#include "controlchannel.h"
#include "logqueue.h"
#include "netaddress.h"
#include "output.h"
#include "sysutil.h"
#include "tls.h"
#include "workerpool.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <mutex>

namespace oruftpd {

struct TransferJob {
    enum class Kind { List, Nlst, Mlsd, Retr, Stor, Appe, Hash };
    Kind kind = Kind::List;
    std::string argument;        // as the client gave it
    int session = 0;             // session number for the console lines
    std::string rootDir;
    std::string curDir;
    std::string owner;           // owner column of LIST lines
    int perm = 0;
    int64_t restOffset = 0;
    UniqueFd passive;            // the session's passive socket (a duplicate), or none
    SockAddr active;             // PORT/EPRT target when valid
    SockAddr peer;               // the control connection's peer
    unsigned mlstFacts = ~0u;    // MLSD: facts to show
    std::string hashAlgorithm;   // HASH: digest name
    int timeoutSec = 240;        // longest wait for the data connection or the peer
    int sendWaitSec = 60;        // longest wait for room during a download
    std::shared_ptr<const TlsContext> tls;   // PROT P: the data connection speaks TLS
    std::string tlsSessionContext;           // the control connection's (see TlsChannel)
    bool tlsRequireReuse = false;            // refuse a data connection that does not resume it
    std::shared_ptr<ControlChannel> ctrl;
    LogQueue *log = nullptr;
    Output *out = nullptr;
    std::function<void()> wake;  // tells the server thread that the transfer ended
};

// The handle of a running transfer (the session's child_pid), run by a pool thread.
// cancel() stops it promptly: every wait of the transfer also watches the cancel
// event. The destructor cancels and waits until the transfer has ended.
class Transfer {
public:
    Transfer(TransferJob job, WorkerPool &pool);
    ~Transfer();
    Transfer(const Transfer &) = delete;
    Transfer &operator=(const Transfer &) = delete;

    void cancel();
    bool finished() const { return m_finished.load(std::memory_order_acquire); }

private:
    class Runner;
    void run();

    TransferJob m_job;
    UniqueFd m_cancelFd;
    std::atomic<bool> m_finished{false};
    std::mutex m_doneMutex;
    std::condition_variable m_doneChanged;
    bool m_done = false;   // run() has returned
};

} // namespace oruftpd

// One listing or file transfer over a data connection, on a thread of its own.
#pragma once

#include "controlchannel.h"
#include "logqueue.h"
#include "netaddress.h"
#include "output.h"
#include "rootedpath.h"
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
#include <vector>

namespace oruftpd {

// What a transfer reports to the server (console lines, log entries, the wake-up at
// its end). detach() cuts it off when the server goes, so that a transfer left behind
// (a disk that does not answer) touches nothing that is gone.
class TransferHost {
public:
    TransferHost(LogQueue *log, Output *out, std::function<void()> wake)
        : m_log(log), m_out(out), m_wake(std::move(wake)) {}
    void print(const std::string &text, bool prompt);
    void log(const std::string &text);
    void wake();
    void detach();

private:
    std::mutex m_mutex;
    LogQueue *m_log;
    Output *m_out;
    std::function<void()> m_wake;
};

struct TransferJob {
    enum class Kind { List, Nlst, Mlsd, Retr, Stor, Appe, Hash, Stat };
    Kind kind = Kind::List;
    std::string argument;        // as the client gave it
    int session = 0;             // session number for the console lines
    RootedDir cwd;               // the session's current directory below its root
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
    // The control connections whose TLS sessions this data connection may resume: those
    // of the same account from the same host (clients resume one connection's session
    // on another connection's data connections).
    std::vector<std::string> tlsOwners;
    bool tlsRequireReuse = false;            // refuse a data connection that resumes none of them
    std::shared_ptr<ControlChannel> ctrl;
    std::shared_ptr<TransferHost> host;

    void print(const std::string &text, bool prompt = false) const { if (host) host->print(text, prompt); }
};

// The handle of a running transfer (the session's transfer), run by a pool thread.
// cancel() stops it promptly: every wait of the transfer also watches the cancel
// event. The destructor cancels and waits until the transfer has ended, but never
// longer than kStopWaitMs: a transfer stuck in a system call is left behind (it owns
// its state and finds its host detached or the session gone when it returns).
class Transfer {
public:
    static constexpr int kStopWaitMs = 5000;

    Transfer(TransferJob job, WorkerPool &pool);
    ~Transfer();
    Transfer(const Transfer &) = delete;
    Transfer &operator=(const Transfer &) = delete;

    void cancel();
    // ABOR: cancels, and a transfer that had begun answers "426" for its command (RFC 959).
    void abort();
    bool finished() const;
    // The command's work has begun: its data connection is open (a digest begins at once).
    bool started() const;
    // True until the data connection is open (or the transfer ended without one).
    bool waitingForData() const;

    struct State;

    // Runs a job that needs no data connection (STAT name) on the calling thread: its
    // whole reply, and in logged what the log gets of it.
    static std::string runHere(TransferJob job, std::string &logged);

private:
    class Runner;
    static void run(State &state);

    std::shared_ptr<State> m_state;
};

} // namespace oruftpd

/*
 * Runs one listing, file transfer or digest on a pool thread and gives the session a handle to
 * cancel, query and await it. The handle and the pool task share one State, so a task that
 * outlives its handle still has valid data. The task picks the work by the job's kind and collects
 * a final reply; then it marks the transfer finished, logs and sends the reply, closes the passive
 * socket and wakes the server. Cancelling goes through an eventfd that the waits poll beside their
 * own descriptor. runHere() does the same work on the calling thread and returns the reply instead
 * of sending it.
 */
#include "transfer.h"

#include "transferwork.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace oruftpd {

// Only stores the reply; Transfer::run() sends it once the transfer is marked finished, and drops
// it after a cancel.
void TransferWork::finish(Reply reply, std::initializer_list<std::string_view> args)
{
    finalReply = UserCommand::format(reply, args);
}

bool TransferWork::cancelled() const
{
    // Polls without reading, so the mark stays set for later checks and for the read in
    // Transfer::run().
    pollfd p{m_cancelFd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

void TransferWork::sendNow(const std::string &text)
{
    if (job.host)
        job.host->log(text);
    job.ctrl->send(text);
}

Wait TransferWork::waitForMs(int fd, short events, int64_t timeoutMs)
{
    pollfd fds[2] = {{fd, events, 0}, {m_cancelFd, POLLIN, 0}};
    // The deadline is fixed once, so interrupted or shortened polls do not lengthen the wait. A
    // timeout of zero or less gives TimedOut without polling.
    const int64_t deadline = nowMs() + timeoutMs;
    for (;;) {
        const int64_t left = deadline - nowMs();
        if (left <= 0)
            return Wait::TimedOut;
        // One poll lasts a minute at most, which keeps the value within int; a wait of 240 s takes
        // several rounds.
        const int n = poll(fds, 2, static_cast<int>(std::min<int64_t>(left, 1000 * 60)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Wait::Failed;
        }
        // Looked at first, so a cancel wins over a descriptor that is ready at the same moment.
        if (fds[1].revents)
            return Wait::Cancelled;
        // An error or hang-up counts as Ready: the caller's next read or write then reports it.
        // Only an invalid descriptor is Failed.
        if (fds[0].revents & (events | POLLERR | POLLHUP | POLLNVAL))
            return (fds[0].revents & POLLNVAL) ? Wait::Failed : Wait::Ready;
    }
}

void TransferWork::progress(int64_t count, int64_t size, int64_t startMs, bool download)
{
    // The added second avoids a division by zero: 500 ms counts as 1 s, 2500 ms as 3 s.
    const int64_t seconds = (nowMs() - startMs) / 1000 + 1;
    char line[160];
    if (download) {
        // Counting in blocks of 128 bytes keeps the product below count itself, so it cannot
        // overflow: 64000 of 128000 bytes gives 500 * 100 / 1000 = 50. Sizes under 128 bytes show
        // 100.
        const int64_t percent = size / 128 > 0 ? (count / 128) * 100 / (size / 128) : 100;
        std::snprintf(line, sizeof line, "User %d, %" PRId64 " / %" PRId64 " kB (%" PRId64 "%%) at %" PRId64 "kB/s\n",
                      job.session, count / 1024, size / 1024, percent, count / seconds / 1024);
    } else {
        std::snprintf(line, sizeof line, "User %d, %" PRId64 "kB at %" PRId64 "kB/s\n",
                      job.session, count / 1024, count / seconds / 1024);
    }
    job.print(line, true);
}

// The work of one transfer; lives on the transfer's thread.
class Transfer::Runner {
public:
    Runner(TransferJob &job, int cancelFd, std::atomic<bool> &dataOpen) : work(job, cancelFd, dataOpen) {}

    void run()
    {
        switch (work.job.kind) {
        case TransferJob::Kind::List: sendListing(work, ListMode::Long); break;
        case TransferJob::Kind::Nlst: sendListing(work, ListMode::Names); break;
        case TransferJob::Kind::Mlsd: sendListing(work, ListMode::Machine); break;
        case TransferJob::Kind::Retr: sendFile(work); break;
        case TransferJob::Kind::Hash: hashFile(work); break;
        case TransferJob::Kind::Stat: sendListing(work, ListMode::Long); break;
        case TransferJob::Kind::Stor:
        case TransferJob::Kind::Appe: receiveFile(work); break;
        }
    }

    TransferWork work;
};

struct Transfer::State {
    explicit State(TransferJob j) : job(std::move(j)), cancelFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    TransferJob job;
    UniqueFd cancelFd;
    // Set before the reply is sent, whereas done follows only when run() has nothing left to do.
    std::atomic<bool> finished{false};
    std::atomic<bool> dataOpen{false};
    std::atomic<bool> aborted{false};   // ABOR: a begun transfer answers 426
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;   // run() has returned
};

void TransferHost::print(const std::string &text, bool prompt)
{
    std::lock_guard lock(m_mutex);
    if (!m_out)
        return;
    // Line and prompt in one piece: one write, and no other thread's line between them.
    m_out->print(prompt ? text + std::string(Output::kPrompt) : text);
}

void TransferHost::log(const std::string &text)
{
    std::lock_guard lock(m_mutex);
    if (m_log)
        m_log->push(text);
}

void TransferHost::wake()
{
    std::lock_guard lock(m_mutex);
    // Called under the lock, so the callback must not call back into this host: the mutex is not
    // recursive.
    if (m_wake)
        m_wake();
}

void TransferHost::detach()
{
    // The lock makes detach() wait for a call in progress; later calls find null and do nothing.
    std::lock_guard lock(m_mutex);
    m_log = nullptr;
    m_out = nullptr;
    m_wake = nullptr;
}

Transfer::Transfer(TransferJob job, WorkerPool &pool) : m_state(std::make_shared<State>(std::move(job)))
{
    // The task captures the shared State and not this, because the handle may be destroyed first.
    pool.submit([state = m_state] {
        run(*state);
        std::lock_guard lock(state->doneMutex);
        state->done = true;
        state->doneChanged.notify_all();
    });
}

Transfer::~Transfer()
{
    // A finished run no longer looks at its cancel mark: a session fetching many small
    // files saves that write for each.
    if (!finished())
        cancel();
    std::unique_lock lock(m_state->doneMutex);
    // The predicate also covers a run that ended before the wait began.
    if (!m_state->doneChanged.wait_for(lock, std::chrono::milliseconds(kStopWaitMs), [this] { return m_state->done; }))
        m_state->job.print("User " + std::to_string(m_state->job.session) + ", transfer did not stop: left behind.\n");
}

void Transfer::cancel()
{
    if (m_state->cancelFd) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(m_state->cancelFd.get(), &one, sizeof one);
    }
}

void Transfer::abort()
{
    // Stored before the cancel event: run() reads the event first, and would otherwise miss the
    // mark and send no 426.
    m_state->aborted.store(true, std::memory_order_release);
    cancel();
}

bool Transfer::finished() const { return m_state->finished.load(std::memory_order_acquire); }

bool Transfer::started() const
{
    const TransferJob::Kind kind = m_state->job.kind;
    return kind == TransferJob::Kind::Hash || m_state->dataOpen.load(std::memory_order_acquire);
}

bool Transfer::waitingForData() const
{
    return !m_state->finished.load(std::memory_order_acquire) && !m_state->dataOpen.load(std::memory_order_acquire);
}

std::string Transfer::runHere(TransferJob job, std::string &logged)
{
    const UniqueFd never(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));   // nothing cancels it
    std::atomic<bool> dataOpen{false};
    Runner runner(job, never.get(), dataOpen);
    runner.run();
    // Copied before the return below moves finalReply away.
    logged = runner.work.loggedReply.empty() ? runner.work.finalReply : runner.work.loggedReply;
    return std::move(runner.work.finalReply);
}

void Transfer::run(State &state)
{
    Runner runner(state.job, state.cancelFd.get(), state.dataOpen);
    runner.run();
    uint64_t value = 0;
    // The eventfd does not block: the read yields its eight bytes only if cancel() has written,
    // and fails at once otherwise.
    const bool cancelled = read(state.cancelFd.get(), &value, sizeof value) == sizeof value;
    // Finished before the reply goes out: the client's next command must find the
    // session free for another transfer.
    state.finished.store(true, std::memory_order_release);
    // A cancelled transfer sends and logs nothing, unless ABOR ended one that had begun.
    std::string reply = cancelled ? std::string() : std::move(runner.work.finalReply);
    std::string logged = cancelled || runner.work.loggedReply.empty() ? reply : std::move(runner.work.loggedReply);
    if (cancelled && state.aborted.load(std::memory_order_acquire)) {
        const TransferJob::Kind kind = state.job.kind;
        if (kind == TransferJob::Kind::Hash || state.dataOpen.load(std::memory_order_acquire))
            logged = reply = UserCommand::format(Reply::TransferAborted);   // the command's own end; ABOR's 226 follows
    }
    if (!reply.empty()) {
        // Logged before it is sent: the client's next command, which the control thread
        // logs, can only follow the reply.
        if (state.job.host)
            state.job.host->log(logged);
        state.job.ctrl->send(reply);
    }
    // The handle can keep State alive long after the run, so the socket is closed here and not
    // with it.
    state.job.passive.reset();
    if (state.job.host)
        state.job.host->wake();
}

} // namespace oruftpd

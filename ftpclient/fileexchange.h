// One file moved over a data connection: RETR into a sink or STOR from a source, on a
// session whose mutex the caller holds. TYPE I, SIZE, REST (resume), the transfer command
// and its replies, the data connection and the block loop live here once; the console's
// get and put and the transfer engine differ only in what they ask of it.
#pragma once

#include "receiver.h"

#include <QByteArray>

#include <functional>
#include <sys/types.h>

namespace oruftp {

class Session;

// Where a RETR's bytes go. open() is called once the data connection stands.
class DataSink {
public:
    virtual ~DataSink() = default;
    // Ready to take bytes from offset on; false with errno when it cannot.
    virtual bool open(qint64 offset) = 0;
    // All of data, or false with errno.
    virtual bool write(const char *data, qint64 size) = 0;
};

// Where a STOR's bytes come from.
class DataSource {
public:
    virtual ~DataSource() = default;
    virtual bool open(qint64 offset) = 0;
    // Like read(2): bytes, 0 at the end, -1 with errno.
    virtual qint64 read(char *buf, qint64 size) = 0;
};

struct ExchangeRequest {
    QByteArray path;       // the remote path
    qint64 offset = 0;     // resume from here (REST); 0 from the start
    // A REST for a file that starts at 0 (the console's get sends it; its reply is not
    // asked, servers without REST refuse it).
    bool restAtZero = false;
    // When the server refuses REST: fail the exchange (RestRefused), start over from 0
    // (RETR), or append the rest (STOR becomes APPE).
    enum class RestRefused { Fail, StartOver, Append } restRefused = RestRefused::Fail;
    qint64 announced = -1;  // RETR: the size SIZE announced; more or fewer bytes fail
    bool passive = true;
    qsizetype blockSize = 64 * 1024;
    int idleMs = 30000;     // no progress for this long: Stalled
    int wakeFd = -1;        // readable: the exchange is cancelled
    // Asked before every block (a pause waits in it); false: cancelled.
    std::function<bool()> proceed;
    // After every block: the bytes the file holds on the receiving side now.
    std::function<void(qint64)> progress;
    // What follows a failure: the console reads the server's last reply for it; the
    // transfer engine sends ABOR where the connection still stands (cancel, too many
    // bytes, a local failure) and leaves a broken connection to be dropped.
    enum class AfterFailure { ReadReply, AbortOrDrop } afterFailure = AfterFailure::ReadReply;
};

struct ExchangeResult {
    enum class End {
        Done,          // the whole file moved and the server confirmed it (2xx)
        NoConnection,  // no data connection could be prepared (lastError says why)
        RestRefused,   // resume refused (RestRefused::Fail); reply holds the refusal
        Refused,       // the command or its end refused; reply holds it
        Lost,          // the control or data connection broke (or the server stopped answering)
        Stalled,       // no data for idleMs
        Cancelled,
        TooMuch,       // RETR: more bytes than announced (what fitted was written)
        TooFew,        // RETR: fewer bytes than announced
        LocalFailed,   // the sink or source failed; localError holds errno
    };
    End end = End::Lost;
    Reply reply;          // the refusal, or the last reply read
    qint64 offset = 0;    // where the file started on the server's side (after REST)
    qint64 moved = 0;     // bytes moved by this exchange
    int localError = 0;
    bool done() const { return end == End::Done; }
};

// TYPE I: binary transfers (in ASCII mode servers rewrite line ends, many refuse REST).
bool sendTypeImage(Session &session);
// SIZE path: the size, -1 when the server does not tell it (refusal holds its reply), -2
// when the connection is gone. printed: the reply goes to the trace.
qint64 remoteSize(Session &session, const QByteArray &path, bool printed, Reply *refusal = nullptr);
// ABOR and its replies (the transfer's 426, then the answer), within replyMs.
void abortExchange(Session &session, int replyMs);

ExchangeResult retrieve(Session &session, const ExchangeRequest &request, DataSink &sink);
ExchangeResult store(Session &session, const ExchangeRequest &request, DataSource &source);

} // namespace oruftp

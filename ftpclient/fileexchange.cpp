/*
 * Moves one file over a data connection, in either direction. retrieve() and store() share a
 * shape: begin() negotiates until the data connection stands, a block loop moves the bytes, and
 * finish() closes or abandons the connection and settles the replies still due. The ExchangeResult
 * passed along carries the state: end stays Done while all goes well, and the first failure
 * written there decides what finish() does. Replies arrive in order on the control connection, so
 * each command's reply has to be read before the next one is judged.
 */
#include "fileexchange.h"

#include "dataconnection.h"
#include "ftpcommand.h"
#include "session.h"
#include "socketio.h"

#include <cerrno>
#include <poll.h>

namespace oruftp {

namespace {

using End = ExchangeResult::End;
constexpr int kAbortReplyMs = 3000;  // replies after ABOR

// Asks without waiting (zero timeout); a negative descriptor means the exchange cannot be
// cancelled this way.
bool cancelled(int wakeFd)
{
    return wakeFd >= 0 && waitFd(wakeFd, POLLIN, 0) == 1;
}

// The data connection, REST and the command up to its preliminary reply and the
// connection itself. End::Done when the bytes can move.
End begin(Session &session, const ExchangeRequest &request, DataChannel &data, FtpCommand::Protocol verb,
          FtpCommand::Protocol appendVerb, ExchangeResult &result)
{
    data.setWakeFd(request.wakeFd);
    // Comes before REST, because REST must be followed directly by the transfer command it applies
    // to; a PORT or EPSV in between could void it.
    if (!data.prepare(request.passive))
        return session.alive() ? End::NoConnection : End::Lost;
    FtpCommand::Protocol command = verb;
    // The offset in force, not just the one asked for: StartOver below resets it, and the sink or
    // source is later opened at this value.
    result.offset = request.offset;
    if (request.offset > 0) {
        const QByteArray rest = FtpCommand::line(FtpCommand::REST, QByteArray::number(request.offset));
        session.print(" rest_request : %s\n", rest.constData());
        if (!session.command(rest))
            return End::Lost;
        const Reply r = session.reply();
        if (!r.received())
            return End::Lost;
        if (r.kind() != 3) {
            switch (request.restRefused) {
            case ExchangeRequest::RestRefused::Fail:
                // Without REST the server would send (or take) the whole file again.
                session.print("Resume not possible: the server refused REST.\n");
                result.reply = r;
                return End::RestRefused;
            // With the offset back at 0 the plain command moves the whole file, and the sink is
            // opened at its start.
            case ExchangeRequest::RestRefused::StartOver:
                result.offset = 0;
                break;
            case ExchangeRequest::RestRefused::Append:
                // The offset stays, so the source still skips what the server holds. This fits
                // only when the remote file is exactly offset bytes long, since APPE writes at its
                // end.
                command = appendVerb;
                break;
            }
        }
    } else if (request.restAtZero) {
        if (!session.command(FtpCommand::line(FtpCommand::REST, "0")))
            return End::Lost;
        // Read even though the answer does not matter: left unread, it would be taken for the
        // reply to the transfer command.
        session.reply();  // servers without REST refuse it; a file from its start needs none
    }
    if (!session.command(FtpCommand::line(command, request.path)))
        return End::Lost;
    const Reply first = session.reply();
    if (first.kind() != 1) {
        result.reply = first;
        return first.received() && session.alive() ? End::Refused : End::Lost;
    }
    if (!data.establish()) {
        // establish() also fails when wakeFd becomes readable, so the descriptor is asked again to
        // tell a cancel from a broken connection. After a cancel no reply is read here; the caller
        // may still send ABOR.
        if (cancelled(request.wakeFd))
            return End::Cancelled;
        result.reply = session.reply();
        return End::Lost;
    }
    session.print("[accept end  ] accept_Socket %d\n", data.fd());
    return End::Done;
}

// After the bytes: the orderly end and the server's word on it, or what a failure needs.
void finish(Session &session, const ExchangeRequest &request, DataChannel &data, ExchangeResult &result)
{
    if (result.end == End::Done || result.end == End::TooFew) {
        // Closed before the reply is read: in an upload the closing is what tells the server that
        // the file is complete, and its final reply follows only then.
        data.close();
        const Reply last = session.reply();
        result.reply = last;
        // TooFew is kept even when the server reports success; the caller can tell the cases apart
        // by result.reply.
        if (result.end == End::Done && last.kind() != 2)
            result.end = last.received() && session.alive() ? End::Refused : End::Lost;
        return;
    }
    // A transfer given up needs no orderly TLS end: the rest of it would only be read away.
    data.abandon();
    if (request.afterFailure == ExchangeRequest::AfterFailure::ReadReply) {
        result.reply = session.reply();
        return;
    }
    // Stalled and Lost send nothing, as the caller is expected to drop that connection.
    if (result.end == End::Cancelled || result.end == End::TooMuch || result.end == End::LocalFailed)
        abortExchange(session, qMin(session.timeouts().replyMs, kAbortReplyMs));
}

} // namespace

bool sendTypeImage(Session &session)
{
    if (!session.command(FtpCommand::line(FtpCommand::TYPE, "I")))
        return false;
    return session.reply().kind() == 2;
}

// Only code 213 with a number that parses counts: "213 1048576" gives 1048576 after the first four
// characters are skipped. Any other reply received gives -1 and fills refusal, which stays
// untouched on success and on -2.
qint64 remoteSize(Session &session, const QByteArray &path, bool printed, Reply *refusal)
{
    if (!session.command(FtpCommand::line(FtpCommand::SIZE, path)))
        return -2;
    const Reply r = printed ? session.reply() : session.read();
    if (!r.received())
        return -2;
    bool ok = false;
    const qint64 size = r.code == 213 ? r.text.mid(4).trimmed().toLongLong(&ok) : -1;
    if (ok && size >= 0)
        return size;
    if (refusal)
        *refusal = r;
    return -1;
}

void abortExchange(Session &session, int replyMs)
{
    const Timeouts before = session.timeouts();
    Timeouts quick = before;
    // Only ever shortens the limit: with replyMs at 30000 and 3000 asked, each reply gets 3000.
    // The earlier limits are put back before returning.
    quick.replyMs = qMin(quick.replyMs, replyMs);
    session.setTimeouts(quick);
    if (session.command(FtpCommand::line(FtpCommand::ABOR))) {
        const Reply first = session.reply();
        // The transfer's own end (426) comes first, then the answer to ABOR.
        if (first.kind() == 4)
            session.reply();
    }
    session.setTimeouts(before);
}

ExchangeResult retrieve(Session &session, const ExchangeRequest &request, DataSink &sink)
{
    ExchangeResult result;
    DataChannel data(session);
    result.end = begin(session, request, data, FtpCommand::RETR, FtpCommand::RETR, result);
    if (result.end != End::Done) {
        // finish() is not reached from here, so a cancel during begin() sends its ABOR itself.
        if (result.end == End::Cancelled && request.afterFailure == ExchangeRequest::AfterFailure::AbortOrDrop)
            abortExchange(session, qMin(session.timeouts().replyMs, kAbortReplyMs));
        return result;
    }
    // Opened only now, so that a refused RETR leaves the local file untouched; opening may
    // truncate it.
    if (!sink.open(result.offset)) {
        result.localError = errno;
        result.end = End::LocalFailed;
        finish(session, request, data, result);
        return result;
    }
    const qint64 announced = request.announced;
    // held counts the whole file including the resumed part, to compare with announced;
    // result.moved counts this exchange alone.
    qint64 held = result.offset;
    QByteArray block(request.blockSize, Qt::Uninitialized);
    for (;;) {
        if (request.proceed && !request.proceed()) {
            result.end = End::Cancelled;
            break;
        }
        const int ready = data.wait(POLLIN, request.wakeFd, request.idleMs);
        if (ready == 2) {
            result.end = End::Cancelled;
            break;
        }
        if (ready != 1) {
            result.end = ready == 0 ? End::Stalled : End::Lost;
            break;
        }
        const ssize_t n = data.receive(block.data(), size_t(block.size()));
        // A readable socket may hold only part of a TLS record, which yields no data yet.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n < 0) {
            result.end = End::Lost;
            break;
        }
        if (n == 0)
            break;
        // Never more than announced: what fits is kept, then the transfer stops.
        const qint64 keep = announced >= 0 ? qMin<qint64>(n, qMax<qint64>(0, announced - held)) : n;
        // With 1000 announced, 900 held and 300 received, keep is 100: those are written, then 100
        // < 300 ends the loop as TooMuch. Without an announced size everything is kept.
        if (keep > 0 && !sink.write(block.constData(), keep)) {
            result.localError = errno;
            result.end = End::LocalFailed;
            break;
        }
        held += keep;
        result.moved += keep;
        if (keep < n) {
            result.end = End::TooMuch;
            break;
        }
        if (request.progress)
            request.progress(held);
    }
    // end is still Done only when the server closed the data connection, which alone does not
    // prove that the file is whole.
    if (result.end == End::Done && announced >= 0 && held != announced)
        result.end = End::TooFew;
    finish(session, request, data, result);
    return result;
}

ExchangeResult store(Session &session, const ExchangeRequest &request, DataSource &source)
{
    ExchangeResult result;
    DataChannel data(session);
    result.end = begin(session, request, data, FtpCommand::STOR, FtpCommand::APPE, result);
    if (result.end != End::Done) {
        if (result.end == End::Cancelled && request.afterFailure == ExchangeRequest::AfterFailure::AbortOrDrop)
            abortExchange(session, qMin(session.timeouts().replyMs, kAbortReplyMs));
        return result;
    }
    if (!source.open(result.offset)) {
        result.localError = errno;
        result.end = End::LocalFailed;
        finish(session, request, data, result);
        return result;
    }
    qint64 sent = result.offset;
    QByteArray block(request.blockSize, Qt::Uninitialized);
    while (result.end == End::Done) {
        if (request.proceed && !request.proceed()) {
            result.end = End::Cancelled;
            break;
        }
        const qint64 n = source.read(block.data(), block.size());
        if (n < 0) {
            result.localError = errno;
            result.end = End::LocalFailed;
            break;
        }
        if (n == 0)
            break;
        qint64 done = 0;
        // The socket may take part of a block: of 65536 bytes with 16384 taken, the next round
        // offers the remaining 49152.
        while (done < n) {
            const ssize_t w = data.transmit(block.constData() + done, size_t(n - done));
            if (w > 0) {
                done += w;
                continue;
            }
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // Waits only once the socket is full, and idleMs starts anew each time, so it
                // limits silence and not the whole upload.
                const int ready = data.wait(POLLOUT, request.wakeFd, request.idleMs);
                if (ready == 1)
                    continue;
                result.end = ready == 2 ? End::Cancelled : ready == 0 ? End::Stalled : End::Lost;
            } else {
                result.end = End::Lost;
            }
            break;
        }
        if (result.end != End::Done)
            break;
        // Counted once the whole block is handed over; after a failure within a block the server
        // may hold more than moved says.
        sent += n;
        result.moved += n;
        if (request.progress)
            request.progress(sent);
    }
    finish(session, request, data, result);
    return result;
}

} // namespace oruftp

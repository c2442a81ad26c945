#include "receiver.h"

#include "ftpclient.h"
#include "socketio.h"
#include "trace.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>

#include <atomic>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>

namespace oruftp {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool startsWithCode(QByteArrayView line)
{
    return line.size() >= 3 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]);
}

QByteArrayView chopLineEnd(QByteArrayView line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

struct Channel {
    QByteArray pending;
    std::atomic<bool> broken{false};  // read without the client mutex
};

QMutex g_channelsMutex;
QHash<int, std::shared_ptr<Channel>> g_channels;

std::shared_ptr<Channel> channel(int sock)
{
    QMutexLocker lock(&g_channelsMutex);
    return g_channels.value(sock);
}

} // namespace

ParsedReply parseReply(QByteArrayView buf, qsizetype maxReply)
{
    ParsedReply r;
    const qsizetype firstEnd = buf.indexOf('\n');
    if (firstEnd < 0) {
        if (buf.size() > maxReply)
            r.status = ParsedReply::TooLong;
        return r;
    }
    const QByteArrayView first = chopLineEnd(buf.first(firstEnd + 1));
    qsizetype end = firstEnd + 1;
    if (startsWithCode(first) && first.size() > 3 && first[3] == '-') {
        // Multi-line: runs up to a line that starts with the same code and a blank.
        const QByteArrayView code = first.first(3);
        for (;;) {
            const qsizetype lineEnd = buf.indexOf('\n', end);
            if (lineEnd < 0) {
                if (buf.size() > maxReply)
                    r.status = ParsedReply::TooLong;
                return r;
            }
            const QByteArrayView line = chopLineEnd(buf.sliced(end, lineEnd + 1 - end));
            end = lineEnd + 1;
            if (line.startsWith(code) && (line.size() == 3 || line[3] == ' '))
                break;
        }
    }
    if (end > maxReply) {
        r.status = ParsedReply::TooLong;
        return r;
    }
    r.status = ParsedReply::Complete;
    r.code = startsWithCode(first) && (first.size() == 3 || first[3] == ' ' || first[3] == '-')
        ? QByteArray(first.first(3).data(), 3).toInt()
        : 0;
    r.text = chopLineEnd(buf.first(end)).toByteArray();
    r.used = end;
    return r;
}

void Receiver::attach(int sock)
{
    QMutexLocker lock(&g_channelsMutex);
    g_channels.insert(sock, std::make_shared<Channel>());
}

void Receiver::detach(int sock)
{
    QMutexLocker lock(&g_channelsMutex);
    g_channels.remove(sock);
}

bool Receiver::known(int sock)
{
    return channel(sock) != nullptr;
}

bool Receiver::alive(int sock)
{
    const auto ch = channel(sock);
    return ch && !ch->broken;
}

void Receiver::markBroken(int sock)
{
    if (const auto ch = channel(sock))
        ch->broken = true;
}

bool Receiver::command(int sock, QByteArrayView line)
{
    const auto ch = channel(sock);
    if (!ch || ch->broken) {
        tprint("Not connected.\n");
        setLastError(QStringLiteral("Not connected."));
        return false;
    }
    QByteArray out = line.toByteArray();
    out += "\r\n";
    if (!sendAll(sock, out, FtpClient::CurrentTimeouts().replyMs)) {
        ch->broken = true;
        tprint("write() error!\n");
        setLastError(QStringLiteral("Connection lost: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        return false;
    }
    return true;
}

Reply Receiver::read(int sock)
{
    Reply result;
    const auto ch = channel(sock);
    if (!ch || ch->broken) {
        setLastError(QStringLiteral("Not connected."));
        return result;
    }
    const int limitMs = FtpClient::CurrentTimeouts().replyMs;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const ParsedReply p = parseReply(ch->pending);
        if (p.status == ParsedReply::Complete) {
            ch->pending.remove(0, p.used);
            result.code = p.code;
            result.text = p.text;
            if (p.code == 421)  // the server is closing the connection
                ch->broken = true;
            return result;
        }
        if (p.status == ParsedReply::TooLong) {
            ch->broken = true;
            setLastError(QStringLiteral("The server's reply is too long."));
            return result;
        }
        const int ready = waitFd(sock, POLLIN, int(qMax<qint64>(0, limitMs - clock.elapsed())));
        if (ready == 0) {
            // A late reply would be taken for the next command's: the session is over.
            ch->broken = true;
            setLastError(QStringLiteral("No reply from the server within %1 s.").arg(limitMs / 1000.0));
            return result;
        }
        char buf[4096];
        const ssize_t n = ready < 0 ? -1 : retryEintr([&] { return ::recv(sock, buf, sizeof buf, 0); });
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0) {
            ch->broken = true;
            setLastError(n == 0 ? QStringLiteral("Connection closed by the server.")
                                : QStringLiteral("Connection lost: %1").arg(QString::fromLocal8Bit(strerror(errno))));
            return result;
        }
        ch->pending.append(buf, n);
    }
}

Reply Receiver::reply(int sock, const char *prefix)
{
    const Reply r = read(sock);
    if (!r.received()) {
        tprint("read() error!\n");
        return r;
    }
    QByteArray shown = r.text;
    shown.replace("\r\n", "\n");
    tprint("%s", prefix);
    tprintBytes(shown);
    tprint("\n");
    tflush();
    return r;
}

int Receiver::receiver_msg(int sock)
{
    reply(sock);
    return 0;
}

QByteArray Receiver::size_receiver_msg(int sock)
{
    const Reply r = read(sock);
    tflush();
    return r.text;
}

} // namespace oruftp

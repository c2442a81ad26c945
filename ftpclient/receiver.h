// Replies on the control connection: a pure parser over the received bytes, and the
// per-connection reader that waits for whole replies (multi-line ones included) and keeps
// what a read brought beyond the reply for the next one.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace oruftp {

struct ParsedReply {
    enum Status { Incomplete, Complete, TooLong } status = Incomplete;
    int code = 0;        // 0 for a line that is not a reply line
    QByteArray text;     // the reply's lines, the last line end removed
    qsizetype used = 0;  // bytes the reply takes in the buffer
};

constexpr qsizetype kMaxReply = 64 * 1024;

// One reply from the start of buf: "xyz text" or "xyz-..." up to the line "xyz ...".
ParsedReply parseReply(QByteArrayView buf, qsizetype maxReply = kMaxReply);

struct Reply {
    int code = -1;      // -1: no reply (time-out, connection lost); 0: not a reply line
    QByteArray text;
    int kind() const { return code > 0 ? code / 100 : 0; }  // 1..5
    bool received() const { return code >= 0; }
};

class Receiver {
public:
    static void attach(int sock);
    static void detach(int sock);
    static bool known(int sock);
    // False once the connection was lost, timed out or fell out of step.
    static bool alive(int sock);
    static void markBroken(int sock);

    // Sends line followed by CR LF.
    static bool command(int sock, QByteArrayView line);
    // Waits for one whole reply and prints it once as prefix + text.
    static Reply reply(int sock, const char *prefix = "[--]");
    // Waits for one whole reply without printing it.
    static Reply read(int sock);

    static int receiver_msg(int sock);             // reply(), returns 0
    static QByteArray size_receiver_msg(int sock); // read().text, output flushed
};

} // namespace oruftp

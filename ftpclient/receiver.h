// Replies on the control connection: a pure parser over the received bytes. The session
// (session.h) waits for whole replies with it and keeps what a read brought beyond the
// reply for the next one.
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

} // namespace oruftp

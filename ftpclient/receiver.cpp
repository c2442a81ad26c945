/*
 * Decides whether a buffer starts with a whole FTP reply and, if so, gives its code, text and
 * length. parseReply() keeps no state and scans from the start on each call: while it says
 * Incomplete the caller appends more bytes and calls again, and after Complete it removes the used
 * bytes.
 */
#include "receiver.h"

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
            // "211-Features\r\n UTF8\r\n211 End\r\n" ends at its third line, so used is 14 + 7 + 9
            // = 30.
            if (line.startsWith(code) && (line.size() == 3 || line[3] == ' '))
                break;
        }
    }
    // A whole reply over the limit is refused too, so the result does not depend on how the bytes
    // arrived.
    if (end > maxReply) {
        r.status = ParsedReply::TooLong;
        return r;
    }
    r.status = ParsedReply::Complete;
    // A fourth character other than a blank or dash, as in "2200 x", gives code 0.
    r.code = startsWithCode(first) && (first.size() == 3 || first[3] == ' ' || first[3] == '-')
        ? QByteArray(first.first(3).data(), 3).toInt()
        : 0;
    r.text = chopLineEnd(buf.first(end)).toByteArray();
    r.used = end;
    return r;
}

} // namespace oruftp

/*
 * Walks the bytes once and copies, escapes or groups them. ASCII is judged byte by byte, while
 * anything from 0x80 up goes to utf8Length, whose length and code point decide between a plain
 * copy and an escape by appendHex. No state outlives a call, so a sequence split over two calls is
 * escaped as single bytes.
 */
#include "trace.h"

namespace oruftp {

namespace {

void appendHex(QByteArray &out, const char *prefix, uint value, int digits)
{
    static const char hex[] = "0123456789abcdef";
    out += prefix;
    // Highest digit first: 0x1b with two digits uses shifts 4 and 0 and gives "1b".
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += hex[(value >> shift) & 0xf];
}

// Length of the UTF-8 sequence at s (1 to 4), or 0 when it is not valid UTF-8.
int utf8Length(const uchar *s, qsizetype left, uint &codePoint)
{
    const uchar c = s[0];
    int len = 0;
    uint min = 0;
    if (c >= 0xc2 && c <= 0xdf) {
        len = 2;
        codePoint = c & 0x1f;
        min = 0x80;
    } else if (c >= 0xe0 && c <= 0xef) {
        len = 3;
        codePoint = c & 0x0f;
        min = 0x800;
    } else if (c >= 0xf0 && c <= 0xf4) {
        len = 4;
        codePoint = c & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (left < len)
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((s[i] & 0xc0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (s[i] & 0x3f);
    }
    // Refuses overlong forms and surrogates: E0 80 80 decodes to 0, below the 0x800 a three-byte
    // form must reach.
    if (codePoint < min || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return 0;
    return len;
}

} // namespace

QByteArray escapeServerText(QByteArrayView bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    const auto *s = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const uchar c = s[i];
        if (c < 0x80) {
            const bool lineEnd = c == '\n' || (c == '\r' && i + 1 < n && s[i + 1] == '\n');
            if ((c < 0x20 && !lineEnd && c != '\t') || c == 0x7f)
                appendHex(out, "\\x", c, 2);
            else
                out += char(c);
            ++i;
            continue;
        }
        uint cp = 0;
        const int len = utf8Length(s + i, n - i, cp);
        if (len == 0) {
            // Only one byte is consumed, so a valid character right after a broken lead byte is
            // still recognised.
            appendHex(out, "\\x", c, 2);
            ++i;
        } else if (cp >= 0x80 && cp <= 0x9f) {
            appendHex(out, "\\u", cp, 4);
            i += len;
        } else {
            out.append(reinterpret_cast<const char *>(s + i), len);
            i += len;
        }
    }
    return out;
}

} // namespace oruftp

// Helpers shared by the client's command files.
#pragma once

#include "receiver.h"
#include "trace.h"

#include <QByteArray>

namespace oruftp::detail {

// SECURITY: a CR or LF in an argument would end the command line and start another
// (a folder name from a listing, say); such arguments are never sent.
inline bool safeArgument(QByteArrayView arg)
{
    if (arg.contains('\r') || arg.contains('\n') || arg.contains('\0')) {
        tprint("Invalid argument: it holds a line break.\n");
        setLastError(QStringLiteral("Invalid argument: it holds a line break."));
        return false;
    }
    return true;
}

// A reply's text becomes the last error; without a reply the reason the read already
// recorded (time-out, lost connection) stands.
inline void noteRefusal(const Reply &reply)
{
    if (reply.received())
        setLastError(QString::fromLatin1(reply.text));
}

// -1 while the control connection stands, -2 once it is gone.
inline int failure(int sock) { return Receiver::alive(sock) ? -1 : -2; }

inline QByteArray firstWord(const QByteArray &line)
{
    const QByteArray t = line.trimmed();
    const qsizetype blank = t.indexOf(' ');
    return blank < 0 ? t : t.left(blank);
}

} // namespace oruftp::detail

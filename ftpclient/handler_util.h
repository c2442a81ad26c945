// Helpers shared by the client's command files.
#pragma once

#include <QByteArray>

namespace oruftp::detail {

inline QByteArray firstWord(const QByteArray &line)
{
    const QByteArray t = line.trimmed();
    const qsizetype blank = t.indexOf(' ');
    return blank < 0 ? t : t.left(blank);
}

} // namespace oruftp::detail

// Every command holds the caller's mutex and the session's, and works only on the
// session's own control socket.
#define HANDLER_LOCK(sock, mutex)                                                                  \
    QMutexLocker callerLock(&(mutex));                                                             \
    QMutexLocker sessionLock(&m_session->mutex());                                                 \
    if (!m_session->owns(sock)) {                                                                  \
        m_session->print("Not connected.\n");                                                      \
        m_session->setLastError(QStringLiteral("Not connected."));                                 \
        return -2;                                                                                 \
    }


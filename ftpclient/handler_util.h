// Helpers shared by the client's command files.
#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace oruftp::detail {

// The names on a console line: blanks separate them, and a part in double or single
// quotes keeps its blanks ("사진 2024.jpg"). Nothing when a quote is left open.
inline std::optional<QList<QByteArray>> consoleNames(const QByteArray &line)
{
    QList<QByteArray> names;
    QByteArray name;
    bool inName = false;
    char quote = 0;
    for (const char c : line) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                name += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            inName = true;
        } else if (c == ' ' || c == '\t') {
            if (inName)
                names.append(name);
            name.clear();
            inName = false;
        } else {
            name += c;
            inName = true;
        }
    }
    if (quote)
        return std::nullopt;
    if (inName)
        names.append(name);
    return names;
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


/*
 * Works through a list of deletes on the FTP server. An entry with remoteId 0 waits; startAt()
 * stores the plug-in's id in it, and ended() finds it again by that id. endAt() is the one way off
 * the list, and it sets an entry back to waiting when the connection was lost during its delete.
 * Both add() and restore() check a name with isOurs() before listing it.
 */
#include "remotecleanups.h"

#include "remotetransferinterface.h"
#include "storagelog.h"
#include "temporarynames.h"

RemoteCleanups::RemoteCleanups(QObject *parent)
    : QObject(parent)
{
}

bool RemoteCleanups::isOurs(const RemoteCleanup &cleanup)
{
    return TemporaryNames::isPartialOf(cleanup.partial, cleanup.target, cleanup.folder);
}

bool RemoteCleanups::connected() const
{
    return m_remote && m_remote->remoteConnected();
}

// When the delete fails at once, endAt() has already dropped the entry, so the reason is read back
// from m_lastFailure.
QString RemoteCleanups::add(const RemoteCleanup &cleanup, int rowId)
{
    if (cleanup.partial.isEmpty())
        return {};
    if (!isOurs(cleanup)) {
        qCWarning(lcTransfer).noquote() << "not a temporary file of ours, left on the server:" << cleanup.partial;
        return {};
    }
    m_pending.append({cleanup, rowId, 0});
    emit listChanged();
    if (!connected())
        return QString::fromUtf8(kWaits);
    // The row is still active here: it ends with the words returned.
    if (!startAt(m_pending.size() - 1))
        return QString::fromUtf8(kFailed) + m_lastFailure;
    return QString::fromUtf8(kRunning);
}

bool RemoteCleanups::restore(const RemoteCleanup &cleanup, int rowId)
{
    if (!isOurs(cleanup)) {
        qCWarning(lcTransfer).noquote() << "not a temporary file of ours, left on the server:" << cleanup.partial;
        return false;
    }
    m_pending.append({cleanup, rowId, 0});
    // Sent before startAll(), whose own note for this row has to be the later one.
    if (rowId >= 0)
        emit rowNote(rowId, QString::fromUtf8(kWaits));
    startAll();
    return true;
}

void RemoteCleanups::startAll()
{
    if (!connected())
        return;
    // A failed startAt() has removed its entry and the next one slid into its place, so the index
    // steps back: with A and B listed and A failing at 0, B is now at 0 and is visited next.
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        if (m_pending.at(i).remoteId == 0 && !startAt(i))
            --i;
    }
}

bool RemoteCleanups::startAt(qsizetype index)
{
    Pending &pending = m_pending[index];
    pending.remoteId = m_remote->removeRemoteTemporary(pending.cleanup.partial);
    // An id of 0 means no delete began. endAt() removes such an entry even if the connection is
    // gone, which is why false here means it left the list.
    if (pending.remoteId == 0) {
        endAt(index, false, QString::fromUtf8(kCannotDelete));
        return false;
    }
    qCInfo(lcTransfer).noquote() << "removing the temporary file" << pending.cleanup.partial;
    if (pending.rowId >= 0)
        emit rowNote(pending.rowId, QString::fromUtf8(kRunning));
    return true;
}

bool RemoteCleanups::ended(quint64 remoteId, bool ok, const QString &reason)
{
    // 0 is ruled out because every waiting entry carries it.
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        if (m_pending.at(i).remoteId == remoteId && remoteId != 0) {
            endAt(i, ok, reason);
            return true;
        }
    }
    return false;
}

void RemoteCleanups::endAt(qsizetype index, bool ok, const QString &reason)
{
    // A copy, as removeAt() destroys the entry while its row and name are still needed.
    const Pending done = m_pending.at(index);
    // The connection went meanwhile: it is tried again on the next one.
    if (!ok && m_remote && !m_remote->remoteConnected() && done.remoteId != 0) {
        // Back to 0, so that startAll() picks it up again.
        m_pending[index].remoteId = 0;
        if (done.rowId >= 0)
            emit rowNote(done.rowId, QString::fromUtf8(kWaits));
        return;
    }
    // Removed before the signals, so a slot that asks list() or pendingFor() sees the new state.
    m_pending.removeAt(index);
    m_lastFailure = ok ? QString() : reason;
    emit listChanged();
    if (ok)
        qCInfo(lcTransfer).noquote() << "removed the temporary file" << done.cleanup.partial;
    else
        qCWarning(lcTransfer).noquote() << "cannot remove the temporary file" << done.cleanup.partial << ":" << reason;
    if (done.rowId >= 0)
        emit rowNote(done.rowId, ok ? QString() : QString::fromUtf8(kFailed) + reason);
}

bool RemoteCleanups::pendingFor(int rowId) const
{
    for (const Pending &pending : m_pending) {
        if (pending.rowId == rowId)
            return true;
    }
    return false;
}

QList<RemoteCleanup> RemoteCleanups::list() const
{
    QList<RemoteCleanup> list;
    for (const Pending &pending : m_pending)
        list.append(pending.cleanup);
    return list;
}

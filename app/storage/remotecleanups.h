// The temporary files uploads left on the FTP server when their rows were cancelled
// before they could resume: each is deleted over a login of its own (the plug-in's
// removeRemoteTemporary) at once while the server is connected, else at the next
// connection. Only a name this program makes beside or inside the row's target is
// ever deleted. The list is kept in the journal until each delete is done; the row it
// belongs to is told how it goes through rowNote().
#pragma once

#include <QList>
#include <QObject>
#include <QString>

class RemoteTransferInterface;

// The temporary file an upload of an earlier run left on the server, to be deleted once
// the FTP server is connected: its row was cancelled before it could resume.
struct RemoteCleanup
{
    QString target;    // the row's remote target, file or folder
    bool folder = false;
    QString partial;   // the hidden temporary name beside or inside it
};

class RemoteCleanups : public QObject
{
    Q_OBJECT
public:
    // What a cancelled upload says while its temporary file on the server waits to go.
    static constexpr const char *kWaits =
        QT_TRANSLATE_NOOP("TransferReasons", "FTP 서버에 연결되면 서버의 임시 파일을 지웁니다");
    static constexpr const char *kRunning = QT_TRANSLATE_NOOP("TransferReasons", "서버의 임시 파일을 지우는 중");
    // ... and when it could not go, before the server's words.
    // Why a delete could not even begin.
    static constexpr const char *kCannotDelete = QT_TRANSLATE_NOOP("TransferReasons", "FTP 플러그인이 지울 수 없습니다");
    static constexpr const char *kFailed = QT_TRANSLATE_NOOP("TransferReasons", "서버에 임시 파일이 남았습니다: ");

    explicit RemoteCleanups(QObject *parent = nullptr);

    void setRemote(RemoteTransferInterface *remote) { m_remote = remote; }

    // Whether cleanup names a temporary file of ours beside or inside its target.
    static bool isOurs(const RemoteCleanup &cleanup);
    // Deletes the temporary file of the cancelled row rowId (now, or once connected).
    // Returns what the row says meanwhile; empty when there is nothing to delete.
    QString add(const RemoteCleanup &cleanup, int rowId);
    // Takes one back from the journal; rowId is its cancelled row where still listed,
    // else -1. False (and nothing kept) for a name that is not ours.
    bool restore(const RemoteCleanup &cleanup, int rowId);
    // Starts every delete not under way; called when the FTP server is connected.
    void startAll();
    // The plug-in's end of remoteId: true when it was one of these deletes.
    bool ended(quint64 remoteId, bool ok, const QString &reason);
    // A delete for rowId is still to be done (its retry would lose the new file).
    bool pendingFor(int rowId) const;
    QList<RemoteCleanup> list() const;

signals:
    void listChanged();
    // What the row rowId says now of its delete (empty: done).
    void rowNote(int rowId, const QString &note);

private:
    struct Pending
    {
        RemoteCleanup cleanup;
        int rowId = -1;         // the cancelled row that tells how it went, while it is listed
        quint64 remoteId = 0;   // the plug-in's delete under way
    };
    bool connected() const;
    // Starts the delete at index; false when it ended at once (and left the list).
    bool startAt(qsizetype index);
    void endAt(qsizetype index, bool ok, const QString &reason);

    RemoteTransferInterface *m_remote = nullptr;
    QList<Pending> m_pending;
    QString m_lastFailure;   // the words of the last delete that failed
};

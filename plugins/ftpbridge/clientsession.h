// One FTP client session of the plug-in: the client thread that connects, logs in and
// serves the client console, and the listing thread that lists remote folders for the
// device trees on the same control connection.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

namespace oruftp {
class Handler;
}

class ClientSession : public QObject
{
    Q_OBJECT
public:
    struct Login {
        QString address;      // dotted IPv4, optionally followed by ":port"
        QString user;
        QString password;
        bool anonymous = false;
    };

    // The session starts its threads only after `predecessor` has ended, so that
    // never two client threads run at once.
    explicit ClientSession(std::unique_ptr<ClientSession> predecessor = nullptr);
    // Stops the session and waits for its threads.
    ~ClientSession() override;

    void open(const Login &login);
    // Lists a remote folder by its absolute path; answered by chunk() signals, then
    // listingDone(). Requests made before the login has finished wait for it.
    void list(const QByteArray &path);
    // Ends the session: QUIT, socket closed, threads ended. Returns at once;
    // finished() follows.
    void close();

    bool isActive() const;    // a thread of this session (or its predecessor) still runs

    // The record of the last connection, "./ClientID.txt"; the password is not in it.
    static bool writeRecord(const QString &fileName, const QString &address, const QString &user);

signals:
    void opened();
    // After the connection is made: the server certificate's SHA-256 fingerprint (empty
    // in the clear) and whether it was remembered just now (first use).
    void secured(const QString &fingerprint, bool firstUse);
    // The connection or login failed, or the session ended without close().
    void failed(const QString &reason);
    void chunk(const QString &text);
    void listingDone(const QByteArray &path, bool ok, const QString &reason);
    void finished();

private:
    void start();
    void runClient();                 // body of the client thread
    void onOpened(int sock);
    void onClientEnded(const QString &reason);
    void probeConnection();
    void onConnectionLost(const QString &reason);
    void checkFinished();
    void stopThreads();

    std::unique_ptr<ClientSession> m_predecessor;
    Login m_login;
    bool m_openRequested = false;
    bool m_open = false;
    bool m_closeRequested = false;
    bool m_finished = false;
    bool m_ended = false;             // the client thread reported the session's end
    std::atomic<bool> m_stop{false};
    int m_sock = -1;
    QList<QByteArray> m_waitingLists;
    // While idle the client thread waits on the console, not on the server: the control
    // connection is looked at twice a second so that a server that drops it is told
    // at once.
    QTimer m_watch;
    bool m_probing = false;
    QString m_lostReason;

    std::unique_ptr<QThread> m_clientThread;
    std::unique_ptr<QThread> m_listThread;
    oruftp::Handler *m_listingHandler = nullptr;   // lives on the listing thread
};

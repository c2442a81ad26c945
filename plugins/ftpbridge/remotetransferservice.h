// The plug-in's transfers between local folders and the connected FTP server: each one
// on a thread of its own with an FTP session of its own (a second login with the client
// page's address, user and password), its progress handed to the host's listener on the
// GUI thread about ten times a second.
#pragma once

#include "remotetransferinterface.h"
#include "ftptransfer.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class RemoteTransferService : public QObject
{
    Q_OBJECT
public:
    static constexpr int kProgressIntervalMs = 100;

    RemoteTransferService();
    // Cancels what still runs and waits for its threads.
    ~RemoteTransferService() override;

    void setListener(RemoteTransferListener *listener) { m_listener = listener; }
    // The server and account of the current client connection ("a.b.c.d" or
    // "a.b.c.d:port"); transfers started later log in with it.
    void setLogin(const QString &address, const QString &user, const QString &password);
    // For tests: the engine's time limits and the first retry delay.
    void setTimeouts(const oruftp::Timeouts &t, int retryDelayMs);

    quint64 start(const RemoteTransferRequest &request);
    // Deletes an earlier run's upload temporary file on the server; its end is reported
    // as a transfer's is, without progress.
    quint64 removeTemporary(const QString &remotePath);
    void pause(quint64 id, bool paused);
    void cancel(quint64 id);
    void suspend(quint64 id);
    // Tells the listener that the client page connected or left its server.
    void connectionChanged(bool connected);
    // A transfer still runs (cancelled ones until their clean-up has ended).
    bool busy() const { return !m_jobs.isEmpty(); }

    // "a.b.c.d:port" into its parts; without a port the FTP port.
    static oruftp::TransferLogin parseLogin(const QString &address, const QString &user, const QString &password);

private:
    struct Job {
        std::unique_ptr<oruftp::Transfer> transfer;
        std::unique_ptr<QThread> thread;
        RemoteTransferProgress last;
        bool cancelled = false;
        bool paused = false;
        bool upload = false;
        bool cleanup = false;      // deletes a temporary file, moves nothing
        std::atomic<bool> ok{false};
    };

    void report();                 // timer: progress of every running transfer
    void finished(quint64 id);     // on the GUI thread, after the transfer's thread ended
    void endSoon(quint64 id, const QString &reason);  // a transfer that could not start
    void run(quint64 id, const std::shared_ptr<Job> &job, std::function<bool(oruftp::Transfer &)> work);
    RemoteTransferProgress progressOf(const Job &job) const;

    RemoteTransferListener *m_listener = nullptr;
    oruftp::TransferLogin m_login;
    oruftp::Timeouts m_timeouts;
    int m_retryDelayMs = 1000;
    quint64 m_nextId = 1;
    QHash<quint64, std::shared_ptr<Job>> m_jobs;
    QTimer m_timer;
};

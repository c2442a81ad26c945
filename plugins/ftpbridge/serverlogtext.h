// The appliance's own FTP server, run from the plug-in: the server thread, the log
// thread that the server's queue wakes for every new line (so that none is lost while
// the screen is busy), and the hand-over of those lines and of the client addresses
// to the log page. The server's start and its end are reported by signals; the GUI
// thread never waits for the server.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "ftpserver.h"

class QTextEdit;

class ServerRunner : public QObject
{
    Q_OBJECT
public:
    explicit ServerRunner(QObject *parent = nullptr);
    // Stops the server and waits for its thread.
    ~ServerRunner() override;

    // Starts the server thread, whose log lines go into `view`, and returns at once
    // with 0; started() or startFailed() follows. While a server runs, nothing is
    // started and 0 is returned as well.
    int LogText(QTextEdit *view);

    // Asks the server to stop; it ends every session within about a second and its
    // thread ends. Returns at once; stopped() follows.
    void stop();
    // A server thread exists (preparing, serving or stopping).
    bool isActive() const;
    // The server has been prepared and serves, until its thread has ended (a server
    // asked to stop still serves its sessions for up to a second).
    bool isServing() const { return m_serving && !m_serverEnded; }
    bool isRunRequested() const { return Server_State_sub; }
    // Starts the server again as soon as the stopping one has ended.
    void startAgainWhenStopped();

    // How often the list of client addresses is looked at; log lines are moved as
    // soon as they arrive.
    static constexpr int kClientsCheckMs = 250;

signals:
    // The server listens on `port`; `encryption` is the configuration's TLS word.
    void started(quint16 port, const QString &encryption);
    // The preparation failed: the engine's code, why (`failure`), the configured port
    // and the engine's reason in words; the thread has ended.
    void startFailed(int code, oruftpd::FtpServer::StartFailure failure, quint16 port,
                     const QString &engineMessage);
    // Log entries as they reached the view, oldest first.
    void entriesShown(const QStringList &entries);
    void clientsChanged(const QStringList &addresses);
    void stopped();

private:
    void serverThreadBody(quint64 run);
    void logThreadBody();     // waits for the server's lines, hands them on
    void postDrain();         // log thread: one queued drain for what it collected
    void stopLogThread();
    void drain();
    void checkClients();
    void finishThread();       // on the server thread's notice that it ended
    void reapServerThread();   // joins the server thread (about to end) and tidies up

    QPointer<QTextEdit> gedit;
    std::unique_ptr<oruftpd::FtpServer> m_server;
    // Joinable threads: once joined, a thread has ended completely, thread-local data
    // included, so nothing of it is still being torn down when the program exits right
    // after a stop (a QThread that was only waited for can be).
    std::thread m_serverThread;
    std::atomic<bool> m_serverEnded{false};
    std::thread m_logThread;

    // Lines taken by the log thread and not yet in the view, oldest first; no more
    // than the server's queue holds. Guarded by m_pendingMutex, as are the fields after it.
    std::mutex m_pendingMutex;
    std::deque<QString> m_pending;
    bool m_drainPosted = false;
    uint64_t m_lostSeen = 0;    // lines the server's queue dropped, already told

    QTimer m_clientsTimer;
    quint64 m_clientsGeneration = 0;
    bool m_startAgain = false;
    bool m_serving = false;
    quint64 m_run = 0;   // counts the starts: notices of an earlier run are ignored

    std::atomic<bool> server_init{true};
    std::atomic<bool> Server_State_sub{true};
    std::atomic<int> success{0};
};

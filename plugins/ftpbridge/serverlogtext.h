// The appliance's own FTP server, run from the plug-in: the server thread, the log
// thread that takes the server's log lines as they come (so that none is lost while
// the screen is busy), and the hand-over of those lines and of the client addresses
// to the log page.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class QTextEdit;

namespace oruftpd {
class FtpServer;
}

class LogTextEdit : public QObject
{
    Q_OBJECT
public:
    explicit LogTextEdit(QObject *parent = nullptr);
    // Stops the server and waits for its thread.
    ~LogTextEdit() override;

    // Starts the server thread, whose log lines go into `view`. Returns the result of
    // the server's preparation: 0 when it serves; otherwise the engine's code, and the
    // engine's message and the code are shown in the view.
    int LogText(QTextEdit *view);

    // Asks the server to stop; it ends every session within about a second and its
    // thread ends. Returns at once; stopped() follows.
    void stop();
    // A server thread exists (serving or stopping).
    bool isActive() const;
    bool isRunRequested() const { return Server_State_sub; }
    // Starts the server again as soon as the stopping one has ended.
    void startAgainWhenStopped();

    // How often the log lines are moved to the view.
    static constexpr int kDrainIntervalMs = 200;
    // How often the log thread takes the server's lines: far more often than the
    // server's own queue could fill.
    static constexpr int kCollectIntervalMs = 20;

signals:
    void clientsChanged(const QStringList &addresses);
    void stopped();

private:
    void Server_Connect();   // body of the server thread
    void Server_Ui_Recv();   // body of the log thread
    void collect();          // log thread: the server's new lines into m_pending
    void stopLogThread();
    void drain();
    void finishThread();       // on the server thread's notice that it ended
    void reapServerThread();   // joins the server thread (about to end) and tidies up
    void append(const QString &text);

    QPointer<QTextEdit> gedit;
    std::unique_ptr<oruftpd::FtpServer> m_server;
    // Joinable threads: once joined, a thread has ended completely, thread-local data
    // included, so nothing of it is still being torn down when the program exits right
    // after a stop (a QThread that was only waited for can be).
    std::thread m_serverThread;
    std::atomic<bool> m_serverEnded{false};
    std::thread m_logThread;

    // Lines taken by the log thread and not yet in the view, oldest first; no more
    // than the view keeps. Guarded by s_mutex, as are the two fields after it.
    std::mutex s_mutex;
    std::condition_variable m_logWake;
    std::deque<QString> m_pending;
    bool m_logRun = false;
    uint64_t m_lostSeen = 0;    // lines the server's queue dropped, already told
    QTimer m_drainTimer;
    quint64 m_clientsGeneration = 0;
    bool m_startAgain = false;

    std::atomic<bool> server_init{true};
    std::atomic<bool> Server_State_sub{true};
    std::atomic<int> success{0};
};

// The appliance's own FTP server, run from the plug-in: the server thread and the
// hand-over of its log lines and client addresses to the log page.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <memory>

class QTextEdit;
class QThread;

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

signals:
    void clientsChanged(const QStringList &addresses);
    void stopped();

private:
    void Server_Connect();   // body of the server thread
    void drain();
    void finishThread();
    void append(const QString &text);

    QPointer<QTextEdit> gedit;
    std::unique_ptr<oruftpd::FtpServer> m_server;
    std::unique_ptr<QThread> m_thread;
    QTimer m_drainTimer;
    quint64 m_clientsGeneration = 0;
    bool m_startAgain = false;

    std::atomic<bool> server_init{true};
    std::atomic<bool> Server_State_sub{true};
    std::atomic<int> Server_State_main{0};
    std::atomic<int> success{0};
};

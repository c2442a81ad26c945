// Whether the login database asks for the FTP server to start with the program
// ("AutoStart=1", written by the FTP server settings page). The file is read on a
// thread of its own, so that a slow or hanging file system never holds the screen.
#pragma once

#include <QObject>

#include <atomic>
#include <string>
#include <thread>

class AutoStartCheck : public QObject
{
    Q_OBJECT
public:
    explicit AutoStartCheck(QObject *parent = nullptr);
    // Waits for a read still in progress.
    ~AutoStartCheck() override;

    // Reads `configDir`/userinfo.ini with the server's own reader; decided() follows
    // on this object's thread. A second call while one read runs does nothing.
    void start(const std::string &configDir);

    // The reading itself: true only for a readable file with "AutoStart=1".
    static bool readAutoStart(const std::string &configDir);

signals:
    void decided(bool autoStart);

private:
    // Joined, not only waited for: a thread that has ended completely leaves nothing
    // being torn down when the program exits right after.
    std::thread m_thread;
    std::atomic<bool> m_done{false};
};

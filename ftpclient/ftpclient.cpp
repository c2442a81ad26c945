/*
 * Maps the static FtpClient calls onto one process-wide Session. Calls that take a socket first
 * ask whether the session owns it, so that a caller left over from an earlier connection is turned
 * away. Login() and Disconnect() lock the caller's mutex for their whole length.
 */
#include "ftpclient.h"

#include <QMutexLocker>

namespace oruftp {

// Initialisation of a local static is thread-safe, so the first calls may come from several
// threads at once.
Session &FtpClient::defaultSession()
{
    // Lives for the process: a client thread may still use it while the process ends.
    static Session *session = new Session;
    return *session;
}

void FtpClient::SetPassive(bool on) { defaultSession().setPassive(on); }
bool FtpClient::Passive() { return defaultSession().passive(); }
void FtpClient::SetLocalDir(const QByteArray &dir) { defaultSession().setLocalDir(dir); }
QByteArray FtpClient::LocalDir() { return defaultSession().localDir(); }
void FtpClient::SetConsoleFd(int fd) { defaultSession().setConsoleFd(fd); }
void FtpClient::SetOutput(FILE *out) { defaultSession().setOutput(out); }
void FtpClient::SetTimeouts(const Timeouts &t) { defaultSession().setTimeouts(t); }
Timeouts FtpClient::CurrentTimeouts() { return defaultSession().timeouts(); }
QString FtpClient::LastError() { return defaultSession().lastError(); }
void FtpClient::RequestStop() { defaultSession().requestStop(); }
bool FtpClient::Alive(int sock) { return defaultSession().owns(sock) && defaultSession().alive(); }

int FtpClient::Client_Start(const QByteArray &address, quint16 port)
{
    return defaultSession().open(address, port);
}

int FtpClient::Login(int sock, const QByteArray &user, const QByteArray &password, QRecursiveMutex &mutex)
{
    QMutexLocker lock(&mutex);
    Session &s = defaultSession();
    if (!s.owns(sock)) {
        s.setLastError(QStringLiteral("Not connected."));
        return SessionOver;
    }
    return s.login(user, password);
}

void FtpClient::Disconnect(int sock, QRecursiveMutex &mutex)
{
    QMutexLocker lock(&mutex);
    Session &s = defaultSession();
    // close() also runs when no socket is open, so a second Disconnect() takes the same path as
    // the first.
    if (s.owns(sock) || s.socket() < 0)
        s.close();
    else
        s.clearStop();  // an earlier session's socket: the open one is left alone
}

int FtpClient::Run(int sock, const QByteArray &user, const QByteArray &password, QRecursiveMutex &mutex)
{
    // The caller's mutex is handed on without being locked here, which leaves its locking to
    // step().
    Session &s = defaultSession();
    if (!s.owns(sock)) {
        s.setLastError(QStringLiteral("Not connected."));
        return SessionOver;
    }
    return s.step(user, password, &mutex);
}

} // namespace oruftp

#include "ftpclient.h"

#include "clientmanager.h"
#include "connecter.h"
#include "console.h"
#include "ftpcommand.h"
#include "receiver.h"
#include "trace.h"

#include <QMutex>
#include <QScopeGuard>

#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace oruftp {

QByteArray FtpClient::ip;
std::atomic<bool> FtpClient::s_Client_Stop{false};

namespace {

std::atomic<bool> g_passive{false};
std::atomic<int> g_consoleFd{0};
std::atomic<int> g_consoleGeneration{0};  // raised by every SetConsoleFd

QMutex g_settingsMutex;
QByteArray g_localDir = FtpClient::kDefaultLocalDir;
Timeouts g_timeouts;

// The console belongs to the client thread, which alone reads it.
Console &console()
{
    static std::unique_ptr<Console> c;
    static int generation = -1;
    if (!c || generation != g_consoleGeneration.load()) {
        generation = g_consoleGeneration.load();
        c = std::make_unique<Console>(g_consoleFd.load());
    }
    return *c;
}

// Sizes and transfers are binary: in ASCII mode servers rewrite line ends, and many
// refuse SIZE and REST. The answer does not decide the login.
bool binaryMode(int sock, QRecursiveMutex &mutex)
{
    QMutexLocker lock(&mutex);
    if (Receiver::command(sock, FtpCommand::line(FtpCommand::TYPE, "I")))
        Receiver::reply(sock);
    return Receiver::alive(sock);
}

int loginResult(int r)
{
    if (r == -2)
        return FtpClient::SessionOver;
    return FtpClient::LoginRefused;
}

} // namespace

void FtpClient::SetPassive(bool on) { g_passive = on; }
bool FtpClient::Passive() { return g_passive; }

void FtpClient::SetLocalDir(const QByteArray &dir)
{
    QMutexLocker lock(&g_settingsMutex);
    g_localDir = dir.endsWith('/') ? dir : dir + '/';
}

QByteArray FtpClient::LocalDir()
{
    QMutexLocker lock(&g_settingsMutex);
    return g_localDir;
}

void FtpClient::SetConsoleFd(int fd)
{
    g_consoleFd = fd;
    ++g_consoleGeneration;
}
void FtpClient::SetOutput(FILE *out) { setTraceStream(out); }

void FtpClient::SetTimeouts(const Timeouts &t)
{
    QMutexLocker lock(&g_settingsMutex);
    g_timeouts = t;
}

Timeouts FtpClient::CurrentTimeouts()
{
    QMutexLocker lock(&g_settingsMutex);
    return g_timeouts;
}

QString FtpClient::LastError() { return lastError(); }

void FtpClient::RequestStop()
{
    s_Client_Stop = true;
    Console::wake();
}

int FtpClient::Client_Start(const QByteArray &address, quint16 port)
{
    // A stop request left from an earlier session is forgotten; one made from here on
    // (during the connect, say) ends this session.
    s_Client_Stop = false;
    Console::clearWake();
    ClientManager::s_cli_state = 0;
    ip = address;
    setLastError(QString());

    const int sock = Connecter::serverconnecter(address, QByteArray::number(port));
    if (sock < 0)
        return -1;
    // Non-blocking: every wait on the control connection has a time limit.
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
    Receiver::attach(sock);
    ClientManager::set_sock(sock);

    // The greeting: 120 (ready soon) may come before the 220.
    for (int i = 0; i < 3; ++i) {
        const Reply r = Receiver::reply(sock);
        if (r.code == 120)
            continue;
        if (r.kind() == 2)
            return sock;
        if (r.received())
            setLastError(QString::fromLatin1(r.text));
        break;
    }
    if (lastError().isEmpty())
        setLastError(QStringLiteral("The server sent no greeting."));
    Receiver::detach(sock);
    ::close(sock);
    return -1;
}

int FtpClient::Login(int sock, const QByteArray &user, const QByteArray &password, QRecursiveMutex &mutex)
{
    Handler handler;
    const int u = handler.do_user(sock, user, mutex);
    if (u < 0)
        return loginResult(u);
    if (u == 0) {
        const int p = handler.do_pass(sock, password, mutex);
        if (p < 0)
            return loginResult(p);
    }
    ClientManager::s_cli_state = 2;
    if (!binaryMode(sock, mutex))
        return SessionOver;
    ClientManager::out_prompt();
    return Ok;
}

void FtpClient::Disconnect(int sock, QRecursiveMutex &mutex)
{
    const auto clearStop = qScopeGuard([] {
        s_Client_Stop = false;
        Console::clearWake();
    });
    if (sock < 0)
        return;
    QMutexLocker lock(&mutex);
    if (!Receiver::alive(sock)) {
        // Already closed by quit, or broken: only the descriptor is left to release.
        if (Receiver::known(sock)) {
            Receiver::detach(sock);
            ::close(sock);
        }
        return;
    }
    Handler().do_quit(sock, mutex);
}

int FtpClient::Run(int sock, const QByteArray &user, const QByteArray &password, QRecursiveMutex &mutex)
{
    if (s_Client_Stop) {
        tprint(" server_stop \n");
        return SessionOver;
    }
    Handler handler;
    switch (ClientManager::s_cli_state.load()) {
    case 0: {
        const int r = handler.do_user(sock, user, mutex);
        if (r < 0)
            return loginResult(r);
        ClientManager::s_cli_state = r == 1 ? 2 : 1;
        if (r == 1) {
            if (!binaryMode(sock, mutex))
                return SessionOver;
            ClientManager::out_prompt();
        }
        return Ok;
    }
    case 1: {
        const int r = handler.do_pass(sock, password, mutex);
        if (r < 0)
            return loginResult(r);
        ClientManager::s_cli_state = 2;
        if (!binaryMode(sock, mutex))
            return SessionOver;
        ClientManager::out_prompt();
        return Ok;
    }
    default:
        break;
    }

    // The directory tree's commands may have found the connection gone meanwhile.
    if (!Receiver::alive(sock)) {
        if (Receiver::known(sock))
            tprint("Connection to the server lost: %s\n", LastError().toLocal8Bit().constData());
        return SessionOver;
    }

    Console &con = console();
    QByteArray line;
    switch (con.readLine(line, CurrentTimeouts().consoleMs)) {
    case Console::Status::Timeout:
        return Ok;
    case Console::Status::Woken:
        if (!s_Client_Stop)
            return Ok;
        tprint(" server_stop \n");
        return SessionOver;
    case Console::Status::Error:
        std::fprintf(stderr, "*** Fehler: select (ret: %d,errno=%d).\n", -1, errno);
        return Failed;
    case Console::Status::Closed:
        // End of console input ends the session cleanly.
        tprint("**********Error********\n");
        handler.do_quit(sock, mutex);
        return SessionOver;
    case Console::Status::Line:
        break;
    }

    const int r = ClientManager::Client_cmd(sock, line, mutex, &con);
    if (r == SessionOver && !Receiver::known(sock))
        return SessionOver;  // quit or bye
    if (!Receiver::alive(sock)) {
        tprint("Connection to the server lost: %s\n", LastError().toLocal8Bit().constData());
        return SessionOver;
    }
    if (s_Client_Stop) {
        tprint(" server_stop \n");
        return SessionOver;
    }
    ClientManager::out_prompt();
    return Ok;
}

} // namespace oruftp

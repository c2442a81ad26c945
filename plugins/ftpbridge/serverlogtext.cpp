#include "serverlogtext.h"

#include "ftpbridgelog.h"
#include "ftpserver.h"
#include "logview.h"

#include <QTextEdit>

#include <pthread.h>
#include <utility>

Q_LOGGING_CATEGORY(lcFtpBridge, "filehub.ftp.bridge", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFtpServerEngine, "filehub.ftp.server", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFtpClientView, "filehub.ftp.listing", QtWarningMsg)

namespace {

// The log thread is woken by every line; this only bounds a wait on a server that
// says nothing, so that a lost wake-up could never hold lines for long.
constexpr auto kLogWaitLimit = std::chrono::seconds(1);

QString tlsWord(oruftpd::TlsMode mode)
{
    switch (mode) {
    case oruftpd::TlsMode::Off: return QStringLiteral("OFF");
    case oruftpd::TlsMode::Allowed: return QStringLiteral("ALLOWED");
    case oruftpd::TlsMode::Required: return QStringLiteral("REQUIRED");
    }
    return {};
}

void engineOutput(std::string_view text)
{
    // The engine's progress lines ("RUN 1", "User 1 registered.") are for whoever asks
    // for them, never on standard output.
    qCDebug(lcFtpServerEngine).noquote() << QString::fromLatin1(text.data(), qsizetype(text.size())).trimmed();
}

} // namespace

ServerRunner::ServerRunner(QObject *parent)
    : QObject(parent)
{
    m_clientsTimer.setInterval(kClientsCheckMs);
    connect(&m_clientsTimer, &QTimer::timeout, this, &ServerRunner::checkClients);
}

ServerRunner::~ServerRunner()
{
    if (m_serverThread.joinable()) {
        Server_State_sub = false;
        m_server->wake();
        m_serverThread.join();   // the server's waits have time limits; wake() ends them
    }
    stopLogThread();
}

bool ServerRunner::isActive() const
{
    return m_serverThread.joinable() && !m_serverEnded;
}

int ServerRunner::LogText(QTextEdit *view)
{
    finishThread();
    if (m_serverThread.joinable())
        return success;   // one server at a time
    gedit = view;
    server_init = true;
    Server_State_sub = true;
    success = 0;
    m_serving = false;
    m_clientsGeneration = 0;

    m_server = std::make_unique<oruftpd::FtpServer>();
    m_server->setOutput(engineOutput, engineOutput);
    // Its output no longer reaches the terminal, so neither does its console read it: the
    // operator console is the oruftpd program's (and the client's console keeps the terminal).
    m_server->setConsoleFd(oruftpd::FtpServer::kConsoleNone);
    m_serverEnded = false;
    {
        std::lock_guard lock(m_pendingMutex);
        m_pending.clear();
        m_drainPosted = false;
        m_lostSeen = 0;
    }
    const quint64 run = ++m_run;
    m_logThread = std::thread([this] { logThreadBody(); });
    pthread_setname_np(m_logThread.native_handle(), "ftp log");
    m_serverThread = std::thread([this, run] { serverThreadBody(run); });
    pthread_setname_np(m_serverThread.native_handle(), "ftp server");
    m_clientsTimer.start();
    qCInfo(lcFtpBridge) << "server thread started";
    return 0;
}

void ServerRunner::serverThreadBody(quint64 run)
{
    if (server_init) {
        success = m_server->Pre_Run();
        server_init = false;
    }
    const int code = success;
    const quint16 port = code == 0 ? m_server->listeningPort() : 0;
    const QString encryption = code == 0 ? tlsWord(m_server->conf().sTlsMode) : QString();
    // Notices of this run only: a late one of an earlier run must not touch a newer server.
    QMetaObject::invokeMethod(
        this, [this, run, code, port, encryption] {
            if (run != m_run)
                return;
            if (code == 0) {
                m_serving = true;
                emit started(port, encryption);
            } else {
                finishThread();   // it ends right after a failed preparation
            }
        },
        Qt::QueuedConnection);
    while (code == 0 && m_server->Run(Server_State_sub) != -2) {
    }
    if (code == 0)
        qCInfo(lcFtpBridge) << "server stopped";
    m_serverEnded = true;
    QMetaObject::invokeMethod(
        this, [this, run] {
            if (run == m_run)
                finishThread();
        },
        Qt::QueuedConnection);
}

void ServerRunner::stop()
{
    m_startAgain = false;
    Server_State_sub = false;
    if (m_server)
        m_server->wake();
}

void ServerRunner::startAgainWhenStopped()
{
    if (m_serverThread.joinable() && !Server_State_sub)
        m_startAgain = true;
}

void ServerRunner::logThreadBody()
{
    oruftpd::LogQueue &log = m_server->log();
    std::vector<std::string> lines;
    for (;;) {
        const bool open = log.waitAndDrain(lines, kLogWaitLimit);
        const uint64_t lost = log.dropped();
        {
            std::lock_guard lock(m_pendingMutex);
            if (lost != m_lostSeen) {
                m_pending.push_back(QStringLiteral("(%1 log lines lost)").arg(lost - m_lostSeen));
                m_lostSeen = lost;
            }
            for (const std::string &line : lines)
                m_pending.push_back(QString::fromLatin1(line.data(), qsizetype(line.size())));
            // Bounded as the server's queue is (the operator's view needs every entry, so
            // not by the view's lines); what a flood beyond that costs is told.
            uint64_t trimmed = 0;
            while (m_pending.size() > oruftpd::LogQueue::kDefaultCapacity) {
                m_pending.pop_front();
                ++trimmed;
            }
            if (trimmed != 0)
                m_pending.push_back(QStringLiteral("(%1 log lines lost)").arg(trimmed));
        }
        if (!lines.empty() || lost != 0)
            postDrain();
        if (!open)
            return;
    }
}

void ServerRunner::postDrain()
{
    {
        std::lock_guard lock(m_pendingMutex);
        if (m_drainPosted || m_pending.empty())
            return;
        m_drainPosted = true;
    }
    // Lines that arrive while the GUI thread is busy join this one drain.
    QMetaObject::invokeMethod(this, &ServerRunner::drain, Qt::QueuedConnection);
}

void ServerRunner::stopLogThread()
{
    if (!m_logThread.joinable())
        return;
    m_server->log().close();   // the thread takes what is left, then ends
    m_logThread.join();
}

void ServerRunner::drain()
{
    QStringList lines;
    {
        std::lock_guard lock(m_pendingMutex);
        m_drainPosted = false;
        lines.reserve(qsizetype(m_pending.size()));
        for (QString &line : m_pending)
            lines.append(std::move(line));
        m_pending.clear();
    }
    // Lines of a server that was asked to stop belong to a page that was cleared.
    if (!lines.isEmpty() && Server_State_sub) {
        if (gedit)
            ftpbridge::appendLogEntries(gedit, lines);
        emit entriesShown(lines);
    }
    checkClients();
}

void ServerRunner::checkClients()
{
    if (!m_server)
        return;
    const quint64 generation = m_server->clientsGeneration();
    if (generation == m_clientsGeneration)
        return;
    m_clientsGeneration = generation;
    QStringList addresses;
    for (const std::string &address : m_server->clientAddresses())
        addresses << QString::fromLatin1(address.data(), qsizetype(address.size()));
    emit clientsChanged(addresses);
}

void ServerRunner::finishThread()
{
    if (!m_serverThread.joinable() || !m_serverEnded)
        return;   // already done, or a late notice of an earlier thread
    reapServerThread();
}

void ServerRunner::reapServerThread()
{
    m_serverThread.join();
    stopLogThread();
    drain();
    m_clientsTimer.stop();
    // A failed preparation ends the thread at once; the engine's message is its last line.
    const int code = success;
    const std::string latest = code != 0 ? m_server->log().latest() : std::string();
    const oruftpd::FtpServer::StartFailure failure = m_server->startFailure();
    const quint16 port = m_server->conf().listenPort();
    m_server.reset();
    const bool wasServing = std::exchange(m_serving, false);
    emit clientsChanged({});
    if (wasServing)
        emit stopped();
    if (code != 0) {
        const QString message = QString::fromLatin1(latest.data(), qsizetype(latest.size())).trimmed();
        qCWarning(lcFtpBridge).noquote() << "server did not start:" << code << message;
        m_startAgain = false;
        emit startFailed(code, failure, port, message);
        return;
    }
    if (std::exchange(m_startAgain, false)) {
        if (gedit)
            gedit->clear();
        LogText(gedit);
    }
}

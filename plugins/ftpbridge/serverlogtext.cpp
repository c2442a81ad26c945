#include "serverlogtext.h"

#include "ftpserver.h"
#include "logview.h"

#include <QDebug>
#include <QTextEdit>

#include <cstdio>
#include <future>
#include <pthread.h>
#include <utility>

namespace {
// The preparation reads two small files and opens a socket; this only bounds a wait
// that never lasts that long.
constexpr auto kPrepareLimit = std::chrono::seconds(5);
}

LogTextEdit::LogTextEdit(QObject *parent)
    : QObject(parent)
{
    m_drainTimer.setInterval(kDrainIntervalMs);
    connect(&m_drainTimer, &QTimer::timeout, this, &LogTextEdit::drain);
}

LogTextEdit::~LogTextEdit()
{
    if (m_serverThread.joinable()) {
        Server_State_sub = false;
        m_server->wake();
        m_serverThread.join();   // the server's waits have time limits; wake() ends them
    }
    stopLogThread();
}

bool LogTextEdit::isActive() const
{
    return m_serverThread.joinable() && !m_serverEnded;
}

int LogTextEdit::LogText(QTextEdit *view)
{
    finishThread();
    if (m_serverThread.joinable())
        return success;   // one server at a time
    gedit = view;
    server_init = true;
    Server_State_sub = true;
    success = 0;
    m_clientsGeneration = 0;

    m_server = std::make_unique<oruftpd::FtpServer>();
    std::promise<int> prepared;
    std::future<int> result = prepared.get_future();
    m_serverEnded = false;
    {
        std::lock_guard lock(s_mutex);
        m_pending.clear();
        m_logRun = true;
        m_lostSeen = 0;
    }
    m_logThread = std::thread([this] { Server_Ui_Recv(); });
    pthread_setname_np(m_logThread.native_handle(), "ftp log");
    m_serverThread = std::thread([this, prepared = std::move(prepared)]() mutable {
        Server_Connect();
        prepared.set_value(success);
        while (success == 0 && m_server->Run(Server_State_sub) != -2) {
        }
        if (success == 0)
            std::printf("뮤텍스 해제\n");
        m_serverEnded = true;
        QMetaObject::invokeMethod(this, &LogTextEdit::finishThread, Qt::QueuedConnection);
    });
    pthread_setname_np(m_serverThread.native_handle(), "ftp server");
    m_drainTimer.start();

    if (result.wait_for(kPrepareLimit) != std::future_status::ready)
        return 0;   // still preparing; a failure will show in the view
    const int code = result.get();
    if (code != 0) {
        // The thread ends right after a failed preparation: end it here, so that the
        // next press starts afresh.
        reapServerThread();
        append(QStringLiteral("=edit->LogText===%1\n").arg(code));
    }
    return code;
}

void LogTextEdit::Server_Connect()
{
    if (server_init) {
        success = m_server->Pre_Run();
        server_init = false;
    }
}

void LogTextEdit::stop()
{
    m_startAgain = false;
    Server_State_sub = false;
    if (m_server)
        m_server->wake();
}

void LogTextEdit::startAgainWhenStopped()
{
    if (m_serverThread.joinable() && !Server_State_sub)
        m_startAgain = true;
}

void LogTextEdit::Server_Ui_Recv()
{
    std::unique_lock lock(s_mutex);
    while (m_logRun) {
        lock.unlock();
        collect();
        lock.lock();
        m_logWake.wait_for(lock, std::chrono::milliseconds(kCollectIntervalMs), [this] { return !m_logRun; });
    }
    lock.unlock();
    collect();   // what the server wrote last
}

void LogTextEdit::collect()
{
    oruftpd::LogQueue &log = m_server->log();
    const std::vector<std::string> lines = log.drain();
    const uint64_t lost = log.dropped();
    std::lock_guard lock(s_mutex);
    if (lost != m_lostSeen) {
        m_pending.push_back(QStringLiteral("(%1 log lines lost)").arg(lost - m_lostSeen));
        m_lostSeen = lost;
    }
    for (const std::string &line : lines)
        m_pending.push_back(QString::fromLatin1(line.data(), qsizetype(line.size())));
    // Older lines would leave the view at once anyway.
    while (m_pending.size() > size_t(ftpbridge::kLogViewLines))
        m_pending.pop_front();
}

void LogTextEdit::stopLogThread()
{
    if (!m_logThread.joinable())
        return;
    {
        std::lock_guard lock(s_mutex);
        m_logRun = false;
    }
    m_logWake.notify_all();
    m_logThread.join();
}

void LogTextEdit::drain()
{
    if (!m_server)
        return;
    QStringList lines;
    {
        std::lock_guard lock(s_mutex);
        lines.reserve(qsizetype(m_pending.size()));
        for (QString &line : m_pending)
            lines.append(std::move(line));
        m_pending.clear();
    }
    // Lines of a server that was asked to stop belong to a page that was cleared.
    if (Server_State_sub && gedit)
        ftpbridge::appendLogEntries(gedit, lines);
    const quint64 generation = m_server->clientsGeneration();
    if (generation != m_clientsGeneration) {
        m_clientsGeneration = generation;
        QStringList addresses;
        for (const std::string &address : m_server->clientAddresses())
            addresses << QString::fromLatin1(address.data(), qsizetype(address.size()));
        emit clientsChanged(addresses);
    }
}

void LogTextEdit::append(const QString &text)
{
    if (gedit)
        ftpbridge::appendLogEntry(gedit, text);
}

void LogTextEdit::finishThread()
{
    if (!m_serverThread.joinable() || !m_serverEnded)
        return;   // already done, or a late notice of an earlier thread
    reapServerThread();
}

void LogTextEdit::reapServerThread()
{
    m_serverThread.join();
    stopLogThread();
    drain();
    m_drainTimer.stop();
    m_server.reset();
    emit clientsChanged({});
    emit stopped();
    if (std::exchange(m_startAgain, false)) {
        if (gedit)
            gedit->clear();
        LogText(gedit);
    }
}

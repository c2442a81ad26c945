#include "serverlogtext.h"

#include "ftpserver.h"

#include <QDebug>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>

#include <cstdio>
#include <future>
#include <utility>

namespace {
// The preparation reads two small files and opens a socket; this only bounds a wait
// that never lasts that long.
constexpr auto kPrepareLimit = std::chrono::seconds(5);
constexpr int kJoinMs = 5000;
}

LogTextEdit::LogTextEdit(QObject *parent)
    : QObject(parent)
{
    m_drainTimer.setInterval(kDrainIntervalMs);
    connect(&m_drainTimer, &QTimer::timeout, this, &LogTextEdit::drain);
}

LogTextEdit::~LogTextEdit()
{
    if (m_thread) {
        Server_State_sub = false;
        m_server->wake();
        if (!m_thread->wait(kJoinMs))
            qWarning("ftp server thread did not end");
    }
}

bool LogTextEdit::isActive() const
{
    return m_thread && !m_thread->isFinished();
}

int LogTextEdit::LogText(QTextEdit *view)
{
    if (m_thread && m_thread->isFinished())
        finishThread();
    if (m_thread)
        return success;   // one server at a time
    gedit = view;
    server_init = true;
    Server_State_sub = true;
    Server_State_main = 0;
    success = 0;
    m_clientsGeneration = 0;

    m_server = std::make_unique<oruftpd::FtpServer>();
    std::promise<int> prepared;
    std::future<int> result = prepared.get_future();
    m_thread.reset(QThread::create([this, prepared = std::move(prepared)]() mutable {
        Server_Connect();
        prepared.set_value(success);
        while (success == 0 && (Server_State_main = m_server->Run(Server_State_sub)) != -2) {
        }
        if (success == 0)
            std::printf("뮤텍스 해제\n");
    }));
    m_thread->setObjectName(QStringLiteral("ftp server"));
    connect(m_thread.get(), &QThread::finished, this, &LogTextEdit::finishThread, Qt::QueuedConnection);
    m_thread->start();
    m_drainTimer.start();

    if (result.wait_for(kPrepareLimit) != std::future_status::ready)
        return 0;   // still preparing; a failure will show in the view
    const int code = result.get();
    if (code != 0) {
        // The thread ends right after a failed preparation: end it here, so that the
        // next press starts afresh.
        m_thread->wait(kJoinMs);
        finishThread();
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
    if (m_thread && !Server_State_sub)
        m_startAgain = true;
}

void LogTextEdit::drain()
{
    if (!m_server)
        return;
    for (const std::string &line : m_server->log().drain())
        append(QString::fromLatin1(line.data(), qsizetype(line.size())));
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
    if (!gedit)
        return;
    QString line = text;
    line.remove(u'\r');
    if (!line.endsWith(u'\n'))
        line += u'\n';
    QTextCursor cursor(gedit->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(line);
    gedit->setTextCursor(cursor);
}

void LogTextEdit::finishThread()
{
    if (!m_thread || !m_thread->isFinished())
        return;   // already done, or a late notice of an earlier thread
    // Lines of a server that was asked to stop belong to a page that was cleared.
    if (Server_State_sub)
        drain();
    m_drainTimer.stop();
    m_thread.reset();
    m_server.reset();
    emit clientsChanged({});
    emit stopped();
    if (std::exchange(m_startAgain, false)) {
        if (gedit)
            gedit->clear();
        LogText(gedit);
    }
}

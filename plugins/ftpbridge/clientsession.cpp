#include "clientsession.h"

#include "certificatetext.h"
#include "clientrecord.h"
#include "ftpclient.h"

#include <QDebug>
#include <QFile>
#include <QMutexLocker>
#include <QRecursiveMutex>

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace {

// The client mutex: every exchange on the control connection holds it, so the
// console's commands and the device trees' listings never interleave. It is never
// destroyed: a client thread may still run while the process ends.
QRecursiveMutex &c_mutex = *new QRecursiveMutex;

// Set while a session's control socket is open; read and written under c_mutex.
bool g_sockOpen = false;

const QString kRecordFile = QStringLiteral("./ClientID.txt");
constexpr int kJoinMs = 35000;   // longer than the engine's longest single wait

struct Address {
    QByteArray host;
    quint16 port = oruftp::FtpClient::kDefaultPort;
};

// "a.b.c.d" or "a.b.c.d:port".
Address parseAddress(const QString &text)
{
    Address address;
    const qsizetype colon = text.lastIndexOf(u':');
    bool ok = false;
    const uint port = colon > 0 ? text.mid(colon + 1).toUInt(&ok) : 0;
    if (ok && port > 0 && port <= 65535) {
        address.host = text.left(colon).toLatin1();
        address.port = quint16(port);
    } else {
        address.host = text.toLatin1();
    }
    return address;
}

constexpr int kWatchMs = 500;

// Why the idle control connection `sock` is gone, or "" while it stands: the peer
// closed it (with or without a last "421" reply first) or it failed. Data the server
// sends unasked is left for the next exchange to read.
QString connectionGone(int sock)
{
    pollfd watched{sock, short(POLLIN | POLLRDHUP), 0};
    if (::poll(&watched, 1, 0) <= 0)
        return QString();
    char text[128];
    const ssize_t peeked = ::recv(sock, text, sizeof text - 1, MSG_PEEK | MSG_DONTWAIT);
    const bool closed = (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) || peeked == 0;
    if (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (peeked >= 4 && std::strncmp(text, "421 ", 4) == 0) {
        text[peeked] = 0;
        return QString::fromLatin1(text).section(u'\r', 0, 0).section(u'\n', 0, 0);
    }
    return closed ? ClientSession::tr("서버가 연결을 끊었습니다.") : QString();
}

} // namespace

ClientSession::ClientSession(std::unique_ptr<ClientSession> predecessor)
    : m_predecessor(std::move(predecessor))
{
    m_watch.setInterval(kWatchMs);
    connect(&m_watch, &QTimer::timeout, this, &ClientSession::probeConnection);
    if (m_predecessor) {
        m_predecessor->disconnect(this);
        connect(m_predecessor.get(), &ClientSession::finished, this, [this] {
            if (m_openRequested && !m_clientThread)
                start();
        }, Qt::QueuedConnection);
    }
}

ClientSession::~ClientSession()
{
    stopThreads();
}

bool ClientSession::writeRecord(const QString &fileName, const QString &address, const QString &user)
{
    ClientRecord record = ClientRecord::read(fileName);
    record.remember(address, user);
    if (!record.write(fileName)) {
        qWarning("Couldn't Open");
        return false;
    }
    return true;
}

bool ClientSession::isActive() const
{
    const bool mine = (m_clientThread && m_clientThread->isRunning()) || (m_listThread && m_listThread->isRunning());
    return mine || (m_predecessor && m_predecessor->isActive());
}

void ClientSession::open(const Login &login)
{
    m_login = login;
    if (m_login.anonymous) {
        m_login.user = QStringLiteral("anonymous");
        m_login.password = QStringLiteral("anonymous@");
    }
    m_openRequested = true;
    if (m_predecessor && m_predecessor->isActive())
        return;   // start() follows the predecessor's finished()
    start();
}

void ClientSession::start()
{
    m_predecessor.reset();
    if (m_closeRequested) {
        checkFinished();
        return;
    }

    m_listThread.reset(new QThread);
    m_listThread->setObjectName(QStringLiteral("ftp listing"));
    m_listingHandler = new oruftp::Handler;   // no parent: it moves to the listing thread
    m_listingHandler->moveToThread(m_listThread.get());
    connect(m_listThread.get(), &QThread::finished, m_listingHandler, &QObject::deleteLater);
    connect(m_listingHandler, &oruftp::Handler::Send_Dir, this, &ClientSession::chunk, Qt::QueuedConnection);
    connect(m_listThread.get(), &QThread::finished, this, &ClientSession::checkFinished);
    m_listThread->start();

    m_clientThread.reset(QThread::create([this] { runClient(); }));
    m_clientThread->setObjectName(QStringLiteral("ftp client"));
    connect(m_clientThread.get(), &QThread::finished, this, &ClientSession::checkFinished);
    m_clientThread->start();
}

void ClientSession::runClient()
{
    using oruftp::FtpClient;
    auto post = [this](auto call) { QMetaObject::invokeMethod(this, call, Qt::QueuedConnection); };

    writeRecord(kRecordFile, m_login.address, m_login.user);

    const Address address = parseAddress(m_login.address);
    const QByteArray user = m_login.user.toLatin1();
    const QByteArray password = m_login.password.toLatin1();

    // Console commands only when there is a console to type them on.
    FtpClient::SetConsoleFd(::isatty(0) ? 0 : -1);
    const int sock = FtpClient::Client_Start(address.host, address.port);
    if (sock < 0) {
        QString reason = FtpClient::LastError();
        if (FtpClient::defaultSession().certificateChanged())
            reason = CertificateText::changed(reason);
        else if (FtpClient::defaultSession().tlsWithdrawn())
            reason = CertificateText::withdrawn(reason);
        post([this, reason] { onClientEnded(reason); });
        return;
    }
    {
        const oruftp::Session &engine = FtpClient::defaultSession();
        const QString fingerprint = QString::fromLatin1(engine.certificateFingerprint());
        const bool firstUse = !engine.tlsNotice().isEmpty();
        post([this, fingerprint, firstUse] { emit secured(fingerprint, firstUse); });
    }
    {
        QMutexLocker lock(&c_mutex);
        g_sockOpen = true;
    }

    const int result = FtpClient::Login(sock, user, password, c_mutex);
    if (result == FtpClient::Ok && !m_stop) {
        post([this, sock] { onOpened(sock); });
        // The console is served until the session is asked to end or ends itself.
        while (!m_stop && FtpClient::Run(sock, user, password, c_mutex) > FtpClient::SessionOver) {
        }
    }
    const QString reason = FtpClient::LastError();
    {
        QMutexLocker lock(&c_mutex);
        FtpClient::Disconnect(sock, c_mutex);
        g_sockOpen = false;
    }
    if (!m_stop)
        post([this, reason] { onClientEnded(reason); });
}

void ClientSession::onOpened(int sock)
{
    if (m_closeRequested)
        return;
    m_sock = sock;
    m_open = true;
    m_watch.start();
    emit opened();
    const QList<QByteArray> waiting = std::exchange(m_waitingLists, {});
    for (const QByteArray &path : waiting)
        list(path);
}

void ClientSession::probeConnection()
{
    if (!m_open || m_probing || m_closeRequested)
        return;
    m_probing = true;
    const int sock = m_sock;
    QMetaObject::invokeMethod(m_listingHandler, [this, sock] {
        QString gone;
        {
            QMutexLocker lock(&c_mutex);   // no exchange reads the socket meanwhile
            if (!m_stop && g_sockOpen)
                gone = connectionGone(sock);
        }
        QMetaObject::invokeMethod(this, [this, gone] {
            m_probing = false;
            if (!gone.isEmpty())
                onConnectionLost(gone);
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

// The client thread is woken from its console wait; it ends the session and reports.
void ClientSession::onConnectionLost(const QString &reason)
{
    if (!m_open || m_closeRequested || !m_lostReason.isEmpty())
        return;
    m_lostReason = reason;
    m_watch.stop();
    oruftp::FtpClient::RequestStop();
}

void ClientSession::onClientEnded(const QString &reason)
{
    m_open = false;
    m_ended = true;
    m_watch.stop();
    if (m_listThread)
        m_listThread->quit();
    // The session's end is reported first; the listings it takes along need no word.
    if (!m_closeRequested)
        emit failed(m_lostReason.isEmpty() ? reason : m_lostReason);
    const QList<QByteArray> waiting = std::exchange(m_waitingLists, {});
    for (const QByteArray &path : waiting)
        emit listingDone(path, false, reason);
}

void ClientSession::list(const QByteArray &path)
{
    if (m_closeRequested)
        return;
    if (!m_open) {
        if (!m_waitingLists.contains(path))
            m_waitingLists.append(path);
        return;
    }
    const int sock = m_sock;
    QMetaObject::invokeMethod(m_listingHandler, [this, sock, path] {
        using oruftp::FtpClient;
        bool ok = false;
        QString reason;
        {
            QMutexLocker lock(&c_mutex);
            if (m_stop || !g_sockOpen)
                return;
            // The folder is entered by its full path, so a listing never depends on
            // where an earlier one left the server.
            ok = m_listingHandler->do_cd(sock, path, c_mutex) == FtpClient::Ok
                 && m_listingHandler->do_list(sock, c_mutex) == FtpClient::Ok;
            if (!ok)
                reason = FtpClient::LastError();
        }
        QMetaObject::invokeMethod(this, [this, path, ok, reason] {
            emit listingDone(path, ok, reason);
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

void ClientSession::close()
{
    if (m_closeRequested)
        return;
    m_closeRequested = true;
    m_open = false;
    m_watch.stop();
    m_waitingLists.clear();
    m_stop = true;
    if (m_clientThread) {
        // A session that ended by itself has cleared its stop request already.
        if (!m_ended && m_clientThread->isRunning())
            oruftp::FtpClient::RequestStop();
        m_listThread->quit();
    }
    checkFinished();
}

void ClientSession::checkFinished()
{
    if (m_finished || !m_closeRequested || isActive())
        return;
    m_finished = true;
    emit finished();
}

void ClientSession::stopThreads()
{
    m_stop = true;
    if (m_clientThread && m_clientThread->isRunning()) {
        oruftp::FtpClient::RequestStop();
        // Every wait of the client has a time limit, so it does end; destroying a
        // thread that still runs would abort the program.
        if (!m_clientThread->wait(kJoinMs)) {
            qWarning("ftp client thread did not end within %d ms; still waiting", kJoinMs);
            m_clientThread->wait();
        }
    }
    if (m_listThread) {
        m_listThread->quit();
        m_listThread->wait();
    }
}

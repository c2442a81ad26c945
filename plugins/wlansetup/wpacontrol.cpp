/*
 * Talks to wpa_supplicant's control socket without blocking the caller. Control::open starts a
 * thread whose worker holds two connections, one for requests and one attached for events.
 * Requests go to the worker as queued calls, and its signals come back to Control's thread, where
 * a request's id finds its callback in pending. Each opening and closing raises the generation
 * number, and signals with an older number are dropped. Control::close does not wait for the old
 * thread but sets it aside until it has finished.
 */
#include "wpacontrol.h"

#include "wpanetworks.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <wpa_ctrl.h>

namespace wpa {

namespace {

// Lets unique_ptr close a connection, so reset() and an opening that fails halfway leave none
// behind.
struct CtrlCloser
{
    void operator()(wpa_ctrl *ctrl) const
    {
        if (ctrl)
            wpa_ctrl_close(ctrl);
    }
};
using CtrlHandle = std::unique_ptr<wpa_ctrl, CtrlCloser>;

constexpr size_t kReplyBuffer = 8192; // SCAN_RESULTS of a busy place fits

// wpa_supplicant ends replies with a newline; without it "OK\n" can be compared as "OK".
QByteArray withoutLineEnd(QByteArray text)
{
    while (text.endsWith('\n'))
        text.chop(1);
    return text;
}

} // namespace

// Owns the two wpa_ctrl connections; every call runs on its own thread.
class ControlWorker : public QObject
{
    Q_OBJECT
public:
    // Reports exactly one opened signal: success only when both connections exist and ATTACH was
    // accepted, otherwise everything is closed again first.
    void open(quint64 generation, const QString &path)
    {
        closeAll();
        const QByteArray native = QFile::encodeName(path);
        requests.reset(wpa_ctrl_open(native.constData()));
        if (requests)
            events.reset(wpa_ctrl_open(native.constData()));
        QString error;
        if (!requests || !events) {
            // errno may be 0 after a failed open, and strerror would then describe a success;
            // ENOENT stands in for it.
            error = QString::fromLocal8Bit(std::strerror(errno ? errno : ENOENT));
        } else if (wpa_ctrl_attach(events.get()) != 0) {
            error = QStringLiteral("ATTACH refused");
        }
        if (!error.isEmpty()) {
            closeAll();
            emit opened(generation, false, error);
            return;
        }
        // Made here and not in a constructor, because a socket notifier must belong to the thread
        // that uses it.
        notifier = std::make_unique<QSocketNotifier>(wpa_ctrl_get_fd(events.get()), QSocketNotifier::Read);
        connect(notifier.get(), &QSocketNotifier::activated, this, [this, generation] { readEvents(generation); });
        emit opened(generation, true, QString());
    }

    // Blocks the worker's thread until the answer or the time limit, so later requests and events
    // wait behind it.
    void request(quint64 generation, quint64 id, const QByteArray &text)
    {
        if (!requests) {
            emit replied(generation, id, false, QByteArray());
            return;
        }
        QByteArray reply(kReplyBuffer, Qt::Uninitialized);
        // In: the room in the buffer. Out: the length of the reply, to which it is truncated
        // below.
        size_t length = reply.size() - 1;
        // Answers within wpa_ctrl's own limit of a few seconds, or -2.
        const int rc = wpa_ctrl_request(requests.get(), text.constData(), size_t(text.size()), reply.data(),
                                        &length, nullptr);
        // A timeout (-2) fails only this request, while -1 also gives up the connection. replied
        // has to go out before lost: Control clears its callbacks on lost, and this one would
        // never run.
        if (rc != 0) {
            emit replied(generation, id, false, QByteArray());
            if (rc == -1)
                emit lost(generation, QStringLiteral("wpa_supplicant does not answer"));
            return;
        }
        reply.truncate(qsizetype(length));
        emit replied(generation, id, true, withoutLineEnd(reply));
    }

    void closeAll()
    {
        // The notifier goes first, so that it never watches a closed descriptor; detaching needs
        // the event connection still open. Calling this again does nothing.
        notifier.reset();
        if (events)
            wpa_ctrl_detach(events.get());
        events.reset();
        requests.reset();
    }

    ~ControlWorker() override { closeAll(); }

signals:
    void opened(quint64 generation, bool ok, const QString &error);
    void replied(quint64 generation, quint64 id, bool delivered, const QByteArray &text);
    void event(quint64 generation, const QByteArray &text);
    void lost(quint64 generation, const QString &error);

private:
    void readEvents(quint64 generation)
    {
        // A bounded number per wake-up; the notifier fires again for the rest.
        for (int i = 0; i < 64 && events; ++i) {
            const int pending = wpa_ctrl_pending(events.get());
            if (pending == 0)
                return;
            char buffer[4096];
            size_t length = sizeof buffer - 1;
            // A negative pending means that the socket failed. The connection is closed here and
            // Control learns of it through lost.
            if (pending < 0 || wpa_ctrl_recv(events.get(), buffer, &length) != 0) {
                closeAll();
                emit lost(generation, QStringLiteral("wpa_supplicant closed its control socket"));
                return;
            }
            emit event(generation, withoutLineEnd(QByteArray(buffer, qsizetype(length))));
        }
    }

    CtrlHandle requests;
    CtrlHandle events;
    std::unique_ptr<QSocketNotifier> notifier;
};

// One thread with its worker: a connection to one socket. A connection that is
// closed while a request is still waiting for wpa_supplicant's answer (within
// wpa_ctrl's own limit) is left to end by itself, so a new one never waits behind it.
struct Control::Connection
{
    std::unique_ptr<QThread> thread = std::make_unique<QThread>();
    ControlWorker *worker = new ControlWorker; // lives on `thread`, deleted there

    Connection()
    {
        thread->setObjectName(QStringLiteral("wpa_ctrl"));
        worker->moveToThread(thread.get());
        // The worker is deleted in its own thread as that ends, so its destructor closes the
        // sockets there.
        QObject::connect(thread.get(), &QThread::finished, worker, &QObject::deleteLater);
        thread->start();
    }
    // A QThread must not be destroyed while running. The wait can last as long as a request that
    // is still unanswered.
    ~Connection()
    {
        thread->quit();
        thread->wait();
    }
};

Control::Control(QObject *parent)
    : QObject(parent)
{
}

Control::~Control() = default;

// The worker lives in another thread, so these handlers run later in Control's thread, possibly
// after a close or a new open. The generation test drops such latecomers.
void Control::connectWorker(ControlWorker *worker)
{
    connect(worker, &ControlWorker::opened, this, [this](quint64 gen, bool ok, const QString &error) {
        if (gen != generation)
            return;
        state = ok ? State::Open : State::Closed;
        emit opened(ok, error);
    });
    connect(worker, &ControlWorker::replied, this,
            [this](quint64 gen, quint64 id, bool delivered, const QByteArray &text) {
                if (gen == generation)
                    onReply(id, delivered, text);
            });
    connect(worker, &ControlWorker::event, this, [this](quint64 gen, const QByteArray &text) {
        if (gen == generation)
            emit event(eventBody(text));
    });
    connect(worker, &ControlWorker::lost, this, [this](quint64 gen, const QString &error) {
        if (gen != generation || state == State::Closed)
            return;
        // Closed before the signal, so that a receiver may call open() right away.
        close();
        emit lost(error);
    });
}

QString Control::controlDirectory()
{
    const QString dir = qEnvironmentVariable("WPA_CTRL_DIR");
    return dir.isEmpty() ? QStringLiteral("/run/wpa_supplicant") : dir;
}

// With WPA_CTRL_DIR unset, "rausb0" gives "/run/wpa_supplicant/rausb0".
QString Control::socketPath(const QString &interface)
{
    return QDir(controlDirectory()).filePath(interface);
}

// Replaces any earlier connection. The signals are connected before the worker is told to open, so
// its answer cannot be missed. Requests made while opening queue up behind it.
void Control::open(const QString &path)
{
    close();
    connection = std::make_unique<Connection>();
    connectWorker(connection->worker);
    state = State::Opening;
    const quint64 gen = ++generation;
    QMetaObject::invokeMethod(connection->worker, [w = connection->worker, gen, path] { w->open(gen, path); },
                              Qt::QueuedConnection);
}

void Control::close()
{
    state = State::Closed;
    ++generation;
    // Callbacks still waiting are dropped without being called, so a caller must not count on a
    // reply after close().
    pending.clear();
    if (!connection)
        return;
    ControlWorker *worker = connection->worker;
    worker->disconnect(this);
    QMetaObject::invokeMethod(worker, [worker] { worker->closeAll(); }, Qt::QueuedConnection);
    // Its thread ends once its last request has its answer; then it is deleted here.
    QThread *thread = connection->thread.get();
    // Moving the connection leaves the member empty for the next open(), which is why the thread
    // pointer was taken before.
    retired.push_back(std::move(connection));
    connect(thread, &QThread::finished, this, [this, thread] {
        std::erase_if(retired, [thread](const std::unique_ptr<Connection> &c) { return c->thread.get() == thread; });
    });
    // Called after finished is connected, so the cleanup above cannot miss the signal.
    thread->quit();
}

// Sends a command; done, if given, gets the reply in Control's thread and never inside this call.
// On a closed connection it gets a default Reply through the event loop.
void Control::request(const QByteArray &text, std::function<void(const Reply &)> done)
{
    const quint64 id = ++nextId;
    if (state == State::Closed || !connection) {
        if (done)
            QMetaObject::invokeMethod(this, [done] { done(Reply{}); }, Qt::QueuedConnection);
        return;
    }
    if (done)
        pending.insert(id, std::move(done));
    const quint64 gen = generation;
    ControlWorker *worker = connection->worker;
    QMetaObject::invokeMethod(worker, [worker, gen, id, text] { worker->request(gen, id, text); },
                              Qt::QueuedConnection);
}

void Control::onReply(quint64 id, bool delivered, const QByteArray &text)
{
    // Taken out before the call, so the callback may itself send requests or close the connection.
    // An unknown id, or a request made without a callback, yields an empty function and is
    // skipped.
    const auto done = pending.take(id);
    if (done)
        done(Reply{delivered, text});
}

} // namespace wpa

#include "wpacontrol.moc"

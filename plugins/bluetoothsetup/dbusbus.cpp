/*
 * Opens D-Bus connections on a helper thread, so that a bus slow to answer does not hold up the
 * caller, and turns D-Bus errors into short texts. BusOpener::open() hands the work to the worker
 * object, where connect() probes the bus before Qt connects to it; the result returns as a queued
 * call to deliver(), which emits opened(). One attempt runs at a time, marked by m_opening.
 */
#include "dbusbus.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <dbus/dbus.h>

#include <algorithm>

namespace dbusbus {

namespace {

// True when the bus at `address` finishes libdbus's authentication handshake before
// `timeoutMs` ends. The probe's own connection is closed again; it never says Hello.
bool answersInTime(const QString &address, int timeoutMs)
{
    DBusError error;
    dbus_error_init(&error);
    // A private connection is not shared with other libdbus users in the process, so it may be
    // closed here; libdbus requires that close before the last unref.
    DBusConnection *probe = dbus_connection_open_private(address.toUtf8().constData(), &error);
    dbus_error_free(&error);
    if (!probe)
        return false; // nobody listens: failed at once
    const QDeadlineTimer deadline(timeoutMs);
    bool authenticated = false;
    while (!(authenticated = dbus_connection_get_is_authenticated(probe)) && !deadline.hasExpired()) {
        // One round of reading and writing, waiting at most what is left.
        if (!dbus_connection_read_write(probe, int(std::max<qint64>(1, deadline.remainingTime()))))
            break; // the bus closed the connection
    }
    dbus_connection_close(probe);
    dbus_connection_unref(probe);
    return authenticated;
}

} // namespace

QDBusConnection connect(QDBusConnection::BusType type, const QString &name)
{
    QString address;
    if (type == QDBusConnection::SystemBus) {
        address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
        if (address.isEmpty())
            address = QStringLiteral("unix:path=/run/dbus/system_bus_socket");
    } else {
        address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    }
    // The probe comes first because connectToBus() has no time limit to pass. A failed probe
    // returns a handle that is not connected, which callers detect with isConnected(). The session
    // bus has no fallback address.
    if (address.isEmpty() || !answersInTime(address, kOpenTimeoutMs))
        return QDBusConnection(name);
    return QDBusConnection::connectToBus(address, name);
}

BusOpener::BusOpener(QDBusConnection::BusType type, QObject *parent)
    : QObject(parent)
    , m_type(type)
    , m_thread(std::make_unique<QThread>())
    , m_worker(new QObject)
{
    // The worker has no parent, since an object with one cannot be moved to another thread; it is
    // deleted when the thread finishes.
    m_thread->setObjectName(QStringLiteral("dbus-opener"));
    m_worker->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
}

BusOpener::~BusOpener()
{
    // Waiting lets a running attempt end while `this` is still valid for its lambda. A name left
    // in m_opening means the result was not delivered.
    m_thread->quit();
    m_thread->wait();
    // Opened after its user had gone: nobody will use it.
    if (!m_opening.isEmpty())
        QDBusConnection::disconnectFromBus(m_opening);
}

bool BusOpener::open(const QString &name)
{
    if (isOpening())
        return false;
    m_opening = name;
    const QDBusConnection::BusType type = m_type;
    QMetaObject::invokeMethod(m_worker, [this, type, name] {
        // The temporary handle goes away, but Qt keeps the connection under its name, so passing
        // the name back is enough.
        const bool connected = dbusbus::connect(type, name).isConnected();
        // Back on the opener's thread; dropped if the opener has gone meanwhile.
        QMetaObject::invokeMethod(this, [this, name, connected] { deliver(name, connected); }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    return true;
}

void BusOpener::deliver(const QString &name, bool connected)
{
    if (name != m_opening)
        return;
    // Cleared before the signal, so that a slot may call open() again straight away.
    m_opening.clear();
    emit opened(name, connected);
}

// Known error names become short texts; otherwise the error's message is used, and its bare name
// if the message is empty. The Disconnected error that BluezClient::call() creates without a bus
// reads "서비스 없음".
QString errorText(const QDBusMessage &reply)
{
    const QString name = reply.errorName();
    if (name == QLatin1StringView("org.freedesktop.DBus.Error.NoReply")
        || name == QLatin1StringView("org.freedesktop.DBus.Error.Timeout"))
        return QCoreApplication::translate("dbusbus", "응답 없음");
    if (name == QLatin1StringView("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QLatin1StringView("org.freedesktop.DBus.Error.Disconnected"))
        return QCoreApplication::translate("dbusbus", "서비스 없음");
    if (name == QLatin1StringView("org.bluez.Error.AuthenticationFailed"))
        return QCoreApplication::translate("dbusbus", "인증 실패");
    if (name == QLatin1StringView("org.bluez.Error.AuthenticationCanceled"))
        return QCoreApplication::translate("dbusbus", "인증 취소됨");
    if (name == QLatin1StringView("org.bluez.Error.AuthenticationRejected"))
        return QCoreApplication::translate("dbusbus", "인증 거부됨");
    if (name == QLatin1StringView("org.bluez.Error.AuthenticationTimeout"))
        return QCoreApplication::translate("dbusbus", "인증 시간 초과");
    if (name == QLatin1StringView("org.bluez.Error.ConnectionAttemptFailed"))
        return QCoreApplication::translate("dbusbus", "연결 실패");
    if (name == QLatin1StringView("org.bluez.Error.AlreadyExists"))
        return QCoreApplication::translate("dbusbus", "이미 등록됨");
    if (name == QLatin1StringView("org.bluez.Error.NotReady"))
        return QCoreApplication::translate("dbusbus", "Bluetooth가 꺼져 있음");
    if (name == QLatin1StringView("org.bluez.Error.InProgress"))
        return QCoreApplication::translate("dbusbus", "이미 진행 중");
    const QString message = reply.errorMessage();
    return message.isEmpty() ? name : message;
}

} // namespace dbusbus

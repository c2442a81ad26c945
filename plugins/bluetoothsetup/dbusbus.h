// Private connections to the system and session buses, one per user, so that a bus
// that went away can be connected to again (the shared default connections cannot).
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <memory>

class QThread;

namespace dbusbus {

// How long any call to a daemon may take before it counts as failed.
constexpr int kCallTimeoutMs = 1500;
// How long a bus daemon may take to finish the opening handshake.
constexpr int kOpenTimeoutMs = 1500;

// Connects to the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the standard socket) or
// the session bus (DBUS_SESSION_BUS_ADDRESS) under `name`; the connection is not
// connected when the bus is not there. A bus daemon that does not answer the
// handshake within kOpenTimeoutMs counts as not there: Qt would wait for it without
// a limit, and every D-Bus connection of the process with it. Waits up to that
// long, so never on the GUI thread.
QDBusConnection connect(QDBusConnection::BusType type, const QString &name);

// The failure of a method call in words, from its error reply.
QString errorText(const QDBusMessage &reply);

// Opens connections with connect() on a thread of its own and tells the thread it
// lives on when each is done: the caller never waits for a bus.
class BusOpener : public QObject
{
    Q_OBJECT

public:
    explicit BusOpener(QDBusConnection::BusType type, QObject *parent = nullptr);
    // Waits for an opening under way (at most kOpenTimeoutMs and Qt's connect).
    ~BusOpener() override;

    // Starts opening a connection named `name`; opened() follows. False while an
    // earlier one is still under way.
    bool open(const QString &name);
    bool isOpening() const { return !m_opening.isEmpty(); }

Q_SIGNALS:
    // QDBusConnection(name) is the connection, connected or not.
    void opened(const QString &name, bool connected);

private:
    void deliver(const QString &name, bool connected);

    QDBusConnection::BusType m_type;
    std::unique_ptr<QThread> m_thread;
    QObject *m_worker = nullptr; // lives on m_thread
    QString m_opening;
};

} // namespace dbusbus

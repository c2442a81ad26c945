// Private connections to the system and session buses, one per user, so that a bus
// that went away can be connected to again (the shared default connections cannot).
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

namespace dbusbus {

// Connects to the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the standard socket) or
// the session bus (DBUS_SESSION_BUS_ADDRESS) under `name`; the connection is not
// connected when the bus is not there.
QDBusConnection connect(QDBusConnection::BusType type, const QString &name);

// The failure of a method call in words, from its error reply.
QString errorText(const QDBusMessage &reply);

// How long any call to a daemon may take before it counts as failed.
constexpr int kCallTimeoutMs = 1500;

} // namespace dbusbus

#include "dbusbus.h"

#include <QCoreApplication>

namespace dbusbus {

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
    if (address.isEmpty())
        return QDBusConnection(name);
    return QDBusConnection::connectToBus(address, name);
}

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

#include "mockbluetooth.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QSignalSpy>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#include <signal.h>

namespace {

// Applies to each wait separately: once for each bus address and once for each service name.
constexpr int kStartMs = 15000;

QString busConfig(const QString &type, const QString &dir)
{
    return QStringLiteral(
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>%1</type>\n"
               "  <listen>unix:dir=%2</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n")
        .arg(type, dir);
}

void stop(QProcess &process)
{
    // A process that is not running has process id 0, and kill(0, ...) would signal the test's
    // whole process group. The check also makes a second stop() do nothing, as when the destructor
    // follows killBluez().
    if (process.state() != QProcess::NotRunning) {
        ::kill(pid_t(process.processId()), SIGCONT); // a paused one ends too
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

MockBluetooth::MockBluetooth()
    : m_oldSystem(qgetenv("DBUS_SYSTEM_BUS_ADDRESS"))
    , m_oldSession(qgetenv("DBUS_SESSION_BUS_ADDRESS"))
{
    // Qt keeps connection names for the whole process, so each instance needs its own, such as
    // mock-system-2. A reused name could hand a test the connection to an earlier bus.
    static int counter = 0;
    ++counter;
    m_systemName = QStringLiteral("mock-system-%1").arg(counter);
    m_sessionName = QStringLiteral("mock-session-%1").arg(counter);
}

MockBluetooth::~MockBluetooth()
{
    stop(m_bluez);
    stop(m_obex);
    QDBusConnection::disconnectFromBus(m_systemName);
    QDBusConnection::disconnectFromBus(m_sessionName);
    stop(m_systemDaemon);
    stop(m_sessionDaemon);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_oldSystem);
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_oldSession);
}

bool MockBluetooth::startBus(QProcess &daemon, const QString &type, QString *address, QString *error)
{
    const QString config = m_dir.filePath(type + QStringLiteral(".conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(busConfig(type, m_dir.path()).toUtf8()) < 0) {
        *error = QStringLiteral("cannot write %1").arg(config);
        return false;
    }
    // The file is closed before the daemon starts, so the whole configuration is on disk when the
    // daemon reads it.
    file.close();
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With --nofork the daemon stays the direct child of this QProcess, so its process id is the
    // one that stop() and pauseBus() signal. Its errors go to the test's own error output, leaving
    // only the address on standard output.
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                 QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    QByteArray line;
    const QDeadlineTimer deadline(kStartMs);
    // The address may arrive in pieces, so reading goes on until a full line is there, the time is
    // up or the daemon has ended.
    while (!line.contains('\n') && !deadline.hasExpired() && daemon.state() != QProcess::NotRunning) {
        if (daemon.waitForReadyRead(int(deadline.remainingTime())))
            line += daemon.readAllStandardOutput();
    }
    *address = QString::fromLatin1(line.trimmed());
    if (address->isEmpty()) {
        *error = QStringLiteral("dbus-daemon (%1) gave no address").arg(type);
        return false;
    }
    return true;
}

bool MockBluetooth::startMock(QProcess &mock, const QString &template_, bool system, const QString &name,
                              QString *error)
{
    mock.setProcessChannelMode(QProcess::MergedChannels);
    mock.setStandardOutputFile(m_dir.filePath(name + QStringLiteral(".log")));
    mock.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                system ? QStringLiteral("--system") : QStringLiteral("--session"), QStringLiteral("--template"),
                QStringLiteral(BLUETOOTH_MOCK_DIR "/") + template_});
    QDBusConnection bus = system ? systemBus() : sessionBus();
    // The watcher and the spy exist before the name is checked, so a service that registers
    // between the check and the wait is still noticed.
    QDBusServiceWatcher watcher(name, bus, QDBusServiceWatcher::WatchForRegistration);
    QSignalSpy registered(&watcher, &QDBusServiceWatcher::serviceRegistered);
    if (!bus.interface()->isServiceRegistered(name).value() && !registered.wait(kStartMs)) {
        // Python's output and errors both went into this log, so the reason for a failed start,
        // such as an import error, reaches the test's message.
        QFile log(m_dir.filePath(name + QStringLiteral(".log")));
        log.open(QIODevice::ReadOnly);
        *error = QStringLiteral("%1 did not start: %2").arg(name, QString::fromUtf8(log.readAll()));
        return false;
    }
    return true;
}

bool MockBluetooth::start(QString *error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    QString systemAddress;
    QString sessionAddress;
    if (!startBus(m_systemDaemon, QStringLiteral("system"), &systemAddress, error)
        || !startBus(m_sessionDaemon, QStringLiteral("session"), &sessionAddress, error))
        return false;
    // Set for this process too, so that a plug-in created later in the same process finds the
    // private buses.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", systemAddress.toLatin1());
    qputenv("DBUS_SESSION_BUS_ADDRESS", sessionAddress.toLatin1());
    if (!QDBusConnection::connectToBus(systemAddress, m_systemName).isConnected()
        || !QDBusConnection::connectToBus(sessionAddress, m_sessionName).isConnected()) {
        *error = QStringLiteral("cannot connect to the private buses");
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemAddress);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionAddress);
    m_bluez.setProcessEnvironment(env);
    m_obex.setProcessEnvironment(env);
    return startMock(m_bluez, QStringLiteral("bluezmock.py"), true, QStringLiteral("org.bluez"), error)
        && startMock(m_obex, QStringLiteral("obexmock.py"), false, QStringLiteral("org.bluez.obex"), error);
}

void MockBluetooth::killBluez()
{
    stop(m_bluez);
}

void MockBluetooth::killObex()
{
    stop(m_obex);
}

void MockBluetooth::killSystemBus()
{
    stop(m_systemDaemon);
}

void MockBluetooth::pauseBus(Bus bus)
{
    QProcess &daemon = bus == System ? m_systemDaemon : m_sessionDaemon;
    // SIGSTOP freezes the daemon but leaves its sockets open, so clients see silence, not a
    // disconnect. The state check keeps a process id of 0 away from kill().
    if (daemon.state() == QProcess::Running)
        ::kill(pid_t(daemon.processId()), SIGSTOP);
}

void MockBluetooth::resumeBus(Bus bus)
{
    QProcess &daemon = bus == System ? m_systemDaemon : m_sessionDaemon;
    if (daemon.state() == QProcess::Running)
        ::kill(pid_t(daemon.processId()), SIGCONT);
}

QDBusMessage MockBluetooth::bluez(const QString &path, const QString &interface, const QString &method,
                                  const QVariantList &args)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), path, interface, method);
    call.setArguments(args);
    return systemBus().call(call, QDBus::Block, 5000);
}

QDBusMessage MockBluetooth::obex(const QString &path, const QString &interface, const QString &method,
                                 const QVariantList &args)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.bluez.obex"), path, interface, method);
    call.setArguments(args);
    return sessionBus().call(call, QDBus::Block, 5000);
}

QDBusMessage MockBluetooth::bluezMock(const QString &method, const QVariantList &args)
{
    return bluez(QStringLiteral("/"), QStringLiteral("org.bluez.Mock"), method, args);
}

QDBusMessage MockBluetooth::obexMock(const QString &method, const QVariantList &args)
{
    return obex(QStringLiteral("/"), QStringLiteral("org.bluez.obex.Mock"), method, args);
}

QVariant MockBluetooth::bluezProperty(const QString &path, const QString &interface, const QString &name)
{
    const QDBusMessage reply = bluez(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                     {interface, name});
    // An invalid QVariant means the read failed, for example because the object is gone; tests use
    // this to see that a device was removed.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Properties.Get wraps its result in a D-Bus variant, so the value has to be unwrapped once.
    return reply.arguments().at(0).value<QDBusVariant>().variant();
}

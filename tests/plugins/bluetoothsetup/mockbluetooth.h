// A private system bus and session bus with bluetoothd and obexd stand-ins
// (python-dbusmock with the bluez5 and bluez5-obex templates and what they lack), for
// one test: the environment points the plug-in at them, and the destructor ends
// everything it started.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

class MockBluetooth
{
public:
    MockBluetooth();
    ~MockBluetooth();
    MockBluetooth(const MockBluetooth &) = delete;
    MockBluetooth &operator=(const MockBluetooth &) = delete;

    // Starts both buses and both daemons; false with the reason in `error`.
    bool start(QString *error);

    // Ends bluetoothd's or obexd's stand-in at once, as a crash would.
    void killBluez();
    void killObex();
    // Ends the system bus itself.
    void killSystemBus();
    // Stops a bus daemon where it is, as a hung one; and lets it go on. Nothing may
    // call the stand-ins on that bus meanwhile.
    enum Bus { System, Session };
    void pauseBus(Bus bus);
    void resumeBus(Bus bus);

    // Calls a method of a stand-in and returns the reply (an error reply on failure).
    QDBusMessage bluez(const QString &path, const QString &interface, const QString &method,
                       const QVariantList &args = {});
    QDBusMessage obex(const QString &path, const QString &interface, const QString &method,
                      const QVariantList &args = {});
    // Convenience: org.bluez.Mock and org.bluez.obex.Mock on "/".
    QDBusMessage bluezMock(const QString &method, const QVariantList &args = {});
    QDBusMessage obexMock(const QString &method, const QVariantList &args = {});
    // A property of a BlueZ object.
    QVariant bluezProperty(const QString &path, const QString &interface, const QString &name);

    QDBusConnection systemBus() const { return QDBusConnection(m_systemName); }
    QDBusConnection sessionBus() const { return QDBusConnection(m_sessionName); }

private:
    bool startBus(QProcess &daemon, const QString &type, QString *address, QString *error);
    bool startMock(QProcess &mock, const QString &template_, bool system, const QString &name,
                   QString *error);

    QTemporaryDir m_dir;
    QProcess m_systemDaemon;
    QProcess m_sessionDaemon;
    QProcess m_bluez;
    QProcess m_obex;
    QString m_systemName;
    QString m_sessionName;
    QByteArray m_oldSystem;
    QByteArray m_oldSession;
};

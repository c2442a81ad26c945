// BlueZ on the system bus: the first adapter and its devices as bluetoothd reports
// them (ObjectManager and PropertiesChanged), the adapter's power and discovery, and
// pairing, trusting and removing devices. Every call is asynchronous with a time
// limit; when bluetoothd or the bus goes away the client says so at once and waits
// for it to come back. Qt Core and D-Bus only.
#pragma once

#include "pairingagent.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

namespace dbusbus {
class BusOpener;
}
class QDBusMessage;
class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

struct BluetoothDevice
{
    QString path;
    QString address;
    QString name;
    QString icon;        // BlueZ's kind, e.g. "phone"
    bool paired = false;
    bool trusted = false;
    bool connected = false;
    std::optional<int> rssi;
    QString adapter;     // path of the adapter that knows it

    // The kind in words, for the lists and the detail box.
    QString kind() const;

    Q_DECLARE_TR_FUNCTIONS(BluetoothDevice)
};

class BluezClient : public QObject
{
    Q_OBJECT

public:
    explicit BluezClient(QObject *parent = nullptr);
    ~BluezClient() override;

    // Connects to the bus and asks bluetoothd for its objects.
    void start();

    bool isAvailable() const { return m_available; }
    bool hasAdapter() const { return !m_adapterPath.isEmpty(); }
    bool isPowered() const { return m_powered; }
    bool isDiscovering() const { return m_discovering; }
    QList<BluetoothDevice> devices() const;
    std::optional<BluetoothDevice> device(const QString &path) const;
    std::optional<BluetoothDevice> deviceByAddress(const QString &address) const;
    PairingAgent *agent() const { return m_agent; }

    // How long a discovery runs before it is stopped (30 s).
    void setDiscoveryLimit(int ms) { m_discoveryMs = ms; }

    void setPowered(bool on);
    void startDiscovery();
    void stopDiscovery();
    void pair(const QString &devicePath);
    void setTrusted(const QString &devicePath, bool trusted);
    void removeDevice(const QString &devicePath);
    void connectDevice(const QString &devicePath);

Q_SIGNALS:
    void availabilityChanged(bool available);
    void adapterChanged();
    void devicesChanged();
    void pairingFinished(const QString &devicePath, bool ok, const QString &error);
    // A call that failed, in words, for the status line.
    void callFailed(const QString &what);

private Q_SLOTS:
    void onOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);
    void onInterfacesAdded(const QDBusMessage &signal);
    void onInterfacesRemoved(const QDBusMessage &signal);
    void onPropertiesChanged(const QDBusMessage &signal);

private:
    using Interfaces = QMap<QString, QVariantMap>;

    void connectBus();
    void onBusOpened(const QString &name, bool connected);
    void dropBus();
    void checkBus();
    void load();
    void setUnavailable();
    void registerAgent();
    void addObject(const QString &path, const Interfaces &interfaces);
    void applyAdapter(const QVariantMap &properties);
    static void applyDevice(BluetoothDevice &device, const QVariantMap &properties);
    void chooseAdapter();
    QDBusMessage adapterCall(const QString &method) const;
    // Sends `message` and calls `done` with the reply (or the error, also on time-out).
    void call(const QDBusMessage &message, std::function<void(const QDBusMessage &)> done,
              int timeoutMs = -1);
    void reportFailure(const QString &what, const QDBusMessage &reply);

    dbusbus::BusOpener *m_opener = nullptr; // opens the bus without the GUI thread waiting
    QString m_connectionName;
    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher = nullptr;
    PairingAgent *m_agent = nullptr;
    QTimer m_discoveryLimit;
    int m_discoveryMs = 30 * 1000;
    QTimer m_busCheck;     // notices a bus that went away, and tries it again
    bool m_available = false;
    quint64 m_generation = 0; // replies to calls of an earlier bus or owner are ignored

    QString m_adapterPath;
    QMap<QString, QVariantMap> m_adapters; // path -> Adapter1 properties
    bool m_powered = false;
    bool m_discovering = false;
    QMap<QString, BluetoothDevice> m_devices; // path -> device
};

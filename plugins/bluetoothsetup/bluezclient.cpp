/*
 * Keeps a local copy of bluetoothd's adapters and devices and sends it requests asynchronously.
 * Once the bus is open, onBusOpened() subscribes to BlueZ's signals and load() takes a snapshot;
 * the signal handlers then merge changes into m_adapters and m_devices and emit the client's own
 * signals. Requests go out through call(), and their effects come back as signals instead of being
 * written into the local state. A lost bus or a new service owner empties that state and raises
 * m_generation, which makes late replies void, before checkBus() or onOwnerChanged() starts over.
 */
#include "bluezclient.h"

#include "dbusbus.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <algorithm>

namespace {

const QString kService = QStringLiteral("org.bluez");
const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kAdapter = QStringLiteral("org.bluez.Adapter1");
const QString kDevice = QStringLiteral("org.bluez.Device1");
const QString kAgentManager = QStringLiteral("org.bluez.AgentManager1");

// A pairing waits for the operator on both devices.
constexpr int kPairTimeoutMs = 90 * 1000;
// How often a lost bus is looked for again.
constexpr int kBusCheckMs = 500;

// Container values in a received message arrive as an undecoded QDBusArgument, on which
// QVariant::toMap() would give an empty map, so they are demarshalled here.
QVariantMap toMap(const QVariant &value)
{
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

} // namespace

QString BluetoothDevice::kind() const
{
    // The static table holds untranslated literals; tr() runs at each lookup, so the word follows
    // the language installed at that moment. An icon missing from the table gives a null pointer
    // and is shown as BlueZ sent it, e.g. "scanner" stays "scanner".
    static const QMap<QString, const char *> words = {
        {QStringLiteral("phone"), QT_TR_NOOP("전화기")},
        {QStringLiteral("computer"), QT_TR_NOOP("컴퓨터")},
        {QStringLiteral("audio-card"), QT_TR_NOOP("오디오")},
        {QStringLiteral("audio-headset"), QT_TR_NOOP("헤드셋")},
        {QStringLiteral("audio-headphones"), QT_TR_NOOP("헤드폰")},
        {QStringLiteral("input-keyboard"), QT_TR_NOOP("키보드")},
        {QStringLiteral("input-mouse"), QT_TR_NOOP("마우스")},
        {QStringLiteral("input-gaming"), QT_TR_NOOP("게임 패드")},
        {QStringLiteral("input-tablet"), QT_TR_NOOP("태블릿")},
        {QStringLiteral("printer"), QT_TR_NOOP("프린터")},
        {QStringLiteral("camera-photo"), QT_TR_NOOP("카메라")},
        {QStringLiteral("camera-video"), QT_TR_NOOP("비디오 카메라")},
        {QStringLiteral("modem"), QT_TR_NOOP("모뎀")},
        {QStringLiteral("network-wireless"), QT_TR_NOOP("네트워크")},
    };
    if (icon.isEmpty())
        return tr("알 수 없음");
    const char *word = words.value(icon);
    return word ? tr(word) : icon;
}

BluezClient::BluezClient(QObject *parent)
    : QObject(parent)
    , m_bus(QString())
    , m_agent(new PairingAgent(this))
{
    m_opener = new dbusbus::BusOpener(QDBusConnection::SystemBus, this);
    connect(m_opener, &dbusbus::BusOpener::opened, this, &BluezClient::onBusOpened);
    qDBusRegisterMetaType<QMap<QString, QVariantMap>>();
    m_busCheck.setInterval(kBusCheckMs);
    connect(&m_busCheck, &QTimer::timeout, this, &BluezClient::checkBus);
    m_discoveryLimit.setSingleShot(true);
    connect(&m_discoveryLimit, &QTimer::timeout, this, &BluezClient::stopDiscovery);
}

BluezClient::~BluezClient()
{
    dropBus();
}

void BluezClient::start()
{
    connectBus();
    m_busCheck.start();
}

void BluezClient::connectBus()
{
    // Each attempt gets a fresh name, because connectToBus() hands back an existing connection
    // when the name is already in use.
    static int counter = 0;
    m_opener->open(QStringLiteral("filehub-bluez-%1").arg(++counter));
}

void BluezClient::onBusOpened(const QString &name, bool connected)
{
    if (!connected) {
        // Not there, or not answering: looked for again by the bus check.
        QDBusConnection::disconnectFromBus(name);
        return;
    }
    m_connectionName = name;
    m_bus = QDBusConnection(name);
    m_bus.registerObject(QLatin1StringView(PairingAgent::kPath), m_agent, QDBusConnection::ExportScriptableSlots);
    m_watcher = new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &BluezClient::onOwnerChanged);
    // Subscribed before load() asks for the objects, so a change after the snapshot is not missed.
    // No object path is given, so signals from all of the service's objects match.
    m_bus.connect(kService, QString(), kObjectManager, QStringLiteral("InterfacesAdded"), this,
                  SLOT(onInterfacesAdded(QDBusMessage)));
    m_bus.connect(kService, QString(), kObjectManager, QStringLiteral("InterfacesRemoved"), this,
                  SLOT(onInterfacesRemoved(QDBusMessage)));
    m_bus.connect(kService, QString(), kProperties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(onPropertiesChanged(QDBusMessage)));
    load();
}

void BluezClient::dropBus()
{
    ++m_generation;
    delete m_watcher;
    m_watcher = nullptr;
    if (!m_connectionName.isEmpty()) {
        m_bus.unregisterObject(QLatin1StringView(PairingAgent::kPath));
        // Our own handle is let go before the name is closed: Qt keeps the underlying connection
        // open while a QDBusConnection still refers to it.
        m_bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(m_connectionName);
        m_connectionName.clear();
    }
}

// Runs every 500 ms. Without a connection it starts an attempt unless one is still under way; a
// connection that has dropped is cleared up here, and the next tick opens a new one.
void BluezClient::checkBus()
{
    if (m_connectionName.isEmpty()) {
        if (!m_opener->isOpening())
            connectBus();
    } else if (!m_bus.isConnected()) {
        dropBus();
        setUnavailable();
    }
}

// With no bus, `done` runs before call() returns; otherwise it runs later from the event loop. It
// does not run at all if the bus or the service owner changed in between, so cleanup for that case
// belongs in setUnavailable().
void BluezClient::call(const QDBusMessage &message, std::function<void(const QDBusMessage &)> done, int timeoutMs)
{
    if (!m_bus.isConnected()) {
        done(message.createErrorReply(QDBusError::Disconnected, QStringLiteral("no bus")));
        return;
    }
    // Compared again on arrival: a call sent at generation 4 whose reply comes at generation 5,
    // after a bluetoothd restart, must not put old data into the new state.
    const quint64 generation = m_generation;
    auto *watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(message, timeoutMs < 0 ? dbusbus::kCallTimeoutMs : timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation, done] {
        watcher->deleteLater();
        if (generation == m_generation)
            done(watcher->reply());
    });
}

void BluezClient::reportFailure(const QString &what, const QDBusMessage &reply)
{
    emit callFailed(QStringLiteral("%1: %2").arg(what, dbusbus::errorText(reply)));
}

void BluezClient::load()
{
    const QDBusMessage request = QDBusMessage::createMethodCall(kService, QStringLiteral("/"), kObjectManager,
                                                                QStringLiteral("GetManagedObjects"));
    call(request, [this](const QDBusMessage &reply) {
        // An error, e.g. because bluetoothd is not running, leaves the client waiting;
        // onOwnerChanged() calls load() again when the service appears.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            setUnavailable();
            return;
        }
        m_adapters.clear();
        m_devices.clear();
        // Must stay const: on a non-const QDBusArgument, beginMapEntry() and endMapEntry() pick
        // the overloads meant for writing.
        const QDBusArgument objects = reply.arguments().at(0).value<QDBusArgument>();
        objects.beginMap();
        while (!objects.atEnd()) {
            QDBusObjectPath path;
            Interfaces interfaces;
            objects.beginMapEntry();
            objects >> path >> interfaces;
            objects.endMapEntry();
            addObject(path.path(), interfaces);
        }
        objects.endMap();
        // SECURITY: agent requests are taken only from the bluetoothd that answered.
        m_agent->setTrustedCaller(reply.service());
        // The state is complete before the signals go out, since slots may read the getters at
        // once.
        m_available = true;
        chooseAdapter();
        registerAgent();
        emit availabilityChanged(true);
        emit adapterChanged();
        emit devicesChanged();
    });
}

// Clears the state before emitting, so slots find it empty. availabilityChanged(false) is sent
// even if the client was already unavailable, which announces a first load() that fails; the other
// two signals are sent only if there was a state to lose.
void BluezClient::setUnavailable()
{
    ++m_generation;
    const bool was = m_available;
    m_available = false;
    m_adapters.clear();
    m_devices.clear();
    m_adapterPath.clear();
    m_powered = false;
    m_discovering = false;
    m_agent->setTrustedCaller(QString());
    // The bluetoothd that asked can no longer withdraw its request, so the cancellation is
    // announced from here.
    if (m_agent->pending()) {
        m_agent->forget();
        emit m_agent->cancelled();
    }
    if (was) {
        emit availabilityChanged(false);
        emit adapterChanged();
        emit devicesChanged();
    } else {
        emit availabilityChanged(false);
    }
}

// An agent has to be registered before it can become the default, so the second call is sent from
// the first one's reply. "KeyboardDisplay" tells BlueZ that this side can both show and enter a
// code.
void BluezClient::registerAgent()
{
    QDBusMessage registration = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/bluez"), kAgentManager,
                                                               QStringLiteral("RegisterAgent"));
    registration << QVariant::fromValue(QDBusObjectPath(QLatin1StringView(PairingAgent::kPath)))
                 << QStringLiteral("KeyboardDisplay");
    call(registration, [this](const QDBusMessage &reply) {
        // AlreadyExists counts as success, since the request to become the default agent still has
        // to follow.
        if (reply.type() != QDBusMessage::ReplyMessage
            && reply.errorName() != QLatin1StringView("org.bluez.Error.AlreadyExists")) {
            reportFailure(tr("페어링 에이전트 등록 실패"), reply);
            return;
        }
        QDBusMessage makeDefault = QDBusMessage::createMethodCall(
            kService, QStringLiteral("/org/bluez"), kAgentManager, QStringLiteral("RequestDefaultAgent"));
        makeDefault << QVariant::fromValue(QDBusObjectPath(QLatin1StringView(PairingAgent::kPath)));
        call(makeDefault, [this](const QDBusMessage &answer) {
            if (answer.type() != QDBusMessage::ReplyMessage)
                reportFailure(tr("페어링 에이전트 등록 실패"), answer);
        });
    });
}

void BluezClient::onOwnerChanged(const QString &, const QString &, const QString &newOwner)
{
    // The reset comes first because it raises the generation; a load() sent before it would have
    // its own reply discarded. A direct change from one owner to another takes the same way.
    setUnavailable();
    if (!newOwner.isEmpty())
        load();
}

// Merges instead of replacing: keys that are delivered overwrite the stored ones, the others keep
// their values. Objects with neither interface are ignored.
void BluezClient::addObject(const QString &path, const Interfaces &interfaces)
{
    if (interfaces.contains(kAdapter))
        m_adapters[path].insert(interfaces.value(kAdapter));
    if (interfaces.contains(kDevice)) {
        BluetoothDevice &device = m_devices[path];
        device.path = path;
        applyDevice(device, interfaces.value(kDevice));
    }
}

// Keeps the current adapter while it exists, so one plugged in later does not take over. Otherwise
// the first path in sorted order is taken, e.g. hci0 before hci1. The empty map passed on adds
// nothing; it makes applyAdapter() recompute power and discovery from the stored properties.
void BluezClient::chooseAdapter()
{
    if (!m_adapters.contains(m_adapterPath))
        m_adapterPath = m_adapters.isEmpty() ? QString() : m_adapters.firstKey();
    applyAdapter({});
}

void BluezClient::applyAdapter(const QVariantMap &properties)
{
    if (!m_adapterPath.isEmpty())
        m_adapters[m_adapterPath].insert(properties);
    const QVariantMap adapter = m_adapters.value(m_adapterPath);
    m_powered = adapter.value(QStringLiteral("Powered")).toBool();
    const bool discovering = adapter.value(QStringLiteral("Discovering")).toBool();
    if (discovering != m_discovering) {
        m_discovering = discovering;
        // A discovery that ended early must not leave its limit running, or the timer would cut a
        // later one short.
        if (!discovering)
            m_discoveryLimit.stop();
    }
}

void BluezClient::applyDevice(BluetoothDevice &device, const QVariantMap &properties)
{
    // Keys that are absent leave their fields alone, as updates are partial. Name counts only
    // while no name is stored, and the map is walked in key order, Alias before Name: Alias "Desk"
    // with Name "Model 5" gives "Desk", and a later change of Name alone does not alter it.
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        const QString &key = it.key();
        if (key == QLatin1StringView("Address"))
            device.address = it->toString();
        else if (key == QLatin1StringView("Alias") || (key == QLatin1StringView("Name") && device.name.isEmpty()))
            device.name = it->toString();
        else if (key == QLatin1StringView("Icon"))
            device.icon = it->toString();
        else if (key == QLatin1StringView("Paired"))
            device.paired = it->toBool();
        else if (key == QLatin1StringView("Trusted"))
            device.trusted = it->toBool();
        else if (key == QLatin1StringView("Connected"))
            device.connected = it->toBool();
        else if (key == QLatin1StringView("RSSI"))
            device.rssi = it->toInt();
        else if (key == QLatin1StringView("Adapter"))
            device.adapter = it->value<QDBusObjectPath>().path();
    }
}

void BluezClient::onInterfacesAdded(const QDBusMessage &signal)
{
    if (!m_available || signal.arguments().size() < 2)
        return;
    const QString path = signal.arguments().at(0).value<QDBusObjectPath>().path();
    const Interfaces interfaces = qdbus_cast<Interfaces>(signal.arguments().at(1).value<QDBusArgument>());
    addObject(path, interfaces);
    if (interfaces.contains(kAdapter)) {
        chooseAdapter();
        emit adapterChanged();
    }
    if (interfaces.contains(kDevice))
        emit devicesChanged();
}

void BluezClient::onInterfacesRemoved(const QDBusMessage &signal)
{
    if (!m_available || signal.arguments().size() < 2)
        return;
    const QString path = signal.arguments().at(0).value<QDBusObjectPath>().path();
    const QStringList interfaces = signal.arguments().at(1).toStringList();
    if (interfaces.contains(kAdapter)) {
        m_adapters.remove(path);
        chooseAdapter();
        emit adapterChanged();
    }
    // remove() returns the number of entries removed, so a device that was not known causes no
    // signal.
    if (interfaces.contains(kDevice) && m_devices.remove(path))
        emit devicesChanged();
}

void BluezClient::onPropertiesChanged(const QDBusMessage &signal)
{
    if (!m_available || signal.arguments().size() < 2)
        return;
    const QString interface = signal.arguments().at(0).toString();
    const QVariantMap changed = toMap(signal.arguments().at(1));
    const QString path = signal.path();
    // Adapters that are not the chosen one are updated without a signal, so their values are
    // current if chooseAdapter() switches to one of them.
    if (interface == kAdapter && m_adapters.contains(path)) {
        m_adapters[path].insert(changed);
        if (path == m_adapterPath) {
            applyAdapter({});
            emit adapterChanged();
        }
    } else if (interface == kDevice && m_devices.contains(path)) {
        BluetoothDevice &device = m_devices[path];
        applyDevice(device, changed);
        // A device out of range loses its signal strength.
        if (signal.arguments().size() > 2
            && signal.arguments().at(2).toStringList().contains(QLatin1StringView("RSSI")))
            device.rssi.reset();
        emit devicesChanged();
    }
}

// Lists the chosen adapter's devices, and none without an adapter. The map supplies them in path
// order and the sort is stable, so devices of equal name keep their order from one call to the
// next.
QList<BluetoothDevice> BluezClient::devices() const
{
    QList<BluetoothDevice> list;
    for (const BluetoothDevice &device : m_devices) {
        if (!m_adapterPath.isEmpty() && device.adapter == m_adapterPath)
            list << device;
    }
    std::stable_sort(list.begin(), list.end(), [](const BluetoothDevice &a, const BluetoothDevice &b) {
        return a.name.localeAwareCompare(b.name) < 0;
    });
    return list;
}

// Unlike devices(), this also finds devices of other adapters. The result is a copy that later
// signals do not change.
std::optional<BluetoothDevice> BluezClient::device(const QString &path) const
{
    const auto it = m_devices.constFind(path);
    if (it == m_devices.cend())
        return std::nullopt;
    return *it;
}

// Searches across adapters, ignoring letter case. If two adapters know the same address, the
// device with the lower path is returned.
std::optional<BluetoothDevice> BluezClient::deviceByAddress(const QString &address) const
{
    for (const BluetoothDevice &device : m_devices) {
        if (device.address.compare(address, Qt::CaseInsensitive) == 0)
            return device;
    }
    return std::nullopt;
}

QDBusMessage BluezClient::adapterCall(const QString &method) const
{
    return QDBusMessage::createMethodCall(kService, m_adapterPath, kAdapter, method);
}

void BluezClient::setPowered(bool on)
{
    if (!m_available || m_adapterPath.isEmpty())
        return;
    QDBusMessage set = QDBusMessage::createMethodCall(kService, m_adapterPath, kProperties, QStringLiteral("Set"));
    // Properties.Set takes a variant as its third argument; a bare bool would go out with the
    // wrong signature. m_powered stays as it is until BlueZ reports the change.
    set << kAdapter << QStringLiteral("Powered") << QVariant::fromValue(QDBusVariant(on));
    call(set, [this, on](const QDBusMessage &reply) {
        if (reply.type() != QDBusMessage::ReplyMessage)
            reportFailure(on ? tr("켜기 실패") : tr("끄기 실패"), reply);
    });
}

void BluezClient::startDiscovery()
{
    if (!m_available || m_adapterPath.isEmpty())
        return;
    call(adapterCall(QStringLiteral("StartDiscovery")), [this](const QDBusMessage &reply) {
        if (reply.type() != QDBusMessage::ReplyMessage) {
            reportFailure(tr("검색 실패"), reply);
            return;
        }
        // Started once BlueZ has accepted, so a slow start uses up none of the limit and a refused
        // one sets no timer.
        m_discoveryLimit.start(m_discoveryMs);
    });
}

void BluezClient::stopDiscovery()
{
    // Also the slot of the limit itself. Stopping the timer first keeps a manual stop from being
    // followed by a second StopDiscovery.
    m_discoveryLimit.stop();
    if (!m_available || m_adapterPath.isEmpty())
        return;
    call(adapterCall(QStringLiteral("StopDiscovery")), [this](const QDBusMessage &reply) {
        if (reply.type() != QDBusMessage::ReplyMessage)
            reportFailure(tr("검색 중지 실패"), reply);
    });
}

// Returns without pairingFinished when the service is unavailable or the device is unknown.
void BluezClient::pair(const QString &devicePath)
{
    if (!m_available || !m_devices.contains(devicePath))
        return;
    const QDBusMessage request = QDBusMessage::createMethodCall(kService, devicePath, kDevice, QStringLiteral("Pair"));
    call(request, [this, devicePath](const QDBusMessage &reply) {
        // Whatever the reply says, this pairing is over and nobody waits for the code any longer.
        // A request that belongs to another device is left open.
        if (m_agent->pending() && m_agent->pending()->devicePath == devicePath) {
            m_agent->forget();
            emit m_agent->cancelled();
        }
        if (reply.type() != QDBusMessage::ReplyMessage) {
            emit pairingFinished(devicePath, false, dbusbus::errorText(reply));
            return;
        }
        // A paired device may connect and send without asking each time.
        setTrusted(devicePath, true);
        // Does not wait for the trust call: success here means paired, and a failure to set
        // Trusted is reported separately through callFailed.
        emit pairingFinished(devicePath, true, QString());
    }, kPairTimeoutMs);
}

void BluezClient::setTrusted(const QString &devicePath, bool trusted)
{
    if (!m_available)
        return;
    QDBusMessage set = QDBusMessage::createMethodCall(kService, devicePath, kProperties, QStringLiteral("Set"));
    set << kDevice << QStringLiteral("Trusted") << QVariant::fromValue(QDBusVariant(trusted));
    call(set, [this](const QDBusMessage &reply) {
        if (reply.type() != QDBusMessage::ReplyMessage)
            reportFailure(tr("신뢰 설정 실패"), reply);
    });
}

void BluezClient::removeDevice(const QString &devicePath)
{
    if (!m_available || m_adapterPath.isEmpty())
        return;
    // RemoveDevice is a method of the adapter and takes the device's path as its argument. The
    // entry leaves m_devices when InterfacesRemoved arrives, not here.
    QDBusMessage remove = adapterCall(QStringLiteral("RemoveDevice"));
    remove << QVariant::fromValue(QDBusObjectPath(devicePath));
    call(remove, [this](const QDBusMessage &reply) {
        if (reply.type() != QDBusMessage::ReplyMessage)
            reportFailure(tr("삭제 실패"), reply);
    });
}

void BluezClient::connectDevice(const QString &devicePath)
{
    if (!m_available || !m_devices.contains(devicePath))
        return;
    // Success is not announced here; it arrives as a change of the Connected property. Connecting
    // gets the 90-second limit of pairing instead of the default one.
    const QDBusMessage request = QDBusMessage::createMethodCall(kService, devicePath, kDevice, QStringLiteral("Connect"));
    call(request, [this](const QDBusMessage &reply) {
        if (reply.type() != QDBusMessage::ReplyMessage)
            reportFailure(tr("연결 실패"), reply);
    }, kPairTimeoutMs);
}

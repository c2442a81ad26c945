/*
 * Answers obexd's question of where a pushed file may go, then follows the transfer to its end. A
 * question enters through ObexAgent into authorize(), waits in m_authorizing under a token while
 * two property lookups run, and reaches decide(), which refuses it, parks it in m_offered for the
 * host, or has it measured here. Accepted pushes live in m_active, where D-Bus signals lead them
 * to finish() or fail(). start() has to come first; its timer then reopens a lost bus connection.
 * m_generation ties an asynchronous reply to the connection it was asked on.
 */
#include "obexreceiver.h"

#include "dbusbus.h"
#include "receivedfile.h"

#include <QDBusArgument>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QTimer>

namespace {

const QString kService = QStringLiteral("org.bluez.obex");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString kTransfer = QStringLiteral("org.bluez.obex.Transfer1");
const QString kSession = QStringLiteral("org.bluez.obex.Session1");
const QString kRejected = QStringLiteral("org.bluez.obex.Error.Rejected");
const QString kCanceled = QStringLiteral("org.bluez.obex.Error.Canceled");
// A lost connection is dropped on one tick and reopened on the next, so recovery takes about one
// second at best.
constexpr int kBusCheckMs = 500;

// A map nested in a D-Bus message arrives still marshalled as a QDBusArgument, and toMap() alone
// would give an empty map for it. The second return serves values that are already plain maps.
QVariantMap toMap(const QVariant &value)
{
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

} // namespace

// Failed leaves the switch and shares the last return with any value outside the enum.
QString ObexPush::stateText() const
{
    switch (state) {
    case Waiting:
        return tr("대기 중");
    case Receiving:
        return tr("받는 중");
    case Finished:
        return tr("완료");
    case Failed:
        break;
    }
    return tr("실패");
}

// obexd's agent (org.bluez.obex.Agent1): answers AuthorizePush later, when the
// receiver has looked at the transfer.
class ObexAgent : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.bluez.obex.Agent1")

public:
    explicit ObexAgent(ObexReceiver *receiver)
        : QObject(receiver)
        , m_receiver(receiver)
    {
    }

public Q_SLOTS:
    Q_SCRIPTABLE QString AuthorizePush(const QDBusObjectPath &)
    {
        // Without the delayed reply Qt would send the empty return value as the file path as soon
        // as this slot returns. message() is valid only during the call, so a copy goes to the
        // receiver and the answer is built from that copy later.
        setDelayedReply(true);
        m_receiver->authorize(message());
        return {};
    }
    Q_SCRIPTABLE void Cancel()
    {
        // The sender is compared by its unique bus name, so another program on the session bus
        // cannot end a push by calling Cancel.
        if (message().service() == m_receiver->m_obexOwner)
            m_receiver->agentCancelled();
    }
    // Nothing is cleaned up here: pushes end when the service's owner changes, which setObexd()
    // handles.
    Q_SCRIPTABLE void Release() {}

private:
    ObexReceiver *m_receiver;
};

ObexReceiver::ObexReceiver(QObject *parent)
    : QObject(parent)
    , m_bus(QString())
{
    qRegisterMetaType<ObexPush>();
    m_agent = new ObexAgent(this);
}

ObexReceiver::~ObexReceiver()
{
    // Nothing half-written stays on the stick.
    for (Active &active : m_active)
        receivedfile::removeTemporary(active.temporaryPath);
    dropBus();
}

void ObexReceiver::start()
{
    if (!m_busCheck) {
        m_busCheck = new QTimer(this);
        m_busCheck->setInterval(kBusCheckMs);
        connect(m_busCheck, &QTimer::timeout, this, &ObexReceiver::checkBus);
        m_busCheck->start();
    }
    // The first attempt is made at once; if it fails, the timer keeps trying.
    connectBus();
}

// Expects that no connection is held, because it overwrites m_connectionName and m_watcher. An
// empty m_connectionName afterwards means that there is no bus, and checkBus() relies on that.
void ObexReceiver::connectBus()
{
    static QAtomicInt counter;
    // Qt hands back the existing connection when a name is used twice, so each attempt gets a new
    // one: "filehub-obex-0", then "filehub-obex-1". The counter is static, which keeps the names
    // of several receivers apart as well.
    m_connectionName = QStringLiteral("filehub-obex-%1").arg(counter.fetchAndAddRelaxed(1));
    m_bus = dbusbus::connect(QDBusConnection::SessionBus, m_connectionName);
    if (!m_bus.isConnected()) {
        // Qt keeps a failed connection under its name too, so the name is released before the next
        // attempt takes another.
        QDBusConnection::disconnectFromBus(m_connectionName);
        m_bus = QDBusConnection(QString());
        m_connectionName.clear();
        return;
    }
    m_bus.registerObject(QLatin1StringView(kAgentPath), m_agent, QDBusConnection::ExportScriptableSlots);
    // The watch is set up before findObexd() asks for the present owner. In the other order, an
    // obexd starting between the two would be missed.
    m_watcher = new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &owner) { setObexd(owner); });
    // The empty path matches every object of the service, since transfer paths are not known
    // beforehand. onTransferProperties() sorts out the ones that belong to a push.
    m_bus.connect(kService, QString(), kProperties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(onTransferProperties(QDBusMessage)));
    m_bus.connect(kService, QString(), kObjectManager, QStringLiteral("InterfacesRemoved"), this,
                  SLOT(onInterfacesRemoved(QDBusMessage)));
    findObexd();
}

// Leaves m_obexOwner and the pushes alone; checkBus() follows up with setObexd() to end them. Does
// no harm when there is no connection.
void ObexReceiver::dropBus()
{
    // Replies still under way now carry an old number, and their handlers ignore them.
    ++m_generation;
    delete m_watcher;
    m_watcher = nullptr;
    if (!m_connectionName.isEmpty()) {
        m_bus.unregisterObject(QLatin1StringView(kAgentPath));
        // Our own reference is let go first, because Qt closes the connection only when no
        // QDBusConnection object refers to it any more.
        m_bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(m_connectionName);
        m_connectionName.clear();
    }
}

void ObexReceiver::checkBus()
{
    if (m_connectionName.isEmpty()) {
        connectBus();
    } else if (!m_bus.isConnected()) {
        // The bus goes first, so that lookups under way are already void when setObexd() fails the
        // pushes. The error replies sent from there reach nobody, but the host still hears that
        // each push ended.
        dropBus();
        setObexd(QString());
    }
}

// Asks the bus daemon who owns the service now; the watcher reports only later changes.
// GetNameOwner answers with an error when nobody owns the name, and that becomes an empty owner,
// meaning not available.
void ObexReceiver::findObexd()
{
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("GetNameOwner"));
    ask << kService;
    const quint64 generation = m_generation;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, dbusbus::kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        const QDBusMessage reply = watcher->reply();
        setObexd(reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                     ? reply.arguments().at(0).toString()
                     : QString());
    });
}

// Takes the unique name of the obexd now running, or an empty string for none. It is reached from
// the lookup, from the watcher and from a lost bus, so the same owner may be reported twice, and
// the early return keeps the agent from being registered again.
void ObexReceiver::setObexd(const QString &owner)
{
    if (owner == m_obexOwner && m_available == !owner.isEmpty())
        return;
    // Pushes belong to the process that asked. If obexd restarts and the owner goes from ":1.5" to
    // ":1.9", the old transfers are gone even though the service is there again.
    if (!m_obexOwner.isEmpty())
        failAll(tr("obexd 없음"));
    m_obexOwner = owner;
    m_available = !owner.isEmpty();
    if (m_available)
        registerAgent();
    emit availabilityChanged(m_available);
}

// Runs for each new owner, as a restarted obexd knows nothing of an earlier registration.
void ObexReceiver::registerAgent()
{
    QDBusMessage registration = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/bluez/obex"),
                                                               QStringLiteral("org.bluez.obex.AgentManager1"),
                                                               QStringLiteral("RegisterAgent"));
    registration << QVariant::fromValue(QDBusObjectPath(QLatin1StringView(kAgentPath)));
    const quint64 generation = m_generation;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(registration, dbusbus::kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (generation == m_generation && reply.type() != QDBusMessage::ReplyMessage)
            qWarning("obexd refused the receiving agent: %s", qPrintable(dbusbus::errorText(reply)));
    });
}

// Ends pushes in all three stages: questions still being looked up get an error reply but no
// report, as they have no id yet, while offered and accepted ones are reported as failed.
void ObexReceiver::failAll(const QString &reason)
{
    for (const QDBusMessage &call : std::as_const(m_authorizing))
        m_bus.send(call.createErrorReply(kCanceled, reason));
    m_authorizing.clear();
    const QList<int> offered = m_offered.keys();
    for (int id : offered)
        refuse(m_offered.take(id), reason);
    // The loop runs over a copy of the keys because fail() removes entries from m_active. Each id
    // is looked up afresh, since a slot on pushChanged may have ended another push meanwhile.
    const QList<int> ids = m_active.keys();
    for (int id : ids) {
        auto it = m_active.find(id);
        if (it != m_active.end())
            fail(*it, reason);
    }
}

void ObexReceiver::setReceivingFolder(const QString &folder)
{
    // Applies to pushes decided from now on. Earlier ones keep the folder stored in their own
    // Active.
    m_folder = folder;
}

void ObexReceiver::setTrustedSenders(const QMap<QString, QString> &senders)
{
    // Keys are stored in upper case because decide() converts the sender's address the same way
    // before looking it up; otherwise "aa:bb" and "AA:BB" would count as different devices.
    m_senders.clear();
    for (auto it = senders.cbegin(); it != senders.cend(); ++it)
        m_senders.insert(it.key().toUpper(), it.value());
}

// Reads all properties of one interface without blocking. `done` also runs on an error reply or a
// time-out, so it has to check the reply type. It does not run at all once the bus was dropped;
// the waiting questions are then cleared by failAll().
void ObexReceiver::getAll(const QString &path, const QString &interface,
                          std::function<void(const QDBusMessage &)> done)
{
    QDBusMessage request = QDBusMessage::createMethodCall(m_obexOwner, path, kProperties, QStringLiteral("GetAll"));
    request << interface;
    const quint64 generation = m_generation;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(request, dbusbus::kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation, done] {
        watcher->deleteLater();
        if (generation == m_generation)
            done(watcher->reply());
    });
}

void ObexReceiver::authorize(const QDBusMessage &call)
{
    // SECURITY: only obexd itself asks where a pushed file goes.
    if (m_obexOwner.isEmpty() || call.service() != m_obexOwner) {
        m_bus.send(call.createErrorReply(kRejected, QStringLiteral("not obexd")));
        return;
    }
    const QString transferPath = call.arguments().value(0).value<QDBusObjectPath>().path();
    const int token = m_nextToken++;
    // Stored before the lookup starts, so that agentCancelled() and failAll() can find the
    // question while it is under way. Whoever takes the token out of the map owns the answer,
    // which keeps a question from being answered twice.
    m_authorizing.insert(token, call);
    getAll(transferPath, kTransfer, [this, token](const QDBusMessage &reply) {
        if (!m_authorizing.contains(token))
            return; // cancelled meanwhile
        const QDBusMessage call = m_authorizing.value(token);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            m_authorizing.remove(token);
            m_bus.send(call.createErrorReply(kRejected, QStringLiteral("transfer unknown")));
            return;
        }
        const QVariantMap transfer = toMap(reply.arguments().at(0));
        const QString session = transfer.value(QStringLiteral("Session")).value<QDBusObjectPath>().path();
        // The transfer does not say who sends it; its session does, as Destination. Hence the
        // second lookup.
        getAll(session, kSession, [this, token, transfer](const QDBusMessage &answer) {
            if (!m_authorizing.contains(token))
                return;
            const QDBusMessage call = m_authorizing.take(token);
            QString address;
            // If the session cannot be read, the address stays empty and decide() refuses the push
            // as coming from an unregistered device.
            if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty())
                address = toMap(answer.arguments().at(0)).value(QStringLiteral("Destination")).toString();
            decide(call, transfer, address, token);
        });
    });
}

// Gives the push its id and applies the checks that hold whoever decides about space. Refused
// pushes have an id as well, so that the host can show them with their reason.
void ObexReceiver::decide(const QDBusMessage &call, const QVariantMap &transfer, const QString &senderAddress,
                          int token)
{
    Active active;
    active.push.id = m_nextId++;
    active.call = call;
    active.token = token;
    active.transferPath = call.arguments().value(0).value<QDBusObjectPath>().path();
    active.push.name = receivedfile::safeName(transfer.value(QStringLiteral("Name")).toString());
    // Without a Size entry the size stays -1, which decideOwn() refuses; a plain conversion of the
    // missing value would give 0 and look like an empty file.
    if (transfer.contains(QStringLiteral("Size")))
        active.push.size = transfer.value(QStringLiteral("Size")).toLongLong();
    const QString address = senderAddress.toUpper();
    active.push.sender = m_senders.value(address, senderAddress.isEmpty() ? tr("알 수 없는 기기") : senderAddress);

    // SECURITY: who may send, and where to.
    if (address.isEmpty() || !m_senders.contains(address))
        return refuse(active, tr("등록되지 않은 기기"));
    if (m_folder.isEmpty())
        return refuse(active, tr("받을 위치가 없음"));
    if (!receivedfile::isMountRoot(m_folder))
        return refuse(active, tr("받을 위치가 마운트되어 있지 않음"));
    if (active.push.name.isEmpty())
        return refuse(active, tr("파일 이름 없음"));
    active.folder = m_folder;
    if (!m_hostDecides)
        return decideOwn(active);

    // How much fits is the host's to say: it keeps one ledger for every row.
    const int id = active.push.id;
    // The push has to be in m_offered before the signal goes out, because answer() ignores an id
    // it does not find there.
    m_offered.insert(id, active);
    emit offered(active.push, active.folder);
    report(active.push);
    // The timer is not stopped when an answer comes; it then finds the id gone and does nothing.
    // The limit is read here, so a later setHostAnswerLimit() affects later offers only.
    QTimer::singleShot(m_answerLimitMs, this, [this, id, token] {
        const auto it = m_offered.constFind(id);
        if (it != m_offered.cend() && it->token == token)
            refuse(m_offered.take(id), tr("응답 시간 초과"));
    });
}

void ObexReceiver::decideOwn(Active active)
{
    // SECURITY: only what fits beside what the accepted pushes will still write.
    if (active.push.size < 0)
        return refuse(active, tr("크기를 알 수 없음"));
    // With 800 bytes free and an accepted push of 600 that has written 200, 400 are reserved and
    // 400 remain: a push of 400 is accepted, one of 401 refused. An unreadable free space also
    // refuses.
    const std::optional<qint64> free = receivedfile::freeBytes(active.folder);
    if (!free || *free - reservedOn(active.folder) < active.push.size)
        return refuse(active, tr("공간 부족"));
    accept(active);
}

void ObexReceiver::accept(Active active)
{
    // The stick may have gone while the host was asked.
    if (!receivedfile::isMountRoot(active.folder))
        return refuse(active, tr("받을 위치가 마운트되어 있지 않음"));
    QString error;
    active.temporaryPath = receivedfile::createTemporary(active.folder, &error);
    if (active.temporaryPath.isEmpty())
        return refuse(active, tr("저장 실패: %1").arg(error));
    // The reply carries the path that obexd will write to. From here on the question is closed,
    // and a push can be stopped only through its transfer.
    m_bus.send(active.call.createReply(active.temporaryPath));
    active.call = QDBusMessage();
    active.push.state = ObexPush::Waiting;
    report(active.push);
    m_active.insert(active.push.id, active);
}

// Answers a question that is still open. No temporary file exists at this stage, so there is none
// to remove. `active` is a copy, and callers take it out of m_offered first.
void ObexReceiver::refuse(Active active, const QString &reason)
{
    m_bus.send(active.call.createErrorReply(kRejected, reason));
    active.push.state = ObexPush::Failed;
    active.push.reason = reason;
    report(active.push);
}

void ObexReceiver::setHostDecides(bool hostDecides)
{
    m_hostDecides = hostDecides;
    if (hostDecides)
        return;
    // Nobody will answer the offers still open, so they are decided here instead of running into
    // the answer limit.
    const QList<int> ids = m_offered.keys();
    for (int id : ids)
        decideHere(id);
}

void ObexReceiver::answer(int id, bool accepted, const QString &refusal)
{
    // A late answer finds its push already ended.
    if (!m_offered.contains(id))
        return;
    Active active = m_offered.take(id);
    if (accepted)
        accept(active);
    else
        refuse(active, refusal.isEmpty() ? tr("거부됨") : refusal);
}

void ObexReceiver::decideHere(int id)
{
    if (m_offered.contains(id))
        decideOwn(m_offered.take(id));
}

void ObexReceiver::agentCancelled()
{
    // obexd gave up on the question it asked last, wherever it waits.
    const int asked = m_authorizing.isEmpty() ? 0 : m_authorizing.lastKey();
    int offeredId = 0;
    int offeredToken = 0;
    for (const Active &active : std::as_const(m_offered)) {
        if (active.token > offeredToken) {
            offeredToken = active.token;
            offeredId = active.push.id;
        }
    }
    // Tokens start at 1, so 0 stands for none. With token 5 being looked up and 3 and 4 offered, 5
    // is dropped and its lookup ends unheard; with nothing being looked up, the offer with token 4
    // is failed. No reply is sent, and pushes already accepted are not touched.
    if (asked > offeredToken) {
        m_authorizing.remove(asked);
    } else if (offeredId != 0) {
        Active active = m_offered.take(offeredId);
        active.push.state = ObexPush::Failed;
        active.push.reason = tr("전송 중단");
        report(active.push);
    }
}

// Bytes the accepted pushes on this folder have still to write. What they have written is already
// missing from the free space, so it is not counted again. A push of unknown size (-1) reserves
// nothing.
qint64 ObexReceiver::reservedOn(const QString &folder) const
{
    qint64 reserved = 0;
    for (const Active &active : m_active) {
        if (active.folder == folder)
            reserved += std::max<qint64>(0, active.push.size - active.push.transferred);
    }
    return reserved;
}

void ObexReceiver::onTransferProperties(const QDBusMessage &signal)
{
    if (signal.arguments().size() < 2 || signal.arguments().at(0).toString() != kTransfer)
        return;
    Active *active = nullptr;
    for (Active &candidate : m_active) {
        if (candidate.transferPath == signal.path())
            active = &candidate;
    }
    // Transfers that were never accepted, or that have already ended here, have no entry and are
    // ignored.
    if (!active)
        return;
    // The signal holds only what changed, so each value is taken over just when present and the
    // others keep their last state.
    const QVariantMap changed = toMap(signal.arguments().at(1));
    if (changed.contains(QStringLiteral("Transferred")))
        active->push.transferred = changed.value(QStringLiteral("Transferred")).toLongLong();
    if (changed.contains(QStringLiteral("Size")))
        active->push.size = changed.value(QStringLiteral("Size")).toLongLong();
    const QString status = changed.value(QStringLiteral("Status")).toString();
    // finish() and fail() remove the entry that `active` points to, so each of these branches has
    // to return at once.
    if (status == QLatin1StringView("complete"))
        return finish(*active);
    if (status == QLatin1StringView("error"))
        return fail(*active, tr("전송 실패"));
    // Exactly the announced size is still fine: of 1000 announced bytes, 1001 transferred stop the
    // push. With an unknown size there is nothing to compare against.
    if (active->push.size >= 0 && active->push.transferred > active->push.size) {
        // More than was announced: it would eat space promised to others.
        QDBusMessage stop = QDBusMessage::createMethodCall(m_obexOwner, active->transferPath, kTransfer,
                                                           QStringLiteral("Cancel"));
        m_bus.asyncCall(stop, dbusbus::kCallTimeoutMs);
        return fail(*active, tr("알린 크기보다 큼"));
    }
    if (status == QLatin1StringView("active"))
        active->push.state = ObexPush::Receiving;
    report(active->push);
}

void ObexReceiver::onInterfacesRemoved(const QDBusMessage &signal)
{
    if (signal.arguments().isEmpty())
        return;
    const QString path = signal.arguments().at(0).value<QDBusObjectPath>().path();
    for (Active &active : m_active) {
        // Leaving at once is required: fail() removes the entry from the map this loop runs over.
        // A push that completed earlier is no longer in the map, so removal of its transfer does
        // not turn it into a failure.
        if (active.transferPath == path)
            return fail(active, tr("전송 중단"));
    }
}

void ObexReceiver::finish(Active &active)
{
    QString error;
    const QString saved = receivedfile::moveToName(active.temporaryPath, active.push.name, &error);
    // The temporary file is still there when the move fails; fail() removes it.
    if (saved.isEmpty())
        return fail(active, tr("저장 실패: %1").arg(error));
    active.push.state = ObexPush::Finished;
    active.push.savedPath = saved;
    // The last progress signal may lag behind the end, so the count is set to the full size.
    if (active.push.size >= 0)
        active.push.transferred = active.push.size;
    // `active` refers into m_active and dies with the removal, hence the copy. Removing before
    // reporting lets a slot find the push already ended and its reserved space free.
    const ObexPush push = active.push;
    m_active.remove(push.id);
    report(push);
}

// `active` has to be an entry of m_active and is invalid afterwards. Callers that want obexd to
// stop writing send Cancel themselves beforehand.
void ObexReceiver::fail(Active &active, const QString &reason)
{
    receivedfile::removeTemporary(active.temporaryPath);
    active.push.state = ObexPush::Failed;
    active.push.reason = reason;
    const ObexPush push = active.push;
    m_active.remove(push.id);
    report(push);
}

// An offered push is still an open question and gets an error reply, while an accepted one needs
// its transfer stopped. Ids that have ended or never existed are ignored.
void ObexReceiver::cancel(int id)
{
    if (m_offered.contains(id))
        return refuse(m_offered.take(id), tr("취소됨"));
    auto it = m_active.find(id);
    if (it == m_active.end())
        return;
    // The reply is not awaited: the push ends here whatever obexd answers, and later signals for
    // its transfer find no entry.
    QDBusMessage stop = QDBusMessage::createMethodCall(m_obexOwner, it->transferPath, kTransfer, QStringLiteral("Cancel"));
    if (m_bus.isConnected())
        m_bus.asyncCall(stop, dbusbus::kCallTimeoutMs);
    fail(*it, tr("취소됨"));
}

// Goes by the folder stored with each push, so pushes onto a stick chosen earlier are ended too,
// and those on other sticks go on.
void ObexReceiver::forgetFolder(const QString &folder)
{
    const QList<int> offered = m_offered.keys();
    for (int id : offered) {
        if (m_offered.value(id).folder == folder)
            refuse(m_offered.take(id), tr("받을 위치가 빠졌음"));
    }
    const QList<int> ids = m_active.keys();
    for (int id : ids) {
        auto it = m_active.find(id);
        if (it == m_active.end() || it->folder != folder)
            continue;
        QDBusMessage stop = QDBusMessage::createMethodCall(m_obexOwner, it->transferPath, kTransfer,
                                                           QStringLiteral("Cancel"));
        if (m_bus.isConnected())
            m_bus.asyncCall(stop, dbusbus::kCallTimeoutMs);
        fail(*it, tr("받을 위치가 빠졌음"));
    }
    // Questions still being looked up are not ended here; with the folder cleared, decide()
    // refuses them unless a new one is set first.
    if (m_folder == folder)
        m_folder.clear();
}

void ObexReceiver::report(const ObexPush &push)
{
    emit pushChanged(push);
}

#include "obexreceiver.moc"

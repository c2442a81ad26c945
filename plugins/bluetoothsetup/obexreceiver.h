// Receiving files pushed by phones (OBEX Object Push) through obexd on the session
// bus, onto the receiving stick. filehub registers obexd's agent and decides each push
// itself:
//   SECURITY: a push is accepted only from a device that is paired and trusted, only
//   when a receiving stick is chosen and mounted, and only when its announced size fits
//   the stick's free space less what the pushes already accepted will still write.
// obexd writes into a fresh temporary name in the receiving folder; the file takes its
// own name (never replacing one: "name (2).ext") when the transfer completes, and the
// temporary file is removed when it fails or is cancelled.
//
// When the host decides (setHostDecides), a push that passed the checks of sender and
// stick is offered (offered) instead of being measured against the receiver's own
// free-space ledger; obexd's question stays open until answer() comes, and is refused
// when no answer comes within the answer limit (obexd itself gives up after 60 s).
//
// The engine is Qt Core and D-Bus only and does its file work on the thread it lives
// on; each push is reported as an ObexPush, which a row of a list can show as it is.
#pragma once

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMap>
#include <QObject>

#include <functional>

class QDBusServiceWatcher;
class QTimer;

struct ObexPush
{
    enum State { Waiting, Receiving, Finished, Failed };

    int id = 0;
    QString name;        // the file's name as the sender announced it (made safe)
    QString sender;      // the sending device's name or address
    qint64 size = -1;    // announced size, -1 when none was announced
    qint64 transferred = 0;
    State state = Waiting;
    QString reason;      // why it failed or was refused, in words
    QString savedPath;   // where the finished file is

    bool isActive() const { return state == Waiting || state == Receiving; }
    // "대기 중", "받는 중", "완료", "실패" (translated).
    QString stateText() const;

    Q_DECLARE_TR_FUNCTIONS(ObexPush)
};
Q_DECLARE_METATYPE(ObexPush)

class ObexReceiver : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kAgentPath = "/filehub/bluetooth/obexagent";
    // How long an offered push waits for the host: obexd's own 60 s less a margin, so
    // that obexd hears the refusal rather than a time-out.
    static constexpr int kHostAnswerLimitMs = 50 * 1000;

    explicit ObexReceiver(QObject *parent = nullptr);
    ~ObexReceiver() override;

public Q_SLOTS:
    // Connects to the session bus and registers the agent whenever obexd is there.
    void start();
    // The stick files are received onto; empty receives nothing.
    void setReceivingFolder(const QString &folder);
    // The devices that may send: address -> name (paired and trusted ones only).
    void setTrustedSenders(const QMap<QString, QString> &senders);
    // Cancels a push that is waiting or receiving; its file is removed.
    void cancel(int id);
    // The stick at `folder` is gone: its pushes are cancelled.
    void forgetFolder(const QString &folder);

    // true: pushes that pass the checks are offered to the host, which answers them;
    // false: the receiver decides by itself again (also for those still offered).
    void setHostDecides(bool hostDecides);
    // The host's answer to an offered push: accepted, it is written as any other;
    // refused, obexd hears `refusal`.
    void answer(int id, bool accepted, const QString &refusal);
    // An offered push that nobody will answer: the receiver decides it by itself.
    void decideHere(int id);
    void setHostAnswerLimit(int ms) { m_answerLimitMs = ms; }

Q_SIGNALS:
    void availabilityChanged(bool available);
    void pushChanged(const ObexPush &push);
    // A push waits for the host's answer; `folder` is where it would land.
    void offered(const ObexPush &push, const QString &folder);

private Q_SLOTS:
    void onTransferProperties(const QDBusMessage &signal);
    void onInterfacesRemoved(const QDBusMessage &signal);

private:
    friend class ObexAgent;

    struct Active
    {
        ObexPush push;
        QString transferPath;
        QString temporaryPath;
        QString folder;
        QDBusMessage call; // obexd's question, while it waits for the host
        int token = 0;     // the order obexd asked in
    };

    void connectBus();
    void dropBus();
    void checkBus();
    void findObexd();
    void setObexd(const QString &owner);
    void registerAgent();
    void failAll(const QString &reason);

    // The agent's calls.
    void authorize(const QDBusMessage &call);
    void decide(const QDBusMessage &call, const QVariantMap &transfer, const QString &senderAddress, int token);
    // Measures the push against the stick's free space less what is reserved, and
    // accepts or refuses it.
    void decideOwn(Active active);
    // Gives obexd a fresh temporary file on the push's stick; refuses when it cannot.
    void accept(Active active);
    void refuse(Active active, const QString &reason);
    void agentCancelled();

    void finish(Active &active);
    void fail(Active &active, const QString &reason);
    void report(const ObexPush &push);
    qint64 reservedOn(const QString &folder) const;
    void getAll(const QString &path, const QString &interface,
                std::function<void(const QDBusMessage &)> done);

    QString m_connectionName;
    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher = nullptr;
    QTimer *m_busCheck = nullptr;
    QObject *m_agent = nullptr;
    QString m_obexOwner;
    bool m_available = false;
    quint64 m_generation = 0;

    QString m_folder;
    QMap<QString, QString> m_senders; // upper-case address -> name
    int m_nextId = 1;
    QMap<int, Active> m_active;
    int m_nextToken = 1;
    QMap<int, QDBusMessage> m_authorizing; // calls not answered yet, by token
    bool m_hostDecides = false;
    int m_answerLimitMs = kHostAnswerLimitMs;
    QMap<int, Active> m_offered;           // waiting for the host, by id
};

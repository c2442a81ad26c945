// wpa_supplicant's control interface for one network interface, through wpa_ctrl:
// requests one at a time on a thread of their own, events through a second,
// attached connection. Nothing of what is sent is logged.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>


namespace wpa {

class ControlWorker;

struct Reply
{
    bool delivered = false; // false: the request did not reach wpa_supplicant or got no answer
    QByteArray text;        // the reply, its line end removed

    bool ok() const { return delivered && text == "OK"; }
    bool failed() const { return !delivered || text.startsWith("FAIL") || text == "UNKNOWN COMMAND"; }
};

class Control : public QObject
{
    Q_OBJECT
public:
    explicit Control(QObject *parent = nullptr);
    ~Control() override;

    // The control directory: $WPA_CTRL_DIR, else /run/wpa_supplicant.
    static QString controlDirectory();
    // The socket of `interface` in the control directory.
    static QString socketPath(const QString &interface);

    // Opens the request and event connections to the socket at `path`; opened()
    // tells how it went. Closes any earlier connection first.
    void open(const QString &path);
    void close();
    bool isOpen() const { return state == State::Open; }
    bool isOpening() const { return state == State::Opening; }

    // Sends `request`; `done` runs on this object's thread with the reply, unless the
    // connection is closed first.
    void request(const QByteArray &request, std::function<void(const Reply &)> done = {});

signals:
    void opened(bool ok, const QString &error);
    // An event from wpa_supplicant, without its priority prefix.
    void event(const QByteArray &event);
    // The connection broke: wpa_supplicant stopped or its socket went away.
    void lost(const QString &error);

private:
    enum class State { Closed, Opening, Open };
    struct Connection;
    void connectWorker(ControlWorker *worker);
    void onReply(quint64 id, bool delivered, const QByteArray &text);

    std::unique_ptr<Connection> connection;
    std::vector<std::unique_ptr<Connection>> retired; // closed, their last request not yet answered
    State state = State::Closed;
    quint64 generation = 0; // replies of an earlier connection are dropped
    quint64 nextId = 0;
    QHash<quint64, std::function<void(const Reply &)>> pending;
};

} // namespace wpa

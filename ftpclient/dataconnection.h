// One data connection of a listing or transfer: active (we listen, PORT) or passive
// (PASV, we connect). Closes what it opened when it goes out of scope.
#pragma once

#include <QByteArray>

#include <atomic>

namespace oruftp {

// Last local data port; raised by one before every active data connection (first 10000).
extern std::atomic<int> data_port;

class Session;

class DataChannel {
public:
    explicit DataChannel(Session &session) : m_session(session) {}
    ~DataChannel();
    DataChannel(const DataChannel &) = delete;
    DataChannel &operator=(const DataChannel &) = delete;

    // Before the transfer command: listen and send PORT, or passive: EPSV (PASV where
    // EPSV is refused) and connect. A passive connection that cannot be made falls back
    // to an active one while the control connection stands. Prints what failed and
    // returns false; the command then ends.
    bool prepare(bool passive);
    // Waits for the server's connection (active mode) also end when wakeFd is readable.
    void setWakeFd(int fd) { m_wakeFd = fd; }
    // After the server's preliminary reply: the data connection itself (active: accepted
    // from the server, within the accept time limit). Non-blocking.
    bool establish();

    int fd() const { return m_data; }
    int listenFd() const { return m_listen; }
    void close();

private:
    bool prepareActive();
    bool preparePassive();

    bool connectPassive(quint16 port);

    Session &m_session;
    int m_wakeFd = -1;
    int m_listen = -1;
    int m_data = -1;
};

// The six numbers of a 227 reply: h1,h2,h3,h4,p1,p2. False when there are none.
bool parsePasvReply(QByteArrayView text, quint32 &hostOrder, quint16 &port);
// The port of a 229 reply: "(|||port|)" (any delimiter). False when there is none.
bool parseEpsvReply(QByteArrayView text, quint16 &port);

} // namespace oruftp

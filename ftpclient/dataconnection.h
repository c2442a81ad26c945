// One data connection of a listing or transfer: active (we listen, PORT) or passive
// (PASV, we connect). Closes what it opened when it goes out of scope.
#pragma once

#include <QByteArray>

#include <atomic>

namespace oruftp {

// Last local data port; raised by one before every active data connection (first 10000).
extern std::atomic<int> data_port;

class DataChannel {
public:
    explicit DataChannel(int controlSock) : m_control(controlSock) {}
    ~DataChannel();
    DataChannel(const DataChannel &) = delete;
    DataChannel &operator=(const DataChannel &) = delete;

    // Before the transfer command: listen and send PORT, or send PASV and connect.
    // Prints what failed and returns false; the command then ends.
    bool prepare(bool passive);
    // After the server's preliminary reply: the data connection itself (active: accepted
    // from the server, within the accept time limit). Non-blocking.
    bool establish();

    int fd() const { return m_data; }
    int listenFd() const { return m_listen; }
    void close();

private:
    bool prepareActive();
    bool preparePassive();

    int m_control;
    int m_listen = -1;
    int m_data = -1;
};

// The six numbers of a 227 reply: h1,h2,h3,h4,p1,p2. False when there are none.
bool parsePasvReply(QByteArrayView text, quint32 &hostOrder, quint16 &port);

} // namespace oruftp

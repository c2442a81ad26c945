// Address and port of a server, as texts.
#pragma once

#include <QByteArray>

namespace oruftp {

class Client_ServerManager {
public:
    Client_ServerManager() = default;
    Client_ServerManager(const QByteArray &ip, const QByteArray &port) : m_ip(ip), m_port(port) {}

    void set_ip(const QByteArray &ip) { m_ip = ip; }
    void set_port(const QByteArray &port) { m_port = port; }
    QByteArray ip() const { return m_ip; }
    QByteArray port() const { return m_port; }

private:
    QByteArray m_ip;
    QByteArray m_port;
};

} // namespace oruftp

#pragma once

#include <QByteArray>

namespace oruftp {

class Session;

class Connecter {
public:
    // A TCP connection to address (dotted IPv4) and the decimal port, within the connect
    // time limit. Returns the socket, or -1 after printing "socket() error" or
    // "connect() error" (the session's lastError() holds the reason).
    static int serverconnecter(Session &session, const QByteArray &address, const QByteArray &port);
};

} // namespace oruftp

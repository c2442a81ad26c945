// The operator console: sixteen command words typed on the server's terminal.
#pragma once

#include "servercore.h"

#include <string>
#include <string_view>

namespace oruftpd {

class ServerManager {
public:
    explicit ServerManager(ServerCore &core) : s(core) {}

    void Server_cmd(std::string_view line);

    void docmd_help(const std::string &arg, bool hasArg);
    void docmd_quit();
    void docmd_init();
    void docmd_list();
    void docmd_who(const std::string &arg, bool hasArg);
    void docmd_kill(const std::string &arg, bool hasArg);
    void docmd_stop(const std::string &arg, bool hasArg);
    void docmd_reg();

private:
    void endAll(Reply reply);
    int sessionNumber(const std::string &arg) const;   // index, or -1
    ServerCore &s;
};

} // namespace oruftpd

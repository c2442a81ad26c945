// oruftpd: runs the FTP server engine the way the FTP connection plug-in's server
// thread does (prepare once, passes until stopped), with the log on standard output.
#include "ftpserver.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::atomic<bool> g_running{true};
oruftpd::FtpServer *g_server = nullptr;

void onStopSignal(int)
{
    g_running.store(false);
    if (g_server)
        g_server->wake();
}

void usage()
{
    std::fputs("usage: oruftpd [--config-dir DIR] [--console]\n", stderr);
}

void printLog(oruftpd::FtpServer &server)
{
    for (const std::string &line : server.log().drain()) {
        std::fputs(line.c_str(), stdout);
        if (!line.empty() && line.back() != '\n')
            std::fputc('\n', stdout);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    std::string configDir = oruftpd::defaultConfigDir();
    bool console = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--config-dir") == 0 && i + 1 < argc) {
            configDir = argv[++i];
        } else if (std::strcmp(argv[i], "--console") == 0) {
            console = true;
        } else {
            usage();
            return 2;
        }
    }

    oruftpd::FtpServer server(configDir);
    server.setConsoleFd(console ? 0 : oruftpd::FtpServer::kConsoleAuto);
    g_server = &server;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);   // no SA_RESTART: the wait returns at once
    sigaction(SIGTERM, &sa, nullptr);

    const int prepared = server.Pre_Run();
    if (prepared != 0) {
        std::fprintf(stderr, "oruftpd: preparation failed (%d): %s\n", prepared, server.startError().c_str());
        return 1;
    }
    server.log().drain();   // what a log view shows; the output had it already
    std::printf("oruftpd: listening on port %u\n", server.listeningPort());
    std::fflush(stdout);

    int result = 0;
    while (result != -2) {
        result = server.Run(g_running);
        printLog(server);
    }
    g_server = nullptr;
    return 0;
}

#include "clientmanager.h"

#include "client_handler.h"
#include "ftpclient.h"
#include "ftpcommand.h"
#include "trace.h"

namespace oruftp {

const char *const CLIENT_PROMPT = "*ORU_ftp> ";

std::atomic<int> ClientManager::s_cli_state{0};
std::atomic<char> ClientManager::s_DaemonMode{0};
std::atomic<int> ClientManager::s_sock{-1};

void ClientManager::out_prompt()
{
    tprint("%s", CLIENT_PROMPT);
    tflush();
}

int ClientManager::Client_cmd(int sock, const QByteArray &line, QRecursiveMutex &mutex, Console *console)
{
    if (line.size() < 2)
        return -1;
    const QByteArray localDir = FtpClient::LocalDir();
    const qsizetype blank = line.indexOf(' ');
    const QByteArray word = (blank < 0 ? line : line.left(blank)).toLower();
    const QByteArray arg = blank < 0 ? QByteArray() : line.mid(blank + 1);

    Handler handler(console);
    switch (FtpCommand::consoleIndex(word)) {
    case FtpCommand::Dir:
        return handler.do_dir(sock, mutex);
    case FtpCommand::Mkdir:
        return handler.do_mkdir(sock, arg, mutex);
    case FtpCommand::Put:
        return handler.do_put(sock, arg, localDir, mutex);
    case FtpCommand::Pwd:
        return handler.do_pwd(sock, mutex);
    case FtpCommand::Ascii:
        return handler.do_ascii(sock, mutex);
    case FtpCommand::Quit:
    case FtpCommand::Bye:
        return handler.do_quit(sock, mutex);
    case FtpCommand::Get:
        return handler.do_get(sock, arg, localDir, mutex);
    case FtpCommand::Help:
        handler.do_help();
        return 0;
    case FtpCommand::Cd:
        return handler.do_cd(sock, arg, mutex);
    case FtpCommand::Rename:
        return handler.do_rename(sock, mutex);
    case FtpCommand::Ls:
        handler.do_ls(sock, int(line.size()));
        return 0;
    case FtpCommand::Rmdir:
        return handler.do_rmdir(sock, arg, mutex);
    case FtpCommand::Delete:
        return handler.do_delete(sock, arg, mutex);
    case FtpCommand::Passive:
        FtpClient::SetPassive(!FtpClient::Passive());
        tprint("Passive mode %s.\n", FtpClient::Passive() ? "on" : "off");
        return 0;
    case FtpCommand::Mdir:
    case FtpCommand::Send:
    case FtpCommand::Mget:
    case FtpCommand::Account:
    case FtpCommand::Append:
    case FtpCommand::Exit:
    case FtpCommand::Mls:
    case FtpCommand::Binary:
    case FtpCommand::Mput:
    case FtpCommand::Recv:
    case FtpCommand::Reget:
        return 0;
    default:
        tprint("default command\n");
        return 0;
    }
}

} // namespace oruftp

/*
 * Turns one console line into one call on a Handler built for that line. The line is split at its
 * first blank, and the index of its lower-cased first word picks the case. The socket overload
 * works on the default session under the caller's mutex and hands over to the session overload,
 * which takes socket, mutex and local directory from the session itself. A command's result is
 * passed back unchanged where its handler gives one.
 */
#include "clientmanager.h"

#include "client_handler.h"
#include "ftpclient.h"
#include "ftpcommand.h"
#include "session.h"

#include <QMutexLocker>

namespace oruftp {

const char *const CLIENT_PROMPT = "*ORU_ftp> ";

void ClientManager::out_prompt(Session &session)
{
    session.print("%s", CLIENT_PROMPT);
    // The prompt has no line end, so it is flushed explicitly.
    session.flush();
}

int ClientManager::Client_cmd(int sock, const QByteArray &line, QRecursiveMutex &mutex, Console *console)
{
    QMutexLocker lock(&mutex);
    Session &session = FtpClient::defaultSession();
    // A line shorter than 2 characters skips this check and gets -1 below, so an empty line prints
    // no message.
    if (!session.owns(sock) && line.size() >= 2) {
        session.print("Not connected.\n");
        return FtpClient::SessionOver;
    }
    return Client_cmd(session, line, console);
}

int ClientManager::Client_cmd(Session &session, const QByteArray &line, Console *console)
{
    if (line.size() < 2)
        return -1;
    const QByteArray localDir = session.localDir();
    const int sock = session.socket();
    QRecursiveMutex &mutex = session.mutex();
    const qsizetype blank = line.indexOf(' ');
    // "GET My File.txt" gives the word "get" and the argument "My File.txt": case and later blanks
    // survive in the argument.
    const QByteArray word = (blank < 0 ? line : line.left(blank)).toLower();
    const QByteArray arg = blank < 0 ? QByteArray() : line.mid(blank + 1);

    Handler handler(session, console);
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
        return handler.do_rename(sock, mutex, arg);
    case FtpCommand::Ls:
        handler.do_ls(sock, int(line.size()));
        return 0;
    case FtpCommand::Rmdir:
        return handler.do_rmdir(sock, arg, mutex);
    case FtpCommand::Delete:
        return handler.do_delete(sock, arg, mutex);
    case FtpCommand::Passive:
        session.setPassive(!session.passive());
        session.print("Passive mode %s.\n", session.passive() ? "on" : "off");
        return 0;
    // These words are known but do nothing; unlike unknown ones they print nothing.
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
        session.print("default command\n");
        return 0;
    }
}

} // namespace oruftp

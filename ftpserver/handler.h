// Routing of command lines and the handlers of the control-connection commands.
#pragma once

#include "commandline.h"
#include "servercore.h"
#include "transfer.h"

#include <string>
#include <sys/stat.h>

namespace oruftpd {

class Handler {
public:
    explicit Handler(ServerCore &core) : s(core) {}

    // Reads what the session's control socket holds and serves every complete line.
    void listen_loop(int index);
    // Serves one command line; false when the session ended.
    bool route(int index, const CommandLine &line);
    // QUIT's work: the bye file, "221 Bye." and the end of the session.
    void finishQuit(int index);
    // A PASS whose check runs: logs in, or answers a failure once its delay is over.
    void passChecked(int index, UserManager &u);

private:
    using Fn = void (Handler::*)(int, UserManager &, const std::string &, bool);
    struct Entry {
        Cmd cmd;
        const char *log;   // written to the log before the handler; nullptr: none
        Fn run;
    };
    static const Entry kTable[];

    void unknown(int index, UserManager &u, const std::string &line);

    void do_user(int index, UserManager &u, std::string name);
    void do_pass(int index, UserManager &u, const std::string &password);
    void completeLogin(int index, UserManager &u);
    std::string homeFor(bool anonymous) const;

    void do_syst(int, UserManager &, const std::string &, bool);
    void do_quit(int, UserManager &, const std::string &, bool);
    void do_type(int, UserManager &, const std::string &, bool);
    void do_port(int, UserManager &, const std::string &, bool);
    void do_list(int, UserManager &, const std::string &, bool);
    void do_nlst(int, UserManager &, const std::string &, bool);
    void do_chdir(int, UserManager &, const std::string &, bool);
    void do_cdup(int, UserManager &, const std::string &, bool);
    void do_pwd(int, UserManager &, const std::string &, bool);
    void do_retr(int, UserManager &, const std::string &, bool);
    void do_stor(int, UserManager &, const std::string &, bool);
    void do_appe(int, UserManager &, const std::string &, bool);
    void do_rest(int, UserManager &, const std::string &, bool);
    void do_size(int, UserManager &, const std::string &, bool);
    void do_mdtm(int, UserManager &, const std::string &, bool);
    void do_noop(int, UserManager &, const std::string &, bool);
    void do_pasv(int, UserManager &, const std::string &, bool);
    void do_abor(int, UserManager &, const std::string &, bool);
    void do_mkdir(int, UserManager &, const std::string &, bool);
    void do_rmdir(int, UserManager &, const std::string &, bool);
    void do_dele(int, UserManager &, const std::string &, bool);
    void do_rnfr(int, UserManager &, const std::string &, bool);
    void do_rnto(int, UserManager &, const std::string &, bool);
    bool statForReply(int index, UserManager &u, const std::string &argument, bool hasArg, struct stat &st);

    void startTransfer(int index, UserManager &u, TransferJob::Kind kind, std::string argument);
    void sendFormatted(int index, const char *format, const std::string &value);

    ServerCore &s;
};

} // namespace oruftpd

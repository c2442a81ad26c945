// Routing of command lines and the handlers of the control-connection commands.
#pragma once

#include "commandline.h"
#include "servercore.h"
#include "transfer.h"

#include <string>
#include <vector>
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
    void passChecked(int index, SessionRecord &u);
    // Starts the password check of a PASS that waits for its turn, if the host may have
    // one more in flight; false when the session ended (the host is blocked).
    bool startPassCheck(int index, SessionRecord &u);

private:
    using Fn = void (Handler::*)(int, SessionRecord &, const std::string &, bool);
    // Rules every entry of the command table states for its command.
    enum Rule : unsigned {
        BeforeLogin = 1u << 0,   // served while the session is not logged in
        AfterLogin = 1u << 1,    // served once it is
        ClearsRest = 1u << 2,    // a pending REST is dropped before the handler
        UsesRest = 1u << 3,      // the handler hands REST to a transfer; dropped after it
        ProbedBeforeLogin = 1u << 4,   // before login answered as unknown, the session stays
    };
    struct Entry {
        Cmd cmd;
        Fn run;
        unsigned rules;
    };
    static const Entry kTable[];
    static const Entry *entry(Cmd cmd);

    // Answers a word the session may not use: 503, or the break reply and the end.
    void unknown(int index, SessionRecord &u, const std::string &line);

    void do_user(int, SessionRecord &, const std::string &, bool);
    void do_pass(int, SessionRecord &, const std::string &, bool);
    void do_get(int, SessionRecord &, const std::string &, bool);
    void completeLogin(int index, SessionRecord &u);
    void refuseHome(int index, const std::string &why);
    std::string homeFor(bool anonymous) const;

    void do_syst(int, SessionRecord &, const std::string &, bool);
    void do_quit(int, SessionRecord &, const std::string &, bool);
    void do_type(int, SessionRecord &, const std::string &, bool);
    void do_port(int, SessionRecord &, const std::string &, bool);
    void do_list(int, SessionRecord &, const std::string &, bool);
    void do_nlst(int, SessionRecord &, const std::string &, bool);
    void do_chdir(int, SessionRecord &, const std::string &, bool);
    void do_cdup(int, SessionRecord &, const std::string &, bool);
    void do_pwd(int, SessionRecord &, const std::string &, bool);
    void do_retr(int, SessionRecord &, const std::string &, bool);
    void do_stor(int, SessionRecord &, const std::string &, bool);
    void do_appe(int, SessionRecord &, const std::string &, bool);
    void do_rest(int, SessionRecord &, const std::string &, bool);
    void do_size(int, SessionRecord &, const std::string &, bool);
    void do_mdtm(int, SessionRecord &, const std::string &, bool);
    void do_noop(int, SessionRecord &, const std::string &, bool);
    void do_pasv(int, SessionRecord &, const std::string &, bool);
    void do_abor(int, SessionRecord &, const std::string &, bool);
    void do_mkdir(int, SessionRecord &, const std::string &, bool);
    void do_rmdir(int, SessionRecord &, const std::string &, bool);
    void do_dele(int, SessionRecord &, const std::string &, bool);
    void do_rnfr(int, SessionRecord &, const std::string &, bool);
    void do_rnto(int, SessionRecord &, const std::string &, bool);
    bool statForReply(int index, SessionRecord &u, const std::string &argument, bool hasArg, struct stat &st);

    void do_eprt(int, SessionRecord &, const std::string &, bool);
    void do_epsv(int, SessionRecord &, const std::string &, bool);
    void do_feat(int, SessionRecord &, const std::string &, bool);
    void do_opts(int, SessionRecord &, const std::string &, bool);
    void do_mlsd(int, SessionRecord &, const std::string &, bool);
    void do_mlst(int, SessionRecord &, const std::string &, bool);
    void do_mfmt(int, SessionRecord &, const std::string &, bool);
    void do_hash(int, SessionRecord &, const std::string &, bool);
    void do_site(int, SessionRecord &, const std::string &, bool);
    void do_auth(int, SessionRecord &, const std::string &, bool);
    void do_pbsz(int, SessionRecord &, const std::string &, bool);
    void do_prot(int, SessionRecord &, const std::string &, bool);
    void do_stru(int, SessionRecord &, const std::string &, bool);
    void do_mode(int, SessionRecord &, const std::string &, bool);
    void do_allo(int, SessionRecord &, const std::string &, bool);
    void do_acct(int, SessionRecord &, const std::string &, bool);
    void do_help(int, SessionRecord &, const std::string &, bool);
    void do_stat(int, SessionRecord &, const std::string &, bool);
    void siteChmod(int index, SessionRecord &u, const std::string &arg);
    void siteHelp(int index, const std::string &word);
    std::string helpLines() const;
    static std::string siteHelpLines();
    static std::string cutArgument(const std::string &text);
    // Closes the session's passive offer when no transfer has used it for a while, so
    // that an offer the client forgot does not hold a port of the range.
    void releaseStalePassive(SessionRecord &u);
    // Frees ports of the range held by other sessions' forgotten offers; true when any.
    bool reclaimStalePassive(const SessionRecord &asking);
    // MDTM with a time before the name: sets the time instead of telling it.
    bool setTimeFromMdtm(int index, SessionRecord &u, const std::string &argument);
    bool openPassive(SessionRecord &u, uint16_t &port);
    std::string featureLines(const SessionRecord &u) const;

    std::vector<std::string> tlsOwnersFor(const SessionRecord &u) const;
    void startTransfer(int index, SessionRecord &u, TransferJob::Kind kind, std::string argument);

    ServerCore &s;
};

} // namespace oruftpd

/*
 * Turns one line of operator input into an action on the running server. Server_cmd splits the
 * line into a word and an argument, looks the word up in kCommands and calls the matching docmd_
 * method by its table position. Those methods share the ServerCore s: they read or end the
 * sessions in s.uarr and print their answers through s.out, while notices to clients go through
 * s.user_return. The operator sees sessions numbered from 1, one above their slot in s.uarr, and
 * sessionNumber converts back.
 */
#include "servermanager.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <netdb.h>
#include <sys/socket.h>

namespace oruftpd {

namespace {

struct ConsoleCommand {
    // Must be in upper case: input is upper-cased before the exact comparison in findCommand.
    const char *word;
    const char *shortHelp;
    const char *longHelp;
};

// The position of an entry is its command number, and the switch in Server_cmd uses these numbers
// as literals: HELP is 0, STOP 5, REG 9, INIT 11. Inserting or reordering entries shifts them, so
// a new word goes at the end or the case labels must change with it.
constexpr ConsoleCommand kCommands[] = {
    {"HELP", "help",
     "Syntax: help [command]\n\n'help' alone will display all available \tcommands.\n'help command' will give you "
     "some info about a command.\n\n\tExample: help list\n"},
    {"QUIT", "exit server", "Syntax: quit\n\n'quit' will shut down the server.\n"},
    {"LIST", "list connections", "Syntax: list\n\n'list' will display open connections and their status.\n"},
    {"WHO", "info about user",
     "Syntax: who [nr]\n\n'who' alone will give you information about users.\n\t'who <nr>' will give you "
     "information about user with the specified number.\n"},
    {"KILL", "kill user's connection", "Syntax: kill <nr>\n\n'kill' closes ALL connections to a user.\n"},
    {"STOP", "stop user's down-/upload",
     "Syntax: stop <nr>\n\n'stop' stops a data transfer to/from a user.\n\tit doesnt close his login shell.\n"},
    {"ROOT", "change a user's root directory",
     "Syntax: root <nr> <path>\n\n'root' changes a users root directory \twhile he is logged in.\nIt doesn't "
     "affect the login database.\n\t(It might be confusing for the user, be careful!)\n"},
    {"ADD", "add a new user",
     "Syntax: add <login> <passwd> <subdir> <maxlogins> <flags>\n\n\t'add' will add a new login to the current "
     "login database.\n\n\tExample: add guest7 lumen /tmp 5 DU\n\tThis command adds a new user with the login "
     "'guest7' which has to \n\tidentify with password 'lumen'. His root directory will be '/tmp'.\n\tHe can use "
     "up to 5 logins at once. He will be allowed to download \n\tand upload files.\n\n\tExample: add staff3 * "
     "/home/staff3 0 M\n\tThis command adds a new user with the login 'staff3' which doesn't need to \n\tidentify "
     "with a password. His root directory will be '/home/staff3'.\n\tHe can use unlimited logins at once and has "
     "got ALL permissions.\n"},
    {"DEL", "deletes a user",
     "Syntax: del <login>\n\n'del' will delete the user <login> from the \tcurrent login database.\nIt doesn't "
     "modify the rc-file.\n"},
    {"REG", "list registered users",
     "Syntax: reg\n\n'reg' will display all available login from the currently \tused login database.\n"},
    {"PERM", "sets a user's permissions",
     "Syntax: perm <nr> <permissions>\n\n'perm' will modify the permissions of \ta login account in the current "
     "login database.\nIt doesn't modify the \trc-file.\n\nPermission types:\n\tD = download\n\tU = upload\n\tO = "
     "overwrite\n\tM = multiple logins\n\tE = erase\n\tA = MASTER MODE (Be careful! It enables EVERYTHING!)\n"},
    {"INIT", "restart server",
     "Syntax: init\n\n'init' closes all connections, rereads the rc-file \tand restarts \nthe server. (Be "
     "careful! It has the same effect as \trestarting the process.)\n"},
    {"DOWN", "sets restricted mode",
     "Syntax: down\n\n'down' will set the server to restricted mode.\n\tThat means that no further logins from "
     "non-MASTER users will be accepted.\n"},
    {"FDOWN", "forces down mode (no more operations)",
     "Syntax: fdown\n\n'fdown' will set the server to down mode.\n\tThat means that no further logins from ANY "
     "even MASTER users will be \taccepted.\n"},
    {"BAN", "bans users from server",
     "Syntax: ban [mask]\n\n'ban' will show the current server ban-list.\n\t'ban <mask>' will ban servers by name "
     "or IP. \"*\" and \"?\" are allowed.\n"},
    {"UNBAN", "removes bans from server",
     "Syntax: unban [<nr>]\n\n'unban' will show the current server ban-list.\n\t'unban <nr>' will unban the user "
     "number <nr> from the ban-list.\n"},
};
// Also the result of findCommand for an unknown word, since valid numbers end one below it.
constexpr int kCommandCount = static_cast<int>(std::size(kCommands));

std::string upper(std::string text)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes above 127 would be where char is signed.
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Compares whole words, so an abbreviation such as "LIS" is not found.
int findCommand(const std::string &word)
{
    for (int i = 0; i < kCommandCount; ++i) {
        if (word == kCommands[i].word)
            return i;
    }
    return kCommandCount;
}

} // namespace

void ServerManager::Server_cmd(std::string_view line)
{
    // Removes LF and CRLF endings alike. Only the view gets shorter; the caller's buffer stays as
    // it was.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    // Empty lines and single characters are dropped without an answer.
    if (line.size() < 2)
        return;
    // Splits at the first blank only: "kill 3" gives KILL and "3". Without a blank, find returns
    // npos and substr takes the whole line as the word. hasArg tells "help" from "help ", which
    // has an argument that is empty.
    const size_t blank = line.find(' ');
    const std::string word = upper(std::string(line.substr(0, blank)));
    const bool hasArg = blank != std::string_view::npos;
    const std::string arg = hasArg ? std::string(line.substr(blank + 1)) : std::string();
    const int nr = findCommand(word);
    // Echoed before the check for unknown words, so "foo" prints "command FOO nr 16" and then the
    // hint to use HELP.
    s.out.print("command " + word + " nr " + std::to_string(nr) + "\n");
    if (nr == kCommandCount) {
        s.out.print("I don't know about the command " + word + "\nUse HELP to display available commands\n");
        return;
    }
    switch (nr) {
    case 0: docmd_help(arg, hasArg); break;
    case 1: docmd_quit(); break;
    case 2: docmd_list(); break;
    case 3: docmd_who(arg, hasArg); break;
    case 4: docmd_kill(arg, hasArg); break;
    case 5: docmd_stop(arg, hasArg); break;
    case 9: docmd_reg(); break;
    case 11: docmd_init(); break;
    default: break;   // recognised, not carried out
    }
}

void ServerManager::docmd_help(const std::string &arg, bool hasArg)
{
    s.out.print("command-----------docmd_help-\n");
    if (!hasArg) {
        std::string text = "\nAvailable commands:\n";
        // Starts at 1 to leave HELP itself out of the list.
        for (int i = 1; i < kCommandCount; ++i) {
            std::string word = kCommands[i].word;
            // Pads the word to eight columns so the dashes line up: FDOWN gets three blanks. The
            // max keeps a longer word from being cut.
            word.resize(std::max<size_t>(word.size(), 8), ' ');
            text += word + " - " + kCommands[i].shortHelp + "\n";
        }
        s.out.print(text + "\n");
        return;
    }
    std::string word = upper(arg);
    // Only the first word of the argument counts: "help kill now" explains KILL. An argument that
    // is empty or starts with a blank leaves nothing here and gets the usage line.
    word = word.substr(0, word.find(' '));
    if (word.empty()) {
        s.out.print("Use: help [command]\n");
        return;
    }
    const int nr = findCommand(word);
    if (nr == kCommandCount)
        s.out.print("\nSorry, I don't know anything about this command.\n\n");
    else
        s.out.print(std::string("\n") + kCommands[nr].longHelp + "\n");
}

// Sends the same reply to each connected session and ends it, skipping free slots.
void ServerManager::endAll(Reply reply)
{
    for (int i = 0; i < int(s.uarr.size()); ++i) {
        if (s.session(i)) {
            // The reply has to go first, as kill_connection ends the session it is sent to.
            s.user_return(i, reply);
            s.kill_connection(i);
        }
    }
}

void ServerManager::docmd_quit()
{
    s.out.print("command----------.c-docmd_quit-\n");
    endAll(Reply::Shutdown);
    // Only raises the flag; this method returns normally to the console's caller.
    s.s_Server_Stop = 1;
}

// Ends the sessions as docmd_quit does, but with the Restart reply and without touching
// s_Server_Stop.
void ServerManager::docmd_init()
{
    s.out.print("command----------.c-docmd_init-\n");
    endAll(Reply::Restart);
}

void ServerManager::docmd_list()
{
    if (s.s_Cur_User_cnt == 0) {
        s.out.print("No users connected.\n");
        return;
    }
    // The connections and their state, one line each.
    std::string text;
    for (int i = 0; i < int(s.uarr.size()); ++i) {
        const SessionRecord *u = s.session(i);
        if (!u)
            continue;
        // Indexed by the numeric value of LoginState, so the texts must stay in the order of that
        // enum, and a new state needs a text here or the index runs past the array.
        static constexpr const char *kStates[] = {"connected", "login name given", "logged in"};
        text += "User " + std::to_string(i + 1) + ", " + u->peer.host() + ", "
            + kStates[static_cast<int>(u->state)]
            + (u->transferRunning() ? ", transfer running" : "") + "\n";
    }
    s.out.print(text);
}

// Converts the operator's number to a slot index: "3" gives 2 if that slot is in use. Callers may
// use a result of 0 or more to access s.uarr without another check.
int ServerManager::sessionNumber(const std::string &arg) const
{
    char *end = nullptr;
    const long nr = std::strtol(arg.c_str(), &end, 10);
    // strtol leaves end at the start when it finds no digits, which catches "abc". Zero and
    // negative numbers fail the lower bound, and an overflowing number becomes LONG_MAX and fails
    // the upper one. The slot is looked at last, once nr is known to be within the table. Text
    // after the digits is ignored.
    if (end == arg.c_str() || nr < 1 || nr > long(s.uarr.size()) || !s.uarr[nr - 1])
        return -1;
    return static_cast<int>(nr - 1);
}

void ServerManager::docmd_who(const std::string &arg, bool hasArg)
{
    if (!hasArg || arg.empty()) {
        if (s.s_Cur_User_cnt == 0)
            s.out.print("No users connected.\n");
        for (int i = 0; i < int(s.uarr.size()); ++i) {
            // Calls itself with a number that is never empty, so the recursion goes one level
            // deep.
            if (s.uarr[i])
                docmd_who(std::to_string(i + 1), true);
        }
        return;
    }
    const int index = sessionNumber(arg);
    if (index < 0) {
        s.out.print("No such user.\n");
        return;
    }
    SessionRecord &u = *s.uarr[index];
    if (u.host_name.empty()) {
        // The reverse lookup waits for the resolver: done only when the operator asks.
        char host[1024];
        // NI_NAMEREQD makes the call fail when the address has no name, instead of returning the
        // address as text. Either outcome is kept in host_name, "unknown" included, so a session
        // is looked up once at most.
        if (getnameinfo(&u.peer.sa, u.peer.length(), host, sizeof host, nullptr, 0,
                        NI_NAMEREQD) == 0)
            u.host_name = host;
        else
            u.host_name = "unknown";
    }
    s.out.print("User " + std::to_string(index + 1) + ", " + u.host_name + " (" + u.peer.host() + ")\n");
}

void ServerManager::docmd_kill(const std::string &arg, bool hasArg)
{
    s.out.print("command----------.c-docmd_kill-\n");
    if (!hasArg || arg.empty()) {
        s.out.print("Kill <usernr>\n");
        return;
    }
    const int index = sessionNumber(arg);
    // The client gets no reply from here, unlike in endAll. A number without a session is ignored
    // silently.
    if (index >= 0)
        s.kill_connection(index);
}

void ServerManager::docmd_stop(const std::string &arg, bool hasArg)
{
    s.out.print("command----------.c-docmd_stop-\n");
    if (!hasArg || arg.empty()) {
        s.out.print("Stop <usernr>\n");
        return;
    }
    const int index = sessionNumber(arg);
    if (index < 0)
        return;
    // Also closes the passive socket, but the session stays open and logged in. The reply follows
    // whether or not a transfer was running.
    s.stopTransfer(*s.uarr[index]);
    s.user_return(index, Reply::StoppedByAdmin);
}

void ServerManager::docmd_reg()
{
    s.out.print("command----------.c-docmd_reg-\n");
}

} // namespace oruftpd

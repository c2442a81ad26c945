/*
 * Holds the protocol and console word tables and turns table numbers into command text and typed
 * words into numbers. The enums in the header index these arrays directly, so a word added,
 * removed or moved in one place must change in the other at the same position.
 */
#include "ftpcommand.h"

namespace oruftp {

const std::array<const char *, FtpCommand::ProtocolCount> &FtpCommand::protocolWords()
{
    static const std::array<const char *, ProtocolCount> words = {
        "SYST", "QUIT", "TYPE", "PORT ", "LIST", "CWD ", "PWD", "RETR ", "USER ", "PASS ",
        "REST ", "SIZE ", "MDTM", "STOR", "CDUP", "NOOP", "GET ", "NLST", "PASV", "ABOR",
        "MKD", "RMD", "DELE", "RNFR", "RNTO", "APPE", "STOU"};
    return words;
}

const std::array<const char *, FtpCommand::ConsoleCount> &FtpCommand::consoleWords()
{
    static const std::array<const char *, ConsoleCount> words = {
        "debug", "mdir", "qc", "send", "dir", "mget", "sendport", "site", "account",
        "disconnect", "mkdir", "put", "size", "append", "exit", "mls", "pwd", "status",
        "ascii", "form", "mode", "quit", "struct", "bell", "get", "modtime", "quote",
        "system", "binary", "glob", "mput", "recv", "sunique", "bye", "hash", "newer",
        "reget", "tenex", "case", "help", "nmap", "rstatus", "tick", "cd", "idle", "nlist",
        "rhelp", "trace", "cdup", "image", "ntrans", "rename", "type", "chmod", "lcd", "open",
        "reset", "user", "close", "ls", "prompt", "restart", "umask", "cr", "macdef",
        "passive", "rmdir", "verbose", "delete", "mdelete", "proxy", "runique", "?"};
    return words;
}

// CWD carries its own blank and MKD does not, yet line(CWD, "a") gives "CWD a" and line(MKD, "a")
// gives "MKD a". Without an argument the stored blank is trimmed off.
QByteArray FtpCommand::line(Protocol word, QByteArrayView arg)
{
    QByteArray text(protocolWords()[size_t(word)]);
    if (arg.isEmpty())
        return text.trimmed();
    if (!text.endsWith(' '))
        text += ' ';
    return text.append(arg);
}

// "dir" gives 4, the value of Dir; "DIR" gives -1.
int FtpCommand::consoleIndex(QByteArrayView word)
{
    const auto &words = consoleWords();
    for (int i = 0; i < int(words.size()); ++i) {
        if (word == QByteArrayView(words[size_t(i)]))
            return i;
    }
    return -1;
}

} // namespace oruftp

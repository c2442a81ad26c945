// The client's two command tables: protocol words and console words, by number.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>

namespace oruftp {

class FtpCommand {
public:
    enum Protocol {
        SYST, QUIT, TYPE, PORT, LIST, CWD, PWD, RETR, USER, PASS, REST, SIZE, MDTM, STOR,
        CDUP, NOOP, GET, NLST, PASV, ABOR, MKD, RMD, DELE, RNFR, RNTO, APPE, STOU,
        ProtocolCount
    };
    enum ConsoleWord {
        Debug, Mdir, Qc, Send, Dir, Mget, Sendport, Site, Account, Disconnect, Mkdir, Put, Size,
        Append, Exit, Mls, Pwd, Status, Ascii, Form, Mode, Quit, Struct, Bell, Get, Modtime,
        Quote, System, Binary, Glob, Mput, Recv, Sunique, Bye, Hash, Newer, Reget, Tenex, Case,
        Help, Nmap, Rstatus, Tick, Cd, Idle, Nlist, Rhelp, Trace, Cdup, Image, Ntrans, Rename,
        Type, Chmod, Lcd, Open, Reset, User, Close, Ls, Prompt, Restart, Umask, Cr, Macdef,
        Passive, Rmdir, Verbose, Delete, Mdelete, Proxy, Runique, Question, ConsoleCount
    };

    static const std::array<const char *, ProtocolCount> &protocolWords();
    static const std::array<const char *, ConsoleCount> &consoleWords();

    // A command line: the protocol word, then the argument (after a blank unless the word
    // already ends with one).
    static QByteArray line(Protocol word, QByteArrayView arg = {});

    // The console word's number for an exact (already lower-cased) word, or -1.
    static int consoleIndex(QByteArrayView word);
};

} // namespace oruftp

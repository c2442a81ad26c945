/*
 * Sends replies to sessions, gathers their log entries, ends connections and rereads the login
 * settings when their files change. Sessions are addressed by their index in uarr, and an index
 * without a session is ignored. While a command's log entry is open, replies are appended to it,
 * and the whole goes to the log as one entry when it is flushed. Every way of ending a session
 * here runs through drop_connection, which releases its resources in a fixed order.
 */
#include "servercore.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace oruftpd {

ServerCore::ServerCore(std::string dir)
    : configDir(std::move(dir)),
      transferHost(std::make_shared<TransferHost>(&log, &out, [this] { wake(); })),
      wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

// Sessions go first, while the host their transfers report to is still attached. Detaching matters
// because the host's callback captures this object.
ServerCore::~ServerCore()
{
    uarr.clear();              // ends every transfer (each waits a bounded time)
    transferHost->detach();    // one left behind reports to nobody
}

void ServerCore::reply(int index, Reply reply, std::initializer_list<std::string_view> args, bool logged,
                       std::string_view logPrefix)
{
    SessionRecord *u = session(index);
    if (!u)
        return;
    const std::string text = UserCommand::format(reply, args);
    u->ctrl->send(text);
    if (u->commandLogOpen)
        u->commandLog += text;
    else if (logged)
        log.push(std::string(logPrefix) + text);
}

// Notes the time of the reply in passive_reply_at, which notePassiveStall later measures against.
void ServerCore::passiveReply(int index, Reply reply, std::initializer_list<std::string_view> args, bool paced)
{
    constexpr int64_t kPassiveReplyPauseMs = 1;
    SessionRecord *u = session(index);
    if (!u)
        return;
    const std::string text = UserCommand::format(reply, args);
    if (paced)
        u->ctrl->sendPaced(text, kPassiveReplyPauseMs);
    else
        u->ctrl->send(text);
    u->passive_reply_at = nowMs();
    if (u->commandLogOpen)
        u->commandLog += text;
    else
        log.push(text);
}

void ServerCore::user_return_only(int index, std::string_view text)
{
    if (SessionRecord *u = session(index))
        u->ctrl->send(text);
}

// A wait of 900 to 1500 ms since the last passive reply turns pacing on for this session: 1000 ms
// does, 200 ms does not. The time is cleared first, so one reply is measured once, and
// pace_passive is not switched off again here.
void ServerCore::notePassiveStall(SessionRecord &u)
{
    constexpr int64_t kStallFromMs = 900;
    constexpr int64_t kStallToMs = 1500;
    if (u.passive_reply_at == 0)
        return;
    const int64_t waited = nowMs() - u.passive_reply_at;
    u.passive_reply_at = 0;
    if (waited >= kStallFromMs && waited <= kStallToMs)
        u.pace_passive = true;
}

void ServerCore::beginCommandLog(SessionRecord &u, std::string command)
{
    u.commandLog = std::move(command);
    u.commandLog += '\n';
    u.commandLogOpen = true;
}

// The pointer is compared with the live slots before it is used, so a session dropped while its
// command ran is not touched.
void ServerCore::endCommandLog(SessionRecord *u)
{
    for (const auto &slot : uarr) {
        // A PASS being checked keeps its entry open until it is answered.
        if (slot.get() == u && !u->passPending())
            flushCommandLog(*u);
    }
}

void ServerCore::flushCommandLog(SessionRecord &u)
{
    if (!u.commandLogOpen)
        return;
    // Closing the entry first makes a second flush do nothing, which kill_connection followed by
    // drop_connection relies on.
    u.commandLogOpen = false;
    log.push(std::move(u.commandLog));
    u.commandLog.clear();
}

void ServerCore::stopTransfer(SessionRecord &u)
{
    u.transfer.reset();   // cancels the transfer and waits for its thread
    if (u.pasv_fd >= 0) {
        ::close(u.pasv_fd);
        // The -1 keeps a repeated call from closing a descriptor number that may belong to
        // something else by then.
        u.pasv_fd = -1;
    }
}

void ServerCore::drop_connection(int index)
{
    SessionRecord *u = session(index);
    if (!u)
        return;
    flushCommandLog(*u);
    // Without this the host's in-flight count would stay raised. A check that is not done counts
    // as a failure, and matches is read only after done was seen true.
    if (u->pass_check && !u->pass_check_ended) {
        // A guess whose answer the client did not wait for counts all the same.
        const bool matched = u->pass_check->done.load(std::memory_order_acquire) && u->pass_check->matches;
        guard.endCheck(u->host_key, matched, nowMs());
    }
    // The TLS error has to be fetched while the control channel still exists.
    if (const std::string error = u->ctrl->tlsError(); !error.empty())
        log.push("User " + std::to_string(index + 1) + ": " + error + "\n");
    --s_Cur_User_cnt;
    stopTransfer(*u);
    // This frees the record, so u must not be used below; the client list is rebuilt afterwards
    // and no longer holds this host's entry.
    uarr[index].reset();   // the control channel closes the socket
    clientsChanged();
}

void ServerCore::kill_connection(int index)
{
    SessionRecord *u = session(index);
    if (!u)
        return;
    // Flushed before the lines below, so that the command's entry precedes the notice of the kill.
    flushCommandLog(*u);
    if (verbose()) {
        out.print("User" + std::to_string(index + 1) + ", killed.\n");
        log.push("User " + std::to_string(index + 1) + " , killed.\n");
    }
    drop_connection(index);
}

// The reply has to be sent first, since the session is gone after the kill.
void ServerCore::handle_timeout(int index)
{
    user_return(index, Reply::TimedOut);
    kill_connection(index);
}

void ServerCore::handle_suspects(int index)
{
    user_return(index, Reply::TooBusy);
    kill_connection(index);
}

ServerCore::FileStamp ServerCore::stampOf(const std::string &path)
{
    FileStamp f;
    struct stat st;
    // A file that cannot be examined yields the default stamp, so its disappearance can show up as
    // a change.
    if (::stat(path.c_str(), &st) != 0)
        return f;
    f.exists = true;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.size = st.st_size;
    // Seconds and nanoseconds are joined into one number: 2 s and 5 ns become 2000000005.
    f.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    f.ctimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return f;
}

void ServerCore::noteLoginFiles()
{
    confStamp = stampOf(configDir + "/oruftpserver.conf");
    userStamp = stampOf(configDir + "/userinfo.ini");
}

void ServerCore::reloadLoginIfChanged()
{
    const FileStamp confNow = stampOf(configDir + "/oruftpserver.conf");
    const FileStamp userNow = stampOf(configDir + "/userinfo.ini");
    if (confNow == confStamp && userNow == userStamp)
        return;
    // The stamps were taken before the files are read, so an edit made during the reading is
    // noticed at the next call. They are kept even when reading fails, so a broken file is not
    // read again until one of the two changes.
    confStamp = confNow;
    userStamp = userNow;
    Messages messages;
    Conf fresh;
    // When the configuration cannot be read, the previous roots stay in force, unlike the accounts
    // below.
    if (fresh.Readini(configDir, messages) == 0) {
        // Only what a login uses; the port and the table stay as prepared.
        conf.s_ServerRoot = fresh.s_ServerRoot;
        conf.sRealChangeRoot = fresh.sRealChangeRoot;
    }
    LoginInfo account;
    if (account.m_ReadUserInfo(configDir, verbose(), messages) != 0)
        account = LoginInfo{};   // no readable login database: no account, no anonymous
    login = std::move(account);
    for (const auto &m : messages)
        out.print(m);
    log.push("Login settings read again.\n");
}

void ServerCore::wake()
{
    if (wakeFd) {
        // An eventfd takes an 8-byte integer and adds it to its counter, so several wakes before a
        // read merge into one. A write refused because the counter is full loses nothing, as the
        // descriptor is readable already.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd.get(), &one, sizeof one);
    }
}

void ServerCore::clientsChanged()
{
    std::vector<std::string> list;
    for (const auto &u : uarr) {
        if (u)
            list.push_back(u->peer.host());
    }
    // The list is built before locking, so the lock covers only the move and the new generation
    // number. A host with two sessions appears twice.
    std::lock_guard lock(clientsMutex);
    clients = std::move(list);
    clientsGen.fetch_add(1, std::memory_order_release);
}

} // namespace oruftpd

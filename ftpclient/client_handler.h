// The client's FTP commands. Every public function carries out one whole exchange while
// holding the client mutex; none returns before the replies it expects were read.
#pragma once

#include "receiver.h"

#include <QByteArray>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>

namespace oruftp {

class Console;
class Session;

// Transfer choice when the target already exists (file_trans_method).
enum class TransferChoice { Resume = 0, NewName = 1, Cancel = 2 };

// Commands of one session. The sock argument must be that session's control socket
// (another one is "Not connected."); mutex is the caller's and is held with the session's.
class Handler : public QObject {
    Q_OBJECT
public:
    // On the default session (FtpClient), without a console (the GUI): questions take
    // their safe defaults.
    explicit Handler(QObject *parent = nullptr);
    // On the default session, with a console: questions are asked there.
    explicit Handler(Console *console, QObject *parent = nullptr);
    // On the given session.
    explicit Handler(Session &session, Console *console = nullptr, QObject *parent = nullptr);
    ~Handler() override;

    Session &session() const { return *m_session; }

    int do_user(int sock, const QByteArray &name, QRecursiveMutex &mutex);
    int do_pass(int sock, const QByteArray &password, QRecursiveMutex &mutex);
    int do_cd(int sock, const QByteArray &dir, QRecursiveMutex &mutex);
    int do_mkdir(int sock, const QByteArray &name, QRecursiveMutex &mutex);
    int do_rmdir(int sock, const QByteArray &name, QRecursiveMutex &mutex);
    int do_delete(int sock, const QByteArray &name, QRecursiveMutex &mutex);
    int do_mdtm(int sock, const QByteArray &name, QRecursiveMutex &mutex);
    qint64 do_size(int sock, const QByteArray &name, QRecursiveMutex &mutex);
    int do_pwd(int sock, QRecursiveMutex &mutex);
    int do_ascii(int sock, QRecursiveMutex &mutex);
    int do_quit(int sock, QRecursiveMutex &mutex);
    // arguments: the console line after the word; the names it lacks are asked on the
    // console, each answer taken as one whole name.
    int do_rename(int sock, QRecursiveMutex &mutex, const QByteArray &arguments = {});
    int do_rename(int sock, const QByteArray &from, const QByteArray &to, QRecursiveMutex &mutex);
    int do_dir(int sock, QRecursiveMutex &mutex);   // LIST, for people
    int do_list(int sock, QRecursiveMutex &mutex);  // MLSD where offered, else LIST, for programs
    int do_get(int sock, const QByteArray &name, const QByteArray &localdir, QRecursiveMutex &mutex);
    int do_put(int sock, const QByteArray &name, const QByteArray &localdir, QRecursiveMutex &mutex);
    void do_ls(int sock, int n);
    void do_help();

    // The console's choice, or the safe default without a console.
    TransferChoice file_trans_method(bool resumePossible);

signals:
    void test(int value);
    void Send_Dir(QString chunk);  // one listing chunk, ending with "&"

private:
    qint64 sizeOf(const QByteArray &name);
    int simple(const QByteArray &line, int okClass);
    QByteArray askName(const char *prompt);
    bool safeArgument(QByteArrayView arg);
    void noteRefusal(const Reply &reply);
    int failure();
    int beginTransfer(const QByteArray &command, const char *prefix = "[--]");
    int listing(int sock, QRecursiveMutex &mutex, const QByteArray &command);
    void printOpenError(const QByteArray &path);

    Session *m_session;
    Console *m_console = nullptr;
};

// Helpers of the transfer commands.
QByteArray make_portdata(Session &session, int port);
qint64 get_file_size(const QByteArray &name, const QByteArray &dir);
QByteArray get_my_ip(int sock);

} // namespace oruftp

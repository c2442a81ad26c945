// The client's FTP commands. Every public function carries out one whole exchange while
// holding the client mutex; none returns before the replies it expects were read.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>

namespace oruftp {

class Console;

// Transfer choice when the target already exists (file_trans_method).
enum class TransferChoice { Resume = 0, NewName = 1, Cancel = 2 };

class Handler : public QObject {
    Q_OBJECT
public:
    // Without a console (the GUI): questions take their safe defaults.
    explicit Handler(QObject *parent = nullptr);
    // With a console: questions are asked there.
    explicit Handler(Console *console, QObject *parent = nullptr);
    ~Handler() override;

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
    int do_rename(int sock, QRecursiveMutex &mutex);  // asks for both names on the console
    int do_rename(int sock, const QByteArray &from, const QByteArray &to, QRecursiveMutex &mutex);
    int do_dir(int sock, QRecursiveMutex &mutex);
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
    qint64 sizeOf(int sock, const QByteArray &name);
    int simple(int sock, const QByteArray &line, int okClass);
    QByteArray askName(const char *prompt);

    Console *m_console = nullptr;
};

// Helpers of the transfer commands.
QByteArray make_portdata(int sock, int port);
qint64 get_file_size(const QByteArray &name, const QByteArray &dir);
QByteArray get_my_ip(int sock);

} // namespace oruftp

// A server on a thread of the test and a raw control-connection client.
#pragma once

#include "ftpserver.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Raw client socket with bounded waits.
class RawClient {
public:
    RawClient() = default;
    ~RawClient() { close(); }
    // The destructor closes the descriptor, so a copy would close it a second time.
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connectTo(uint16_t port, const char *address = "127.0.0.1")
    {
        // The descriptor is kept even when connecting fails; close() or the destructor releases
        // it.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        inet_pton(AF_INET, address, &addr.sin_addr);
        return m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    // Takes ownership, for example of the socket returned by pasvConnect().
    void adopt(int fd) { m_fd = fd; }
    int fd() const { return m_fd; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    bool send(const QByteArray &data)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into a false result instead of a
        // SIGPIPE that kills the test. A partial send also counts as failure.
        return ::send(m_fd, data.constData(), size_t(data.size()), MSG_NOSIGNAL) == data.size();
    }
    // One line up to and including LF; empty on time-out or end of stream.
    QByteArray readLine(int timeoutMs = 5000)
    {
        // The deadline is fixed once, so a peer that trickles bytes cannot stretch the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // The buffer is searched before the socket is read, because one receive may bring
            // several lines; the rest waits for the next call.
            const int lf = m_buffer.indexOf('\n');
            if (lf >= 0) {
                const QByteArray line = m_buffer.left(lf + 1);
                m_buffer.remove(0, lf + 1);
                return line;
            }
            if (!fill(deadline))
                return {};
        }
    }
    // Everything until the peer closes (or the time-out).
    QByteArray readAll(int timeoutMs = 5000)
    {
        // The result begins with whatever earlier readLine() calls left in the buffer.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (fill(deadline)) {}
        QByteArray all = m_buffer;
        m_buffer.clear();
        return all;
    }
    // True when the peer closed the connection within the time.
    bool closedByPeer(int timeoutMs = 5000)
    {
        // Pending data must be drained before the end of the stream shows, so unread bytes are
        // thrown away here.
        readAll(timeoutMs);
        return m_eof;
    }

private:
    // Waits for data and appends one chunk to m_buffer. False means time-out or end of stream;
    // only the latter sets m_eof, which is how closedByPeer() tells them apart.
    bool fill(std::chrono::steady_clock::time_point deadline)
    {
        if (m_eof)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The cast drops fractions, so less than 1 ms counts as expired. A negative value must not
        // reach poll(), which would wait without limit.
        if (left.count() <= 0)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0)
            return false;
        char chunk[65536];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        // A receive error such as a reset counts as the end of the stream, like an orderly close.
        if (n <= 0) {
            m_eof = true;
            return false;
        }
        m_buffer.append(chunk, int(n));
        return true;
    }

    int m_fd = -1;
    QByteArray m_buffer;
    bool m_eof = false;
};

// Temporary configuration directory and root, a server running on its own thread
// exactly as the plug-in runs it, and the captured operator output.
class ServerFixture {
public:
    ServerFixture()
    {
        root = dir.path() + "/root";
        QDir().mkpath(root);
    }
    // The thread uses the server and the flag, so it has to be joined before the members are
    // destroyed.
    ~ServerFixture() { stop(); }

    void writeFile(const QString &name, const QByteArray &text)
    {
        QFile f(dir.path() + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }
    void writeConfig(const QByteArray &conf, const QByteArray &userinfo)
    {
        writeFile("oruftpserver.conf", conf);
        writeFile("userinfo.ini", userinfo);
    }
    // The account "bob" / "secret" with the given letters and the temporary root.
    QByteArray account(const QByteArray &perm = "A") const
    {
        // Only builds the line; the test passes it to writeConfig(). With the default letters it
        // reads "USER= bob secret <root> 5 A".
        return "USER= bob secret " + root.toLocal8Bit() + " 5 " + perm + "\n";
    }

    int start(int consoleFd = oruftpd::FtpServer::kConsoleNone, int transferTimeout = 240)
    {
        // This destroys any earlier server, so a running one must be stopped first.
        server = std::make_unique<oruftpd::FtpServer>(dir.path().toStdString());
        // With port 0 the system picks a free port, so tests do not collide; restart() reads the
        // real number back.
        server->setListenPortOverride(0);
        server->setConsoleFd(consoleFd);
        server->setTransferTimeout(transferTimeout);
        // Output may arrive on the server thread while the test calls output(), hence the lock.
        server->setOutput([this](std::string_view text) {
            std::lock_guard lock(m_outMutex);
            m_output.append(text);
        });
        return restart();
    }
    // Prepares the existing server again and runs it.
    int restart()
    {
        // Preparation runs on the caller's thread: a failure is returned directly with no thread
        // started, and the port is known before any client connects.
        const int rc = server->Pre_Run();
        if (rc != 0)
            return rc;
        port = server->listeningPort();
        // Set before the thread starts, since an earlier stop() left it false. That stop() is also
        // required because assigning to a thread that is still joinable ends the program.
        running = true;
        m_thread = std::thread([this] {
            while (server->Run(running) != -2) {}
        });
        return 0;
    }
    void stop()
    {
        // The flag is cleared before the wake-up, so the woken loop finds it false; joining comes
        // last. Without a started thread there is nothing to join.
        running = false;
        if (server)
            server->wake();
        if (m_thread.joinable())
            m_thread.join();
    }
    std::string output()
    {
        std::lock_guard lock(m_outMutex);
        return m_output;
    }
    // Connects and reads the greeting.
    bool connect(RawClient &c)
    {
        // The comparison includes the CRLF, and a time-out gives an empty line, which also fails.
        return c.connectTo(port) && c.readLine() == "220 Welcome to Oru-FTPd server.\r\n";
    }
    bool login(RawClient &c, const QByteArray &user = "bob", const QByteArray &pass = "secret")
    {
        // Each reply is read before the next command goes out, so the first refusal ends the chain
        // and no reply is left over to confuse later reads.
        return connect(c) && c.send("USER " + user + "\r\n") && c.readLine() == "331 login ok.\r\n"
            && c.send("PASS " + pass + "\r\n") && c.readLine() == "230 User " + user + " logged in.\r\n";
    }

    // Sends PASV and connects to the offered port; the data socket, or -1.
    static int pasvConnect(RawClient &c, const char *from = nullptr)
    {
        if (!c.send("PASV\r\n"))
            return -1;
        const QByteArray reply = c.readLine();
        int h1, h2, h3, h4, p1, p2;
        // All six numbers must be present, but the address part is ignored: the connection goes to
        // the loopback address.
        if (std::sscanf(reply.constData(), "227 Entering Passive Mode (%d,%d,%d,%d,%d,%d)", &h1, &h2, &h3, &h4, &p1, &p2) != 6)
            return -1;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        if (from) {
            // Picks the source address of the data connection; the port is still 0 here, so the
            // system chooses it.
            inet_pton(AF_INET, from, &addr.sin_addr);
            ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        }
        // The port comes as high and low byte: 195 and 80 give 195 * 256 + 80 = 50000.
        addr.sin_port = htons(uint16_t(p1 * 256 + p2));
        inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
        // The caller owns the socket and must close it or hand it to adopt().
        return fd;
    }
    QString rootPath(const QString &name) const { return root + "/" + name; }
    QByteArray readRoot(const QString &name) const
    {
        QFile f(rootPath(name));
        // A missing file and an empty one both give an empty array.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeRoot(const QString &name, const QByteArray &data)
    {
        QFile f(rootPath(name));
        // Opening for writing only truncates, so old content is replaced.
        f.open(QIODevice::WriteOnly);
        f.write(data);
    }

    // Declared before the server and so destroyed after it: the directory is still there while the
    // server is torn down.
    QTemporaryDir dir;
    QString root;
    std::unique_ptr<oruftpd::FtpServer> server;
    // Written by the test and read by the server thread, hence atomic.
    std::atomic<bool> running{false};
    uint16_t port = 0;

private:
    std::thread m_thread;
    std::mutex m_outMutex;
    std::string m_output;
};

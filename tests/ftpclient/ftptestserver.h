// FTP servers for the client tests: started as child processes on a free loopback port,
// stopped by closing their standard input.
#pragma once

#include "../common/freeport.h"

#include "session.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QProcess>
#include <QTemporaryDir>
#include <QStringList>
#include <QTest>

#include <arpa/inet.h>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

inline QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(gen.generate() & 0xff);
    return data;
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Writes data to path, creating the folders it needs.
inline void writeFile(const QString &path, const QByteArray &data)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

// Short time limits: a test that fails does so within seconds.
inline oruftp::Timeouts testTimeouts()
{
    oruftp::Timeouts t;
    t.connectMs = 5000;
    t.replyMs = 5000;
    t.acceptMs = 5000;
    t.getIdleMs = 5000;
    t.putIdleMs = 5000;
    t.listIdleMs = 5000;
    t.consoleMs = 5000;
    return t;
}

class TestServer {
public:
    // Starts program with args; it prints a line "<ready><port>" once it listens. What it
    // prints goes to files, not pipes: a chatty server must never stall on a full pipe
    // while a test runs a blocking transfer.
    bool start(const QString &program, const QStringList &args, const QByteArray &ready = "PORT ")
    {
        if (!m_logs.isValid())
            return false;
        m_process = std::make_unique<QProcess>();
        m_process->setStandardOutputFile(m_logs.filePath(QStringLiteral("stdout")));
        m_process->setStandardErrorFile(m_logs.filePath(QStringLiteral("stderr")));
        m_process->start(program, args);
        if (!m_process->waitForStarted(10000))
            return false;
        for (int i = 0; i < 100 && m_port == 0; ++i) {
            if (m_process->waitForFinished(200))
                break;
            QFile out(m_logs.filePath(QStringLiteral("stdout")));
            if (!out.open(QIODevice::ReadOnly))
                continue;
            QList<QByteArray> lines = out.readAll().split('\n');
            lines.removeLast();   // a line still being written
            for (const QByteArray &line : std::as_const(lines)) {
                if (line.startsWith(ready))
                    m_port = quint16(line.mid(ready.size()).trimmed().toUInt());
            }
        }
        return m_port != 0;
    }

    ~TestServer() { stop(); }

    void stop()
    {
        if (!m_process)
            return;
        m_process->closeWriteChannel();
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
        m_process.reset();
    }

    quint16 port() const { return m_port; }
    QByteArray errors() const
    {
        QFile err(m_logs.filePath(QStringLiteral("stderr")));
        return err.open(QIODevice::ReadOnly) ? err.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_logs;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};

inline bool startPyFtpd(TestServer &server, const QString &root, const QString &user, const QString &password)
{
    return server.start(QStringLiteral(FILEHUB_PYTHON3),
                        {QStringLiteral(FILEHUB_PYFTPD), root, user, password,
                         QStringLiteral("--anonymous-perm=elradfmw"), QStringLiteral("--auth-failed-delay=0")});
}

inline bool startFakeFtpd(TestServer &server, const QString &mode)
{
    return server.start(QStringLiteral(FILEHUB_PYTHON3),
                        {QStringLiteral(FILEHUB_CLIENT_TEST_DIR "/fake_ftpd.py"), mode});
}

// A port that was free a moment ago, for servers that take their port from a file.
inline quint16 freeLoopbackPort()
{
    return testports::freeLoopbackPort();
}

#ifdef FILEHUB_ORUFTPD
// Our own server with a configuration directory of its own: one account, all rights.
// The free port can be taken by another test before the server binds it: the server
// then fails its preparation and is started again on another port.
inline bool startOruFtpd(TestServer &server, const QString &configDir, const QString &root,
                         const QString &user, const QString &password, const QByteArray &extraConf = {})
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        QFile conf(configDir + "/oruftpserver.conf");
        QFile users(configDir + "/userinfo.ini");
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate) || !users.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        conf.write("PORT=" + QByteArray::number(freeLoopbackPort()) + "\n" + extraConf);
        users.write("USER= " + user.toLocal8Bit() + ' ' + password.toLocal8Bit() + ' ' + QFile::encodeName(root)
                    + " 5 A\n");
        conf.close();
        users.close();
        if (server.start(QStringLiteral(FILEHUB_ORUFTPD), {QStringLiteral("--config-dir"), configDir},
                         "oruftpd: listening on port "))
            return true;
        if (!server.errors().contains("oruftpd: preparation failed"))
            return false;
    }
    return false;
}
#endif

// Collects what the engine prints.
class TraceCapture {
public:
    TraceCapture() { m_file = open_memstream(&m_buf, &m_len); }
    ~TraceCapture()
    {
        std::fclose(m_file);
        std::free(m_buf);
    }
    FILE *file() const { return m_file; }
    QByteArray text()
    {
        std::fflush(m_file);
        return QByteArray(m_buf, qsizetype(m_len));
    }

private:
    FILE *m_file = nullptr;
    char *m_buf = nullptr;
    size_t m_len = 0;
};

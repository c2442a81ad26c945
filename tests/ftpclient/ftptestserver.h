// FTP servers for the client tests: started as child processes on a free loopback port,
// stopped by closing their standard input.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <memory>

class TestServer {
public:
    // Starts program with args; it prints "PORT <n>" once it listens.
    bool start(const QString &program, const QStringList &args)
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        m_process->start(program, args);
        if (!m_process->waitForStarted(10000))
            return false;
        QByteArray out;
        for (int i = 0; i < 100 && !out.contains('\n'); ++i) {
            if (!m_process->waitForReadyRead(200) && m_process->state() != QProcess::Running)
                break;
            out += m_process->readAllStandardOutput();
        }
        if (!out.startsWith("PORT "))
            return false;
        m_port = quint16(out.mid(5).trimmed().toUInt());
        return m_port != 0;
    }

    ~TestServer() { stop(); }

    void stop()
    {
        if (!m_process)
            return;
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
        m_process.reset();
    }

    quint16 port() const { return m_port; }
    QByteArray errors() const { return m_process ? m_process->readAllStandardError() : QByteArray(); }

private:
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};

inline bool startPyFtpd(TestServer &server, const QString &root, const QString &user, const QString &password)
{
    return server.start(QStringLiteral(FILEHUB_PYTHON3),
                        {QStringLiteral(FILEHUB_CLIENT_TEST_DIR "/pyftpd_server.py"), root, user, password});
}

inline bool startFakeFtpd(TestServer &server, const QString &mode)
{
    return server.start(QStringLiteral(FILEHUB_PYTHON3),
                        {QStringLiteral(FILEHUB_CLIENT_TEST_DIR "/fake_ftpd.py"), mode});
}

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

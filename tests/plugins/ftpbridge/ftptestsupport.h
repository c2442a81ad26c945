// Real FTP servers and small helpers for the plug-in's tests.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <crypt.h>

#include "../../common/freeport.h"

namespace ftptest {

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

inline QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(gen.generate() & 0xff);
    return data;
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A port that was free a moment ago (the server under test binds it next).
inline quint16 freePort()
{
    return testports::freeLoopbackPort();
}

// SHA-512 crypt string of `password`, as the login database holds it.
inline QByteArray hashPassword(const QByteArray &password)
{
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn("$6$", 0, nullptr, 0, salt, sizeof salt))
        return {};
    crypt_data data{};
    const char *hash = crypt_rn(password.constData(), salt, &data, sizeof data);
    return hash && hash[0] != '*' ? QByteArray(hash) : QByteArray();
}

// Configuration and login database of oruftpd in `dir`, serving `root` on `port`.
inline bool writeServerConfig(const QString &dir, const QString &root, quint16 port,
                              const QByteArray &user, const QByteArray &password)
{
    const QByteArray conf = "SERVERROOT=" + root.toLocal8Bit() + "\nPORT=" + QByteArray::number(port)
                            + "\nLOGIN-TIMEOUT=60\nTIMEOUT=300\nCHANGEROOTTYPE=VIRTUAL\n";
    const QByteArray users = "user= " + user + ' ' + hashPassword(password) + ' ' + root.toLocal8Bit() + " 5 A\n";
    return writeFile(dir + "/oruftpserver.conf", conf) && writeFile(dir + "/userinfo.ini", users);
}

// The plug-in's notice line when it shows something, or null. Fails the check of
// the caller when a message box is shown instead: nothing the operator did not ask
// for may block the screen.
inline QLabel *message()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox *>(top) && top->isVisible())
            qWarning("a message box is shown: %s", qPrintable(static_cast<QMessageBox *>(top)->text()));
        for (auto *label : top->findChildren<QLabel *>(QStringLiteral("ftpBridgeMessage"))) {
            if (label->isVisible())
                return label;
        }
    }
    return nullptr;
}

// Whether any message box is shown.
inline bool messageBoxShown()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox *>(top) && top->isVisible())
            return true;
    }
    return false;
}

// pyftpdlib on a free loopback port: one account and anonymous logins.
class PyFtpServer
{
public:
    // perm: the account's rights, in pyftpdlib's letters.
    // options: more of pyftpd.py's, such as "--idle-timeout=2".
    bool start(const QString &root, const QString &user, const QString &password,
               const QString &perm = QStringLiteral("elradfmw"), const QStringList &options = {})
    {
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        m_process.setArguments(QStringList{QStringLiteral(FILEHUB_PYFTPD), root, user, password,
                                           QStringLiteral("--user-perm=") + perm, QStringLiteral("--log-commands")}
                               + options);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        for (int i = 0; i < 100 && !m_process.canReadLine(); ++i)
            m_process.waitForReadyRead(100);
        const QByteArray line = m_process.readLine().trimmed();
        if (!line.startsWith("PORT "))
            return false;
        m_port = quint16(line.mid(5).toUInt());
        return m_port != 0;
    }
    ~PyFtpServer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
    quint16 port() const { return m_port; }
    // Everything the server logged so far.
    QString log()
    {
        m_log += QString::fromUtf8(m_process.readAllStandardError());
        return m_log;
    }
    int count(const QRegularExpression &pattern) { return int(log().count(pattern)); }

private:
    QProcess m_process;
    quint16 m_port = 0;
    QString m_log;
};

// Our own oruftpd on a free loopback port.
class OruFtpd
{
public:
    // A free port can be taken by another test before the server binds it: then the
    // server ends at once and the start is tried again on another port.
    bool start(const QString &root, const QByteArray &user, const QByteArray &password)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            switch (startOnce(root, user, password)) {
            case Started::Yes:
                return true;
            case Started::No:
                return false;
            case Started::PortTaken:
                break;
            }
        }
        return false;
    }
    ~OruFtpd()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
    quint16 port() const { return m_port; }
    QString output() { return QString::fromUtf8(m_output + m_process.readAll()); }

private:
    enum class Started { Yes, No, PortTaken };
    // Ready once the server says it listens: a probe connection could reach another
    // test's server that holds the port while this one fails to bind it.
    Started startOnce(const QString &root, const QByteArray &user, const QByteArray &password)
    {
        m_port = freePort();
        if (!m_config.isValid() || !writeServerConfig(m_config.path(), root, m_port, user, password))
            return Started::No;
        m_process.setProgram(QStringLiteral(ORUFTPD_PATH));
        m_process.setArguments({QStringLiteral("--config-dir"), m_config.path()});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return Started::No;
        m_output.clear();
        const QByteArray ready = "oruftpd: listening on port " + QByteArray::number(m_port);
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            m_process.waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(200))));
            m_output += m_process.readAll();
            if (m_output.contains(ready))
                return Started::Yes;
            if (m_process.state() != QProcess::Running) {
                m_process.waitForFinished(1000);
                return Started::PortTaken;
            }
        }
        return Started::No;
    }

    QTemporaryDir m_config;
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_output;   // what the server printed while starting
};

} // namespace ftptest

// The test's side of the source gate (sourcegate.cpp): a program started with
// hold() in its environment stops handing out the file's bytes after the given
// count until release() is called.
#pragma once

#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class SourceGate
{
public:
    SourceGate() { m_valid = m_dir.isValid() && ::mkfifo(QFile::encodeName(fifo()).constData(), 0600) == 0; }
    ~SourceGate() { release(); }
    bool valid() const { return m_valid; }

    // The environment that holds file after `after` bytes in the program it starts.
    void hold(QProcessEnvironment &env, const QString &file, qint64 after) const
    {
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(SOURCE_GATE_LIBRARY));
        env.insert(QStringLiteral("FILEHUB_GATE_FILE"), file);
        env.insert(QStringLiteral("FILEHUB_GATE_AFTER"), QString::number(after));
        env.insert(QStringLiteral("FILEHUB_GATE_FIFO"), fifo());
        // The gate is not built with the sanitizers: it comes before their runtime.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    }

    // Lets every program held at the gate go on, and any that comes to it later.
    void release()
    {
        if (!m_valid || m_released)
            return;
        m_released = true;
        // Open for both ends (which never waits): a program waiting at the gate gets
        // its writer; once the name is gone, one coming later finds no gate at all.
        const QByteArray path = QFile::encodeName(fifo());
        const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        ::unlink(path.constData());
        if (fd >= 0)
            ::close(fd);
    }

private:
    QString fifo() const { return m_dir.filePath(QStringLiteral("gate")); }

    QTemporaryDir m_dir;
    bool m_valid = false;
    bool m_released = false;
};

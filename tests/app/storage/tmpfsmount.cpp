/*
 * Mounts a tmpfs in the constructor and detaches it in unmount() or the destructor; m_mounted
 * tells whether there is anything to detach.
 */
#include "tmpfsmount.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>

TmpfsMount::TmpfsMount(const QString &dir, qint64 sizeBytes)
    : m_dir(dir)
{
    QDir().mkpath(dir);
    const QByteArray options = "size=" + QByteArray::number(sizeBytes) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) == 0)
        m_mounted = true;
    else
        m_error = QString::fromLocal8Bit(std::strerror(errno));
}

TmpfsMount::~TmpfsMount()
{
    unmount();
}

bool TmpfsMount::unmount()
{
    if (!m_mounted)
        return false;
    // Cleared before the call, so the destructor does not detach a second time, even after a
    // failure.
    m_mounted = false;
    return ::umount2(QFile::encodeName(m_dir).constData(), MNT_DETACH) == 0;
}

// A small tmpfs mounted on a folder for the life of the object: a stand-in stick that
// is its own file system, as the appliance's sticks are. Unmounted with umount2()
// (never the stand-in umount a test may put on PATH), also when the test fails.
#pragma once

#include <QString>

class TmpfsMount
{
public:
    // Mounts a tmpfs of sizeBytes on dir (made when missing); mounted() tells whether it worked.
    TmpfsMount(const QString &dir, qint64 sizeBytes);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_dir; }
    QString error() const { return m_error; }
    // Unmounts now (lazily, should something still hold it); false when it was not mounted.
    bool unmount();

private:
    QString m_dir;
    QString m_error;
    bool m_mounted = false;
};

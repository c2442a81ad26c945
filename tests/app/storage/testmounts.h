// Real mounts for tests that need a file system of their own (a small tmpfs, a
// loop device with an ext4 image). Each is taken away by umount2() when its owner
// goes, also when a test fails half-way; the stand-in `umount` on PATH is never
// involved.
#pragma once

#include <QString>

class ScopedMount
{
public:
    ScopedMount() = default;
    ScopedMount(const ScopedMount &) = delete;
    ScopedMount &operator=(const ScopedMount &) = delete;
    ScopedMount(ScopedMount &&other) noexcept;
    ScopedMount &operator=(ScopedMount &&other) noexcept;
    ~ScopedMount();

    // A tmpfs of sizeKiB on folder (which must exist); invalid where mounting is
    // not allowed (no root, a container without the right).
    static ScopedMount tmpfs(const QString &folder, int sizeKiB, bool readOnly = false);

    bool valid() const { return !m_folder.isEmpty(); }
    QString folder() const { return m_folder; }
    // Detaches the mount now (lazily: open files keep it alive until closed).
    void release();

private:
    QString m_folder;
};

// Detaches every mount below folder (deepest first); what a crashed test left.
void unmountEverythingBelow(const QString &folder);

// An ext4 image of 8 MiB with a label on a loop device, detached when it goes;
// node() is empty when no loop device could be had. markDirty: the superblock
// says the file system was not cleanly unmounted.
class LoopImage
{
public:
    LoopImage(const QString &image, const QString &label, bool markDirty);
    ~LoopImage();
    LoopImage(const LoopImage &) = delete;
    LoopImage &operator=(const LoopImage &) = delete;
    QString node() const { return m_node; }

private:
    QString m_node;
};

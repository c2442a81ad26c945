/*
 * Sets up and takes down real mounts through mount() and umount2(), and ext4 images through
 * command-line tools. A static initialiser first tries to give the process its own mount
 * namespace, so later mounts land there. ScopedMount and LoopImage each keep one string, a folder
 * or a device node, and empty means there is nothing to undo. unmountEverythingBelow() works from
 * the kernel's mount table instead, so it needs no owner object.
 */
#include "testmounts.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <utility>

#include <sched.h>
#include <sys/mount.h>

namespace {

// Before main, while the process has one thread: a mount namespace of its own, its
// mounts private. Whatever a test mounts then goes with the process even when it
// crashes half-way, and other programs' mounts do not wake its device watch. Without
// the right to (no root) the test runs in the machine's namespace.
bool enterPrivateMountNamespace()
{
    // A new namespace copies the old mounts with their propagation, so shared ones would still
    // pass events on until the recursive MS_PRIVATE stops that.
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}
[[maybe_unused]] const bool g_privateMounts = enterPrivateMountNamespace();

} // namespace

// The source is left empty, so its destructor does not detach the mount that now belongs here.
ScopedMount::ScopedMount(ScopedMount &&other) noexcept
    : m_folder(std::exchange(other.m_folder, QString()))
{
}

ScopedMount &ScopedMount::operator=(ScopedMount &&other) noexcept
{
    // Without this check a self-move would detach the very mount it should keep.
    if (this != &other) {
        release();
        m_folder = std::exchange(other.m_folder, QString());
    }
    return *this;
}

ScopedMount::~ScopedMount()
{
    release();
}

ScopedMount ScopedMount::tmpfs(const QString &folder, int sizeKiB, bool readOnly)
{
    ScopedMount mount;
    const QByteArray options = "size=" + QByteArray::number(sizeKiB) + "k";
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0),
                options.constData()) == 0)
        mount.m_folder = folder;
    // After a failed mount m_folder is still empty, so valid() is false and release() does
    // nothing.
    return mount;
}

void ScopedMount::release()
{
    if (m_folder.isEmpty())
        return;
    ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    m_folder.clear();
}

namespace {

// The mount table's escapes (\040 for a blank and so on) undone.
QByteArray unescapeMountField(const QByteArray &field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Three characters must follow the backslash: "\040" is read as octal 32, a blank, and i
        // moves past the digits. Anything else is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += char(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

} // namespace

void unmountEverythingBelow(const QString &folder)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return;
    const QByteArray root = QFile::encodeName(folder);
    QList<QByteArray> below;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        const QByteArray point = unescapeMountField(fields[4]);
        // The added slash keeps a sibling out: for /tmp/a, /tmp/a/b matches but /tmp/ab does not.
        if (point == root || point.startsWith(root + '/'))
            below.append(point);
    }
    // A mount inside another has the longer path, so sorting by length puts it first.
    std::sort(below.begin(), below.end(), [](const QByteArray &a, const QByteArray &b) { return a.size() > b.size(); });
    for (const QByteArray &point : std::as_const(below))
        ::umount2(point.constData(), MNT_DETACH);
}

namespace {

bool runQuietly(const QString &program, const QStringList &arguments, QByteArray *out = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    // Also false when the program could not be started, so a missing tool counts as a failure.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    if (out)
        *out = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

LoopImage::LoopImage(const QString &image, const QString &label, bool markDirty)
{
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(8 << 20))
        return;
    file.close();
    if (!runQuietly(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-L"), label, image}))
        return;
    // State 0 clears the superblock's clean flag, which mkfs has just set.
    if (markDirty
        && !runQuietly(QStringLiteral("debugfs"), {QStringLiteral("-w"), QStringLiteral("-R"), QStringLiteral("ssv state 0"), image}))
        return;
    QByteArray out;
    // losetup prints the node it chose with a line end, hence the trimming.
    if (runQuietly(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), image}, &out))
        m_node = QString::fromLocal8Bit(out.trimmed());
}

LoopImage::~LoopImage()
{
    if (!m_node.isEmpty())
        runQuietly(QStringLiteral("losetup"), {QStringLiteral("-d"), m_node});
}

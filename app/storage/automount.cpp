/*
 * Waits for a block device to settle, probes it with blkid and mounts it in a folder of its own.
 * AutoMounter::deviceEvent starts or restarts a timer per name; settle then runs nodeIsMounted,
 * probeFileSystem and mountBelow in the background and reports through the mounted signal.
 * mountBelow tries the kernel drivers, then a FUSE helper, and records the folder in g_own, which
 * a mutex guards because mounting and the queries can run on different threads. What is mounted
 * right now is read afresh from the mount table, not from g_own.
 */
#include "automount.h"

#include "background.h"
#include "storagelog.h"
#include "toolrunner.h"
#include "volumestate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

std::mutex g_ownMutex;
QHash<QString, QString> g_own;   // mount folder -> why read-only (empty: read-write)

// A folder name from a label: no "/", no leading dots, printable.
QString folderNameFor(const FileSystemProbe &probe, const QString &node)
{
    // Falls through to the next candidate when cleaning leaves nothing: a label of ".." loses both
    // dots and the UUID is used. "../x" becomes ".._x", then "_x", so the result is one path
    // component below the media root.
    for (QString name : {probe.label, probe.uuid, QFileInfo(node).fileName()}) {
        name.replace(u'/', u'_');
        name = name.trimmed();
        while (name.startsWith(u'.'))
            name.remove(0, 1);
        name.remove(QChar(0));
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("usb");
}

// The mount table's escapes (\040 for a blank and so on) undone.
QByteArray unescaped(const QByteArray &field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // The bound needs three characters after the backslash. "\040" is octal for 32, a blank; i
        // moves on by 3 and the loop's ++i passes the last digit. A backslash without an octal
        // number after it is copied as it stands.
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

struct MountEntry
{
    QByteArray devNumbers;   // "8:17"
    QByteArray point;
    QByteArray options;
};

QList<MountEntry> mountTable()
{
    QList<MountEntry> entries;
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 6)
            entries.append({fields[2], unescaped(fields[4]), fields[5]});
    }
    return entries;
}

// The board's FUSE helper for a file system type: mount.<type> as mount(8) would run
// it, or the name its Debian package gives it (exfat-fuse, ntfs-3g); on PATH first,
// then in the system folders.
QString fuseHelperFor(const QString &type)
{
    if (type.isEmpty() || type.contains(u'/'))
        return QString();
    QStringList names{QStringLiteral("mount.") + type};
    if (type == QLatin1String("exfat"))
        names.append(QStringLiteral("mount.exfat-fuse"));
    else if (type == QLatin1String("ntfs"))
        names.append(QStringLiteral("mount.ntfs-3g"));
    const QStringList systemFolders{QStringLiteral("/sbin"), QStringLiteral("/usr/sbin"), QStringLiteral("/bin"),
                                    QStringLiteral("/usr/bin")};
    for (const QString &name : std::as_const(names)) {
        QString found = QStandardPaths::findExecutable(name);
        if (found.isEmpty())
            found = QStandardPaths::findExecutable(name, systemFolders);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

} // namespace

FileSystemProbe probeFileSystem(const QString &node)
{
    FileSystemProbe probe;
    const storage::ToolResult result = storage::runTool(
            {QStringLiteral("blkid"), {QStringLiteral("-o"), QStringLiteral("export"), QStringLiteral("-p"), node}});
    for (const QByteArray &line : result.out.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq);
        // Export form quotes for a shell: a backslash before each special character.
        QByteArray raw;
        const QByteArray quoted = line.mid(eq + 1);
        for (qsizetype i = 0; i < quoted.size(); ++i) {
            if (quoted[i] == '\\' && i + 1 < quoted.size())
                ++i;
            raw += quoted[i];
        }
        const QString value = QString::fromUtf8(raw);
        if (key == "TYPE")
            probe.type = value;
        else if (key == "LABEL")
            probe.label = value;
        else if (key == "UUID")
            probe.uuid = value;
        else if (key == "USAGE" && value != QLatin1String("filesystem"))
            probe.type.clear();   // a swap area, a RAID member, an encrypted volume
    }
    return probe;
}

QString checkNeededReason(const QString &node, const QString &type)
{
    const VolumeState state = readVolumeState(node, type);
    if (state == VolumeState::Unknown)
        qCDebug(lcUsb).noquote() << "no clean-shutdown record read for" << node << "(" + type + ")";
    return state == VolumeState::NeedsCheck ? kReadOnlyNeedsCheck : QString();
}

MountOutcome mountBelow(const QString &node, const FileSystemProbe &probe, const QString &mediaRoot)
{
    MountOutcome outcome;
    outcome.node = node;
    if (probe.type.isEmpty()) {
        outcome.error = QStringLiteral("no file system");
        return outcome;
    }
    if (!QDir().mkpath(mediaRoot)) {
        outcome.error = QStringLiteral("cannot create %1").arg(mediaRoot);
        return outcome;
    }
    // A free folder: one that is not there yet (a leftover empty one is taken over).
    const QString base = QDir(mediaRoot).filePath(folderNameFor(probe, node));
    QString dir = base;
    // The first pass tries the plain name; if "STICK" is taken, the second tries "STICK (2)" and
    // the third "STICK (3)".
    for (int n = 2; n < 100; ++n) {
        const QByteArray path = QFile::encodeName(dir);
        if (::mkdir(path.constData(), 0755) == 0)
            break;
        bool takenOver = false;
        // An empty folder may still be a mount point, of an empty stick for example, so the mount
        // table is asked before it is reused. Hidden and system entries count as content.
        if (errno == EEXIST && QDir(dir).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            takenOver = true;
            for (const MountEntry &entry : mountTable())
                takenOver = takenOver && entry.point != path;
        }
        if (takenOver)
            break;
        dir = base + QStringLiteral(" (%1)").arg(n);
    }
    const QByteArray source = QFile::encodeName(node);
    const QByteArray target = QFile::encodeName(dir);
    // Read before mounting: a reason found here makes the first attempt read-only and also rules
    // out the retry further down.
    QString reason = checkNeededReason(node, probe.type);
    QList<QByteArray> kernelTypes{probe.type.toLatin1()};
    if (probe.type == QLatin1String("ntfs"))
        kernelTypes.append("ntfs3");   // the kernel's newer NTFS driver goes by another name
    auto kernelMount = [&](const QByteArray &type, bool readOnly) {
        QByteArray data;
        if (probe.type == QLatin1String("vfat"))
            data = "utf8,shortname=mixed";
        if (readOnly && probe.type.startsWith(QLatin1String("ext")) && probe.type != QLatin1String("ext2"))
            data = "noload";   // a journal left to replay is not written back either
        const unsigned long flags = MS_NOSUID | MS_NODEV | MS_NOEXEC | (readOnly ? MS_RDONLY : 0);
        return ::mount(source.constData(), target.constData(), type.constData(), flags,
                       data.isEmpty() ? nullptr : data.constData()) == 0 ? 0 : errno;
    };
    QString helperError;
    auto helperMount = [&](const QString &helper, bool readOnly) {
        const QString options = QStringLiteral("nosuid,nodev,noexec") + (readOnly ? QStringLiteral(",ro") : QString());
        const storage::ToolResult result = storage::runTool({helper, {node, dir, QStringLiteral("-o"), options}}, 15000);
        if (!result.ok) {
            helperError = QString::fromLocal8Bit(result.err.trimmed());
            if (helperError.isEmpty())
                helperError = result.error;
            // The helper gives no errno, so its failure counts as EIO. That is one of the codes
            // that lead to the read-only retry, and helperError keeps the text for the operator.
            return EIO;
        }
        // SECURITY: not every helper passes all three options on (exfat-fuse drops
        // noexec); the mount point gets them, and read-only where asked, whatever it did.
        const unsigned long flags = MS_REMOUNT | MS_BIND | MS_NOSUID | MS_NODEV | MS_NOEXEC | (readOnly ? MS_RDONLY : 0);
        // MS_REMOUNT with MS_BIND changes the flags of this mount point alone and needs no source,
        // type or data, hence the null arguments. If it fails, the mount is detached so that it
        // does not stay without the flags.
        if (::mount(nullptr, target.constData(), nullptr, flags, nullptr) != 0) {
            // Saved at once, as umount2 may overwrite errno.
            const int remountError = errno;
            ::umount2(target.constData(), MNT_DETACH);
            return remountError;
        }
        return 0;
    };
    // The kernel's drivers first; without one, the board's FUSE helper for the type.
    auto mountAs = [&](bool readOnly) {
        // ENODEV means the kernel has no such driver and moves on to the next name. Success (0) or
        // another error ends the search, so ntfs3 and the helper are tried just when the earlier
        // drivers are missing.
        for (const QByteArray &type : std::as_const(kernelTypes)) {
            if (const int error = kernelMount(type, readOnly); error != ENODEV)
                return error;
        }
        const QString helper = fuseHelperFor(probe.type);
        return helper.isEmpty() ? ENODEV : helperMount(helper, readOnly);
    };
    int error = mountAs(!reason.isEmpty());
    // These codes can mean that writing was the obstacle. ENODEV is left out: without a driver or
    // helper, a read-only attempt would fail alike. If the retry fails too, error keeps the first
    // code.
    if (error && reason.isEmpty() && (error == EROFS || error == EACCES || error == EINVAL || error == EIO)) {
        if (mountAs(true) == 0) {
            error = 0;
            reason = kReadOnlyWriteRefused;
        }
    }
    if (error) {
        ::rmdir(target.constData());
        outcome.error = !helperError.isEmpty() ? helperError : QString::fromLocal8Bit(std::strerror(error));
        qCWarning(lcUsb).noquote() << "cannot mount" << node << "on" << dir << ":" << outcome.error;
        return outcome;
    }
    outcome.ok = true;
    outcome.dir = dir;
    outcome.readOnly = !reason.isEmpty();
    outcome.reason = reason;
    {
        std::lock_guard lock(g_ownMutex);
        g_own.insert(dir, reason);
    }
    qCInfo(lcUsb).noquote() << "mounted" << node << "(" + probe.type + ")" << "on" << dir
                            << (reason.isEmpty() ? QString() : reason);
    return outcome;
}

bool nodeIsMounted(const QString &node)
{
    struct stat st;
    if (::stat(QFile::encodeName(node).constData(), &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    // Compares device numbers, not names, so a mount made through another path to the device, such
    // as a link under /dev/disk, is found as well. A node with major 8 and minor 17 becomes
    // "8:17".
    return deviceNumbersMounted(QByteArray::number(major(st.st_rdev)) + ':' + QByteArray::number(minor(st.st_rdev)));
}

bool deviceNumbersMounted(const QByteArray &numbers)
{
    for (const MountEntry &entry : mountTable()) {
        if (entry.devNumbers == numbers)
            return true;
    }
    return false;
}

bool mountedFrom(const QString &dir, const QString &node)
{
    struct stat st;
    if (::stat(QFile::encodeName(node).constData(), &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    const QByteArray numbers = QByteArray::number(major(st.st_rdev)) + ':' + QByteArray::number(minor(st.st_rdev));
    const QByteArray point = QFile::encodeName(QDir::cleanPath(dir));
    for (const MountEntry &entry : mountTable()) {
        if (entry.point == point && entry.devNumbers == numbers)
            return true;
    }
    return false;
}

bool mountedByFilehub(const QString &dir)
{
    std::lock_guard lock(g_ownMutex);
    // Looked up by the exact string mountBelow stored; the path is not cleaned here, so pass
    // MountOutcome::dir as it came.
    return g_own.contains(dir);
}

QString readOnlyReasonOf(const QString &dir)
{
    std::lock_guard lock(g_ownMutex);
    // Empty both for a folder mounted read-write and for one not in g_own; mountedByFilehub tells
    // the two apart.
    return g_own.value(dir);
}

bool mountIsReadOnly(const QString &dir)
{
    const QByteArray point = QFile::encodeName(QDir::cleanPath(dir));
    bool readOnly = false;
    for (const MountEntry &entry : mountTable()) {
        // Splitting makes "ro" match a whole option and not part of a longer one. A folder with no
        // mount on it gives false.
        if (entry.point == point)   // the last mount on a folder is the one seen
            readOnly = entry.options.split(',').contains("ro");
    }
    return readOnly;
}

bool unmountOwn(const QString &dir, QString *error)
{
    // With flags 0 a busy file system fails with EBUSY instead of being detached. On failure the
    // g_own entry stays, so the folder still counts as this program's and can be tried again.
    if (::umount2(QFile::encodeName(dir).constData(), 0) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    ::rmdir(QFile::encodeName(dir).constData());
    std::lock_guard lock(g_ownMutex);
    g_own.remove(dir);
    return true;
}

QString diskOf(const QString &node, const QString &sysRoot)
{
    const QString name = QFileInfo(node).fileName();
    const QString sys = sysRoot + QStringLiteral("/class/block/") + name;
    // sysfs has a "partition" file just for partitions. The entry in class/block is a link into
    // the device tree, where sdb1 lies inside the folder of its disk, so the parent's name is
    // "sdb".
    if (QFileInfo::exists(sys + QStringLiteral("/partition")))
        return QFileInfo(QFileInfo(sys).canonicalFilePath()).dir().dirName();
    return name;
}

bool flushFileSystem(const QString &dir, QString *error)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::syncfs(fd) == 0;
    // errno is read before close, which could change it.
    if (!ok && error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    if (fd >= 0)
        ::close(fd);
    return ok;
}

bool isUsbBlockDevice(const QString &name)
{
    // The class entry is a link whose resolved path runs through the bus, with a part such as
    // "/usb1/". A name with no entry resolves to an empty path and gives false.
    return QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath().contains(QLatin1String("/usb"));
}

AutoMounter::AutoMounter(QObject *parent)
    : QObject(parent)
    , m_accepts(isUsbBlockDevice)
{
}

void AutoMounter::deviceEvent(const QString &action, const QString &name)
{
    if (name.isEmpty() || name.contains(u'/'))
        return;
    // Handled before m_accepts, since a removed device may have no sysfs entry left for
    // isUsbBlockDevice to resolve. Deleting the timer cancels the wait; a job already in the
    // background goes on.
    if (action == QLatin1String("remove")) {
        if (auto it = m_waiting.find(name); it != m_waiting.end()) {
            delete it->second;
            m_waiting.erase(it);
        }
        return;
    }
    if (action != QLatin1String("add") && action != QLatin1String("change"))
        return;
    if (!m_accepts(name))
        return;
    QTimer *&timer = m_waiting[name];
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, name] { settle(name); });
    }
    timer->start(kSettleMs);   // the 2 s count from its last event
}

void AutoMounter::settle(const QString &name)
{
    if (auto it = m_waiting.find(name); it != m_waiting.end()) {
        // Not a plain delete: the timer is still emitting timeout, and name refers to the copy
        // held in its connected lambda, which would go with it.
        it->second->deleteLater();
        m_waiting.erase(it);
    }
    if (m_busy.contains(name))
        return;
    m_busy.insert(name);
    const QString node = QStringLiteral("/dev/") + name;
    const QString mediaRoot = m_mediaRoot;
    runInBackground(this, [node, mediaRoot] {
        if (!QFileInfo::exists(node) || nodeIsMounted(node))
            return MountOutcome{};   // gone, or someone else mounted it
        const FileSystemProbe probe = probeFileSystem(node);
        if (probe.type.isEmpty())
            return MountOutcome{};   // a disk with partitions, or nothing to mount
        return mountBelow(node, probe, mediaRoot);
    }, [this, name](const MountOutcome &outcome) {
        m_busy.remove(name);
        // A default outcome has neither ok nor an error, so devices passed over by the job raise
        // no signal.
        if (outcome.ok || !outcome.error.isEmpty())
            emit mounted(outcome);
    });
}

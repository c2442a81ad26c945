// Mounting the sticks nobody else mounts. A USB partition (or a whole disk without
// a partition table) that has been there for kSettleMs with nothing mounting it is
// mounted under /media/<label or UUID> with nosuid,nodev,noexec through mount(2);
// file systems the kernel has no driver for go through the board's FUSE helper
// (mount.<type>) when there is one. A file system marked as needing a check, or one
// that does not mount read-write, is mounted read-only with the reason kept for the
// device's row. Everything here blocks on the device: run it off the GUI thread.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>

struct FileSystemProbe
{
    QString type;    // "ext4", "vfat", "exfat", "ntfs"...; empty: nothing mountable
    QString label;
    QString uuid;
};

// blkid's low-level probe of node (a partition or a whole disk).
FileSystemProbe probeFileSystem(const QString &node);

// Why node's file system must not be written before a check, or an empty text: its
// own records say it was not cleanly unmounted or has errors (ext2/3/4, FAT, exFAT,
// NTFS; see volumestate.h). Records that cannot be read give no reason.
QString checkNeededReason(const QString &node, const QString &type);

struct MountOutcome
{
    bool ok = false;
    QString node;
    QString dir;           // where it is mounted
    bool readOnly = false;
    QString reason;        // why read-only, in the operator's words
    QString error;         // why it is not mounted
};

inline const QString kReadOnlyNeedsCheck = QStringLiteral("읽기 전용: 파일 시스템 검사 필요");
inline const QString kReadOnlyWriteRefused = QStringLiteral("읽기 전용: 쓰기로 마운트할 수 없습니다");

// Mounts node in a folder of mediaRoot named after its label (else its UUID, else
// the node's name); the folder is made for it and goes again if mounting fails.
MountOutcome mountBelow(const QString &node, const FileSystemProbe &probe, const QString &mediaRoot);

// True when the mount table shows node mounted somewhere.
bool nodeIsMounted(const QString &node);
// True when the mount table shows the device "major:minor" mounted somewhere.
bool deviceNumbersMounted(const QByteArray &numbers);
// True when the mount table shows node's device mounted on dir.
bool mountedFrom(const QString &dir, const QString &node);

// The mount table shows the file system on dir mounted read-only.
bool mountIsReadOnly(const QString &dir);

// What this program mounted, and why read-only where it is (by mount folder).
bool mountedByFilehub(const QString &dir);
QString readOnlyReasonOf(const QString &dir);
// Unmounts a folder this program mounted and removes the folder; false with the
// system's reason when the file system is busy.
bool unmountOwn(const QString &dir, QString *error);

// The disk a partition node belongs to ("sdb" for /dev/sdb1, "sdb" for /dev/sdb), as
// sysfs (mounted on sysRoot) tells it.
QString diskOf(const QString &node, const QString &sysRoot = QStringLiteral("/sys"));
// Writes back what is cached for the file system mounted on dir.
bool flushFileSystem(const QString &dir, QString *error);

class AutoMounter : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSettleMs = 2000;

    explicit AutoMounter(QObject *parent = nullptr);

    void setMediaRoot(const QString &dir) { m_mediaRoot = dir; }
    // Which block devices count (default: those on a USB bus).
    void setAccepts(std::function<bool(const QString &name)> accepts) { m_accepts = std::move(accepts); }

    // A kernel block event: "add", "change" or "remove" for a name ("sdb1").
    void deviceEvent(const QString &action, const QString &name);

signals:
    void mounted(const MountOutcome &outcome);

private:
    void settle(const QString &name);

    QString m_mediaRoot = QStringLiteral("/media");
    std::function<bool(const QString &)> m_accepts;
    std::map<QString, QTimer *> m_waiting;   // names waiting out kSettleMs
    QSet<QString> m_busy;                    // names being probed or mounted
};

// True when the block device name sits on a USB bus.
bool isUsbBlockDevice(const QString &name);

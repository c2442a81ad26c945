// Stand-ins for the board's tools, first on PATH for the life of the object:
// udevinfo (or udevadm), df, blkid and umount answer from a device table the test sets up
// and record their arguments. Sticks are real mounts: a tmpfs of the stick's size on
// a temporary folder, unmounted with umount2() when the board goes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "tmpfsmount.h"

#include <memory>
#include <vector>

class FakeBoard
{
public:
    enum QueryTool { Udevinfo, Udevadm };
    explicit FakeBoard(QueryTool tool = Udevinfo);
    ~FakeBoard();

    // A disk /dev/sd<letter> whose attribute report carries these lines; with a
    // partition table the path query answers for /dev/sd<letter>1, otherwise only
    // for the whole disk.
    void addDisk(char letter, const QByteArray &attributeLines, bool partitioned = true);
    // A further partition sd<letter><number> of a disk added before, with its attributes.
    void addPartition(char letter, int number, const QByteArray &attributeLines);
    static QByteArray usbAttributes(const QByteArray &vendor, const QByteArray &model);

    // A tmpfs of total KiB mounted on a folder standing for the stick's mount directory,
    // reported by df for the node; name may contain blanks. Where no tmpfs can be
    // mounted the test fails.
    QString mountStick(char letter, const QString &name, qint64 total = 7811072,
                       qint64 used = 1234560, bool partitioned = true);
    // The same folder and df report without mounting anything on it: for a test that
    // mounts the stick's file system there itself.
    QString reportStick(char letter, const QString &name, qint64 total = 7811072,
                        qint64 used = 1234560, bool partitioned = true);
    // df's answer for the node as given (for not-mounted devices and the like).
    void setDfReport(const QString &nodeName, const QByteArray &report);
    // The file-system label blkid reports for the node ("sda1").
    void setLabel(const QString &nodeName, const QByteArray &label);
    // The file-system UUID blkid reports for the node.
    void setUuid(const QString &nodeName, const QByteArray &uuid);
    void setUmountExitStatus(int status);
    // umount takes this long (seconds, as sleep reads them) before it ends.
    void setUmountSeconds(const QByteArray &seconds);

    // Argument lines each tool was called with ("-q path -n /dev/sda1", ...).
    QStringList calls(const QString &tool) const;
    // umount's arguments, one entry per call, each argument a list element.
    QList<QStringList> umountCalls() const;

    QString root() const { return m_dir.path(); }

private:
    void writeScript(const QString &name, const QByteArray &body);
    void writeFile(const QString &relative, const QByteArray &content);

    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<TmpfsMount>> m_mounts;
    QByteArray m_oldPath;
};

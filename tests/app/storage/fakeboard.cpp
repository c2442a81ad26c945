#include "fakeboard.h"
#include "testmounts.h"

#include <QDir>
#include <QFile>
#include <QTest>

FakeBoard::FakeBoard(QueryTool tool)
    : m_oldPath(qgetenv("PATH"))
{
    QVERIFY(m_dir.isValid());
    for (const char *sub : {"bin", "path", "attrs", "df", "sticks", "labels", "uuids"})
        QDir(m_dir.path()).mkpath(QString::fromLatin1(sub));
    const QByteArray root = QFile::encodeName(m_dir.path());
    // The query tool: "-q path -n NODE" prints the sysfs path, "-a -p /sysPATH" the
    // attributes. udevadm takes the same arguments after "info".
    const QByteArray query = "#!/bin/sh\n"
                             "echo \"$*\" >> '" + root + "/udev.log'\n"
                             "[ \"$1\" = info ] && shift\n"
                             "case \"$1\" in\n"
                             "-q) f='" + root + "/path/'\"${4##*/}\" ;;\n"
                             "-a) f='" + root + "/attrs/'\"${3##*/}\" ;;\n"
                             "*) exit 2 ;;\n"
                             "esac\n"
                             "[ -f \"$f\" ] || { echo \"device node not found\" >&2; exit 4; }\n"
                             "cat \"$f\"\n";
    writeScript(tool == Udevinfo ? QStringLiteral("udevinfo") : QStringLiteral("udevadm"), query);
    writeScript(QStringLiteral("df"),
                "#!/bin/sh\n"
                "echo \"$*\" >> '" + root + "/df.log'\n"
                "f='" + root + "/df/'\"${1##*/}\"\n"
                "[ -f \"$f\" ] || { echo \"df: $1: No such file or directory\" >&2; exit 1; }\n"
                "cat \"$f\"\n");
    writeScript(QStringLiteral("umount"),
                "#!/bin/sh\n"
                "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } >> '" + root + "/umount.log'\n"
                "d=$(cat '" + root + "/umount.delay' 2>/dev/null)\n"
                "[ -z \"$d\" ] || sleep \"$d\"\n"
                "s=$(cat '" + root + "/umount.status' 2>/dev/null)\n"
                "[ \"${s:-0}\" = 0 ] || echo \"umount: target is busy.\" >&2\n"
                "exit ${s:-0}\n");
    // blkid: the scan's probe of a stick's node ("-o export -p /dev/sdX1") answers with
    // the label and UUID set for the node, quoted as blkid quotes them, and nothing (as
    // for a node without a file system) when neither is set; other nodes go to the real
    // blkid.
    writeScript(QStringLiteral("blkid"),
                "#!/bin/sh\n"
                "echo \"$*\" >> '" + root + "/blkid.log'\n"
                "for a in \"$@\"; do n=\"$a\"; done\n"
                "case \"$n\" in /dev/sd*) ;; *) PATH='" + m_oldPath + "' exec blkid \"$@\" ;; esac\n"
                "l='" + root + "/labels/'\"${n##*/}\"\n"
                "u='" + root + "/uuids/'\"${n##*/}\"\n"
                "[ -f \"$l\" ] || [ -f \"$u\" ] || exit 2\n"
                "quote() { sed 's/[] \"$&()*;<>?|[\\\\]/\\\\&/g'; }\n"
                "echo \"DEVNAME=$n\"\n"
                "[ -f \"$l\" ] && echo \"LABEL=$(quote < \"$l\")\"\n"
                "[ -f \"$u\" ] && echo \"UUID=$(quote < \"$u\")\"\n"
                "echo TYPE=vfat\n");
    qputenv("PATH", root + "/bin:" + m_oldPath);
}

FakeBoard::~FakeBoard()
{
    qputenv("PATH", m_oldPath);
    m_mounts.clear();   // before the folders go
    // Nothing else a test mounted on a stick stays behind its temporary folder.
    unmountEverythingBelow(m_dir.path());
}

void FakeBoard::writeScript(const QString &name, const QByteArray &body)
{
    const QString path = m_dir.filePath(QStringLiteral("bin/") + name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(body);
    // Closed before it can be run: this flushes the text, and Linux refuses to execute a file
    // still open for writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void FakeBoard::writeFile(const QString &relative, const QByteArray &content)
{
    QFile file(m_dir.filePath(relative));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray FakeBoard::usbAttributes(const QByteArray &vendor, const QByteArray &model)
{
    // Vendor and model stand in the first block and product in the parent's. The device name is a
    // fixed sdx, whatever letter the disk has.
    return "  looking at device '/devices/usb1/1-1/block/sdx':\n"
           "    KERNEL==\"sdx\"\n"
           "    ATTRS{vendor}==\"" + vendor + "\"\n"
           "    ATTRS{model}==\"" + model + "\"\n"
           "  looking at parent device '/devices/usb1/1-1':\n"
           "    ATTRS{product}==\"Mass Storage\"\n";
}

void FakeBoard::addDisk(char letter, const QByteArray &attributeLines, bool partitioned)
{
    const QByteArray disk = QByteArray("sd") + letter;
    // For 'b' with a partition the node is sdb1 and the path ends in /block/sdb/sdb1; without one
    // they are sdb and /block/sdb. The last part must equal the node, as the script finds the
    // attrs file by it.
    const QByteArray node = partitioned ? disk + '1' : disk;
    const QByteArray sysPath = "/devices/usb1/1-1/block/" + disk + (partitioned ? "/" + node : "");
    writeFile(QStringLiteral("path/") + QString::fromLatin1(node), sysPath + '\n');
    writeFile(QStringLiteral("attrs/") + QString::fromLatin1(node), attributeLines);
}

void FakeBoard::addPartition(char letter, int number, const QByteArray &attributeLines)
{
    const QByteArray disk = QByteArray("sd") + letter;
    const QByteArray node = disk + QByteArray::number(number);
    writeFile(QStringLiteral("path/") + QString::fromLatin1(node), "/devices/usb1/1-1/block/" + disk + "/" + node + '\n');
    writeFile(QStringLiteral("attrs/") + QString::fromLatin1(node), attributeLines);
}

QString FakeBoard::mountStick(char letter, const QString &name, qint64 total, qint64 used,
                              bool partitioned)
{
    const QString dir = reportStick(letter, name, total, used, partitioned);
    bool mounted = false;
    for (const auto &mount : m_mounts)
        mounted = mounted || mount->path() == dir;
    if (!mounted) {
        auto mount = std::make_unique<TmpfsMount>(dir, total * 1024);
        if (!mount->mounted())
            qWarning("cannot mount a tmpfs on %s: %s", qPrintable(dir), qPrintable(mount->error()));
        m_mounts.push_back(std::move(mount));
    }
    return dir;
}

QString FakeBoard::reportStick(char letter, const QString &name, qint64 total, qint64 used,
                               bool partitioned)
{
    const QString dir = m_dir.filePath(QStringLiteral("sticks/") + name);
    QDir().mkpath(dir);
    const QString node = QStringLiteral("sd%1%2").arg(QLatin1Char(letter)).arg(partitioned ? "1" : "");
    setDfReport(node, "Filesystem     1K-blocks    Used Available Use% Mounted on\n/dev/"
                              + node.toLatin1() + "  " + QByteArray::number(total) + " "
                              + QByteArray::number(used) + " " + QByteArray::number(total - used)
                              + "  16% " + QFile::encodeName(dir) + "\n");
    return dir;
}

void FakeBoard::setLabel(const QString &nodeName, const QByteArray &label)
{
    writeFile(QStringLiteral("labels/") + nodeName, label + '\n');
}

void FakeBoard::setUuid(const QString &nodeName, const QByteArray &uuid)
{
    writeFile(QStringLiteral("uuids/") + nodeName, uuid + '\n');
}

void FakeBoard::setDfReport(const QString &nodeName, const QByteArray &report)
{
    writeFile(QStringLiteral("df/") + nodeName, report);
}

void FakeBoard::setUmountSeconds(const QByteArray &seconds)
{
    writeFile(QStringLiteral("umount.delay"), seconds);
}

void FakeBoard::setUmountExitStatus(int status)
{
    // The script reads this file on each run, so the status holds from the next umount until it is
    // set again.
    writeFile(QStringLiteral("umount.status"), QByteArray::number(status));
}

QStringList FakeBoard::calls(const QString &tool) const
{
    QFile file(m_dir.filePath(tool + QStringLiteral(".log")));
    // The log appears with a tool's first call, so a missing file means no calls.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QList<QStringList> FakeBoard::umountCalls() const
{
    QList<QStringList> out;
    const QStringList lines = calls(QStringLiteral("umount"));
    // Reads a count, then that many lines: "2", "-l", "/a", "1", "/b" gives [-l, /a] and [/b].
    for (qsizetype i = 0; i < lines.size();) {
        const int count = lines[i++].toInt();
        out.append(lines.mid(i, count));
        i += count;
    }
    return out;
}

#include "usbscan.h"

#include "storagelog.h"
#include "udevattributes.h"

#include <QFile>
#include <QStandardPaths>

#include <algorithm>

using storage::ToolCall;
using storage::ToolResult;
using storage::runTool;
using storage::runTools;

namespace {

QString partitionNode(char letter)
{
    return QStringLiteral("/dev/sd") + QLatin1Char(letter) + QLatin1Char('1');
}

QString diskNode(char letter)
{
    return QStringLiteral("/dev/sd") + QLatin1Char(letter);
}

ToolCall pathQuery(const QString &node)
{
    // Asks for the sysfs path of a device node; no output is taken to mean that the node is
    // unknown.
    return udevQuery({QStringLiteral("-q"), QStringLiteral("path"), QStringLiteral("-n"), node});
}

// The sysfs path is the first line of the path query.
QByteArray firstLine(const QByteArray &out)
{
    const qsizetype end = out.indexOf('\n');
    return (end < 0 ? out : out.left(end)).trimmed();
}

// One drive letter on its way through the scan; sysPath stays empty when neither partition nor
// disk answered.
struct Probe
{
    char letter = 'a';
    QString node;
    QByteArray sysPath;
};

// The partitions after the first of disk sd<letter>, in the table's order.
QStringList furtherPartitions(const QString &partitionTable, char letter)
{
    QStringList names;
    QFile table(partitionTable);
    if (partitionTable.isEmpty() || !table.open(QIODevice::ReadOnly))
        return names;
    const QByteArray disk = QByteArray("sd") + letter;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 4)
            continue;
        const QByteArray &name = fields[3];
        bool numbered = false;
        const int number = name.startsWith(disk) ? name.mid(disk.size()).toInt(&numbered) : 0;
        // An extended partition's table entry is one block: nothing to mount there.
        if (numbered && number >= 2 && fields[2].toLongLong() > 1)
            names << QString::fromLatin1(name);
    }
    return names;
}

} // namespace

ToolCall fileSystemProbeCall(const QString &node)
{
    return {QStringLiteral("blkid"), {QStringLiteral("-o"), QStringLiteral("export"), QStringLiteral("-p"), node}};
}

BlkidExport parseBlkidExport(QByteArrayView out)
{
    BlkidExport found;
    for (const QByteArrayView line : out.toByteArray().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        // The export form quotes for a shell: a backslash before each special character.
        QByteArray raw;
        const QByteArrayView quoted = line.sliced(eq + 1);
        for (qsizetype i = 0; i < quoted.size(); ++i) {
            if (quoted[i] == '\\' && i + 1 < quoted.size())
                ++i;
            raw += quoted[i];
        }
        const QByteArrayView key = line.first(eq);
        if (key == "LABEL")
            found.label = QString::fromUtf8(raw);
        else if (key == "UUID")
            found.uuid = QString::fromUtf8(raw);
        else if (key == "TYPE")
            found.type = QString::fromUtf8(raw);
    }
    return found;
}

ToolCall udevQuery(const QStringList &arguments)
{
    // udevadm needs "info" as its subcommand, while udevinfo takes the query arguments directly.
    // Whether udevadm exists is not tested here.
    if (!QStandardPaths::findExecutable(QStringLiteral("udevinfo")).isEmpty())
        return {QStringLiteral("udevinfo"), arguments};
    return {QStringLiteral("udevadm"), QStringList{QStringLiteral("info")} + arguments};
}

QList<UsbDevice> scanUsbDevices(const QString &partitionTable)
{
    if (QStandardPaths::findExecutable(udevQuery({}).program).isEmpty()) {
        qCWarning(lcUsb) << "neither udevinfo nor udevadm is on PATH: no USB devices";
        return {};
    }
    // Every letter once: the first partition, and the whole disk for a stick
    // formatted without a partition table.
    QList<Probe> probes;
    QList<ToolCall> calls;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        probes.append({letter, partitionNode(letter), {}});
        calls.append(pathQuery(partitionNode(letter)));
    }
    QList<ToolResult> answers = runTools(calls);
    QList<qsizetype> retry;
    calls.clear();
    for (qsizetype i = 0; i < probes.size(); ++i) {
        probes[i].sysPath = firstLine(answers[i].out);
        if (probes[i].sysPath.isEmpty()) {
            retry.append(i);
            calls.append(pathQuery(diskNode(probes[i].letter)));
        }
    }
    answers = runTools(calls);
    for (qsizetype r = 0; r < retry.size(); ++r) {
        Probe &probe = probes[retry[r]];
        probe.sysPath = firstLine(answers[r].out);
        if (probe.sysPath.isEmpty())
            qCDebug(lcUsb).noquote() << "Not Found" << diskNode(probe.letter);
        else
            probe.node = diskNode(probe.letter);
    }

    // A disk's further partitions, as the kernel's partition table names them
    // (sdb2, sdb5...): each mountable one is a device of its own.
    QList<Probe> further;
    calls.clear();
    for (const Probe &first : std::as_const(probes)) {
        if (first.sysPath.isEmpty() || first.node != partitionNode(first.letter))
            continue;
        for (const QString &name : furtherPartitions(partitionTable, first.letter)) {
            further.append({first.letter, QStringLiteral("/dev/") + name, {}});
            calls.append(pathQuery(further.back().node));
        }
    }
    answers = runTools(calls);
    for (qsizetype i = 0; i < further.size(); ++i) {
        further[i].sysPath = firstLine(answers[i].out);
        // Listed right after the disk's other partitions.
        if (!further[i].sysPath.isEmpty()) {
            auto at = std::find_if(probes.begin(), probes.end(), [&](const Probe &p) { return p.letter > further[i].letter; });
            probes.insert(at, further[i]);
        }
    }

    QList<Probe> present;
    calls.clear();
    for (const Probe &probe : std::as_const(probes)) {
        if (probe.sysPath.isEmpty())
            continue;
        present.append(probe);
        calls.append(udevQuery({QStringLiteral("-a"), QStringLiteral("-p"),
                                QStringLiteral("/sys") + QString::fromUtf8(probe.sysPath)}));
    }
    answers = runTools(calls);

    QList<UsbDevice> devices;
    for (qsizetype i = 0; i < present.size(); ++i) {
        const UdevAttributes attributes = parseUdevAttributes(answers[i].out);
        if (!attributes.complete()) {
            qCDebug(lcUsb).noquote() << present[i].node << "has no vendor or model; not listed";
            continue;
        }
        UsbDevice device;
        device.displayName = QString::fromUtf8(attributes.vendor) + QLatin1Char(' ')
                + QString::fromUtf8(attributes.model) + QStringLiteral(" USB Device");
        device.node = present[i].node;
        devices.append(device);
    }

    calls.clear();
    for (const UsbDevice &device : std::as_const(devices)) {
        calls.append({QStringLiteral("df"), {device.node}});
        calls.append(fileSystemProbeCall(device.node));
    }
    answers = runTools(calls);
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const DfReport report = parseDfReport(answers[2 * i].out);
        if (reportsDeviceMounted(report, devices[i].node)) {
            devices[i].mountDir = report.mountDir;
            devices[i].sizeKiB = report.total;
        }
        const BlkidExport probe = parseBlkidExport(answers[2 * i + 1].out);
        devices[i].label = probe.label;
        devices[i].uuid = probe.uuid;
        qCDebug(lcUsb).noquote() << devices[i].node << "**" + devices[i].mountDir + "**";
    }
    nameDevices(devices);
    return devices;
}

QString sizeText(qint64 kibibytes)
{
    static const char *const units[] = {"KB", "MB", "GB", "TB"};
    double value = double(kibibytes);
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QString::number(value, 'f', value < 10 && unit > 0 ? 1 : 0) + u' ' + QLatin1String(units[unit]);
}

void nameDevices(QList<UsbDevice> &devices)
{
    // The name the operator knows, with the stick's label where it has one.
    for (UsbDevice &device : devices) {
        device.key = device.displayName;
        if (!device.label.isEmpty())
            device.key += QStringLiteral(" (") + device.label + u')';
    }
    // Sticks of one make told apart by their size, then by the port's node.
    auto sameName = [&](const UsbDevice &device) {
        return std::count_if(devices.begin(), devices.end(), [&](const UsbDevice &other) { return other.key == device.key; });
    };
    QList<bool> shared;
    for (const UsbDevice &device : std::as_const(devices))
        shared.append(sameName(device) > 1);
    for (qsizetype i = 0; i < devices.size(); ++i) {
        if (shared[i] && devices[i].sizeKiB > 0)
            devices[i].key += u' ' + sizeText(devices[i].sizeKiB);
    }
    shared.clear();
    for (const UsbDevice &device : std::as_const(devices))
        shared.append(sameName(device) > 1);
    for (qsizetype i = 0; i < devices.size(); ++i) {
        if (shared[i])
            devices[i].key += QStringLiteral(" · ") + devices[i].node.mid(devices[i].node.lastIndexOf(u'/') + 1);
    }
}

DfReport readDfReport(const QString &node)
{
    // The result's status is not consulted; callers judge by the parsed report.
    const ToolResult result = runTool({QStringLiteral("df"), {node}});
    return parseDfReport(result.out);
}

QString mountDirectoryOf(const QString &node)
{
    const DfReport report = readDfReport(node);
    return reportsDeviceMounted(report, node) ? report.mountDir : QString();
}

ToolResult unmountDirectory(const QString &mountDir)
{
    // The whole result goes back, as removeLastShown reads its status and both error texts.
    return runTool({QStringLiteral("umount"), {mountDir}}, kUnmountTimeoutMs);
}

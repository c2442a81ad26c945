// Safe eject against a sysfs tree of the test's own, laid out as the kernel lays out
// a USB stick (PCI controller, root hub, the stick's USB device, its interface, SCSI
// host, target and disk) and a SATA disk: which switches are written, that nothing
// else in the tree is, and the whole eject of a real loop mount.
#include "automount.h"
#include "safeeject.h"
#include "testmounts.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// These paths have no leading slash: attribute() and link() join them to m_root, and the test
// tables compare them with the relative names from written(). Each constant is built from the ones
// above it, so the order of definition must stay.
const QString kController = QStringLiteral("devices/pci0000:00/0000:00:14.0");
const QString kStick = kController + QStringLiteral("/usb2/2-1");
const QString kStickScsi = kStick + QStringLiteral("/2-1:1.0/host6/target6:0:0/6:0:0:0");
const QString kSata = QStringLiteral("devices/pci0000:00/0000:00:1f.2");
const QString kSataScsi = kSata + QStringLiteral("/ata1/host0/target0:0:0/0:0:0:0");

// Works becomes an empty writable file, Missing creates nothing, and Refuses becomes a folder. A
// folder turns away a write even from root, which a read-only permission bit would not.
enum class Switch { Works, Missing, Refuses };

// Attributes start as empty files, so a switch that was used is recognised by having content. A
// QVERIFY failing in a helper marks the test failed but leaves only that helper, and the caller
// carries on.
class FakeSysfs
{
public:
    explicit FakeSysfs(const QString &root)
        : m_root(root)
    {
        // The controller and the root hub have remove switches as well, and the hub even has an
        // idVendor. A climb from the disk that went past the stick would write one of them and
        // show up in written().
        attribute(kController + QStringLiteral("/vendor"));
        attribute(kController + QStringLiteral("/remove"));
        attribute(kController + QStringLiteral("/usb2/idVendor"));   // the root hub
        attribute(kController + QStringLiteral("/usb2/remove"));
        attribute(kSata + QStringLiteral("/vendor"));
        attribute(kSata + QStringLiteral("/remove"));
    }

    QString root() const { return m_root; }

    // A disk on the USB stick; a switch that refuses is a folder, which no write opens.
    void addUsbDisk(const QString &disk, Switch scsiDelete = Switch::Works, Switch usbRemove = Switch::Works)
    {
        for (const char *name : {"idVendor", "idProduct", "removable"})
            attribute(kStick + u'/' + QLatin1String(name));
        // The interface lies between the disk and its USB device but has neither idVendor nor
        // remove, so a search upwards has to pass it by.
        attribute(kStick + QStringLiteral("/2-1:1.0/bInterfaceClass"));
        place(kStick + QStringLiteral("/remove"), usbRemove);
        place(kStickScsi + QStringLiteral("/delete"), scsiDelete);
        addDisk(kStickScsi, disk);
    }

    // Another disk of the same USB device (a card reader's second slot) with one
    // partition, whose device numbers are partitionNumbers.
    void addSiblingDisk(const QString &disk, const QByteArray &partitionNumbers)
    {
        // This differs from kStickScsi only in the last number, so both disks sit below kStick and
        // share its remove switch. The USB attributes come from addUsbDisk(), not from here.
        const QString scsi = kStick + QStringLiteral("/2-1:1.0/host6/target6:0:0/6:0:0:1");
        attribute(scsi + QStringLiteral("/delete"));
        addDisk(scsi, disk);
        const QString block = scsi + QStringLiteral("/block/") + disk;
        // write() makes no folders, so it relies on addDisk() having created this one. In the same
        // way the partition attribute below has to come before the partition's dev.
        write(block + QStringLiteral("/dev"), "259:90\n");
        attribute(block + u'/' + disk + QStringLiteral("1/partition"));
        write(block + u'/' + disk + QStringLiteral("1/dev"), partitionNumbers + '\n');
    }

    void addSataDisk(const QString &disk)
    {
        // The SATA disk has a delete switch, and its controller a remove switch, so both could be
        // written by mistake. What it lacks is an idVendor anywhere above it.
        attribute(kSataScsi + QStringLiteral("/delete"));
        addDisk(kSataScsi, disk);
    }

    // A disk whose sysfs entry leads out of the tree, to a look-alike USB device.
    void addDiskOutside(const QString &disk, const QString &outside)
    {
        // Once the link is followed, this folder has the idVendor and remove of a real stick. Only
        // its place outside the root tells it apart.
        const QString device = outside + QStringLiteral("/usb9/9-1");
        // touch() is called directly because attribute() would put the path below m_root.
        for (const char *name : {"idVendor", "remove"})
            touch(device + u'/' + QLatin1String(name));
        QVERIFY(QDir().mkpath(device + QStringLiteral("/block/") + disk));
        link(device + QStringLiteral("/block/") + disk, QStringLiteral("block/") + disk);
    }

    // Every file of the tree (and beyond) written so far, but the device numbers.
    static QStringList written(const QString &root)
    {
        QStringList found;
        // The iterator does not follow links to folders, so the device, block and class/block
        // links neither list a file twice nor lead round in a circle.
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (QFileInfo(path).isSymLink())
                continue;
            QFile file(path);
            if (file.open(QIODevice::ReadOnly) && !file.readAll().isEmpty() && !path.endsWith(QLatin1String("/dev")))
                found.append(QDir(root).relativeFilePath(path));
        }
        // Folder order is not fixed, so the result is sorted, and callers sort their expected list
        // before comparing.
        found.sort();
        return found;
    }

private:
    void addDisk(const QString &scsi, const QString &disk)
    {
        const QString block = scsi + QStringLiteral("/block/") + disk;
        // Besides adding an attribute, this creates the disk's block folder, without which the
        // symlink call below would fail.
        attribute(block + QStringLiteral("/size"));
        // The target is relative to the folder holding the link. From 6:0:0:0/block/sdb, three
        // steps up reach target6:0:0, and the appended name 6:0:0:0 leads back to the disk's SCSI
        // device.
        QVERIFY(::symlink("../../../" + QFile::encodeName(QFileInfo(scsi).fileName()),
                          QFile::encodeName(m_root + u'/' + block + QStringLiteral("/device")).constData()) == 0);
        // The number of steps up matches the depth of the link's folder: one for block/, two for
        // class/block/ below.
        link(QStringLiteral("../") + block, QStringLiteral("block/") + disk);
        link(QStringLiteral("../../") + block, QStringLiteral("class/block/") + disk);
    }

    void place(const QString &path, Switch kind)
    {
        if (kind == Switch::Works)
            attribute(path);
        else if (kind == Switch::Refuses)
            QVERIFY(QDir().mkpath(m_root + u'/' + path));
    }

    void attribute(const QString &path) { touch(m_root + u'/' + path); }

    // An attribute the code only reads (dev); written() leaves those out.
    void write(const QString &path, const QByteArray &content)
    {
        QFile file(m_root + u'/' + path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    }

    // Creates missing parent folders, and opening for writing leaves the file empty, which
    // written() counts as not written.
    static void touch(const QString &path)
    {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    // The target is stored as given and need not exist yet. An existing name makes symlink fail,
    // so adding the same disk twice fails the test.
    void link(const QString &target, const QString &name)
    {
        const QString at = m_root + u'/' + name;
        QVERIFY(QDir().mkpath(QFileInfo(at).path()));
        QVERIFY(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0);
    }

    QString m_root;
};

// The device numbers of a file system that is surely mounted: the first of the table.
QByteArray mountedNumbers()
{
    // The third field of a line holds the device numbers: "22 1 8:1 / /" gives "8:1". If the table
    // can't be read the result is empty, powerOff() then adds no sibling, and the row expecting a
    // mounted slot fails instead of passing unnoticed.
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return QByteArray();
    const QList<QByteArray> fields = table.readLine().split(' ');
    return fields.size() > 2 ? fields[2] : QByteArray();
}

} // namespace

// addColumn and QFETCH need these types known to the meta-type system. The macro has to stand
// outside any namespace and before its first use.
Q_DECLARE_METATYPE(Switch)
Q_DECLARE_METATYPE(PowerOffResult::Outcome)

class tst_SafeEject : public QObject
{
    Q_OBJECT
private slots:
    void powerOff_data();
    void powerOff();
    void ejectOfAMountedStick_data();
    void ejectOfAMountedStick();
};

void tst_SafeEject::powerOff_data()
{
    QTest::addColumn<QString>("kind");   // "usb", "sata", "outside", "none"
    QTest::addColumn<Switch>("scsiDelete");
    QTest::addColumn<Switch>("usbRemove");
    QTest::addColumn<QString>("disk");
    QTest::addColumn<QByteArray>("sibling");   // another disk's partition: its numbers
    QTest::addColumn<PowerOffResult::Outcome>("outcome");
    QTest::addColumn<QStringList>("written");
    // The start of the expected message; empty means that no message may be given at all.
    QTest::addColumn<QString>("failure");

    const QString deleted = kStickScsi + QStringLiteral("/delete");
    const QString removed = kStick + QStringLiteral("/remove");
    const QString sdb = QStringLiteral("sdb");
    QTest::newRow("USB stick: disk deleted, then its USB device removed")
            << "usb" << Switch::Works << Switch::Works << sdb << QByteArray() << PowerOffResult::PoweredOff
            << QStringList{deleted, removed} << QString();
    QTest::newRow("USB stick without a SCSI delete")
            << "usb" << Switch::Missing << Switch::Works << sdb << QByteArray() << PowerOffResult::PoweredOff << QStringList{removed}
            << QString();
    // A missing remove switch still counts as powered off, unlike one that is there and refuses,
    // as in the next row.
    QTest::newRow("USB stick on a kernel without remove")
            << "usb" << Switch::Works << Switch::Missing << sdb << QByteArray() << PowerOffResult::PoweredOff << QStringList{deleted}
            << QString();
    QTest::newRow("USB port refuses: told, the delete done")
            << "usb" << Switch::Works << Switch::Refuses << sdb << QByteArray() << PowerOffResult::Failed << QStringList{deleted}
            << QStringLiteral("장치를 분리했지만 USB 전원을 끄지 못했습니다");
    // The remove switch would work here, yet the empty list demands that it is not tried after a
    // failed delete.
    QTest::newRow("delete refuses: the port is left alone")
            << "usb" << Switch::Refuses << Switch::Works << sdb << QByteArray() << PowerOffResult::Failed << QStringList{}
            << QStringLiteral("마운트는 해제했지만 장치를 분리하지 못했습니다");
    // A card reader: its port goes dark for both slots.
    QTest::newRow("card reader, other slot mounted: port left on")
            << "usb" << Switch::Works << Switch::Works << sdb << mountedNumbers() << PowerOffResult::Failed
            << QStringList{deleted} << QStringLiteral("장치를 분리했지만 같은 USB 장치의 다른 디스크가 사용 중");
    // The numbers are not empty, so the sibling is added, but the row counts on no mounted file
    // system having 259:91.
    QTest::newRow("card reader, other slot not mounted")
            << "usb" << Switch::Works << Switch::Works << sdb << QByteArray("259:91") << PowerOffResult::PoweredOff
            << QStringList{deleted, removed} << QString();
    QTest::newRow("SATA disk: never touched")
            << "sata" << Switch::Works << Switch::Works << QStringLiteral("sda") << QByteArray() << PowerOffResult::NotUsb
            << QStringList{} << QString();
    // The tree for "usb" holds sdb whatever the disk column says, so sdq has no entry.
    QTest::newRow("disk not there") << "usb" << Switch::Works << Switch::Works << QStringLiteral("sdq")
                                    << QByteArray() << PowerOffResult::NotUsb << QStringList{} << QString();
    // Joined to block/, this name would land on the stick's own USB folder, with its idVendor and
    // remove, so following it would switch the port off.
    QTest::newRow("name climbing out of block") << "usb" << Switch::Works << Switch::Works
                                                << QStringLiteral("../devices/pci0000:00/0000:00:14.0/usb2/2-1")
                                                << QByteArray() << PowerOffResult::NotUsb << QStringList{} << QString();
    QTest::newRow("entry leading out of sysfs") << "outside" << Switch::Works << Switch::Works << QStringLiteral("sdx")
                                                << QByteArray() << PowerOffResult::NotUsb << QStringList{} << QString();
}

void tst_SafeEject::powerOff()
{
    QFETCH(QString, kind);
    QFETCH(Switch, scsiDelete);
    QFETCH(Switch, usbRemove);
    QFETCH(QString, disk);
    QFETCH(QByteArray, sibling);
    QFETCH(PowerOffResult::Outcome, outcome);
    QFETCH(QStringList, written);
    QFETCH(QString, failure);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    FakeSysfs sys(work.filePath(QStringLiteral("sys")));
    if (kind == QLatin1String("usb"))
        sys.addUsbDisk(QStringLiteral("sdb"), scsiDelete, usbRemove);
    else if (kind == QLatin1String("sata"))
        sys.addSataDisk(QStringLiteral("sda"));
    else if (kind == QLatin1String("outside"))
        sys.addDiskOutside(disk, work.filePath(QStringLiteral("outside")));
    if (!sibling.isEmpty())
        sys.addSiblingDisk(QStringLiteral("sdc"), sibling);

    const PowerOffResult result = powerOffUsbDisk(sys.root(), disk);
    QCOMPARE(result.outcome, outcome);
    QVERIFY2(result.failure.startsWith(failure), qPrintable(result.failure));
    // Every text starts with an empty string, so the check above proves nothing for rows without a
    // failure. This one does.
    QCOMPARE(result.failure.isEmpty(), failure.isEmpty());
    // Exactly the switches named were written, each with "1"; nothing else anywhere.
    QStringList expected;
    // The listing starts at the work folder, one level above the tree, so that the look-alike
    // device in "outside" is covered too. Hence the "sys/" prefix.
    for (const QString &path : std::as_const(written))
        expected.append(QStringLiteral("sys/") + path);
    expected.sort();
    QCOMPARE(FakeSysfs::written(work.path()), expected);
    for (const QString &path : std::as_const(expected)) {
        QFile file(work.filePath(path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("1"));
    }
}

void tst_SafeEject::ejectOfAMountedStick_data()
{
    QTest::addColumn<QString>("kind");   // where the fake sysfs puts the loop disk
    QTest::addColumn<Switch>("usbRemove");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("poweredOff");
    QTest::newRow("USB stick") << "usb" << Switch::Works << true << true;
    QTest::newRow("USB port refuses") << "usb" << Switch::Refuses << false << false;
    QTest::newRow("SATA disk") << "sata" << Switch::Works << true << false;
    QTest::newRow("USB disk, but another device mounted there") << "other" << Switch::Works << true << false;
}

void tst_SafeEject::ejectOfAMountedStick()
{
    QFETCH(QString, kind);
    QFETCH(Switch, usbRemove);
    QFETCH(bool, ok);
    QFETCH(bool, poweredOff);
    if (::geteuid() != 0 || !QFileInfo::exists(QStringLiteral("/dev/loop-control")))
        QSKIP("loop devices and mounting need root");

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString media = work.filePath(QStringLiteral("media"));
    // Declared after work, so it runs before the temporary folder is deleted, also when a check
    // fails and returns early.
    const auto cleanup = qScopeGuard([&] { unmountEverythingBelow(media); });
    const LoopImage image(work.filePath(QStringLiteral("stick.img")), QStringLiteral("STICK"), false);
    const LoopImage other(work.filePath(QStringLiteral("other.img")), QStringLiteral("OTHER"), false);
    QVERIFY(!image.node().isEmpty() && !other.node().isEmpty());
    // The fake tree lists the real loop device under its kernel name, so a genuine mount can be
    // presented as a USB or a SATA disk.
    const QString disk = QFileInfo(image.node()).fileName();
    const QString otherDisk = QFileInfo(other.node()).fileName();

    FakeSysfs sys(work.filePath(QStringLiteral("sys")));
    if (kind == QLatin1String("usb"))
        sys.addUsbDisk(disk, Switch::Works, usbRemove);
    else if (kind == QLatin1String("sata"))
        sys.addSataDisk(disk);
    else
        sys.addUsbDisk(otherDisk);

    const MountOutcome mounted = mountBelow(image.node(), probeFileSystem(image.node()), media);
    QVERIFY2(mounted.ok, qPrintable(mounted.error));
    QFile note(mounted.dir + QStringLiteral("/note.txt"));
    QVERIFY(note.open(QIODevice::WriteOnly) && note.write("kept") == 4);
    // A file still open on the mount would keep it busy and stop the unmount.
    note.close();

    // In the "other" case the folder holds the first image while the node passed is the second,
    // the only one the tree shows as USB. The eject must still unmount the folder but write no
    // switch.
    const QString node = kind == QLatin1String("other") ? other.node() : image.node();
    const storage::ToolResult result = ejectStick(mounted.dir, node, sys.root());
    QCOMPARE(result.ok, ok);
    if (!ok)
        QVERIFY2(result.error.contains(QStringLiteral("USB 전원을 끄지 못했습니다")), qPrintable(result.error));
    // Written back and unmounted in every case, its folder gone.
    QVERIFY(!nodeIsMounted(image.node()));
    QVERIFY(!QFileInfo::exists(mounted.dir));
    // The list stays empty for "sata" and "other", where the eject succeeds without touching a
    // switch.
    QStringList switched;
    if (poweredOff)
        switched = QStringList{kStickScsi + QStringLiteral("/delete"), kStick + QStringLiteral("/remove")};
    else if (kind == QLatin1String("usb"))
        switched = QStringList{kStickScsi + QStringLiteral("/delete")};   // the port refused
    switched.sort();
    QCOMPARE(FakeSysfs::written(sys.root()), switched);
}

QTEST_GUILESS_MAIN(tst_SafeEject)
#include "tst_safeeject.moc"

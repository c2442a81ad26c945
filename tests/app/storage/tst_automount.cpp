// Mounting sticks nobody else mounts, with real file systems on loop devices: ext4
// images (a clean one, one marked as needing a check), FAT16, FAT32, exFAT and NTFS
// images made by their mkfs tools, clean and with their own dirty flags set as an
// unclean end leaves them, mounted below a media folder of the test's own.
#include "automount.h"
#include "testmounts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>

namespace {

QString mountOptionsOf(const QString &dir)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The table writes a blank as \040.
        if (fields.size() > 5 && fields[4] == QFile::encodeName(dir).replace(" ", "\\040"))
            return QString::fromLatin1(fields[5]);
    }
    return QString();
}

bool run(const QString &program, const QStringList &arguments, QByteArray *out = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    if (out)
        *out = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QByteArray digestOf(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

// An image file on a loop device, detached when it goes.
class AttachedImage
{
public:
    explicit AttachedImage(const QString &image)
    {
        QByteArray out;
        if (run(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), image}, &out))
            m_node = QString::fromLocal8Bit(out.trimmed());
    }
    ~AttachedImage()
    {
        if (!m_node.isEmpty())
            run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_node});
    }
    AttachedImage(const AttachedImage &) = delete;
    AttachedImage &operator=(const AttachedImage &) = delete;
    QString node() const { return m_node; }

private:
    QString m_node;
};

// How a test leaves a file system unclean: a byte of the image changed in place
// (value = (old & keep) | set), or a tool run on it.
struct Damage
{
    qint64 offset = -1;
    quint8 keep = 0xFF;
    quint8 set = 0;
    QStringList tool;
};

Damage byteChanged(qint64 offset, quint8 keep, quint8 set)
{
    Damage how;
    how.offset = offset;
    how.keep = keep;
    how.set = set;
    return how;
}

Damage toolRun(const QString &tool)
{
    Damage how;
    how.tool = QStringList{tool};
    return how;
}

bool damage(const QString &image, const Damage &how)
{
    if (!how.tool.isEmpty())
        return run(how.tool.first(), how.tool.mid(1) + QStringList{image});
    if (how.offset < 0)
        return true;
    QFile file(image);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(how.offset))
        return false;
    char byte = 0;
    if (!file.getChar(&byte) || !file.seek(how.offset))
        return false;
    return file.putChar(char((quint8(byte) & how.keep) | how.set));
}

} // namespace

Q_DECLARE_METATYPE(Damage)

class tst_AutoMount : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void mountsUnderItsLabel_data();
    void mountsUnderItsLabel();
    void otherFileSystems_data();
    void otherFileSystems();
    void settlesBeforeMounting();
    void leavesWhatIsMountedAlone();

private:
    QTemporaryDir m_work;
    QString m_media;
};

void tst_AutoMount::initTestCase()
{
    QVERIFY(m_work.isValid());
    m_media = m_work.filePath(QStringLiteral("media"));
    if (::geteuid() != 0 || !QFileInfo::exists(QStringLiteral("/dev/loop-control")))
        QSKIP("loop devices and mounting need root");
    // The board's FUSE helper for FAT where the kernel here has no vfat: fusefat,
    // asked to write only when the mount is not read-only.
    const QString bin = m_work.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    QFile helper(bin + QStringLiteral("/mount.vfat"));
    QVERIFY(helper.open(QIODevice::WriteOnly));
    helper.write("#!/bin/sh\n"
                 "# mount.vfat <device> <folder> -o <options>\n"
                 "options=$4\n"
                 "case \",$options,\" in *,ro,*) ;; *) options=\"$options,rw+\" ;; esac\n"
                 "exec fusefat -o \"$options\" \"$1\" \"$2\"\n");
    helper.close();
    QVERIFY(helper.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));
}

void tst_AutoMount::cleanup()
{
    unmountEverythingBelow(m_media);
}

void tst_AutoMount::mountsUnderItsLabel_data()
{
    QTest::addColumn<bool>("dirty");
    QTest::addColumn<QString>("reason");
    QTest::newRow("clean: read-write") << false << QString();
    QTest::newRow("needs a check: read-only") << true << kReadOnlyNeedsCheck;
}

void tst_AutoMount::mountsUnderItsLabel()
{
    QFETCH(bool, dirty);
    QFETCH(QString, reason);
    const LoopImage image(m_work.filePath(QStringLiteral("stick.img")), QStringLiteral("PHOTOS 2024"), dirty);
    if (image.node().isEmpty())
        QSKIP("no loop device to be had");
    const FileSystemProbe probe = probeFileSystem(image.node());
    QCOMPARE(probe.type, QStringLiteral("ext4"));
    QCOMPARE(probe.label, QStringLiteral("PHOTOS 2024"));
    QCOMPARE(checkNeededReason(image.node(), probe.type), reason);

    const MountOutcome outcome = mountBelow(image.node(), probe, m_media);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QCOMPARE(outcome.dir, m_media + QStringLiteral("/PHOTOS 2024"));
    QCOMPARE(outcome.readOnly, dirty);
    QCOMPARE(outcome.reason, reason);
    QVERIFY(nodeIsMounted(image.node()));
    QVERIFY(mountedByFilehub(outcome.dir));
    QCOMPARE(readOnlyReasonOf(outcome.dir), reason);
    QCOMPARE(mountIsReadOnly(outcome.dir), dirty);
    const QStringList options = mountOptionsOf(outcome.dir).split(u',');
    for (const char *option : {"nosuid", "nodev", "noexec"})
        QVERIFY2(options.contains(QLatin1String(option)), qPrintable(options.join(u',')));
    QCOMPARE(options.contains(QStringLiteral("ro")), dirty);
    QCOMPARE(QFile(outcome.dir + QStringLiteral("/x")).open(QIODevice::WriteOnly), !dirty);

    // A second stick with the same label gets a folder of its own.
    const LoopImage twin(m_work.filePath(QStringLiteral("twin.img")), QStringLiteral("PHOTOS 2024"), false);
    if (!twin.node().isEmpty()) {
        const MountOutcome second = mountBelow(twin.node(), probeFileSystem(twin.node()), m_media);
        QVERIFY2(second.ok, qPrintable(second.error));
        QCOMPARE(second.dir, m_media + QStringLiteral("/PHOTOS 2024 (2)"));
        QVERIFY(unmountOwn(second.dir, nullptr));
    }

    // Flushed and unmounted again; the folder goes with it.
    QVERIFY(flushFileSystem(outcome.dir, nullptr));
    QVERIFY(unmountOwn(outcome.dir, nullptr));
    QVERIFY(!nodeIsMounted(image.node()));
    QVERIFY(!QFileInfo::exists(outcome.dir));
    QVERIFY(!mountedByFilehub(outcome.dir));
}

void tst_AutoMount::otherFileSystems_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("sizeMiB");
    QTest::addColumn<QStringList>("format");
    QTest::addColumn<Damage>("unclean");
    QTest::addColumn<QString>("reason");

    const QStringList fat16{QStringLiteral("mkfs.vfat"), QStringLiteral("-F"), QStringLiteral("16"), QStringLiteral("-R"),
                            QStringLiteral("4"), QStringLiteral("-n"), QStringLiteral("STICK")};
    const QStringList fat32{QStringLiteral("mkfs.vfat"), QStringLiteral("-F"), QStringLiteral("32"), QStringLiteral("-R"),
                            QStringLiteral("32"), QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-n"),
                            QStringLiteral("STICK")};
    const QStringList exfat{QStringLiteral("mkfs.exfat"), QStringLiteral("-L"), QStringLiteral("STICK")};
    const QStringList ntfs{QStringLiteral("mkntfs"), QStringLiteral("-q"), QStringLiteral("-Q"), QStringLiteral("-F"),
                           QStringLiteral("-L"), QStringLiteral("STICK")};
    const QString none;
    // FAT: the boot sector's dirty bit (byte 37, FAT32 65) that Linux and Windows set
    // while mounted, and FAT[1]'s clean-shutdown (FAT16 bit 15, FAT32 bit 27) and
    // hard-error (bit 14, bit 26) bits, FAT[1] in the FAT after the reserved sectors.
    QTest::newRow("FAT16 clean") << "vfat" << 16 << fat16 << Damage{} << none;
    QTest::newRow("FAT16 pulled out while mounted") << "vfat" << 16 << fat16 << byteChanged(37, 0xFF, 0x01) << kReadOnlyNeedsCheck;
    QTest::newRow("FAT16 not shut down cleanly") << "vfat" << 16 << fat16 << byteChanged(4 * 512 + 3, 0x7F, 0) << kReadOnlyNeedsCheck;
    QTest::newRow("FAT32 clean") << "vfat" << 40 << fat32 << Damage{} << none;
    QTest::newRow("FAT32 pulled out while mounted") << "vfat" << 40 << fat32 << byteChanged(65, 0xFF, 0x01) << kReadOnlyNeedsCheck;
    QTest::newRow("FAT32 hard error") << "vfat" << 40 << fat32 << byteChanged(32 * 512 + 7, 0xFB, 0) << kReadOnlyNeedsCheck;
    // exFAT: VolumeFlags at byte 106, VolumeDirty and MediaFailure.
    QTest::newRow("exFAT clean") << "exfat" << 16 << exfat << Damage{} << none;
    QTest::newRow("exFAT volume dirty") << "exfat" << 16 << exfat << byteChanged(106, 0xFF, 0x02) << kReadOnlyNeedsCheck;
    QTest::newRow("exFAT media failure") << "exfat" << 16 << exfat << byteChanged(106, 0xFF, 0x04) << kReadOnlyNeedsCheck;
    // NTFS: ntfsfix marks the volume dirty so that Windows checks it at its next start.
    QTest::newRow("NTFS clean") << "ntfs" << 16 << ntfs << Damage{} << none;
    QTest::newRow("NTFS dirty") << "ntfs" << 16 << ntfs << toolRun(QStringLiteral("ntfsfix"))
                                << kReadOnlyNeedsCheck;
    // Where $Volume lies and how its record is cut into 512-byte pieces vary with
    // the cluster and sector size.
    QTest::newRow("NTFS of 64 KiB clusters dirty") << "ntfs" << 16 << ntfs + QStringList{QStringLiteral("-c"), QStringLiteral("65536")}
                                                   << toolRun(QStringLiteral("ntfsfix")) << kReadOnlyNeedsCheck;
    QTest::newRow("NTFS of 4 KiB records dirty") << "ntfs" << 16 << ntfs + QStringList{QStringLiteral("-s"), QStringLiteral("4096")}
                                                 << toolRun(QStringLiteral("ntfsfix")) << kReadOnlyNeedsCheck;
    QTest::newRow("NTFS of 4 KiB records clean") << "ntfs" << 16 << ntfs + QStringList{QStringLiteral("-s"), QStringLiteral("4096")}
                                                 << Damage{} << none;
}

void tst_AutoMount::otherFileSystems()
{
    QFETCH(QString, type);
    QFETCH(int, sizeMiB);
    QFETCH(QStringList, format);
    QFETCH(Damage, unclean);
    QFETCH(QString, reason);
    const bool dirty = !reason.isEmpty();

    const QString image = m_work.filePath(type + QStringLiteral(".img"));
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.resize(qint64(sizeMiB) << 20));
    file.close();
    QVERIFY2(run(format.first(), format.mid(1) + QStringList{image}), qPrintable(format.join(u' ')));
    QVERIFY(damage(image, unclean));
    const AttachedImage attached(image);
    QVERIFY(!attached.node().isEmpty());
    const QString node = attached.node();

    const FileSystemProbe probe = probeFileSystem(node);
    QCOMPARE(probe.type, type);
    // The flags are read by descriptor and nothing is written to the device.
    const QByteArray before = digestOf(image);
    QCOMPARE(checkNeededReason(node, probe.type), reason);
    QCOMPARE(digestOf(image), before);

    const MountOutcome outcome = mountBelow(node, probe, m_media);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    const auto unmount = qScopeGuard([&] { unmountOwn(outcome.dir, nullptr); });
    QCOMPARE(outcome.dir, m_media + QStringLiteral("/STICK"));
    QCOMPARE(outcome.readOnly, dirty);
    QCOMPARE(outcome.reason, reason);
    QCOMPARE(readOnlyReasonOf(outcome.dir), reason);
    QCOMPARE(mountIsReadOnly(outcome.dir), dirty);
    // Through the kernel or a FUSE helper, the mount point has all three.
    const QStringList options = mountOptionsOf(outcome.dir).split(u',');
    for (const char *option : {"nosuid", "nodev", "noexec"})
        QVERIFY2(options.contains(QLatin1String(option)), qPrintable(options.join(u',')));
    QFile written(outcome.dir + QStringLiteral("/new.txt"));
    QCOMPARE(written.open(QIODevice::WriteOnly), !dirty);
}

void tst_AutoMount::settlesBeforeMounting()
{
    // Events for the partition keep it waiting; kSettleMs after the last one it is
    // mounted, once, and a removal before then cancels it.
    const LoopImage image(m_work.filePath(QStringLiteral("late.img")), QStringLiteral("LATE"), false);
    if (image.node().isEmpty())
        QSKIP("no loop device to be had");
    const QString name = QFileInfo(image.node()).fileName();
    AutoMounter mounter;
    mounter.setMediaRoot(m_media);
    mounter.setAccepts([&](const QString &candidate) { return candidate == name; });
    QSignalSpy mounted(&mounter, &AutoMounter::mounted);
    mounter.deviceEvent(QStringLiteral("add"), QStringLiteral("sdz9"));   // not a device it takes
    mounter.deviceEvent(QStringLiteral("add"), name);
    mounter.deviceEvent(QStringLiteral("remove"), name);
    QVERIFY(!mounted.wait(AutoMounter::kSettleMs + 500));
    mounter.deviceEvent(QStringLiteral("add"), name);
    mounter.deviceEvent(QStringLiteral("change"), name);
    QVERIFY(mounted.wait(AutoMounter::kSettleMs * 5));
    QCOMPARE(mounted.size(), 1);
    const MountOutcome outcome = mounted.first().first().value<MountOutcome>();
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QCOMPARE(outcome.dir, m_media + QStringLiteral("/LATE"));
    QVERIFY(unmountOwn(outcome.dir, nullptr));
}

void tst_AutoMount::leavesWhatIsMountedAlone()
{
    // Mounted by someone else before the 2 s are over: left as it is.
    const LoopImage image(m_work.filePath(QStringLiteral("theirs.img")), QStringLiteral("THEIRS"), false);
    if (image.node().isEmpty())
        QSKIP("no loop device to be had");
    const QString theirs = m_work.filePath(QStringLiteral("theirs"));
    QVERIFY(QDir().mkpath(theirs));
    const QString name = QFileInfo(image.node()).fileName();
    AutoMounter mounter;
    mounter.setMediaRoot(m_media);
    mounter.setAccepts([&](const QString &candidate) { return candidate == name; });
    QSignalSpy mounted(&mounter, &AutoMounter::mounted);
    mounter.deviceEvent(QStringLiteral("add"), name);
    QCOMPARE(::mount(QFile::encodeName(image.node()).constData(), QFile::encodeName(theirs).constData(), "ext4", 0, nullptr), 0);
    QVERIFY(!mounted.wait(AutoMounter::kSettleMs + 1000));
    QVERIFY(!QFileInfo::exists(m_media + QStringLiteral("/THEIRS")));
    QCOMPARE(::umount2(QFile::encodeName(theirs).constData(), 0), 0);
}

QTEST_GUILESS_MAIN(tst_AutoMount)
#include "tst_automount.moc"

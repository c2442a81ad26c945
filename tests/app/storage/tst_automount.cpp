// Mounting sticks nobody else mounts, with real file systems: ext4 images on loop
// devices (a clean one, one marked as needing a check), mounted below a media
// folder of the test's own, and a lazy unmount under an open file.
#include "automount.h"
#include "testmounts.h"

#include <QDir>
#include <QFile>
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

} // namespace

class tst_AutoMount : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void mountsUnderItsLabel_data();
    void mountsUnderItsLabel();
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

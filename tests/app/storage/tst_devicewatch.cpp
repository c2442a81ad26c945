// The hot-plug watch: recorded kernel event sequences become one scan per burst, and
// a real mount and unmount (a tmpfs) wake it through the mount table.
#include "devicewatch.h"
#include "testmounts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class tst_DeviceWatch : public QObject
{
    Q_OBJECT
private slots:
    void recordedSequences_data();
    void recordedSequences();
    void endlessBurstStillScans();
    void mountTableWakesIt();
};

void tst_DeviceWatch::recordedSequences_data()
{
    // Events as the kernel sends them for a stick, each burst one scan.
    QTest::addColumn<QList<QStringList>>("bursts");
    QTest::newRow("plugged in: disk, then its partition")
            << QList<QStringList>{{"add block sdb", "add block sdb1", "mounts"}};
    QTest::newRow("late partition: the disk, then a change")
            << QList<QStringList>{{"add block sdc"}, {"change block sdc", "add block sdc1"}};
    QTest::newRow("change only (a card put into a reader)")
            << QList<QStringList>{{"change block sdd"}};
    QTest::newRow("pulled out mid-copy")
            << QList<QStringList>{{"remove block sdb1", "remove block sdb", "mounts"}};
    QStringList fifty;
    for (int i = 0; i < 50; ++i)
        fifty << QStringLiteral("change block sd%1").arg(QChar(u'a' + i % 26));
    QTest::newRow("a burst of 50 events") << QList<QStringList>{fifty};
}

void tst_DeviceWatch::recordedSequences()
{
    QFETCH(QList<QStringList>, bursts);
    DeviceWatch watch;
    QSignalSpy changed(&watch, &DeviceWatch::changed);
    for (const QStringList &burst : bursts) {
        const int before = int(changed.size());
        for (const QString &event : burst)
            watch.noteEvent(event);
        QCOMPARE(changed.size(), before);   // nothing before the burst is over
        QVERIFY(changed.wait());
        QTest::qWait(DeviceWatch::kQuietMs * 2);   // and no second scan for it
        QCOMPARE(changed.size(), before + 1);
    }
}

void tst_DeviceWatch::endlessBurstStillScans()
{
    // Events that never pause still get their scan: at the latest kLatestMs after
    // the first.
    DeviceWatch watch;
    QSignalSpy changed(&watch, &DeviceWatch::changed);
    QTimer feeder;
    int fed = 0;
    connect(&feeder, &QTimer::timeout, &watch, [&] {
        watch.noteEvent(QStringLiteral("change block sda"));
        ++fed;
    });
    feeder.start(DeviceWatch::kQuietMs / 5);
    QVERIFY(changed.wait(DeviceWatch::kLatestMs * 10));
    feeder.stop();
    QVERIFY(fed >= 2);
}

void tst_DeviceWatch::mountTableWakesIt()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    DeviceWatch watch;
    QVERIFY(watch.start());
    QVERIFY(watch.watchesMounts());
    QSignalSpy changed(&watch, &DeviceWatch::changed);
    ScopedMount mount = ScopedMount::tmpfs(dir.path(), 64);
    if (!mount.valid())
        QSKIP("mounting a tmpfs needs root");
    QTRY_VERIFY(changed.size() >= 1);
    changed.clear();
    mount.release();
    QTRY_VERIFY(changed.size() >= 1);
    watch.stop();
    watch.stop();   // twice is harmless
}

QTEST_GUILESS_MAIN(tst_DeviceWatch)
#include "tst_devicewatch.moc"

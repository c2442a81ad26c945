/*
 * Checks which whole percentages ProgressSteps reports for a file of a given size. Its results are
 * held against hand-worked lists and against a plain simulation of copying in 512-byte blocks,
 * whatever block size is fed to advance(). Large sizes are checked for the number of reports and
 * their two ends.
 */
#include "progresssteps.h"

#include <QTest>

namespace {

// What copying in 512-byte blocks reports, each distinct value once.
QList<int> naiveSteps(qint64 total)
{
    QList<int> out;
    for (qint64 done = 0; done < total;) {
        done = qMin(done + 512, total);
        // The fraction is cut off, not rounded: for 513 bytes the first block gives 99.8, so 99,
        // and the second gives 100. A total of 0 never enters the loop, so nothing is divided by
        // zero.
        const int p = int(double(done) * 100.0 / double(total));
        if (out.isEmpty() || out.back() != p)
            out.append(p);
    }
    return out;
}

} // namespace

class tst_ProgressSteps : public QObject
{
    Q_OBJECT
private slots:
    void workedFigures_data();
    void workedFigures();
    void blockSizeDoesNotMatter_data();
    void blockSizeDoesNotMatter();
    void largeFilesReportAtMost101();
};

void tst_ProgressSteps::workedFigures_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QList<int>>("reports");
    QTest::newRow("1,000 bytes") << qint64(1000) << QList<int>{51, 100};
    QTest::newRow("512 bytes") << qint64(512) << QList<int>{100};
    QTest::newRow("empty") << qint64(0) << QList<int>{};
    QTest::newRow("one byte") << qint64(1) << QList<int>{100};
    QTest::newRow("513 bytes") << qint64(513) << QList<int>{99, 100};
    QTest::newRow("1,024 bytes") << qint64(1024) << QList<int>{50, 100};
}

void tst_ProgressSteps::workedFigures()
{
    QFETCH(qint64, size);
    QFETCH(QList<int>, reports);
    QCOMPARE(ProgressSteps::all(size), reports);
}

void tst_ProgressSteps::blockSizeDoesNotMatter_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("block");
    QTest::newRow("1 MiB in 512-byte blocks") << qint64(1 << 20) << qint64(512);
    QTest::newRow("1 MiB in 64 KiB blocks") << qint64(1 << 20) << qint64(65536);
    QTest::newRow("odd size, odd blocks") << qint64(777777) << qint64(1000);
    QTest::newRow("small file, huge block") << qint64(3000) << qint64(4 << 20);
    QTest::newRow("a 3 GiB file, 4 MiB blocks") << (qint64(3) << 30) << qint64(4 << 20);
}

void tst_ProgressSteps::blockSizeDoesNotMatter()
{
    QFETCH(qint64, size);
    QFETCH(qint64, block);
    ProgressSteps steps(size);
    QList<int> got;
    for (qint64 done = 0; done < size;) {
        done = qMin(done + block, size);
        // One call may return several values: 3000 bytes in a single block must still give 17, 34,
        // 51, 68, 85 and 100.
        got += steps.advance(done);
    }
    // The simulation would take 6,291,456 steps for 3 GiB, so only sizes below 64 MiB are compared
    // with it.
    if (size < (qint64(1) << 26))
        QCOMPARE(got, naiveSteps(size));
    QCOMPARE(got.back(), 100);
    QVERIFY(std::is_sorted(got.begin(), got.end()));
    // Sorted and without equal neighbours together mean strictly rising, so no percentage is
    // reported twice.
    QVERIFY(std::adjacent_find(got.begin(), got.end()) == got.end());
}

void tst_ProgressSteps::largeFilesReportAtMost101()
{
    for (qint64 size : {qint64(1) << 20, qint64(1) << 30, qint64(5) << 30}) {
        const QList<int> reports = ProgressSteps::all(size);
        // The whole percentages from 0 to 100 are 101 values.
        QVERIFY(reports.size() <= 101);
        QCOMPARE(reports.front(), 0);
        QCOMPARE(reports.back(), 100);
    }
}

QTEST_APPLESS_MAIN(tst_ProgressSteps)
#include "tst_progresssteps.moc"

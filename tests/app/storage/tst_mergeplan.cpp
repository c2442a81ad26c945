// The plan of a folder merge: which entries are copied where for each answer to the
// names that are there already.
#include "mergeplan.h"

#include <QSet>
#include <QTest>

Q_DECLARE_METATYPE(ConflictChoice)

namespace {

// A folder as the check lists it: "/a.txt" exists there (older than the source),
// "/b.txt" exists (newer), "/c.txt" is new, "/old/" exists with "/old/d.txt" new
// inside, "/new/" is not there, with two files and a folder inside.
std::vector<CheckedEntry> entries()
{
    return {
            {QStringLiteral("/a.txt"), false, 10, 2000, true, 1000},
            {QStringLiteral("/b.txt"), false, 20, 1000, true, 2000},
            {QStringLiteral("/c.txt"), false, 30, 1000, false, 0},
            {QStringLiteral("/new"), true, 0, 1000, false, 0},
            {QStringLiteral("/new/e.txt"), false, 40, 1000, false, 0},
            {QStringLiteral("/new/deep"), true, 0, 1000, false, 0},
            {QStringLiteral("/new/deep/f.txt"), false, 50, 1000, false, 0},
            {QStringLiteral("/old"), true, 0, 1000, true, 1000},
            {QStringLiteral("/old/d.txt"), false, 60, 1000, false, 0},
    };
}

QStringList shown(const MergePlan &plan)
{
    QStringList out;
    for (const MergeStep &step : plan.steps)
        out << (step.from == step.to ? step.from : step.from + QStringLiteral(" -> ") + step.to)
                        + QStringLiteral(" %1").arg(step.bytes);
    return out;
}

} // namespace

class tst_MergePlan : public QObject
{
    Q_OBJECT
private slots:
    void plan_data();
    void plan();
    void nothingLeftToCopy();
};

void tst_MergePlan::plan_data()
{
    QTest::addColumn<ConflictChoice>("choice");
    QTest::addColumn<QStringList>("taken");   // besides what the entries say exists
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<qint64>("bytes");
    const QStringList always{"/c.txt 30", "/new 90", "/old/d.txt 60"};
    QTest::newRow("skip") << ConflictChoice::Skip << QStringList() << always << qint64(180);
    QTest::newRow("if newer") << ConflictChoice::ReplaceIfNewer << QStringList()
                              << QStringList{"/a.txt 10", "/c.txt 30", "/new 90", "/old/d.txt 60"} << qint64(190);
    QTest::newRow("keep both")
            << ConflictChoice::KeepBoth << QStringList{"/a.txt", "/b.txt", "/a (2).txt"}
            << QStringList{"/a.txt -> /a (3).txt 10", "/b.txt -> /b (2).txt 20", "/c.txt 30", "/new 90", "/old/d.txt 60"}
            << qint64(210);
}

void tst_MergePlan::plan()
{
    QFETCH(ConflictChoice, choice);
    QFETCH(QStringList, taken);
    QFETCH(QStringList, steps);
    QFETCH(qint64, bytes);
    const QSet<QString> names(taken.begin(), taken.end());
    const MergePlan plan = planMerge(entries(), choice, [&](const QString &name) { return names.contains(name); });
    QCOMPARE(shown(plan), steps);
    QCOMPARE(plan.bytes, bytes);
    // Each file copied ends the running sum once, in order; a new folder's files count one by one.
    QCOMPARE(qsizetype(plan.fileEnds.size()), qsizetype(plan.files));
    QCOMPARE(plan.fileEnds.empty() ? 0 : plan.fileEnds.back(), bytes);
    QVERIFY(std::is_sorted(plan.fileEnds.begin(), plan.fileEnds.end()));
}

void tst_MergePlan::nothingLeftToCopy()
{
    const std::vector<CheckedEntry> there{{QStringLiteral("/a.txt"), false, 10, 1000, true, 2000},
                                          {QStringLiteral("/sub"), true, 0, 1000, true, 1000},
                                          {QStringLiteral("/sub/b.txt"), false, 5, 1000, true, 1000}};
    for (ConflictChoice choice : {ConflictChoice::Skip, ConflictChoice::ReplaceIfNewer}) {
        const MergePlan plan = planMerge(there, choice, [](const QString &) { return true; });
        QVERIFY(plan.steps.empty());
        QCOMPARE(plan.bytes, 0);
        QCOMPARE(plan.files, 0);
    }
}

QTEST_GUILESS_MAIN(tst_MergePlan)
#include "tst_mergeplan.moc"

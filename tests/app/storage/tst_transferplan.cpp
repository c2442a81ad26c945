/*
 * Checks planTransfer() against a table of receiving and sending choices, with real files and
 * folders created afresh for each row. Table paths start with a slash and are appended to the
 * temporary folder, both for the input and for the expected target. Rows in which one side has no
 * choice must fail, and nothing but that failure is checked for them.
 */
#include "transferplan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class tst_TransferPlan : public QObject
{
    Q_OBJECT
private slots:
    void plan_data();
    void plan();
};

void tst_TransferPlan::plan_data()
{
    QTest::addColumn<QString>("receive");   // below the temporary folder; "-" for none
    QTest::addColumn<QString>("send");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("target");
    QTest::newRow("file into the receiving file's folder")
            << "/dst/old.txt" << "/src/new.txt" << true << "/dst/new.txt";
    QTest::newRow("file into a folder") << "/dst" << "/src/new.txt" << true << "/dst/new.txt";
    QTest::newRow("folder into a folder") << "/dst" << "/src/sub" << true << "/dst/sub";
    QTest::newRow("dot stands for its folder") << "/dst/." << "/src/sub/." << true << "/dst/sub";
    // "/dst/.." resolves to the temporary folder itself, so the target lands directly below it as
    // "/new.txt".
    QTest::newRow("dot dot names the parent folder")
            << "/dst/.." << "/src/new.txt" << true << "/new.txt";
    QTest::newRow("nothing received") << "-" << "/src/new.txt" << false << QString();
    QTest::newRow("nothing sent") << "/dst" << "-" << false << QString();
}

void tst_TransferPlan::plan()
{
    QFETCH(QString, receive);
    QFETCH(QString, send);
    QFETCH(bool, ok);
    QFETCH(QString, target);
    QTemporaryDir dir;
    const QString root = dir.path();
    QVERIFY(QDir(root).mkpath(QStringLiteral("src/sub")));
    QVERIFY(QDir(root).mkpath(QStringLiteral("dst")));
    for (const char *name : {"src/new.txt", "dst/old.txt"}) {
        QFile file(root + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The dash becomes a null string, because an empty cell would still give the path of the
    // temporary folder.
    const TransferPlan plan = planTransfer(receive == QLatin1String("-") ? QString() : root + receive,
                                           send == QLatin1String("-") ? QString() : root + send);
    QCOMPARE(plan.ok, ok);
    if (!ok)
        return;
    QCOMPARE(plan.target, root + target);
    QCOMPARE(plan.source, QDir::cleanPath(root + send));
    // The name keeps its leading slash: in "/dst/new.txt" the last slash is at index 4, which
    // leaves "/new.txt".
    QCOMPARE(plan.name, target.mid(target.lastIndexOf(QLatin1Char('/'))));
    QVERIFY(plan.target.startsWith(plan.targetDir));
}

QTEST_APPLESS_MAIN(tst_TransferPlan)
#include "tst_transferplan.moc"

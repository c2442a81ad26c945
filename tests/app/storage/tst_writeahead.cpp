// Write-ahead: the transfer queue with its journal (journaldriver) is asked for a copy
// onto a stick (a tmpfs of its own) and killed with SIGKILL at a spread of instants
// after the request, then started again each time. At every instant the stick holds
// nothing of the copy while the journal holds no row; once the journal has the row,
// the restart finishes it by itself: the target identical to its source, no leftover.
#include "tmpfsmount.h"
#include "transferjournal.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr qint64 kSize = 96LL << 20;

QStringList leftovers(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, {QStringLiteral(".filehub-*")}, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class tst_WriteAhead : public QObject
{
    Q_OBJECT
private slots:
    void killedAtAnyInstant_data();
    void killedAtAnyInstant();
};

void tst_WriteAhead::killedAtAnyInstant_data()
{
    QTest::addColumn<int>("killAfterMs");
    for (int ms : {0, 2, 5, 10, 15, 20, 30, 40, 55, 70, 90, 120, 150, 200, 260, 330, 410, 500})
        QTest::addRow("%d ms", ms) << ms;
}

void tst_WriteAhead::killedAtAnyInstant()
{
    QFETCH(int, killAfterMs);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TmpfsMount stickA(dir.filePath(QStringLiteral("A")), kSize + (8 << 20));
    TmpfsMount stickB(dir.filePath(QStringLiteral("B")), 2 * kSize + (8 << 20));
    if (!stickA.mounted() || !stickB.mounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + stickA.error() + stickB.error()));
    const QString source = stickA.path() + QStringLiteral("/movie.bin");
    {
        QByteArray data(kSize, Qt::Uninitialized);
        QRandomGenerator(int(killAfterMs) + 1).fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(data), data.size());
    }
    const QString target = stickB.path() + QStringLiteral("/movie.bin");
    const QString journal = dir.filePath(QStringLiteral("transfers.journal"));

    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList sticks{"--stick", stickA.path(), "--stick", stickB.path()};
    first.start(QStringLiteral(JOURNAL_DRIVER), QStringList{journal} + sticks + QStringList{source, stickB.path(), stickB.path()});
    QVERIFY(first.waitForStarted(10000));
    // The instant of the kill is what this case tests.
    if (!first.waitForFinished(killAfterMs)) {
        first.kill();
        QVERIFY(first.waitForFinished(10000));
    }

    const TransferJournal::Loaded loaded = TransferJournal(journal).load();
    QVERIFY2(loaded.warning.isEmpty(), qPrintable(loaded.warning));
    qInfo("killed after %d ms: %s", killAfterMs,
          loaded.rows.isEmpty() ? "no row" : loaded.rows[0].ended() ? "row ended" : "row under way");
    if (loaded.rows.isEmpty()) {
        // Killed before the row was on disk: nothing of it may be on the stick.
        QCOMPARE(leftovers(stickB.path()), QStringList());
        QVERIFY(!QFile::exists(target));
        return;
    }
    QCOMPARE(loaded.rows.size(), 1);

    QProcess second;
    second.start(QStringLiteral(JOURNAL_DRIVER), QStringList{journal} + sticks);
    QVERIFY(second.waitForStarted(10000));
    QVERIFY(second.waitForFinished(60000));
    const QByteArray said = second.readAllStandardOutput() + second.readAllStandardError();
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QVERIFY2(second.exitCode() == 0, said.constData());
    QVERIFY2(said.contains("finished verified /movie.bin") || said.contains("restored finished"), said.constData());
    QCOMPARE(leftovers(stickB.path()), QStringList());
    QVERIFY(readFile(target) == readFile(source));
    const QList<JournalRow> rows = TransferJournal(journal).load().rows;
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].state, JournalRow::State::Verified);
}

QTEST_GUILESS_MAIN(tst_WriteAhead)
#include "tst_writeahead.moc"

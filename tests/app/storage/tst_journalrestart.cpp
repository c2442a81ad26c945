// The queue survives the program being killed mid-copy: the real worker and journal
// in a small program (journaldriver), killed with SIGKILL while a copy is on the
// stick under its temporary name, then started again.
#include "thread.h"
#include "transferjournal.h"
#include "transferrecorder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList leftovers(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, {QStringLiteral(".filehub-*")}, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

QList<JournalRow::State> states(const QString &journal)
{
    QList<JournalRow::State> out;
    for (const JournalRow &row : TransferJournal(journal).load().rows)
        out << row.state;
    return out;
}

} // namespace

class tst_JournalRestart : public QObject
{
    Q_OBJECT
private slots:
    void killedMidCopyAndRestarted();
    void damagedJournalIsSetAside();
    void quitMidCopyResumes();
};

void tst_JournalRestart::killedMidCopyAndRestarted()
{
    QTemporaryDir dir;
    QDir top(dir.path());
    QVERIFY(top.mkpath(QStringLiteral("stick1/tree/sub")));
    QVERIFY(top.mkpath(QStringLiteral("stick2")));
    QByteArray big(8 << 20, Qt::Uninitialized);
    QRandomGenerator(5).fillRange(reinterpret_cast<quint32 *>(big.data()), big.size() / 4);
    writeFile(dir.filePath(QStringLiteral("stick1/first.txt")), "first");
    writeFile(dir.filePath(QStringLiteral("stick1/big.bin")), big);
    writeFile(dir.filePath(QStringLiteral("stick1/tree/sub/later.txt")), "later");
    const QString journal = dir.filePath(QStringLiteral("transfers.journal"));
    const QString stick2 = dir.filePath(QStringLiteral("stick2"));
    QStringList pairs;
    for (const char *name : {"first.txt", "big.bin", "tree"})
        pairs << dir.filePath(QStringLiteral("stick1/") + QLatin1String(name))
              << dir.filePath(QStringLiteral("stick2/") + QLatin1String(name)) << stick2;

    // First run: the second transfer is held at its read-back and the program killed.
    QProcess first;
    first.start(QStringLiteral(JOURNAL_DRIVER), QStringList{journal, "--hold-at", "2"} + pairs);
    QVERIFY(first.waitForStarted(10000));
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += first.readAllStandardOutput()).contains("holding"), 30000);
    const QList<JournalRow::State> beforeKill{JournalRow::State::Verified, JournalRow::State::Running,
                                              JournalRow::State::Waiting};
    QTRY_COMPARE_WITH_TIMEOUT(states(journal), beforeKill, 10000);
    QCOMPARE(leftovers(stick2).size(), 1);   // the whole copy, under its temporary name
    first.kill();   // SIGKILL
    QVERIFY(first.waitForFinished(10000));
    QCOMPARE(first.exitStatus(), QProcess::CrashExit);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("stick2/big.bin"))));
    const JournalRow firstRow = TransferJournal(journal).load().rows.front();

    // Second run: the rows come back, the leftover goes, the interrupted copy and
    // the waiting one are done.
    QProcess second;
    second.start(QStringLiteral(JOURNAL_DRIVER), QStringList{journal});
    QVERIFY(second.waitForStarted(10000));
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    const QByteArray output = second.readAllStandardOutput();
    QVERIFY2(output.contains("restored -1 " + QFile::encodeName(pairs[1])), output.constData());
    QVERIFY2(output.contains("finished 0 /big.bin"), output.constData());
    QVERIFY2(output.contains("finished 1 /tree"), output.constData());
    QCOMPARE(readFile(dir.filePath(QStringLiteral("stick2/big.bin"))), big);
    QCOMPARE(readFile(dir.filePath(QStringLiteral("stick2/tree/sub/later.txt"))), QByteArray("later"));
    QCOMPARE(leftovers(stick2), QStringList{});
    const QList<JournalRow> rows = TransferJournal(journal).load().rows;
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0], firstRow);   // an ended row keeps its outcome
    QCOMPARE(states(journal), (QList<JournalRow::State>{JournalRow::State::Verified, JournalRow::State::Verified,
                                                        JournalRow::State::Verified}));
    QCOMPARE(rows[1].bytesDone, big.size());
}

void tst_JournalRestart::damagedJournalIsSetAside()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("stick2")));
    const QString journal = dir.filePath(QStringLiteral("transfers.journal"));
    writeFile(journal, "{\"format\": \"filehub transfer journal\", \"version\": 1, \"rows\": [{\"sou");
    writeFile(dir.filePath(QStringLiteral("a.txt")), "a");
    QProcess run;
    run.start(QStringLiteral(JOURNAL_DRIVER),
              {journal, dir.filePath(QStringLiteral("a.txt")), dir.filePath(QStringLiteral("stick2/a.txt")),
               dir.filePath(QStringLiteral("stick2"))});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
    QVERIFY(run.readAllStandardError().contains(
            "warning: transfer journal damaged: set aside as transfers.journal.damaged"));
    QVERIFY(QFile::exists(journal + QStringLiteral(".damaged")));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("stick2/a.txt"))), QByteArray("a"));
    QCOMPARE(states(journal), QList<JournalRow::State>{JournalRow::State::Verified});
}

void tst_JournalRestart::quitMidCopyResumes()
{
    // The program ends while a copy runs (the worker is destroyed, which stops it):
    // that is no cancellation, the copy is done after the next start. A row the
    // operator cancelled stays cancelled.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("stick2")));
    const QString journal = dir.filePath(QStringLiteral("j"));
    writeFile(dir.filePath(QStringLiteral("a.bin")), QByteArray(3 << 20, 'a'));
    const QString target = dir.filePath(QStringLiteral("stick2/a.bin"));
    {
        Thread worker;
        TransferRecorder recorder(&worker, journal);
        QCOMPARE(recorder.restore().size(), 0);
        worker.setPaused(true);
        worker.enqueue(dir.filePath(QStringLiteral("a.bin")), target);
        const auto cancelled = worker.enqueue(dir.filePath(QStringLiteral("a.bin")), target + QStringLiteral("2"));
        QVERIFY(worker.cancel(cancelled.id));
        QTRY_COMPARE(recorder.rows().front().state, JournalRow::State::Running);
    }
    QCOMPARE(states(journal), (QList<JournalRow::State>{JournalRow::State::Running, JournalRow::State::Cancelled}));
    Thread worker;
    TransferRecorder recorder(&worker, journal);
    int finished = 0;   // queued to this thread, unlike a spy's records
    connect(&worker, &Thread::GetFinished, this, [&] { ++finished; });
    const QList<TransferRecorder::Restored> restored = recorder.restore();
    QCOMPARE(restored.size(), 2);
    QCOMPARE(restored[0].id, 0);
    QCOMPARE(restored[1].id, -1);
    QTRY_COMPARE(finished, 1);
    QTRY_VERIFY(worker.isFinished());
    QCOMPARE(readFile(target), QByteArray(3 << 20, 'a'));
    QVERIFY(!QFile::exists(target + QStringLiteral("2")));
    QTRY_COMPARE(states(journal), (QList<JournalRow::State>{JournalRow::State::Verified, JournalRow::State::Cancelled}));
}

QTEST_GUILESS_MAIN(tst_JournalRestart)
#include "tst_journalrestart.moc"

#include "thread.h"
#include "tmpfsmount.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <unistd.h>
#include <thread>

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

bool hasTempFile(const QString &dir)
{
    return !QDir(dir).entryList({QStringLiteral(".filehub-*")}, QDir::Files | QDir::Hidden).isEmpty();
}

// The worker's signals as the window gets them: queued to this (the GUI) thread.
// A QSignalSpy would record them on the worker thread, beside the test's reads.
class Recorder : public QObject
{
public:
    explicit Recorder(Thread &worker)
    {
        connect(&worker, &Thread::SendPercent, this,
                [this](int percent, int row) { percents.append({percent, row}); });
        connect(&worker, &Thread::GetFinished, this,
                [this](const QString &name, int row) { finished.append({name, row}); });
        connect(&worker, &Thread::GetFailed, this,
                [this](const QString &reason, int row) { failed.append({reason, row}); });
        connect(&worker, &Thread::StateChanged, this,
                [this](const QString &state, int row) { states.append({state, row}); });
    }
    QStringList statesOf(int row) const
    {
        QStringList out;
        for (const QVariantList &state : states) {
            if (state[1].toInt() == row)
                out << state[0].toString();
        }
        return out;
    }
    QList<QVariantList> states;
    QList<QVariantList> percents;
    QList<QVariantList> finished;
    QList<QVariantList> failed;
};

// Enqueues from inside the moment the worker has decided to end.
class DrainingThread : public Thread
{
public:
    ~DrainingThread() override { stopAndWait(); }
    std::function<void()> onDrained;

protected:
    void queueDrained() override
    {
        if (onDrained)
            onDrained();
    }
};

// Stands in for a stick that does not keep what it was given, and looks at the
// worker's counters at the moment of the read-back.
class ReadBackThread : public Thread
{
public:
    ~ReadBackThread() override { stopAndWait(); }
    bool corrupt = false;
    QList<CopyProgress> seen;   // written on the worker thread, read after the worker ended

protected:
    void beforeReadBack(const QString &path) override
    {
        seen.append(progress());
        if (!corrupt)
            return;
        QFile file(path);
        if (file.open(QIODevice::ReadWrite) && file.size() > 0)
            file.write(QByteArray(1, char(file.peek(1).at(0) ^ 1)));
    }
};

} // namespace

class tst_CopyWorker : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void backToBack();
    void failureAdvancesToTheNextTransfer();
    void linkedReceivingFolderFails();
    void verifiedCopies();
    void verifyMismatchFailsTheRow();
    void unverifiedCopies();
    void pauseHoldsTheWorker();
    void countersWhileRunning();
    void cancelWaiting();
    void cancelRunning();
    void usesDirectory();
    void enqueueWhileDeciding();
    void enqueueWhileFinishing();
    void enqueueFromAnotherThread();
    void destroyedWhileCopying();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }
};

void tst_CopyWorker::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("src")));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("dst")));
}

void tst_CopyWorker::backToBack()
{
    writeFile(path(QStringLiteral("src/one.txt")), QByteArray(1000, 'a'));
    writeFile(path(QStringLiteral("src/two.txt")), QByteArray(512, 'b'));
    Thread worker;
    Recorder record(worker);
    auto &percents = record.percents;
    auto &finished = record.finished;
    worker.setPaused(true);   // keep the first copy running while the second is queued
    const auto first = worker.enqueue(path(QStringLiteral("src/one.txt")), path(QStringLiteral("dst/one.txt")));
    const auto second = worker.enqueue(path(QStringLiteral("src/two.txt")), path(QStringLiteral("dst/two.txt")));
    QVERIFY(first.startsNow);
    QVERIFY(!second.startsNow);
    QCOMPARE(second.id, first.id + 1);
    worker.setPaused(false);
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(finished[0], (QVariantList{QStringLiteral("/one.txt"), first.id}));
    QCOMPARE(finished[1], (QVariantList{QStringLiteral("/two.txt"), second.id}));
    QCOMPARE(percents.size(), 3);
    QCOMPARE(percents[0], (QVariantList{51, first.id}));
    QCOMPARE(percents[1], (QVariantList{100, first.id}));
    QCOMPARE(percents[2], (QVariantList{100, second.id}));
    QCOMPARE(readFile(path(QStringLiteral("dst/one.txt"))), QByteArray(1000, 'a'));
    QCOMPARE(readFile(path(QStringLiteral("dst/two.txt"))), QByteArray(512, 'b'));
    QTRY_VERIFY(worker.isFinished());
    QCOMPARE(worker.finishedCount.load(), 2);
    QVERIFY(!worker.copying);
}

void tst_CopyWorker::failureAdvancesToTheNextTransfer()
{
    writeFile(path(QStringLiteral("src/ok.txt")), "fine");
    Thread worker;
    Recorder record(worker);
    auto &percents = record.percents;
    auto &finished = record.finished;
    auto &failed = record.failed;
    const auto bad = worker.enqueue(path(QStringLiteral("src/missing.txt")), path(QStringLiteral("dst/missing.txt")));
    const auto good = worker.enqueue(path(QStringLiteral("src/ok.txt")), path(QStringLiteral("dst/ok.txt")));
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed[0], (QVariantList{QStringLiteral("cannot open source"), bad.id}));
    QCOMPARE(finished[0][1].toInt(), good.id);
    QCOMPARE(percents.size(), 1);
    QCOMPARE(percents[0][1].toInt(), good.id);
    QTRY_VERIFY(worker.isFinished());
    QCOMPARE(worker.finishedCount.load(), 2);
    QVERIFY(!worker.copying);
}

void tst_CopyWorker::linkedReceivingFolderFails()
{
    // The receiving stick holds a link to a folder off the stick: the row fails with
    // the reason and nothing lands at the link's end.
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("outside")));
    TmpfsMount stick(path(QStringLiteral("dst")), 8 << 20);   // the receiving stick's own file system
    QVERIFY2(stick.mounted(), qPrintable(stick.error()));
    QCOMPARE(::symlink(QFile::encodeName(path(QStringLiteral("outside"))).constData(),
                       QFile::encodeName(path(QStringLiteral("dst/linked"))).constData()), 0);
    writeFile(path(QStringLiteral("src/a.txt")), "a");
    Thread worker;
    Recorder record(worker);
    const auto file = worker.enqueue(path(QStringLiteral("src/a.txt")), path(QStringLiteral("dst/linked/a.txt")),
                                     path(QStringLiteral("dst")));
    const auto folder = worker.enqueue(path(QStringLiteral("src")), path(QStringLiteral("dst/linked")),
                                       path(QStringLiteral("dst")));
    QTRY_COMPARE(record.failed.size(), 2);
    QCOMPARE(record.failed[0], (QVariantList{QStringLiteral("target is a link"), file.id}));
    QCOMPARE(record.failed[1], (QVariantList{QStringLiteral("target is a link"), folder.id}));
    QCOMPARE(record.finished.size(), 0);
    QVERIFY(QDir(path(QStringLiteral("outside"))).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

void tst_CopyWorker::verifiedCopies()
{
    // Verification is on at first: a file and a folder are read back and reported.
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("src/tree/sub")));
    writeFile(path(QStringLiteral("src/one.bin")), QByteArray(300000, 'a'));
    writeFile(path(QStringLiteral("src/tree/x")), QByteArray(1000, 'x'));
    writeFile(path(QStringLiteral("src/tree/sub/y")), QByteArray(2000, 'y'));
    ReadBackThread worker;
    QVERIFY(worker.verifyAfterCopy());
    Recorder record(worker);
    const auto file = worker.enqueue(path(QStringLiteral("src/one.bin")), path(QStringLiteral("dst/one.bin")));
    const auto folder = worker.enqueue(path(QStringLiteral("src/tree")), path(QStringLiteral("dst/tree")));
    QTRY_COMPARE(record.finished.size(), 2);
    QTRY_VERIFY(worker.isFinished());
    QCOMPARE(record.failed.size(), 0);
    QCOMPARE(record.statesOf(file.id), (QStringList{"Sending", "Writing to the stick", "Verifying", "Verified"}));
    QCOMPARE(record.statesOf(folder.id), (QStringList{"Sending", "Writing to the stick", "Verifying", "Verified"}));
    QCOMPARE(readFile(path(QStringLiteral("dst/one.bin"))), QByteArray(300000, 'a'));
    QCOMPARE(readFile(path(QStringLiteral("dst/tree/sub/y"))), QByteArray(2000, 'y'));
    // The counters at each read-back: all bytes copied, the phase, the files.
    QCOMPARE(worker.seen.size(), 3);
    QCOMPARE(worker.seen[0].transfer, file.id);
    QCOMPARE(worker.seen[0].phase, CopyPhase::Verifying);
    QCOMPARE(worker.seen[0].bytesDone, 300000);
    QCOMPARE(worker.seen[0].bytesTotal, 300000);
    QCOMPARE(worker.seen[0].filesTotal, 1);
    QCOMPARE(worker.seen[2].transfer, folder.id);
    QCOMPARE(worker.seen[2].bytesTotal, 3000);
    QCOMPARE(worker.seen[2].filesTotal, 2);
    QVERIFY(worker.seen[2].filesDone <= 1);   // files are opened for the read-back ahead
    QCOMPARE(worker.progress().transfer, -1);
    QCOMPARE(worker.progress().phase, CopyPhase::Idle);
}

void tst_CopyWorker::verifyMismatchFailsTheRow()
{
    writeFile(path(QStringLiteral("src/one.bin")), QByteArray(300000, 'a'));
    writeFile(path(QStringLiteral("dst/one.bin")), "older");
    writeFile(path(QStringLiteral("src/next")), "next");
    ReadBackThread worker;
    worker.corrupt = true;
    Recorder record(worker);
    const auto bad = worker.enqueue(path(QStringLiteral("src/one.bin")), path(QStringLiteral("dst/one.bin")));
    worker.enqueue(path(QStringLiteral("src/one.bin")), path(QStringLiteral("dst/new.bin")));
    QTRY_COMPARE(record.failed.size(), 2);
    QTRY_VERIFY(worker.isFinished());
    QCOMPARE(record.failed[0], (QVariantList{QStringLiteral("verify failed: content differs"), bad.id}));
    QCOMPARE(record.finished.size(), 0);
    QCOMPARE(record.statesOf(bad.id).last(), QStringLiteral("Verifying"));
    // No bad copy to be mistaken for a good one; the older file stays.
    QCOMPARE(readFile(path(QStringLiteral("dst/one.bin"))), QByteArray("older"));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("dst/new.bin"))));
    QVERIFY(!hasTempFile(path(QStringLiteral("dst"))));
}

void tst_CopyWorker::unverifiedCopies()
{
    writeFile(path(QStringLiteral("src/one.bin")), QByteArray(3000, 'a'));
    ReadBackThread worker;
    worker.setVerifyAfterCopy(false);
    QVERIFY(!worker.verifyAfterCopy());
    Recorder record(worker);
    const auto file = worker.enqueue(path(QStringLiteral("src/one.bin")), path(QStringLiteral("dst/one.bin")));
    QTRY_COMPARE(record.finished.size(), 1);
    QTRY_VERIFY(worker.isFinished());
    QCOMPARE(record.statesOf(file.id), (QStringList{"Sending", "Writing to the stick"}));
    QVERIFY(worker.seen.isEmpty());
    QCOMPARE(readFile(path(QStringLiteral("dst/one.bin"))), QByteArray(3000, 'a'));
}

void tst_CopyWorker::pauseHoldsTheWorker()
{
    writeFile(path(QStringLiteral("src/big.bin")), QByteArray(3 << 20, 'x'));
    Thread worker;
    Recorder record(worker);
    auto &percents = record.percents;
    auto &finished = record.finished;
    worker.setPaused(true);
    QVERIFY(worker.isPaused());
    worker.enqueue(path(QStringLiteral("src/big.bin")), path(QStringLiteral("dst/big.bin")));
    // The copy has begun (its temporary file exists) but cannot pass a block.
    QTRY_VERIFY(hasTempFile(path(QStringLiteral("dst"))));
    QVERIFY(worker.copying);
    // Unpaused, the 3 MiB would report progress within a few milliseconds and be done
    // well inside this wait; paused, nothing may arrive in all of it.
    const bool moved = QTest::qWaitFor([&] {
        return !percents.isEmpty() || !finished.isEmpty() || QFileInfo::exists(path(QStringLiteral("dst/big.bin")));
    }, 1500);
    QVERIFY2(!moved, "the copy went on while paused");
    QVERIFY(worker.copying);
    QCOMPARE(percents.size(), 0);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("dst/big.bin"))));
    worker.setPaused(false);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(percents.last()[0].toInt(), 100);
    QCOMPARE(readFile(path(QStringLiteral("dst/big.bin"))).size(), 3 << 20);
}

void tst_CopyWorker::countersWhileRunning()
{
    // The list reads the counters when it repaints; they name the running transfer
    // and its totals from its start, with the existing signals still sent.
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("src/tree")));
    for (int i = 0; i < 3; ++i)
        writeFile(path(QStringLiteral("src/tree/f%1").arg(i)), QByteArray(1000 * (i + 1), 'f'));
    Thread worker;
    Recorder record(worker);
    QCOMPARE(worker.progress().transfer, -1);
    worker.setPaused(true);
    worker.enqueue(path(QStringLiteral("src/a")), path(QStringLiteral("dst/a")));   // fails at once
    const auto folder = worker.enqueue(path(QStringLiteral("src/tree")), path(QStringLiteral("dst/tree")));
    QTRY_COMPARE(worker.counters().transfer.load(), folder.id);
    QTRY_COMPARE(worker.counters().bytesTotal.load(), 6000);
    const CopyProgress held = worker.progress();
    QCOMPARE(held.phase, CopyPhase::Copying);
    QCOMPARE(held.filesTotal, 3);
    QCOMPARE(held.filesDone, 0);
    QCOMPARE(held.bytesDone, 0);
    worker.setPaused(false);
    QTRY_COMPARE(record.finished.size(), 1);
    QTRY_VERIFY(worker.isFinished());
    QCOMPARE(record.percents.last(), (QVariantList{100, folder.id}));
    QCOMPARE(worker.progress().transfer, -1);
    QCOMPARE(worker.progress().bytesDone, 0);
}

void tst_CopyWorker::cancelWaiting()
{
    writeFile(path(QStringLiteral("src/a")), "a");
    writeFile(path(QStringLiteral("src/b")), "b");
    Thread worker;
    Recorder record(worker);
    auto &finished = record.finished;
    worker.setPaused(true);
    const auto a = worker.enqueue(path(QStringLiteral("src/a")), path(QStringLiteral("dst/a")));
    const auto b = worker.enqueue(path(QStringLiteral("src/b")), path(QStringLiteral("dst/b")));
    QVERIFY(worker.cancel(b.id));
    QVERIFY(!worker.cancel(b.id));
    worker.setPaused(false);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished[0][1].toInt(), a.id);
    QTRY_VERIFY(worker.isFinished());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("dst/b"))));
    QVERIFY(!worker.cancel(a.id));   // already ended
}

void tst_CopyWorker::cancelRunning()
{
    writeFile(path(QStringLiteral("src/big.bin")), QByteArray(3 << 20, 'x'));
    writeFile(path(QStringLiteral("dst/big.bin")), "previous");
    writeFile(path(QStringLiteral("src/next")), "next");
    Thread worker;
    Recorder record(worker);
    auto &finished = record.finished;
    auto &failed = record.failed;
    worker.setPaused(true);
    const auto big = worker.enqueue(path(QStringLiteral("src/big.bin")), path(QStringLiteral("dst/big.bin")));
    const auto next = worker.enqueue(path(QStringLiteral("src/next")), path(QStringLiteral("dst/next")));
    QTRY_VERIFY(hasTempFile(path(QStringLiteral("dst"))));
    QVERIFY(worker.cancel(big.id));
    // The paused worker wakes for the cancellation and goes on with the next
    // transfer, which waits for the resume.
    QTRY_COMPARE(worker.finishedCount.load(), 1);
    worker.setPaused(false);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished[0][1].toInt(), next.id);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(readFile(path(QStringLiteral("dst/big.bin"))), QByteArray("previous"));
    QTRY_VERIFY(worker.isFinished());
    QVERIFY(!hasTempFile(path(QStringLiteral("dst"))));
}

void tst_CopyWorker::usesDirectory()
{
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("dst2")));
    writeFile(path(QStringLiteral("src/a")), "a");
    Thread worker;
    Recorder record(worker);
    auto &finished = record.finished;
    worker.setPaused(true);
    worker.enqueue(path(QStringLiteral("src/a")), path(QStringLiteral("dst/a")));
    worker.enqueue(path(QStringLiteral("src/a")), path(QStringLiteral("dst/b")));
    QVERIFY(worker.usesDirectory(path(QStringLiteral("src"))));
    QVERIFY(worker.usesDirectory(path(QStringLiteral("dst")) + QLatin1Char('/')));
    QVERIFY(!worker.usesDirectory(path(QStringLiteral("dst2"))));
    QVERIFY(!worker.usesDirectory(path(QStringLiteral("ds"))));
    worker.setPaused(false);
    QTRY_COMPARE(finished.size(), 2);
    QTRY_VERIFY(!worker.usesDirectory(path(QStringLiteral("src"))));
}

void tst_CopyWorker::enqueueWhileDeciding()
{
    writeFile(path(QStringLiteral("src/e")), "e");
    DrainingThread worker;
    Recorder record(worker);
    auto &finished = record.finished;
    constexpr int kRounds = 20;
    std::atomic_int queued = 1;
    worker.onDrained = [&] {
        // The enqueue sees a running thread and does not start it.
        if (queued < kRounds) {
            const int n = queued++;
            worker.enqueue(path(QStringLiteral("src/e")), path(QStringLiteral("dst/d%1").arg(n)));
        }
    };
    worker.enqueue(path(QStringLiteral("src/e")), path(QStringLiteral("dst/d0")));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), kRounds, 30000);
    QTRY_VERIFY(worker.isFinished());
    worker.onDrained = nullptr;
}

void tst_CopyWorker::enqueueWhileFinishing()
{
    // Each copy's end queues the next one on the GUI thread, which lands right where
    // the worker decides whether to end: no pair may be stranded.
    writeFile(path(QStringLiteral("src/e")), "");
    Thread worker;
    constexpr int kRounds = 300;
    int ended = 0;
    connect(&worker, &Thread::GetFinished, this, [&] {
        if (++ended < kRounds)
            worker.enqueue(path(QStringLiteral("src/e")), path(QStringLiteral("dst/e%1").arg(ended)));
    });
    worker.enqueue(path(QStringLiteral("src/e")), path(QStringLiteral("dst/e0")));
    QTRY_COMPARE_WITH_TIMEOUT(ended, kRounds, 60000);
    QTRY_VERIFY(worker.isFinished());
    QCOMPARE(QDir(path(QStringLiteral("dst"))).entryList(QDir::Files).size(), kRounds);
}

void tst_CopyWorker::enqueueFromAnotherThread()
{
    writeFile(path(QStringLiteral("src/e")), "e");
    Thread worker;
    Recorder record(worker);
    auto &finished = record.finished;
    constexpr int kPairs = 200;
    std::thread producer([&] {
        for (int i = 0; i < kPairs; ++i)
            worker.enqueue(path(QStringLiteral("src/e")), path(QStringLiteral("dst/p%1").arg(i)));
    });
    producer.join();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), kPairs, 60000);
    for (int i = 0; i < kPairs; ++i)
        QCOMPARE(finished[i][1].toInt(), i);   // in queue order
}

void tst_CopyWorker::destroyedWhileCopying()
{
    writeFile(path(QStringLiteral("src/big.bin")), QByteArray(3 << 20, 'x'));
    {
        Thread worker;
        worker.setPaused(true);
        worker.enqueue(path(QStringLiteral("src/big.bin")), path(QStringLiteral("dst/big.bin")));
        QTRY_VERIFY(hasTempFile(path(QStringLiteral("dst"))));
    }
    QVERIFY(!hasTempFile(path(QStringLiteral("dst"))));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("dst/big.bin"))));
}

QTEST_GUILESS_MAIN(tst_CopyWorker)
#include "tst_copyworker.moc"

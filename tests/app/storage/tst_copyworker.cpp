#include "copyworker.h"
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

// WriteOnly truncates, so an older file of that name is replaced. The checks return from this
// helper only: a failure marks the test as failed, but the caller goes on to its next line.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

// A file that cannot be opened reads as "<missing>", so a comparison tells it from one that is
// there but empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The worker's temporary names begin with a dot, so QDir would leave them out without the Hidden
// flag. Only dir itself is searched, not its subfolders.
bool hasTempFile(const QString &dir)
{
    return !QDir(dir).entryList({QStringLiteral(".filehub-*")}, QDir::Files | QDir::Hidden).isEmpty();
}

// The worker's signals as the queue gets them: queued to this (the GUI) thread.
// A QSignalSpy would record them on the worker thread, beside the test's reads.
class Recorder : public QObject
{
public:
    struct Ended
    {
        int id;
        JobOutcome outcome;
    };
    explicit Recorder(CopyWorker &worker)
    {
        connect(&worker, &CopyWorker::finished, this, [this](int id, const JobOutcome &outcome) {
            (outcome.ok() ? finished : outcome.error == JobOutcome::Error::Cancelled ? cancelled : failed)
                    .append({id, outcome});
        });
        connect(&worker, &CopyWorker::phaseChanged, this,
                [this](int id, CopyPhase phase) { phases.append({id, phase}); });
    }
    QList<CopyPhase> phasesOf(int id) const
    {
        QList<CopyPhase> out;
        for (const auto &[of, phase] : phases) {
            if (of == id)
                out << phase;
        }
        return out;
    }
    QList<std::pair<int, CopyPhase>> phases;
    QList<Ended> finished;
    QList<Ended> failed;
    QList<Ended> cancelled;
};

const QList<CopyPhase> kVerifiedPhases{CopyPhase::Copying, CopyPhase::Flushing, CopyPhase::Verifying};

// Enqueues from inside the moment the worker has decided to end.
class DrainingThread : public CopyWorker
{
public:
    // The worker can still call the hook until it has ended, so it is stopped here and not left to
    // the base class: by then onDrained would be gone and the override no longer reachable.
    ~DrainingThread() override { stopAndWait(); }
    // Read without a lock, so set it before the first enqueue and change it again only once the
    // worker has finished.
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
class ReadBackThread : public CopyWorker
{
public:
    ~ReadBackThread() override { stopAndWait(); }
    bool corrupt = false;
    QList<CopyProgress> seen;   // written on the worker thread, read after the worker ended

protected:
    // The counters are copied before any damage is done. ReadWrite keeps the content, and peek
    // leaves the position at 0, so the write replaces the first byte with its lowest bit flipped:
    // 'a' (0x61) becomes 0x60. The size stays the same, so only a comparison of the content can
    // find it. An empty file has no byte to spoil and is left alone.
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
    void notMountedAndWithdrawnAreTold();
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
    // Replaced for each test; deleting the old QTemporaryDir removes its files from the disk.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }
};

// Runs before each test function, so every test begins with an empty dst and cannot see files of
// the one before.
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
    CopyWorker worker;
    Recorder record(worker);
    auto &finished = record.finished;
    worker.setPaused(true);   // keep the first copy running while the second is queued
    const int first = worker.enqueue(path(QStringLiteral("src/one.txt")), path(QStringLiteral("dst/one.txt")));
    const int second = worker.enqueue(path(QStringLiteral("src/two.txt")), path(QStringLiteral("dst/two.txt")));
    QCOMPARE(second, first + 1);
    QTRY_COMPARE(worker.progress().transfer, first);
    QVERIFY(worker.hasWork());
    worker.setPaused(false);
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(finished[0].id, first);
    QCOMPARE(finished[1].id, second);
    QVERIFY(finished[0].outcome.verified && finished[1].outcome.verified);
    QCOMPARE(readFile(path(QStringLiteral("dst/one.txt"))), QByteArray(1000, 'a'));
    QCOMPARE(readFile(path(QStringLiteral("dst/two.txt"))), QByteArray(512, 'b'));
    QTRY_VERIFY(worker.isFinished());
    QVERIFY(!worker.hasWork());
    QCOMPARE(record.failed.size() + record.cancelled.size(), 0);
}

void tst_CopyWorker::failureAdvancesToTheNextTransfer()
{
    writeFile(path(QStringLiteral("src/ok.txt")), "fine");
    CopyWorker worker;
    Recorder record(worker);
    const int bad = worker.enqueue(path(QStringLiteral("src/missing.txt")), path(QStringLiteral("dst/missing.txt")));
    const int good = worker.enqueue(path(QStringLiteral("src/ok.txt")), path(QStringLiteral("dst/ok.txt")));
    QTRY_COMPARE(record.finished.size(), 1);
    QCOMPARE(record.failed.size(), 1);
    QCOMPARE(record.failed[0].id, bad);
    QCOMPARE(record.failed[0].outcome.error, JobOutcome::Error::Failed);
    QCOMPARE(record.failed[0].outcome.text, QStringLiteral("보내는 곳을 열 수 없습니다"));
    QCOMPARE(record.finished[0].id, good);
    QTRY_VERIFY(worker.isFinished());
    QVERIFY(!worker.hasWork());
}

void tst_CopyWorker::notMountedAndWithdrawnAreTold()
{
    // Typed, so that the queue can make the row wait for its stick: nothing written.
    writeFile(path(QStringLiteral("src/a")), "a");
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("gone")));
    CopyWorker worker;
    Recorder record(worker);
    worker.withdrawDirectory(path(QStringLiteral("gone")));
    const int bare = worker.enqueue(path(QStringLiteral("src/a")), path(QStringLiteral("dst/a")), path(QStringLiteral("dst")));
    const int withdrawn = worker.enqueue(path(QStringLiteral("src/a")), path(QStringLiteral("gone/b")));
    QTRY_COMPARE(record.failed.size(), 2);
    QCOMPARE(record.failed[0].id, bare);
    QCOMPARE(record.failed[0].outcome.error, JobOutcome::Error::NotMounted);
    QCOMPARE(record.failed[1].id, withdrawn);
    QCOMPARE(record.failed[1].outcome.error, JobOutcome::Error::DeviceRemoved);
    for (const char *folder : {"dst", "gone"})
        QVERIFY(QDir(path(QLatin1String(folder))).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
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
    CopyWorker worker;
    Recorder record(worker);
    const int file = worker.enqueue(path(QStringLiteral("src/a.txt")), path(QStringLiteral("dst/linked/a.txt")),
                                    path(QStringLiteral("dst")));
    const int folder = worker.enqueue(path(QStringLiteral("src")), path(QStringLiteral("dst/linked")),
                                      path(QStringLiteral("dst")));
    QTRY_COMPARE(record.failed.size(), 2);
    QCOMPARE(record.failed[0].id, file);
    QCOMPARE(record.failed[0].outcome.text, QStringLiteral("받는 곳이 링크입니다"));
    QCOMPARE(record.failed[1].id, folder);
    QCOMPARE(record.failed[1].outcome.text, QStringLiteral("받는 곳이 링크입니다"));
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
    const int file = worker.enqueue(path(QStringLiteral("src/one.bin")), path(QStringLiteral("dst/one.bin")));
    const int folder = worker.enqueue(path(QStringLiteral("src/tree")), path(QStringLiteral("dst/tree")));
    QTRY_COMPARE(record.finished.size(), 2);
    QTRY_VERIFY(worker.isFinished());
    QCOMPARE(record.failed.size(), 0);
    QCOMPARE(record.phasesOf(file), kVerifiedPhases);
    QCOMPARE(record.phasesOf(folder), kVerifiedPhases);
    QVERIFY(record.finished[0].outcome.verified);
    QVERIFY(record.finished[1].outcome.verified);
    QCOMPARE(readFile(path(QStringLiteral("dst/one.bin"))), QByteArray(300000, 'a'));
    QCOMPARE(readFile(path(QStringLiteral("dst/tree/sub/y"))), QByteArray(2000, 'y'));
    // The counters at each read-back: all bytes copied, the phase, the files.
    QCOMPARE(worker.seen.size(), 3);
    QCOMPARE(worker.seen[0].transfer, file);
    QCOMPARE(worker.seen[0].phase, CopyPhase::Verifying);
    QCOMPARE(worker.seen[0].bytesDone, 300000);
    QCOMPARE(worker.seen[0].bytesTotal, 300000);
    QCOMPARE(worker.seen[0].filesTotal, 1);
    QCOMPARE(worker.seen[2].transfer, folder);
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
    const int bad = worker.enqueue(path(QStringLiteral("src/one.bin")), path(QStringLiteral("dst/one.bin")));
    worker.enqueue(path(QStringLiteral("src/one.bin")), path(QStringLiteral("dst/new.bin")));
    QTRY_COMPARE(record.failed.size(), 2);
    QTRY_VERIFY(worker.isFinished());
    QCOMPARE(record.failed[0].id, bad);
    QCOMPARE(record.failed[0].outcome.text, QStringLiteral("확인 실패: 내용이 다릅니다"));
    QCOMPARE(record.finished.size(), 0);
    QCOMPARE(record.phasesOf(bad).last(), CopyPhase::Verifying);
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
    const int file = worker.enqueue(path(QStringLiteral("src/one.bin")), path(QStringLiteral("dst/one.bin")));
    QTRY_COMPARE(record.finished.size(), 1);
    QTRY_VERIFY(worker.isFinished());
    QCOMPARE(record.phasesOf(file), (QList<CopyPhase>{CopyPhase::Copying, CopyPhase::Flushing}));
    QVERIFY(!record.finished[0].outcome.verified);
    QVERIFY(worker.seen.isEmpty());
    QCOMPARE(readFile(path(QStringLiteral("dst/one.bin"))), QByteArray(3000, 'a'));
}

void tst_CopyWorker::pauseHoldsTheWorker()
{
    writeFile(path(QStringLiteral("src/big.bin")), QByteArray(3 << 20, 'x'));
    CopyWorker worker;
    Recorder record(worker);
    auto &finished = record.finished;
    worker.setPaused(true);
    QVERIFY(worker.isPaused());
    const int id = worker.enqueue(path(QStringLiteral("src/big.bin")), path(QStringLiteral("dst/big.bin")));
    // The copy has begun (its temporary file exists) but cannot pass a block.
    QTRY_VERIFY(hasTempFile(path(QStringLiteral("dst"))));
    QCOMPARE(worker.progress().transfer, id);
    // Unpaused, the 3 MiB would be done well inside this wait; paused, nothing may move.
    const bool moved = QTest::qWaitFor([&] {
        return worker.progress().bytesDone > 0 || !finished.isEmpty()
                || QFileInfo::exists(path(QStringLiteral("dst/big.bin")));
    }, 1500);
    QVERIFY2(!moved, "the copy went on while paused");
    QCOMPARE(worker.progress().transfer, id);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("dst/big.bin"))));
    worker.setPaused(false);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(readFile(path(QStringLiteral("dst/big.bin"))).size(), 3 << 20);
}

void tst_CopyWorker::countersWhileRunning()
{
    // The list reads the counters when it repaints; they name the running transfer
    // and its totals from its start.
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("src/tree")));
    for (int i = 0; i < 3; ++i)
        writeFile(path(QStringLiteral("src/tree/f%1").arg(i)), QByteArray(1000 * (i + 1), 'f'));
    CopyWorker worker;
    Recorder record(worker);
    QCOMPARE(worker.progress().transfer, -1);
    worker.setPaused(true);
    worker.enqueue(path(QStringLiteral("src/a")), path(QStringLiteral("dst/a")));   // fails at once
    const int folder = worker.enqueue(path(QStringLiteral("src/tree")), path(QStringLiteral("dst/tree")));
    QTRY_COMPARE(worker.progress().transfer, folder);
    QTRY_COMPARE(worker.progress().bytesTotal, 6000);
    const CopyProgress held = worker.progress();
    QCOMPARE(held.phase, CopyPhase::Copying);
    QCOMPARE(held.filesTotal, 3);
    QCOMPARE(held.filesDone, 0);
    QCOMPARE(held.bytesDone, 0);
    worker.setPaused(false);
    QTRY_COMPARE(record.finished.size(), 1);
    QTRY_VERIFY(worker.isFinished());
    QCOMPARE(record.finished.last().id, folder);
    QCOMPARE(worker.progress().transfer, -1);
    QCOMPARE(worker.progress().bytesDone, 0);
}

void tst_CopyWorker::cancelWaiting()
{
    writeFile(path(QStringLiteral("src/a")), "a");
    writeFile(path(QStringLiteral("src/b")), "b");
    CopyWorker worker;
    Recorder record(worker);
    auto &finished = record.finished;
    worker.setPaused(true);
    const int a = worker.enqueue(path(QStringLiteral("src/a")), path(QStringLiteral("dst/a")));
    const int b = worker.enqueue(path(QStringLiteral("src/b")), path(QStringLiteral("dst/b")));
    QVERIFY(worker.cancel(b));
    QVERIFY(!worker.cancel(b));
    worker.setPaused(false);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished[0].id, a);
    QCOMPARE(record.cancelled.size(), 1);
    QCOMPARE(record.cancelled[0].id, b);
    QTRY_VERIFY(worker.isFinished());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("dst/b"))));
    QVERIFY(!worker.cancel(a));   // already ended
}

void tst_CopyWorker::cancelRunning()
{
    writeFile(path(QStringLiteral("src/big.bin")), QByteArray(3 << 20, 'x'));
    writeFile(path(QStringLiteral("dst/big.bin")), "previous");
    writeFile(path(QStringLiteral("src/next")), "next");
    CopyWorker worker;
    Recorder record(worker);
    auto &finished = record.finished;
    auto &failed = record.failed;
    worker.setPaused(true);
    const int big = worker.enqueue(path(QStringLiteral("src/big.bin")), path(QStringLiteral("dst/big.bin")));
    const int next = worker.enqueue(path(QStringLiteral("src/next")), path(QStringLiteral("dst/next")));
    QTRY_VERIFY(hasTempFile(path(QStringLiteral("dst"))));
    QVERIFY(worker.cancel(big));
    // The paused worker wakes for the cancellation and goes on with the next
    // transfer, which waits for the resume.
    QTRY_COMPARE(record.cancelled.size(), 1);
    QCOMPARE(record.cancelled[0].id, big);
    QTRY_COMPARE(worker.progress().transfer, next);
    worker.setPaused(false);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished[0].id, next);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(readFile(path(QStringLiteral("dst/big.bin"))), QByteArray("previous"));
    QTRY_VERIFY(worker.isFinished());
    QVERIFY(!hasTempFile(path(QStringLiteral("dst"))));
}

void tst_CopyWorker::usesDirectory()
{
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("dst2")));
    writeFile(path(QStringLiteral("src/a")), "a");
    CopyWorker worker;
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
    // Starts at 1 because the test queues d0 itself. The hook then adds d1 to d19, which makes the
    // 20 rounds. It is atomic because the hook runs on the worker thread.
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
    // The lambda refers to queued, which goes out of scope before the worker does, so the hook is
    // cleared while both exist and only after the thread has ended.
    worker.onDrained = nullptr;
}

void tst_CopyWorker::enqueueWhileFinishing()
{
    // Each copy's end queues the next one on the GUI thread, which lands right where
    // the worker decides whether to end: no pair may be stranded.
    writeFile(path(QStringLiteral("src/e")), "");
    CopyWorker worker;
    constexpr int kRounds = 300;
    int ended = 0;
    connect(&worker, &CopyWorker::finished, this, [&] {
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
    CopyWorker worker;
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
        QCOMPARE(finished[i].id, i);   // in queue order
}

void tst_CopyWorker::destroyedWhileCopying()
{
    writeFile(path(QStringLiteral("src/big.bin")), QByteArray(3 << 20, 'x'));
    {
        CopyWorker worker;
        worker.setPaused(true);
        worker.enqueue(path(QStringLiteral("src/big.bin")), path(QStringLiteral("dst/big.bin")));
        QTRY_VERIFY(hasTempFile(path(QStringLiteral("dst"))));
    }
    QVERIFY(!hasTempFile(path(QStringLiteral("dst"))));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("dst/big.bin"))));
}

// No window is needed, but the application object is, since queued signals are delivered through
// its event loop.
QTEST_GUILESS_MAIN(tst_CopyWorker)
#include "tst_copyworker.moc"

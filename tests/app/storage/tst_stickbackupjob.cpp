// A backup of a whole stick as a row of the transfer queue, on two real tmpfs sticks:
// its words and figures, its room in the ledger, cancel, and a run cut off by the
// program's end that comes back from the journal and finishes.
#include "queuejournal.h"
#include "stickbackupjob.h"
#include "tmpfsmount.h"
#include "transferjob.h"
#include "transferqueue.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <condition_variable>
#include <mutex>

#include <sys/stat.h>

namespace {

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every file below root with its content, by relative path.
QMap<QString, QByteArray> filesBelow(const QString &root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path.mid(root.size()), readFile(path));
    }
    return files;
}

quint64 deviceOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_dev) : 0;
}

// Holds the engine as it is about to read its first copied file back, until the test
// lets it go (bounded, should the test fail first).
struct Gate
{
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic_int arrived{0};
    std::atomic<BackupJob *> engine{nullptr};

    void wait()
    {
        ++arrived;
        std::unique_lock locker(mutex);
        opened.wait_for(locker, std::chrono::seconds(30), [this] { return open; });
    }
    void release()
    {
        std::unique_lock locker(mutex);
        open = true;
        opened.notify_all();
    }
};

class GatedEngine : public BackupJob
{
public:
    GatedEngine(const BackupRequest &request, Gate &gate) : BackupJob(request), m_gate(gate) {}

protected:
    void beforeReadBack(const QString &) override
    {
        if (m_gate.arrived == 0)
            m_gate.wait();
    }

private:
    Gate &m_gate;
};

class GatedBackupJob : public StickBackupJob
{
public:
    GatedBackupJob(const BackupRequest &request, const QList<KnownDevice> &devices, Gate &gate)
        : StickBackupJob(request, devices), m_gate(gate)
    {
    }

protected:
    std::unique_ptr<BackupJob> makeEngine(const BackupRequest &request) const override
    {
        auto engine = std::make_unique<GatedEngine>(request, m_gate);
        m_gate.engine = engine.get();
        return engine;
    }

private:
    Gate &m_gate;
};

// Room another row of the queue holds on a stick.
class HoldingJob : public TransferJob
{
public:
    HoldingJob(const QString &folder, qint64 bytes) : TransferJob(TransferRow()), m_folder(folder), m_bytes(bytes) {}
    void start() override { mutableRow().state = TransferRow::State::Sending; }
    void cancel(Stop) override { emit finished(JobOutcome::failed(JobOutcome::Error::Cancelled, QString())); }
    Reservation reservation() const override { return {deviceOf(m_folder), m_bytes}; }

private:
    QString m_folder;
    qint64 m_bytes;
};

} // namespace

class tst_StickBackupJob : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void backupIsARow();
    void heldBackupHoldsItsRoomAndCancels();
    void ledgerStopsABackupThatDoesNotFitBesideOthers();
    void pauseStopsTheRunAndResumeGoesOn();
    void cutOffBackupComesBackAndFinishes();

private:
    bool mount(qint64 targetBytes);
    void makeTree();
    BackupRequest request() const { return {m_source, QStringLiteral("USB DISK"), QStringLiteral("1234-ABCD"), m_target, m_target}; }
    QList<KnownDevice> sticks() const
    {
        return {{QStringLiteral("USB DISK USB Device0"), m_source, QStringLiteral("1234-ABCD")},
                {QStringLiteral("Target Stick USB Device1"), m_target, QStringLiteral("9999-0000")}};
    }
    QString mirror() const { return m_target + QStringLiteral("/filehub-backups/USB DISK 1234-ABCD"); }
    QString journal() const { return m_dir->filePath(QStringLiteral("transfers.journal")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TmpfsMount> m_sourceMount;
    std::unique_ptr<TmpfsMount> m_targetMount;
    QString m_source;
    QString m_target;
};

void tst_StickBackupJob::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_source = m_dir->filePath(QStringLiteral("source"));
    m_target = m_dir->filePath(QStringLiteral("target"));
}

void tst_StickBackupJob::cleanup()
{
    m_sourceMount.reset();
    m_targetMount.reset();
    m_dir.reset();
}

bool tst_StickBackupJob::mount(qint64 targetBytes)
{
    m_sourceMount = std::make_unique<TmpfsMount>(m_source, 16 << 20);
    m_targetMount = std::make_unique<TmpfsMount>(m_target, targetBytes);
    return m_sourceMount->mounted() && m_targetMount->mounted();
}

void tst_StickBackupJob::makeTree()
{
    writeFile(m_source + QStringLiteral("/a.txt"), QByteArray(100 * 1024, 'a'));
    writeFile(m_source + QStringLiteral("/sub/b.bin"), QByteArray(1 << 20, 'b'));
    writeFile(m_source + QStringLiteral("/사진/여름.jpg"), QByteArray(300 * 1024, 'c'));
}

void tst_StickBackupJob::backupIsARow()
{
    QVERIFY(mount(16 << 20));
    makeTree();
    TransferQueue queue;
    queue.setDevices(sticks());
    QSignalSpy added(&queue, &TransferQueue::rowAdded);
    queue.addBackup(request());
    QCOMPARE(added.size(), 1);
    const int id = added.at(0).at(0).toInt();
    const TransferRow *row = queue.row(id);
    QCOMPARE(row->kind, TransferRow::Kind::Backup);
    QCOMPARE(row->fromText, QStringLiteral("usb USB DISK"));
    QCOMPARE(row->toText, QStringLiteral("usb Target Stick/filehub-backups/USB DISK 1234-ABCD"));
    QCOMPARE(row->name, QStringLiteral("/USB DISK 1234-ABCD"));
    QCOMPARE(row->source, m_source);
    QCOMPARE(row->target, mirror());
    QVERIFY(row->folder);
    QVERIFY(row->active());
    // The same backup again while it runs would share its mirror: refused in words.
    QSignalSpy refused(&queue, &TransferQueue::refused);
    queue.addBackup(request());
    QCOMPARE(refused.size(), 1);
    QVERIFY2(refused.at(0).at(0).toString().contains(mirror()), qPrintable(refused.at(0).at(0).toString()));
    QCOMPARE(added.size(), 1);
    QTRY_COMPARE(queue.row(id)->state, TransferRow::State::Finished);
    row = queue.row(id);
    QCOMPARE(row->reason, QStringLiteral("완료"));
    QVERIFY(row->verified);
    QCOMPARE(row->filesTotal, 3);
    QCOMPARE(row->bytesDone, row->bytesTotal);
    QCOMPARE(filesBelow(mirror()), filesBelow(m_source));
    QVERIFY(!queue.hasActive());
    const QString report = queue.job(id)->reportText();   // the same as on the target
    QVERIFY2(report.contains(QStringLiteral("완료")), qPrintable(report));
    const QStringList written = QDir(mirror() + QStringLiteral(".reports")).entryList({QStringLiteral("*.txt")});
    QCOMPARE(written.size(), 1);
    QCOMPARE(QString::fromUtf8(readFile(mirror() + QStringLiteral(".reports/") + written.at(0))), report);

    // Asked for again, it copies only what changed, as a row of its own.
    writeFile(m_source + QStringLiteral("/a.txt"), QByteArray(50 * 1024, 'z'));
    QVERIFY(!queue.canRetry(*row));
    queue.addBackup(request());
    QCOMPARE(added.size(), 2);
    const int again = added.at(1).at(0).toInt();
    QTRY_COMPARE(queue.row(again)->state, TransferRow::State::Finished);
    QCOMPARE(queue.row(again)->filesTotal, 1);
    QCOMPARE(readFile(mirror() + QStringLiteral("/a.txt")), QByteArray(50 * 1024, 'z'));
}

void tst_StickBackupJob::heldBackupHoldsItsRoomAndCancels()
{
    QVERIFY(mount(4 << 20));
    makeTree();
    Gate gate;   // before the queue: the engine waits on it until the queue has gone
    auto open = qScopeGuard([&gate] { gate.release(); });
    TransferQueue queue;
    queue.setDevices(sticks());
    QSignalSpy refused(&queue, &TransferQueue::refused);
    const int id = queue.addJob(std::make_unique<GatedBackupJob>(request(), sticks(), gate));
    QTRY_COMPARE(gate.arrived.load(), 1);
    // The row shows the engine's phase words and byte progress on the queue's tick.
    QTRY_COMPARE(queue.row(id)->reason, backupPhaseText(BackupPhase::Copying));
    const TransferRow *row = queue.row(id);
    QCOMPARE(row->state, TransferRow::State::Sending);
    QCOMPARE(row->bytesTotal, 1424 * 1024);
    QCOMPARE(row->filesTotal, 3);
    QVERIFY(queue.usesDirectory(m_source));
    QVERIFY(queue.usesDirectory(m_target));
    const qint64 held = queue.reservedOn(deviceOf(m_target), -1);
    QVERIFY2(held > 0 && held <= 1424 * 1024, qPrintable(QString::number(held)));

    // A copy onto the target that would fit alone is refused beside it, with both figures.
    writeFile(m_source + QStringLiteral("/more.bin"), QByteArray(1200 * 1024, 'm'));
    TransferRequest copy;
    copy.source = m_source + QStringLiteral("/more.bin");
    copy.targetDir = m_target;
    copy.name = QStringLiteral("/more.bin");
    copy.receivingRoot = m_target;
    queue.add(copy);
    QTRY_COMPARE(refused.size(), 1);
    QVERIFY2(refused.at(0).at(0).toString().contains(QStringLiteral("예약됨)")),
             qPrintable(refused.at(0).at(0).toString()));

    // Cancel: the engine stops, writes nothing more, and the row ends in its words.
    queue.cancelOrRemove(id);
    QVERIFY(gate.engine.load()->cancelled());
    gate.release();
    QTRY_COMPARE(queue.row(id)->state, TransferRow::State::Cancelled);
    QCOMPARE(queue.row(id)->reason, QStringLiteral("중단됨"));
    QCOMPARE(queue.reservedOn(deviceOf(m_target), -1), 0);
    QVERIFY(!QFileInfo::exists(mirror() + QStringLiteral("/sub/b.bin")));
    QVERIFY(queue.canRetry(*queue.row(id)));
}

void tst_StickBackupJob::ledgerStopsABackupThatDoesNotFitBesideOthers()
{
    QVERIFY(mount(4 << 20));
    makeTree();
    Gate gate;
    auto open = qScopeGuard([&gate] { gate.release(); });
    TransferQueue queue;
    queue.setDevices(sticks());
    QSignalSpy refused(&queue, &TransferQueue::refused);
    queue.addJob(std::make_unique<HoldingJob>(m_target, 2560 * 1024));   // a download under way, say
    const int id = queue.addJob(std::make_unique<GatedBackupJob>(request(), sticks(), gate));
    QTRY_COMPARE(gate.arrived.load(), 1);
    // Once its size is known, the ledger finds no room for it beside the other row.
    QTRY_VERIFY(gate.engine.load()->cancelled());
    gate.release();
    QTRY_VERIFY(!queue.row(id)->active());
    const TransferRow *row = queue.row(id);
    QCOMPARE(row->state, TransferRow::State::Failed);
    QVERIFY2(row->reason.startsWith(QStringLiteral("받는 장치의 공간이 모자랍니다: ")), qPrintable(row->reason));
    QVERIFY2(row->reason.contains(QStringLiteral("(대기열의 전송에 2.5 MB 예약됨)")), qPrintable(row->reason));
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.at(0).at(0).toString(), row->reason);
}

void tst_StickBackupJob::pauseStopsTheRunAndResumeGoesOn()
{
    QVERIFY(mount(16 << 20));
    makeTree();
    Gate gate;
    auto open = qScopeGuard([&gate] { gate.release(); });
    TransferQueue queue;
    queue.setDevices(sticks());
    const int id = queue.addJob(std::make_unique<GatedBackupJob>(request(), sticks(), gate));
    QTRY_COMPARE(gate.arrived.load(), 1);
    // The engine cannot hold between blocks: the pause stops it, the row waits.
    queue.setPaused(true);
    QVERIFY(gate.engine.load()->cancelled());
    gate.release();
    QTRY_COMPARE(queue.row(id)->state, TransferRow::State::Waiting);
    QVERIFY(queue.row(id)->active());
    QVERIFY(!QFileInfo::exists(mirror() + QStringLiteral("/sub/b.bin")));
    // Several ticks of the queue: nothing starts while paused.
    const bool moved = QTest::qWaitFor([&] { return queue.row(id)->state != TransferRow::State::Waiting; }, 500);
    QVERIFY2(!moved, "the backup ran again while paused");
    queue.setPaused(false);
    QTRY_COMPARE(queue.row(id)->state, TransferRow::State::Finished);
    QCOMPARE(queue.row(id)->reason, QStringLiteral("완료"));
    QCOMPARE(filesBelow(mirror()), filesBelow(m_source));

    // Paused and resumed before the stop is done: the run goes on by itself.
    writeFile(m_source + QStringLiteral("/new.txt"), QByteArray(2000, 'n'));
    Gate again;
    auto openAgain = qScopeGuard([&again] { again.release(); });
    const int second = queue.addJob(std::make_unique<GatedBackupJob>(request(), sticks(), again));
    QTRY_COMPARE(again.arrived.load(), 1);
    queue.setPaused(true);
    queue.setPaused(false);
    again.release();
    QTRY_COMPARE(queue.row(second)->state, TransferRow::State::Finished);
    QCOMPARE(readFile(mirror() + QStringLiteral("/new.txt")), QByteArray(2000, 'n'));
}

void tst_StickBackupJob::cutOffBackupComesBackAndFinishes()
{
    QVERIFY(mount(16 << 20));
    makeTree();
    {
        Gate gate;
        auto open = qScopeGuard([&gate] { gate.release(); });
        TransferQueue queue;
        QueueJournal keeper(&queue, journal());
        QCOMPARE(keeper.restore(), QString());
        queue.setDevices(sticks());
        const int id = queue.addJob(std::make_unique<GatedBackupJob>(request(), sticks(), gate));
        QTRY_COMPARE(gate.arrived.load(), 1);
        // Written ahead: the journal on disk named the backup before its first file.
        QCOMPARE(TransferJournal(journal()).load().rows.size(), 1);
        // The program ends mid-backup: not the operator's cancel.
        queue.stopAll();
        QVERIFY(gate.engine.load()->cancelled());
        gate.release();
        QTRY_VERIFY(!queue.row(id)->active());
    }
    const QList<JournalRow> saved = TransferJournal(journal()).load().rows;
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.at(0).direction, QStringLiteral("backup"));
    QCOMPARE(saved.at(0).state, JournalRow::State::Running);
    QCOMPARE(saved.at(0).sendingName, QStringLiteral("USB DISK"));

    TransferQueue queue;
    QueueJournal keeper(&queue, journal());
    QCOMPARE(keeper.restore(), QString());
    QCOMPARE(queue.rowIds().size(), 1);
    const int id = queue.rowIds().at(0);
    QCOMPARE(queue.row(id)->kind, TransferRow::Kind::Backup);
    QCOMPARE(queue.row(id)->state, TransferRow::State::Waiting);
    QCOMPARE(queue.row(id)->reason, QStringLiteral("Waiting for USB DISK"));
    QCOMPARE(queue.row(id)->toText, QStringLiteral("usb Target Stick/filehub-backups/USB DISK 1234-ABCD"));
    // A scan without the target stick: it still waits, for that one.
    queue.setDevices({sticks().at(0)});
    QCOMPARE(queue.row(id)->reason, QStringLiteral("Waiting for Target Stick"));
    queue.setDevices(sticks());
    QTRY_COMPARE(queue.row(id)->state, TransferRow::State::Finished);
    QCOMPARE(queue.row(id)->reason, QStringLiteral("완료"));
    QCOMPARE(filesBelow(mirror()), filesBelow(m_source));
    keeper.saveNow();
    keeper.waitForSaves();
    QCOMPARE(TransferJournal(journal()).load().rows.at(0).state, JournalRow::State::Verified);
}

QTEST_GUILESS_MAIN(tst_StickBackupJob)
#include "tst_stickbackupjob.moc"

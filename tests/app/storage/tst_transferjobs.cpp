// Jobs of their own kind in the transfer queue: a kind made up here (the queue needs
// no change for it), and files a plug-in receives (a stand-in reception source and
// real tmpfs sticks).
#include "queuejournal.h"
#include "receptionjob.h"
#include "testmounts.h"
#include "tmpfsmount.h"
#include "transferjob.h"
#include "transferqueue.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// The ledger of reserved room goes by device number, so the tests ask for the stick's number in
// the same way the job does. A path that cannot be read gives 0.
quint64 deviceOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_dev) : 0;
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

// A job kind the queue has never heard of: it moves bytes when the test says so and
// ends how the test says.
class PretendJob : public TransferJob
{
public:
    // The row is built before the base class exists, which is why rowFor() is static and gets the
    // folder as an argument instead of reading m_folder.
    PretendJob(const QString &folder, qint64 bytes)
        : TransferJob(rowFor(folder, bytes))
        , m_folder(folder)
    {
    }

    static TransferRow rowFor(const QString &folder, qint64 bytes)
    {
        TransferRow row;
        row.senderSide = QStringLiteral("pretend");
        row.receiverSide = QStringLiteral("usb");
        row.name = QStringLiteral("/pretend.bin");
        row.target = folder + QStringLiteral("/pretend.bin");
        row.fromText = QStringLiteral("somewhere");
        row.toText = QStringLiteral("usb stick");
        row.bytesTotal = bytes;
        row.filesTotal = 1;
        return row;
    }

    // Counts the calls so that a test can tell a retry from the first start. No bytes move here;
    // the row only turns to Sending.
    void start() override
    {
        ++starts;
        mutableRow().state = TransferRow::State::Sending;
    }
    void setPaused(bool paused) override { this->paused = paused; }
    // Reports the end from inside the call, so the queue has to cope with finished() arriving
    // before cancel() has returned. A reception differs: its row stays active until the source
    // says it ended.
    void cancel(Stop how) override
    {
        stops << how;
        emit finished(JobOutcome::failed(JobOutcome::Error::Cancelled, QString()));
    }
    // The comparison must come before the assignment, or the job would never report a change. With
    // done set to 512 KB the first poll returns true and the next one false.
    bool poll() override
    {
        const bool moved = mutableRow().bytesDone != done;
        mutableRow().bytesDone = done;
        return moved;
    }
    // Only the bytes still to come are held, so the reservation shrinks as the row advances: 1536
    // KB with 600 KB done leaves 936 KB.
    Reservation reservation() const override { return {deviceOf(m_folder), row().bytesTotal - row().bytesDone}; }
    bool usesDirectory(const QString &dir) const override { return isPathBelow(m_folder, dir); }
    // The target and state come from the live row, so a snapshot taken after a retry shows the job
    // as running again.
    std::optional<JournalRow> journalRow() const override
    {
        JournalRow kept;
        kept.direction = QStringLiteral("pretend");
        kept.source = QStringLiteral("/somewhere");
        kept.target = row().target;
        kept.state = journalStateOf(row());
        return kept;
    }
    void end(const JobOutcome &outcome) { emit finished(outcome); }

    // The figure the test wants shown; it reaches the row only when poll() copies it.
    qint64 done = 0;
    int starts = 0;
    bool paused = false;
    QList<Stop> stops;

private:
    QString m_folder;
};

// Stands for the Bluetooth plug-in: records what the queue answers and cancels.
class FakeReceptionSource : public ReceptionSourceInterface
{
public:
    // Keeps the bare pointer, null included, so that a test can see both when the queue attaches
    // itself and when it lets go.
    void setReceptionListener(ReceptionListener *l) override { listener = l; }
    void answerIncoming(quint64 id, bool accepted, const QString &refusal) override
    {
        answers.append({id, accepted, refusal});
    }
    // Only notes the request. The transfer goes on until the test calls incomingEnded() for the
    // same id, which lets it look at the time in between.
    void cancelIncoming(quint64 id) override { cancelled << id; }

    struct Answer
    {
        quint64 id;
        bool accepted;
        QString refusal;
    };
    ReceptionListener *listener = nullptr;
    QList<Answer> answers;
    QList<quint64> cancelled;
};

// The same as a plug-in's object, which may go before the queue.
class ReceptionPlugin : public QObject, public FakeReceptionSource
{
};

// The id ties the later progress, end and cancel calls to this offer. A size of -1 stands for a
// sender that announced none.
IncomingFile offer(quint64 id, const QString &folder, qint64 size, const QString &name = QStringLiteral("photo.jpg"))
{
    return {id, name, QStringLiteral("Galaxy S21"), size, folder};
}

} // namespace

// Drives a real TransferQueue from both ends: PretendJob acts as a job, FakeReceptionSource as a
// plug-in that receives files. init() gives each test and table row its own mounted stick, so room
// is measured on a real file system of known size. Steps the queue does later are awaited with
// QTRY_ checks, which keep the event loop running; plain checks follow calls that must take effect
// at once.
class tst_TransferJobs : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void newKindNeedsNoQueueChange();
    void outcomesEndTheRow_data();
    void outcomesEndTheRow();
    void receptionSourceIsWired();
    void receptionRefused_data();
    void receptionRefused();
    void receptionAccepted();
    void receptionFailsOrIsCancelled();

private:
    // Declared before the stick, whose mount point lies inside this folder; members are destroyed
    // in reverse order, so the mount goes first.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TmpfsMount> m_stick;   // 2 MB
    QString m_root;
    // The row's text for the receiving side is made from this name: "usb Kingston DataTraveler"
    // without the rest.
    KnownDevice stick() const { return {QStringLiteral("Kingston DataTraveler USB Device0"), m_root, QString()}; }
};

void tst_TransferJobs::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_root = m_dir->filePath(QStringLiteral("stick"));
    m_stick = std::make_unique<TmpfsMount>(m_root, 2 << 20);
    QVERIFY2(m_stick->mounted(), qPrintable(m_stick->error()));
    QVERIFY(QDir(m_root).mkpath(QStringLiteral("inbox")));
}

void tst_TransferJobs::cleanup()
{
    // The stick has to go before the folder that holds its mount point. After a test that already
    // let go of it, this does nothing.
    m_stick.reset();
    m_dir.reset();
}

// Takes one job through its whole life: added, moving, paused, cancelled, retried, written to the
// journal, stopped and removed. The steps build on each other, so their order matters.
void tst_TransferJobs::newKindNeedsNoQueueChange()
{
    TransferQueue queue;
    queue.setDevices({stick()});
    QSignalSpy added(&queue, &TransferQueue::rowAdded);
    QSignalSpy changed(&queue, &TransferQueue::rowChanged);
    QSignalSpy refused(&queue, &TransferQueue::refused);
    auto owned = std::make_unique<PretendJob>(m_root + QStringLiteral("/inbox"), 1536 * 1024);
    // The queue owns the job once it is added. This pointer is good only while the row is in the
    // queue, so it is not used after the removal at the end.
    PretendJob *job = owned.get();
    const int id = queue.addJob(std::move(owned));
    QCOMPARE(added.size(), 1);
    QCOMPARE(added.at(0).at(0).toInt(), id);
    QCOMPARE(queue.rowIds(), QList<int>{id});
    QCOMPARE(queue.job(id), job);
    // No event loop has run yet: the queue starts the job within addJob().
    QCOMPARE(job->starts, 1);
    QCOMPARE(queue.row(id)->state, TransferRow::State::Sending);
    QCOMPARE(queue.row(id)->id, id);
    QVERIFY(queue.row(id)->queuedAt.isValid());
    QCOMPARE(queue.activeCount(), 1);
    QVERIFY(queue.usesDirectory(m_root));
    QVERIFY(!queue.usesDirectory(m_dir->filePath(QStringLiteral("elsewhere"))));

    // Its figures reach the row on the queue's tick, with a speed the queue works out.
    job->done = 512 * 1024;
    QTRY_COMPARE(queue.row(id)->bytesDone, 512 * 1024);
    QVERIFY(!changed.isEmpty());
    job->done = 600 * 1024;
    // The job's figure moves a second time and the test waits, since a speed takes progress over
    // time. The 600 KB also fix the 936 KB expected in the ledger below.
    QTRY_VERIFY(queue.row(id)->speed > 0);
    QCOMPARE(job->progress().bytesDone, 600 * 1024);
    QCOMPARE(job->progress().bytesTotal, 1536 * 1024);
    QCOMPARE(job->progress().speed, queue.row(id)->speed);

    // Its room is in the one ledger: a copy onto the same stick that would fit alone
    // is refused with both figures.
    QCOMPARE(queue.reservedOn(deviceOf(m_root), -1), 936 * 1024);
    // 600 KB and the 936 KB held make 1536 KB, less than the 2048 KB of the stick. The refusal
    // therefore also rests on room the check keeps free on top, and a change to that margin or to
    // these sizes can turn the result.
    writeFile(m_dir->filePath(QStringLiteral("photo.raw")), QByteArray(600 * 1024, 'p'));
    TransferRequest copy;
    copy.source = m_dir->filePath(QStringLiteral("photo.raw"));
    copy.targetDir = m_root;
    copy.name = QStringLiteral("/photo.raw");
    copy.receivingRoot = m_root;
    queue.add(copy);
    QTRY_COMPARE(refused.size(), 1);
    const QString message = refused.at(0).at(0).toString();
    QVERIFY2(message.startsWith(QStringLiteral("받는 장치의 공간이 모자랍니다: 600.0 KB 필요, ")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("(대기열의 전송에 936.0 KB 예약됨)")), qPrintable(message));
    // A refused copy leaves no row behind; the one counted is the pretend job's.
    QCOMPARE(queue.rowIds().size(), 1);

    // Pause, cancel, retry, the program's end and removal go through its own calls.
    queue.setPaused(true);
    QVERIFY(job->paused);
    queue.setPaused(false);
    QVERIFY(!job->paused);
    queue.cancelOrRemove(id);
    QCOMPARE(job->stops, QList<TransferJob::Stop>{TransferJob::Stop::Cancel});
    // Can be checked without waiting because the job ends inside cancel(). The room it held is
    // given back with it.
    QCOMPARE(queue.row(id)->state, TransferRow::State::Cancelled);
    QCOMPARE(queue.reservedOn(deviceOf(m_root), -1), 0);
    QVERIFY(queue.canRetry(*queue.row(id)));
    queue.retry(id);
    QCOMPARE(job->starts, 2);
    // The retry sets the row back to 0 while the job's own figure still stands at 600 KB. The
    // check has to come before the event loop runs again, as the next poll would copy that figure
    // into the row.
    QCOMPARE(queue.row(id)->bytesDone, 0);
    QCOMPARE(queue.row(id)->state, TransferRow::State::Sending);

    // The journal keeps what the job says of itself.
    QueueJournal journal(&queue, m_dir->filePath(QStringLiteral("transfers.journal")));
    const QList<JournalRow> kept = journal.snapshot();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.at(0).direction, QStringLiteral("pretend"));
    QCOMPARE(kept.at(0).state, JournalRow::State::Running);

    // The job learns that the program is ending, not that the user cancelled: the reason is
    // ForShutdown here and was Cancel above.
    queue.stopAll();
    QCOMPARE(job->stops.last(), TransferJob::Stop::ForShutdown);
    QVERIFY(!queue.hasActive());
    QSignalSpy removed(&queue, &TransferQueue::rowRemoved);
    // The same call that cancelled the running job removes the row now that it has ended.
    queue.cancelOrRemove(id);
    QCOMPARE(removed.size(), 1);
    QVERIFY(!queue.row(id));
    QVERIFY(queue.rowIds().isEmpty());
}

void tst_TransferJobs::outcomesEndTheRow_data()
{
    // The enums travel through the table as int and are turned back into their types in the test.
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("verified");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("told");   // as a refusal, where the queue's refusals are
    using E = JobOutcome::Error;
    using S = TransferRow::State;
    QTest::newRow("done") << int(E::None) << false << int(S::Finished) << false;
    QTest::newRow("done, verified") << int(E::None) << true << int(S::Finished) << false;
    QTest::newRow("skipped") << int(E::Skipped) << false << int(S::Skipped) << false;
    QTest::newRow("failed") << int(E::Failed) << false << int(S::Failed) << false;
    QTest::newRow("device removed") << int(E::DeviceRemoved) << false << int(S::Failed) << false;
    // Only a lack of room and a refusal are also announced by the queue's refused signal; other
    // failures show in the row alone.
    QTest::newRow("no room") << int(E::NoSpace) << false << int(S::Failed) << true;
    QTest::newRow("refused") << int(E::Refused) << false << int(S::Failed) << true;
    QTest::newRow("cancelled") << int(E::Cancelled) << false << int(S::Cancelled) << false;
}

// Ends the job directly through its finished signal, with no tick in between, so what the row
// shows afterwards comes from the queue's handling of the outcome.
void tst_TransferJobs::outcomesEndTheRow()
{
    QFETCH(int, error);
    QFETCH(bool, verified);
    QFETCH(int, state);
    QFETCH(bool, told);
    TransferQueue queue;
    QSignalSpy refused(&queue, &TransferQueue::refused);
    auto owned = std::make_unique<PretendJob>(m_root, 1000);
    PretendJob *job = owned.get();
    const int id = queue.addJob(std::move(owned));
    // The job stands at 400 of 1000 bytes when it ends, so a finished row showing 1000 proves that
    // the queue fills up the figure itself.
    job->done = 400;
    const QString text = error == int(JobOutcome::Error::None) ? QString() : QStringLiteral("the words");
    job->end({JobOutcome::Error(error), text, verified});
    const TransferRow *row = queue.row(id);
    QCOMPARE(int(row->state), state);
    QCOMPARE(row->reason, text);
    QCOMPARE(row->verified, verified);
    QVERIFY(row->endedAt.isValid());
    QCOMPARE(row->speed, 0.0);
    if (row->state == TransferRow::State::Finished)
        QCOMPARE(row->bytesDone, 1000);
    QCOMPARE(refused.size(), told ? 1 : 0);
    QVERIFY(!queue.hasActive());
    QCOMPARE(queue.reservedOn(deviceOf(m_root), -1), 0);
    // For the rows that failed, were skipped or were cancelled, this late success must not turn
    // them into finished ones.
    job->end(JobOutcome::done());   // a second end changes nothing
    QCOMPARE(int(queue.row(id)->state), state);
}

// The listener pointer is followed through each change of source: set, replaced, the queue
// destroyed first, and the plug-in destroyed first. A pointer left behind on either side would
// lead to a call on a dead object.
void tst_TransferJobs::receptionSourceIsWired()
{
    FakeReceptionSource source;
    FakeReceptionSource other;
    {
        TransferQueue queue;
        queue.setReceptionSource(nullptr);
        queue.setReceptionSource(&source);
        QCOMPARE(source.listener, &queue);
        // Taking a new source must first detach the queue from the old one, or both would go on
        // reporting to it.
        queue.setReceptionSource(&other);
        QCOMPARE(source.listener, nullptr);
        QCOMPARE(other.listener, &queue);
    }
    QCOMPARE(other.listener, nullptr);   // the queue's end lets the plug-in decide again

    // A plug-in object that goes first: what it was receiving fails, nothing calls it again.
    TransferQueue queue;
    queue.setDevices({stick()});
    // Made after the queue and destroyed before it, the reverse of the other tests.
    auto plugin = std::make_unique<ReceptionPlugin>();
    queue.setReceptionSource(plugin.get());
    QSignalSpy added(&queue, &TransferQueue::rowAdded);
    plugin->listener->incomingOffered(offer(1, m_root + QStringLiteral("/inbox"), 10));
    QTRY_COMPARE(added.size(), 1);
    plugin.reset();
    const TransferRow *row = queue.row(added.at(0).at(0).toInt());
    QCOMPARE(row->state, TransferRow::State::Failed);
    QVERIFY(!row->reason.isEmpty());
    // Removing the row must work with the source gone. The row pointer is not to be used after
    // this call.
    queue.cancelOrRemove(row->id);
    QVERIFY(!queue.receptionSource());
}

void tst_TransferJobs::receptionRefused_data()
{
    QTest::addColumn<QString>("folder");   // below the stick, or not
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("held");      // another row's room on the stick
    QTest::addColumn<QString>("expected");
    QTest::newRow("no stick holds the folder") << "/elsewhere" << false << qint64(1000) << qint64(0)
                                               << QStringLiteral("받을 위치의 USB 장치가 없습니다: ");
    QTest::newRow("read-only stick") << "/inbox" << true << qint64(1000) << qint64(0)
                                     << QStringLiteral("받을 USB 장치가 읽기 전용입니다");
    QTest::newRow("larger than the stick") << "/inbox" << false << qint64(3 << 20) << qint64(0)
                                           << QStringLiteral("받는 장치의 공간이 모자랍니다: 3.0 MB 필요, ");
    // 600 KB asked and 600 KB held are 1200 KB of the stick's 2048 KB, so this row too depends on
    // the room kept free besides.
    QTest::newRow("room held by another row") << "/inbox" << false << qint64(600 * 1024) << qint64(600 * 1024)
                                              << QStringLiteral("(대기열의 전송에 600.0 KB 예약됨)");
}

void tst_TransferJobs::receptionRefused()
{
    QFETCH(QString, folder);
    QFETCH(bool, readOnly);
    QFETCH(qint64, size);
    QFETCH(qint64, held);
    QFETCH(QString, expected);
    ScopedMount readOnlyStick;
    if (readOnly) {
        // The writable stick must leave the mount point before the read-only one takes its place
        // at the same path.
        m_stick.reset();
        readOnlyStick = ScopedMount::tmpfs(m_root, 2048, true);
        QVERIFY(readOnlyStick.valid());
    }
    FakeReceptionSource source;   // outlives the queue, as the plug-in does
    TransferQueue queue;
    queue.setReceptionSource(&source);
    queue.setDevices({stick()});
    if (held > 0)
        queue.addJob(std::make_unique<PretendJob>(m_root, held));
    QSignalSpy refused(&queue, &TransferQueue::refused);
    // The folder "elsewhere" lies next to the mount point in the temporary folder, so it belongs
    // to no device the queue was given.
    const QString target = folder == QLatin1String("/elsewhere") ? m_dir->filePath(QStringLiteral("elsewhere")) : m_root + folder;
    source.listener->incomingOffered(offer(7, target, size));
    QTRY_COMPARE(source.answers.size(), 1);
    QCOMPARE(source.answers.at(0).id, quint64(7));
    QVERIFY(!source.answers.at(0).accepted);
    QVERIFY2(source.answers.at(0).refusal.contains(expected), qPrintable(source.answers.at(0).refusal));
    // Of the rows only the 3 MB one is above this limit, so it alone is checked for the figure of
    // free room.
    if (size > (1 << 20))
        QVERIFY2(source.answers.at(0).refusal.contains(QStringLiteral("여유 ")), qPrintable(source.answers.at(0).refusal));
    QCOMPARE(refused.size(), 1);
    // The sender's side and the program's user get the same words.
    QCOMPARE(refused.at(0).at(0).toString(), source.answers.at(0).refusal);
    // A refused offer adds no row; with room held, the one row is the pretend job.
    QCOMPARE(queue.rowIds().size(), held > 0 ? 1 : 0);
}

void tst_TransferJobs::receptionAccepted()
{
    FakeReceptionSource source;   // outlives the queue, as the plug-in does
    TransferQueue queue;
    queue.setReceptionSource(&source);
    queue.setDevices({stick()});
    QSignalSpy added(&queue, &TransferQueue::rowAdded);
    // The offer is judged later, not within this call, hence the wait for the answer. The row is
    // already there when the answer has come.
    source.listener->incomingOffered(offer(3, m_root + QStringLiteral("/inbox"), 900 * 1024));
    QTRY_COMPARE(source.answers.size(), 1);
    QVERIFY(source.answers.at(0).accepted);
    QVERIFY(source.answers.at(0).refusal.isEmpty());
    QCOMPARE(added.size(), 1);
    const int id = added.at(0).at(0).toInt();
    const TransferRow *row = queue.row(id);
    QCOMPARE(row->kind, TransferRow::Kind::Reception);
    QCOMPARE(row->state, TransferRow::State::Sending);
    QCOMPARE(row->fromText, QStringLiteral("Galaxy S21"));
    QCOMPARE(row->toText, QStringLiteral("usb Kingston DataTraveler/inbox"));
    QCOMPARE(row->name, QStringLiteral("/photo.jpg"));
    QCOMPARE(row->bytesTotal, 900 * 1024);
    QVERIFY(queue.usesDirectory(m_root));
    QVERIFY(!queue.canRetry(*row));

    // It holds its size until it ends: a second push that would fit alone does not.
    QCOMPARE(queue.reservedOn(deviceOf(m_root), -1), 900 * 1024);
    // Together the two pushes are 1800 KB, which the 2048 KB stick could hold by size alone; the
    // room kept free on top makes the second one fail.
    source.listener->incomingOffered(offer(4, m_root + QStringLiteral("/inbox"), 900 * 1024));
    QTRY_COMPARE(source.answers.size(), 2);
    QVERIFY(!source.answers.at(1).accepted);

    source.listener->incomingProgress(3, 300 * 1024);
    QTRY_COMPARE(queue.row(id)->bytesDone, 300 * 1024);
    // As with any job, what has arrived is no longer reserved: 900 - 300 = 600 KB.
    QCOMPARE(queue.reservedOn(deviceOf(m_root), -1), 600 * 1024);
    // The plug-in chose another name because it may find the offered one taken. The row must
    // follow the path it reports, in both target and name.
    const QString saved = m_root + QStringLiteral("/inbox/photo (2).jpg");
    source.listener->incomingEnded(3, true, saved, QString());
    QCOMPARE(queue.row(id)->state, TransferRow::State::Finished);
    QCOMPARE(queue.row(id)->target, saved);
    QCOMPARE(queue.row(id)->name, QStringLiteral("/photo (2).jpg"));
    // The last progress told was 300 KB; the successful end brings the row to the full size.
    QCOMPARE(queue.row(id)->bytesDone, 900 * 1024);
    QCOMPARE(queue.reservedOn(deviceOf(m_root), -1), 0);
    source.listener->incomingEnded(3, false, QString(), QStringLiteral("late"));   // told twice: nothing changes
    QCOMPARE(queue.row(id)->state, TransferRow::State::Finished);

    // A push cannot be resumed: the journal keeps nothing of it.
    QueueJournal journal(&queue, m_dir->filePath(QStringLiteral("transfers.journal")));
    QVERIFY(journal.snapshot().isEmpty());
}

void tst_TransferJobs::receptionFailsOrIsCancelled()
{
    FakeReceptionSource source;   // outlives the queue, as the plug-in does
    TransferQueue queue;
    queue.setReceptionSource(&source);
    queue.setDevices({stick()});
    QSignalSpy added(&queue, &TransferQueue::rowAdded);
    // An unknown size must not lead to a refusal, and the row keeps -1 as its total instead of 0.
    source.listener->incomingOffered(offer(10, m_root + QStringLiteral("/inbox"), -1, QStringLiteral("a.jpg")));   // no size announced
    source.listener->incomingOffered(offer(11, m_root + QStringLiteral("/inbox"), 1000, QStringLiteral("b.jpg")));
    QTRY_COMPARE(added.size(), 2);
    // Each offer is looked at on its own; the answers may come in either order.
    auto rowNamed = [&](const char *name) {
        // The row ids are read from the recorded rowAdded signals and the name decides which is
        // which, since the order of arrival is not fixed. std::as_const keeps the loop from
        // copying the list.
        for (const QList<QVariant> &args : std::as_const(added)) {
            if (queue.row(args.at(0).toInt())->name == QLatin1Char('/') + QLatin1String(name))
                return args.at(0).toInt();
        }
        return -1;
    };
    const int failing = rowNamed("a.jpg");
    const int cancelled = rowNamed("b.jpg");
    QVERIFY(failing >= 0 && cancelled >= 0);
    QCOMPARE(queue.row(failing)->bytesTotal, -1);

    source.listener->incomingProgress(10, 5000);
    source.listener->incomingEnded(10, false, QString(), QStringLiteral("the phone went away"));
    QCOMPARE(queue.row(failing)->state, TransferRow::State::Failed);
    QCOMPARE(queue.row(failing)->reason, QStringLiteral("the phone went away"));

    queue.cancelOrRemove(cancelled);
    // The queue passes the wish on with the plug-in's id, 11, and not with its own row id.
    QCOMPARE(source.cancelled, QList<quint64>{11});
    QVERIFY(queue.row(cancelled)->active());   // until the plug-in says it ended
    source.listener->incomingEnded(11, false, QString(), QStringLiteral("cancelled by the receiver"));
    // The end is reported just as for the failed file above, with false and a reason. The row
    // becomes Cancelled because the queue had asked for it.
    QCOMPARE(queue.row(cancelled)->state, TransferRow::State::Cancelled);
    QVERIFY(!queue.hasActive());

    // The plug-in going ends what it was receiving.
    source.listener->incomingOffered(offer(12, m_root + QStringLiteral("/inbox"), 1000));
    QTRY_COMPARE(added.size(), 3);
    // Detaching the source must fail the row at once, as no end will be reported for it any more.
    queue.setReceptionSource(nullptr);
    QCOMPARE(queue.row(added.at(2).at(0).toInt())->state, TransferRow::State::Failed);
    QCOMPARE(source.listener, nullptr);
}

QTEST_GUILESS_MAIN(tst_TransferJobs)
#include "tst_transferjobs.moc"

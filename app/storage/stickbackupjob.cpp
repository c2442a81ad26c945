/*
 * Runs a backup from one stick to another as a job of the transfer queue, with the blocking engine
 * on its own thread. start() holds the job while the queue is paused, parks it while a restored
 * job's stick is missing, or else waits for the journal and calls launch(). poll() copies the
 * engine's figures into the row, and engineEnded() receives the report on the object's thread.
 * Pause, cancel and lack of room all cancel the engine; m_pausing and m_refusal tell engineEnded()
 * how to read that.
 */
#include "stickbackupjob.h"

#include "background.h"
#include "queuejournal.h"
#include "storagelog.h"
#include "temporarynames.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <utility>

#include <sys/stat.h>

namespace {

// "Stick A" for the stick mounted on dir in the scan, else the folder's name.
QString stickName(const QList<KnownDevice> &devices, const QString &dir)
{
    for (const KnownDevice &device : devices) {
        if (device.mountDir == dir) {
            const QString name = stickNameOfKey(device.key);
            if (!name.isEmpty())
                return name;
        }
    }
    return QFileInfo(dir).fileName();
}

TransferRow rowFor(const BackupRequest &request, const QList<KnownDevice> &devices)
{
    const BackupJob engine(request);   // its clean paths and mirror folder
    const BackupRequest &clean = engine.request();
    TransferRow row;
    row.kind = TransferRow::Kind::Backup;
    row.senderSide = QStringLiteral("usb");
    row.receiverSide = QStringLiteral("usb");
    row.folder = true;
    row.source = clean.sourceRoot;
    row.target = engine.mirrorFolder();
    row.name = u'/' + QFileInfo(row.target).fileName();
    QString sourceName = clean.sourceName.trimmed();
    if (sourceName.isEmpty())
        sourceName = stickName(devices, clean.sourceRoot);
    row.fromText = QStringLiteral("usb ") + sourceName;
    // For the target root /m/b and the mirror /m/b/Backup/A this gives "usb ", the stick's name,
    // then "/Backup/A". missingStick() relies on the form: it cuts the first four characters and
    // takes the name up to the first slash.
    row.toText = QStringLiteral("usb ") + stickName(devices, clean.targetRoot)
            + row.target.mid(clean.targetRoot.size());
    return row;
}

bool strictlyBelow(const QString &path, const QString &dir)
{
    // The added slash keeps "/m/ab" from counting as below "/m/a"; dir itself does not count
    // either.
    return path.startsWith(dir.endsWith(u'/') ? dir : dir + u'/') && path.size() > dir.size() + 1;
}

JobOutcome outcomeOf(const BackupReport &report)
{
    using Error = JobOutcome::Error;
    const QString word = report.word();
    const QString withReason = report.reason.isEmpty() ? word : word + QStringLiteral(": ") + report.reason;
    switch (report.outcome) {
    case BackupReport::Outcome::Completed:
        return {Error::None, word, true};
    case BackupReport::Outcome::CompletedWithErrors: {
        // Never plain success: the first file that failed and why.
        QString text = word;
        if (!report.failed.isEmpty())
            text += QStringLiteral(": ") + report.failed.first().path + QStringLiteral(": ") + report.failed.first().reason;
        return {Error::Failed, text, false};
    }
    case BackupReport::Outcome::Cancelled:
        return {Error::Cancelled, word, false};
    case BackupReport::Outcome::Refused:
        return {Error::Refused, withReason, false};
    case BackupReport::Outcome::Failed:
        break;
    }
    return {Error::Failed, withReason, false};
}

} // namespace

StickBackupJob::StickBackupJob(const BackupRequest &request, const QList<KnownDevice> &devices)
    : StickBackupJob(request, rowFor(request, devices))
{
}

// m_request takes the paths as the engine cleans them, so that the journal, the stick lookup and
// every run use the same spelling.
StickBackupJob::StickBackupJob(const BackupRequest &request, const TransferRow &row)
    : TransferJob(row)
    , m_request(BackupJob(request).request())
{
}

QString StickBackupJob::alreadyQueuedText(const QString &mirror)
{
    return QCoreApplication::translate("StickBackupJob", "같은 백업이 이미 진행 중입니다: %1").arg(mirror);
}

StickBackupJob::~StickBackupJob()
{
    // The thread uses this object and the engine, so it must be over before either goes. Without
    // the cancel, join() would wait for the whole backup.
    if (m_engine)
        m_engine->cancel();
    join();
}

void StickBackupJob::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

QString StickBackupJob::implausible(const JournalRow &saved)
{
    // An ended row passes unchecked, since fromJournal() does not set it to run again. For the
    // others a non-empty text names the reason not to run them.
    if (saved.ended())
        return {};
    if (!TemporaryNames::isCleanPath(saved.source) || !TemporaryNames::isCleanPath(saved.target)
        || !TemporaryNames::isCleanPath(saved.receivingRoot))
        return QStringLiteral("not a clean full path");
    if (saved.receivingRoot == QLatin1String("/") || saved.source == QLatin1String("/"))
        return QStringLiteral("no receiving stick");
    if (saved.target != saved.receivingRoot && !strictlyBelow(saved.target, saved.receivingRoot))
        return QStringLiteral("target outside its stick");
    // Overlapping folders would make the backup read what it writes: /m/a into /m/a/bak is turned
    // down, and so is the reverse.
    if (saved.source == saved.target || strictlyBelow(saved.target, saved.source) || strictlyBelow(saved.source, saved.target))
        return QStringLiteral("source and target overlap");
    return {};
}

std::unique_ptr<StickBackupJob> StickBackupJob::fromJournal(const JournalRow &saved)
{
    BackupRequest request;
    request.sourceRoot = saved.source;
    request.sourceName = saved.sendingName;
    request.sourceUuid = saved.sendingUuid;
    request.targetRoot = saved.receivingRoot;
    request.targetFolder = saved.target;
    // Without a device list rowFor() can name the sticks only by their folders, so the saved texts
    // replace its own.
    TransferRow row = rowFor(request, {});
    row.fromText = saved.fromText;
    row.toText = saved.toText;
    row.state = journalRowState(saved.state);
    row.verified = saved.state == JournalRow::State::Verified;
    row.reason = saved.reason;
    row.bytesDone = saved.bytesDone;
    row.bytesTotal = saved.bytesTotal;
    if (saved.endedAt > 0)
        row.endedAt = QDateTime::fromMSecsSinceEpoch(saved.endedAt);
    std::unique_ptr<StickBackupJob> job(new StickBackupJob(request, row));
    // An unfinished backup waits to run again with its figures reset, -1 standing for a size not
    // known yet. m_restored makes start() look for the sticks first, as other ones may be mounted
    // by now.
    if (!saved.ended()) {
        TransferRow &again = job->mutableRow();
        again.state = TransferRow::State::Waiting;
        again.reason.clear();
        again.bytesDone = 0;
        again.bytesTotal = -1;
        job->m_restored = true;
    }
    return job;
}

std::optional<JournalRow> StickBackupJob::journalRow() const
{
    JournalRow out;
    out.direction = QLatin1String(kDirection);
    // The request's folders are saved, not the row's target, which is the mirror folder: rowFor()
    // derives the mirror from the request again when the row is read back.
    out.source = m_request.sourceRoot;
    out.target = m_request.targetFolder;
    out.receivingRoot = m_request.targetRoot;
    out.sendingName = m_request.sourceName;
    out.sendingUuid = m_request.sourceUuid;
    out.folder = true;
    out.state = journalStateOf(row());
    out.reason = row().reason;
    out.bytesDone = row().bytesDone;
    out.bytesTotal = row().bytesTotal;
    out.endedAt = row().endedAt.isValid() ? row().endedAt.toMSecsSinceEpoch() : 0;
    out.fromText = row().fromText;
    out.toText = row().toText;
    return out;
}

// Names the stick to wait for, or gives an empty text when the job can run. Only a job restored
// from the journal is tested.
QString StickBackupJob::missingStick() const
{
    if (!m_restored)
        return {};
    // Until the devices are known no mount can be confirmed, so the job waits under the source's
    // name.
    if (!queue()->devicesKnown())
        return row().fromText.mid(4);
    auto mounted = [this](const QString &dir, const QString &uuid) {
        for (const KnownDevice &device : queue()->devices()) {
            // A uuid missing on either side is no objection, but two known ones must agree, so
            // that another stick mounted on the same folder is not taken for the source.
            if (device.mountDir == dir && (uuid.isEmpty() || device.uuid.isEmpty() || device.uuid == uuid))
                return true;
        }
        return false;
    };
    if (!mounted(m_request.sourceRoot, m_request.sourceUuid))
        return row().fromText.mid(4);
    // The request holds no uuid for the target, so its mount folder alone decides. From "usb
    // B/Backup/A" the name "B" is left.
    if (!mounted(m_request.targetRoot, QString()))
        return row().toText.mid(4).section(u'/', 0, 0);
    return {};
}

void StickBackupJob::start()
{
    TransferRow &row = mutableRow();
    m_refusal.clear();
    m_roomChecked = false;
    if (queue()->isPaused()) {
        m_held = true;
        return;
    }
    m_held = false;
    if (const QString stick = missingStick(); !stick.isEmpty()) {
        m_parked = true;
        row.reason = QLatin1String(TransferQueue::kWaitingFor) + stick;
        qCInfo(lcTransfer).noquote() << "backup of" << m_request.sourceRoot << "waits for" << stick;
        return;
    }
    m_parked = false;
    // Nothing is written on the target before the journal names this backup, so that
    // a power cut at any moment leaves a row the next start runs again.
    const quint64 serial = ++m_startSerial;
    // The answer may come after the job has moved on. start() raises the serial each time, and so
    // does a cancel() without an engine, so an outdated answer launches nothing; the state and
    // engine tests keep a second run from starting.
    queue()->whenJournaled(this, [this, serial] {
        if (m_startSerial == serial && this->row().state == TransferRow::State::Waiting && !m_engine)
            launch();
    });
}

void StickBackupJob::launch()
{
    // Assigning to a std::thread that is still joinable terminates the program, so the previous
    // one is joined first.
    join();
    TransferRow &row = mutableRow();
    row.state = TransferRow::State::Sending;
    row.startedAt = QDateTime::currentDateTime();
    row.reason = backupPhaseText(BackupPhase::Scanning);
    row.bytesDone = 0;
    row.bytesTotal = -1;
    row.filesDone = 0;
    row.filesTotal = 0;
    m_engine = makeEngine(m_request);
    // The thread works with this plain pointer and leaves m_engine alone. The engine outlives the
    // run, because engineEnded() joins the thread before it resets m_engine.
    BackupJob *engine = m_engine.get();
    const QByteArray folder = QFile::encodeName(m_request.targetFolder);
    qCInfo(lcTransfer).noquote() << "backup" << m_request.sourceRoot << "->" << engine->mirrorFolder();
    // The run blocks on the disks for as long as the backup takes: a thread of its
    // own, so that neither the window nor the copy worker waits for it.
    m_thread = std::thread([this, engine, folder] {
        struct stat st;
        if (::stat(folder.constData(), &st) == 0)
            m_device = quint64(st.st_dev);
        const BackupReport report = engine->run();
        // Dropped should this job go first (its destructor waits for this thread).
        QMetaObject::invokeMethod(this, [this, report] { engineEnded(report); }, Qt::QueuedConnection);
    });
}

std::unique_ptr<BackupJob> StickBackupJob::makeEngine(const BackupRequest &request) const
{
    return std::make_unique<BackupJob>(request);
}

void StickBackupJob::engineEnded(const BackupReport &report)
{
    join();
    m_reportText = report.text();
    if (row().active())
        poll();   // the figures at the end, however quick the run was
    // Comes after poll(), which reads the figures from the engine. The null pointer also tells a
    // room check still under way that its run is over.
    m_engine.reset();
    if (!row().active())
        return;
    // The flag is cleared whatever the outcome. A run that completed before the cancel took hold
    // ends normally, and a refusal for lack of room goes before the pause.
    if (std::exchange(m_pausing, false) && report.outcome == BackupReport::Outcome::Cancelled && m_refusal.isEmpty()) {
        // Stopped for the pause: it waits, and the resume runs it again from its record.
        TransferRow &row = mutableRow();
        row.state = TransferRow::State::Waiting;
        row.reason.clear();
        row.speed = 0;
        qCInfo(lcTransfer).noquote() << "backup of" << m_request.sourceRoot << "paused";
        // If the queue is still paused, the job is held for setPaused(false). If the resume came
        // while the engine was stopping, setPaused() found nothing held, so the start is made
        // here.
        if (queue()->isPaused())
            m_held = true;
        else
            start();
        emit changed();
        return;
    }
    JobOutcome outcome = outcomeOf(report);
    // The cancel was made by checkRoom(), so its text replaces the engine's outcome.
    if (!m_refusal.isEmpty())
        outcome = JobOutcome::failed(JobOutcome::Error::NoSpace, m_refusal);
    qCInfo(lcTransfer).noquote() << "backup of" << m_request.sourceRoot << "ended:" << outcome.text;
    emit finished(outcome);
}

void StickBackupJob::setPaused(bool paused)
{
    // The engine has no pause: a run under way stops where it is (no file written after
    // it, the one under way loses its temporary copy) and the resume runs it again,
    // which goes on from the files it had verified.
    if (paused && m_engine && !m_engine->cancelled()) {
        m_pausing = true;
        m_engine->cancel();
    } else if (!paused && m_held) {
        start();
    }
    // Resumed before the stop came: the run's end starts it again.
    emit changed();
}

void StickBackupJob::cancel(Stop)
{
    // The engine writes nothing after the cancel; the row ends with its report.
    m_pausing = false;
    // With m_pausing cleared, engineEnded() ends the job even if a pause was already stopping it.
    // Without an engine no report will come, so finished() is emitted right here.
    if (m_engine) {
        m_engine->cancel();
        return;
    }
    m_held = false;
    m_parked = false;
    ++m_startSerial;   // a start waiting for the journal does not come
    emit finished(JobOutcome::failed(JobOutcome::Error::Cancelled, QString()));
}

// Tells whether the phase, the bytes or the files done have changed since the last call, by
// comparing the row with a copy taken before the update.
bool StickBackupJob::poll()
{
    if (!m_engine)
        return false;
    const BackupProgress progress = m_engine->progress();
    TransferRow &row = mutableRow();
    const TransferRow before = row;
    row.reason = backupPhaseText(progress.phase);
    // Until the copying starts, the figures stay as launch() set them, and with bytesTotal at -1
    // reservation() claims no bytes. The test relies on the order of the BackupPhase values.
    if (progress.phase >= BackupPhase::Copying) {
        row.bytesTotal = progress.bytesTotal;
        row.bytesDone = progress.bytesDone;
        row.filesTotal = progress.filesTotal;
        row.filesDone = progress.filesDone;
        // Once per run, when the size is first known; start() clears the flag for the next run.
        if (!m_roomChecked && progress.phase == BackupPhase::Copying) {
            m_roomChecked = true;
            checkRoom();
        }
    }
    return row.reason != before.reason || row.bytesDone != before.bytesDone || row.filesDone != before.filesDone;
}

// The engine knows the target's free space, not what the queue's other rows are
// about to write there: once it knows its size, the ledger decides too.
void StickBackupJob::checkRoom()
{
    const FreeSpaceProbe probe = queue()->freeSpaceProbe();
    if (!probe)
        return;
    runInBackground(this, [probe, folder = m_request.targetFolder] { return probe(folder); },
                    [this](const std::optional<qint64> &free) {
                        // The run may have ended while the probe was at work. An unknown free
                        // space refuses nothing either.
                        if (!free || !m_engine || !row().active())
                            return;
                        // Alone on its stick, the engine's own check has decided.
                        const Reservation mine = reservation();
                        const qint64 others = queue()->reservedOn(mine.device, row().id);
                        if (others <= 0)
                            return;
                        // Counts what is still to be copied, not the whole backup, since what is
                        // already written has lowered the free space.
                        const QString refusal = roomRefusal(mine.bytes, qMax(0, row().filesTotal - row().filesDone),
                                                            *free, others);
                        if (refusal.isEmpty())
                            return;
                        // Stored before the cancel, so that engineEnded() finds the reason when
                        // the report comes.
                        m_refusal = refusal;
                        m_engine->cancel();
                    });
}

TransferJob::Reservation StickBackupJob::reservation() const
{
    if (row().bytesTotal < 0)
        return {m_device, 0};
    // With 500 bytes in all and 200 done, 300 are still claimed. The lower bound keeps the claim
    // from going negative if more is done than was counted.
    return {m_device, qMax<qint64>(0, row().bytesTotal - row().bytesDone)};
}

bool StickBackupJob::usesDirectory(const QString &dir) const
{
    // The target folder is tested besides its stick's root: for dir /m/b/Backup, a target
    // /m/b/Backup/A lies below it while the root /m/b does not.
    return isPathBelow(m_request.sourceRoot, dir) || isPathBelow(m_request.targetFolder, dir)
            || isPathBelow(m_request.targetRoot, dir);
}

void StickBackupJob::devicesChanged()
{
    if (!m_parked || !missingStick().isEmpty()) {
        if (m_parked) {
            // The missing stick can be a different one now, for example the target once the source
            // is back, so the reason is built anew.
            const QString reason = QLatin1String(TransferQueue::kWaitingFor) + missingStick();
            if (row().reason != reason) {
                mutableRow().reason = reason;
                emit changed();
            }
        }
        return;
    }
    mutableRow().reason.clear();
    // start() goes through its own tests again, so a paused queue still holds the job here.
    start();
    emit changed();
}

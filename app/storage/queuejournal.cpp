#include "queuejournal.h"

#include "filecopier.h"
#include "stickbackupjob.h"
#include "storagelog.h"
#include "temporarynames.h"
#include "transferqueue.h"

#include <QCoreApplication>
#include <QDateTime>

#include <unistd.h>

namespace {

constexpr int kSoonMs = 100;      // changes close together cost one save
constexpr int kLaterMs = 2000;    // bytes done of running rows

using Choice = TransferQueue::Choice;

} // namespace

JournalRow::State journalStateOf(const TransferRow &row)
{
    switch (row.state) {
    case TransferRow::State::Waiting:
    case TransferRow::State::NeedsDecision:
        return JournalRow::State::Waiting;
    case TransferRow::State::Sending:
    case TransferRow::State::Writing:
    case TransferRow::State::Verifying:
        return JournalRow::State::Running;
    case TransferRow::State::Finished:
        return row.verified ? JournalRow::State::Verified : JournalRow::State::Finished;
    case TransferRow::State::Failed:
        return JournalRow::State::Failed;
    case TransferRow::State::Skipped:
        return JournalRow::State::Skipped;
    case TransferRow::State::Cancelled:
        return JournalRow::State::Cancelled;
    }
    return JournalRow::State::Waiting;
}

TransferRow::State journalRowState(JournalRow::State state)
{
    switch (state) {
    case JournalRow::State::Waiting:
        return TransferRow::State::Waiting;
    case JournalRow::State::Running:
        return TransferRow::State::Sending;
    case JournalRow::State::Finished:
    case JournalRow::State::Verified:
        return TransferRow::State::Finished;
    case JournalRow::State::Failed:
        return TransferRow::State::Failed;
    case JournalRow::State::Cancelled:
        return TransferRow::State::Cancelled;
    case JournalRow::State::Skipped:
        return TransferRow::State::Skipped;
    }
    return TransferRow::State::Waiting;
}

namespace {

const std::pair<Choice, const char *> kChoices[] = {
        {Choice::Replace, "replace"}, {Choice::Skip, "skip"}, {Choice::KeepBoth, "keep both"},
        {Choice::ReplaceIfNewer, "replace if newer"}};

const std::pair<TransferRow::Kind, const char *> kKinds[] = {
        {TransferRow::Kind::Local, "local"}, {TransferRow::Kind::Download, "download"},
        {TransferRow::Kind::Upload, "upload"}};

bool strictlyBelow(const QString &path, const QString &dir)
{
    return path.startsWith(dir.endsWith(u'/') ? dir : dir + u'/') && path.size() > dir.size() + 1;
}

// Why a waiting or running row of the journal is no transfer this program makes (a
// hand-edited or damaged row), or empty. Its sticks are checked against the scan later.
QString implausible(const JournalRow &row)
{
    if (row.ended())
        return {};   // shown only, never run
    const bool local = row.direction.isEmpty() || row.direction == QLatin1String("local");
    const bool download = row.direction == QLatin1String("download");
    const bool upload = row.direction == QLatin1String("upload");
    if (!local && !download && !upload)
        return QStringLiteral("unknown direction");
    if (!TemporaryNames::isCleanPath(row.source) || !TemporaryNames::isCleanPath(row.target))
        return QStringLiteral("not a clean full path");
    if (!row.temporaryPrefix.isEmpty() && !TemporaryNames::isCopyPrefix(row.temporaryPrefix))
        return QStringLiteral("temporary names not ours");
    // Downloads of earlier versions named no receiving folder: the scan's stick holding
    // the target stands for it.
    if (local || (download && !row.receivingRoot.isEmpty())) {
        if (!TemporaryNames::isCleanPath(row.receivingRoot) || row.receivingRoot == QLatin1String("/"))
            return QStringLiteral("no receiving stick");
        if (!strictlyBelow(row.target, row.receivingRoot))
            return QStringLiteral("target outside its stick");
    }
    if (local && (row.source == row.target || strictlyBelow(row.target, row.source)
                  || strictlyBelow(row.source, row.target)))
        return QStringLiteral("source and target overlap");
    if (!row.partial.isEmpty() && !TemporaryNames::isPartialOf(row.partial, row.target, row.folder))
        return QStringLiteral("temporary file not ours");
    return {};
}

} // namespace

QueueJournal::QueueJournal(TransferQueue *queue, const QString &journalPath, QObject *parent)
    : QObject(parent)
    , m_queue(queue)
    , m_journal(journalPath)
{
    m_writer.setMaxThreadCount(1);
    m_soon.setSingleShot(true);
    m_soon.setInterval(kSoonMs);
    connect(&m_soon, &QTimer::timeout, this, &QueueJournal::saveNow);
    m_later.setSingleShot(true);
    m_later.setInterval(kLaterMs);
    connect(&m_later, &QTimer::timeout, this, &QueueJournal::saveNow);
    auto soon = [this] {
        if (!m_frozen && !m_soon.isActive())
            m_soon.start();
    };
    connect(queue, &TransferQueue::rowAdded, this, soon);
    connect(queue, &TransferQueue::rowRemoved, this, soon);
    connect(queue, &TransferQueue::remoteCleanupsChanged, this, soon);
    connect(queue, &TransferQueue::queueChanged, this, soon);
    connect(queue, &TransferQueue::rowChanged, this, &QueueJournal::rowChanged);
    // Stopping everything for the program's end is not the operator cancelling each
    // row: the journal keeps them as they were, to be done after the next start.
    connect(queue, &TransferQueue::stoppingAll, this, [this] {
        saveNow();
        m_frozen = true;
    });
    queue->setWriteAhead([this](std::function<void()> onDisk) { saveThen(std::move(onDisk)); });
}

QueueJournal::~QueueJournal()
{
    if (m_queue)
        m_queue->setWriteAhead({});
    if (!m_frozen && m_queue)
        saveNow();
    waitForSaves();
}

void QueueJournal::waitForSaves()
{
    m_writer.waitForDone();
}

void QueueJournal::rowChanged(int id)
{
    if (m_frozen || !m_queue)
        return;
    const TransferRow *row = m_queue->row(id);
    const int state = row ? int(journalStateOf(*row)) : -1;
    if (m_states.value(id, -2) != state) {
        m_states.insert(id, state);
        if (!m_soon.isActive())
            m_soon.start();
    } else if (!m_later.isActive()) {
        m_later.start();
    }
}

QList<JournalRow> QueueJournal::snapshot() const
{
    QList<JournalRow> rows;
    if (!m_queue)
        return rows;
    // Every temporary name this process writes starts so; once it is gone, all of
    // them beside or inside an unfinished row's target are leftovers.
    const QByteArray ours = FileCopier::temporaryPrefix(QByteArray::number(::getpid()));
    for (int id : m_queue->rowIds()) {
        if (const TransferJob *job = m_queue->job(id); job && !job->transferRequest()) {
            // A job of its own kind says what is kept of it, if anything.
            if (std::optional<JournalRow> kept = job->journalRow())
                rows.append(*kept);
            continue;
        }
        const TransferRow *row = m_queue->row(id);
        const TransferRequest *request = m_queue->request(id);
        if (!row)
            continue;
        JournalRow out;
        out.source = row->source;
        out.target = row->target;
        out.receivingRoot = request ? request->receivingRoot : QString();
        out.receivingKey = request ? request->receivingKey : QString();
        out.receivingUuid = request ? request->receivingUuid : QString();
        out.folder = row->folder;
        out.state = journalStateOf(*row);
        out.reason = row->reason;
        out.bytesDone = row->bytesDone;
        out.bytesTotal = row->bytesTotal;
        if (!out.ended() && row->kind == TransferRow::Kind::Local)
            out.temporaryPrefix = ours;
        if (!out.ended() && row->kind != TransferRow::Kind::Local)
            out.partial = row->partial;
        out.endedAt = row->endedAt.isValid() ? row->endedAt.toMSecsSinceEpoch() : 0;
        for (const auto &[kind, name] : kKinds) {
            if (kind == row->kind)
                out.direction = QLatin1String(name);
        }
        out.fromText = row->fromText;
        out.toText = row->toText;
        out.targetFree = !out.ended() && m_queue->targetWasFree(id);
        if (const std::optional<Choice> choice = m_queue->decision(id)) {
            for (const auto &[known, name] : kChoices) {
                if (known == *choice)
                    out.decision = QLatin1String(name);
            }
        }
        rows.append(out);
    }
    return rows;
}

void QueueJournal::saveNow()
{
    saveThen({});
}

void QueueJournal::saveThen(std::function<void()> onDisk)
{
    // The program is ending: nothing more starts.
    if (m_frozen)
        return;
    m_soon.stop();
    m_later.stop();
    QList<JournalCleanup> cleanups;
    if (m_queue) {
        for (const RemoteCleanup &cleanup : m_queue->remoteCleanups())
            cleanups.append({cleanup.target, cleanup.folder, cleanup.partial});
    }
    const QByteArray data = TransferJournal::encode(snapshot(), cleanups);
    const QString path = m_journal.path();
    m_writer.start([this, path, data, onDisk = std::move(onDisk)] {
        // A journal that cannot be written is logged; the transfer still runs.
        TransferJournal(path).saveEncoded(data);
        if (onDisk) {
            // Posted to this object's thread; dropped should this object go first (its
            // destructor waits for the writer, so it is still here now).
            QMetaObject::invokeMethod(this, [this, onDisk] {
                if (m_queue && !m_frozen)
                    onDisk();
            }, Qt::QueuedConnection);
        }
    });
}

QString QueueJournal::restore()
{
    TransferJournal::Loaded loaded = m_journal.load();
    QStringList dropped;
    for (const JournalRow &saved : std::as_const(loaded.rows)) {
        if (saved.direction == QLatin1String(StickBackupJob::kDirection)) {
            if (const QString why = StickBackupJob::implausible(saved); !why.isEmpty()) {
                qCWarning(lcTransfer).noquote() << "transfer journal row dropped:" << saved.source << "->"
                                                << saved.target << ":" << why;
                dropped << saved.target;
                continue;
            }
            const int id = m_queue->addJob(StickBackupJob::fromJournal(saved));
            if (!saved.ended())
                qCInfo(lcTransfer).noquote() << "backup" << id << "queued again after a restart:" << saved.source;
            continue;
        }
        if (const QString why = implausible(saved); !why.isEmpty()) {
            qCWarning(lcTransfer).noquote() << "transfer journal row dropped:" << saved.source << "->"
                                            << saved.target << ":" << why;
            dropped << saved.target;
            continue;
        }
        TransferRow row;
        row.kind = TransferRow::Kind::Local;
        for (const auto &[kind, name] : kKinds) {
            if (saved.direction == QLatin1String(name))
                row.kind = kind;
        }
        row.senderSide = row.kind == TransferRow::Kind::Download ? QStringLiteral("ftp") : QStringLiteral("usb");
        row.receiverSide = row.kind == TransferRow::Kind::Upload ? QStringLiteral("ftp") : QStringLiteral("usb");
        const qsizetype slash = saved.target.lastIndexOf(QLatin1Char('/'));
        row.name = saved.target.mid(slash);
        row.source = saved.source;
        row.target = saved.target;
        row.fromText = saved.fromText;
        row.toText = saved.toText;
        row.folder = saved.folder;
        row.state = journalRowState(saved.state);
        row.verified = saved.state == JournalRow::State::Verified;
        row.reason = saved.reason;
        row.bytesDone = saved.bytesDone;
        row.bytesTotal = saved.bytesTotal;
        row.filesTotal = saved.folder ? 0 : 1;
        if (saved.endedAt > 0)
            row.endedAt = QDateTime::fromMSecsSinceEpoch(saved.endedAt);

        TransferRequest request;
        request.kind = row.kind;
        request.source = saved.source;
        request.targetDir = slash > 0 ? saved.target.left(slash) : QStringLiteral("/");
        request.name = row.name;
        request.folder = saved.folder;
        request.fromText = saved.fromText;
        request.toText = saved.toText;
        request.receivingRoot = saved.receivingRoot;
        request.receivingKey = saved.receivingKey;
        request.receivingUuid = saved.receivingUuid;
        request.restored = !saved.ended();
        std::optional<Choice> decision;
        for (const auto &[choice, name] : kChoices) {
            if (saved.decision == QLatin1String(name))
                decision = choice;
        }
        // What has the target's name now is this row's own copy, renamed into place
        // just before the end: it is made again over it.
        if (!saved.ended() && saved.targetFree && row.kind == TransferRow::Kind::Local)
            decision = Choice::Replace;

        if (!saved.ended()) {
            if (row.kind != TransferRow::Kind::Local) {
                // It waits for the FTP connection and then continues its temporary file
                // where the server allows it (REST), else it starts afresh.
                row.partial = saved.partial;
                if (!saved.partial.isEmpty())
                    request.resumeFrom = qMax<qint64>(1, saved.bytesDone);
            } else {
                // Removed once the scan shows the stick mounted on its folder.
                request.leftoverPrefix = saved.temporaryPrefix;
            }
        }
        const int id = m_queue->restoreRow(row, request, decision);
        if (!saved.ended())
            qCInfo(lcTransfer).noquote() << "transfer" << id << "queued again after a restart:" << saved.source;
    }
    // Temporary files that cancelled uploads left on the server go once it is connected.
    for (const JournalCleanup &cleanup : std::as_const(loaded.cleanups))
        m_queue->restoreRemoteCleanup({cleanup.target, cleanup.folder, cleanup.partial});
    // Once on disk, the journal names this run's temporary files: only then may a copy
    // begin (its check is answered through the event loop, after this returns), so that
    // a kill or a power cut at any later moment leaves nothing a restart cannot find.
    saveNow();
    waitForSaves();
    if (!dropped.isEmpty()) {
        // Shown at once where the queue's refusals are, so translated here.
        const QString text = QCoreApplication::translate("TransferReasons",
                                                         "전송 기록의 항목 %n개를 되살리지 않았습니다. "
                                                         "이 프로그램이 만드는 전송이 아닙니다: %1",
                                                         nullptr, int(dropped.size()))
                                     .arg(dropped.join(QStringLiteral(", ")));
        loaded.warning = loaded.warning.isEmpty() ? text : loaded.warning + u'\n' + text;
    }
    if (!loaded.warning.isEmpty())
        emit m_queue->refused(loaded.warning);   // shown where the queue's refusals are
    return loaded.warning;
}

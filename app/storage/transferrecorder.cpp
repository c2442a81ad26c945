/*
 * Mirrors a copy worker's transfers as journal rows and writes them to disk. Worker signals create
 * a row, mark it running and end it, with m_index mapping ids of live transfers to positions in
 * m_rows. While a transfer runs, a repeating timer copies the worker's counters into its row.
 * Every change goes through one delayed save. At startup, restore() feeds unfinished rows back
 * through the worker, so they re-enter by the same signal path as new ones.
 */
#include "transferrecorder.h"

#include "filecopier.h"
#include "storagelog.h"
#include "thread.h"

#include <QDateTime>
#include <QFileInfo>

namespace {
constexpr int kSaveDelayMs = 100;     // changes close together cost one save
constexpr int kSampleEveryMs = 2000;  // bytes done of the running transfer
}

TransferRecorder::TransferRecorder(Thread *worker, const QString &journalPath, QObject *parent)
    : QObject(parent)
    , m_worker(worker)
    , m_journal(journalPath)
{
    m_saveSoon.setSingleShot(true);
    m_saveSoon.setInterval(kSaveDelayMs);
    connect(&m_saveSoon, &QTimer::timeout, this, &TransferRecorder::saveNow);
    m_sample.setInterval(kSampleEveryMs);
    connect(&m_sample, &QTimer::timeout, this, &TransferRecorder::sampleRunning);

    // The index takes the list's size before the append, which is the new row's position. The
    // temporary prefix is journalled so that a later run can find what an interrupted copy left.
    connect(worker, &Thread::Queued, this,
            [this](int id, const QString &source, const QString &target, const QString &root) {
                JournalRow row;
                row.source = source;
                row.target = target;
                row.receivingRoot = root;
                row.folder = QFileInfo(source).isDir();
                row.temporaryPrefix = Thread::temporaryPrefix(id);
                m_index.insert(id, m_rows.size());
                m_rows.append(row);
                changed();
            });
    connect(worker, &Thread::StateChanged, this, [this](const QString &state, int id) {
        JournalRow *row = rowOf(id);
        if (!row)
            return;
        // "Verified" does not end the row; it is remembered until GetFinished picks the outcome.
        // Any other state moves a waiting row to running, once.
        if (state == QLatin1String("Verified"))
            m_verified.insert(id, true);
        else if (row->state == JournalRow::State::Waiting) {
            row->state = JournalRow::State::Running;
            m_sample.start();
            changed();
        }
        sampleRunning();
    });
    connect(worker, &Thread::GetFinished, this, [this](const QString &, int id) {
        // take() also forgets the id and yields false for one never marked.
        end(id, m_verified.take(id) ? JournalRow::State::Verified : JournalRow::State::Finished);
    });
    connect(worker, &Thread::GetFailed, this,
            [this](const QString &reason, int id) { end(id, JournalRow::State::Failed, reason); });
    connect(worker, &Thread::GetCancelled, this, [this](int id) { end(id, JournalRow::State::Cancelled); });
}

TransferRecorder::~TransferRecorder()
{
    if (m_saveSoon.isActive())
        saveNow();
}

// Null for unknown and ended ids. The pointer goes into m_rows, so it must not be kept across an
// append or removal.
JournalRow *TransferRecorder::rowOf(int id)
{
    const auto it = m_index.constFind(id);
    return it == m_index.constEnd() ? nullptr : &m_rows[*it];
}

void TransferRecorder::changed()
{
    // A running timer is not restarted; otherwise a steady stream of changes could put the save
    // off indefinitely.
    if (!m_saveSoon.isActive())
        m_saveSoon.start();
}

void TransferRecorder::end(int id, JournalRow::State state, const QString &reason)
{
    JournalRow *row = rowOf(id);
    if (!row)
        return;
    row->state = state;
    row->reason = reason;
    row->endedAt = QDateTime::currentMSecsSinceEpoch();
    // The last sample may lag behind the end: 480 of 500 bytes becomes 500 of 500.
    if (state == JournalRow::State::Finished || state == JournalRow::State::Verified)
        row->bytesDone = row->bytesTotal = qMax(row->bytesTotal, row->bytesDone);
    row->temporaryPrefix.clear();   // nothing of it is left to remove
    // Must precede the removal below: ended rows have no index entry, so no id can point at the
    // dropped position.
    m_index.remove(id);
    // Ended rows beyond those the journal keeps are dropped here too, so that the
    // list does not grow for as long as the program runs.
    qsizetype ended = 0;
    for (const JournalRow &r : std::as_const(m_rows))
        ended += r.ended() ? 1 : 0;
    if (ended > TransferJournal::kEndedKept) {
        // Drops the first ended row in the list and shifts later positions: with row 2 gone, index
        // 5 becomes 4 and 1 stays.
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].ended()) {
                m_rows.removeAt(i);
                for (auto it = m_index.begin(); it != m_index.end(); ++it) {
                    if (*it > i)
                        --*it;
                }
                break;
            }
        }
    }
    if (!m_worker->hasWork())
        m_sample.stop();
    changed();
}

void TransferRecorder::sampleRunning()
{
    const CopyProgress now = m_worker->progress();
    JournalRow *row = now.transfer >= 0 ? rowOf(now.transfer) : nullptr;
    // Between two transfers the worker may report none while work remains, so sampling stops only
    // when nothing is left.
    if (!row) {
        if (!m_worker->hasWork())
            m_sample.stop();
        return;
    }
    if (row->bytesDone != now.bytesDone || row->bytesTotal != now.bytesTotal) {
        row->bytesDone = now.bytesDone;
        row->bytesTotal = now.bytesTotal;
        changed();
    }
}

bool TransferRecorder::saveNow()
{
    // This save covers the pending one too.
    m_saveSoon.stop();
    const bool ok = m_journal.save(m_rows);
    if (ok)
        emit saved();
    return ok;
}

QList<TransferRecorder::Restored> TransferRecorder::restore(QString *warning)
{
    TransferJournal::Loaded loaded = m_journal.load();
    if (warning)
        *warning = loaded.warning;
    QList<Restored> restored;
    for (JournalRow &row : loaded.rows) {
        if (row.ended()) {
            m_rows.append(row);
            restored.append({-1, row});
            continue;
        }
        // Whatever the earlier run was doing with it, its temporary names go first.
        if (!row.temporaryPrefix.isEmpty()
            && !FileCopier::removeLeftovers(row.target, row.temporaryPrefix, row.receivingRoot))
            qCWarning(lcCopy).noquote() << "cannot look for leftovers of" << row.target;
        const bool interrupted = row.state == JournalRow::State::Running;
        // Queued again under a new id, from the start; the Queued handler appends the row.
        // Leftovers go first, and failing to remove them does not hold the transfer back.
        const Thread::Enqueued queued = m_worker->enqueue(row.source, row.target, row.receivingRoot);
        if (interrupted)
            qCInfo(lcCopy).noquote() << "restarting interrupted transfer" << row.source << "->" << row.target;
        JournalRow *again = rowOf(queued.id);
        restored.append({queued.id, again ? *again : row});
    }
    saveNow();
    return restored;
}

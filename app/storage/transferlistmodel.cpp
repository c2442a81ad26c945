/*
 * Keeps a list of row ids in step with the queue's signals and reads each value from the queue
 * when a view asks for it. Additions and removals reach the views at once; changes are gathered by
 * id and go out from a single-shot timer as one dataChanged spanning the first to the last changed
 * row. Besides the ids the model keeps only the last pause state it saw, so it can tell a flip of
 * the pause from the other reasons the queue has to report a change.
 */
#include "transferlistmodel.h"

#include "transfertexts.h"

#include <algorithm>

namespace {

// rowData() walks this table, so a new role has to be entered here as well as in roleNames() and
// roleData().
constexpr TransferListModel::Role kRoles[] = {
    TransferListModel::IdRole,        TransferListModel::SenderRole,    TransferListModel::ReceiverRole,
    TransferListModel::FileRole,      TransferListModel::StateRole,     TransferListModel::ProgressRole,
    TransferListModel::NameRole,      TransferListModel::StateLineRole, TransferListModel::SizeRole,
    TransferListModel::FromRole,      TransferListModel::ToRole,        TransferListModel::RateRole,
    TransferListModel::BarRole,       TransferListModel::PercentRole,
};

// The pause is not asked: a row stopped halfway keeps its bar.
bool running(const TransferRow &row)
{
    return row.state == TransferRow::State::Sending || row.state == TransferRow::State::Writing
            || row.state == TransferRow::State::Verifying;
}

} // namespace

TransferListModel::TransferListModel(TransferQueue *queue, QObject *parent)
    : QAbstractListModel(parent)
    , m_queue(queue)
    , m_paused(queue->isPaused())
{
    m_flush.setSingleShot(true);
    m_flush.setTimerType(Qt::PreciseTimer);   // never sooner than a tick after the last
    connect(&m_flush, &QTimer::timeout, this, &TransferListModel::flushChanges);
    // Taken before the signals are connected and without beginInsertRows(), since no view can be
    // attached to a model still being constructed.
    for (int id : queue->rowIds()) {
        if (queue->row(id))
            m_ids.append(id);
    }
    connect(queue, &TransferQueue::rowAdded, this, &TransferListModel::addRow);
    connect(queue, &TransferQueue::rowChanged, this, &TransferListModel::markChanged);
    connect(queue, &TransferQueue::rowRemoved, this, &TransferListModel::removeRow);
    connect(queue, &TransferQueue::queueChanged, this, &TransferListModel::pauseMayHaveChanged);
}

int TransferListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

QVariant TransferListModel::data(const QModelIndex &index, int role) const
{
    // The queue pointer turns null when the queue is destroyed; rows still listed then answer with
    // an empty value.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || !m_queue)
        return {};
    const TransferRow *row = m_queue->row(m_ids.at(index.row()));
    return row ? roleData(*row, m_queue->isPaused(), role) : QVariant();
}

QHash<int, QByteArray> TransferListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(SenderRole, "sender");
    names.insert(ReceiverRole, "receiver");
    names.insert(FileRole, "file");
    names.insert(StateRole, "state");
    names.insert(ProgressRole, "progress");
    names.insert(NameRole, "name");
    names.insert(StateLineRole, "stateLine");
    names.insert(SizeRole, "size");
    names.insert(FromRole, "from");
    names.insert(ToRole, "to");
    names.insert(RateRole, "rate");
    names.insert(BarRole, "bar");
    names.insert(PercentRole, "percent");
    return names;
}

QModelIndex TransferListModel::indexOf(int id) const
{
    const qsizetype row = m_ids.indexOf(id);
    return row < 0 ? QModelIndex() : index(int(row));
}

QVariant TransferListModel::roleData(const TransferRow &row, bool paused, int role)
{
    switch (role) {
    case IdRole:
        return row.id;
    case SenderRole:
        return row.senderSide;
    case ReceiverRole:
        return row.receiverSide;
    case FileRole:
        return row.name;
    case StateRole:
        return TransferTexts::state(row, paused);
    case ProgressRole:
        return TransferTexts::progress(row, paused);
    case Qt::DisplayRole:
    case NameRole:
        return row.name.mid(1);
    case StateLineRole:
        return TransferTexts::stateLine(row, paused);
    case SizeRole:
        return TransferTexts::sizeLine(row);
    case FromRole:
        return row.fromText;
    case ToRole:
        return row.toText;
    case RateRole:
        return TransferTexts::rate(row, paused);
    case BarRole:
        return running(row);
    case PercentRole:
        // While the copy is read back the bar is the check's own.
        return row.state == TransferRow::State::Verifying && row.verifyTotal > 0 ? row.verifyPercent()
                                                                                : row.percent();
    default:
        return {};
    }
}

QMap<int, QVariant> TransferListModel::rowData(const TransferRow &row, bool paused)
{
    QMap<int, QVariant> values;
    for (Role role : kRoles)
        values.insert(role, roleData(row, paused, role));
    // Not one of the Role values, so the table above does not cover it.
    values.insert(Qt::DisplayRole, roleData(row, paused, Qt::DisplayRole));
    return values;
}

void TransferListModel::addRow(int id)
{
    // An id announced twice would otherwise stand in two rows, and indexOf() finds only the first.
    if (m_ids.contains(id)) {
        markChanged(id);
        return;
    }
    const int row = int(m_ids.size());
    beginInsertRows(QModelIndex(), row, row);
    m_ids.append(id);
    endInsertRows();
}

void TransferListModel::markChanged(int id)
{
    if (!m_ids.contains(id)) {
        // A row the queue has but never announced is shown all the same.
        if (m_queue && m_queue->row(id))
            addRow(id);
        return;
    }
    // A set, so ten reports of one row within a tick cost one entry. A timer already under way is
    // left alone; restarting it would let a steady stream of reports put the update off without
    // end.
    m_changed.insert(id);
    if (m_flush.isActive())
        return;
    // The first change after a quiet spell goes out once the event loop is back (so the
    // rest of its burst goes with it); later ones wait for the tick.
    const qint64 since = m_sinceFlush.isValid() ? m_sinceFlush.elapsed() : kTickMs;
    // With a tick of 100 ms, a change 30 ms after the last flush waits 70 ms; one after 250 ms
    // gives -150, which the clamp turns into 0.
    m_flush.start(int(std::clamp<qint64>(kTickMs - since, 0, kTickMs)));
}

void TransferListModel::removeRow(int id)
{
    const qsizetype row = m_ids.indexOf(id);
    if (row < 0)
        return;
    // Both the id and its pending change go before endRemoveRows(), because views may read the
    // model during that call.
    beginRemoveRows(QModelIndex(), int(row), int(row));
    m_ids.removeAt(row);
    m_changed.remove(id);
    endRemoveRows();
}

void TransferListModel::pauseMayHaveChanged()
{
    if (!m_queue || m_queue->isPaused() == m_paused)
        return;
    m_paused = m_queue->isPaused();
    for (int id : std::as_const(m_ids))
        markChanged(id);   // every row's words say it
}

void TransferListModel::flushChanges()
{
    int first = -1;
    int last = -1;
    // If rows 2 and 5 changed, the views are told of 2 to 5. Rows 3 and 4 are only read again,
    // with the values they have.
    for (int row = 0; row < m_ids.size(); ++row) {
        if (!m_changed.contains(m_ids.at(row)))
            continue;
        if (first < 0)
            first = row;
        last = row;
    }
    m_changed.clear();
    // The changed rows may have been removed, or already told by wordsChanged(). The tick is then
    // not counted as used.
    if (first < 0)
        return;
    m_sinceFlush.start();
    emit dataChanged(index(first), index(last));
}

void TransferListModel::wordsChanged()
{
    // The full range covers the pending changes too; a timer still running finds nothing left to
    // tell.
    m_changed.clear();
    if (!m_ids.isEmpty())
        emit dataChanged(index(0), index(int(m_ids.size()) - 1));
}

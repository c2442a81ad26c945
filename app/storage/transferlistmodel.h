// The transfer queue as a list model: one row per row of the queue, in the order the
// queue added them, each field the list draws and the page needs as a role. Values are
// read from the queue when asked, so they are never stale; the views are told of
// changed rows in one dataChanged per progress tick at most, however often the queue
// reports them. Rows are told by their fields (sides, name, places, state), never by
// their kind, so every kind of transfer shows the same way.
#pragma once

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include "transferqueue.h"

class TransferListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole,   // int: the queue's id of the row
        SenderRole,      // "usb" or "ftp"
        ReceiverRole,
        FileRole,        // "/" and the name
        StateRole,       // the state in a word or a few ("Paused", "Needs a decision")
        ProgressRole,    // "42%", the reason of a failure, or the end
        NameRole,        // the name without the leading "/"
        StateLineRole,
        SizeRole,
        FromRole,        // "usb Stick B"
        ToRole,          // "usb Stick A/backup"
        RateRole,
        BarRole,         // bool: the row shows a bar
        PercentRole,     // the bar's value: the copy's, or the read-back check's while it runs
    };

    // Changes are told at most this often.
    static constexpr int kTickMs = TransferQueue::kTickMs;

    explicit TransferListModel(TransferQueue *queue, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Every row's words changed at once (the language was switched).
    void wordsChanged();

    // The row of the transfer with that id, or an invalid index.
    QModelIndex indexOf(int id) const;

    // What a row shows under role (Qt::DisplayRole is its name), for the queue's pause.
    static QVariant roleData(const TransferRow &row, bool paused, int role);
    // Every role of the row at once, for a model of rows of one's own.
    static QMap<int, QVariant> rowData(const TransferRow &row, bool paused);

private:
    void addRow(int id);
    void markChanged(int id);
    void removeRow(int id);
    void pauseMayHaveChanged();
    void flushChanges();

    QPointer<TransferQueue> m_queue;
    QList<int> m_ids;        // the queue's ids, row by row
    QSet<int> m_changed;     // ids changed since the last dataChanged
    QTimer m_flush;
    QElapsedTimer m_sinceFlush;
    bool m_paused = false;
};

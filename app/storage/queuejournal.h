// Keeps the transfer queue's rows in the transfer journal and brings them back at
// the next start: ended rows with their outcome, waiting rows waiting again, and a
// copy that was under way queued again once what it left on the stick (its
// temporary files) is removed. A transfer to or from the FTP server that was under
// way waits for the FTP connection and then continues its temporary file (REST).
#pragma once

#include "transferjournal.h"
#include "transferqueue.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <functional>

// A row's state as the journal keeps it, and back.
JournalRow::State journalStateOf(const TransferRow &row);
TransferRow::State journalRowState(JournalRow::State state);

class QueueJournal : public QObject
{
    Q_OBJECT
public:
    QueueJournal(TransferQueue *queue, const QString &journalPath, QObject *parent = nullptr);
    // Saves the rows as they stand: what was under way is done after the next start.
    ~QueueJournal() override;

    // Loads the journal into the queue; call once, before anything is queued. A
    // journal that was set aside is told through the queue's refused() and returned.
    QString restore();

    // Writes the rows as they stand; the writing (with its flushes) runs off this
    // thread, one save after the other. waitForSaves() returns once all are on disk.
    void saveNow();
    // The same, then onDisk on this thread once the save is flushed (file and folder).
    void saveThen(std::function<void()> onDisk);
    void waitForSaves();
    QList<JournalRow> snapshot() const;

private:
    void rowChanged(int id);

    QPointer<TransferQueue> m_queue;
    TransferJournal m_journal;
    QHash<int, int> m_states;   // row id -> state last seen, to tell news from progress
    QTimer m_soon;              // a row came, went or changed its state
    QTimer m_later;             // bytes moved on
    bool m_frozen = false;      // the queue is stopping everything for the program's end
    QThreadPool m_writer;       // one thread: saves land in the order they were taken
};

// Keeps the transfer journal of a copy worker up to date and brings its queue back
// after a restart. It follows the worker's signals (queued, state, finished, failed,
// cancelled) and its counters, and saves the journal shortly after each change and
// every few seconds while a transfer runs.
#pragma once

#include "transferjournal.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

class Thread;

class TransferRecorder : public QObject
{
    Q_OBJECT
public:
    TransferRecorder(Thread *worker, const QString &journalPath, QObject *parent = nullptr);
    // Saves what it has: a running transfer stays running in the journal.
    ~TransferRecorder() override;

    struct Restored
    {
        int id = -1;       // the worker's id when queued again; -1 for an ended row
        JournalRow row;
    };
    // Loads the journal and queues its waiting and interrupted transfers on the
    // worker again, in their order, after removing what an interrupted copy left
    // (its temporary files); ended rows come back with their outcome. Call once,
    // before anything else is queued. warning tells of a journal set aside.
    QList<Restored> restore(QString *warning = nullptr);

    // The rows as the journal holds them, in queue order.
    QList<JournalRow> rows() const { return m_rows; }

    // Writes the journal now.
    bool saveNow();

signals:
    void saved();

private:
    JournalRow *rowOf(int id);
    void changed();
    void end(int id, JournalRow::State state, const QString &reason = QString());
    void sampleRunning();

    Thread *m_worker;
    TransferJournal m_journal;
    QList<JournalRow> m_rows;
    QHash<int, qsizetype> m_index;   // worker id -> row in m_rows
    QHash<int, bool> m_verified;     // ids told "Verified"
    QTimer m_saveSoon;
    QTimer m_sample;
};

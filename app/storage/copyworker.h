// The copy worker: a thread that copies queued transfers one after the other.
//
// The queue enqueues a source and a target path and gets the copy's id back; ids
// count copies from 0 in the order they were queued. Each copy ends with exactly one
// finished(id, outcome), also when it is cancelled, except when the worker itself
// goes away (its copies are then still to be done). The thread ends when the queue
// is empty and is started again by the next enqueue.
#pragma once

#include "copyprogress.h"
#include "joboutcome.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

class FileCopier;

struct CopyJob
{
    int id = -1;
    QString source;
    QString target;
    QString receivingRoot;   // mount folder of the receiving device; empty: found from the system
};

class CopyWorker : public QThread
{
    Q_OBJECT
public:
    explicit CopyWorker(QObject *parent = nullptr);
    // Cancels what is queued and running (its temporary file goes) and waits.
    ~CopyWorker() override;

    // Queues a copy and starts the thread when it is idle; returns its id. With a
    // receiving device's mount folder, target must stay below it without passing a
    // link, and nothing is written unless a device is mounted there. Any thread may call it.
    int enqueue(const QString &source, const QString &target, const QString &receivingRoot = QString());

    // A waiting transfer leaves the queue; a running one stops between blocks.
    // Either ends with finished(id, Cancelled). False when the transfer has already ended.
    bool cancel(int id);

    // Holds the worker between blocks until resumed.
    void setPaused(bool paused);
    bool isPaused() const;

    // True while a transfer is running or waiting.
    bool hasWork() const;

    // True while a waiting or running transfer reads or writes below dir.
    bool usesDirectory(const QString &dir) const;

    // The device mounted on dir was removed: transfers from or to below it fail
    // ("device removed") instead of reading or writing the bare folder left behind,
    // until a scan finds a device mounted there again.
    void withdrawDirectory(const QString &dir);
    void restoreDirectory(const QString &dir);

    // Every copied file is read back from the device after its flush and compared
    // with what was read from the source (on at first). Applies to transfers that
    // start after the change. Any thread may call these.
    void setVerifyAfterCopy(bool verify) { verifyCopies = verify; }
    bool verifyAfterCopy() const { return verifyCopies; }

    // What the running transfer has done so far, updated as it copies: one reading,
    // as often as the list repaints.
    CopyProgress progress() const;

signals:
    // The copy `id` ended: done (verified when every file read back matched), failed
    // (NotMounted: its receiving folder was no mount point; DeviceRemoved: its stick
    // was withdrawn), or cancelled; nothing of a copy that did not finish stays.
    void finished(int id, const JobOutcome &outcome);
    // The copy `id` moved on to phase (copying, flushing, verifying); sent on the worker
    // thread, where a direct connection sees the copy at that moment.
    void phaseChanged(int id, CopyPhase phase);

protected:
    // Cancels what is queued and running and waits for the thread. A subclass that
    // overrides the seams below calls it in its destructor, before its part is gone.
    void stopAndWait();

    void run() override;
    // Called on the worker thread once it has found the queue empty and decided to
    // end; the thread still counts as running. A seam for tests of that moment.
    virtual void queueDrained() {}
    // Called on the worker thread when a copied file is on the device and is about
    // to be read back from path for verification. A seam for tests that damage it.
    virtual void beforeReadBack(const QString &path) { Q_UNUSED(path); }

private:
    class Control;
    void startIfPending();
    void copyfile(const CopyJob &job, FileCopier &copier);

    mutable std::mutex queueMutex;     // guards fileQueue, the running job, nextId, withdrawnDirs
    std::deque<CopyJob> fileQueue;
    CopyJob running;
    int nextId = 0;
    QStringList withdrawnDirs;

    mutable std::mutex controlMutex;   // guards the three below; never held with queueMutex
    std::condition_variable controlChanged;
    bool paused = false;
    int cancelledId = -1;
    bool stopping = false;

    std::atomic_bool verifyCopies{true};
    CopyCounters liveCounters;
};

// The copy worker: a thread that copies queued transfers one after the other.
//
// The window enqueues a source and a target path and gets the transfer's id back;
// ids count transfers from 0 in the order they were queued, so the n-th transfer
// since start is row n of the transfer list as long as no row was removed, and
// stays told apart from others of the same name whatever is removed. The thread
// ends when the queue is empty and is started again by the next enqueue.
#pragma once

#include "copyprogress.h"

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

class Thread : public QThread
{
    Q_OBJECT
public:
    explicit Thread(QObject *parent = nullptr);
    // Cancels what is queued and running (its temporary file goes) and waits.
    ~Thread() override;

    struct Enqueued
    {
        int id;
        bool startsNow;   // nothing was copying or waiting: the row starts as "Sending"
    };
    // Queues a copy and starts the thread when it is idle. Any thread may call it.
    Enqueued enqueue(const QString &source, const QString &target);
    // The same, with the receiving device's mount folder, which target must stay
    // below without passing a link.
    Enqueued enqueue(const QString &source, const QString &target, const QString &receivingRoot);

    // A waiting transfer leaves the queue; a running one stops between blocks.
    // False when the transfer has already ended.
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

    // What the running transfer has done so far, updated as it copies: read them as
    // often as the list repaints. progress() takes one reading of all of them.
    const CopyCounters &counters() const { return liveCounters; }
    CopyProgress progress() const;

    // The start of the names of the temporary files and folders that the transfer
    // `id` of this process writes beside (or, for a folder, inside) its target.
    static QByteArray temporaryPrefix(int id);

    // Why a transfer failed whose receiving mount folder is no mount point (the stick
    // is gone, its folder left behind): nothing was written.
    static constexpr const char *kNotMounted = "the stick is not mounted";

    std::atomic_bool copying{false};    // a transfer is being copied
    std::atomic_int finishedCount{0};   // transfers ended (finished, failed or cancelled)

signals:
    // A new percentage of the transfer `row` (its id).
    void SendPercent(int percent, int row);
    // The transfer's data is on the device; name is "/" and the target's name.
    void GetFinished(QString name, int row);
    // The transfer could not be copied; nothing of it was left behind.
    void GetFailed(QString reason, int row);
    // The running transfer's state in the list's words: "Sending", "Writing to the
    // stick" (the final flush), "Verifying" (reading the copy back), and "Verified"
    // right before GetFinished when every file read back matched its source.
    void StateChanged(QString state, int row);
    // Every file of the transfer read back matched its source; sent right before GetFinished.
    void verified(int row);
    // A transfer was queued (sent on the thread that called enqueue).
    void Queued(int row, QString source, QString target, QString receivingRoot);
    // A waiting transfer left the queue or a running one stopped; nothing of it stays.
    void GetCancelled(int row);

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

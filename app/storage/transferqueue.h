// The transfer queue: turns the two tree selections into queued copies, keeps the
// copy worker, and tells the window what happened to each transfer by its id.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class Thread;

class TransferQueue : public QObject
{
    Q_OBJECT
public:
    explicit TransferQueue(QObject *parent = nullptr);
    ~TransferQueue() override;

    Thread *worker() const { return m_worker.get(); }

    // Queues the item at sendPath into the place at receivePath; false when a side is missing.
    bool add(const QString &receivePath, const QString &sendPath);
    void cancel(int id);
    void setPaused(bool paused);
    bool isPaused() const;
    bool usesDirectory(const QString &dir) const;
    void withdrawDirectory(const QString &dir);
    void restoreDirectory(const QString &dir);

signals:
    // A transfer was queued; startsNow when nothing else was copying or waiting.
    void added(int id, const QString &sender, const QString &receiver, const QString &name,
               bool startsNow);
    void percent(int percent, int id);
    void finished(const QString &name, int id);
    void failed(const QString &reason, int id);

private:
    std::unique_ptr<Thread> m_worker;   // its destructor cancels and waits
};

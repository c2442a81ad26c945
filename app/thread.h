// The copy worker: a thread that copies queued files from one USB device to another.
//
// The window appends pairs of paths (source, then target) to fileQueue under
// queueMutex and starts the thread when it is not running; the worker reports the
// percentage of every block and the end of every file through the two signals.
// This class holds the queue and the signals; the copy loop itself lives with the
// USB storage code, which overrides run().
#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

class Thread : public QThread
{
    Q_OBJECT
public:
    explicit Thread(QObject *parent = nullptr);

    QString targetFile;      // target of the copy in progress
    QString sourceFile;      // source of the copy in progress
    QStringList fileQueue;   // pending copies: source, target, source, target, ...
    QMutex queueMutex;       // guards fileQueue only
    std::atomic_bool copying{false};
    std::atomic_int finishedCount{0};

signals:
    // After every block written: percentage of the file so far, and the transfer's row.
    void SendPercent(int percent, int row);
    // At the end of a file: "/" followed by the target's file name.
    void GetFinished(QString name);
};

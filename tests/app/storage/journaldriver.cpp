// A small program around the copy worker and its journal, for the restart test: it
// restores the journal, queues the pairs it is given and ends when the queue is
// empty. With --hold-at N it stops the worker at the N-th read-back (the copy is on
// the stick under its temporary name, not yet renamed) and says so, waiting there
// to be killed.
//
//   journaldriver JOURNAL [--hold-at N] [SOURCE TARGET ROOT]...

#include "thread.h"
#include "transferrecorder.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

class HoldingThread : public Thread
{
public:
    int holdAt = -1;

protected:
    void beforeReadBack(const QString &path) override
    {
        if (++m_readBacks != holdAt)
            return;
        std::printf("holding %s\n", qPrintable(path));
        std::fflush(stdout);
        // Bounded, should the test fail to end this process.
        std::unique_lock locker(m_mutex);
        m_never.wait_for(locker, std::chrono::seconds(60));
    }

private:
    int m_readBacks = 0;
    std::mutex m_mutex;
    std::condition_variable m_never;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("filehub.*.debug=false"));
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: journaldriver JOURNAL [--hold-at N] [SOURCE TARGET ROOT]...\n");
        return 2;
    }
    const QString journal = args.takeFirst();
    HoldingThread worker;
    if (args.size() >= 2 && args[0] == QLatin1String("--hold-at")) {
        worker.holdAt = args[1].toInt();
        args = args.mid(2);
    }
    TransferRecorder recorder(&worker, journal);
    auto done = [&] {
        if (!worker.hasWork()) {
            recorder.saveNow();
            app.quit();
        }
    };
    QObject::connect(&worker, &Thread::GetFinished, &app, [&](const QString &name, int id) {
        std::printf("finished %d %s\n", id, qPrintable(name));
        std::fflush(stdout);
        done();
    });
    QObject::connect(&worker, &Thread::GetFailed, &app, [&](const QString &reason, int id) {
        std::printf("failed %d %s\n", id, qPrintable(reason));
        std::fflush(stdout);
        done();
    });

    QString warning;
    for (const TransferRecorder::Restored &row : recorder.restore(&warning)) {
        std::printf("restored %d %s\n", row.id, qPrintable(row.row.target));
    }
    if (!warning.isEmpty())
        std::fprintf(stderr, "warning: %s\n", qPrintable(warning));
    for (qsizetype i = 0; i + 2 < args.size(); i += 3)
        worker.enqueue(args[i], args[i + 1], args[i + 2]);
    std::fflush(stdout);
    if (!worker.hasWork()) {
        recorder.saveNow();
        return 0;
    }
    return app.exec();
}

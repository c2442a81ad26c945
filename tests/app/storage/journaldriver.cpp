// The transfer queue with its journal in a small program of its own, for the
// restart test: it restores the journal, queues the copies it is given and ends when
// no row is active but those waiting for a stick. The sticks the scan would report
// are given with --stick (key = the folder's name). With --hold-at N its worker stops
// at the N-th read-back (the copy is on the stick under its temporary name, not yet
// renamed) and says so, waiting there to be killed.
//
//   journaldriver JOURNAL [--stick DIR]... [--hold-at N] [SOURCE TARGETDIR ROOT]...

#include "queuejournal.h"
#include "copyworker.h"
#include "transferqueue.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

class HoldingThread : public CopyWorker
{
public:
    ~HoldingThread() override { stopAndWait(); }
    explicit HoldingThread(int holdAt) : m_holdAt(holdAt) {}

protected:
    void beforeReadBack(const QString &path) override
    {
        if (++m_readBacks != m_holdAt)
            return;
        std::printf("holding %s\n", qPrintable(path));
        std::fflush(stdout);
        // Bounded, should the test fail to end this process.
        std::unique_lock locker(m_mutex);
        m_never.wait_for(locker, std::chrono::seconds(60));
    }

private:
    int m_holdAt;
    int m_readBacks = 0;
    std::mutex m_mutex;
    std::condition_variable m_never;
};

const char *stateText(TransferRow::State state)
{
    switch (state) {
    case TransferRow::State::Finished:
        return "finished";
    case TransferRow::State::Failed:
        return "failed";
    case TransferRow::State::Skipped:
        return "skipped";
    case TransferRow::State::Cancelled:
        return "cancelled";
    default:
        return "active";
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("filehub.*.debug=false"));
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: journaldriver JOURNAL [--hold-at N] [SOURCE TARGETDIR ROOT]...\n");
        return 2;
    }
    const QString journalPath = args.takeFirst();
    QList<KnownDevice> sticks;
    while (args.size() >= 2 && args[0] == QLatin1String("--stick")) {
        sticks.append({QFileInfo(args[1]).fileName(), args[1], QString()});
        args = args.mid(2);
    }
    int holdAt = -1;
    if (args.size() >= 2 && args[0] == QLatin1String("--hold-at")) {
        holdAt = args[1].toInt();
        args = args.mid(2);
    }
    TransferQueue queue(std::make_unique<HoldingThread>(holdAt));
    QueueJournal journal(&queue, journalPath);
    QSet<int> told;
    // Rows waiting for a stick that is not there wait for good: they are told, not waited for.
    auto busy = [&] {
        int waitingForStick = 0;
        for (int id : queue.rowIds()) {
            const TransferRow *row = queue.row(id);
            waitingForStick += row->state == TransferRow::State::Waiting
                    && row->reason.startsWith(QLatin1String(TransferQueue::kWaitingFor));
        }
        return queue.activeCount() > waitingForStick;
    };
    QObject::connect(&queue, &TransferQueue::rowChanged, &app, [&](int id) {
        const TransferRow *row = queue.row(id);
        if (row && row->ended() && !told.contains(id)) {
            told.insert(id);
            std::printf("%s %s%s %s\n", stateText(row->state), row->verified ? "verified " : "",
                        qPrintable(row->name), qPrintable(row->reason));
            std::fflush(stdout);
        }
        if (!busy())
            app.quit();
    });
    QObject::connect(&queue, &TransferQueue::refused, &app, [](const QString &message) {
        std::fprintf(stderr, "refused: %s\n", qPrintable(message));
    });

    const QString warning = journal.restore();
    queue.setDevices(sticks);   // as the first scan would
    for (int id : queue.rowIds()) {
        const TransferRow *row = queue.row(id);
        std::printf("restored %s %s\n", stateText(row->state), qPrintable(row->target));
        if (row->state == TransferRow::State::Waiting && !row->reason.isEmpty())
            std::printf("waiting %s: %s\n", qPrintable(row->target), qPrintable(row->reason));
    }
    if (!warning.isEmpty())
        std::fprintf(stderr, "warning: %s\n", qPrintable(warning));
    for (qsizetype i = 0; i + 2 < args.size(); i += 3) {
        TransferRequest request;
        request.source = args[i];
        request.targetDir = args[i + 1];
        request.name = QLatin1Char('/') + QFileInfo(args[i]).fileName();
        request.fromText = QStringLiteral("usb");
        request.toText = QStringLiteral("usb");
        request.receivingRoot = args[i + 2];
        queue.add(request);
    }
    std::fflush(stdout);
    if (!busy())
        return 0;
    return app.exec();   // the journal saves as it goes out of scope
}

// One backup in a small program of its own, for the restart test: it backs SOURCE
// up below TARGET (a mount folder) and says "recorded <path>" for each file it
// verified and "result <word>" at the end. With --hold-at N it stops at the N-th
// read-back (that copy on the target under its temporary name) and says "holding",
// waiting there to be killed.
//
//   backupdriver SOURCE TARGET NAME UUID [--hold-at N]

#include "backupjob.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

class DriverJob : public BackupJob
{
public:
    DriverJob(BackupRequest request, int holdAt) : BackupJob(std::move(request)), m_holdAt(holdAt) {}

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
    void fileRecorded(const QByteArray &path) override
    {
        std::printf("recorded %s\n", path.constData());
        std::fflush(stdout);
    }

private:
    int m_holdAt;
    int m_readBacks = 0;
    std::mutex m_mutex;
    std::condition_variable m_never;
};

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: backupdriver SOURCE TARGET NAME UUID [--hold-at N]\n");
        return 2;
    }
    const int holdAt = args.size() >= 7 && args[5] == QLatin1String("--hold-at") ? args[6].toInt() : 0;
    DriverJob job({args[1], args[3], args[4], args[2], args[2]}, holdAt);
    const BackupReport report = job.run();
    std::printf("result %s\n", qPrintable(report.word()));
    return 0;
}

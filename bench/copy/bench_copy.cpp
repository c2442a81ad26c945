// Copies through the real copy worker, without and with verification, and in the
// same run with cp followed by sync of the target, and with cmp after that: one
// large file and a folder of many small files, on tmpfs and on disk, plus a large
// file from tmpfs to disk (two file systems, like two sticks).
//
//   bench_copy [--mib N] [--files N] [--tmpfs DIR] [--disk DIR] [--rounds N]
//
// Prints times and throughput, verified / unverified, the worker's phase reports
// per transfer and the process's peak memory after the worker's copies.

#include "copyworker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

struct Options
{
    qint64 mib = 1024;
    int files = 10000;
    int rounds = 2;
    QString tmpfs = QStringLiteral("/dev/shm");
    QString disk = QStringLiteral("/var/tmp");
};

// Peak resident memory of this process in KiB (VmHWM).
qint64 peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

bool makeBigFile(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
    for (qint64 done = 0; done < bytes; done += block.size())
        file.write(block.constData(), qMin<qint64>(block.size(), bytes - done));
    return file.flush();
}

qint64 makeSmallFiles(const QString &dir, int count)
{
    QDir().mkpath(dir);
    QRandomGenerator generator(11);
    qint64 total = 0;
    QByteArray data(8192, 'f');
    for (int i = 0; i < count; ++i) {
        const QString sub = dir + QStringLiteral("/d%1").arg(i / 500);
        if (i % 500 == 0)
            QDir().mkpath(sub);
        QFile file(sub + QStringLiteral("/f%1.txt").arg(i));
        const int size = 512 + int(generator.bounded(7680));
        file.open(QIODevice::WriteOnly);
        file.write(data.constData(), size);
        total += size;
    }
    return total;
}

struct WorkerRun
{
    double seconds = 0;
    int reports = 0;
    bool ok = false;
    qint64 peak = 0;
};

WorkerRun copyWithWorker(const QString &source, const QString &target, bool verify)
{
    CopyWorker worker;
    worker.setVerifyAfterCopy(verify);
    WorkerRun run;
    QEventLoop loop;
    // Queued to this thread, as the window gets them.
    QObject::connect(&worker, &CopyWorker::phaseChanged, &loop, [&] { ++run.reports; });
    QObject::connect(&worker, &CopyWorker::finished, &loop, [&](int, const JobOutcome &outcome) {
        run.ok = outcome.ok();
        if (!run.ok)
            std::fprintf(stderr, "worker failed: %s\n", qPrintable(outcome.text));
        loop.quit();
    });
    QElapsedTimer timer;
    timer.start();
    worker.enqueue(source, target);
    loop.exec();
    run.seconds = timer.nsecsElapsed() / 1e9;
    worker.wait();
    run.peak = peakKiB();
    return run;
}

bool runTool(const QString &program, const QStringList &args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, args);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
}

// cp, then sync of the target: the file itself, or the whole file system for a
// folder; with check, then cmp of the two (diff -r for a folder).
double copyWithCp(const QString &source, const QString &target, bool folder, bool check)
{
    QElapsedTimer timer;
    timer.start();
    bool ok = folder ? runTool(QStringLiteral("cp"), {QStringLiteral("-r"), source, target})
                               && runTool(QStringLiteral("sync"), {QStringLiteral("-f"), target})
                     : runTool(QStringLiteral("cp"), {source, target})
                               && runTool(QStringLiteral("sync"), {target});
    if (ok && check)
        ok = folder ? runTool(QStringLiteral("diff"), {QStringLiteral("-r"), QStringLiteral("-q"), source, target})
                    : runTool(QStringLiteral("cmp"), {source, target});
    return ok ? timer.nsecsElapsed() / 1e9 : -1;
}

void settle(const QString &dir)
{
    runTool(QStringLiteral("sync"), {QStringLiteral("-f"), dir});
}

void removeTarget(const QString &path)
{
    QFileInfo info(path);
    if (info.isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

void compare(const char *name, const QString &source, const QString &targetDir, qint64 bytes,
             bool folder, int rounds)
{
    // Four ways, taking turns at going first: the worker without and with
    // verification, cp + sync, cp + sync + cmp.
    enum { Plain, Verified, Cp, CpCmp, kWays };
    double best[kWays] = {1e30, 1e30, 1e30, 1e30};
    int reports = 0;
    qint64 peak = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < kWays; ++turn) {
            const int way = (turn + round) % kWays;
            const QString target = targetDir + QStringLiteral("/copy-%1").arg(way);
            // Each copy starts with nothing left to write back, so none pays for the
            // set-up or for another one.
            settle(targetDir);
            double seconds = -1;
            if (way == Plain || way == Verified) {
                const WorkerRun run = copyWithWorker(source, target, way == Verified);
                if (run.ok) {
                    seconds = run.seconds;
                    reports = run.reports;
                    peak = std::max(peak, run.peak);
                }
            } else {
                seconds = copyWithCp(source, target, folder, way == CpCmp);
            }
            removeTarget(target);
            if (seconds < 0) {
                std::printf("%-28s failed\n", name);
                return;
            }
            best[way] = std::min(best[way], seconds);
        }
    }
    const double mib = bytes / 1048576.0;
    std::printf("%-28s %8.1f MiB  worker %7.3f s %7.1f MiB/s  verified %7.3f s %7.1f MiB/s (x%4.2f)"
                "  cp+sync %7.3f s  cp+sync+cmp %7.3f s  reports %3d  peak RSS %6lld KiB\n",
                name, mib, best[Plain], mib / best[Plain], best[Verified], mib / best[Verified],
                best[Verified] / best[Plain], best[Cp], best[CpCmp], reports,
                static_cast<long long>(peak));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("filehub.*.debug=false"));
    Options options;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--mib"))
            options.mib = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--files"))
            options.files = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--tmpfs"))
            options.tmpfs = args[i + 1];
        else if (args[i] == QLatin1String("--disk"))
            options.disk = args[i + 1];
        else if (args[i] == QLatin1String("--rounds"))
            options.rounds = args[i + 1].toInt();
    }
    QTemporaryDir tmpfs(options.tmpfs + QStringLiteral("/bench_copy-XXXXXX"));
    QTemporaryDir disk(options.disk + QStringLiteral("/bench_copy-XXXXXX"));
    if (!tmpfs.isValid() || !disk.isValid()) {
        std::fprintf(stderr, "bench_copy: cannot create the work folders\n");
        return 1;
    }
    const qint64 bytes = options.mib << 20;
    std::printf("peak RSS before: %lld KiB\n", static_cast<long long>(peakKiB()));
    for (const auto &[label, dir] : {std::pair{"tmpfs", &tmpfs}, std::pair{"disk", &disk}}) {
        const QString big = dir->filePath(QStringLiteral("big.bin"));
        if (!makeBigFile(big, bytes)) {
            std::fprintf(stderr, "bench_copy: cannot write %s\n", qPrintable(big));
            return 1;
        }
        compare(qPrintable(QStringLiteral("%1: file of %2 MiB").arg(label).arg(options.mib)), big,
                dir->path(), bytes, false, options.rounds);
        const QString small = dir->filePath(QStringLiteral("small"));
        const qint64 smallBytes = makeSmallFiles(small, options.files);
        compare(qPrintable(QStringLiteral("%1: %2 small files").arg(label).arg(options.files)),
                small, dir->path(), smallBytes, true, options.rounds);
        QDir(small).removeRecursively();
    }
    compare(qPrintable(QStringLiteral("tmpfs to disk: %1 MiB").arg(options.mib)),
            tmpfs.filePath(QStringLiteral("big.bin")), disk.path(), bytes, false, options.rounds);
    return 0;
}

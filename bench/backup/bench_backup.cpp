// The backup engine against the tools people would use instead, on the same work
// in one run:
//   first backup of FILES files / MIB MiB   vs  cp -a + sync
//   second backup with 1 % of files changed vs  rsync -a + sync
// with the target on a tmpfs of its own and on disk (the source on /dev/shm), and
// the engine's peak memory (a child process per run) for a list of file counts.
//
//   bench_backup [--files 10000] [--mib 1024] [--disk /var/tmp] [--memory 10000,100000]
//                [--skip-speed]
// Needs root (it mounts its tmpfs), cp, sync and rsync.

#include "backupjob.h"
#include "folderwalk.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>

#include <cstdio>

namespace {

// Success means a normal exit with code 0; a crash or a non-zero code is false. The tool's own
// messages go straight to this program's output.
bool runTool(const QString &program, const QStringList &args, int seconds = 1800)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, args);
    if (!process.waitForFinished(seconds * 1000)) {
        process.kill();
        // Waits once more so that the killed process has ended before the QProcess is destroyed.
        process.waitForFinished();
        std::fprintf(stderr, "%s timed out\n", qPrintable(program));
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void writeFile(const QString &path, qint64 size, quint32 seed, qint64 mtime)
{
    // Rounded up to whole quint32 values, which is what fillRange writes: a size of 5 allocates 8
    // bytes, of which 5 go to the file.
    QByteArray bytes((size + 3) / 4 * 4, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes.constData(), size) != size)
        qFatal("cannot write %s", qPrintable(path));
    // Closed before the times are set, since writing out buffered bytes afterwards would replace
    // the mtime.
    file.close();
    const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// A hundred files to a folder: file 1234 is d0012/f001234.bin. makeTree builds the folder names
// with the same pattern, so the two must change together.
QString filePath(const QString &root, int i)
{
    return QStringLiteral("%1/d%2/f%3.bin").arg(root).arg(i / 100, 4, 10, QLatin1Char('0')).arg(i, 6, 10, QLatin1Char('0'));
}

void makeTree(const QString &root, int files, qint64 bytes)
{
    // Whole bytes only: 1024 MiB over 10000 files is 107374 bytes each, which leaves 1824 bytes of
    // the total unused.
    const qint64 each = bytes / files;
    for (int i = 0; i < files; ++i) {
        if (i % 100 == 0)
            QDir().mkpath(QStringLiteral("%1/d%2").arg(root).arg(i / 100, 4, 10, QLatin1Char('0')));
        // Seed and mtime depend only on the index, so every rebuild gives the same contents and
        // modification times, and no two files share a seed.
        writeFile(filePath(root, i), each, quint32(i + 1), 1600000000 + i);
    }
}

BackupRequest requestFor(const QString &source, const QString &targetFolder)
{
    // The request's root is the mount folder that holds the target, looked up from the path rather
    // than passed in.
    const QString root = QFile::decodeName(mountFolderOf(QFile::encodeName(targetFolder)));
    return {source, QStringLiteral("BENCH"), QStringLiteral("0000-0000"), root, targetFolder};
}

// Failed work ends the program through qFatal, so a time is returned only for a step that
// succeeded.
double secondsOf(const std::function<bool()> &work)
{
    QElapsedTimer timer;
    timer.start();
    if (!work())
        qFatal("a step failed");
    return timer.nsecsElapsed() / 1e9;
}

// The count is handed out before the result is judged, so copied is set for an incomplete backup
// as well.
bool backup(const QString &source, const QString &target, int *copied = nullptr)
{
    BackupJob job(requestFor(source, target));
    const BackupReport report = job.run();
    if (copied)
        *copied = report.filesCopied;
    if (report.word() != BackupTexts::kCompleted)
        std::fprintf(stderr, "%s", qPrintable(report.text()));
    return report.word() == BackupTexts::kCompleted;
}

// One place for the target: both comparisons there.
void speed(const QString &placeName, const QString &source, const QString &target, int files, qint64 bytes)
{
    const QString ours = target + "/ours";
    const QString theirs = target + "/theirs";
    QDir().mkpath(ours);
    QDir().mkpath(theirs);
    // Writes out what the set-up left in the cache, so the timed step does not pay for it. The
    // same is done before each of the other timings.
    runTool("sync", {});
    int copied = 0;
    const double first = secondsOf([&] { return backup(source, ours, &copied); });
    runTool("sync", {});
    // mirror does not exist yet, so cp makes it the copy of source itself; the rsync step later
    // updates that same folder.
    const double cp = secondsOf([&] { return runTool("cp", {"-a", source, theirs + "/mirror"}) && runTool("sync", {}); });

    // 1 % of the files rewritten with new content and a new time.
    const int changed = qMax(1, files / 100);
    // 10000 files give 100 changes, at indexes 0, 100, 200 and so on. Below 100 files qMax keeps
    // changed at 1, so only file 0 is rewritten and the step is never a division by zero. Sizes
    // stay the same, so the newer mtime is what rsync's default comparison notices.
    for (int i = 0; i < files; i += files / changed)
        writeFile(filePath(source, i), bytes / files, quint32(i + 777), 1700000000 + i);
    runTool("sync", {});
    int copiedAgain = 0;
    const double second = secondsOf([&] { return backup(source, ours, &copiedAgain); });
    runTool("sync", {});
    const double rsync = secondsOf([&] {
        // The slash after source makes rsync copy its contents into mirror; without it a source
        // folder would appear inside mirror.
        return runTool("rsync", {"-a", source + '/', theirs + "/mirror/"}) && runTool("sync", {});
    });
    const double mib = bytes / 1048576.0;
    // The ratio is cp's time over the engine's: 4 s against 2 s prints 2.00, so above 1 the engine
    // was faster.
    std::printf("%-6s first backup  %6.2f s (%7.1f MiB/s, %d files)   cp -a + sync %6.2f s (%7.1f MiB/s)   speed ratio %.2f\n",
                qPrintable(placeName), first, mib / first, copied, cp, mib / cp, cp / first);
    // This ratio is the other way round, engine over rsync, so here below 1 means the engine was
    // faster.
    std::printf("%-6s second backup %6.2f s (%d files copied)          rsync -a + sync %6.2f s   time ratio %.2f\n",
                qPrintable(placeName), second, copiedAgain, rsync, second / rsync);
    std::fflush(stdout);
}

// A backup in this process alone; prints its peak resident size.
int backupOnly(const QString &source, const QString &target)
{
    const bool ok = backup(source, target);
    // ru_maxrss is the highest value over the life of the process, in KiB on Linux, and never
    // falls again. That is why each measured backup gets a process of its own.
    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
    return ok ? 0 : 1;
}

// Starts this same executable with --backup-only and reads the number from its standard output.
// Error text goes to the separate error channel and does not disturb the parsing.
long peakOfChild(const QString &source, const QString &target)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--backup-only", source, target});
    if (!child.waitForFinished(1800 * 1000) || child.exitCode() != 0)
        qFatal("the measured backup failed");
    return child.readAllStandardOutput().trimmed().toLong();
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    const QStringList args = app.arguments();
    // Handled before any option or mount, so the child does one backup and nothing else that would
    // add to its peak. Four arguments are the program, the flag, the source and the target.
    if (args.size() == 4 && args[1] == QLatin1String("--backup-only"))
        return backupOnly(args[2], args[3]);

    int files = 10000;
    qint64 mib = 1024;
    QString disk = QStringLiteral("/var/tmp");
    QList<int> memoryCounts{10000, 100000};
    bool speedRuns = true;
    for (int i = 1; i < args.size(); ++i) {
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (args[i] == "--files")
            files = next.toInt(), ++i;
        else if (args[i] == "--mib")
            mib = next.toLongLong(), ++i;
        else if (args[i] == "--disk")
            disk = next, ++i;
        else if (args[i] == "--skip-speed")
            speedRuns = false;
        else if (args[i] == "--memory") {
            // A given list replaces the default counts instead of adding to them.
            memoryCounts.clear();
            for (const QString &n : next.split(',', Qt::SkipEmptyParts))
                memoryCounts << n.toInt();
            ++i;
        }
    }

    QTemporaryDir work(QStringLiteral("/dev/shm/bench_backup-XXXXXX"));
    const QString source = work.filePath("source");
    const QString tmpfsTarget = work.filePath("tmpfs");
    QDir().mkpath(source);
    QDir().mkpath(tmpfsTarget);
    // In MiB: three times the data plus 712, so the default 1024 gives size=3784m.
    const QByteArray size = "size=" + QByteArray::number(mib * 3 + 512 + 200) + "m";
    if (::mount("tmpfs", QFile::encodeName(tmpfsTarget).constData(), "tmpfs", 0, size.constData()) != 0)
        qFatal("cannot mount the target tmpfs (root needed)");

    if (speedRuns) {
        std::printf("tree: %d files, %lld MiB; source on /dev/shm\n", files, mib);
        makeTree(source, files, mib * 1048576);
        speed("tmpfs", source, tmpfsTarget, files, mib * 1048576);
        // Lives only in this block, so the disk copies are deleted before the memory runs begin.
        QTemporaryDir onDisk(disk + "/bench_backup-XXXXXX");
        // The same source, changed back to a fresh tree for the disk round.
        QDir(source).removeRecursively();
        QDir().mkpath(source);
        makeTree(source, files, mib * 1048576);
        speed("disk", source, onDisk.path(), files, mib * 1048576);
    }

    for (int count : memoryCounts) {
        QDir(source).removeRecursively();
        QDir().mkpath(source);
        makeTree(source, count, qint64(count) * 1024);
        // A folder for each count, so its first backup does not find the files of an earlier
        // count.
        const QString target = tmpfsTarget + QStringLiteral("/memory-%1").arg(count);
        QDir().mkpath(target);
        const long first = peakOfChild(source, target);
        // Same source and same target as the run before, which is what makes this the backup with
        // nothing changed.
        const long second = peakOfChild(source, target);
        std::printf("peak memory, %6d files of 1 KiB: first backup %ld KiB, second (all unchanged) %ld KiB\n",
                    count, first, second);
        std::fflush(stdout);
    }
    ::umount2(QFile::encodeName(tmpfsTarget).constData(), MNT_DETACH);
    // The tmpfs is detached before this point because work's destructor runs on return and removes
    // the folder it was mounted on.
    return 0;
}

#include "backupjob.h"

#include "backupmanifest.h"
#include "backupplan.h"
#include "copyprogress.h"
#include "filecopier.h"
#include "folderwalk.h"
#include "storagelog.h"

#include <QDateTime>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

QString backupPhaseText(BackupPhase phase)
{
    const char *text = BackupTexts::kFinishing;
    switch (phase) {
    case BackupPhase::Waiting:
    case BackupPhase::Scanning:
        text = BackupTexts::kScanning;
        break;
    case BackupPhase::CheckingSpace:
        text = BackupTexts::kChecking;
        break;
    case BackupPhase::Copying:
        text = BackupTexts::kCopying;
        break;
    case BackupPhase::Finishing:
    case BackupPhase::Ended:
        break;
    }
    return QCoreApplication::translate(BackupTexts::kPhaseContext, text);
}

namespace {

qint64 nanoseconds(const struct timespec &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct timespec timespecOf(qint64 ns)
{
    struct timespec t;
    t.tv_sec = time_t(ns / 1000000000);
    t.tv_nsec = long(ns % 1000000000);
    if (t.tv_nsec < 0) {
        t.tv_nsec += 1000000000;
        --t.tv_sec;
    }
    return t;
}

QByteArray folderOf(const QByteArray &relative)
{
    const qsizetype slash = relative.lastIndexOf('/');
    return slash < 0 ? QByteArray() : relative.first(slash);
}

QByteArray nameIn(const QByteArray &relative)
{
    return relative.sliced(relative.lastIndexOf('/') + 1);
}

// Opens (and, when asked, creates) a folder by name in dir without following a link.
UniqueFd folderIn(int dir, const QByteArray &name, bool create)
{
    UniqueFd fd(openSubfolder(dir, name));
    if (!fd.valid() && errno == ENOENT && create) {
        if (::mkdirat(dir, name.constData(), 0755) != 0 && errno != EEXIST)
            return fd;
        fd = UniqueFd(openSubfolder(dir, name));
    }
    return fd;
}

// The folders of the mirror, opened one name at a time and kept open along the
// current branch of a walk in pre-order.
class MirrorFolders
{
public:
    MirrorFolders(int mirror, bool create) : m_create(create)
    {
        m_chain.push_back({QByteArray(), UniqueFd(mirror >= 0 ? ::dup(mirror) : -1)});
    }

    // The folder relative names (the mirror itself for ""); -1 when missing.
    int folder(const QByteArray &relative)
    {
        while (m_chain.size() > 1) {
            const QByteArray &have = m_chain.back().first;
            if (relative == have || relative.startsWith(have + '/'))
                break;
            m_chain.pop_back();
        }
        if (!m_chain.back().second.valid())
            return -1;
        const QByteArray &have = m_chain.back().first;
        if (relative == have)
            return m_chain.back().second.get();
        const QByteArray rest = have.isEmpty() ? relative : relative.sliced(have.size() + 1);
        QByteArray path = have;
        for (const QByteArray &name : rest.split('/')) {
            UniqueFd next = folderIn(m_chain.back().second.get(), name, m_create);
            if (!next.valid())
                return -1;
            path = path.isEmpty() ? name : path + '/' + name;
            m_chain.push_back({path, std::move(next)});
        }
        return m_chain.back().second.get();
    }

private:
    bool m_create;
    std::vector<std::pair<QByteArray, UniqueFd>> m_chain;
};

// The mirror's file as it stands, or nothing.
std::optional<struct stat> statIn(int dir, const QByteArray &name)
{
    struct stat st;
    if (dir < 0 || ::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return st;
}

bool stillAsRecorded(int dir, const BackupEntry &entry)
{
    const auto st = statIn(dir, nameIn(entry.path));
    return st && st->st_size == entry.size && nanoseconds(st->st_mtim) == entry.mirrorMtimeNs;
}

QString shown(const QByteArray &path)
{
    return QFile::decodeName(path);
}

}

// How the copy engine asks the job between blocks.
class BackupJob::Control : public CopyControl
{
public:
    explicit Control(BackupJob &job) : m_job(job) {}
    bool proceed() override { return !m_job.m_cancelled; }
    void progress(int) override {}
    void beforeReadBack(const QString &path) override { m_job.beforeReadBack(path); }

private:
    BackupJob &m_job;
};

BackupJob::BackupJob(BackupRequest request) : m_request(std::move(request))
{
    m_request.sourceRoot = QFile::decodeName(cleanPath(QFile::encodeName(m_request.sourceRoot)));
    m_request.targetRoot = QFile::decodeName(cleanPath(QFile::encodeName(m_request.targetRoot)));
    if (m_request.targetFolder.isEmpty())
        m_request.targetFolder = m_request.targetRoot;
    m_request.targetFolder = QFile::decodeName(cleanPath(QFile::encodeName(m_request.targetFolder)));
}

BackupJob::~BackupJob() = default;

QString BackupJob::mirrorFolder() const
{
    return m_request.targetFolder + '/' + BackupLayout::kBackupsFolder + '/'
            + backupFolderName(m_request.sourceName, m_request.sourceUuid);
}

QString BackupJob::reportsFolder() const
{
    return mirrorFolder() + BackupLayout::kReportsSuffix;
}

BackupProgress BackupJob::progress() const
{
    BackupProgress p;
    p.phase = BackupPhase(m_phase.load());
    p.filesScanned = m_filesScanned;
    p.bytesScanned = m_bytesScanned;
    p.filesDone = m_filesDone;
    p.filesTotal = m_filesTotal;
    p.bytesTotal = m_bytesTotal;
    // The file under way moves the bar as its blocks are written and read back: the
    // batch's counters on top of what was finished before it. Files settled in the
    // batch count whole in m_bytesFinished, which may be ahead for a file that failed.
    const qint64 inBatch = m_batchBase + (m_batch.bytesDone + m_batch.bytesVerified) / 2;
    qint64 done = qMin(p.bytesTotal, qMax<qint64>(m_bytesFinished, inBatch));
    qint64 shown = m_bytesShown;
    while (shown < done && !m_bytesShown.compare_exchange_weak(shown, done)) {
    }
    p.bytesDone = qMax(done, shown);
    return p;
}

// One run of the job, its state kept together.
class BackupJob::Run
{
public:
    explicit Run(BackupJob &job) : m_job(job), m_control(job) {}

    BackupReport go();

private:
    bool openTarget();
    void plan();
    bool checkSpace();
    bool createLayout();
    struct Pending;
    void copyAll();
    // Copies the batch's files and settles every pending file in walk order; false
    // when the run ends there (cancelled, or a stick gone).
    bool copyBatch(FileCopier &copier, CopyCounters &counters, std::vector<Pending> &pending,
                   std::vector<FileCopyItem> &batch);
    // One file's outcome into the report, the record and the manifest; false when
    // the run ends there. result: its copy's, null when it had none.
    bool settle(const Pending &file, const FileCopyResult *result);
    void keepRemoved();
    void finish();
    bool writeReport();
    void setFolderTimes();
    BackupReport refuse(BackupReport::Outcome outcome, const QString &reason);

    BackupJob &m_job;
    Control m_control;
    BackupReport m_report;
    QByteArray m_targetRoot;
    QByteArray m_sourceRoot;
    UniqueFd m_targetFolder;
    UniqueFd m_backups;
    UniqueFd m_mirror;
    UniqueFd m_reports;
    QByteArray m_mirrorName;
    SourceScan m_scan;
    BackupEntries m_known;                 // the last run's record and the cut-off run's
    std::vector<bool> m_unchanged;         // per scan item
    std::vector<BackupEntry> m_kept;       // the mirror's files after this run, in manifest order
    BackupRecordWriter m_progressRecord;
    QString m_stamp;
};

BackupReport BackupJob::run()
{
    Run run(*this);
    BackupReport report = run.go();
    m_phase = int(BackupPhase::Ended);
    return report;
}

BackupReport BackupJob::Run::refuse(BackupReport::Outcome outcome, const QString &reason)
{
    m_report.outcome = outcome;
    m_report.reason = reason;
    m_report.end = QDateTime::currentDateTime();
    qCWarning(lcCopy).noquote() << "backup of" << m_job.m_request.sourceRoot << "not done:" << reason;
    return m_report;
}

BackupReport BackupJob::Run::go()
{
    const BackupRequest &request = m_job.m_request;
    m_report.start = QDateTime::currentDateTime();
    m_stamp = backupStamp(m_report.start);
    m_report.source = QStringLiteral("%1  %2").arg(
            backupFolderName(request.sourceName, request.sourceUuid), request.sourceRoot);
    m_report.target = m_job.mirrorFolder();
    m_sourceRoot = QFile::encodeName(request.sourceRoot);
    m_targetRoot = QFile::encodeName(request.targetRoot);
    m_mirrorName = QFile::encodeName(backupFolderName(request.sourceName, request.sourceUuid));

    m_job.m_phase = int(BackupPhase::Scanning);
    if (!openTarget())
        return m_report;
    m_scan = scanSource(m_sourceRoot, FileCopier::temporaryPrefix(BackupLayout::kTemporaryTag), [this] { return !m_job.m_cancelled; },
                        [this](int files, qint64 bytes) {
                            m_job.m_filesScanned = files;
                            m_job.m_bytesScanned = bytes;
                        });
    m_report.filesTotal = m_scan.files;
    m_report.bytesTotal = m_scan.bytes;
    if (m_scan.cancelled)
        return refuse(BackupReport::Outcome::Cancelled, QString());
    if (!m_scan.ok)
        return refuse(BackupReport::Outcome::Failed,
                      BackupTexts::kSourceUnreadable + QStringLiteral(" (%1)").arg(qt_error_string(m_scan.error)));

    m_job.m_phase = int(BackupPhase::CheckingSpace);
    plan();
    if (!checkSpace())
        return m_report;
    if (!createLayout())
        return m_report;

    m_job.m_phase = int(BackupPhase::Copying);
    copyAll();
    keepRemoved();
    m_job.m_phase = int(BackupPhase::Finishing);
    finish();
    m_report.end = QDateTime::currentDateTime();
    return m_report;
}

bool BackupJob::Run::openTarget()
{
    const BackupRequest &request = m_job.m_request;
    // Nothing goes into a mount folder that does not hold its device's file system.
    if (mountFolderOf(m_targetRoot) != m_targetRoot) {
        refuse(BackupReport::Outcome::Refused, BackupTexts::kTargetUnwritable);
        return false;
    }
    OpenedFolder folder = openFolderBelow(m_targetRoot, QFile::encodeName(request.targetFolder));
    if (folder.problem != OpenedFolder::None) {
        refuse(BackupReport::Outcome::Refused,
               folder.problem == OpenedFolder::Link ? BackupTexts::kTargetIsLink : BackupTexts::kTargetUnwritable);
        return false;
    }
    m_targetFolder = std::move(folder.fd);
    struct stat source;
    struct stat target;
    if (::stat(m_sourceRoot.constData(), &source) != 0 || !S_ISDIR(source.st_mode)) {
        refuse(BackupReport::Outcome::Failed, BackupTexts::kSourceUnreadable);
        return false;
    }
    if (::fstat(m_targetFolder.get(), &target) != 0 || target.st_dev == source.st_dev) {
        refuse(BackupReport::Outcome::Refused, BackupTexts::kTargetIsSource);
        return false;
    }
    // What is there already (nothing is created before the space is checked).
    m_backups = UniqueFd(openSubfolder(m_targetFolder.get(), QFile::encodeName(BackupLayout::kBackupsFolder)));
    if (m_backups.valid()) {
        m_mirror = UniqueFd(openSubfolder(m_backups.get(), m_mirrorName));
        m_reports = UniqueFd(openSubfolder(m_backups.get(),
                                           m_mirrorName + QFile::encodeName(BackupLayout::kReportsSuffix)));
    }
    return true;
}

void BackupJob::Run::plan()
{
    if (m_reports.valid()) {
        readRecord(m_reports.get(), BackupLayout::kIndexName, m_known);
        readRecord(m_reports.get(), BackupLayout::kProgressName, m_known);   // the cut-off run's
    }
    MirrorFolders folders(m_mirror.get(), false);
    m_unchanged.assign(m_scan.items.size(), false);
    int files = 0;
    qint64 bytes = 0;
    for (size_t i = 0; i < m_scan.items.size(); ++i) {
        const SourceItem &item = m_scan.items[i];
        if (item.folder)
            continue;
        const auto known = m_known.constFind(item.path);
        if (known != m_known.cend() && known->size == item.size && known->sourceMtimeNs == item.mtimeNs
            && stillAsRecorded(folders.folder(folderOf(item.path)), *known)) {
            m_unchanged[i] = true;
            continue;
        }
        ++files;
        bytes += item.size;
    }
    m_job.m_filesTotal = files;
    m_job.m_bytesTotal = bytes;
}

bool BackupJob::Run::checkSpace()
{
    qint64 needed = 1024 * 1024;   // the reports, the manifest and the record
    for (size_t i = 0; i < m_scan.items.size(); ++i) {
        if (!m_unchanged[i])
            needed += m_scan.items[i].folder ? 4096 : spaceNeededFor(m_scan.items[i].size);
    }
    struct statvfs vfs;
    if (::fstatvfs(m_targetFolder.get(), &vfs) != 0) {
        refuse(BackupReport::Outcome::Refused, BackupTexts::kTargetUnwritable);
        return false;
    }
    const qint64 free = qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
    if (needed > free) {
        refuse(BackupReport::Outcome::Refused, BackupTexts::notEnoughSpace(needed, free));
        return false;
    }
    return true;
}

bool BackupJob::Run::createLayout()
{
    if (!m_backups.valid())
        m_backups = folderIn(m_targetFolder.get(), QFile::encodeName(BackupLayout::kBackupsFolder), true);
    if (m_backups.valid() && !m_mirror.valid())
        m_mirror = folderIn(m_backups.get(), m_mirrorName, true);
    if (m_backups.valid() && !m_reports.valid())
        m_reports = folderIn(m_backups.get(), m_mirrorName + QFile::encodeName(BackupLayout::kReportsSuffix), true);
    if (!m_mirror.valid() || !m_reports.valid()) {
        refuse(BackupReport::Outcome::Failed,
               isLinkAt(m_targetFolder.get(), QFile::encodeName(BackupLayout::kBackupsFolder))
                       ? BackupTexts::kTargetIsLink
                       : BackupTexts::kTargetUnwritable);
        return false;
    }
    // What a copy cut off by a power loss or a kill left under its temporary name.
    FileCopier::removeLeftovers(m_job.mirrorFolder(), FileCopier::temporaryPrefix(BackupLayout::kTemporaryTag),
                                m_job.m_request.targetRoot);
    if (!m_progressRecord.open(m_reports.get(), BackupLayout::kProgressName)) {
        refuse(BackupReport::Outcome::Failed, BackupTexts::kTargetUnwritable);
        return false;
    }
    return true;
}

// Files are copied in batches, as the copy engine copies a folder: staged, one
// flush of the target for all, read back, renamed. A flush per file would cost two
// device flushes a file.
namespace {
constexpr size_t kBatchFiles = 256;
constexpr qint64 kBatchBytes = 128 * 1024 * 1024;
}

// A file of the walk waiting for its batch: copied, kept as unchanged, or already failed.
struct BackupJob::Run::Pending
{
    size_t item;
    std::optional<BackupEntry> known;
    UniqueFd dir;          // its mirror folder
    int batchIndex = -1;   // in the batch's copies; -1: nothing to copy
    bool unchanged = false;
    QString reason;        // failed before its copy
};

void BackupJob::Run::copyAll()
{
    FileCopier copier;
    copier.setVerify(true);
    copier.setTemporaryTag(BackupLayout::kTemporaryTag);
    CopyCounters &counters = m_job.m_batch;
    copier.setCounters(&counters);
    MirrorFolders folders(m_mirror.get(), true);
    const QString mirror = m_job.mirrorFolder();
    std::vector<Pending> pending;
    std::vector<FileCopyItem> batch;
    qint64 batchBytes = 0;

    for (size_t i = 0; i < m_scan.items.size(); ++i) {
        if (m_job.m_cancelled) {
            m_report.outcome = BackupReport::Outcome::Cancelled;
            return;
        }
        const SourceItem &item = m_scan.items[i];
        if (item.folder) {
            if (folders.folder(item.path) < 0)
                m_report.failed.append({shown(item.path), BackupTexts::kCannotCreateFolder});
            continue;
        }
        // What stays in m_known after the walk is what the source no longer has.
        Pending file{i, m_known.contains(item.path) ? std::optional<BackupEntry>(m_known.take(item.path))
                                                    : std::nullopt,
                     UniqueFd(), -1, bool(m_unchanged[i]), QString()};
        if (!file.unchanged) {
            const int dir = folders.folder(folderOf(item.path));
            if (dir < 0) {
                file.reason = BackupTexts::kCannotCreateFolder;
            } else {
                file.dir = UniqueFd(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
                file.batchIndex = int(batch.size());
                batch.push_back({QFile::decodeName(m_sourceRoot + '/' + item.path), mirror + '/' + shown(item.path)});
                batchBytes += item.size;
            }
        }
        pending.push_back(std::move(file));
        if (batch.size() >= kBatchFiles || batchBytes >= kBatchBytes) {
            if (!copyBatch(copier, counters, pending, batch))
                return;
            batchBytes = 0;
        }
    }
    if (!copyBatch(copier, counters, pending, batch))
        return;
    m_report.outcome = m_report.failed.isEmpty() ? BackupReport::Outcome::Completed
                                                 : BackupReport::Outcome::CompletedWithErrors;
}

bool BackupJob::Run::copyBatch(FileCopier &copier, CopyCounters &counters, std::vector<Pending> &pending,
                               std::vector<FileCopyItem> &batch)
{
    // Pending files are settled in walk order, each copied one as soon as the copy
    // engine has it in place (or failed), so that its record line is written at once.
    size_t next = 0;
    bool ended = false;
    auto settleUpTo = [&](int batchIndex, const FileCopyResult *result) {
        for (; !ended && next < pending.size(); ++next) {
            Pending &file = pending[next];
            if (file.batchIndex >= 0 && file.batchIndex != batchIndex)
                return;
            if (!settle(file, file.batchIndex >= 0 ? result : nullptr))
                ended = true;
            if (file.batchIndex >= 0) {
                ++next;
                return;
            }
        }
    };
    if (!batch.empty()) {
        // Counters first: a reading in between sees the older base with nothing on top.
        counters.clear(0);
        m_job.m_batchBase = m_job.m_bytesFinished.load();
        copier.copyFiles(batch, m_control, m_job.m_request.targetRoot,
                         [&](size_t index, const FileCopyResult &result) { settleUpTo(int(index), &result); });
    }
    settleUpTo(-1, nullptr);
    pending.clear();
    batch.clear();
    return !ended;
}

bool BackupJob::Run::settle(const Pending &file, const FileCopyResult *result)
{
    const SourceItem &item = m_scan.items[file.item];
    if (file.unchanged) {
        m_kept.push_back(*file.known);
        ++m_report.filesSkipped;
        m_report.bytesSkipped += item.size;
        return true;
    }
    const int dir = file.dir.get();
    const QByteArray name = nameIn(item.path);
    QString reason = file.reason;
    bool done = false;
    if (result) {
        const CopyOutcome &outcome = result->outcome;
        if (outcome.status == CopyOutcome::Cancelled) {
            m_report.outcome = BackupReport::Outcome::Cancelled;
            return false;
        }
        if (outcome.reason == FileCopier::kDeviceRemoved) {
            // Either stick is gone: every further file would fail the same way.
            m_report.outcome = BackupReport::Outcome::Failed;
            m_report.reason = outcome.reason;
            m_report.failed.append({shown(item.path), outcome.reason});
            return false;
        }
        if (outcome.status == CopyOutcome::Finished && outcome.verified) {
            const struct timespec times[2] = {timespecOf(item.atimeNs), timespecOf(item.mtimeNs)};
            ::utimensat(dir, name.constData(), times, AT_SYMLINK_NOFOLLOW);
            if (const auto st = statIn(dir, name)) {
                BackupEntry entry{item.path, item.size, item.mtimeNs, nanoseconds(st->st_mtim), result->digest};
                if (st->st_size == item.size && m_progressRecord.append(entry)) {
                    m_kept.push_back(std::move(entry));
                    done = true;
                } else {
                    reason = BackupTexts::kWriteError;
                }
            } else {
                reason = BackupTexts::kCannotOpenTarget;
            }
        } else {
            reason = outcome.reason.isEmpty() ? BackupTexts::kCopyFailed : outcome.reason;
        }
    }
    m_job.m_bytesFinished += item.size;
    ++m_job.m_filesDone;
    if (done) {
        ++m_report.filesCopied;
        m_report.bytesCopied += item.size;
        m_job.fileRecorded(item.path);
        return true;
    }
    m_report.failed.append({shown(item.path), reason});
    qCWarning(lcCopy).noquote() << "backup:" << shown(item.path) << "failed:" << reason;
    // The mirror's older copy, if it is still the one recorded, stays described.
    if (file.known && stillAsRecorded(dir, *file.known))
        m_kept.push_back(*file.known);
    return true;
}

void BackupJob::Run::keepRemoved()
{
    if (m_report.outcome == BackupReport::Outcome::Cancelled || m_report.outcome == BackupReport::Outcome::Failed)
        return;   // the walk did not get through: m_known holds files not reached too
    std::vector<QByteArray> removed;
    removed.reserve(size_t(m_known.size()));
    for (auto it = m_known.cbegin(); it != m_known.cend(); ++it)
        removed.push_back(it.key());
    std::sort(removed.begin(), removed.end());
    MirrorFolders folders(m_mirror.get(), false);
    for (const QByteArray &path : removed) {
        const BackupEntry &entry = m_known[path];
        // Only what the mirror still holds as recorded: nothing here is ever deleted.
        if (!stillAsRecorded(folders.folder(folderOf(path)), entry))
            continue;
        m_kept.push_back(entry);
        m_report.removedOnSource.append(shown(path));
    }
}

void BackupJob::Run::setFolderTimes()
{
    // Deepest first: setting a folder's time touches no folder above it.
    for (auto it = m_scan.items.crbegin(); it != m_scan.items.crend(); ++it) {
        if (!it->folder)
            continue;
        OpenedFolder parent = openFolderBelow(m_targetRoot, QFile::encodeName(m_job.mirrorFolder())
                                                                    + (folderOf(it->path).isEmpty() ? QByteArray()
                                                                                                    : '/' + folderOf(it->path)));
        if (parent.problem != OpenedFolder::None)
            continue;
        const struct timespec times[2] = {timespecOf(it->atimeNs), timespecOf(it->mtimeNs)};
        ::utimensat(parent.fd.get(), nameIn(it->path).constData(), times, AT_SYMLINK_NOFOLLOW);
    }
}

bool BackupJob::Run::writeReport()
{
    QByteArray base = QFile::encodeName(m_stamp);
    for (int n = 2; n < 100; ++n) {
        struct stat st;
        if (::fstatat(m_reports.get(), (base + QFile::encodeName(BackupLayout::kReportExtension)).constData(), &st,
                      AT_SYMLINK_NOFOLLOW)
            != 0)
            break;
        base = QFile::encodeName(m_stamp + QStringLiteral(" (%1)").arg(n));
    }
    m_stamp = QFile::decodeName(base);
    m_report.end = QDateTime::currentDateTime();
    const QByteArray name = base + QFile::encodeName(BackupLayout::kReportExtension);
    if (!writeFileWhole(m_reports.get(), name, m_report.text().toUtf8()))
        return false;
    m_job.m_reportPath = m_job.reportsFolder() + '/' + QFile::decodeName(name);
    return true;
}

void BackupJob::Run::finish()
{
    m_progressRecord.close();
    if (m_report.outcome == BackupReport::Outcome::Cancelled || m_report.outcome == BackupReport::Outcome::Failed) {
        // The record stays: the next run goes on from it. No manifest: the backup
        // is not complete.
        writeReport();
        return;
    }
    setFolderTimes();
    WholeFileWriter index;
    bool written = index.open(m_reports.get(), BackupLayout::kIndexName);
    for (const BackupEntry &entry : m_kept)
        written = written && index.append(recordLine(entry));
    if (!written || !index.commit()) {
        m_report.outcome = BackupReport::Outcome::Failed;
        m_report.reason = BackupTexts::kTargetUnwritable;
        writeReport();
        return;
    }
    for (const BackupEntry &entry : m_kept) {
        if (manifestLine(entry).isEmpty())
            m_report.notInManifest.append(shown(entry.path));
    }
    ::unlinkat(m_reports.get(), BackupLayout::kProgressName.constData(), 0);
    if (!writeReport()) {
        m_report.outcome = BackupReport::Outcome::Failed;
        m_report.reason = BackupTexts::kTargetUnwritable;
        return;
    }
    // Last: a backup without its manifest is known to be incomplete.
    const QByteArray manifestName = QFile::encodeName(m_stamp + BackupLayout::kManifestExtension);
    WholeFileWriter manifest;
    written = manifest.open(m_reports.get(), manifestName);
    for (const BackupEntry &entry : m_kept)
        written = written && manifest.append(manifestLine(entry));
    if (written && manifest.commit())
        m_job.m_manifestPath = m_job.reportsFolder() + '/' + QFile::decodeName(manifestName);
}

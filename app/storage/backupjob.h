// A backup of a whole stick onto a folder of another: the engine of one backup job.
//
// run() does the whole job on the calling thread (a worker's): it counts the
// source, refuses a target without room, copies every new or changed file through
// the copy engine (temporary name, flushed, read back and compared, renamed) into
// the mirror with its modification time, and writes the report and, last, the
// manifest. A file that fails fails alone; the run goes on, unless a stick went
// away ("장치가 제거되었습니다"): then it stops as failed, without a manifest. Nothing on the target
// is ever deleted: files gone from the source stay in the mirror and in its
// manifest, and the report lists them.
//
// cancel() and progress() may be called from any thread while run() goes. After a
// cancel no further file is written; the file under way loses its temporary copy.
// Each verified file is recorded on the target as it lands, so a run cut off (a
// cancel, a power loss) is continued by the next run without copying those again.
#pragma once

#include "backupreport.h"
#include "copyprogress.h"

#include <QByteArray>
#include <QString>

#include <atomic>

struct BackupRequest
{
    QString sourceRoot;     // the source stick's mount folder
    QString sourceName;     // its name as the trees show it (label or vendor/model)
    QString sourceUuid;     // its file-system UUID where known
    QString targetRoot;     // the target stick's mount folder
    QString targetFolder;   // where filehub-backups goes: targetRoot or a folder below it
    // The target stick as the scan knew it (its device key and file-system UUID), so that
    // the backup writes only to that stick. (Initialised: requests written with the
    // first five fields only stay as they were.)
    QString targetName = {};
    QString targetUuid = {};
};

enum class BackupPhase : int { Waiting, Scanning, CheckingSpace, Copying, Finishing, Ended };

struct BackupProgress
{
    BackupPhase phase = BackupPhase::Waiting;
    int filesScanned = 0;     // while scanning
    qint64 bytesScanned = 0;
    int filesDone = 0;        // of the files this run copies
    int filesTotal = 0;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
};

// The words of a phase for the row.
QString backupPhaseText(BackupPhase phase);

class BackupJob
{
public:
    explicit BackupJob(BackupRequest request);
    virtual ~BackupJob();
    BackupJob(const BackupJob &) = delete;
    BackupJob &operator=(const BackupJob &) = delete;

    // Runs the whole backup; once per job.
    BackupReport run();
    void cancel() { m_cancelled = true; }
    bool cancelled() const { return m_cancelled; }
    BackupProgress progress() const;

    const BackupRequest &request() const { return m_request; }
    // Full paths, known from the start.
    QString mirrorFolder() const;
    QString reportsFolder() const;
    // The files the run wrote (empty when it wrote none).
    QString reportPath() const { return m_reportPath; }
    QString manifestPath() const { return m_manifestPath; }

protected:
    // Seams for tests: a copied file is on the target under its temporary name and
    // about to be read back; a file was verified and recorded.
    virtual void beforeReadBack(const QString &temporaryPath) { Q_UNUSED(temporaryPath); }
    virtual void fileRecorded(const QByteArray &relativePath) { Q_UNUSED(relativePath); }

private:
    class Control;
    class Run;

    BackupRequest m_request;
    QString m_reportPath;
    QString m_manifestPath;
    std::atomic_bool m_cancelled{false};
    std::atomic_int m_phase{int(BackupPhase::Waiting)};
    std::atomic_int m_filesScanned{0};
    std::atomic<qint64> m_bytesScanned{0};
    std::atomic_int m_filesDone{0};
    std::atomic_int m_filesTotal{0};
    std::atomic<qint64> m_bytesFinished{0};   // files done and failed, whole
    std::atomic<qint64> m_bytesTotal{0};
    // The batch under way: the copy engine's counters (bytes written and read back,
    // each counted half), and what was finished before it.
    CopyCounters m_batch;
    std::atomic<qint64> m_batchBase{0};
    mutable std::atomic<qint64> m_bytesShown{0};   // what progress() said last: it never goes back
};

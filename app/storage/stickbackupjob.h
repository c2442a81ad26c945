// A backup of a whole stick onto a folder of another as one row of the transfer
// queue. The engine (BackupJob) runs on a thread of this job's own; the row shows
// its phase words and bytes from the engine's counters on the queue's tick, holds
// the bytes it still has to write in the queue's ledger, and ends with the report's
// word. The journal keeps it: a backup cut off by the program's end or a power cut
// comes back waiting and, once the scan shows both sticks, runs again, which goes on
// from what the engine recorded as verified. The engine has no pause: pausing the
// queue stops the run where it is, and the resume runs it again.
#pragma once

#include "backupjob.h"
#include "transferjob.h"

#include <atomic>
#include <memory>
#include <thread>

class StickBackupJob : public TransferJob
{
    Q_OBJECT
public:
    // The journal's name of the kind.
    static constexpr const char *kDirection = "backup";

    // devices: the last scan's sticks, for the row's words.
    StickBackupJob(const BackupRequest &request, const QList<KnownDevice> &devices);
    // Stops the engine and waits for its thread.
    ~StickBackupJob() override;

    // A journal row of this kind: an ended one as it ended, any other waiting to run
    // again once the scan shows its sticks. Why the row is no backup this program
    // makes (implausible), or empty.
    static std::unique_ptr<StickBackupJob> fromJournal(const JournalRow &saved);
    static QString implausible(const JournalRow &saved);

    const BackupRequest &request() const { return m_request; }
    // Why a backup is refused whose mirror another active row writes already.
    static QString alreadyQueuedText(const QString &mirror);
    // The last run's report as written beside the mirror (empty before one ended).
    QString reportText() const override { return m_reportText; }

    void start() override;
    void setPaused(bool paused) override;
    void cancel(Stop how) override;
    bool poll() override;
    Reservation reservation() const override;
    bool usesDirectory(const QString &dir) const override;
    void devicesChanged() override;
    std::optional<JournalRow> journalRow() const override;

protected:
    // The engine of one run; a seam for tests that hold it at a file.
    virtual std::unique_ptr<BackupJob> makeEngine(const BackupRequest &request) const;

private:
    StickBackupJob(const BackupRequest &request, const TransferRow &row);
    void launch();
    void engineEnded(const BackupReport &report);
    void checkRoom();
    QString missingStick() const;
    void join();

    BackupRequest m_request;
    std::unique_ptr<BackupJob> m_engine;
    std::thread m_thread;
    std::atomic<quint64> m_device{0};   // st_dev of the target folder, once the run looked
    bool m_restored = false;   // from the journal: runs once the scan shows its sticks
    bool m_held = false;       // waits for the queue's resume
    bool m_pausing = false;    // its run is being stopped for the pause
    bool m_parked = false;     // waits for its sticks
    bool m_roomChecked = false;
    quint64 m_startSerial = 0; // tells a start waiting for the journal from a later one
    QString m_refusal;         // the ledger's refusal that stopped the run
    QString m_reportText;
};

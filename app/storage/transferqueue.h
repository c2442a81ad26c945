// The transfer queue: one row per transfer the operator asked for, stick to stick
// through the copy worker or between a stick and the connected FTP server through
// the FTP plug-in, and one per job of the other kinds (TransferJob: a backup of a
// stick, a file received over Bluetooth), all in one id space and one list. Each
// row goes its own way (waiting, sending, writing to the stick, finished, failed
// with a reason, skipped, cancelled, needs a decision); the window shows rows as the
// signals name them. Everything here runs on the GUI thread: checks that touch the
// disk run on the thread pool, one after the other in queue order.
#pragma once

#include "backupjob.h"
#include "joboutcome.h"
#include "mergeplan.h"
#include "receptioninterface.h"
#include "remotecleanups.h"
#include "remotetransferinterface.h"
#include "transfercheck.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class CopyWorker;
class TransferJob;
struct BackupRequest;

struct TransferRow
{
    enum class State { Waiting, Sending, Writing, Verifying, Finished, Failed, Skipped, Cancelled,
                       NeedsDecision };
    enum class Kind { Local, Download, Upload, Backup, Reception };

    int id = -1;
    Kind kind = Kind::Local;
    State state = State::Waiting;
    QString senderSide;   // "usb" or "ftp"
    QString receiverSide;
    QString name;         // "/" and the sent item's name
    QString source;       // full path (a remote path on the "ftp" side)
    QString target;       // full path the item gets
    QString fromText;     // "usb Kingston DataTraveler/photos"
    QString toText;
    bool folder = false;
    qint64 bytesTotal = -1;   // -1 while unknown
    qint64 bytesDone = 0;
    int filesTotal = 0;
    int filesDone = 0;
    double speed = 0;         // bytes per second over the last few seconds, 0 while unknown
    bool verified = false;    // every copied file was read back from the stick and matched
    // The read-back check, its own phase: bytes read back of those to read, and its speed.
    qint64 verifyDone = 0;
    qint64 verifyTotal = -1;  // -1 while the check's size is unknown (remote rows)
    double verifySpeed = 0;
    QString reason;           // why it failed, or what it waits for
    QString partial;          // a remote transfer's temporary file under way (what a resume continues)
    QDateTime queuedAt;
    QDateTime startedAt;
    QDateTime endedAt;
    // A conflict waiting for its decision: what is in the way.
    bool conflictQueued = false;   // another row of the queue has the same target
    qint64 existingSize = -1;
    qint64 existingMtime = 0;
    qint64 sourceMtime = 0;
    int clashes = 0;

    bool active() const
    {
        return state == State::Waiting || state == State::Sending || state == State::Writing
                || state == State::Verifying || state == State::NeedsDecision;
    }
    bool ended() const { return !active(); }
    int percent() const;
    int verifyPercent() const;   // of the read-back check, 0 while its size is unknown
};

struct TransferRequest
{
    TransferRow::Kind kind = TransferRow::Kind::Local;
    QString source;       // local path, or remote path for a download
    QString targetDir;    // local folder, or remote folder for an upload
    QString name;         // "/" and the item's name
    bool folder = false;  // known for remote items; local ones are looked at
    QString fromText;
    QString toText;
    QString receivingRoot;   // mount folder of the receiving stick, for a local copy
    // An upload's name is listed in the receiving server folder already.
    bool targetExists = false;
    // A remote transfer cut off by the end of the program: above 0 it continues from its
    // temporary file (bytes done before), once the FTP server is connected again.
    qint64 resumeFrom = 0;
    // The receiving stick as the scan knew it (local copies and downloads): its device
    // key, and its file-system UUID where udev lists one. The row writes only there.
    QString receivingKey;
    QString receivingUuid;
    // A download's size as the server's listing gave it, -1 while unknown.
    qint64 bytes = -1;
    // A row of an earlier run: it runs once the scan shows its sticks, after what it
    // left on the receiving stick (names starting with leftoverPrefix) is removed.
    bool restored = false;
    QByteArray leftoverPrefix;
};

// A stick of the last scan that is mounted.
struct KnownDevice
{
    QString key;
    QString mountDir;
    QString uuid;   // empty where udev lists none
};

class TransferQueue : public QObject, public RemoteTransferListener, public ReceptionListener
{
    Q_OBJECT
public:
    using Choice = ConflictChoice;

    explicit TransferQueue(QObject *parent = nullptr);
    // With a worker of the caller's (a test's stand-in).
    TransferQueue(std::unique_ptr<CopyWorker> worker, QObject *parent = nullptr);
    ~TransferQueue() override;

    CopyWorker *worker() const { return m_worker.get(); }
    // Write-ahead: before a row writes anything, the rows as they stand (with the
    // temporary names that row is about to write) go to the journal; the row starts
    // once onDisk is called, on this thread. Without one, rows start at once.
    using WriteAhead = std::function<void(std::function<void()> onDisk)>;
    void setWriteAhead(WriteAhead writeAhead) { m_writeAhead = std::move(writeAhead); }
    // The row wrote its target under a name that was free when it began: what is
    // there now is its own copy (kept by the journal, so that a restart replaces it).
    bool targetWasFree(int id) const;
    void setFreeSpaceProbe(FreeSpaceProbe probe) { m_freeSpace = std::move(probe); }
    // The sticks the last scan found mounted. Rows of an earlier run wait for the first
    // call; from then on a row runs only while its sticks are among these ("Waiting
    // for <stick>" otherwise) and starts by itself when they come back.
    void setDevices(const QList<KnownDevice> &devices);
    // The FTP plug-in's transfers, or none.
    void setRemote(RemoteTransferInterface *remote);
    RemoteTransferInterface *remote() const { return m_remote; }

    // Queues a transfer once its check is done: the row appears then, or refused()
    // says why not.
    void add(const TransferRequest &request);
    // Queues a backup of a whole stick onto another: one row that starts at once, or
    // refused() when another active row writes the same mirror.
    void addBackup(const BackupRequest &request);
    // Takes a job of any kind into the queue: its row appears, and an active one
    // starts. Returns its id.
    int addJob(std::unique_ptr<TransferJob> job);
    // The job of a row, or nullptr (a copy between sticks).
    const TransferJob *job(int id) const;
    // The files the Bluetooth plug-in receives become rows; nullptr: none.
    void setReceptionSource(ReceptionSourceInterface *source);
    ReceptionSourceInterface *receptionSource() const { return m_receptionSource; }

    // For jobs: the sticks of the last scan (and whether a scan was seen), the free
    // space probe, and the bytes the ledger holds on a file system for rows other
    // than `except`.
    const QList<KnownDevice> &devices() const { return m_devices; }
    bool devicesKnown() const { return m_devicesKnown; }
    const FreeSpaceProbe &freeSpaceProbe() const { return m_freeSpace; }
    qint64 reservedOn(quint64 device, int except) const;
    // Bytes still to be written by active rows other than `except`, per file system.
    std::vector<std::pair<quint64, qint64>> reservations(int except) const;
    // For jobs through the FTP plug-in: the conflict policy "apply to all" set, the
    // plug-in's reports of a transfer routed to the job of row id, the deletes of
    // temporary files left on the server, and a call when a job's turn may have come.
    std::optional<Choice> policy() const { return m_hasPolicy ? std::optional<Choice>(m_policy) : std::nullopt; }
    void bindRemote(quint64 remoteId, int id);
    void unbindRemote(quint64 remoteId) { m_rowOfRemote.remove(remoteId); }
    RemoteCleanups &remoteCleanupList() { return m_cleanups; }
    void remoteLaneChanged();
    // Write-ahead for jobs: then() runs once the journal naming the rows as they stand
    // is on disk (at once without a journal), unless context has gone meanwhile.
    void whenJournaled(QObject *context, std::function<void()> then);

    const TransferRow *row(int id) const;
    // What a row was queued with, and the operator's answer to its name conflict.
    const TransferRequest *request(int id) const;
    std::optional<Choice> decision(int id) const;
    // Puts back a row of an earlier run: an ended one as it ended, any other queued
    // again as a retry is (checked again, keeping its decision). Returns its id.
    int restoreRow(const TransferRow &row, const TransferRequest &request, std::optional<Choice> decision);
    QList<int> rowIds() const { return m_order; }

    // The decision for a row that needs one; with applyToAll it also settles every
    // other row that needs one and every later conflict until the queue is empty.
    void decide(int id, Choice choice, bool applyToAll);
    // An active row stops and reads "Cancelled"; an ended one leaves the list.
    void cancelOrRemove(int id);
    // A failed or cancelled row runs again (checked again as a new row is).
    void retry(int id);
    bool canRetry(const TransferRow &row) const;
    void retryFailed();   // every failed row
    void clearEnded();

    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    // Rows waiting, running, needing a decision, or being checked.
    bool hasActive() const;
    int activeCount() const;
    // Cancels everything; temporary files go as each transfer stops. stoppingAll()
    // comes first, while the rows still hold what was under way.
    void stopAll();

    // A waiting or running transfer, or one that needs a decision, reads or writes below dir.
    bool usesDirectory(const QString &dir) const;
    void withdrawDirectory(const QString &dir);
    void restoreDirectory(const QString &dir);

    // Remote temporary files still to be deleted, for the journal; a restored one is done
    // once the FTP server is connected (left alone unless it is a name this program makes).
    QList<RemoteCleanup> remoteCleanups() const;
    void restoreRemoteCleanup(const RemoteCleanup &cleanup);

    // RemoteTransferListener
    void remoteTransferProgress(quint64 id, const RemoteTransferProgress &progress) override;
    void remoteTransferEnded(quint64 id, bool ok, const QString &reason) override;
    void remoteConnectionChanged(bool connected) override;

    // ReceptionListener
    void incomingOffered(const IncomingFile &file) override;
    void incomingProgress(quint64 id, qint64 bytesDone) override;
    void incomingEnded(quint64 id, bool ok, const QString &savedPath, const QString &reason) override;

    // What a remote row waiting for the connection says (kept in the row and the journal,
    // translated where it is shown); kWaitsForConnectionBefore is what older journals kept.
    static constexpr const char *kWaitsForConnection =
        QT_TRANSLATE_NOOP("TransferReasons", "FTP 서버에 연결되면 이어서 합니다");
    static constexpr const char *kWaitsForConnectionBefore = "resumes once the FTP server is connected";
    // What a cancelled upload says while its temporary file on the server waits to go.
    static constexpr const char *kCleanupWaits = RemoteCleanups::kWaits;
    static constexpr const char *kCleanupRunning = RemoteCleanups::kRunning;
    // ... and when it could not go, before the server's words.
    static constexpr const char *kCleanupFailed = RemoteCleanups::kFailed;

    // What a row says while its stick is not there, before the stick's name.
    static constexpr const char *kWaitingFor = "Waiting for ";

    // How often rows are redrawn at most while transfers run.
    static constexpr int kTickMs = 100;

signals:
    void rowAdded(int id);
    void rowChanged(int id);
    void rowRemoved(int id);
    void refused(const QString &message);
    void decisionNeeded(int id);
    // The number of active rows or the pause changed.
    void queueChanged();
    void stoppingAll();
    void remoteCleanupsChanged();

private:
    struct Job
    {
        QString source;
        QString target;
        qint64 bytes = 0;
    };
    struct Pending
    {
        int rowId = -1;   // a retried row, or -1 for a new one
        TransferRequest request;
        quint64 serial = 0;   // tells a check's answer from a later request's
    };
    struct RowWork
    {
        TransferRequest request;
        std::vector<CheckedEntry> entries;
        std::vector<qint64> fileEnds;   // cumulative bytes at the end of each file
        QList<int> jobs;                // worker ids still to come, in order
        QHash<int, qint64> jobBytes;
        qint64 bytesEnded = 0;          // bytes of the row's jobs that have ended
        int jobCount = 0;
        int verifiedJobs = 0;
        quint64 device = 0;
        bool hasChoice = false;
        Choice choice = Choice::Replace;
        bool targetFree = false;        // nothing had the target's name when it began
        quint64 startSerial = 0;        // tells a start waiting for the journal from a later one
        bool awaitingJournal = false;   // its start waits for the journal's write-ahead
        bool parked = false;            // waits for its stick to be back
        std::deque<std::pair<qint64, qint64>> samples;   // (ms, bytes) of the last seconds
        std::deque<std::pair<qint64, qint64>> verifySamples;   // (ms, bytes read back)
    };

    void checkNext();
    void applyCheck(const Pending &pending, const CheckResult &result);
    void settle(int id, Choice choice);
    void start(int id, const std::vector<Job> &jobs);
    void enqueueJobs(int id, const std::vector<Job> &jobs);
    // Checks a restored or retried copy again, unless its sticks are away.
    void requeue(int id);
    void park(int id, const QString &stick);
    // The stick a row waits for, or empty when its sticks are here.
    QString missingStick(int id) const;
    const KnownDevice *deviceMountedAt(const QString &dir) const;
    void startRemoteIfIdle();
    void onWorkerFinished(int workerId, const JobOutcome &outcome);
    void jobFinished(int id, const JobOutcome &outcome);
    TransferJob *jobOf(int id) const;
    void startJob(TransferJob &job);
    void forgetReceptions();
    void endRow(TransferRow &row, TransferRow::State state, const QString &reason = QString());
    void noteCleanup(int id, const QString &note);
    void tick();
    using Samples = std::deque<std::pair<qint64, qint64>>;
    void updateRate(TransferRow &row, Samples &samples, qint64 now);
    void updateVerifyRate(TransferRow &row, RowWork &work, qint64 now);
    void changed(int id);
    void updateRemotePending();
    bool targetTaken(const QString &path) const;
    RowWork &work(int id) { return m_work[id]; }

    std::unique_ptr<CopyWorker> m_worker;   // its destructor cancels and waits
    RemoteTransferInterface *m_remote = nullptr;
    FreeSpaceProbe m_freeSpace = statvfsFreeSpace;
    WriteAhead m_writeAhead;
    QList<KnownDevice> m_devices;
    bool m_devicesKnown = false;
    quint64 m_nextStartSerial = 1;
    std::map<int, TransferRow> m_rows;
    std::map<int, std::unique_ptr<TransferJob>> m_jobs;   // rows of the job kinds
    std::map<int, Samples> m_jobSamples;
    ReceptionSourceInterface *m_receptionSource = nullptr;
    QMetaObject::Connection m_receptionSourceGone;
    QHash<quint64, int> m_rowOfReception;   // the plug-in's id -> row id
    std::map<int, RowWork> m_work;
    QList<int> m_order;
    QHash<int, int> m_rowOfJob;         // worker id -> row id
    QHash<quint64, int> m_rowOfRemote;  // remote transfer id -> row id
    RemoteCleanups m_cleanups;
    std::deque<Pending> m_pending;
    bool m_checking = false;
    quint64 m_nextSerial = 1;
    bool m_paused = false;
    bool m_hasPolicy = false;
    Choice m_policy = Choice::Replace;
    int m_nextId = 0;
    QTimer m_tick;
    QElapsedTimer m_clock;
};

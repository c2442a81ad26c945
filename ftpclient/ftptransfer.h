// One transfer between a local folder and an FTP server, file or whole folder, on a
// session of its own. Widget-free: run() works on the calling thread until the transfer
// has ended; progress, pause and cancel are for other threads.
//
// Downloads land in a hidden temporary file beside the target, flushed and renamed into
// place (the folder flushed too); uploads go to a hidden temporary remote name and are
// renamed (RNFR/RNTO) once the server has the whole file. A lost connection or time-out is
// retried up to three times with a growing delay, resuming where it stopped (REST, or APPE
// onto the temporary remote file); then the transfer fails with the last reason.
#pragma once

#include "fileexchange.h"
#include "listingparser.h"
#include "posixio.h"
#include "session.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace oruftp {

class DataChannel;

struct TransferLogin {
    QByteArray address;  // dotted IPv4
    quint16 port = Session::kDefaultPort;
    QByteArray user;
    QByteArray password;
};

struct TransferJob {
    enum class Direction { Download, Upload };
    Direction direction = Direction::Download;
    // Download: the remote file or folder (absolute path) and the local receiving folder.
    // Upload: the local file or folder and the remote receiving folder (absolute path).
    QByteArray remotePath;
    QByteArray localPath;
    bool isFolder = false;
    // Each downloaded file is read back from the device after its flush and compared with
    // the server's own digest (HASH SHA-256) where the server offers it, and each uploaded
    // one's source with the digest of what the server holds before it is renamed; else
    // the sizes are all there is to compare.
    bool verify = false;
    // The first attempt of each file continues from what its temporary file holds, as a
    // retry does: the transfer was cut off by the end of the program.
    bool resume = false;
    // Upload: the name the file or folder gets in remotePath (empty: its local name).
    QByteArray remoteName = {};
    // Upload: remotePath and the folders above it are made where the server lacks them.
    bool makeRemoteParents = false;
};

class Transfer {
public:
    static constexpr int kRetries = 3;
    // A folder of at least kFilesPerExtraLane files moves on kLanes connections at once.
    static constexpr int kLanes = 3;
    static constexpr int kFilesPerExtraLane = 16;
    static constexpr const char *kTempSuffix = ".filehub-part";

    // Failure texts besides the server's own reply text.
    static constexpr const char *kConnectionLost = "connection lost";
    static constexpr const char *kNoSpace = "no space left";
    static constexpr const char *kDeviceRemoved = "device removed";
    static constexpr const char *kVerifyFailed = "verify failed: content differs";
    // A download's way to its file passes a symbolic link (a folder on the way, the
    // target's name or its temporary name): nothing is written.
    static constexpr const char *kTargetIsLink = "target is a link";

    Transfer(const TransferLogin &login, const TransferJob &job);
    ~Transfer();
    Transfer(const Transfer &) = delete;
    Transfer &operator=(const Transfer &) = delete;

    // Before run(): time limits of the session, the first retry delay (doubled for each
    // further retry) and where the session's trace goes (default: nowhere).
    void setTimeouts(const Timeouts &t) { m_timeouts = t; }
    void setRetryDelay(int firstMs) { m_retryDelayMs = firstMs; }
    void setOutput(FILE *out) { m_out = out; }
    // Called on the transfer's thread after every block moved.
    void setProgressHook(std::function<void()> hook) { m_progressHook = std::move(hook); }

    // Runs the whole transfer; true when every file arrived whole. error() says why not.
    bool run();
    // Instead of run(): deletes (DELE) the temporary file an upload of an earlier run left
    // on the server, on a session of its own, with the retries of a transfer. Only an
    // absolute path whose name is a hidden ".<name>.filehub-part" is touched. True when
    // it is gone (or was not there); error() says why not.
    bool removeRemoteTemporary(const QByteArray &remotePath);
    // A remote path this program gives an upload's file under way.
    static bool isTemporaryRemotePath(const QByteArray &remotePath);
    QString error() const;

    // Any thread.
    void setPaused(bool paused);  // holds the transfer between blocks
    void cancel();                // aborts; temporary files removed on both sides
    void suspend();               // aborts, keeping the temporary files for a resume
    bool isCancelled() const { return m_cancel; }

    qint64 bytesDone() const;
    qint64 bytesTotal() const { return m_bytesTotal; }  // -1 while unknown
    int filesDone() const { return m_filesDone; }
    int filesTotal() const { return m_filesTotal; }    // 0 while unknown
    int retry() const { return m_retry; }              // 0, or the retry under way (1..3)
    bool verifying() const { return m_verifying > 0; } // a file is being read back
    int filesVerified() const { return m_filesVerified; }  // matched the server's digest
    // Bytes of the files a resume continued (the server took REST), not sent again.
    qint64 resumedBytes() const { return m_resumedBytes; }
    // The temporary file of the file under way: local for a download, remote for an upload.
    QByteArray partialPath() const;
    QString currentName() const;

private:
    struct FileTask {
        QByteArray remote;  // absolute remote path
        QByteArray local;   // local path
        qint64 size = -1;
    };
    enum class Outcome { Done, Transient, Failed, Cancelled };

    // One connection moving files, with what it has under way.
    struct Lane {
        Session session;
        filehub::UniqueFd localFolder;        // the folder of the current download's file
        QByteArray localTemp;                 // temporary file of the current download
        QByteArray remoteTemp;                // temporary remote file of the current upload
        std::atomic<qint64> finished{0};      // bytes of the files this lane finished
        std::atomic<qint64> current{0};       // bytes of the file under way
    };

    Outcome withRetries(Lane &lane, const std::function<Outcome(int attempt)> &step);
    Outcome moveFiles(Lane &lane);
    Outcome connectSession(Lane &lane, bool quiet);
    Outcome plan(Lane &lane);
    Outcome planDownload(Lane &lane);
    Outcome planUpload();
    Outcome walkRemote(Lane &lane, const QByteArray &remoteDir, const QByteArray &localDir, int depth);
    Outcome walkLocal(const QByteArray &localDir, const QByteArray &remoteDir, int depth);
    Outcome listRemote(Lane &lane, const QByteArray &path, QList<ListEntry> &entries);
    Outcome makeRemoteFolder(Lane &lane, const QByteArray &path);
    Outcome deleteRemote(Lane &lane, const QByteArray &path);
    Outcome checkSpace();
    Outcome openLocalFolder(const QByteArray &folder, filehub::UniqueFd &fd);
    Outcome makeLocalFolder(const QByteArray &folder);
    Outcome targetIsLink();
    Outcome download(Lane &lane, const FileTask &task, int attempt);
    Outcome upload(Lane &lane, const FileTask &task, int attempt);
    ExchangeRequest exchangeRequest(Lane &lane, const QByteArray &path, qint64 offset, int idleMs);
    Outcome exchangeFailure(Lane &lane, const ExchangeResult &result);
    // local: a path, or a name in the folder localDir (>= 0), opened without following a link.
    Outcome compareWithServer(Lane &lane, const QByteArray &remote, const QByteArray &local, qint64 size,
                              bool &verified, int localDir = -1);
    bool askSize(Lane &lane, const QByteArray &path, qint64 &size, Reply *refusal = nullptr);
    Outcome failFromReply(Lane &lane, const Reply &r);
    Outcome lost();
    Outcome localFailure(int err, const QByteArray &path);
    void removeTemporaries(Lane &lane);
    bool waitBeforeRetry(int attempt);
    bool holdWhilePaused();
    void setCurrent(const QByteArray &name);
    void setPartial(const QByteArray &path);
    void fail(const QString &reason);

    const TransferLogin m_login;
    const TransferJob m_job;
    Timeouts m_timeouts;
    int m_retryDelayMs = 1000;
    FILE *m_out = nullptr;
    std::function<void()> m_progressHook;
    std::array<Lane, kLanes> m_lanes;
    // Downloads: the mount folder of the receiving folder's device. Every local folder is
    // walked from it one name at a time without following links.
    QByteArray m_receivingRoot;

    QList<FileTask> m_files;
    QList<QByteArray> m_localFolders;   // to create, parents first (downloads)
    QList<QByteArray> m_remoteFolders;  // to create, parents first (uploads)
    int m_nextFolder = 0;               // remote folders made so far
    std::atomic<int> m_nextFile{0};     // the next file a lane takes
    std::atomic<bool> m_stopLanes{false};

    std::atomic<qint64> m_bytesTotal{-1};
    std::atomic<int> m_filesDone{0};
    std::atomic<int> m_filesTotal{0};
    std::atomic<int> m_retry{0};
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_keepPartial{false};
    std::atomic<int> m_verifying{0};
    std::atomic<int> m_filesVerified{0};
    std::atomic<qint64> m_resumedBytes{0};
    int m_cancelPipe[2] = {-1, -1};  // readable once cancelled: ends every network wait

    std::mutex m_pauseMutex;
    std::condition_variable m_pauseChanged;
    bool m_paused = false;

    mutable QMutex m_textMutex;
    QString m_error;
    QString m_currentName;
    QByteArray m_partialPath;
};

} // namespace oruftp

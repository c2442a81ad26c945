// Copies one file, or one folder with everything in it, so that no file is ever
// lost or half-written: each file is written under a temporary name in its target
// folder, flushed to the device and only then renamed into place. On failure or
// cancellation the temporary files go and existing targets stay untouched.
//
// The receiving folder is opened one name at a time from the receiving device's
// mount folder without following links (folderwalk.h), and everything is written
// relative to those descriptors: a link on the receiving device fails the copy
// ("target is a link") before anything is written.
//
// With verification on, the source's digest is taken while it is read for the
// copy; after the flush each copied file's cached pages are dropped and it is read
// back from the device and compared before it is renamed into place. A mismatch
// fails the copy ("verify failed: content differs") and the bad copy goes.
#pragma once

#include "contentdigest.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace filehub {
class UniqueFd;
}
using filehub::UniqueFd;

class ProgressSteps;
struct CopyCounters;
struct FileCopierEntry;
struct stat;
enum class CopyPhase : int;

// How a copy talks to its owner between blocks.
class CopyControl
{
public:
    virtual ~CopyControl() = default;
    // Blocks while the owner pauses; false when the copy is to stop.
    virtual bool proceed() = 0;
    // One percentage of the whole transfer (see ProgressSteps).
    virtual void progress(int percent) = 0;
    // The copy moved on to another phase (copying, flushing, verifying).
    virtual void phase(CopyPhase) {}
    // A copied file is on the device and about to be read back from path.
    virtual void beforeReadBack(const QString &path) { Q_UNUSED(path); }
    // A copied file was read back and matched its source's digest.
    virtual void verified(const ContentDigest::Value &digest) { Q_UNUSED(digest); }
};

struct CopyOutcome
{
    enum Status { Finished, Failed, Cancelled };
    Status status = Failed;
    QString reason;   // when Failed: a short Korean text, shown through TransferTexts::reason
    bool verified = false;   // Finished, and every file read back matched
};

// One file of FileCopier::copyFiles(): its source and the full path it is to have.
struct FileCopyItem
{
    QString source;
    QString target;
};

// How one file of copyFiles() went, with the digest its read-back matched.
struct FileCopyResult
{
    CopyOutcome outcome;
    ContentDigest::Value digest;
};

class FileCopier
{
public:
    static constexpr qsizetype kDefaultBlock = 4 * 1024 * 1024;

    explicit FileCopier(qsizetype blockSize = kDefaultBlock);
    ~FileCopier();

    // Copies source (a file or a folder) to target, the full path it is to have.
    // receivingRoot is the receiving device's mount folder, which target must lie
    // below by name; empty: the mount folder that holds target.
    CopyOutcome copy(const QString &source, const QString &target, CopyControl &control,
                     const QString &receivingRoot = QString());

    // Copies several files, each to its own target below receivingRoot (which must be
    // given), as a folder copy does: all are staged under temporary names, the
    // receiving device is flushed once, each is read back from the device and, when it
    // matches, renamed into place at once; the renames are flushed once more at the end.
    // A file that fails fails alone (its outcome says why); a cancellation or a removed
    // device ends the whole batch, and every file not yet in place gets that outcome.
    // settled, when given, hears each item's result as soon as it is final, in the
    // items' order. One result per item.
    using Settled = std::function<void(size_t index, const FileCopyResult &result)>;
    std::vector<FileCopyResult> copyFiles(const std::vector<FileCopyItem> &items, CopyControl &control,
                                          const QString &receivingRoot, const Settled &settled = {});

    // Read every copied file back from the device and compare (off at first).
    void setVerify(bool verify) { m_verify = verify; }
    bool verify() const { return m_verify; }

    // Counters to keep up to date while copying; null: none.
    void setCounters(CopyCounters *counters) { m_counters = counters; }

    // Temporary names start with temporaryPrefix(tag); the tag tells one transfer's
    // leftovers from another's (default: the process id).
    void setTemporaryTag(const QByteArray &tag) { m_tag = tag; }
    static QByteArray temporaryPrefix(const QByteArray &tag);

    // The device mounted on mountDir went away under the copies (pulled out, or its
    // mount taken away): a copy reading or writing below it fails at its next block
    // with kDeviceRemoved, until deviceBack() says it is mounted there again.
    static void deviceRemoved(const QString &mountDir);
    static void deviceBack(const QString &mountDir);
    static inline const QString kDeviceRemoved = QStringLiteral("장치가 제거되었습니다");

    // Removes what an interrupted copy to target left: entries whose names start with
    // prefix beside target and, when target is a folder, anywhere inside it; nothing
    // is followed through a link. False when the receiving folder cannot be opened.
    static bool removeLeftovers(const QString &target, const QByteArray &prefix,
                                const QString &receivingRoot = QString());

private:
    struct Destination;
    struct Staged;
    class Failure;

    CopyOutcome copyFile(const QByteArray &source, const Destination &to);
    // The folder of target below root, opened by descriptor.
    static Destination destinationOf(const QByteArray &root, const QByteArray &target);
    CopyOutcome copyFolder(const QByteArray &source, const Destination &to);
    void newFolder(const QByteArray &source, const Destination &to,
                   const std::vector<FileCopierEntry> &entries);
    void mergeFolder(const QByteArray &source, const Destination &to, filehub::UniqueFd target,
                     const std::vector<FileCopierEntry> &entries);
    // Writes source into a new temporary file in dir; returns its name.
    QByteArray stage(int sourceFd, const struct stat &source, int dir, bool flushAsWritten);
    // Copies the source's size as fstat gave it; fails when the source changed.
    void pump(int sourceFd, int targetFd, const struct stat &source, bool flushAsWritten);
    // Opens name in dir for its read-back; readBack() reads it from the device and
    // fails unless it has the digest expected.
    struct ReadBack;
    // tellWhenRead: the control hears beforeReadBack() when its reading starts, not
    // when it is opened ahead.
    ReadBack openReadBack(int dir, const QByteArray &name, const ContentDigest::Value &expected,
                          const QByteArray &shownPath, bool tellWhenRead = false);
    void readBack(ReadBack file);
    void step(qint64 bytes);
    // Fails the copy when the source's or the target's device has gone.
    void checkDevices() const;
    // An I/O error, told as the device's removal when the device of either
    // descriptor is no longer there.
    static Failure ioFailure(const char *what, int error, int sourceFd, int targetFd);
    void fileDone();
    void enter(CopyPhase phase);
    QByteArray temporaryName();

    CopyControl *m_control = nullptr;
    CopyCounters *m_counters = nullptr;
    qsizetype m_blockSize;
    std::unique_ptr<char[]> m_buffer;   // one buffer for the worker's whole life
    std::unique_ptr<ProgressSteps> m_progress;
    ContentDigest m_digest;             // of the file being copied, when verifying
    bool m_verify = false;
    QByteArray m_tag;
    QByteArray m_source;   // the copy's paths, as given
    QByteArray m_target;
    qint64 m_done = 0;
    qint64 m_total = 0;
};

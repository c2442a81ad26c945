// Copies one file, or one folder with everything in it, so that no file is ever
// lost or half-written: each file is written under a temporary name in its target
// folder, flushed to the device and only then renamed into place. On failure or
// cancellation the temporary files go and existing targets stay untouched.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class ProgressSteps;
struct FileCopierEntry;

// How a copy talks to its owner between blocks.
class CopyControl
{
public:
    virtual ~CopyControl() = default;
    // Blocks while the owner pauses; false when the copy is to stop.
    virtual bool proceed() = 0;
    // One percentage of the whole transfer (see ProgressSteps).
    virtual void progress(int percent) = 0;
    // Bytes of the whole transfer written so far, after every block; must be cheap.
    virtual void copied(qint64 done, qint64 total) { Q_UNUSED(done) Q_UNUSED(total) }
};

struct CopyOutcome
{
    enum Status { Finished, Failed, Cancelled };
    Status status = Failed;
    QString reason;   // short text for the transfer list when Failed
};

class FileCopier
{
public:
    static constexpr qsizetype kDefaultBlock = 4 * 1024 * 1024;

    explicit FileCopier(qsizetype blockSize = kDefaultBlock);
    ~FileCopier();

    // Copies source (a file or a folder) to target, the full path it is to have.
    CopyOutcome copy(const QString &source, const QString &target, CopyControl &control);

private:
    struct Staged;
    class Failure;

    CopyOutcome copyFile(const QByteArray &source, const QByteArray &target);
    CopyOutcome copyFolder(const QByteArray &source, const QByteArray &target);
    void newFolder(const QByteArray &source, const QByteArray &target,
                   const std::vector<FileCopierEntry> &entries);
    void mergeFolder(const QByteArray &source, const QByteArray &target,
                     const std::vector<FileCopierEntry> &entries);
    // Writes source into a new temporary file beside target; returns its name.
    QByteArray stage(int sourceFd, qint64 size, const QByteArray &target, bool flushAsWritten);
    void pump(int sourceFd, int targetFd, qint64 size, bool flushAsWritten);
    void step(qint64 bytes);

    CopyControl *m_control = nullptr;
    qsizetype m_blockSize;
    std::unique_ptr<char[]> m_buffer;   // one buffer for the worker's whole life
    std::unique_ptr<ProgressSteps> m_progress;
    qint64 m_done = 0;
    qint64 m_total = 0;
};

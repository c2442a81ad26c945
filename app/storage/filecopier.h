// Copies one file, or one folder with everything in it, so that no file is ever
// lost or half-written: each file is written under a temporary name in its target
// folder, flushed to the device and only then renamed into place. On failure or
// cancellation the temporary files go and existing targets stay untouched.
//
// The receiving folder is opened one name at a time from the receiving device's
// mount folder without following links (folderwalk.h), and everything is written
// relative to those descriptors: a link on the receiving device fails the copy
// ("target is a link") before anything is written.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class ProgressSteps;
class UniqueFd;
struct stat;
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
    // receivingRoot is the receiving device's mount folder, which target must lie
    // below by name; empty: the mount folder that holds target.
    CopyOutcome copy(const QString &source, const QString &target, CopyControl &control,
                     const QString &receivingRoot = QString());

private:
    struct Destination;
    struct Staged;
    class Failure;

    CopyOutcome copyFile(const QByteArray &source, const Destination &to);
    CopyOutcome copyFolder(const QByteArray &source, const Destination &to);
    void newFolder(const QByteArray &source, const Destination &to,
                   const std::vector<FileCopierEntry> &entries);
    void mergeFolder(const QByteArray &source, UniqueFd target,
                     const std::vector<FileCopierEntry> &entries);
    // Writes source into a new temporary file in dir; returns its name.
    QByteArray stage(int sourceFd, const struct stat &source, int dir, bool flushAsWritten);
    // Copies the source's size as fstat gave it; fails when the source changed.
    void pump(int sourceFd, int targetFd, const struct stat &source, bool flushAsWritten);
    void step(qint64 bytes);
    QByteArray temporaryName();

    CopyControl *m_control = nullptr;
    qsizetype m_blockSize;
    std::unique_ptr<char[]> m_buffer;   // one buffer for the worker's whole life
    std::unique_ptr<ProgressSteps> m_progress;
    qint64 m_done = 0;
    qint64 m_total = 0;
};

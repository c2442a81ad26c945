#include "filecopier.h"

#include "progresssteps.h"
#include "storagelog.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

struct FileCopierEntry
{
    QByteArray relative;   // path below the folder, starting with "/"
    bool folder = false;
    qint64 size = 0;
};

namespace {

template <typename F>
auto retryEintr(F call)
{
    decltype(call()) r;
    do {
        r = call();
    } while (r == -1 && errno == EINTR);
    return r;
}

class UniqueFd
{
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        reset();
        m_fd = other.m_fd;
        other.m_fd = -1;
        return *this;
    }
    ~UniqueFd() { reset(); }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Closes and reports the error close() found (delayed write errors show here).
    int closeChecked()
    {
        const int r = ::close(m_fd);
        m_fd = -1;
        return r;
    }

private:
    int m_fd;
};

QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray canonical(const QByteArray &path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.constData(), resolved) ? QByteArray(resolved) : QByteArray();
}

} // namespace

// A failure inside a copy; caught in copy(), where it becomes the outcome.
class FileCopier::Failure
{
public:
    Failure(const char *what, int error = 0) : status(CopyOutcome::Failed)
    {
        switch (error) {
        case ENOSPC:
        case EDQUOT:
            reason = QStringLiteral("no space left");
            break;
        case EROFS:
            reason = QStringLiteral("device is read-only");
            break;
        case EACCES:
        case EPERM:
            reason = QStringLiteral("permission denied");
            break;
        default:
            reason = QString::fromLatin1(what);
        }
        if (error)
            qCWarning(lcCopy).noquote() << what << ":" << std::strerror(error);
        else
            qCWarning(lcCopy).noquote() << what;
    }
    static Failure cancelled()
    {
        Failure f("cancelled");
        f.status = CopyOutcome::Cancelled;
        return f;
    }
    CopyOutcome::Status status;
    QString reason;
};

// A temporary file that is removed unless it was renamed into place.
struct FileCopier::Staged
{
    QByteArray temp;
    QByteArray target;
    Staged(QByteArray t, QByteArray final) : temp(std::move(t)), target(std::move(final)) {}
    Staged(Staged &&other) noexcept : temp(std::move(other.temp)), target(std::move(other.target))
    {
        other.temp.clear();
    }
    Staged &operator=(Staged &&) = delete;
    ~Staged()
    {
        if (!temp.isEmpty())
            ::unlink(temp.constData());
    }
    void commit()
    {
        if (::rename(temp.constData(), target.constData()) != 0)
            throw Failure("cannot write target", errno);
        temp.clear();
    }
};

namespace {

// Folders and regular files below dir, each folder before its contents, in name
// order. Links and special files (a FIFO would block the worker) are left out.
// Returns 0 or the error that stopped the walk.
int collect(const QByteArray &root, const QByteArray &relative, std::vector<FileCopierEntry> &entries)
{
    const QByteArray dirPath = root + relative;
    DIR *dir = ::opendir(dirPath.constData());
    if (!dir)
        return errno;
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const QByteArray &name : std::as_const(names)) {
        const QByteArray path = relative + '/' + name;
        struct stat st;
        if (::lstat((root + path).constData(), &st) != 0)
            return errno;
        if (S_ISDIR(st.st_mode)) {
            entries.push_back({path, true, 0});
            if (const int error = collect(root, path, entries))
                return error;
        } else if (S_ISREG(st.st_mode)) {
            entries.push_back({path, false, qint64(st.st_size)});
        } else {
            qCInfo(lcCopy).noquote() << "skipping" << QFile::decodeName(root + path)
                                     << "(not a regular file or folder)";
        }
    }
    return 0;
}

// Why target cannot receive source, or nullptr: it must not be the source itself
// nor something of the other kind (a folder where a file goes, or the reverse).
const char *targetProblem(const QByteArray &target, const struct stat &source)
{
    struct stat st;
    if (::stat(target.constData(), &st) != 0)
        return nullptr;
    if (st.st_dev == source.st_dev && st.st_ino == source.st_ino)
        return "same file";
    if (S_ISDIR(st.st_mode) && !S_ISDIR(source.st_mode))
        return "target is a folder";
    return nullptr;
}

} // namespace

FileCopier::FileCopier(qsizetype blockSize)
    : m_blockSize(blockSize)
    , m_buffer(new char[size_t(blockSize)])
{
}

FileCopier::~FileCopier() = default;

CopyOutcome FileCopier::copy(const QString &source, const QString &target, CopyControl &control)
{
    m_control = &control;
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    m_done = 0;
    m_total = 0;
    try {
        struct stat st;
        if (::stat(from.constData(), &st) != 0)
            throw Failure("cannot open source", errno);
        if (S_ISDIR(st.st_mode))
            return copyFolder(from, to);
        if (!S_ISREG(st.st_mode))
            throw Failure("not a file");
        return copyFile(from, to);
    } catch (const Failure &failure) {
        return {failure.status, failure.reason};
    }
}

CopyOutcome FileCopier::copyFile(const QByteArray &source, const QByteArray &target)
{
    UniqueFd in(retryEintr([&] { return ::open(source.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY); }));
    if (!in.valid())
        throw Failure("cannot open source", errno);
    struct stat st;
    if (::fstat(in.get(), &st) != 0)
        throw Failure("cannot open source", errno);
    if (!S_ISREG(st.st_mode))
        throw Failure("not a file");
    if (const char *problem = targetProblem(target, st))
        throw Failure(problem);
    m_total = st.st_size;
    m_progress = std::make_unique<ProgressSteps>(m_total);
    qCDebug(lcCopy).noquote() << "number:" << m_total;

    Staged staged(stage(in.get(), m_total, target, true), target);
    staged.commit();
    // Make the rename itself durable.
    UniqueFd dir(::open(parentOf(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid() && ::fsync(dir.get()) != 0 && errno != EINVAL)
        qCWarning(lcCopy) << "cannot flush folder:" << std::strerror(errno);
    for (int p : m_progress->advance(m_total))
        m_control->progress(p);
    return {CopyOutcome::Finished, {}};
}

CopyOutcome FileCopier::copyFolder(const QByteArray &source, const QByteArray &target)
{
    const QByteArray from = canonical(source);
    const QByteArray intoDir = canonical(parentOf(target));
    if (from.isEmpty() || intoDir.isEmpty())
        throw Failure("cannot open folder", errno);
    const QByteArray into = (intoDir == "/" ? QByteArray() : intoDir) + '/' + nameOf(target);
    if (into == from || into.startsWith(from + '/') || from == "/")
        throw Failure("folder into itself");

    std::vector<FileCopierEntry> entries;
    if (const int error = collect(source, QByteArray(), entries))
        throw Failure("cannot read source", error);
    m_total = 0;
    for (const FileCopierEntry &entry : entries)
        m_total += entry.size;
    m_progress = std::make_unique<ProgressSteps>(m_total);
    qCDebug(lcCopy).noquote() << "number:" << m_total << "in" << entries.size() << "entries";

    struct stat st;
    if (::lstat(target.constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            throw Failure("target is a file");
        mergeFolder(source, target, entries);
    } else {
        newFolder(source, target, entries);
    }
    for (int p : m_progress->advance(m_total))
        m_control->progress(p);
    return {CopyOutcome::Finished, {}};
}

namespace {

// The next hidden name of this process in dir for a file or folder being written.
QByteArray temporaryName(const QByteArray &dir)
{
    static std::atomic_uint counter{0};
    return dir + "/.filehub-" + QByteArray::number(::getpid()) + '-' + QByteArray::number(counter++);
}

// An entry found by collect(); a link put in its place since is not followed.
int openSourceEntry(const QByteArray &path)
{
    return retryEintr([&] { return ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW); });
}

} // namespace

// A folder that does not exist yet is written whole under a hidden name and renamed
// into place once everything in it is on the device: it appears complete or not at all.
void FileCopier::newFolder(const QByteArray &source, const QByteArray &target,
                           const std::vector<FileCopierEntry> &entries)
{
    QByteArray root;
    for (int attempt = 0; attempt < 100; ++attempt) {
        root = temporaryName(parentOf(target));
        if (::mkdir(root.constData(), 0755) == 0)
            break;
        if (errno != EEXIST)
            throw Failure("cannot create folder", errno);
        root.clear();
    }
    if (root.isEmpty())
        throw Failure("cannot create folder", EEXIST);
    std::vector<std::pair<QByteArray, bool>> made{{root, true}};   // removed again on failure
    try {
        for (const FileCopierEntry &entry : entries) {
            const QByteArray to = root + entry.relative;
            if (entry.folder) {
                if (::mkdir(to.constData(), 0755) != 0)
                    throw Failure("cannot create folder", errno);
                made.emplace_back(to, true);
                continue;
            }
            struct stat st;
            UniqueFd in(openSourceEntry(source + entry.relative));
            if (!in.valid())
                throw Failure("cannot open source", errno);
            if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
                throw Failure("not a file");
            UniqueFd out(retryEintr([&] {
                return ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
            }));
            if (!out.valid())
                throw Failure("cannot create target", errno);
            made.emplace_back(to, false);
            if (st.st_size >= m_blockSize)
                ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
            pump(in.get(), out.get(), st.st_size, false);
            if (out.closeChecked() != 0)
                throw Failure("write error", errno);
        }
        UniqueFd dir(::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir.valid() || ::syncfs(dir.get()) != 0)
            throw Failure("write error", errno);
        if (::rename(root.constData(), target.constData()) != 0)
            throw Failure(errno == ENOTEMPTY || errno == EEXIST ? "target is a folder"
                                                                : "cannot write target",
                          errno == ENOTEMPTY || errno == EEXIST ? 0 : errno);
        made.clear();
        UniqueFd parent(::open(parentOf(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (parent.valid() && ::fsync(parent.get()) != 0 && errno != EINVAL)
            qCWarning(lcCopy) << "cannot flush folder:" << std::strerror(errno);
    } catch (...) {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            it->second ? ::rmdir(it->first.constData()) : ::unlink(it->first.constData());
        throw;
    }
}

// Into an existing folder: each file replaces its namesake whole, nothing else goes.
void FileCopier::mergeFolder(const QByteArray &source, const QByteArray &target,
                             const std::vector<FileCopierEntry> &entries)
{
    std::vector<QByteArray> created;   // folders this copy made, removed again on failure
    QSet<QByteArray> createdSet;
    std::vector<Staged> staged;
    auto makeFolder = [&](const QByteArray &path) {
        if (::mkdir(path.constData(), 0755) == 0) {
            created.push_back(path);
            createdSet.insert(path);
            return;
        }
        const int error = errno;
        struct stat st;
        if (error != EEXIST || ::lstat(path.constData(), &st) != 0)
            throw Failure("cannot create folder", error);
        // A link in the stick's folder could point anywhere: never write through it.
        if (S_ISLNK(st.st_mode))
            throw Failure("target is a link");
        if (!S_ISDIR(st.st_mode))
            throw Failure("target is a file");
    };
    try {
        for (const FileCopierEntry &entry : entries) {
            const QByteArray to = target + entry.relative;
            if (entry.folder) {
                makeFolder(to);
                continue;
            }
            struct stat st;
            UniqueFd in(openSourceEntry(source + entry.relative));
            if (!in.valid())
                throw Failure("cannot open source", errno);
            if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
                throw Failure("not a file");
            // Nothing can stand in the way inside a folder this copy made.
            const bool fresh = createdSet.contains(parentOf(to));
            if (const char *problem = fresh ? nullptr : targetProblem(to, st))
                throw Failure(problem);
            staged.emplace_back(stage(in.get(), st.st_size, to, false), to);
        }
        // One flush of the receiving device for all files, then the renames, then
        // one more for the renames.
        UniqueFd root(::open(target.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!root.valid() || ::syncfs(root.get()) != 0)
            throw Failure("write error", errno);
        for (Staged &file : staged)
            file.commit();
        if (::syncfs(root.get()) != 0)
            throw Failure("write error", errno);
    } catch (...) {
        staged.clear();
        for (auto dir = created.rbegin(); dir != created.rend(); ++dir)
            ::rmdir(dir->constData());
        throw;
    }
}

QByteArray FileCopier::stage(int sourceFd, qint64 size, const QByteArray &target, bool flushAsWritten)
{
    // A hidden name of our own beside the target, created exclusively with the
    // target's mode; a name left by a crashed copy is skipped.
    QByteArray temp;
    UniqueFd out;
    for (int attempt = 0; attempt < 100 && !out.valid(); ++attempt) {
        temp = temporaryName(parentOf(target));
        out = UniqueFd(retryEintr([&] {
            return ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        }));
        if (!out.valid() && errno != EEXIST)
            break;
    }
    if (!out.valid())
        throw Failure("cannot create target", errno);
    Staged guard(temp, target);
    if (size >= m_blockSize)
        ::posix_fadvise(sourceFd, 0, 0, POSIX_FADV_SEQUENTIAL);
    pump(sourceFd, out.get(), size, flushAsWritten);
    if (flushAsWritten && ::fsync(out.get()) != 0)
        throw Failure("write error", errno);
    if (out.closeChecked() != 0)
        throw Failure("write error", errno);
    guard.temp.clear();
    return temp;
}

void FileCopier::pump(int sourceFd, int targetFd, qint64 size, bool flushAsWritten)
{
    bool kernelCopy = true;
    off_t offset = 0;
    off_t previousOffset = -1;
    qsizetype previousLength = 0;
    for (;;) {
        if (!m_control->proceed())
            throw Failure::cancelled();
        ssize_t n;
        if (kernelCopy) {
            n = ::copy_file_range(sourceFd, nullptr, targetFd, nullptr, size_t(m_blockSize), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && offset == 0
                && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP
                    || errno == EBADF || errno == EPERM)) {
                kernelCopy = false;   // across devices or file systems: plain reads
                continue;
            }
            if (n < 0)
                throw Failure(errno == EIO ? "read error" : "write error", errno);
        } else {
            n = retryEintr([&] { return ::read(sourceFd, m_buffer.get(), size_t(m_blockSize)); });
            if (n < 0)
                throw Failure("read error", errno);
            for (ssize_t written = 0; written < n;) {
                const ssize_t w = retryEintr([&] {
                    return ::write(targetFd, m_buffer.get() + written, size_t(n - written));
                });
                if (w <= 0)
                    throw Failure("write error", w < 0 ? errno : ENOSPC);
                written += w;
            }
        }
        if (n == 0)
            break;
        if (flushAsWritten) {
            // Keep the device busy and the progress honest: start writing this
            // block back now and wait for the one before it.
            ::sync_file_range(targetFd, offset, n, SYNC_FILE_RANGE_WRITE);
            if (previousOffset >= 0) {
                ::sync_file_range(targetFd, previousOffset, previousLength,
                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE
                                          | SYNC_FILE_RANGE_WAIT_AFTER);
                ::posix_fadvise(targetFd, previousOffset, previousLength, POSIX_FADV_DONTNEED);
            }
            previousOffset = offset;
            previousLength = n;
        }
        offset += n;
        step(n);
        // A small file read whole needs no extra read to meet its end.
        if (offset == size && size < m_blockSize)
            break;
    }
}

void FileCopier::step(qint64 bytes)
{
    m_done += bytes;
    m_control->copied(m_done, m_total);
    // The last percentage waits until the data is on the device.
    for (int p : m_progress->advance(qMin(m_done, m_total - 1)))
        m_control->progress(p);
}

#include "filecopier.h"

#include "copyprogress.h"
#include "folderwalk.h"
#include "progresssteps.h"
#include "storagelog.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

struct FileCopierEntry
{
    QByteArray relative;   // path below the folder, starting with "/"
    bool folder = false;
    struct stat found = {};   // as collected: the version the copy counts with
};

namespace {

// The reasons a copy fails with: the word logged, and the text the row keeps and
// shows (Korean, translated where it is shown: TransferTexts::reason).
struct ReasonText
{
    const char *logged;
    const char *shown;
};

constexpr ReasonText kReasons[] = {
    {"cancelled", QT_TRANSLATE_NOOP("TransferReasons", "취소되었습니다")},
    {"cannot create folder", QT_TRANSLATE_NOOP("TransferReasons", "폴더를 만들 수 없습니다")},
    {"cannot create target", QT_TRANSLATE_NOOP("TransferReasons", "받는 곳에 만들 수 없습니다")},
    {"cannot open folder", QT_TRANSLATE_NOOP("TransferReasons", "폴더를 열 수 없습니다")},
    {"cannot open source", QT_TRANSLATE_NOOP("TransferReasons", "보내는 곳을 열 수 없습니다")},
    {"cannot read source", QT_TRANSLATE_NOOP("TransferReasons", "보내는 곳을 읽을 수 없습니다")},
    {"cannot write target", QT_TRANSLATE_NOOP("TransferReasons", "받는 곳에 쓸 수 없습니다")},
    {"device removed", QT_TRANSLATE_NOOP("TransferReasons", "장치가 제거되었습니다")},
    {"folder into itself", QT_TRANSLATE_NOOP("TransferReasons", "폴더를 그 안으로 복사할 수 없습니다")},
    {"no space left", QT_TRANSLATE_NOOP("TransferReasons", "저장 공간이 부족합니다")},
    {"device is read-only", QT_TRANSLATE_NOOP("TransferReasons", "장치가 읽기 전용입니다")},
    {"not a file", QT_TRANSLATE_NOOP("TransferReasons", "일반 파일이 아닙니다")},
    {"permission denied", QT_TRANSLATE_NOOP("TransferReasons", "권한이 없습니다")},
    {"read error", QT_TRANSLATE_NOOP("TransferReasons", "읽기 오류")},
    {"same file", QT_TRANSLATE_NOOP("TransferReasons", "같은 파일입니다")},
    {"source changed during copy", QT_TRANSLATE_NOOP("TransferReasons", "복사 중에 보내는 파일이 바뀌었습니다")},
    {"source is a link", QT_TRANSLATE_NOOP("TransferReasons", "보내는 곳이 링크입니다")},
    {"target is a file", QT_TRANSLATE_NOOP("TransferReasons", "받는 곳에 같은 이름의 파일이 있습니다")},
    {"target is a folder", QT_TRANSLATE_NOOP("TransferReasons", "받는 곳에 같은 이름의 폴더가 있습니다")},
    {"target is a link", QT_TRANSLATE_NOOP("TransferReasons", "받는 곳이 링크입니다")},
    {"target is outside the device", QT_TRANSLATE_NOOP("TransferReasons", "받는 곳이 장치 밖에 있습니다")},
    {"verify failed: content differs", QT_TRANSLATE_NOOP("TransferReasons", "확인 실패: 내용이 다릅니다")},
    {"write error", QT_TRANSLATE_NOOP("TransferReasons", "쓰기 오류")},
};

QString shownReason(const char *logged)
{
    for (const ReasonText &reason : kReasons) {
        if (std::strcmp(reason.logged, logged) == 0)
            return QString::fromUtf8(reason.shown);
    }
    Q_ASSERT_X(false, "FileCopier", logged);   // every reason has its text above
    return QString::fromLatin1(logged);
}

} // namespace

// A failure inside a copy; caught in copy(), where it becomes the outcome. The log
// keeps the English word and the error; the outcome carries the shown text.
class FileCopier::Failure
{
public:
    Failure(const char *what, int error = 0) : status(CopyOutcome::Failed)
    {
        switch (error) {
        case ENOSPC:
        case EDQUOT:
            reason = shownReason("no space left");
            break;
        case EROFS:
            reason = shownReason("device is read-only");
            break;
        case EACCES:
        case EPERM:
            reason = shownReason("permission denied");
            break;
        default:
            reason = shownReason(what);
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

// Where a copy goes: its folder, opened below the receiving device's mount folder,
// and the name it is to have there.
struct FileCopier::Destination
{
    std::shared_ptr<UniqueFd> dir;
    QByteArray name;
    QByteArray path;   // by name, for messages and the read-back seam
};

// A temporary file that is removed unless it was renamed into place.
struct FileCopier::Staged
{
    std::shared_ptr<UniqueFd> dir;
    QByteArray temp;
    QByteArray name;
    QByteArray folderPath;           // dir by name
    ContentDigest::Value digest;     // of the source as it was read, when verifying
    Staged(std::shared_ptr<UniqueFd> folder, QByteArray t, QByteArray final, QByteArray shown = {},
           ContentDigest::Value sum = {})
        : dir(std::move(folder)), temp(std::move(t)), name(std::move(final))
        , folderPath(std::move(shown)), digest(sum)
    {
    }
    Staged(Staged &&other) noexcept
        : dir(std::move(other.dir)), temp(std::move(other.temp)), name(std::move(other.name))
        , folderPath(std::move(other.folderPath)), digest(other.digest)
    {
        other.temp.clear();
    }
    Staged &operator=(Staged &&) = delete;
    ~Staged()
    {
        if (!temp.isEmpty())
            ::unlinkat(dir->get(), temp.constData(), 0);
    }
    void commit()
    {
        if (::renameat(dir->get(), temp.constData(), dir->get(), name.constData()) != 0)
            throw Failure("cannot write target", errno);
        temp.clear();
    }
};

// A copied file opened for its read-back, its cached pages dropped and its first
// part asked for ahead of need.
struct FileCopier::ReadBack
{
    UniqueFd fd;
    ContentDigest::Value expected;
    QByteArray shownPath;
    bool tellWhenRead = false;
};

namespace {

// Folders and regular files below dir, each folder before its contents, in name
// order. Links and special files (a FIFO would block the worker) are left out.
// Returns 0 or the error that stopped the walk.
int collect(const QByteArray &root, const QByteArray &relative, std::vector<FileCopierEntry> &entries)
{
    const QByteArray dirPath = root + relative;
    QList<QByteArray> names;
    if (!sortedNamesIn(dirPath, names))
        return errno;
    for (const QByteArray &name : std::as_const(names)) {
        const QByteArray path = relative + '/' + name;
        struct stat st;
        if (::lstat((root + path).constData(), &st) != 0)
            return errno;
        if (S_ISDIR(st.st_mode)) {
            entries.push_back({path, true, st});
            if (const int error = collect(root, path, entries))
                return error;
        } else if (S_ISREG(st.st_mode)) {
            entries.push_back({path, false, st});
        } else {
            qCInfo(lcCopy).noquote() << "skipping" << QFile::decodeName(root + path)
                                     << "(not a regular file or folder)";
        }
    }
    return 0;
}

// Why name in dir cannot receive source, or nullptr: it must not be a link (it
// could lead anywhere), nor the source itself, nor something of the other kind.
const char *targetProblem(int dir, const QByteArray &name, const struct stat &source)
{
    struct stat st;
    if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return nullptr;
    if (S_ISLNK(st.st_mode))
        return "target is a link";
    if (st.st_dev == source.st_dev && st.st_ino == source.st_ino)
        return S_ISDIR(source.st_mode) ? "folder into itself" : "same file";
    if (S_ISDIR(st.st_mode) && !S_ISDIR(source.st_mode))
        return "target is a folder";
    if (!S_ISDIR(st.st_mode) && S_ISDIR(source.st_mode))
        return "target is a file";
    return nullptr;
}

// True when the folder dir or one above it, up to "/", is the folder source.
bool insideOf(int dir, const struct stat &source)
{
    UniqueFd current(::dup(dir));
    for (int depth = 0; current.valid() && depth < 4096; ++depth) {
        struct stat st;
        if (::fstat(current.get(), &st) != 0)
            return false;
        if (st.st_dev == source.st_dev && st.st_ino == source.st_ino)
            return true;
        UniqueFd up(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat above;
        if (!up.valid() || ::fstat(up.get(), &above) != 0)
            return false;
        if (above.st_dev == st.st_dev && above.st_ino == st.st_ino)
            return false;   // "/" is its own parent
        current = std::move(up);
    }
    return false;
}

// A source file opened for reading, or why it cannot be read.
struct OpenedSource
{
    UniqueFd fd;
    const char *problem = nullptr;
    int error = 0;
};

// Opens a source file for reading; st receives what it is. A link is never
// followed, and opening does not wait: a FIFO or device put in a file's place
// would otherwise block the worker in open() where no cancel reaches it. Only a
// regular file is read, in blocking mode again.
OpenedSource openSource(const QByteArray &path, struct stat &st)
{
    OpenedSource out;
    out.fd = UniqueFd(retryEintr([&] {
        return ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    }));
    if (!out.fd.valid()) {
        out.error = errno;
        out.problem = out.error == ELOOP ? "source is a link" : "cannot open source";
        if (out.error == ELOOP)
            out.error = 0;
        return out;
    }
    if (::fstat(out.fd.get(), &st) != 0) {
        out.error = errno;
        out.problem = "cannot open source";
    } else if (!S_ISREG(st.st_mode)) {
        out.problem = "not a file";
    } else {
        const int flags = ::fcntl(out.fd.get(), F_GETFL);
        if (flags < 0 || ::fcntl(out.fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
            out.error = errno;
            out.problem = "cannot open source";
        }
    }
    if (out.problem)
        out.fd = UniqueFd();
    return out;
}

void flushFolder(int dir)
{
    if (::fsync(dir) != 0 && errno != EINVAL)
        qCWarning(lcCopy) << "cannot flush folder:" << std::strerror(errno);
}

// Size and modification time tell versions of a file apart.
bool sameVersion(const struct stat &a, const struct stat &b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec
            && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Staged files keep their folders open until they are renamed; a merge renames
// what it has staged once this many folders are held, to stay clear of the
// process's descriptor limit.
constexpr size_t kMaxHeldFolders = 200;

// Verification reads a block in pieces that stay in the processor's cache from the
// read to the digest.
constexpr size_t kDigestPiece = 256 * 1024;

// The read-back of a folder keeps this many files open ahead and asks the device for
// the start of each at once: small files then do not wait for one another.
constexpr size_t kReadAheadFiles = 64;
constexpr off_t kReadAheadBytes = 1024 * 1024;
// A file's read-back asks for this many blocks ahead of the one it reads.
constexpr off_t kReadBackAheadBlocks = 4;

} // namespace

namespace {

// Mount folders whose device went away, as the window learnt it from the scan.
std::mutex g_goneMutex;
QList<QByteArray> g_goneMounts;

bool below(const QByteArray &path, const QByteArray &dir)
{
    return path == dir || (path.startsWith(dir) && (dir.endsWith('/') || path.at(dir.size()) == '/'));
}

// The block device holding fd is no longer in the system (a stick pulled out).
// File systems without a block device (tmpfs, FUSE) say nothing here.
bool blockDeviceGone(int fd)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || major(st.st_dev) == 0)
        return false;
    const QByteArray node = "/sys/dev/block/" + QByteArray::number(major(st.st_dev)) + ':'
            + QByteArray::number(minor(st.st_dev));
    return ::access(node.constData(), F_OK) != 0 && errno == ENOENT;
}

} // namespace

void FileCopier::deviceRemoved(const QString &mountDir)
{
    const QByteArray dir = cleanPath(QFile::encodeName(mountDir));
    std::lock_guard lock(g_goneMutex);
    if (!dir.isEmpty() && !g_goneMounts.contains(dir))
        g_goneMounts.append(dir);
}

void FileCopier::deviceBack(const QString &mountDir)
{
    const QByteArray dir = cleanPath(QFile::encodeName(mountDir));
    std::lock_guard lock(g_goneMutex);
    g_goneMounts.removeAll(dir);
}

void FileCopier::checkDevices() const
{
    std::lock_guard lock(g_goneMutex);
    for (const QByteArray &dir : std::as_const(g_goneMounts)) {
        if (below(m_source, dir) || below(m_target, dir)) {
            throw Failure("device removed");
        }
    }
}

FileCopier::Failure FileCopier::ioFailure(const char *what, int error, int sourceFd, int targetFd)
{
    if ((error == EIO || error == ENODEV || error == ENXIO) && (blockDeviceGone(sourceFd) || blockDeviceGone(targetFd))) {
        return Failure("device removed", error);
    }
    return Failure(what, error);
}

FileCopier::FileCopier(qsizetype blockSize)
    : m_blockSize(blockSize)
    , m_buffer(new char[size_t(blockSize)])
{
}

FileCopier::~FileCopier() = default;

CopyOutcome FileCopier::copy(const QString &source, const QString &target, CopyControl &control,
                             const QString &receivingRoot)
{
    m_control = &control;
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = cleanPath(QFile::encodeName(target));
    m_source = cleanPath(from);
    m_target = to;
    m_done = 0;
    m_total = 0;
    enter(CopyPhase::Copying);
    try {
        struct stat st;
        if (::lstat(from.constData(), &st) != 0)
            throw Failure("cannot open source", errno);
        if (S_ISLNK(st.st_mode))
            throw Failure("source is a link");
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
            throw Failure("not a file");

        const QByteArray root = receivingRoot.isEmpty() ? mountFolderOf(parentOf(to))
                                                        : cleanPath(QFile::encodeName(receivingRoot));
        const Destination destination = destinationOf(root, to);
        CopyOutcome outcome = S_ISDIR(st.st_mode) ? copyFolder(from, destination)
                                                  : copyFile(from, destination);
        outcome.verified = m_verify;
        return outcome;
    } catch (const Failure &failure) {
        return {failure.status, failure.reason};
    }
}

FileCopier::Destination FileCopier::destinationOf(const QByteArray &root, const QByteArray &to)
{
    Destination destination;
    destination.name = nameOf(to);
    destination.path = to;
    if (to == "/" || destination.name.isEmpty() || destination.name == "..")
        throw Failure("cannot create target");
    OpenedFolder folder = openFolderBelow(root, parentOf(to));
    switch (folder.problem) {
    case OpenedFolder::None:
        break;
    case OpenedFolder::Link:
        throw Failure("target is a link");
    case OpenedFolder::Outside:
        throw Failure("target is outside the device");
    case OpenedFolder::Missing:
    case OpenedFolder::Other:
        throw Failure("cannot create target", folder.error);
    }
    destination.dir = std::make_shared<UniqueFd>(std::move(folder.fd));
    return destination;
}

std::vector<FileCopyResult> FileCopier::copyFiles(const std::vector<FileCopyItem> &items, CopyControl &control,
                                                  const QString &receivingRoot, const Settled &settled)
{
    m_control = &control;
    m_done = 0;
    m_total = 0;
    std::vector<FileCopyResult> results(items.size());
    std::vector<std::optional<Staged>> staged(items.size());
    std::vector<QByteArray> targets(items.size());
    const QByteArray root = cleanPath(QFile::encodeName(receivingRoot));
    // Stops the whole batch: a cancellation, or a stick that went away.
    auto endsBatch = [](const Failure &failure) {
        return failure.status == CopyOutcome::Cancelled || failure.reason == kDeviceRemoved;
    };
    // Items whose result is final, told in order from the first not yet told.
    std::vector<bool> final(items.size(), false);
    size_t told = 0;
    auto settle = [&](size_t i) {
        final[i] = true;
        for (; told < items.size() && final[told]; ++told) {
            if (settled)
                settled(told, results[told]);
        }
    };
    auto fail = [&](size_t i, const Failure &failure) {
        results[i].outcome = {failure.status, failure.reason, false};
        staged[i].reset();
        settle(i);
    };
    // A file read back (or not verified) goes into place at once.
    auto place = [&](size_t i) {
        try {
            staged[i]->commit();
        } catch (const Failure &failure) {
            fail(i, failure);
            return;
        }
        staged[i].reset();
        results[i].outcome = {CopyOutcome::Finished, {}, m_verify};
        settle(i);
    };
    bool placedAny = false;
    enter(CopyPhase::Copying);
    try {
        // Sizes as listed now, for the progress; each file is copied to the size it
        // has when it is opened.
        for (const FileCopyItem &item : items) {
            struct stat st;
            if (::lstat(QFile::encodeName(item.source).constData(), &st) == 0 && S_ISREG(st.st_mode))
                m_total += st.st_size;
        }
        m_progress = std::make_unique<ProgressSteps>(m_total);
        if (m_counters) {
            m_counters->bytesTotal = m_total;
            m_counters->filesTotal = int(items.size());
        }
        // Files of one folder share its descriptor.
        std::shared_ptr<UniqueFd> lastDir;
        QByteArray lastParent;
        std::shared_ptr<UniqueFd> flushDir;   // a folder on the receiving device
        for (size_t i = 0; i < items.size(); ++i) {
            const QByteArray from = QFile::encodeName(items[i].source);
            targets[i] = cleanPath(QFile::encodeName(items[i].target));
            m_source = cleanPath(from);
            m_target = targets[i];
            try {
                Destination to;
                if (lastDir && parentOf(targets[i]) == lastParent) {
                    to.dir = lastDir;
                    to.name = nameOf(targets[i]);
                    to.path = targets[i];
                    if (to.name.isEmpty() || to.name == "..")
                        throw Failure("cannot create target");
                } else {
                    to = destinationOf(root, targets[i]);
                    lastDir = to.dir;
                    lastParent = parentOf(targets[i]);
                }
                struct stat st;
                OpenedSource opened = openSource(from, st);
                if (opened.problem)
                    throw Failure(opened.problem, opened.error);
                if (const char *problem = targetProblem(to.dir->get(), to.name, st))
                    throw Failure(problem);
                QByteArray temp = stage(opened.fd.get(), st, to.dir->get(), false);
                staged[i].emplace(to.dir, std::move(temp), to.name, parentOf(to.path),
                                  m_verify ? m_digest.value() : ContentDigest::Value{});
                flushDir = to.dir;
                if (!m_verify)
                    fileDone();
            } catch (const Failure &failure) {
                if (endsBatch(failure))
                    throw;
                fail(i, failure);
            }
        }
        if (flushDir) {
            // One flush of the receiving device for every staged file.
            enter(CopyPhase::Flushing);
            if (::syncfs(flushDir->get()) != 0)
                throw Failure("write error", errno);
        }
        if (m_verify) {
            enter(CopyPhase::Verifying);
            // A few files are opened ahead, so that the device reads the next ones
            // while this one is compared.
            std::deque<std::pair<size_t, ReadBack>> window;
            auto readFront = [&] {
                const size_t i = window.front().first;
                m_source = cleanPath(QFile::encodeName(items[i].source));
                m_target = targets[i];
                ReadBack file = std::move(window.front().second);
                window.pop_front();
                try {
                    readBack(std::move(file));
                } catch (const Failure &failure) {
                    if (endsBatch(failure))
                        throw;
                    fail(i, failure);
                    return;
                }
                results[i].digest = staged[i]->digest;
                place(i);
                placedAny = true;
            };
            for (size_t i = 0; i < items.size(); ++i) {
                if (!staged[i])
                    continue;
                Staged &file = *staged[i];
                try {
                    window.emplace_back(i, openReadBack(file.dir->get(), file.temp, file.digest,
                                                        file.folderPath + '/' + file.temp, true));
                } catch (const Failure &failure) {
                    if (endsBatch(failure))
                        throw;
                    fail(i, failure);
                    continue;
                }
                if (window.size() >= kReadAheadFiles)
                    readFront();
            }
            while (!window.empty())
                readFront();
        }
        for (size_t i = 0; i < items.size(); ++i) {
            if (staged[i]) {
                place(i);
                placedAny = true;
            }
        }
        // The renames themselves made durable, once for all. The contents are on the
        // device already; a rename lost here is a file the next copy writes again.
        if (placedAny && ::syncfs(flushDir->get()) != 0)
            qCWarning(lcCopy) << "cannot flush the renamed files:" << std::strerror(errno);
        for (int p : m_progress->advance(m_total))
            m_control->progress(p);
    } catch (const Failure &failure) {
        // Nothing more of this batch goes into place; the temporary files go.
        for (size_t i = 0; i < items.size(); ++i) {
            if (!final[i])
                fail(i, failure);
        }
    }
    return results;
}

CopyOutcome FileCopier::copyFile(const QByteArray &source, const Destination &to)
{
    struct stat st;
    OpenedSource opened = openSource(source, st);
    if (opened.problem)
        throw Failure(opened.problem, opened.error);
    UniqueFd in = std::move(opened.fd);
    if (const char *problem = targetProblem(to.dir->get(), to.name, st))
        throw Failure(problem);
    m_total = st.st_size;
    m_progress = std::make_unique<ProgressSteps>(m_total);
    if (m_counters) {
        m_counters->bytesTotal = m_total;
        m_counters->filesTotal = 1;
    }
    qCDebug(lcCopy).noquote() << "number:" << m_total;

    Staged staged(to.dir, stage(in.get(), st, to.dir->get(), true), to.name);
    if (m_verify) {
        enter(CopyPhase::Verifying);
        readBack(openReadBack(to.dir->get(), staged.temp, m_digest.value(), parentOf(to.path) + '/' + staged.temp));
    } else {
        fileDone();
    }
    staged.commit();
    flushFolder(to.dir->get());   // makes the rename itself durable
    for (int p : m_progress->advance(m_total))
        m_control->progress(p);
    return {CopyOutcome::Finished, {}};
}

CopyOutcome FileCopier::copyFolder(const QByteArray &source, const Destination &to)
{
    struct stat sourceStat;
    if (::stat(source.constData(), &sourceStat) != 0)
        throw Failure("cannot open folder", errno);
    if (insideOf(to.dir->get(), sourceStat))
        throw Failure("folder into itself");
    const char *problem = targetProblem(to.dir->get(), to.name, sourceStat);
    if (problem)
        throw Failure(problem);

    std::vector<FileCopierEntry> entries;
    if (const int error = collect(source, QByteArray(), entries))
        throw Failure("cannot read source", error);
    m_total = 0;
    for (const FileCopierEntry &entry : entries)
        m_total += entry.folder ? 0 : qint64(entry.found.st_size);
    m_progress = std::make_unique<ProgressSteps>(m_total);
    if (m_counters) {
        m_counters->bytesTotal = m_total;
        m_counters->filesTotal = int(std::count_if(entries.begin(), entries.end(),
                                                   [](const FileCopierEntry &e) { return !e.folder; }));
    }
    qCDebug(lcCopy).noquote() << "number:" << m_total << "in" << entries.size() << "entries";

    UniqueFd existing(openSubfolder(to.dir->get(), to.name));
    if (existing.valid()) {
        mergeFolder(source, to, std::move(existing), entries);
    } else if (errno == ENOENT) {
        newFolder(source, to, entries);
    } else if (errno == ELOOP || isLinkAt(to.dir->get(), to.name)) {
        throw Failure("target is a link");   // put there since the check above
    } else {
        throw Failure(errno == ENOTDIR ? "target is a file" : "cannot open folder", errno);
    }
    for (int p : m_progress->advance(m_total))
        m_control->progress(p);
    return {CopyOutcome::Finished, {}};
}

// The next hidden name of this process for a file or folder being written.
QByteArray FileCopier::temporaryPrefix(const QByteArray &tag)
{
    return ".filehub-" + tag + '-';
}

QByteArray FileCopier::temporaryName()
{
    static std::atomic_uint counter{0};
    const QByteArray tag = m_tag.isEmpty() ? QByteArray::number(::getpid()) : m_tag;
    return temporaryPrefix(tag) + QByteArray::number(counter++);
}

// A folder that does not exist yet is written whole under a hidden name and renamed
// into place once everything in it is on the device: it appears complete or not at all.
void FileCopier::newFolder(const QByteArray &source, const Destination &to,
                           const std::vector<FileCopierEntry> &entries)
{
    const int parent = to.dir->get();
    QByteArray rootName;
    for (int attempt = 0; attempt < 100; ++attempt) {
        rootName = temporaryName();
        if (::mkdirat(parent, rootName.constData(), 0755) == 0)
            break;
        if (errno != EEXIST)
            throw Failure("cannot create folder", errno);
        rootName.clear();
    }
    if (rootName.isEmpty())
        throw Failure("cannot create folder", EEXIST);
    try {
        auto root = std::make_shared<UniqueFd>(openSubfolder(parent, rootName));
        if (!root->valid())
            throw Failure("cannot create folder", errno);
        FolderStack folders(root);
        std::vector<ContentDigest::Value> digests(m_verify ? entries.size() : 0);
        for (size_t i = 0; i < entries.size(); ++i) {
            const FileCopierEntry &entry = entries[i];
            const int dir = folders.parentFor(entry.relative)->get();
            const QByteArray name = nameOf(entry.relative);
            if (entry.folder) {
                if (::mkdirat(dir, name.constData(), 0755) != 0)
                    throw Failure("cannot create folder", errno);
                UniqueFd made(openSubfolder(dir, name));
                if (!made.valid())
                    throw Failure("cannot create folder", errno);
                folders.push(entry.relative, std::move(made));
                continue;
            }
            struct stat st;
            OpenedSource opened = openSource(source + entry.relative, st);
            if (opened.problem)
                throw Failure(opened.problem, opened.error);
            UniqueFd in = std::move(opened.fd);
            if (!sameVersion(st, entry.found))
                throw Failure("source changed during copy");
            UniqueFd out(retryEintr([&] {
                return ::openat(dir, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
            }));
            if (!out.valid())
                throw Failure("cannot create target", errno);
            if (st.st_size >= m_blockSize)
                ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
            pump(in.get(), out.get(), st, false);
            if (out.closeChecked() != 0)
                throw Failure("write error", errno);
            if (m_verify)
                digests[i] = m_digest.value();
            else
                fileDone();
        }
        enter(CopyPhase::Flushing);
        if (::syncfs(root->get()) != 0)
            throw Failure("write error", errno);
        if (m_verify) {
            enter(CopyPhase::Verifying);
            const QByteArray shownRoot = parentOf(to.path) + '/' + rootName;
            FolderStack again(root);
            // A few files are opened ahead, so that the device reads the next ones
            // while this one is compared.
            std::deque<ReadBack> window;
            for (size_t i = 0; i < entries.size(); ++i) {
                const FileCopierEntry &entry = entries[i];
                const int dir = again.parentFor(entry.relative)->get();
                const QByteArray name = nameOf(entry.relative);
                if (entry.folder) {
                    UniqueFd sub(openSubfolder(dir, name));
                    if (!sub.valid())
                        throw Failure("verify failed: content differs", errno);
                    again.push(entry.relative, std::move(sub));
                    continue;
                }
                window.push_back(openReadBack(dir, name, digests[i], shownRoot + entry.relative));
                if (window.size() >= kReadAheadFiles) {
                    readBack(std::move(window.front()));
                    window.pop_front();
                }
            }
            for (; !window.empty(); window.pop_front())
                readBack(std::move(window.front()));
        }
        if (::renameat(parent, rootName.constData(), parent, to.name.constData()) != 0) {
            const bool taken = errno == ENOTEMPTY || errno == EEXIST;
            throw Failure(taken ? "target is a folder" : "cannot write target", taken ? 0 : errno);
        }
        rootName.clear();
        flushFolder(parent);
    } catch (...) {
        if (!rootName.isEmpty())
            removeTree(parent, rootName);
        throw;
    }
}

// Into an existing folder: each file replaces its namesake whole, nothing else goes.
void FileCopier::mergeFolder(const QByteArray &source, const Destination &to, UniqueFd target,
                             const std::vector<FileCopierEntry> &entries)
{
    auto top = std::make_shared<UniqueFd>(std::move(target));
    FolderStack folders(top);
    // Folders this copy made, removed again on failure (those still empty).
    std::vector<std::pair<std::shared_ptr<UniqueFd>, QByteArray>> created;
    QSet<QByteArray> createdSet;
    std::vector<Staged> staged;
    std::set<const UniqueFd *> held;
    // One flush of the receiving device for all staged files, then the renames,
    // then one more for the renames.
    auto commitStaged = [&](bool last) {
        enter(CopyPhase::Flushing);
        if (::syncfs(top->get()) != 0)
            throw Failure("write error", errno);
        if (m_verify) {
            enter(CopyPhase::Verifying);
            std::deque<ReadBack> window;
            for (Staged &file : staged) {
                window.push_back(openReadBack(file.dir->get(), file.temp, file.digest,
                                              file.folderPath + '/' + file.temp));
                if (window.size() >= kReadAheadFiles) {
                    readBack(std::move(window.front()));
                    window.pop_front();
                }
            }
            for (; !window.empty(); window.pop_front())
                readBack(std::move(window.front()));
        }
        for (Staged &file : staged)
            file.commit();
        if (::syncfs(top->get()) != 0)
            throw Failure("write error", errno);
        staged.clear();
        held.clear();
        if (!last)
            enter(CopyPhase::Copying);
    };
    try {
        for (const FileCopierEntry &entry : entries) {
            const std::shared_ptr<UniqueFd> dir = folders.parentFor(entry.relative);
            const QByteArray name = nameOf(entry.relative);
            if (entry.folder) {
                if (::mkdirat(dir->get(), name.constData(), 0755) == 0) {
                    created.emplace_back(dir, name);
                    createdSet.insert(entry.relative);
                } else if (errno != EEXIST) {
                    throw Failure("cannot create folder", errno);
                }
                UniqueFd sub(openSubfolder(dir->get(), name));
                if (!sub.valid()) {
                    // A link in the stick's folder could point anywhere: never write through it.
                    if (errno == ELOOP || isLinkAt(dir->get(), name))
                        throw Failure("target is a link");
                    throw Failure(errno == ENOTDIR ? "target is a file" : "cannot create folder", errno);
                }
                folders.push(entry.relative, std::move(sub));
                continue;
            }
            struct stat st;
            OpenedSource opened = openSource(source + entry.relative, st);
            if (opened.problem)
                throw Failure(opened.problem, opened.error);
            UniqueFd in = std::move(opened.fd);
            if (!sameVersion(st, entry.found))
                throw Failure("source changed during copy");
            // Nothing can stand in the way inside a folder this copy made.
            const bool fresh = createdSet.contains(entry.relative.left(entry.relative.lastIndexOf('/')));
            if (const char *problem = fresh ? nullptr : targetProblem(dir->get(), name, st))
                throw Failure(problem);
            QByteArray temp = stage(in.get(), st, dir->get(), false);
            staged.emplace_back(dir, std::move(temp), name,
                                to.path + entry.relative.left(entry.relative.lastIndexOf('/')),
                                m_verify ? m_digest.value() : ContentDigest::Value{});
            if (!m_verify)
                fileDone();
            held.insert(dir.get());
            if (held.size() >= kMaxHeldFolders)
                commitStaged(false);
        }
        commitStaged(true);
    } catch (...) {
        staged.clear();
        for (auto it = created.rbegin(); it != created.rend(); ++it)
            ::unlinkat(it->first->get(), it->second.constData(), AT_REMOVEDIR);
        throw;
    }
}

QByteArray FileCopier::stage(int sourceFd, const struct stat &source, int dir, bool flushAsWritten)
{
    // A hidden name of our own beside the target, created exclusively with the
    // target's mode; a name left by a crashed copy is skipped.
    QByteArray temp;
    UniqueFd out;
    for (int attempt = 0; attempt < 100 && !out.valid(); ++attempt) {
        temp = temporaryName();
        out = UniqueFd(retryEintr([&] {
            return ::openat(dir, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        }));
        if (!out.valid() && errno != EEXIST)
            break;
    }
    if (!out.valid())
        throw Failure("cannot create target", errno);
    try {
        if (source.st_size >= m_blockSize)
            ::posix_fadvise(sourceFd, 0, 0, POSIX_FADV_SEQUENTIAL);
        pump(sourceFd, out.get(), source, flushAsWritten);
        if (flushAsWritten) {
            enter(CopyPhase::Flushing);
            if (::fsync(out.get()) != 0)
                throw Failure("write error", errno);
        }
        if (out.closeChecked() != 0)
            throw Failure("write error", errno);
    } catch (...) {
        ::unlinkat(dir, temp.constData(), 0);
        throw;
    }
    return temp;
}

void FileCopier::pump(int sourceFd, int targetFd, const struct stat &source, bool flushAsWritten)
{
    const qint64 size = source.st_size;
    // The digest needs the bytes: when verifying they come through the buffer.
    bool kernelCopy = !m_verify;
    m_digest.reset();
    off_t offset = 0;
    off_t previousOffset = -1;
    qsizetype previousLength = 0;
    for (;;) {
        if (!m_control->proceed())
            throw Failure::cancelled();
        checkDevices();
        if (offset >= size)
            break;
        // Exactly the size the source had when it was opened: more is checked below.
        const size_t want = size_t(qMin<qint64>(m_blockSize, size - offset));
        ssize_t n;
        if (kernelCopy) {
            n = ::copy_file_range(sourceFd, nullptr, targetFd, nullptr, want, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && offset == 0
                && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP
                    || errno == EBADF || errno == EPERM)) {
                kernelCopy = false;   // across devices or file systems: plain reads
                continue;
            }
            if (n < 0)
                throw ioFailure(errno == EIO ? "read error" : "write error", errno, sourceFd, targetFd);
        } else {
            if (m_verify) {
                // In pieces that stay in the processor's cache from the read to the digest.
                n = 0;
                while (size_t(n) < want) {
                    const ssize_t piece = retryEintr([&] {
                        return ::read(sourceFd, m_buffer.get() + n, qMin(want - size_t(n), kDigestPiece));
                    });
                    if (piece < 0)
                        throw ioFailure("read error", errno, sourceFd, targetFd);
                    if (piece == 0)
                        break;
                    m_digest.add(m_buffer.get() + n, size_t(piece));
                    n += piece;
                }
            } else {
                n = retryEintr([&] { return ::read(sourceFd, m_buffer.get(), want); });
                if (n < 0)
                    throw ioFailure("read error", errno, sourceFd, targetFd);
            }
            for (ssize_t written = 0; written < n;) {
                const ssize_t w = retryEintr([&] {
                    return ::write(targetFd, m_buffer.get() + written, size_t(n - written));
                });
                if (w <= 0)
                    throw w < 0 ? ioFailure("write error", errno, sourceFd, targetFd) : Failure("write error", ENOSPC);
                written += w;
            }
        }
        if (n == 0)
            throw Failure("source changed during copy");   // it ends before its size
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
    }
    // A source written to while it was read matches none of its versions: a file
    // that shrank, grew or was rewritten in place (its modification time moved) fails.
    struct stat now;
    if (::fstat(sourceFd, &now) != 0)
        throw Failure("read error", errno);
    if (!sameVersion(now, source))
        throw Failure("source changed during copy");
}

FileCopier::ReadBack FileCopier::openReadBack(int dir, const QByteArray &name, const ContentDigest::Value &expected,
                                              const QByteArray &shownPath, bool tellWhenRead)
{
    if (!tellWhenRead)
        m_control->beforeReadBack(QFile::decodeName(shownPath));
    UniqueFd in(retryEintr([&] {
        return ::openat(dir, name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    }));
    if (!in.valid())
        throw Failure("verify failed: content differs", errno);
    // What was written is on the device now: drop the cached copy so that the
    // comparison reads what the device holds.
    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_DONTNEED);
    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    ::posix_fadvise(in.get(), 0, kReadAheadBytes, POSIX_FADV_WILLNEED);
    return {std::move(in), expected, shownPath, tellWhenRead};
}

void FileCopier::readBack(ReadBack file)
{
    if (file.tellWhenRead)
        m_control->beforeReadBack(QFile::decodeName(file.shownPath));
    ContentDigest digest;
    off_t offset = 0;
    for (;;) {
        if (!m_control->proceed())
            throw Failure::cancelled();
        checkDevices();
        // The device is asked for the blocks ahead while this one is compared: the
        // kernel's own read-ahead is too small to keep it busy.
        if (offset >= kReadAheadBytes)
            ::posix_fadvise(file.fd.get(), offset + m_blockSize, off_t(kReadBackAheadBlocks) * m_blockSize,
                            POSIX_FADV_WILLNEED);
        else
            ::posix_fadvise(file.fd.get(), offset, off_t(kReadBackAheadBlocks + 1) * m_blockSize,
                            POSIX_FADV_WILLNEED);
        const ssize_t n = retryEintr([&] { return ::read(file.fd.get(), m_buffer.get(), size_t(m_blockSize)); });
        if (n < 0)
            throw ioFailure("read error", errno, -1, file.fd.get());
        if (n == 0)
            break;
        digest.add(m_buffer.get(), size_t(n));
        offset += n;
        if (m_counters)
            m_counters->bytesVerified += n;
    }
    // Reading left the pages cached again; the copy does not need them.
    ::posix_fadvise(file.fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    if (!(digest.value() == file.expected)) {
        qCWarning(lcCopy).noquote() << "read back" << QFile::decodeName(file.shownPath) << "differs from its source";
        throw Failure("verify failed: content differs");
    }
    m_control->verified(file.expected);
    fileDone();
}

void FileCopier::fileDone()
{
    if (m_counters)
        ++m_counters->filesDone;
}

void FileCopier::enter(CopyPhase phase)
{
    if (m_counters)
        m_counters->phase = int(phase);
    m_control->phase(phase);
}

void FileCopier::step(qint64 bytes)
{
    m_done += bytes;
    if (m_counters)
        m_counters->bytesDone = m_done;
    // The last percentage waits until the data is on the device.
    for (int p : m_progress->advance(qMin(m_done, m_total - 1)))
        m_control->progress(p);
}

namespace {

QList<QByteArray> namesIn(int dir)
{
    QList<QByteArray> names;
    if (DIR *listing = ::fdopendir(::dup(dir))) {
        while (const dirent *entry = ::readdir(listing)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        ::closedir(listing);
    }
    return names;
}

// Removes the entries of dir whose names start with prefix and, when deep, does the
// same in every folder below dir (links are not followed).
void removeMatching(int dir, const QByteArray &prefix, bool deep, int depth = 0)
{
    for (const QByteArray &name : namesIn(dir)) {
        if (name.startsWith(prefix)) {
            if (!removeTree(dir, name))
                qCWarning(lcCopy).noquote() << "cannot remove leftover" << QFile::decodeName(name);
            continue;
        }
        if (!deep || depth > 256)
            continue;
        UniqueFd sub(openSubfolder(dir, name));
        if (sub.valid())
            removeMatching(sub.get(), prefix, true, depth + 1);
    }
}

} // namespace

bool FileCopier::removeLeftovers(const QString &target, const QByteArray &prefix,
                                 const QString &receivingRoot)
{
    if (!prefix.startsWith(".filehub-"))
        return false;   // only ever our own temporary names
    const QByteArray to = cleanPath(QFile::encodeName(target));
    const QByteArray root = receivingRoot.isEmpty() ? mountFolderOf(parentOf(to))
                                                    : cleanPath(QFile::encodeName(receivingRoot));
    OpenedFolder folder = openFolderBelow(root, parentOf(to));
    if (folder.problem != OpenedFolder::None)
        return folder.problem == OpenedFolder::Missing;   // no folder, nothing left in it
    removeMatching(folder.fd.get(), prefix, false);
    UniqueFd inside(openSubfolder(folder.fd.get(), nameOf(to)));
    if (inside.valid())
        removeMatching(inside.get(), prefix, true);
    return true;
}

/*
 * Stores what a backup knows about its mirror as text: manifest lines for outside checking, and
 * record lines that carry a file's digest, size and times from one run to the next. Record lines
 * are written with recordLine and read back with parseRecordLine, which undoes the path escaping.
 * BackupRecordWriter appends such lines as a run goes, and its open() trims a torn end first, so
 * readRecord finds complete lines. WholeFileWriter serves files that must appear in one piece:
 * open, append, then commit, which alone gives the file its final name.
 */
#include "backupmanifest.h"

#include "posixio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

using filehub::retryEintr;
using filehub::UniqueFd;

QByteArray digestHex(const ContentDigest::Value &digest)
{
    // 32 digits and the terminating zero. The zero padding keeps each half 16 digits wide: high 1
    // and low 255 give 0000000000000001 followed by 00000000000000ff.
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(digest.high),
                  static_cast<unsigned long long>(digest.low));
    return QByteArray(text, 32);
}

bool parseDigestHex(QByteArrayView hex, ContentDigest::Value &digest)
{
    if (hex.size() != 32)
        return false;
    bool okHigh = false;
    bool okLow = false;
    // Both halves are stored before either is known to be valid, so digest may hold a partial
    // result when this returns false.
    digest.high = hex.first(16).toULongLong(&okHigh, 16);
    digest.low = hex.sliced(16).toULongLong(&okLow, 16);
    return okHigh && okLow;
}

QByteArray manifestLine(const BackupEntry &entry)
{
    // A manifest entry is one unescaped line, so a path with a line break gets no entry at all.
    if (entry.path.contains('\n') || entry.path.contains('\r'))
        return {};
    return digestHex(entry.digest) + "  " + entry.path + '\n';
}

namespace {

// The backslash has to be escaped too: a path with a backslash followed by the letter n would
// otherwise read back as a line break.
QByteArray escaped(const QByteArray &path)
{
    QByteArray out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Reverses escaped(). A lone backslash at the end, an unknown escape or an empty path makes the
// line invalid.
bool unescaped(QByteArrayView text, QByteArray &path)
{
    path.clear();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            path += text[i];
            continue;
        }
        if (++i >= text.size())
            return false;
        if (text[i] == '\\')
            path += '\\';
        else if (text[i] == 'n')
            path += '\n';
        else
            return false;
    }
    return !path.isEmpty();
}

}

QByteArray recordLine(const BackupEntry &entry)
{
    return digestHex(entry.digest) + ' ' + QByteArray::number(entry.size) + ' '
            + QByteArray::number(entry.sourceMtimeNs) + ' ' + QByteArray::number(entry.mirrorMtimeNs) + ' '
            + escaped(entry.path) + '\n';
}

// Takes four fields from the front, each ended by one space, and leaves the rest as the path,
// which may therefore contain spaces: "<hash> 5 100 200 a b.txt" gives size 5, times 100 and 200,
// path "a b.txt". On false the entry may be partly filled.
bool parseRecordLine(QByteArrayView line, BackupEntry &entry)
{
    QByteArrayView rest = line;
    QByteArrayView fields[4];
    for (QByteArrayView &field : fields) {
        const qsizetype space = rest.indexOf(' ');
        // Covers both a missing space (-1) and an empty field (0).
        if (space <= 0)
            return false;
        field = rest.first(space);
        rest = rest.sliced(space + 1);
    }
    bool ok[3] = {};
    entry.size = fields[1].toLongLong(&ok[0]);
    entry.sourceMtimeNs = fields[2].toLongLong(&ok[1]);
    entry.mirrorMtimeNs = fields[3].toLongLong(&ok[2]);
    return ok[0] && ok[1] && ok[2] && entry.size >= 0 && parseDigestHex(fields[0], entry.digest)
            && unescaped(rest, entry.path);
}

bool readRecord(int dir, const QByteArray &name, BackupEntries &entries)
{
    UniqueFd fd(retryEintr([&] { return ::openat(dir, name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); }));
    // A record that does not exist yet counts as read, with nothing added. A symbolic link under
    // that name fails to open because of O_NOFOLLOW and returns false.
    if (!fd.valid())
        return errno == ENOENT;
    // Read in pieces, so a record of many files is never in memory whole.
    QByteArray pending;
    char buffer[65536];
    for (;;) {
        const ssize_t n = retryEintr([&] { return ::read(fd.get(), buffer, sizeof buffer); });
        if (n < 0)
            return false;
        if (n == 0)
            break;   // a line without its end was cut off while it was written
        pending.append(buffer, n);
        qsizetype start = 0;
        for (qsizetype end; (end = pending.indexOf('\n', start)) >= 0; start = end + 1) {
            BackupEntry entry;
            // A malformed line is passed over and reading goes on; insert() replaces an earlier
            // entry for the same path.
            if (parseRecordLine(QByteArrayView(pending).sliced(start, end - start), entry))
                entries.insert(entry.path, entry);
        }
        // Drops the complete lines and keeps the started one, which the next read continues.
        pending.remove(0, start);
    }
    return true;
}

BackupRecordWriter::~BackupRecordWriter()
{
    close();
}

bool BackupRecordWriter::open(int dir, const QByteArray &name)
{
    // Flushes and closes a record still open, so a writer can be pointed at another file.
    close();
    m_fd = retryEintr([&] {
        return ::openat(dir, name.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    });
    if (m_fd < 0)
        return false;
    // A line torn by a power loss goes, so that the next one does not glue onto it.
    struct stat st;
    // Only the last 64 KiB are looked at. With 100 bytes whose last line break is at offset 79,
    // the file is cut to 80 bytes; a short file with no line break is emptied. O_APPEND then puts
    // the next line at the new end.
    if (::fstat(m_fd, &st) == 0 && st.st_size > 0) {
        const qint64 tail = qMin<qint64>(st.st_size, 65536);
        QByteArray bytes(tail, Qt::Uninitialized);
        if (::pread(m_fd, bytes.data(), size_t(tail), st.st_size - tail) == tail && !bytes.endsWith('\n')) {
            const qsizetype lastEnd = bytes.lastIndexOf('\n');
            const qint64 keep = lastEnd < 0 ? (tail == st.st_size ? 0 : st.st_size - tail)
                                            : st.st_size - tail + lastEnd + 1;
            if (::ftruncate(m_fd, keep) != 0) {
                close();
                return false;
            }
        }
    }
    ::fsync(dir);
    return true;
}

bool BackupRecordWriter::append(const BackupEntry &entry)
{
    if (m_fd < 0)
        return false;
    const QByteArray line = recordLine(entry);
    // write() may take only part of the line, so the loop goes on from what was accepted.
    for (qsizetype written = 0; written < line.size();) {
        const ssize_t n = retryEintr([&] { return ::write(m_fd, line.constData() + written, size_t(line.size() - written)); });
        if (n <= 0)
            return false;
        written += n;
    }
    // Flushed at most five times a second: a line lost to a power loss only means
    // that its file is copied once more.
    if (m_sinceFlush.isValid() && m_sinceFlush.elapsed() < kFlushIntervalMs)
        return true;
    // The first line is flushed at once, as the timer is not yet valid. With lines at 0, 50 and
    // 250 ms, the flush at 250 also covers the line from 50.
    m_sinceFlush.start();
    return ::fdatasync(m_fd) == 0;
}

bool BackupRecordWriter::flush()
{
    return m_fd >= 0 && ::fdatasync(m_fd) == 0;
}

void BackupRecordWriter::close()
{
    if (m_fd >= 0) {
        ::fdatasync(m_fd);
        ::close(m_fd);
    }
    // Makes a second close() do nothing; open() and the destructor both rely on that.
    m_fd = -1;
}

WholeFileWriter::~WholeFileWriter()
{
    // A descriptor still open here means commit() was not reached, so the temporary file is
    // removed.
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlinkat(m_dir, m_temp.constData(), 0);
    }
}

bool WholeFileWriter::open(int dir, const QByteArray &name)
{
    // The descriptor is kept, not duplicated: the caller must leave dir open until commit() or
    // destruction.
    m_dir = dir;
    m_name = name;
    // For "a.txt" this is ".a.txt.filehub-part", in the same folder so that the rename stays
    // within one file system. O_TRUNC empties a leftover of the same name.
    m_temp = '.' + name + ".filehub-part";
    m_fd = retryEintr([&] {
        return ::openat(dir, m_temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    });
    return m_fd >= 0;
}

bool WholeFileWriter::append(const QByteArray &bytes)
{
    m_buffer += bytes;
    // Writes out only once 1 MiB has gathered; commit() drains what remains.
    return m_buffer.size() < 1024 * 1024 || drain();
}

bool WholeFileWriter::drain()
{
    for (qsizetype written = 0; written < m_buffer.size();) {
        const ssize_t n = retryEintr([&] {
            return ::write(m_fd, m_buffer.constData() + written, size_t(m_buffer.size() - written));
        });
        if (n <= 0)
            return false;
        written += n;
    }
    m_buffer.clear();
    return true;
}

bool WholeFileWriter::commit()
{
    if (m_fd < 0)
        return false;
    // The content must be on the device before the rename, or a power loss could leave the final
    // name on an incomplete file.
    bool ok = drain() && ::fsync(m_fd) == 0;
    // close() stands first so that it runs even after a failure; its own error also prevents the
    // rename.
    ok = ::close(m_fd) == 0 && ok;
    m_fd = -1;
    ok = ok && ::renameat(m_dir, m_temp.constData(), m_dir, m_name.constData()) == 0;
    if (!ok) {
        ::unlinkat(m_dir, m_temp.constData(), 0);
        return false;
    }
    ::fsync(m_dir);
    return true;
}

bool writeFileWhole(int dir, const QByteArray &name, const QByteArray &content)
{
    WholeFileWriter writer;
    // If a step fails, the writer's destructor or commit() removes the temporary file.
    return writer.open(dir, name) && writer.append(content) && writer.commit();
}

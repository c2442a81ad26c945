// What a backup knows about each file of its mirror: the lines of the manifest
// (xxh128sum's format, "<hash>  <relative path>", checked on any computer with
// `xxh128sum -c`) and the backup's own record of the same files with their sizes
// and modification times, which tells the next run what it need not copy again.
//
// The record (one line a file: hash, size, the source's and the mirror's
// modification times in nanoseconds, path) is appended and flushed file by file
// while a run goes, so a run cut off by a power loss leaves what it verified.
#pragma once

#include "contentdigest.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QString>

struct BackupEntry
{
    QByteArray path;   // relative to the mirror, "a/b.txt"
    qint64 size = 0;
    qint64 sourceMtimeNs = 0;
    qint64 mirrorMtimeNs = 0;
    ContentDigest::Value digest;
};

// 32 hex digits as xxh128sum prints them (the high half first).
QByteArray digestHex(const ContentDigest::Value &digest);
bool parseDigestHex(QByteArrayView hex, ContentDigest::Value &digest);

// "<hash>  <path>\n"; empty for a path xxh128sum cannot read back (a line break in it).
QByteArray manifestLine(const BackupEntry &entry);

// One line of the record, and back; the path is escaped (\\ and \n) so any name fits.
QByteArray recordLine(const BackupEntry &entry);
bool parseRecordLine(QByteArrayView line, BackupEntry &entry);

using BackupEntries = QHash<QByteArray, BackupEntry>;

// Reads a record file into entries (later lines win); a torn last line is ignored.
// False when the file exists but cannot be read.
bool readRecord(int dir, const QByteArray &name, BackupEntries &entries);

// Appends lines to a record file; what is appended is flushed to the device at most
// kFlushIntervalMs after the line before it was, and on flush() and close().
class BackupRecordWriter
{
public:
    BackupRecordWriter() = default;
    ~BackupRecordWriter();
    BackupRecordWriter(const BackupRecordWriter &) = delete;
    BackupRecordWriter &operator=(const BackupRecordWriter &) = delete;

    bool open(int dir, const QByteArray &name);
    bool append(const BackupEntry &entry);
    bool flush();
    void close();

    static constexpr int kFlushIntervalMs = 200;

private:
    int m_fd = -1;
    QElapsedTimer m_sinceFlush;
};

// Writes name in dir through a temporary name, flushed, renamed and the folder
// flushed: the file is there whole or not at all. Without commit() the temporary
// file goes.
class WholeFileWriter
{
public:
    WholeFileWriter() = default;
    ~WholeFileWriter();
    WholeFileWriter(const WholeFileWriter &) = delete;
    WholeFileWriter &operator=(const WholeFileWriter &) = delete;

    bool open(int dir, const QByteArray &name);
    bool append(const QByteArray &bytes);   // buffered
    bool commit();

private:
    bool drain();

    int m_dir = -1;
    int m_fd = -1;
    QByteArray m_name;
    QByteArray m_temp;
    QByteArray m_buffer;
};

bool writeFileWhole(int dir, const QByteArray &name, const QByteArray &content);

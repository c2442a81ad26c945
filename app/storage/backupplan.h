// Where a backup of a stick goes and what the source holds.
//
// Layout below the folder chosen on the target:
//   filehub-backups/<source name>/                     the mirror
//   filehub-backups/<source name>.reports/<stamp>.txt  a run's report
//   filehub-backups/<source name>.reports/<stamp>.xxh128   its manifest
// with <stamp> "YYYY-MM-DD HHMMSS" of the run's start.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

namespace BackupLayout {
inline const QString kBackupsFolder = QStringLiteral("filehub-backups");
inline const QString kReportsSuffix = QStringLiteral(".reports");
inline const QString kReportExtension = QStringLiteral(".txt");
inline const QString kManifestExtension = QStringLiteral(".xxh128");
// Hidden, beside the reports: what the last finished run left (the next run's
// "unchanged" test) and what the running one has verified so far.
inline const QByteArray kIndexName = ".filehub-index";
inline const QByteArray kProgressName = ".filehub-progress";
// The copier's tag for a backup's temporary files.
inline const QByteArray kTemporaryTag = "backup";
}

// The folder name for a source stick: its name as the trees show it (label or
// vendor/model) plus its file-system UUID where known, with every character some
// file system refuses (/ \ : * ? " < > |, control characters) made '_', no leading
// or trailing blanks or dots, at most 200 bytes; "stick" when nothing is left.
QString backupFolderName(const QString &shownName, const QString &uuid);

// "YYYY-MM-DD HHMMSS".
QString backupStamp(const QDateTime &time);

// One file or folder of the source, in walk order (a folder before its contents,
// names sorted).
struct SourceItem
{
    QByteArray path;   // relative, "a/b.txt"
    bool folder = false;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    qint64 atimeNs = 0;
};

struct SourceScan
{
    std::vector<SourceItem> items;
    int files = 0;
    qint64 bytes = 0;
    int skipped = 0;    // links and special files, which a backup leaves out
    bool ok = false;    // false: the source could not be read (errno in error)
    int error = 0;
    bool cancelled = false;
};

// Walks the tree below root by descriptor without following links. keepGoing is
// asked between entries (false stops the scan, cancelled set); counted is told the
// running file and byte counts. Names starting with leaveOut (the backup's own
// temporary names, which a new run removes from the mirror) are left out.
SourceScan scanSource(const QByteArray &root, const QByteArray &leaveOut, const std::function<bool()> &keepGoing,
                      const std::function<void(int files, qint64 bytes)> &counted);

// Bytes a file of size takes on the target with the copy engine's margin.
qint64 spaceNeededFor(qint64 size);

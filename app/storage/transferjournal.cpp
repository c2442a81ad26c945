/*
 * Keeps the transfer queue on disk as one JSON document of rows and pending cleanups. Saving
 * encodes the lists, writes them to a temporary file and renames that over the journal, so a
 * failed write leaves the previous journal in place. Loading checks the format, the version and
 * then each row; a file that fails is renamed aside with a warning, and none of its rows are used.
 * The functions that write and read a row mirror each other, so a new key has to be added to both.
 */
#include "transferjournal.h"

#include "folderwalk.h"
#include "storagelog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kFormat[] = "filehub transfer journal";
constexpr qint64 kMaxJournalBytes = 8 << 20;   // far more than 100 rows and a long queue

// These words are the stored form of a state. Changing one makes journals that contain the old
// word fail to load as damaged.
const char *stateName(JournalRow::State state)
{
    switch (state) {
    case JournalRow::State::Waiting:
        return "waiting";
    case JournalRow::State::Running:
        return "running";
    case JournalRow::State::Finished:
        return "finished";
    case JournalRow::State::Verified:
        return "verified";
    case JournalRow::State::Failed:
        return "failed";
    case JournalRow::State::Cancelled:
        return "cancelled";
    case JournalRow::State::Skipped:
        return "skipped";
    }
    return "waiting";
}

bool stateFromName(const QString &name, JournalRow::State &state)
{
    // Compares with the words stateName() writes, so the two directions cannot drift apart. A new
    // state must also be added to this list, or rows saved with it would be rejected on load. An
    // unknown word leaves state untouched.
    for (const JournalRow::State candidate :
         {JournalRow::State::Waiting, JournalRow::State::Running, JournalRow::State::Finished,
          JournalRow::State::Verified, JournalRow::State::Failed, JournalRow::State::Cancelled,
          JournalRow::State::Skipped}) {
        if (name == QLatin1String(stateName(candidate))) {
            state = candidate;
            return true;
        }
    }
    return false;
}

QJsonObject rowToJson(const JournalRow &row)
{
    QJsonObject o;
    o[QLatin1String("source")] = row.source;
    o[QLatin1String("target")] = row.target;
    o[QLatin1String("receivingRoot")] = row.receivingRoot;
    o[QLatin1String("kind")] = row.folder ? QStringLiteral("folder") : QStringLiteral("file");
    o[QLatin1String("state")] = QLatin1String(stateName(row.state));
    o[QLatin1String("reason")] = row.reason;
    // JSON numbers are read back as doubles, which hold whole numbers exactly up to 2^53, far
    // above the size of a real file.
    o[QLatin1String("bytesDone")] = double(row.bytesDone);
    o[QLatin1String("bytesTotal")] = double(row.bytesTotal);
    o[QLatin1String("temporary")] = QString::fromLatin1(row.temporaryPrefix);
    o[QLatin1String("endedAt")] = double(row.endedAt);
    o[QLatin1String("direction")] = row.direction;
    o[QLatin1String("from")] = row.fromText;
    o[QLatin1String("to")] = row.toText;
    o[QLatin1String("decision")] = row.decision;
    // From here on a key is written only when it has something to say; rowFromJson() takes a
    // missing one as empty or false.
    if (!row.partial.isEmpty())
        o[QLatin1String("partial")] = row.partial;
    if (row.targetFree)
        o[QLatin1String("targetFree")] = true;
    if (!row.receivingKey.isEmpty())
        o[QLatin1String("receivingKey")] = row.receivingKey;
    if (!row.receivingUuid.isEmpty())
        o[QLatin1String("receivingUuid")] = row.receivingUuid;
    if (!row.sendingName.isEmpty())
        o[QLatin1String("sendingName")] = row.sendingName;
    if (!row.sendingUuid.isEmpty())
        o[QLatin1String("sendingUuid")] = row.sendingUuid;
    return o;
}

// Returns false at the first thing that does not fit and may leave row half filled, so the caller
// must drop it then.
bool rowFromJson(const QJsonValue &value, JournalRow &row)
{
    if (!value.isObject())
        return false;
    const QJsonObject o = value.toObject();
    for (const char *key : {"source", "target", "receivingRoot", "kind", "state", "reason", "temporary"}) {
        if (!o.value(QLatin1String(key)).isString())
            return false;
    }
    for (const char *key : {"bytesDone", "bytesTotal", "endedAt"}) {
        if (!o.value(QLatin1String(key)).isDouble())
            return false;
    }
    row.source = o.value(QLatin1String("source")).toString();
    row.target = o.value(QLatin1String("target")).toString();
    row.receivingRoot = o.value(QLatin1String("receivingRoot")).toString();
    const QString kind = o.value(QLatin1String("kind")).toString();
    if (kind != QLatin1String("file") && kind != QLatin1String("folder"))
        return false;
    row.folder = kind == QLatin1String("folder");
    if (!stateFromName(o.value(QLatin1String("state")).toString(), row.state))
        return false;
    row.reason = o.value(QLatin1String("reason")).toString();
    row.bytesDone = qint64(o.value(QLatin1String("bytesDone")).toDouble());
    row.bytesTotal = qint64(o.value(QLatin1String("bytesTotal")).toDouble());
    // Latin-1 maps each byte to one character and back, so the prefix returns exactly as
    // rowToJson() took it.
    row.temporaryPrefix = o.value(QLatin1String("temporary")).toString().toLatin1();
    row.endedAt = qint64(o.value(QLatin1String("endedAt")).toDouble());
    // How the list shows the row; missing texts are empty.
    for (const char *key : {"direction", "from", "to", "decision", "partial", "receivingKey", "receivingUuid",
                            "sendingName", "sendingUuid"}) {
        const QJsonValue text = o.value(QLatin1String(key));
        // Absent is accepted, a value of another type is not: a missing "partial" reads as empty,
        // while "partial": 5 rejects the row.
        if (!text.isUndefined() && !text.isString())
            return false;
    }
    row.direction = o.value(QLatin1String("direction")).toString();
    row.fromText = o.value(QLatin1String("from")).toString();
    row.toText = o.value(QLatin1String("to")).toString();
    row.decision = o.value(QLatin1String("decision")).toString();
    row.partial = o.value(QLatin1String("partial")).toString();
    row.receivingKey = o.value(QLatin1String("receivingKey")).toString();
    row.receivingUuid = o.value(QLatin1String("receivingUuid")).toString();
    row.sendingName = o.value(QLatin1String("sendingName")).toString();
    row.sendingUuid = o.value(QLatin1String("sendingUuid")).toString();
    const QJsonValue targetFree = o.value(QLatin1String("targetFree"));
    if (!targetFree.isUndefined() && !targetFree.isBool())
        return false;
    row.targetFree = targetFree.toBool();
    // A prefix that is not one of ours would make a restart remove someone's files.
    if (!row.temporaryPrefix.isEmpty()
        && (!row.temporaryPrefix.startsWith(".filehub-") || row.temporaryPrefix.contains('/')))
        return false;
    return !row.source.isEmpty() && !row.target.isEmpty();
}

QJsonObject cleanupToJson(const JournalCleanup &cleanup)
{
    QJsonObject o;
    o[QLatin1String("target")] = cleanup.target;
    o[QLatin1String("kind")] = cleanup.folder ? QStringLiteral("folder") : QStringLiteral("file");
    o[QLatin1String("partial")] = cleanup.partial;
    return o;
}

bool cleanupFromJson(const QJsonValue &value, JournalCleanup &cleanup)
{
    if (!value.isObject())
        return false;
    const QJsonObject o = value.toObject();
    // Unlike some keys of a row, all three are required here.
    for (const char *key : {"target", "kind", "partial"}) {
        if (!o.value(QLatin1String(key)).isString())
            return false;
    }
    const QString kind = o.value(QLatin1String("kind")).toString();
    if (kind != QLatin1String("file") && kind != QLatin1String("folder"))
        return false;
    cleanup.target = o.value(QLatin1String("target")).toString();
    cleanup.folder = kind == QLatin1String("folder");
    cleanup.partial = o.value(QLatin1String("partial")).toString();
    // A cleanup without a target or without the partial name could not be matched to anything, so
    // it counts as damage.
    return !cleanup.target.isEmpty() && !cleanup.partial.isEmpty();
}

} // namespace

TransferJournal::TransferJournal(const QString &path)
    : m_path(path)
{
}

QString TransferJournal::besideProgram()
{
    // Needs the application object to exist, since Qt works out the program's folder through it.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/transfers.journal");
}

QByteArray TransferJournal::encode(const QList<JournalRow> &rows, const QList<JournalCleanup> &cleanups)
{
    // Everything not ended, and the latest ended rows.
    qsizetype ended = 0;
    for (const JournalRow &row : rows)
        ended += row.ended() ? 1 : 0;
    // Ended rows are dropped from the front, so the list must come oldest first. With three more
    // than kEndedKept, the first three ended rows are left out, while waiting or running rows
    // between them stay in their places.
    qsizetype skip = qMax<qsizetype>(0, ended - kEndedKept);
    QJsonArray list;
    for (const JournalRow &row : rows) {
        if (row.ended() && skip > 0) {
            --skip;
            continue;
        }
        list.append(rowToJson(row));
    }
    QJsonObject top;
    top[QLatin1String("format")] = QLatin1String(kFormat);
    top[QLatin1String("version")] = kVersion;
    top[QLatin1String("rows")] = list;
    // Without cleanups the key is left out, and load() reads its absence as an empty list.
    if (!cleanups.isEmpty()) {
        QJsonArray pending;
        for (const JournalCleanup &cleanup : cleanups)
            pending.append(cleanupToJson(cleanup));
        top[QLatin1String("remoteCleanups")] = pending;
    }
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

bool TransferJournal::save(const QList<JournalRow> &rows, const QList<JournalCleanup> &cleanups)
{
    return saveEncoded(encode(rows, cleanups));
}

bool TransferJournal::saveEncoded(const QByteArray &data)
{
    const QByteArray path = QFile::encodeName(m_path);
    // The temporary file lies in the journal's own folder because rename() replaces a file in one
    // step only within a file system. The process id keeps two running programs from writing to
    // the same one.
    const QByteArray temp = path + ".tmp-" + QByteArray::number(::getpid());
    UniqueFd out(retryEintr([&] {
        // O_TRUNC empties a file left under this name by an earlier run, and O_NOFOLLOW makes the
        // open fail if the name is a link rather than write through it.
        return ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    }));
    // Logs errno before unlink() can overwrite it, then removes the unfinished file. The journal
    // itself has not been touched at any point where this is called.
    auto fail = [&](const char *what) {
        qCWarning(lcCopy).noquote() << "cannot write the transfer journal" << m_path << ":" << what
                                    << std::strerror(errno);
        ::unlink(temp.constData());
        return false;
    };
    if (!out.valid())
        return fail("open");
    // write() may take fewer bytes than offered. If it takes 4096 of 10000, the next round offers
    // the remaining 5904 from there.
    for (qsizetype written = 0; written < data.size();) {
        const ssize_t n = retryEintr([&] {
            return ::write(out.get(), data.constData() + written, size_t(data.size() - written));
        });
        if (n <= 0)
            return fail("write");
        written += n;
    }
    // The data must reach the disk before the rename; otherwise a power cut could leave the
    // journal's name on an empty or partial file.
    if (::fsync(out.get()) != 0)
        return fail("flush");
    // An error reported only at closing still counts, while the old journal is in place.
    if (out.closeChecked() != 0)
        return fail("close");
    if (::rename(temp.constData(), path.constData()) != 0)
        return fail("rename");
    // Syncing the folder makes the rename itself survive a power cut. Its result is not checked,
    // because the new journal is already in place by then.
    UniqueFd dir(::open(parentOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
    return true;
}

QString TransferJournal::setAside(const char *suffix)
{
    QString aside = m_path + QLatin1Char('.') + QLatin1String(suffix);
    // The first free name is taken: "transfers.journal.damaged", then
    // "transfers.journal.damaged.2" and so on up to ".999". If all are in use, rename() replaces
    // the last one.
    for (int n = 2; QFileInfo::exists(aside) && n < 1000; ++n)
        aside = m_path + QLatin1Char('.') + QLatin1String(suffix) + QLatin1Char('.') + QString::number(n);
    if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(aside).constData()) != 0) {
        qCWarning(lcCopy).noquote() << "cannot set the transfer journal aside:" << std::strerror(errno);
        // Empty tells load() that the file is still under its own name, so its warning says "not
        // used" rather than "set aside".
        return QString();
    }
    return aside;
}

TransferJournal::Loaded TransferJournal::load()
{
    Loaded loaded;
    QFile file(m_path);
    // No journal is the normal state of a first start: an empty result and no warning.
    if (!file.exists())
        return loaded;
    // Each failed check ends here. Rows read before the failure are cleared, so the queue never
    // resumes from part of a list, and the warning names the file the contents were moved to.
    auto reject = [&](const char *suffix, const QString &why) {
        const QString aside = setAside(suffix);
        loaded.rows.clear();
        loaded.warning = aside.isEmpty()
                ? QStringLiteral("transfer journal %1: not used").arg(why)
                : QStringLiteral("transfer journal %1: set aside as %2").arg(why, QFileInfo(aside).fileName());
        qCWarning(lcCopy).noquote() << loaded.warning;
        return loaded;
    };
    // The size is checked before reading, so an oversized file is not pulled into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxJournalBytes)
        return reject("damaged", QStringLiteral("cannot be read"));
    const QByteArray data = file.readAll();
    file.close();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return reject("damaged", QStringLiteral("damaged"));
    const QJsonObject top = document.object();
    if (top.value(QLatin1String("format")).toString() != QLatin1String(kFormat)
        || !top.value(QLatin1String("version")).isDouble())
        return reject("damaged", QStringLiteral("damaged"));
    const int version = top.value(QLatin1String("version")).toInt();
    // Only the exact version is read; there is no conversion. A journal from a newer program also
    // gets the suffix "old", and the warning tells the two cases apart.
    if (version != kVersion)
        return reject("old", version < kVersion ? QStringLiteral("from an older version")
                                                : QStringLiteral("from a newer version"));
    const QJsonValue rows = top.value(QLatin1String("rows"));
    if (!rows.isArray())
        return reject("damaged", QStringLiteral("damaged"));
    for (const QJsonValue &value : rows.toArray()) {
        JournalRow row;
        // One bad row rejects the whole file, since a queue with a row silently missing would look
        // complete.
        if (!rowFromJson(value, row))
            return reject("damaged", QStringLiteral("damaged"));
        loaded.rows.append(row);
    }
    const QJsonValue cleanups = top.value(QLatin1String("remoteCleanups"));
    // The key may be missing, as encode() leaves it out for an empty list, but if present it has
    // to be an array.
    if (!cleanups.isUndefined() && !cleanups.isArray())
        return reject("damaged", QStringLiteral("damaged"));
    for (const QJsonValue &value : cleanups.toArray()) {
        JournalCleanup cleanup;
        if (!cleanupFromJson(value, cleanup))
            return reject("damaged", QStringLiteral("damaged"));
        loaded.cleanups.append(cleanup);
    }
    return loaded;
}

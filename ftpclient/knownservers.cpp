/*
 * Keeps one certificate fingerprint per host:port in a text file and decides whether one just
 * offered is known, new or different. check() reads the whole file, looks the server up with
 * lookupIn() and, only when it finds no entry, rewrites the file through withEntry(). One
 * process-wide mutex covers both the file and the default file name, so reading, comparing and
 * writing form one step between threads.
 */
#include "knownservers.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>

namespace oruftp {

namespace {

// Sessions of one process check and store one after the other.
QMutex &storeMutex()
{
    // Built on first use, and C++ makes that thread-safe.
    static QMutex mutex;
    return mutex;
}

QString &defaultFileName()
{
    static QString name = QString::fromLatin1(KnownServers::kDefaultFile);
    return name;
}

constexpr qint64 kMaxFile = 1024 * 1024;

QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    // A file that cannot be opened reads as empty text, as before the first store.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(kMaxFile);
}

} // namespace

void KnownServers::setDefaultFile(const QString &fileName)
{
    QMutexLocker lock(&storeMutex());
    defaultFileName() = fileName;
}

QString KnownServers::defaultFile()
{
    QMutexLocker lock(&storeMutex());
    return defaultFileName();
}

QByteArray KnownServers::lookupIn(const QByteArray &text, const QByteArray &hostPort)
{
    for (const QByteArray &raw : text.split('\n')) {
        // simplified() also removes a CR and doubled blanks. Lines without exactly two fields are
        // ignored, and the first match wins.
        const QList<QByteArray> fields = raw.simplified().split(' ');
        if (fields.size() == 2 && fields[0] == hostPort)
            return fields[1];
    }
    return QByteArray();
}

QByteArray KnownServers::withEntry(const QByteArray &text, const QByteArray &hostPort, const QByteArray &fingerprint)
{
    QByteArray out;
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Looser than lookupIn(): a line holding only "host:21" is no entry there, but is still
        // replaced here.
        if (!fields.isEmpty() && fields[0] == hostPort)
            continue;
        out += line + '\n';
    }
    out += hostPort + ' ' + fingerprint + '\n';
    return out;
}

QByteArray KnownServers::lookup(const QByteArray &hostPort) const
{
    QMutexLocker lock(&storeMutex());
    return lookupIn(readAll(m_fileName), hostPort);
}

KnownServers::Check KnownServers::check(const QByteArray &hostPort, const QByteArray &fingerprint) const
{
    QMutexLocker lock(&storeMutex());
    const QByteArray text = readAll(m_fileName);
    Check result;
    const QByteArray stored = lookupIn(text, hostPort);
    if (!stored.isEmpty()) {
        // Hex digits may differ in case: "AB12" matches "ab12".
        if (stored.compare(fingerprint, Qt::CaseInsensitive) != 0) {
            result.verdict = Verdict::Changed;
            result.stored = stored;
        }
        return result;
    }
    // Nothing replaces the old file before commit(), so a failure in an earlier step leaves its
    // entries intact.
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(withEntry(text, hostPort, fingerprint)) < 0
        || !file.flush() || !file.commit()) {
        result.verdict = Verdict::Unsaved;
        result.error = file.errorString();
        return result;
    }
    result.verdict = Verdict::FirstUse;
    return result;
}

} // namespace oruftp

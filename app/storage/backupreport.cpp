#include "backupreport.h"

#include <QLocale>

QString BackupTexts::notEnoughSpace(qint64 needed, qint64 free)
{
    return QStringLiteral("not enough space on the target: needs %1, free %2")
            .arg(backupSize(needed), backupSize(free));
}

QString backupSize(qint64 bytes)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    const QString shown = unit == 0 ? QString::number(bytes) + " B"
                                    : QString::number(value, 'f', 1) + ' ' + units[unit];
    return unit == 0 ? shown : QStringLiteral("%1 (%2 bytes)").arg(shown).arg(bytes);
}

QString BackupReport::word() const
{
    switch (outcome) {
    case Outcome::Completed:
        return failed.isEmpty() ? BackupTexts::kCompleted : BackupTexts::kCompletedWithErrors;
    case Outcome::CompletedWithErrors:
        return BackupTexts::kCompletedWithErrors;
    case Outcome::Cancelled:
        return BackupTexts::kCancelled;
    case Outcome::Refused:
        return BackupTexts::kRefused;
    case Outcome::Failed:
        break;
    }
    return BackupTexts::kFailed;
}

namespace {

QString timeText(const QDateTime &t)
{
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("-");
}

QString durationText(qint64 ms)
{
    const qint64 s = qMax<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
}

}

QString BackupReport::text() const
{
    QString out;
    const auto line = [&out](const QString &label, const QString &value) {
        out += label + QStringLiteral(": ") + value + '\n';
    };
    line(QStringLiteral("Result"), word());
    if (!reason.isEmpty())
        line(QStringLiteral("Reason"), reason);
    line(QStringLiteral("Source"), source);
    line(QStringLiteral("Target"), target);
    line(QStringLiteral("Start"), timeText(start));
    line(QStringLiteral("End"), timeText(end));
    line(QStringLiteral("Duration"),
         start.isValid() && end.isValid() ? durationText(start.msecsTo(end)) : QStringLiteral("-"));
    line(QStringLiteral("Files on the source"),
         QStringLiteral("%1, %2").arg(filesTotal).arg(backupSize(bytesTotal)));
    line(QStringLiteral("Copied"), QStringLiteral("%1 files, %2").arg(filesCopied).arg(backupSize(bytesCopied)));
    line(QStringLiteral("Skipped as unchanged"),
         QStringLiteral("%1 files, %2").arg(filesSkipped).arg(backupSize(bytesSkipped)));
    line(QStringLiteral("Failed"), QString::number(failed.size()));
    for (const FileProblem &problem : failed)
        out += QStringLiteral("  %1: %2\n").arg(problem.path, problem.reason);
    line(QStringLiteral("Removed on the source, kept"), QString::number(removedOnSource.size()));
    for (const QString &path : removedOnSource)
        out += QStringLiteral("  %1: %2\n").arg(path, BackupTexts::kRemovedKept);
    if (!notInManifest.isEmpty()) {
        line(QStringLiteral("Not in the manifest"), QString::number(notInManifest.size()));
        for (const QString &path : notInManifest)
            out += QStringLiteral("  %1: %2\n").arg(path, BackupTexts::kNotInManifest);
    }
    return out;
}

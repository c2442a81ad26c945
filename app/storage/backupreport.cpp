/*
 * Turns the counts, times and file lists of a backup run into readable text. text() opens with the
 * verdict from word(), then adds one labelled line per fact, with backupSize for byte counts and
 * the file-local helpers for times and durations. Nothing here changes the report or keeps state
 * between calls.
 */
#include "backupreport.h"

#include <QLocale>

QString BackupTexts::notEnoughSpace(qint64 needed, qint64 free)
{
    return QString::fromUtf8(QT_TRANSLATE_NOOP("TransferReasons", "대상의 빈 공간이 부족합니다: %1 필요, %2 남음"))
            .arg(backupSize(needed), backupSize(free));
}

QString backupSize(qint64 bytes)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    // Steps of 1024, ending at TB: 1023 stays "1023 B", 2048 becomes "2.0 KB (2048 bytes)", and
    // 5000 TB is still shown in TB.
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
    // Completed is checked against the failed list here, so the verdict is right even if the run
    // did not set CompletedWithErrors.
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
    // A negative span, as when the clock was set back during the run, counts as 0. Hours do not
    // wrap into days: 3725000 ms gives 1:02:05, 90000000 ms gives 25:00:00.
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
    const auto files = [](int count, qint64 bytes) {
        return QStringLiteral("파일 %1개, %2").arg(count).arg(backupSize(bytes));
    };
    line(QStringLiteral("결과"), word());
    if (!reason.isEmpty())
        line(QStringLiteral("사유"), reason);
    line(QStringLiteral("원본"), source);
    line(QStringLiteral("대상"), target);
    line(QStringLiteral("시작"), timeText(start));
    line(QStringLiteral("끝"), timeText(end));
    line(QStringLiteral("걸린 시간"),
         start.isValid() && end.isValid() ? durationText(start.msecsTo(end)) : QStringLiteral("-"));
    line(QStringLiteral("원본의 파일"), files(filesTotal, bytesTotal));
    line(QStringLiteral("복사함"), files(filesCopied, bytesCopied));
    line(QStringLiteral("바뀌지 않아 건너뜀"), files(filesSkipped, bytesSkipped));
    line(QStringLiteral("실패"), QString::number(failed.size()));
    // The two-argument arg() fills both markers in one pass, so a path that itself contains "%2"
    // comes out unchanged.
    for (const FileProblem &problem : failed)
        out += QStringLiteral("  %1: %2\n").arg(problem.path, problem.reason);
    line(QStringLiteral("원본에서 지워졌지만 남겨 둠"), QString::number(removedOnSource.size()));
    for (const QString &path : removedOnSource)
        out += QStringLiteral("  %1: %2\n").arg(path, BackupTexts::kRemovedKept);
    // The failed and removed counts are printed even at 0; this section appears only when it has
    // entries.
    if (!notInManifest.isEmpty()) {
        line(QStringLiteral("매니페스트에 없음"), QString::number(notInManifest.size()));
        for (const QString &path : notInManifest)
            out += QStringLiteral("  %1: %2\n").arg(path, BackupTexts::kNotInManifest);
    }
    return out;
}

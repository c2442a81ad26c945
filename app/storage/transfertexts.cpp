#include "transfertexts.h"

#include <QLocale>

namespace TransferTexts {

namespace {

bool running(const TransferRow &row)
{
    return row.state == TransferRow::State::Sending || row.state == TransferRow::State::Writing
            || row.state == TransferRow::State::Verifying;
}

QString when(const QDateTime &time)
{
    return time.isValid() ? time.toString(QStringLiteral("HH:mm:ss")) : QStringLiteral("-");
}

} // namespace

QString state(const TransferRow &row, bool paused)
{
    using S = TransferRow::State;
    switch (row.state) {
    case S::Waiting:
        return paused ? QStringLiteral("Paused") : QStringLiteral("Waiting");
    case S::Sending:
        return paused ? QStringLiteral("Paused") : QStringLiteral("Sending");
    case S::Writing:
        return QStringLiteral("Writing to the stick");
    case S::Verifying:
        return QStringLiteral("Verifying");
    case S::Finished:
        return QStringLiteral("Finished");
    case S::Failed:
        return QStringLiteral("Failed");
    case S::Skipped:
        return QStringLiteral("Skipped");
    case S::Cancelled:
        return QStringLiteral("Cancelled");
    case S::NeedsDecision:
        return QStringLiteral("Needs a decision");
    }
    return {};
}

QString stateLine(const TransferRow &row, bool paused)
{
    using S = TransferRow::State;
    QString line = state(row, paused);
    if (row.state == S::Waiting && paused)
        line = QStringLiteral("Paused (waiting)");
    else if (row.state == S::Waiting && row.reason.startsWith(QLatin1String("Waiting for ")))
        line = row.reason;   // "Waiting for <stick>"
    else if (row.state == S::Waiting && !row.reason.isEmpty())
        line += QStringLiteral(": ") + row.reason;   // what it waits for
    if (row.state == S::Finished && row.verified)
        line = QStringLiteral("Finished, verified");
    if ((row.state == S::Failed || row.state == S::Skipped || row.state == S::Cancelled) && !row.reason.isEmpty())
        line += QStringLiteral(": ") + row.reason;
    else if (row.state == S::NeedsDecision)
        line += row.folder ? QStringLiteral(": %1 files there").arg(row.clashes)
                           : QStringLiteral(": name exists");
    else if (running(row) && !row.reason.isEmpty())
        line += QStringLiteral(", ") + row.reason;   // a passing note ("retrying (2 of 3)")
    if (row.folder && row.filesTotal > 0 && (running(row) || row.state == S::Finished))
        line += QStringLiteral(" · %1 of %2 files").arg(row.filesDone).arg(row.filesTotal);
    return line;
}

QString sizeLine(const TransferRow &row)
{
    if (row.bytesTotal < 0)
        return running(row) ? formatBytes(row.bytesDone) : QString();
    if (running(row))
        return formatBytes(row.bytesDone) + QStringLiteral(" of ") + formatBytes(row.bytesTotal);
    return formatBytes(row.bytesTotal);
}

QString places(const TransferRow &row)
{
    return row.fromText + QStringLiteral(" → ") + row.toText;
}

QString rate(const TransferRow &row, bool paused)
{
    if (!running(row) || paused)
        return {};
    if (row.state == TransferRow::State::Writing)
        return QStringLiteral("flushing");
    if (row.state == TransferRow::State::Verifying) {
        if (row.verifyTotal <= 0)
            return QStringLiteral("reading back");
        // The read-back check is a phase of its own: its share, speed and time left.
        QString text = QStringLiteral("확인 중 %1%").arg(row.verifyPercent());
        if (row.verifySpeed > 0) {
            const qint64 left = qint64(double(qMax<qint64>(0, row.verifyTotal - row.verifyDone)) / row.verifySpeed + 0.5);
            text += QStringLiteral(" · ") + formatBytes(qint64(row.verifySpeed)) + QStringLiteral("/s · ")
                    + duration(left) + QStringLiteral(" 남음");
        }
        return text;
    }
    if (row.speed <= 0)
        return QStringLiteral("measuring speed");
    QString text = formatBytes(qint64(row.speed)) + QStringLiteral("/s");
    if (row.bytesTotal > 0) {
        const qint64 left = qint64(double(row.bytesTotal - row.bytesDone) / row.speed + 0.5);
        text += QStringLiteral(" · ") + duration(left) + QStringLiteral(" left");
    }
    return text;
}

QString progress(const TransferRow &row, bool paused)
{
    Q_UNUSED(paused)
    using S = TransferRow::State;
    switch (row.state) {
    case S::Waiting:
    case S::NeedsDecision:
        return {};
    case S::Sending:
    case S::Writing:
    case S::Verifying:
        return QStringLiteral("%1%").arg(row.percent());
    case S::Finished:
        return QStringLiteral("Finished");
    case S::Failed:
    case S::Skipped:
    case S::Cancelled:
        return row.reason;
    }
    return {};
}

QString details(const TransferRow &row, bool paused)
{
    QStringList lines;
    lines << row.name.mid(1);
    lines << QStringLiteral("State: ") + stateLine(row, paused);
    lines << QStringLiteral("From: ") + row.senderSide + u' ' + row.source;
    lines << QStringLiteral("To: ") + row.receiverSide + u' ' + row.target;
    if (row.bytesTotal >= 0) {
        QString size = QStringLiteral("Size: ") + formatBytes(row.bytesTotal) + QStringLiteral(" (")
                + QLocale::c().toString(row.bytesTotal) + QStringLiteral(" bytes)");
        if (row.folder)
            size += QStringLiteral(", %1 files").arg(row.filesTotal);
        lines << size;
    }
    if (row.state == TransferRow::State::NeedsDecision && !row.conflictQueued && row.existingSize >= 0)
        lines << QStringLiteral("There already: ") + formatBytes(row.existingSize) + QStringLiteral(", ")
                        + QDateTime::fromMSecsSinceEpoch(row.existingMtime).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    if (!row.reason.isEmpty())
        lines << QStringLiteral("Reason: ") + row.reason;
    lines << QStringLiteral("Queued %1 · started %2 · ended %3")
                     .arg(when(row.queuedAt), when(row.startedAt), when(row.endedAt));
    return lines.join(u'\n');
}

QString duration(qint64 seconds)
{
    seconds = qMax<qint64>(0, seconds);
    const qint64 h = seconds / 3600;
    const qint64 m = seconds / 60 % 60;
    const qint64 s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

} // namespace TransferTexts

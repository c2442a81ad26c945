/*
 * Formats a transfer row into the texts shown for it, reading only the row and the pause flag and
 * keeping nothing between calls. Fixed wording goes through Words::tr, while a reason stored in a
 * row goes through reason(), which swaps earlier English wording for the current text and then
 * looks it up in the separate TransferReasons context. During a read-back check of known size,
 * stateLine, sizeLine and rate all switch from the copy's figures to the check's.
 */
#include "transfertexts.h"

#include <QCoreApplication>
#include <QLocale>

namespace TransferTexts {

namespace {

// The catalogue context of every text here.
class Words
{
    Q_DECLARE_TR_FUNCTIONS(TransferTexts)
};

// Narrower than TransferRow::active(): rows that wait or need a decision are active but not
// running.
bool running(const TransferRow &row)
{
    return row.state == TransferRow::State::Sending || row.state == TransferRow::State::Writing
            || row.state == TransferRow::State::Verifying;
}

QString when(const QDateTime &time)
{
    return time.isValid() ? time.toString(QStringLiteral("HH:mm:ss")) : QStringLiteral("-");
}

QString speedText(double speed)
{
    return formatBytes(qint64(speed)) + QStringLiteral("/s");
}

// "1분 10초 남음" for <bytesLeft> at <speed>.
QString timeLeft(double speed, qint64 bytesLeft)
{
    // Adding 0.5 rounds to the nearest second: 10,000,000 bytes at 4,000,000 per second is 2.5,
    // shown as 3 seconds. The speed must be above 0, which rate() checks before each call.
    // Negative remainders count as 0.
    return Words::tr("%1 남음").arg(duration(qint64(double(qMax<qint64>(0, bytesLeft)) / speed + 0.5)));
}

// The read-back check is a phase of its own once its size is known: its own share,
// bytes, speed and time left.
bool checkingWithSize(const TransferRow &row)
{
    return row.state == TransferRow::State::Verifying && row.verifyTotal > 0;
}

} // namespace

// The pause changes only the words for Waiting and Sending; a row that is writing or verifying
// keeps its own. With no default label, compilers can warn when a state is added without a word.
QString stateWord(TransferRow::State state, bool paused)
{
    using S = TransferRow::State;
    switch (state) {
    case S::Waiting:
        return paused ? Words::tr("일시 정지") : Words::tr("대기 중");
    case S::Sending:
        return paused ? Words::tr("일시 정지") : Words::tr("보내는 중");
    case S::Writing:
        return Words::tr("USB에 쓰는 중");
    case S::Verifying:
        return Words::tr("확인 중");
    case S::Finished:
        return Words::tr("완료");
    case S::Failed:
        return Words::tr("실패");
    case S::Skipped:
        return Words::tr("건너뜀");
    case S::Cancelled:
        return Words::tr("취소됨");
    case S::NeedsDecision:
        return Words::tr("선택 필요");
    }
    return {};
}

QString state(const TransferRow &row, bool paused)
{
    return stateWord(row.state, paused);
}

// Starts from the plain state word; later steps first replace the line and then append to it. That
// order matters, as a replacement after an append would drop the appended part. A verified folder
// with 12 of 12 files ends as "완료, 확인됨 · 파일 12/12".
QString stateLine(const TransferRow &row, bool paused)
{
    using S = TransferRow::State;
    QString line = state(row, paused);
    // The pause comes first, so a paused waiting row does not show what it waits for. The stored
    // "Waiting for " prefix is matched in English and cut off by its length, leaving the stick's
    // name to go into the translated sentence.
    if (row.state == S::Waiting && paused)
        line = Words::tr("일시 정지 (대기 중)");
    else if (row.state == S::Waiting && row.reason.startsWith(QLatin1String(TransferQueue::kWaitingFor)))
        line = Words::tr("%1 연결을 기다리는 중").arg(row.reason.mid(int(qstrlen(TransferQueue::kWaitingFor))));
    else if (row.state == S::Waiting && !row.reason.isEmpty())
        line += QStringLiteral(": ") + reason(row.reason);   // what it waits for
    if (checkingWithSize(row))
        line = Words::tr("확인 중 %1%").arg(row.verifyPercent());
    if (row.state == S::Finished && row.verified)
        line = Words::tr("완료, 확인됨");
    if ((row.state == S::Failed || row.state == S::Skipped || row.state == S::Cancelled) && !row.reason.isEmpty())
        line += QStringLiteral(": ") + reason(row.reason);
    else if (row.state == S::NeedsDecision)
        line += QStringLiteral(": ") + (row.folder ? Words::tr("같은 이름 %n개", nullptr, row.clashes)
                                                   : Words::tr("같은 이름이 있음"));
    else if (running(row) && !row.reason.isEmpty())
        line += QStringLiteral(", ") + reason(row.reason);   // a passing note ("retrying (2 of 3)")
    // Left out while the file count is 0, and for failed, skipped or cancelled folders.
    if (row.folder && row.filesTotal > 0 && (running(row) || row.state == S::Finished))
        line += QStringLiteral(" · ") + Words::tr("파일 %1/%2").arg(row.filesDone).arg(row.filesTotal);
    return line;
}

QString sizeLine(const TransferRow &row)
{
    // A row that is not running shows its total alone, or nothing while the total is -1.
    if (!running(row))
        return row.bytesTotal < 0 ? QString() : formatBytes(row.bytesTotal);
    if (row.bytesTotal < 0)
        return formatBytes(row.bytesDone);   // the speed is the rate then
    const bool checking = checkingWithSize(row);
    QString line = checking ? Words::tr("%1 / %2").arg(formatBytes(row.verifyDone), formatBytes(row.verifyTotal))
                            : Words::tr("%1 / %2").arg(formatBytes(row.bytesDone), formatBytes(row.bytesTotal));
    // row.speed belongs to the sending phase. Writing, and a check of unknown size, get 0 here so
    // that no copy speed appears beside them.
    const double speed = checking ? row.verifySpeed : row.state == TransferRow::State::Sending ? row.speed : 0;
    if (speed > 0)
        line += QStringLiteral(" · ") + speedText(speed);
    return line;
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
        return Words::tr("기록을 마치는 중");
    if (row.state == TransferRow::State::Verifying) {
        // Without a size there is no remainder to divide, so only the phase is named.
        if (row.verifyTotal <= 0)
            return Words::tr("다시 읽는 중");
        // A speed of 0 means not measured yet; testing it also keeps timeLeft from dividing by
        // zero.
        return row.verifySpeed > 0 ? timeLeft(row.verifySpeed, row.verifyTotal - row.verifyDone)
                                   : Words::tr("속도 재는 중");
    }
    if (row.speed <= 0)
        return Words::tr("속도 재는 중");
    // With no known total the speed itself is shown, which is why sizeLine leaves it out in that
    // case.
    return row.bytesTotal > 0 ? timeLeft(row.speed, row.bytesTotal - row.bytesDone) : speedText(row.speed);
}

// The percentage is row.percent() in all three running phases, the check included; verifyPercent()
// appears only in stateLine. Failed, skipped and cancelled rows show their reason instead.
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
        return stateWord(S::Finished);
    case S::Failed:
    case S::Skipped:
    case S::Cancelled:
        return reason(row.reason);
    }
    return {};
}

QString details(const TransferRow &row, bool paused)
{
    QStringList lines;
    // The name is kept with a leading "/", which is dropped here.
    lines << row.name.mid(1);
    lines << Words::tr("상태: %1").arg(stateLine(row, paused));
    lines << Words::tr("보내는 곳: %1").arg(row.senderSide + u' ' + row.source);
    lines << Words::tr("받는 곳: %1").arg(row.receiverSide + u' ' + row.target);
    if (row.bytesTotal >= 0) {
        QString size = Words::tr("크기: %1 (%2바이트)")
                               .arg(formatBytes(row.bytesTotal), QLocale::c().toString(row.bytesTotal));
        if (row.folder)
            size += QStringLiteral(", ") + Words::tr("파일 %n개", nullptr, row.filesTotal);
        lines << size;
    }
    // Only for an item found at the target. When another queued row has the same target,
    // conflictQueued is set and this line is left out; so it is while the existing size is -1.
    if (row.state == TransferRow::State::NeedsDecision && !row.conflictQueued && row.existingSize >= 0)
        lines << Words::tr("이미 있는 것: %1, %2")
                         .arg(formatBytes(row.existingSize),
                              QDateTime::fromMSecsSinceEpoch(row.existingMtime).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    if (!row.reason.isEmpty())
        lines << Words::tr("이유: %1").arg(reason(row.reason));
    lines << Words::tr("추가 %1 · 시작 %2 · 끝 %3").arg(when(row.queuedAt), when(row.startedAt), when(row.endedAt));
    return lines.join(u'\n');
}

// The full stop is added last, so it closes the sentence with or without the bracketed part about
// space reserved by the queue.
QString noRoom(qint64 needed, qint64 available, qint64 heldByQueue)
{
    QString text = Words::tr("받는 장치의 공간이 모자랍니다: %1 필요, 여유 %2").arg(formatBytes(needed), formatBytes(available));
    if (heldByQueue > 0)
        text += u' ' + Words::tr("(대기열의 전송에 %1 예약됨)").arg(formatBytes(heldByQueue));
    return text + u'.';
}

namespace {

// The English texts earlier versions kept in rows (and journals) for these reasons.
struct EarlierReason
{
    const char *earlier;
    const char *now;
};

// The right-hand texts are the lookup keys in the TransferReasons catalogue, so they have to match
// the wording used there exactly. QT_TRANSLATE_NOOP only marks a text for extraction and leaves it
// unchanged.
constexpr EarlierReason kEarlierReasons[] = {
    {TransferQueue::kWaitsForConnectionBefore, TransferQueue::kWaitsForConnection},
    {"removes its temporary file on the server once the FTP server is connected", TransferQueue::kCleanupWaits},
    {"removing its temporary file on the server", TransferQueue::kCleanupRunning},
    {"the FTP plug-in cannot delete it", RemoteCleanups::kCannotDelete},
    {"the copy there is as new", QT_TRANSLATE_NOOP("TransferReasons", "받는 곳의 파일이 같거나 더 새롭습니다")},
    {"every file is there already", QT_TRANSLATE_NOOP("TransferReasons", "모든 파일이 이미 있습니다")},
    {"device removed", QT_TRANSLATE_NOOP("TransferReasons", "장치가 제거되었습니다")},
    {"the stick is not mounted", QT_TRANSLATE_NOOP("TransferReasons", "USB 장치가 마운트되어 있지 않습니다")},
};

// Matches the whole text, not a part of it. Whatever is neither in the table nor in the catalogue,
// such as a server's own message, comes back from translate() unchanged.
QString translatedReason(const QString &kept)
{
    QString text = kept;
    for (const EarlierReason &reason : kEarlierReasons) {
        if (text == QLatin1String(reason.earlier)) {
            text = QString::fromUtf8(reason.now);
            break;
        }
    }
    return QCoreApplication::translate("TransferReasons", text.toUtf8().constData());
}

} // namespace

QString reason(const QString &kept)
{
    // A failed clean-up keeps its words before the server's (or the plug-in's) own.
    const QString failed = QString::fromUtf8(TransferQueue::kCleanupFailed);
    const QLatin1String failedBefore("temporary file left on the server: ");
    // Prefix and remainder are translated separately because the table compares whole texts.
    // "temporary file left on the server: the FTP plug-in cannot delete it" matches no entry as
    // one string, but its second half does.
    if (kept.startsWith(failed))
        return translatedReason(failed) + translatedReason(kept.mid(failed.size()));
    if (kept.startsWith(failedBefore))
        return translatedReason(failed) + translatedReason(kept.mid(failedBefore.size()));
    return translatedReason(kept);
}

// Shows the two largest units: 70 gives 1 minute 10 seconds, and 3,725 gives 1 hour 2 minutes with
// the 5 seconds dropped. Negative input counts as 0.
QString duration(qint64 seconds)
{
    seconds = qMax<qint64>(0, seconds);
    const qint64 h = seconds / 3600;
    const qint64 m = seconds / 60 % 60;
    const qint64 s = seconds % 60;
    if (h > 0)
        return Words::tr("%1시간 %2분").arg(h).arg(m);
    if (m > 0)
        return Words::tr("%1분 %2초").arg(m).arg(s);
    return Words::tr("%1초").arg(s);
}

} // namespace TransferTexts

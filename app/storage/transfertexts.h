// The words a transfer row is shown with: its state, its progress, speed and time
// left, and its details. Plain functions of a row, so they are tested without a screen.
// Korean source texts through Qt's translation system (context "TransferTexts"): the
// language installed when a function is called is the language of its result.
#pragma once

#include "transferqueue.h"

#include <QString>

namespace TransferTexts {

// The state in one or a few words: "대기 중", "보내는 중", "일시 정지", "USB에 쓰는 중",
// "확인 중", "완료", "실패", "건너뜀", "취소됨", "선택 필요".
QString stateWord(TransferRow::State state, bool paused = false);
QString state(const TransferRow &row, bool paused);
// The state line of the row: the state with its reason or file count; while the copy
// is read back, the share of that check ("확인 중 45%").
QString stateLine(const TransferRow &row, bool paused);
// "12.0 MB / 40.0 MB · 3.1 MB/s" while running (the bytes read back and their speed
// while the copy is checked; no speed while paused or not yet known), else the size.
QString sizeLine(const TransferRow &row);
// "usb Stick B → usb Stick A/backup".
QString places(const TransferRow &row);
// What is beside the bar of a running row: the time left ("1분 20초 남음", of the
// copy or of its read-back check), or what the row does while that is not known yet
// ("속도 재는 중", "기록을 마치는 중", "다시 읽는 중"); the speed where the size is not
// known; empty while paused or not running. Short enough for the room beside the bar.
QString rate(const TransferRow &row, bool paused);
// The progress column: "42%", the reason of a failure, or the end.
QString progress(const TransferRow &row, bool paused);
// Full paths, size, reason and times, for the details under the list.
QString details(const TransferRow &row, bool paused);

// Why a transfer is refused for want of room, with both figures and what the queue
// holds on that device already: "받는 장치의 공간이 모자랍니다: 6.0 MB 필요, 여유 1.3 MB."
QString noRoom(qint64 needed, qint64 available, qint64 heldByQueue);

// A row's reason as shown: reasons are kept (and journaled) in their Korean source
// text, marked in the context "TransferReasons", and translated here, so a row ended
// in one language reads in the other after a switch; any other text is shown as given.
QString reason(const QString &kept);

// A time left in words: "42초", "12분 5초", "1시간 2분" (the seconds go once it is an hour).
QString duration(qint64 seconds);

} // namespace TransferTexts

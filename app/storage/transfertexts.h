// The words a transfer row is shown with: its state, its progress, speed and time
// left, and its details. Plain functions of a row, so they are tested without a screen.
#pragma once

#include "transferqueue.h"

#include <QString>

namespace TransferTexts {

// The state in one or a few words: "Waiting", "Sending", "Paused", "Writing to the stick",
// "Finished", "Failed", "Skipped", "Cancelled", "Needs a decision".
QString state(const TransferRow &row, bool paused);
// The state line of the row: the state with its reason or file count.
QString stateLine(const TransferRow &row, bool paused);
// "12.0 MB / 40.0 MB" while active, else the size.
QString sizeLine(const TransferRow &row);
// "usb Stick B → usb Stick A/backup".
QString places(const TransferRow &row);
// "3.1 MB/s · 1:20 left" while sending with a known speed, "확인 중 45% · 40.0 MB/s · 0:12 남음"
// while the copy is read back, else empty.
QString rate(const TransferRow &row, bool paused);
// The progress column: "42%", the reason of a failure, or the end.
QString progress(const TransferRow &row, bool paused);
// Full paths, size, reason and times, for the details under the list.
QString details(const TransferRow &row, bool paused);

QString duration(qint64 seconds);   // "0:42", "12:05", "1:02:03"

} // namespace TransferTexts

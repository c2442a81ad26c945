// Text that a server sent, made safe to print on a terminal.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace oruftp {

// Control characters (C0 other than line ends and tab, DEL, and C1 code points) are shown
// as "\xHH" (C1 as "\u00HH"), so that escape sequences in replies or file names cannot
// clear the screen or retitle the terminal. Bytes that are not UTF-8 are shown as "\xHH";
// valid UTF-8 (Korean names) passes unchanged. A CR directly before an LF
// stays (a line end).
QByteArray escapeServerText(QByteArrayView bytes);

} // namespace oruftp

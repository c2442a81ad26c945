// The server log page's text view: log entries appended in order, each line with the
// time it was shown, at most the last kLogViewLines lines kept, so that an appliance
// running for months does not grow without limit.
#pragma once

#include <QString>
#include <QStringList>
#include <QTime>

class QTextEdit;

namespace ftpbridge {

inline constexpr int kLogViewLines = 5000;

// Makes `view` keep only its last kLogViewLines lines; the oldest go first.
void limitLogView(QTextEdit *view);

// Appends one log entry (one or more lines) at the end, each line as "HH:mm:ss text".
// Carriage returns and empty lines are dropped. The view follows the newest line
// unless the operator has scrolled up.
void appendLogEntry(QTextEdit *view, const QString &entry, QTime at = QTime::currentTime());
// The same for several entries in one insertion: a full view lays itself out again
// at every insertion, so lines that arrive together go in together.
void appendLogEntries(QTextEdit *view, const QStringList &entries, QTime at = QTime::currentTime());

} // namespace ftpbridge

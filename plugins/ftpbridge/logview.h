// The server log page's text view: log entries appended in order, at most the last
// kLogViewLines lines kept, so that an appliance running for months does not grow
// without limit.
#pragma once

#include <QString>
#include <QStringList>

class QTextEdit;

namespace ftpbridge {

inline constexpr int kLogViewLines = 5000;

// Makes `view` keep only its last kLogViewLines lines; the oldest go first.
void limitLogView(QTextEdit *view);

// Appends one log entry (one or more lines; carriage returns dropped, a line end
// added when missing) at the end and keeps the end in sight.
void appendLogEntry(QTextEdit *view, const QString &entry);
// The same for several entries in one insertion: a full view lays itself out again
// at every insertion, so lines that arrive together go in together.
void appendLogEntries(QTextEdit *view, const QStringList &entries);

} // namespace ftpbridge

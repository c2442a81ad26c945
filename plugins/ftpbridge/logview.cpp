#include "logview.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace ftpbridge {

void limitLogView(QTextEdit *view)
{
    // Every entry ends with a line end, which leaves an empty block after the last
    // line: one block more than lines.
    view->document()->setMaximumBlockCount(kLogViewLines + 1);
}

void appendLogEntry(QTextEdit *view, const QString &entry)
{
    appendLogEntries(view, {entry});
}

void appendLogEntries(QTextEdit *view, const QStringList &entries)
{
    if (entries.isEmpty())
        return;
    QString text;
    for (const QString &entry : entries) {
        const qsizetype start = text.size();
        for (const QChar c : entry) {
            if (c != u'\r')
                text += c;
        }
        if (text.size() == start || text.back() != u'\n')
            text += u'\n';
    }
    QTextCursor cursor(view->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    view->setTextCursor(cursor);
}

} // namespace ftpbridge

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
    QString text = entry;
    text.remove(u'\r');
    if (!text.endsWith(u'\n'))
        text += u'\n';
    QTextCursor cursor(view->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    view->setTextCursor(cursor);
}

} // namespace ftpbridge

#include "logview.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace ftpbridge {

void limitLogView(QTextEdit *view)
{
    // Every line ends with a line end, which leaves an empty block after the last
    // line: one block more than lines.
    view->document()->setMaximumBlockCount(kLogViewLines + 1);
}

void appendLogEntry(QTextEdit *view, const QString &entry, QTime at)
{
    appendLogEntries(view, {entry}, at);
}

void appendLogEntries(QTextEdit *view, const QStringList &entries, QTime at)
{
    const QString stamp = at.toString(QStringLiteral("HH:mm:ss "));
    QString text;
    for (const QString &entry : entries) {
        for (QStringView line : QStringView(entry).split(u'\n')) {
            QString kept;
            kept.reserve(line.size());
            for (const QChar c : line) {
                if (c != u'\r')
                    kept += c;
            }
            // Keep-alive commands and replies without text leave no blank lines.
            if (kept.trimmed().isEmpty())
                continue;
            text += stamp + kept + u'\n';
        }
    }
    if (text.isEmpty())
        return;
    QScrollBar *bar = view->verticalScrollBar();
    const bool following = bar->value() >= bar->maximum();
    const int position = bar->value();
    QTextCursor cursor(view->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    if (following) {
        view->moveCursor(QTextCursor::End);
        bar->setValue(bar->maximum());
    } else {
        // The operator reads older lines: they stay where they are.
        bar->setValue(position);
    }
}

} // namespace ftpbridge

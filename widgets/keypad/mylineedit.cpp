#include "mylineedit.h"

#include <QMouseEvent>

MyLineEdit::MyLineEdit(QWidget *parent)
    : QLineEdit(parent)
    , pad(new NumPad(this))
{
    setFont(QFont(QStringLiteral("unifont"), 12, QFont::Bold));
}

void MyLineEdit::slotMyInsert(const QString &key)
{
    if (isReadOnly())
        return;
    if (key == KeypadLogic::kBackspace)
        backspace();
    else if (key == KeypadLogic::kCursor)
        cursorForward(true, 1);
    else
        insert(key);
}

void MyLineEdit::mousePressEvent(QMouseEvent *event)
{
    pad->hide();
    event->accept();
}

void MyLineEdit::mouseReleaseEvent(QMouseEvent *event)
{
    if (!isReadOnly())
        pad->openFor(this);
    event->accept();
}

// The press before it has already closed the keypad; a double tap selects no word.
void MyLineEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

// A finger sliding over the field selects nothing.
void MyLineEdit::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
}

void MyLineEdit::hideEvent(QHideEvent *event)
{
    pad->hide();
    QLineEdit::hideEvent(event);
}

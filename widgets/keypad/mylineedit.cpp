#include "mylineedit.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {

constexpr int kRevealWidth = 48;

} // namespace

MyLineEdit::MyLineEdit(QWidget *parent)
    : QLineEdit(parent)
    , pad(new NumPad(this))
{
    setFont(QFont(QStringLiteral("unifont"), 12, QFont::Bold));
    peekTimer.setSingleShot(true);
    peekTimer.setInterval(1000);
    connect(&peekTimer, &QTimer::timeout, this, &MyLineEdit::endPeek);
}

void MyLineEdit::setPasswordField(bool on)
{
    passwordField = on;
    revealed = false;
    peekTimer.stop();
    setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
    setTextMargins(0, 0, on ? kRevealWidth : 0, 0);
    update();
}

bool MyLineEdit::isRevealed() const
{
    return passwordField && revealed;
}

void MyLineEdit::setRevealed(bool on)
{
    if (!passwordField || revealed == on)
        return;
    revealed = on;
    peekTimer.stop();
    setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    update();
    emit revealedChanged(on);
}

QRect MyLineEdit::revealArea() const
{
    return passwordField ? QRect(width() - kRevealWidth, 0, kRevealWidth, height()) : QRect();
}

void MyLineEdit::slotMyInsert(const QString &key)
{
    if (isReadOnly())
        return;
    const bool wasPeeking = peekTimer.isActive();
    peekTimer.stop();
    if (key == KeypadLogic::kBackspace)
        backspace();
    else if (key == KeypadLogic::kCursor)
        cursorForward(true, 1);
    else
        insert(key);
    if (echoMode() == QLineEdit::Password && key.size() == 1 && key != KeypadLogic::kBackspace) {
        // As phones do: the character just typed stays readable for a moment.
        peekChar = key;
        peekPosition = cursorPosition() - 1;
        peekTimer.start();
        update();
    } else if (wasPeeking) {
        endPeek();
    }
}

void MyLineEdit::endPeek()
{
    peekTimer.stop();
    peekPosition = -1;
    peekChar.clear();
    update();
    emit peekEnded();
}

void MyLineEdit::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    if (passwordField)
        paintRevealToggle();
    if (!peekTimer.isActive() || echoMode() != QLineEdit::Password || peekPosition < 0
        || peekPosition != cursorPosition() - 1)
        return;
    // Paint the character over its mask, which ends where the cursor stands.
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QChar mask(style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, this));
    const QFontMetrics metrics(font());
    const int maskWidth = metrics.horizontalAdvance(mask);
    const int charWidth = metrics.horizontalAdvance(peekChar);
    const int cursorX = cursorRect().center().x();
    const QRect maskRect(cursorX - maskWidth, cursorRect().top(), maskWidth, cursorRect().height());
    QRect cell(maskRect.center().x() - std::max(maskWidth, charWidth) / 2, maskRect.top(),
               std::max(maskWidth, charWidth) + 1, maskRect.height());
    QPainter painter(this);
    painter.setClipRect(contentsRect().adjusted(0, 0, -textMargins().right(), 0));
    painter.fillRect(cell, palette().base());
    painter.setPen(palette().text().color());
    painter.drawText(cell, Qt::AlignCenter, peekChar);
}

void MyLineEdit::paintRevealToggle()
{
    QPainter painter(this);
    const QRect area = revealArea().adjusted(0, 1, -1, -1);
    painter.fillRect(area, revealed ? QColor(70, 110, 160) : QColor(225, 232, 240));
    painter.setPen(QColor(120, 120, 120));
    painter.drawLine(area.topLeft(), area.bottomLeft());
    painter.setPen(revealed ? Qt::white : Qt::black);
    painter.drawText(area, Qt::AlignCenter, tr("보기"));
}

void MyLineEdit::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // A tap on "보기" leaves the keypad as it is.
    if (!revealArea().contains(event->position().toPoint()))
        pad->hide();
}

void MyLineEdit::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (revealArea().contains(event->position().toPoint())) {
        setRevealed(!revealed);
        return;
    }
    if (!isReadOnly())
        pad->openFor(this);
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
    if (peekTimer.isActive())
        endPeek();
    QLineEdit::hideEvent(event);
}

void MyLineEdit::showEvent(QShowEvent *event)
{
    // Fields made masked with setEchoMode() by their users get the toggle too.
    if (!passwordField && echoMode() == QLineEdit::Password)
        setPasswordField(true);
    QLineEdit::showEvent(event);
}


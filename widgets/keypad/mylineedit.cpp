#include "mylineedit.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>

namespace {

constexpr int kRevealButtonWidth = 48;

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
    if (on && !reveal) {
        reveal = new QToolButton(this);
        reveal->setObjectName(QStringLiteral("revealButton"));
        reveal->setText(QStringLiteral("보기"));
        reveal->setCheckable(true);
        reveal->setFocusPolicy(Qt::NoFocus);
        reveal->setCursor(Qt::ArrowCursor);
        connect(reveal, &QToolButton::toggled, this, [this](bool shown) {
            peekTimer.stop();
            setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        });
    }
    if (reveal) {
        reveal->setVisible(on);
        reveal->setChecked(false);
    }
    setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
    setTextMargins(0, 0, on ? kRevealButtonWidth : 0, 0);
    placeRevealButton();
}

bool MyLineEdit::isRevealed() const
{
    return reveal && reveal->isChecked();
}

void MyLineEdit::setRevealed(bool on)
{
    if (reveal)
        reveal->setChecked(on);
}

void MyLineEdit::placeRevealButton()
{
    if (reveal)
        reveal->setGeometry(width() - kRevealButtonWidth, 0, kRevealButtonWidth, height());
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

void MyLineEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    placeRevealButton();
}

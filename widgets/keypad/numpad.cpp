#include "numpad.h"

#include "keypadtitle.h"

#include <QApplication>
#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

NumPad::NumPad(QWidget *parent)
    : QDialog(parent)
{
    for (int r = 0; r < KeypadLogic::Rows; ++r)
        for (int c = 0; c < KeypadLogic::Columns; ++c)
            keyRects[r][c] = keyRect(r, c);

    // A window of its own beside its field, without a frame: the frame's controls are
    // too small for a finger, and "X" closes the pad.
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowTitle(keypadWindowTitle());
    setFixedSize(KeypadLogic::Columns * kKeyWidth, KeypadLogic::Rows * kKeyHeight);
    setFont(QFont(QStringLiteral("unifont")));
    elapsed.start();
    now = [this] { return elapsed.elapsed(); };

    if (parent && parent->metaObject()->indexOfSlot("slotMyInsert(QString)") >= 0)
        connect(this, SIGNAL(sigSelectKey(QString)), parent, SLOT(slotMyInsert(QString)));
}

QRect NumPad::keyRect(int row, int column)
{
    return QRect(kKeyWidth * column, kKeyHeight * row, kKeyWidth, kKeyHeight);
}

void NumPad::setMode(Mode mode)
{
    logic.setMode(mode);
    pressedRect = QRect();
    update();
}

void NumPad::setClock(std::function<qint64()> clock)
{
    now = clock ? std::move(clock) : std::function<qint64()>([this] { return elapsed.elapsed(); });
}

namespace {

// Where a pad of `size` goes beside `field` inside `area`: below the field when it
// fits there, else above it, else on the side with more room. Horizontally centred
// on the field and kept inside the area.
QPoint placeBeside(const QRect &field, const QSize &size, const QRect &area)
{
    const int roomBelow = area.bottom() - field.bottom();
    const int roomAbove = field.top() - area.top();
    int y;
    if (roomBelow >= size.height())
        y = field.bottom() + 1;
    else if (roomAbove >= size.height())
        y = field.top() - size.height();
    else if (roomBelow >= roomAbove)
        y = field.bottom() + 1;
    else
        y = field.top() - size.height();
    int x = field.center().x() - size.width() / 2;
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    return QPoint(x, y);
}

} // namespace

void NumPad::openFor(QWidget *field)
{
    // One keypad at a time. Every plug-in carries its own copy of this class, so the
    // others are found by class name rather than by type.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window != this && window->isVisible() && window->inherits("NumPad"))
            window->hide();
    }
    if (field) {
        // The pad is frameless: its outer size is its size, known before it is shown,
        // so it appears in its place at once.
        const QRect fieldRect(field->mapToGlobal(QPoint(0, 0)), field->size());
        const QSize outer = frameGeometry().size();
        QRect area = field->window()->frameGeometry();
        const int roomBelow = area.bottom() - fieldRect.bottom();
        const int roomAbove = fieldRect.top() - area.top();
        const bool fitsWindow = area.width() >= outer.width()
                && std::max(roomBelow, roomAbove) >= outer.height();
        if (!fitsWindow && field->screen())
            area = field->screen()->availableGeometry();
        move(placeBeside(fieldRect, outer, area));
    }
    show();
}

void NumPad::mousePressEvent(QMouseEvent *event)
{
    pressedRect = QRect();
    currentText.clear();

    const QPoint p = event->position().toPoint();
    int row = -1;
    int column = -1;
    for (int r = 0; r < KeypadLogic::Rows && row < 0; ++r) {
        for (int c = 0; c < KeypadLogic::Columns; ++c) {
            if (keyRects[r][c].contains(p)) {
                row = r;
                column = c;
                break;
            }
        }
    }
    if (row < 0) {
        update();
        return;
    }

    const KeypadLogic::Press press = logic.press(row, column, now());
    if (press.showFace) {
        pressedRect = keyRects[row][column];
        currentText = press.face;
    }
    update();

    switch (press.kind) {
    case KeypadLogic::KeyKind::Cursor:
        qDebug("left");
        break;
    case KeypadLogic::KeyKind::Delete:
        qDebug("del");
        break;
    case KeypadLogic::KeyKind::Exit:
        qDebug("exit");
        break;
    case KeypadLogic::KeyKind::Character:
        if (logic.mode() == KeypadLogic::UpperCase)
            qDebug("set Key");
        [[fallthrough]];
    case KeypadLogic::KeyKind::Mode:
        if (!press.texts.isEmpty())
            qDebug("main emit before");
        break;
    }
    for (const QString &text : press.texts)
        emit sigSelectKey(text);
    if (press.close)
        hide();
}

void NumPad::mouseReleaseEvent(QMouseEvent *)
{
    if (pressedRect.isValid())
        update(pressedRect);
}

void NumPad::hideEvent(QHideEvent *event)
{
    // Shown again, the pad shows its plain faces.
    pressedRect = QRect();
    QDialog::hideEvent(event);
}

void NumPad::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRect(0, 0, width() - 1, height() - 1);
    for (int r = 0; r < KeypadLogic::Rows; ++r) {
        for (int c = 0; c < KeypadLogic::Columns; ++c) {
            const QRect &key = keyRects[r][c];
            painter.drawRect(key.x(), key.y(), key.width() - 1, key.height() - 1);
            painter.drawText(key, Qt::AlignCenter, KeypadLogic::label(logic.mode(), r, c));
        }
    }
    // The pressed key shows the character it entered.
    if (pressedRect.isValid()) {
        painter.fillRect(pressedRect, Qt::white);
        painter.drawText(pressedRect, Qt::AlignCenter, currentText);
    }
}

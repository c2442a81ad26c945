#include "numpad.h"

#include "keypadtitle.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kKeyWidth = 40;
constexpr int kKeyHeight = 30;
} // namespace

NumPad::NumPad(QWidget *parent)
    : QDialog(parent)
{
    for (int r = 0; r < KeypadLogic::Rows; ++r)
        for (int c = 0; c < KeypadLogic::Columns; ++c)
            keyRects[r][c] = keyRect(r, c);

    setWindowTitle(keypadWindowTitle());
    setFixedSize(KeypadLogic::Columns * kKeyWidth, KeypadLogic::Rows * kKeyHeight);
    setFont(QFont(QStringLiteral("unifont")));
    clock.start();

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

    const KeypadLogic::Press press = logic.press(row, column, clock.elapsed());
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

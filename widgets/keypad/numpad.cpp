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

// The next field of the form below `field`: the first visible, editable line edit
// after it in the focus chain, of the same window, that does not lie above it.
QWidget *nextFieldBelow(QWidget *field)
{
    QWidget *w = field->nextInFocusChain();
    const int top = field->mapToGlobal(QPoint(0, 0)).y();
    for (int steps = 0; w && w != field && steps < 200; ++steps, w = w->nextInFocusChain()) {
        if (w->window() != field->window() || !w->isVisible() || !w->inherits("QLineEdit")
            || w->property("readOnly").toBool())
            continue;
        if (w->mapToGlobal(QPoint(0, 0)).y() >= top)
            return w;
    }
    return nullptr;
}

// Where a pad of `size` goes beside `field` inside `area`, horizontally centred on the
// field: below the field, else above it, else at the bottom or the top of the area,
// the first place that lies inside the area and covers neither the field nor the
// next field of the form. Without such a place: below or above the field, on the
// side with more room (covering the next field rather than the field itself).
QPoint placeBeside(const QRect &field, const QRect &next, const QSize &size, const QRect &area)
{
    int x = field.center().x() - size.width() / 2;
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    const int candidates[] = {field.bottom() + 1, field.top() - size.height(),
                              area.bottom() + 1 - size.height(), area.top()};
    for (int y : candidates) {
        const QRect pad(QPoint(x, y), size);
        if (area.contains(pad) && !pad.intersects(field) && !(next.isValid() && pad.intersects(next)))
            return pad.topLeft();
    }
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
        QRect nextRect;
        if (QWidget *next = nextFieldBelow(field))
            nextRect = QRect(next->mapToGlobal(QPoint(0, 0)), next->size());
        const QSize outer = frameGeometry().size();
        QRect area = field->window()->frameGeometry();
        const int roomBelow = area.bottom() - fieldRect.bottom();
        const int roomAbove = fieldRect.top() - area.top();
        const bool fitsWindow = area.width() >= outer.width()
                && std::max(roomBelow, roomAbove) >= outer.height();
        if (!fitsWindow && field->screen())
            area = field->screen()->availableGeometry();
        move(placeBeside(fieldRect, nextRect, outer, area));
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

QString NumPad::face(int row, int column) const
{
    return KeypadLogic::label(logic.mode(), row, column);
}

QString NumPad::chosenCharacter() const
{
    return pressedRect.isValid() ? currentText : QString();
}

void NumPad::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QPen outline(Qt::black, 1, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(outline);
    painter.drawRect(0, 0, width() - 1, height() - 1);
    for (int r = 0; r < KeypadLogic::Rows; ++r) {
        for (int c = 0; c < KeypadLogic::Columns; ++c) {
            const QRect &key = keyRects[r][c];
            const QString label = face(r, c);
            if (key == pressedRect) {
                // The pressed key keeps all its characters; the one it entered stands
                // out in reverse, so the next tap's character is plain to see.
                painter.fillRect(key, QColor(214, 232, 248));
                painter.setPen(outline);
                painter.drawRect(key.x(), key.y(), key.width() - 1, key.height() - 1);
                drawFace(painter, key, label, currentText);
                painter.setPen(outline);
                continue;
            }
            painter.drawRect(key.x(), key.y(), key.width() - 1, key.height() - 1);
            painter.drawText(key, Qt::AlignCenter, label);
        }
    }
}

void NumPad::drawFace(QPainter &painter, const QRect &key, const QString &label, const QString &chosen)
{
    const QFontMetrics metrics(font());
    const QString shown = chosen == QLatin1String(" ") ? QString(QChar(0x2423)) : chosen; // as on the face
    const qsizetype at = shown.size() == 1 && label.size() > 1 ? label.indexOf(shown) : -1;
    if (at < 0) {
        painter.setPen(Qt::black);
        painter.drawText(key, Qt::AlignCenter, label);
        return;
    }
    int x = key.center().x() - metrics.horizontalAdvance(label) / 2;
    const int height = metrics.height();
    const int top = key.center().y() - height / 2;
    for (qsizetype i = 0; i < label.size(); ++i) {
        const QString ch = label.mid(i, 1);
        const int w = metrics.horizontalAdvance(ch);
        const QRect cell(x, top, w, height);
        if (i == at) {
            painter.fillRect(cell.adjusted(-1, -1, 1, 1), Qt::black);
            painter.setPen(Qt::white);
        } else {
            painter.setPen(Qt::black);
        }
        painter.drawText(cell, Qt::AlignCenter, ch);
        x += w;
    }
}

// The on-screen keypad: a phone-style dialog whose key presses are sent as short
// texts to the line edit that owns it. Its keys are finger-sized.
#pragma once

#include "keypadlogic.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QRect>

class QPainter;

#include <functional>

class NumPad : public QDialog
{
    Q_OBJECT
    // The mode as a number (KeypadLogic::Mode), for code that knows the pad by name only.
    Q_PROPERTY(int keypadMode READ keypadMode)
public:
    using Mode = KeypadLogic::Mode;

    // Size of one key; the pad is 3 keys wide and 5 keys tall.
    static constexpr int kKeyWidth = 80;
    static constexpr int kKeyHeight = 48;

    // Connects sigSelectKey to the parent's slotMyInsert(const QString&) when it has one.
    explicit NumPad(QWidget *parent = nullptr);

    Mode mode() const { return logic.mode(); }
    int keypadMode() const { return int(logic.mode()); }
    void setMode(Mode mode);
    // A pause longer than ms between two taps of a key starts a new character
    // (default KeypadLogic::kDefaultTapWindowMs; 0: only another key does).
    void setTapWindow(int ms) { logic.setTapWindow(ms); }
    int tapWindow() const { return int(logic.tapWindow()); }
    // The clock the pause is measured with, in milliseconds (default: a monotonic
    // clock); tests give their own.
    void setClock(std::function<qint64()> clock);

    // The area of key (row, column), rows 0..4 from the top, columns 0..2 from the left.
    static QRect keyRect(int row, int column);

    // Shows the pad beside `field` (below it when there is room, else above), inside
    // the field's window where it fits there, else inside the screen, never over the
    // field itself and, where the window leaves room (else at its top or bottom), not
    // over the next field of the form. Any other keypad that is open closes first.
    void openFor(QWidget *field);

    // What key (row, column) shows: always all its characters (the mode key: the mode
    // it switches to).
    QString face(int row, int column) const;
    // The character the last press entered, shown picked out on its key, or empty.
    QString chosenCharacter() const;

signals:
    // A character, U+0008 (backspace), "left" (cursor key) or "" (mode key).
    void sigSelectKey(const QString &key);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void drawFace(QPainter &painter, const QRect &key, const QString &label, const QString &chosen);

    KeypadLogic logic;
    QElapsedTimer elapsed;
    std::function<qint64()> now;
    QRect keyRects[KeypadLogic::Rows][KeypadLogic::Columns];
    QRect pressedRect;   // the key whose face shows currentText, or none
    QString currentText;
};

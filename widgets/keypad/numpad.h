// The on-screen keypad: a small phone-style dialog whose key presses are sent as
// short texts to the line edit that owns it.
#pragma once

#include "keypadlogic.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QRect>

class NumPad : public QDialog
{
    Q_OBJECT
public:
    using Mode = KeypadLogic::Mode;

    // Connects sigSelectKey to the parent's slotMyInsert(const QString&) when it has one.
    explicit NumPad(QWidget *parent = nullptr);

    Mode mode() const { return logic.mode(); }
    void setMode(Mode mode);
    void setTapWindow(int ms) { logic.setTapWindow(ms); }

    // The area of key (row, column), rows 0..4 from the top, columns 0..2 from the left.
    static QRect keyRect(int row, int column);

signals:
    // A character, U+0008 (backspace), "left" (cursor key) or "" (mode key).
    void sigSelectKey(const QString &key);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    KeypadLogic logic;
    QElapsedTimer clock;
    QRect keyRects[KeypadLogic::Rows][KeypadLogic::Columns];
    QRect pressedRect;   // the key whose face shows currentText, or none
    QString currentText;
};

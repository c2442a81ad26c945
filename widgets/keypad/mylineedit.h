// A one-line text field for the touch screen: touching it opens its own keypad.
#pragma once

#include "numpad.h"

#include <QLineEdit>

class MyLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit MyLineEdit(QWidget *parent = nullptr);

    // The mode the keypad opens in: Digits for addresses, masks and PINs, UpperCase
    // (the default) or LowerCase for names and passwords.
    void setKeypadMode(NumPad::Mode mode) { pad->setMode(mode); }
    NumPad *keypad() const { return pad; }

public slots:
    // A key text from the keypad: U+0008 deletes, "left" moves the cursor one place
    // towards the end extending the selection, anything else replaces the selection.
    void slotMyInsert(const QString &key);

protected:
    // A touch never places the cursor or selects: pressing closes the keypad and
    // releasing opens it beside the field (closing any other keypad), so every tap
    // ends with this field's keypad open (unless read-only).
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    // The keypad is a window of its own; it must not stay open over another page.
    void hideEvent(QHideEvent *event) override;

private:
    NumPad *pad; // owned through the parent tree
};

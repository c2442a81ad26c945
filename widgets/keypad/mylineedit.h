// A one-line text field for the touch screen: touching it opens its own keypad.
#pragma once

#include "numpad.h"

#include <QLineEdit>
#include <QTimer>


class MyLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit MyLineEdit(QWidget *parent = nullptr);

    // The mode the keypad opens in: Digits for addresses, masks and PINs, UpperCase
    // (the default) or LowerCase for names and passwords.
    void setKeypadMode(NumPad::Mode mode) { pad->setMode(mode); }
    NumPad *keypad() const { return pad; }

    // A password field: masked, with a "보기" toggle at its right end (a part of the
    // field, 48 px wide, that a tap turns on and off) that shows the text, and the
    // character just typed shown for a moment before it is masked too. A field whose
    // echo mode is Password when it is first shown becomes one by itself.
    void setPasswordField(bool on);
    bool isPasswordField() const { return passwordField; }
    // Whether "보기" is on (the text is shown in full).
    bool isRevealed() const;
    void setRevealed(bool on);
    // How long the last typed character stays readable (default 1000 ms).
    void setPeekDuration(int ms) { peekTimer.setInterval(ms); }
    int peekDuration() const { return peekTimer.interval(); }
    // The masked character currently shown in the clear, or empty.
    QString peekedCharacter() const { return peekTimer.isActive() ? peekChar : QString(); }
    // Where the "보기" toggle is, in the field's coordinates (empty: none).
    QRect revealArea() const;

signals:
    void revealedChanged(bool revealed);
    // The last typed character of a password field has been masked again.
    void peekEnded();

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
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void endPeek();
    void paintRevealToggle();

    NumPad *pad; // owned through the parent tree
    bool passwordField = false;
    bool revealed = false;
    QTimer peekTimer;
    QString peekChar;
    int peekPosition = -1; // index in the text of the character shown in the clear
};

// A row button that shows its icon with a short label underneath.
#pragma once

#include <QPushButton>

// A flat, focus-less push button of a button row: its icon on top, a short label below,
// so that a touch screen without hover still says what each button does. The label is
// drawn, not the button's text: text() stays empty and the style sheet still draws the
// button's pressed and checked look behind both.
class LabelledButton : public QPushButton
{
    Q_OBJECT
public:
    LabelledButton(const QString &icon, const QString &label, const QString &name,
                   QWidget *parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString &label);
    // Where the label is drawn, in the button's coordinates.
    QRect labelRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The button less the room for the checked border.
    QRect contentsArea() const;

    QString m_label;
};

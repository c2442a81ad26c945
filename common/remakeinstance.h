// Widgets with fixed size hints shared by the program and every plug-in.
#pragma once

#include <QListWidget>
#include <QPushButton>

// A push button that always asks for 100 by 100 pixels, whatever its text or icon.
class NewPushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit NewPushButton(const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override;
};

// A flat button of a button row that never takes the focus (there is no keyboard).
QPushButton *newFlatButton(const QString &text, const QString &icon, const QString &name = {},
                           QWidget *parent = nullptr);

// A list that claims almost no height of its own and takes what its layout leaves.
class ReSizeListWidget : public QListWidget
{
    Q_OBJECT
public:
    explicit ReSizeListWidget(QWidget *parent = nullptr);
    QSize sizeHint() const override;
};

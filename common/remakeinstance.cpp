/*
 * Gives widgets fixed size hints, so layouts do not depend on their content, and builds the flat
 * buttons of button rows.
 */
#include "remakeinstance.h"

#include <QIcon>

NewPushButton::NewPushButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
}

QSize NewPushButton::sizeHint() const
{
    return QSize(100, 100);
}

ReSizeListWidget::ReSizeListWidget(QWidget *parent)
    : QListWidget(parent)
{
}

QSize ReSizeListWidget::sizeHint() const
{
    // One pixel high, so the list adds next to nothing to its layout's preferred height.
    return QSize(100, 1);
}

QPushButton *newFlatButton(const QString &text, const QString &icon, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(QIcon(icon), text, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

#include "remakeinstance.h"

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
    return QSize(100, 1);
}

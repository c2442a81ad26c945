/*
 * Runs a text callback once at construction and again on each LanguageChange event its parent
 * widget receives; the filter consumes no event.
 */
#include "retranslator.h"

#include <QEvent>
#include <QWidget>

Retranslator::Retranslator(QWidget *watched, std::function<void()> apply)
    : QObject(watched), applyTexts(std::move(apply))
{
    watched->installEventFilter(this);
    applyTexts();
}

bool Retranslator::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::LanguageChange)
        applyTexts();
    return false;
}

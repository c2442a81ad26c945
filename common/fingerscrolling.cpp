#include "fingerscrolling.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QScroller>

QScrollerProperties fingerScrollProperties()
{
    QScrollerProperties properties;
    // A press reaches the row only after a quarter second without movement, or at once
    // when the finger lifts before: a tap still selects, a drag that starts within that
    // time never does (one that starts later selects its first row, but clicks nothing).
    properties.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0.25);
    // A finger trembles on the screen: 5 mm of movement before it is a drag.
    properties.setScrollMetric(QScrollerProperties::DragStartDistance, 0.005);
    // A mostly vertical drag moves only vertically (and the other way round).
    properties.setScrollMetric(QScrollerProperties::AxisLockThreshold, 0.5);
    // The content stops at its ends instead of springing past them.
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    properties.setScrollMetric(QScrollerProperties::FrameRate,
                               QVariant::fromValue(QScrollerProperties::Fps30));
    return properties;
}

void enableFingerScrolling(QAbstractScrollArea *area)
{
    QWidget *viewport = area->viewport();
    if (!viewport || QScroller::hasScroller(viewport))
        return;
    if (auto *view = qobject_cast<QAbstractItemView *>(area)) {
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    }
    QScroller::grabGesture(viewport, QScroller::LeftMouseButtonGesture);
    QScroller::scroller(viewport)->setScrollerProperties(fingerScrollProperties());
}

FingerScrollingInstaller::FingerScrollingInstaller(QObject *parent)
    : QObject(parent)
{
}

bool FingerScrollingInstaller::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Polish) {
        // A header follows its view and its sections are resized by dragging.
        if (auto *area = qobject_cast<QAbstractScrollArea *>(watched);
            area && !qobject_cast<QHeaderView *>(area) && area->window()->windowType() != Qt::Popup)
            enableFingerScrolling(area);
    }
    return QObject::eventFilter(watched, event);
}

void installFingerScrolling(QApplication &app)
{
    app.installEventFilter(new FingerScrollingInstaller(&app));
}

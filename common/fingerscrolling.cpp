#include "fingerscrolling.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QScroller>

QScrollerProperties fingerScrollProperties()
{
    QScrollerProperties properties;
    properties.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0.2);
    properties.setScrollMetric(QScrollerProperties::DragStartDistance, 0.004);
    properties.setScrollMetric(QScrollerProperties::AxisLockThreshold, 0.5);
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    properties.setScrollMetric(QScrollerProperties::OvershootDragDistanceFactor, 0.0);
    properties.setScrollMetric(QScrollerProperties::OvershootScrollDistanceFactor, 0.0);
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
        if (auto *area = qobject_cast<QAbstractScrollArea *>(watched);
            area && area->window()->windowType() != Qt::Popup)
            enableFingerScrolling(area);
    }
    return QObject::eventFilter(watched, event);
}

void installFingerScrolling(QApplication &app)
{
    app.installEventFilter(new FingerScrollingInstaller(&app));
}

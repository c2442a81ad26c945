// Finger scrolling for the touch screen: a finger drags the content of any scroll area;
// the scroll bars stay as thin position indicators.
#pragma once

#include <QObject>
#include <QScrollerProperties>

class QAbstractScrollArea;
class QApplication;

// How the content follows a finger: no overshoot at the ends, a press held back just long
// enough to tell a tap from the start of a drag, 30 frames a second for the small board.
QScrollerProperties fingerScrollProperties();

// A finger dragging the area's viewport scrolls it; a tap still reaches the item or button
// under it. Item views scroll by pixels so that the content stays under the finger.
void enableFingerScrolling(QAbstractScrollArea *area);

// Gives every scroll area finger scrolling as it is polished, in the program and in the
// plug-ins alike. Lists of popups (a combo box's choices) are left as they are: the popup
// takes its choice on release and closes. So are the headers of item views: they move
// with their view, and a drag on them resizes a column.
class FingerScrollingInstaller : public QObject
{
    Q_OBJECT
public:
    explicit FingerScrollingInstaller(QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Installs one FingerScrollingInstaller on the application, owned by it.
void installFingerScrolling(QApplication &app);

/*
 * Shows a notice, folds repeats of it into a count and hides it on a touch. post sets the text
 * first and then calls place, because the height depends on how the text wraps. Once floatOver has
 * set an area, its resize events lead back to place.
 */
#include "noticeline.h"

#include <QEvent>
#include <QMouseEvent>

NoticeLine::NoticeLine(QWidget *parent)
    : QLabel(parent)
{
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setMinimumHeight(kMinimumHeight);
    setMargin(4);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("NoticeLine { background-color: #fff3c4; color: black; }"));
    setTextInteractionFlags(Qt::NoTextInteraction);
    hide();
}

QString NoticeLine::folded(const QString &headline, int count)
{
    return count > 1 ? QStringLiteral("%1 (%2)").arg(headline).arg(count) : headline;
}

void NoticeLine::post(const QString &headline, const QString &detail)
{
    // Not hidden rather than visible: a window not shown yet folds its notices too.
    if (!isHidden() && headline == m_headline) {
        ++m_count;
    } else {
        // Reached also for the same headline after dismiss, so counting starts again at 1.
        m_headline = headline;
        m_count = 1;
    }
    QString shown = folded(m_headline, m_count);
    if (!detail.isEmpty() && detail != headline)
        shown += u'\n' + detail;
    setText(shown);
    if (m_area)
        place();
    show();
    raise();
}

void NoticeLine::dismiss()
{
    // dismissed is emitted only when a line was really put away.
    if (isHidden())
        return;
    hide();
    m_count = 0;
    emit dismissed();
}

void NoticeLine::floatOver(QWidget *area)
{
    if (m_area)
        m_area->removeEventFilter(this);
    m_area = area;
    if (!area)
        return;
    if (parentWidget() != area) {
        // setParent hides a widget, so its visibility is noted before and restored after.
        const bool shown = isVisible();
        setParent(area);
        setVisible(shown);
    }
    area->installEventFilter(this);
    place();
}

void NoticeLine::place()
{
    if (!m_area)
        return;
    const int width = m_area->width();
    const int height = qMax(kMinimumHeight, heightForWidth(width));
    // At least 48 high, more when the text wraps, but never beyond the area: one 30 high gets a
    // line of 30.
    setGeometry(0, 0, width, qMin(height, m_area->height()));
    raise();
}

void NoticeLine::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    dismiss();
}

bool NoticeLine::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area && event->type() == QEvent::Resize)
        place();
    return QLabel::eventFilter(watched, event);
}

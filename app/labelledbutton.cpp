#include "labelledbutton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

// Room between icon and label and the button's edge, the same in every state so that
// nothing moves when the button is checked. One pixel keeps the whole 50 pixels the
// window leaves the row to icon and label: the row's icons and the window's font leave
// their outer pixel row clear, so the checked button's 2 pixel border meets no ink.
constexpr int kEdge = 1;

} // namespace

LabelledButton::LabelledButton(const QString &icon, const QString &label, const QString &name,
                               QWidget *parent)
    : QPushButton(QIcon(icon), QString(), parent), m_label(label)
{
    setObjectName(name);
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
}

void LabelledButton::setLabel(const QString &label)
{
    if (label == m_label)
        return;
    m_label = label;
    updateGeometry();
    update();
}

QRect LabelledButton::contentsArea() const
{
    return rect().marginsRemoved(QMargins(kEdge, kEdge, kEdge, kEdge));
}

QRect LabelledButton::labelRect() const
{
    const QRect area = contentsArea();
    const int height = fontMetrics().height();
    return QRect(area.left(), area.bottom() + 1 - height, area.width(), height);
}

QSize LabelledButton::sizeHint() const
{
    // The style sheet's minimum size applies on top of this.
    const QFontMetrics metrics = fontMetrics();
    return QSize(qMax(iconSize().width(), metrics.horizontalAdvance(m_label)) + 2 * kEdge,
                 iconSize().height() + metrics.height() + 2 * kEdge);
}

QSize LabelledButton::minimumSizeHint() const
{
    return sizeHint();
}

void LabelledButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The bevel alone: background, border, the pressed and checked look.
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);

    const QRect label = labelRect();
    const QRect area = contentsArea();
    const QRect iconArea(area.topLeft(), QPoint(area.right(), label.top() - 1));
    const QIcon::Mode mode = !isEnabled() ? QIcon::Disabled : isDown() ? QIcon::Active : QIcon::Normal;
    const QPixmap pixmap = icon().pixmap(iconSize(), devicePixelRatio(), mode,
                                         isChecked() ? QIcon::On : QIcon::Off);
    painter.drawItemPixmap(iconArea, Qt::AlignCenter, pixmap);
    painter.drawItemText(label, Qt::AlignHCenter | Qt::AlignVCenter, palette(), isEnabled(), m_label,
                         QPalette::ButtonText);
}

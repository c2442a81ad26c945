/*
 * Draws a transfer row as text lines cut to the row's width. lines() reads the model's roles and
 * returns the texts in drawing order, paint() picks them by index, and sizeHint() reserves the
 * height: three lines, or five for a row with a bar. The three must agree on the number of lines
 * and on the width inside the margins, so a change to the layout touches them together. BarRole,
 * read through hasBar(), decides which form a row takes.
 */
#include "trackdelegate.h"

#include "transferlistmodel.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionProgressBar>

namespace {

int lineHeight(const QFontMetrics &metrics)
{
    // Two pixels of air per line. sizeHint() and paint() share this height; if they differed, the
    // last line could fall outside the row.
    return metrics.height() + 2;
}

QString roleText(const QModelIndex &index, int role)
{
    return index.data(role).toString();
}

bool hasBar(const QModelIndex &index)
{
    return index.data(TransferListModel::BarRole).toBool();
}

// The second line: the state in full; beside it the size when both fit (a running
// row shows its bytes on a line of their own).
struct SecondLine
{
    QString state;
    // Empty for a row with a bar, and when it does not fit beside the state.
    QString size;
};

SecondLine secondLine(const QModelIndex &index, const QFontMetrics &metrics, int width)
{
    const QString state = roleText(index, TransferListModel::StateLineRole);
    const QString size = hasBar(index) ? QString() : roleText(index, TransferListModel::SizeRole);
    const int stateWidth = metrics.horizontalAdvance(state);
    // The size needs its own width and a gap of 8 pixels. In a width of 312, a state of 250 and a
    // size of 60 come to 318, so the size is dropped and the state may use all 312.
    const int sizeWidth = size.isEmpty() ? 0 : metrics.horizontalAdvance(size) + 8;
    if (stateWidth + sizeWidth <= width)
        return {state, size};
    return {metrics.elidedText(state, Qt::ElideRight, width), QString()};
}

// "from → to" in the width, the arrow always shown. The receiving side matters most:
// it keeps all the room the sending side's first letters leave, elided in the middle
// so its folder stays; the sending side gets the rest, elided at its end.
QString placesLine(const QModelIndex &index, const QFontMetrics &metrics, int width)
{
    const QString from = roleText(index, TransferListModel::FromRole);
    const QString to = roleText(index, TransferListModel::ToRole);
    const QString arrow = QStringLiteral(" → ");
    const QString full = from + arrow + to;
    if (metrics.horizontalAdvance(full) <= width)
        return full;
    const int room = qMax(0, width - metrics.horizontalAdvance(arrow));
    const int fromWidth = metrics.horizontalAdvance(from);
    const int toWidth = metrics.horizontalAdvance(to);
    // The sending side keeps at least its kind and a few letters ("usb King…").
    const int fromMinimum = qMin(fromWidth, metrics.horizontalAdvance(QStringLiteral("usb King…")));
    // With room 200, a sending side of 120 whose minimum is 70 and a receiving side of 150, the
    // receiving side gets 130 and the sending side 70. A receiving side of 80 would stay whole and
    // leave 120.
    int toRoom = qMin(toWidth, room - fromMinimum);
    if (fromWidth < room - toRoom)
        toRoom = room - fromWidth;
    return metrics.elidedText(from, Qt::ElideRight, room - toRoom) + arrow
            + metrics.elidedText(to, Qt::ElideMiddle, toRoom);
}

int barWidth(const QFontMetrics &metrics, int width)
{
    // A quarter of the width, 78 of 312, but never less than "100%" needs with 16 pixels to spare.
    // lines() subtracts the same figure when it cuts the speed text, so both must use this
    // function.
    return qMax(metrics.horizontalAdvance(QStringLiteral("100%")) + 16, width / 4);
}

} // namespace

TransferRowDelegate::TransferRowDelegate(QObject *parent)
    : QItemDelegate(parent)
{
}

QStringList TransferRowDelegate::lines(const QModelIndex &index, const QFontMetrics &metrics, int width)
{
    // The caller passes the full width of the row; the margins come off here and must not be taken
    // off before.
    width -= 2 * kMargin;
    QStringList out;
    out << metrics.elidedText(roleText(index, TransferListModel::NameRole), Qt::ElideMiddle, width);
    const SecondLine second = secondLine(index, metrics, width);
    out << (second.size.isEmpty() ? second.state : second.state + QStringLiteral("  ") + second.size);
    out << placesLine(index, metrics, width);
    if (hasBar(index)) {
        // paint() does not draw this text, since the bar writes its own percentage, but it holds
        // index 3 and so fixes the indexes of the two texts after it.
        out << QStringLiteral("%1%").arg(index.data(TransferListModel::PercentRole).toInt());
        out << metrics.elidedText(roleText(index, TransferListModel::RateRole), Qt::ElideRight,
                                  width - barWidth(metrics, width) - 8);
        out << metrics.elidedText(roleText(index, TransferListModel::SizeRole), Qt::ElideRight, width);
    }
    return out;
}

QSize TransferRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A row with a bar has six texts on five lines, because the percentage and the speed share
    // one. With a line height of 13, three lines and the margins make 47, raised to 48; five make
    // 73.
    const int rows = hasBar(index) ? 5 : 3;
    const int height = rows * lineHeight(option.fontMetrics) + 2 * kMargin;
    return {option.rect.width() > 0 ? option.rect.width() : 100, qMax(kMinimumHeight, height)};
}

void TransferRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    painter->save();
    const QWidget *view = option.widget;
    QStyle *style = view ? view->style() : QApplication::style();
    QStyleOptionViewItem background = option;
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, view);

    const QFontMetrics &metrics = option.fontMetrics;
    const int line = lineHeight(metrics);
    const QRect area = option.rect.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const QStringList texts = lines(index, metrics, option.rect.width());
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(option.font);

    auto lineRect = [&](int n) { return QRect(area.left(), area.top() + n * line, area.width(), line); };
    painter->drawText(lineRect(0), Qt::AlignLeft | Qt::AlignVCenter, texts[0]);
    // Split again because texts[1] holds state and size joined, while here they go to opposite
    // edges. area.width() is the width lines() worked with, so both calls make the same choice.
    const SecondLine second = secondLine(index, metrics, area.width());
    painter->drawText(lineRect(1), Qt::AlignLeft | Qt::AlignVCenter, second.state);
    painter->drawText(lineRect(1), Qt::AlignRight | Qt::AlignVCenter, second.size);
    painter->drawText(lineRect(2), Qt::AlignLeft | Qt::AlignVCenter, texts[2]);

    if (hasBar(index)) {
        const QRect barLine = lineRect(3);
        // Kept within the bar's minimum and maximum whatever the model reports.
        const int progress = qBound(0, index.data(TransferListModel::PercentRole).toInt(), 100);
        QStyleOptionProgressBar bar;
        bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;   // Qt 6 reads the orientation here
        bar.direction = QApplication::layoutDirection();
        bar.rect = QRect(barLine.left(), barLine.top() + 1, barWidth(metrics, area.width()), barLine.height() - 2);
        bar.fontMetrics = metrics;
        bar.minimum = 0;
        bar.maximum = 100;
        bar.progress = progress;
        bar.text = QString::asprintf("%d%%", progress);
        bar.textVisible = true;
        bar.textAlignment = Qt::AlignCenter;
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
        // Starts 8 pixels after the bar, the gap lines() left when it cut the speed text.
        painter->drawText(barLine.adjusted(bar.rect.width() + 8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          texts[4]);
        painter->drawText(lineRect(4), Qt::AlignLeft | Qt::AlignVCenter, texts[5]);
    }
    painter->restore();
}

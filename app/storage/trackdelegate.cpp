#include "trackdelegate.h"

#include "transferlist.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionProgressBar>

namespace {

int lineHeight(const QFontMetrics &metrics)
{
    return metrics.height() + 2;
}

QString roleText(const QModelIndex &index, int role)
{
    return index.data(role).toString();
}

// Where the state line ends and the size begins on the second line.
struct SecondLine
{
    QString state;
    QString size;
};

SecondLine secondLine(const QModelIndex &index, const QFontMetrics &metrics, int width)
{
    const QString size = roleText(index, TransferList::SizeRole);
    const int sizeWidth = size.isEmpty() ? 0 : metrics.horizontalAdvance(size) + 8;
    return {metrics.elidedText(roleText(index, TransferList::StateLineRole), Qt::ElideRight,
                               qMax(0, width - sizeWidth)),
            size};
}

// "from → to" in the width: each side elided in the middle when both do not fit,
// the arrow always shown; a short side leaves its room to the other.
QString placesLine(const QModelIndex &index, const QFontMetrics &metrics, int width)
{
    const QString from = roleText(index, TransferList::FromRole);
    const QString to = roleText(index, TransferList::ToRole);
    const QString arrow = QStringLiteral(" → ");
    const QString full = from + arrow + to;
    if (metrics.horizontalAdvance(full) <= width)
        return full;
    const int room = qMax(0, width - metrics.horizontalAdvance(arrow));
    const int fromWidth = metrics.horizontalAdvance(from);
    const int toWidth = metrics.horizontalAdvance(to);
    int fromRoom = room / 2;
    if (fromWidth < fromRoom)
        fromRoom = fromWidth;
    else if (toWidth < room - fromRoom)
        fromRoom = room - toWidth;
    return metrics.elidedText(from, Qt::ElideMiddle, fromRoom) + arrow
            + metrics.elidedText(to, Qt::ElideMiddle, room - fromRoom);
}

int barWidth(int width)
{
    return width * 2 / 5;
}

} // namespace

TorrentViewDelegate::TorrentViewDelegate(QObject *parent)
    : QItemDelegate(parent)
{
}

QStringList TorrentViewDelegate::lines(const QModelIndex &index, const QFontMetrics &metrics, int width)
{
    width -= 2 * kMargin;
    QStringList out;
    out << metrics.elidedText(roleText(index, TransferList::NameRole), Qt::ElideMiddle, width);
    const SecondLine second = secondLine(index, metrics, width);
    out << (second.size.isEmpty() ? second.state : second.state + QStringLiteral("  ") + second.size);
    out << placesLine(index, metrics, width);
    if (index.data(TransferList::BarRole).toBool()) {
        out << QStringLiteral("%1%").arg(index.data(TransferList::PercentRole).toInt());
        out << metrics.elidedText(roleText(index, TransferList::RateRole), Qt::ElideRight,
                                  width - barWidth(width) - 8);
    }
    return out;
}

QSize TorrentViewDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int rows = index.data(TransferList::BarRole).toBool() ? 4 : 3;
    const int height = rows * lineHeight(option.fontMetrics) + 2 * kMargin;
    return {option.rect.width() > 0 ? option.rect.width() : 100, qMax(kMinimumHeight, height)};
}

void TorrentViewDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    if (index.column() != TransferList::SenderColumn) {
        QItemDelegate::paint(painter, option, index);
        return;
    }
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
    const SecondLine second = secondLine(index, metrics, area.width());
    painter->drawText(lineRect(1), Qt::AlignLeft | Qt::AlignVCenter, second.state);
    painter->drawText(lineRect(1), Qt::AlignRight | Qt::AlignVCenter, second.size);
    painter->drawText(lineRect(2), Qt::AlignLeft | Qt::AlignVCenter, texts[2]);

    if (index.data(TransferList::BarRole).toBool()) {
        const QRect barLine = lineRect(3);
        const int progress = qBound(0, index.data(TransferList::PercentRole).toInt(), 100);
        QStyleOptionProgressBar bar;
        bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;   // Qt 6 reads the orientation here
        bar.direction = QApplication::layoutDirection();
        bar.rect = QRect(barLine.left(), barLine.top() + 1, barWidth(area.width()), barLine.height() - 2);
        bar.fontMetrics = metrics;
        bar.minimum = 0;
        bar.maximum = 100;
        bar.progress = progress;
        bar.text = QString::asprintf("%d%%", progress);
        bar.textVisible = true;
        bar.textAlignment = Qt::AlignCenter;
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
        painter->drawText(barLine.adjusted(bar.rect.width() + 8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          texts[4]);
    }
    painter->restore();
}

#include "transferlist.h"

#include "trackdelegate.h"
#include "transferlistmodel.h"

#include <QScrollBar>

TransferList::TransferList(QWidget *parent)
    : QListView(parent)
{
    setItemDelegate(new TransferRowDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(true);
    setUniformItemSizes(false);
    // Rows as wide as the list: the delegate fits every line into it.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTextElideMode(Qt::ElideMiddle);
}

void TransferList::setModel(QAbstractItemModel *model)
{
    QListView::setModel(model);
    m_withBar.clear();
    if (model && model->rowCount() > 0) {
        bool started = false;
        noteBars(0, model->rowCount() - 1, &started);
    }
    keepRunningInView();
}

bool TransferList::noteBars(int first, int last, bool *started)
{
    m_withBar.removeIf([](const QPersistentModelIndex &index) { return !index.isValid(); });
    bool changed = false;
    for (int row = first; row <= last; ++row) {
        const QPersistentModelIndex index(model()->index(row, 0));
        const bool bar = index.data(TransferListModel::BarRole).toBool();
        const bool had = m_withBar.contains(index);
        if (bar == had)
            continue;
        changed = true;
        if (bar) {
            m_withBar.append(index);
            *started = true;
        } else {
            m_withBar.removeAll(index);
        }
    }
    return changed;
}

void TransferList::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QListView::rowsInserted(parent, start, end);
    bool started = false;
    noteBars(start, end, &started);
    keepRunningInView();   // a row coming below does not push the running one out
}

void TransferList::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                               const QList<int> &roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
    bool started = false;
    if (!noteBars(topLeft.row(), bottomRight.row(), &started))
        return;
    scheduleDelayedItemsLayout();   // the row's height changes with the bar
    if (started)
        keepRunningInView();   // a row that starts is scrolled to
}

void TransferList::keepRunningInView()
{
    if (!model())
        return;
    for (int row = 0; row < model()->rowCount(); ++row) {
        const QModelIndex index = model()->index(row, 0);
        if (!index.data(TransferListModel::BarRole).toBool())
            continue;
        scrollTo(index, QAbstractItemView::EnsureVisible);   // lays the rows out first
        // The whole row, bar included: the view's own scroll may stop a pixel short.
        const QRect rect = visualRect(index);
        const QRect area = viewport()->rect();
        QScrollBar *bar = verticalScrollBar();
        if (rect.top() < area.top())
            bar->setValue(bar->value() + rect.top() - area.top());
        else if (rect.bottom() > area.bottom())
            bar->setValue(bar->value() + qMin(rect.bottom() - area.bottom(), rect.top() - area.top()));
        return;
    }
}

void TransferList::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    keepRunningInView();   // what started while the page was hidden
}

void TransferList::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    keepRunningInView();   // the details panel below took room: the running row stays whole
}

QStringList TransferList::displayedLines(int row) const
{
    if (!model() || row < 0 || row >= model()->rowCount())
        return {};
    return TransferRowDelegate::lines(model()->index(row, 0), fontMetrics(), viewport()->width());
}

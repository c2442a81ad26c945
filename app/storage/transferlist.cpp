#include "transferlist.h"

#include "trackdelegate.h"
#include "transferqueue.h"
#include "transfertexts.h"

#include <QHeaderView>
#include <QScrollBar>

TransferList::TransferList(QWidget *parent)
    : QTreeWidget(parent)
{
    setColumnCount(5);
    setHeaderLabels({QStringLiteral("보내는 장치"), QStringLiteral("받는 장치"),
                     QStringLiteral("전송파일"), QStringLiteral("상태"),
                     QStringLiteral("프로그래스")});
    setItemDelegate(new TorrentViewDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAlternatingRowColors(true);
    setRootIsDecorated(false);
    setUniformRowHeights(false);
    // One column as wide as the list: the delegate fits every line into it.
    for (int column = SenderColumn + 1; column <= ProgressColumn; ++column)
        setColumnHidden(column, true);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(SenderColumn, QHeaderView::Stretch);
    header()->hide();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTextElideMode(Qt::ElideMiddle);
}

void TransferList::showRow(const TransferRow &row, bool paused)
{
    QTreeWidgetItem *item = itemOf(row.id);
    const bool added = !item;
    if (added) {
        item = new QTreeWidgetItem(this);
        item->setData(SenderColumn, IdRole, row.id);
    }
    const bool running = row.state == TransferRow::State::Sending
            || row.state == TransferRow::State::Writing || row.state == TransferRow::State::Verifying;
    const bool hadBar = item->data(SenderColumn, BarRole).toBool();
    item->setText(SenderColumn, row.senderSide);
    item->setText(ReceiverColumn, row.receiverSide);
    item->setText(FileColumn, row.name);
    item->setText(StateColumn, TransferTexts::state(row, paused));
    item->setText(ProgressColumn, TransferTexts::progress(row, paused));
    item->setData(SenderColumn, NameRole, row.name.mid(1));
    item->setData(SenderColumn, StateLineRole, TransferTexts::stateLine(row, paused));
    item->setData(SenderColumn, SizeRole, TransferTexts::sizeLine(row));
    item->setData(SenderColumn, FromRole, row.fromText);
    item->setData(SenderColumn, ToRole, row.toText);
    item->setData(SenderColumn, RateRole, TransferTexts::rate(row, paused));
    item->setData(SenderColumn, BarRole, running);
    // While the copy is read back the bar is the check's own.
    const bool checking = row.state == TransferRow::State::Verifying && row.verifyTotal > 0;
    item->setData(SenderColumn, PercentRole, checking ? row.verifyPercent() : row.percent());
    if (hadBar != running)
        scheduleDelayedItemsLayout();   // the row's height changes with the bar
    // The work in progress stays in view: a row that starts is scrolled to, and rows
    // coming below do not push the running one out.
    if ((running && !hadBar) || added)
        keepRunningInView();
}

void TransferList::keepRunningInView()
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = topLevelItem(i);
        if (!item->data(SenderColumn, BarRole).toBool())
            continue;
        scrollToItem(item, QAbstractItemView::EnsureVisible);   // lays the rows out first
        // The whole row, bar included: the view's own scroll may stop a pixel short.
        const QRect rect = visualItemRect(item);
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
    QTreeWidget::showEvent(event);
    keepRunningInView();   // what started while the page was hidden
}

void TransferList::resizeEvent(QResizeEvent *event)
{
    QTreeWidget::resizeEvent(event);
    keepRunningInView();   // the details panel below took room: the running row stays whole
}

void TransferList::removeRow(int id)
{
    delete itemOf(id);
}

int TransferList::transferId(int row) const
{
    const QTreeWidgetItem *item = topLevelItem(row);
    return item ? item->data(SenderColumn, IdRole).toInt() : -1;
}

int TransferList::rowOfTransfer(int id) const
{
    QTreeWidgetItem *item = itemOf(id);
    return item ? indexOfTopLevelItem(item) : -1;
}

QStringList TransferList::displayedLines(int row) const
{
    const QTreeWidgetItem *item = topLevelItem(row);
    if (!item)
        return {};
    const QModelIndex index = indexFromItem(item, SenderColumn);
    return TorrentViewDelegate::lines(index, fontMetrics(), viewport()->width());
}

QTreeWidgetItem *TransferList::itemOf(int id) const
{
    if (id < 0)
        return nullptr;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = topLevelItem(i);
        if (item->data(SenderColumn, IdRole).toInt() == id)
            return item;
    }
    return nullptr;
}

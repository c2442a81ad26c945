#include "transferlist.h"

#include "storagelog.h"
#include "trackdelegate.h"

#include <QHeaderView>

namespace {
constexpr int kIdRole = Qt::UserRole;
}

TransferList::TransferList(QWidget *parent)
    : QTreeWidget(parent)
{
    setColumnCount(5);
    setHeaderLabels({QStringLiteral("보내는 장치"), QStringLiteral("받는 장치"),
                     QStringLiteral("전송파일"), QStringLiteral("상태"),
                     QStringLiteral("프로그래스")});
    setItemDelegate(new TorrentViewDelegate(this, this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAlternatingRowColors(true);
    setRootIsDecorated(false);
    header()->setSectionResizeMode(QHeaderView::Fixed);
    // Narrow enough for the 320-pixel screen beside the button column.
    const int widths[] = {40, 40, 80, 70, 60};
    for (int column = 0; column < 5; ++column)
        header()->resizeSection(column, widths[column]);
}

void TransferList::GetProgressFileInfo(int id, const QString &sender, const QString &receiver,
                                       const QString &file, int state)
{
    auto *row = new QTreeWidgetItem(this);
    row->setData(SenderColumn, kIdRole, id);
    row->setText(SenderColumn, sender);
    row->setText(ReceiverColumn, receiver);
    row->setText(FileColumn, file);
    currentTransferRow = row;
    if (state == Sending) {
        qCDebug(lcTransfer) << "sending";
        row->setText(StateColumn, QStringLiteral("Sending"));
        row->setText(ProgressColumn, QStringLiteral("0"));
        barEnabled = 1;
    } else {
        qCDebug(lcTransfer) << "waiting";
        row->setText(StateColumn, QStringLiteral("Waiting"));
    }
}

void TransferList::SendPercent(int percent, int id)
{
    QTreeWidgetItem *row = itemOf(id);
    if (!row || !currentTransferRow)
        return;   // the row was removed
    row->setText(ProgressColumn, QStringLiteral("Finished"));
    row->setText(StateColumn, QStringLiteral("Sending"));
    progressValue = percent;
    activeId = id;
    // The bar is painted from progressValue and may have moved from another row.
    viewport()->update();
}

void TransferList::GetFinished(const QString &name, int id)
{
    qCDebug(lcTransfer).noquote() << name;
    int matches = 0;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->text(FileColumn) == name)
            ++matches;
    }
    qCDebug(lcTransfer, "num~ : %d\n", matches);
    QTreeWidgetItem *row = itemOf(id);
    if (!row)
        return;
    row->setText(ProgressColumn, QStringLiteral("Finished"));
    row->setText(StateColumn, QStringLiteral("Finished"));
    qCDebug(lcTransfer).noquote() << row->text(SenderColumn) << row->text(ReceiverColumn)
                                  << row->text(FileColumn) << row->text(StateColumn) << "Finished";
}

void TransferList::markFailed(const QString &reason, int id)
{
    QTreeWidgetItem *row = itemOf(id);
    if (!row)
        return;
    row->setText(StateColumn, QStringLiteral("Failed"));
    row->setText(ProgressColumn, reason);
    if (activeId == id)
        activeId = -1;   // show the reason, not a stopped bar
    qCDebug(lcTransfer).noquote() << row->text(FileColumn) << "Failed" << reason;
}

int TransferList::takeRow(int row)
{
    QTreeWidgetItem *item = row >= 0 && row < topLevelItemCount() ? takeTopLevelItem(row) : nullptr;
    if (!item)
        return -1;
    const int id = item->data(SenderColumn, kIdRole).toInt();
    if (item == currentTransferRow)
        currentTransferRow = topLevelItem(topLevelItemCount() - 1);
    if (id == activeId)
        activeId = -1;
    delete item;
    return id;
}

int TransferList::transferId(int row) const
{
    const QTreeWidgetItem *item = topLevelItem(row);
    return item ? item->data(SenderColumn, kIdRole).toInt() : -1;
}

int TransferList::rowOfTransfer(int id) const
{
    QTreeWidgetItem *item = itemOf(id);
    return item ? indexOfTopLevelItem(item) : -1;
}

QTreeWidgetItem *TransferList::itemOf(int id) const
{
    if (id < 0)
        return nullptr;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = topLevelItem(i);
        if (item->data(SenderColumn, kIdRole).toInt() == id)
            return item;
    }
    return nullptr;
}

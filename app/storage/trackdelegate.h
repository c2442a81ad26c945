// Paints the progress bar in the "프로그래스" cell of the active transfer.
#pragma once

#include <QItemDelegate>

class TransferList;

class TorrentViewDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    TorrentViewDelegate(const TransferList *list, QObject *parent);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    const TransferList *m_list;
};

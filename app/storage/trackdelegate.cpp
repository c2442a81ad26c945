#include "trackdelegate.h"

#include "storagelog.h"
#include "transferlist.h"

#include <QApplication>
#include <QStyleOptionProgressBar>

TorrentViewDelegate::TorrentViewDelegate(const TransferList *list, QObject *parent)
    : QItemDelegate(parent)
    , m_list(list)
{
}

void TorrentViewDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    qCDebug(lcTransferPaint, "i%d----%d-----%d-----%d", index.column(), index.row(),
            m_list->RowIndex(), m_list->sumFunction());
    if (index.column() != TransferList::ProgressColumn || m_list->RowIndex() != 1
        || index.row() != m_list->sumFunction()) {
        qCDebug(lcTransferPaint) << "cant make delegate";
        QItemDelegate::paint(painter, option, index);
        return;
    }
    qCDebug(lcTransferPaint) << "Sending";
    const int progress = qMax(0, m_list->getProgressInfo());
    QStyleOptionProgressBar bar;
    bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;   // Qt 6 reads the orientation here
    bar.direction = QApplication::layoutDirection();
    bar.rect = option.rect;
    bar.fontMetrics = QFontMetrics(QApplication::font());
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = progress;
    bar.text = QString::asprintf("%d%%", progress);
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
}

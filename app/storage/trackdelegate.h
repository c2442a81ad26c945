// Draws a row of the transfer list in lines that fit the list's width: the name
// (elided in the middle, so the extension stays), the state with the size, from → to,
// and for a running row a bar with its percentage beside the speed and time left.
// Rows are tall enough to touch. It reads the roles of TransferListModel, from any
// model that offers them.
#pragma once

#include <QFontMetrics>
#include <QItemDelegate>
#include <QStringList>

class TransferRowDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kMinimumHeight = 48;
    static constexpr int kMargin = 4;

    explicit TransferRowDelegate(QObject *parent);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The texts drawn for the row at width: name; state line (and size); places; and
    // for a running row "42%", the speed line and the bytes.
    static QStringList lines(const QModelIndex &index, const QFontMetrics &metrics, int width);
};

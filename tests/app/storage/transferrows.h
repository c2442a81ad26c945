// What the transfer page's list shows, read through its model's roles, and a touch on
// one of its rows.
#pragma once

#include "transferlist.h"
#include "transferlistmodel.h"

#include <QTest>

namespace TransferRows {

inline int count(const TransferList *list)
{
    return list->model()->rowCount();
}

inline QString text(const TransferList *list, int row, int role)
{
    return list->model()->index(row, 0).data(role).toString();
}

inline int id(const TransferList *list, int row)
{
    const QModelIndex index = list->model()->index(row, 0);
    return index.isValid() ? index.data(TransferListModel::IdRole).toInt() : -1;
}

inline QRect rect(const TransferList *list, int row)
{
    return list->visualRect(list->model()->index(row, 0));
}

// Press and release on the row, scrolled into view first.
inline void touch(TransferList *list, int row)
{
    const QModelIndex index = list->model()->index(row, 0);
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

} // namespace TransferRows

// The list of transfers on the transfer page: a view of TransferListModel's rows (or of
// any model with its roles), each drawn by TransferRowDelegate in lines that fit the
// width. The work in progress stays in view: a row that starts is scrolled to, and
// rows coming below do not push the running one out.
#pragma once

#include <QList>
#include <QListView>
#include <QPersistentModelIndex>
#include <QStringList>

class TransferList : public QListView
{
    Q_OBJECT
public:
    explicit TransferList(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;

    // The lines the delegate draws for the row at the list's width, as they appear.
    QStringList displayedLines(int row) const;

    // Scrolls the first running row fully into view, when there is one.
    void keepRunningInView();

protected:
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Notes which rows of first..last show a bar; true when one of them changed.
    bool noteBars(int first, int last, bool *started);

    QList<QPersistentModelIndex> m_withBar;   // the rows drawn with a bar, as last laid out
};

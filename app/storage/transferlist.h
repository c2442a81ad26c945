// The list of transfers on the transfer page: one row per row of the transfer queue,
// found by its id. The five columns keep their texts for the code (sending side,
// receiving side, "/" and name, state, progress); on the screen one column fills the
// width and the delegate draws each row in lines that fit it.
#pragma once

#include <QStringList>
#include <QTreeWidget>

struct TransferRow;

class TransferList : public QTreeWidget
{
    Q_OBJECT
public:
    enum Column { SenderColumn, ReceiverColumn, FileColumn, StateColumn, ProgressColumn };
    // Data of column 0 the delegate draws from.
    enum Role {
        IdRole = Qt::UserRole,
        NameRole,        // the name without the leading "/"
        StateLineRole,
        SizeRole,
        FromRole,        // "usb Stick B"
        ToRole,          // "usb Stick A/backup"
        RateRole,
        BarRole,         // bool: the row shows a bar
        PercentRole,
    };

    explicit TransferList(QWidget *parent = nullptr);

    // Adds the row, or updates it when it is there.
    void showRow(const TransferRow &row, bool paused);
    void removeRow(int id);

    int transferId(int row) const;
    int rowOfTransfer(int id) const;

    // The lines the delegate draws for the row at the list's width, as they appear.
    QStringList displayedLines(int row) const;

    // Scrolls the first running row fully into view, when there is one.
    void keepRunningInView();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QTreeWidgetItem *itemOf(int id) const;
};

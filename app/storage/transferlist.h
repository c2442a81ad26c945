// The list of transfers on the transfer page: one row per queued copy, found by
// the transfer's id, so reports reach their row whatever was removed above it.
#pragma once

#include <QTreeWidget>

class TransferList : public QTreeWidget
{
    Q_OBJECT
public:
    enum Column { SenderColumn, ReceiverColumn, FileColumn, StateColumn, ProgressColumn };
    enum State { Waiting = 0, Sending = 1 };

    explicit TransferList(QWidget *parent = nullptr);

    // Appends the row of transfer id; state 1 starts it as "Sending", 0 as "Waiting".
    void GetProgressFileInfo(int id, const QString &sender, const QString &receiver,
                             const QString &file, int state);
    void SendPercent(int percent, int id);
    void GetFinished(const QString &name, int id);
    void markFailed(const QString &reason, int id);

    // Takes the row out of the list; the id of its transfer, or -1 for no row.
    int takeRow(int row);

    int transferId(int row) const;
    int rowOfTransfer(int id) const;

    // Read by the delegate: the active row's percentage, whether a bar is drawn at
    // all, and the row that shows it (-1 for none).
    int getProgressInfo() const { return progressValue; }
    int RowIndex() const { return barEnabled; }
    int sumFunction() const { return rowOfTransfer(activeId); }

private:
    QTreeWidgetItem *itemOf(int id) const;

    QTreeWidgetItem *currentTransferRow = nullptr;   // the row added last
    int barEnabled = 0;
    int activeId = -1;       // transfer named by the last percentage
    int progressValue = 0;
};

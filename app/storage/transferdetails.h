// The touched row of the transfer list in full, below the list: full paths, size,
// reason and times, with a retry for a failed row and the question for a row that
// needs a decision. Shows and forwards; the queue decides. The window shows the row
// again when the language changes.
#pragma once

#include <QFrame>

class QLabel;
class QPushButton;
struct TransferRow;

class TransferDetails : public QFrame
{
    Q_OBJECT
public:
    explicit TransferDetails(QWidget *parent = nullptr);

    // Shows the row, or hides the panel for none.
    // canRetry: the row shows "재시도" (a failed or cancelled row).
    void showRow(const TransferRow *row, bool paused, bool canRetry);
    int rowId() const { return m_rowId; }

signals:
    void retryRequested(int rowId);
    void decisionRequested(int rowId);

private:
    QLabel *m_text = nullptr;
    QPushButton *m_retry = nullptr;
    QPushButton *m_decide = nullptr;
    int m_rowId = -1;
};

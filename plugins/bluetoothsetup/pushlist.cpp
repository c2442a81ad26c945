/*
 * Turns push reports into list rows. update() finds the row by the push's id, or puts a new one on
 * top, and PushRow::display() rewrites that row from the whole record. A click on a row's button
 * only passes the id up through cancelRequested; the row itself changes with the next update.
 * m_rows and the list items must stay in step, as the map holds plain pointers to widgets that
 * belong to the list.
 */
#include "pushlist.h"

#include "retranslator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

PushRow::PushRow(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("bluetoothPushRow"));
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(2, 2, 2, 2);
    box->setSpacing(1);
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("bluetoothPushTitle"));
    box->addWidget(m_title);
    auto *line = new QHBoxLayout;
    m_state = new QLabel;
    m_state->setObjectName(QStringLiteral("bluetoothPushState"));
    m_state->setWordWrap(true);
    line->addWidget(m_state, 1);
    m_bar = new QProgressBar;
    m_bar->setObjectName(QStringLiteral("bluetoothPushBar"));
    m_bar->setRange(0, 100);
    line->addWidget(m_bar, 1);
    m_cancel = new QPushButton;
    retranslateTexts(m_cancel, [button = m_cancel] { button->setText(tr("취소")); });
    m_cancel->setObjectName(QStringLiteral("bluetoothPushCancel"));
    m_cancel->setMinimumSize(48, 48);
    m_cancel->setFocusPolicy(Qt::NoFocus);
    line->addWidget(m_cancel);
    box->addLayout(line);
    connect(m_cancel, &QPushButton::clicked, this, &PushRow::cancelRequested);
}

void PushRow::display(const ObexPush &push)
{
    m_active = push.isActive();
    m_title->setText(QStringLiteral("%1 (%2)").arg(push.name.isEmpty() ? QStringLiteral("?") : push.name, push.sender));
    QString state = push.stateText();
    if (push.state == ObexPush::Failed && !push.reason.isEmpty())
        state += QStringLiteral(": ") + push.reason;
    m_state->setText(state);
    // Stays 0 while the size is not positive, until the push has finished; 512 of 2048 bytes give
    // 25, and more bytes than announced stop at 100.
    int percent = 0;
    if (push.state == ObexPush::Finished)
        percent = 100;
    else if (push.size > 0)
        percent = int(std::clamp<qint64>(push.transferred * 100 / push.size, 0, 100));
    m_bar->setValue(percent);
    m_bar->setVisible(push.state != ObexPush::Failed);
    m_cancel->setVisible(push.isActive());
}

PushList::PushList(QWidget *parent)
    : QListWidget(parent)
{
    setObjectName(QStringLiteral("bluetoothPushList"));
}

void PushList::update(const ObexPush &push)
{
    PushRow *row = m_rows.value(push.id);
    if (!row) {
        auto *item = new QListWidgetItem;
        insertItem(0, item); // newest first
        row = new PushRow;
        // Copied, because the lambda outlives this call and must not hold on to the reference
        // `push`.
        const int id = push.id;
        connect(row, &PushRow::cancelRequested, this, [this, id] { emit cancelRequested(id); });
        row->display(push);
        // Measured after display(), once the texts are in.
        item->setSizeHint(row->sizeHint());
        setItemWidget(item, row);
        m_rows.insert(push.id, row);
        dropOldest();
        return;
    }
    row->display(push);
}

// Walks up from the bottom, the oldest end; with 51 rows all receiving, nothing goes and the list
// stays over the limit.
void PushList::dropOldest()
{
    // The oldest ended rows go first; rows still receiving stay.
    for (int i = count() - 1; i >= 0 && count() > kMaxRows; --i) {
        auto *row = qobject_cast<PushRow *>(itemWidget(item(i)));
        if (!row || row->isActive())
            continue;
        // Forgotten before the item goes, or update() would find a dangling pointer for this id.
        m_rows.remove(m_rows.key(row));
        delete takeItem(i);
    }
}

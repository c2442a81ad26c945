/*
 * A panel that shows one transfer row and turns its buttons into signals carrying the row's id.
 * showRow() is the single way in: it sets the id, the text and which buttons are visible, and
 * hides the panel when given no row. The row itself is not kept, so its later changes appear only
 * after another showRow().
 */
#include "transferdetails.h"

#include "retranslator.h"
#include "touchdialogs.h"
#include "transferqueue.h"
#include "transfertexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton *touchButton(const QString &text, const char *name)
{
    auto *button = new QPushButton(text);
    button->setObjectName(QLatin1String(name));
    button->setMinimumHeight(TouchDialog::kButtonHeight);
    // A touch on the button leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

TransferDetails::TransferDetails(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("transferDetails"));
    setFrameStyle(QFrame::Box | QFrame::Plain);
    m_text = new QLabel;
    m_text->setObjectName(QStringLiteral("transferDetailsText"));
    m_text->setWordWrap(true);
    // The label's width hint is ignored, so a long path cannot widen the window.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_text->setTextInteractionFlags(Qt::NoTextInteraction);
    m_retry = touchButton(QString(), "transferRetryButton");
    m_decide = touchButton(QString(), "transferDecideButton");
    QPushButton *close = touchButton(QString(), "transferDetailsClose");
    retranslateTexts(this, [this, close] {
        m_retry->setText(tr("재시도"));
        m_decide->setText(tr("선택하기"));
        close->setText(tr("닫기"));
    });
    // The id is read at the click, so the signal names the row shown then.
    connect(m_retry, &QPushButton::clicked, this, [this] { emit retryRequested(m_rowId); });
    connect(m_decide, &QPushButton::clicked, this, [this] { emit decisionRequested(m_rowId); });
    // Closing goes through showRow() so that rowId() returns to -1 as the panel hides.
    connect(close, &QPushButton::clicked, this, [this] { showRow(nullptr, false, false); });

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(m_retry);
    buttons->addWidget(m_decide);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_text);
    layout->addLayout(buttons);
    hide();
}

void TransferDetails::showRow(const TransferRow *row, bool paused, bool canRetry)
{
    m_rowId = row ? row->id : -1;
    setVisible(row);
    if (!row)
        return;
    m_text->setText(TransferTexts::details(*row, paused));
    m_retry->setVisible(canRetry);
    m_decide->setVisible(row->state == TransferRow::State::NeedsDecision);
}

/*
 * Builds a frame that stays hidden until ask() sets the text and picks the buttons, then lays it
 * across the full width of the window. A click hides the frame before its signal goes out. An
 * event filter on the window keeps the frame's size in step with a resize.
 */
#include "pairingprompt.h"

#include "retranslator.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kFingerPx = 48;

// `text` is kept as a bare pointer and translated again by the stored lambda, so it must outlive
// the button; a string literal does.
QPushButton *answerButton(const char *text, const QString &name)
{
    auto *button = new QPushButton;
    retranslateTexts(button, [button, text] { button->setText(PairingPrompt::tr(text)); });
    button->setObjectName(name);
    button->setMinimumHeight(kFingerPx);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// `window` must not be null: it is the parent, gets the event filter and gives place() its size.
PairingPrompt::PairingPrompt(QWidget *window)
    : QFrame(window)
{
    setObjectName(QStringLiteral("bluetoothPairingPrompt"));
    setFrameStyle(QFrame::Box | QFrame::Raised);
    setLineWidth(2);
    setAutoFillBackground(true);
    auto *box = new QVBoxLayout(this);
    m_text = new QLabel;
    m_text->setObjectName(QStringLiteral("bluetoothPairingText"));
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    box->addWidget(m_text);
    auto *answers = new QHBoxLayout;
    m_yes = answerButton(QT_TR_NOOP("예"), QStringLiteral("bluetoothPairingYes"));
    m_no = answerButton(QT_TR_NOOP("아니오"), QStringLiteral("bluetoothPairingNo"));
    m_ok = answerButton(QT_TR_NOOP("확인"), QStringLiteral("bluetoothPairingOk"));
    answers->addWidget(m_yes);
    answers->addWidget(m_no);
    answers->addWidget(m_ok);
    box->addLayout(answers);
    // Hidden first, so that a slot which calls ask() at once leaves the next question showing.
    connect(m_yes, &QPushButton::clicked, this, [this] {
        hide();
        emit accepted();
    });
    connect(m_no, &QPushButton::clicked, this, [this] {
        hide();
        emit rejected();
    });
    connect(m_ok, &QPushButton::clicked, this, [this] {
        hide();
        emit accepted();
    });
    window->installEventFilter(this);
    hide();
}

void PairingPrompt::ask(const QString &text, bool yesNo)
{
    m_text->setText(text);
    m_yes->setVisible(yesNo);
    m_no->setVisible(yesNo);
    m_ok->setVisible(!yesNo);
    // Comes after the choice of buttons, because the size hint leaves out hidden ones.
    place();
    show();
    raise();
}

QString PairingPrompt::text() const
{
    return m_text->text();
}

void PairingPrompt::place()
{
    QWidget *window = parentWidget();
    const int height = qMin(sizeHint().height(), window->height());
    setGeometry(0, 0, window->width(), height);
}

bool PairingPrompt::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QFrame::eventFilter(watched, event);
}

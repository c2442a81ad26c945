/*
 * Builds the frameless dialogs that open over the program's window: a message, a yes/no question
 * and the choice for a transfer whose target name is taken. TouchDialog supplies the text label,
 * the stacked buttons and the placement; the subclasses add buttons, set the text and then call
 * openOverWindow(). Opening does not block, so answers come back as signals. The question and the
 * conflict sheet close before they emit, which lets a receiver open the same dialog again straight
 * away.
 */
#include "touchdialogs.h"

#include "transfercheck.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TouchDialog::TouchDialog(QWidget *window)
    : QDialog(window, Qt::Dialog | Qt::FramelessWindowHint)
{
    setWindowModality(Qt::WindowModal);
    setFrameLess();
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(8, 8, 8, 8);
    m_layout->setSpacing(6);
    m_text = new QLabel;
    m_text->setObjectName(QStringLiteral("touchDialogText"));
    m_text->setWordWrap(true);
    // Ignoring the label's width hint keeps a long file name from widening the dialog.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_layout->addWidget(m_text);
}

void TouchDialog::setFrameLess()
{
    // Needed for the style sheet's border to be drawn on a custom widget. The rule names the
    // dialog classes, so the label and buttons inside get no border from it.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("TouchDialog, TouchMessage, TouchQuestion, ConflictSheet "
                                 "{ border: 2px solid #555; }"));
}

// The button is created without a parent; adding it to the layout makes the dialog its owner.
// Buttons stand below the text in the order of these calls.
QPushButton *TouchDialog::addButton(const QString &text, const char *objectName)
{
    auto *button = new QPushButton(text);
    button->setObjectName(QLatin1String(objectName));
    button->setMinimumHeight(kButtonHeight);
    button->setFocusPolicy(Qt::NoFocus);
    m_layout->addWidget(button);
    return button;
}

// Call after the text and the visible buttons are settled, because the height is computed from
// them. The width is fixed first, since the height of wrapped text depends on it.
void TouchDialog::openOverWindow()
{
    QWidget *window = parentWidget() ? parentWidget()->window() : nullptr;
    const int width = window ? window->width() : 320;
    setFixedWidth(width);
    // 16 is the left and right margin of 8 each: a window 320 wide leaves 304 for the text.
    m_text->setFixedWidth(width - 16);
    adjustSize();
    if (window) {
        // Capped at the window's height and centred in it. In a window 240 high, a dialog of 100
        // starts at 70 and one of 300 is cut to 240 and starts at 0.
        const int height = qMin(sizeHint().height(), window->height());
        resize(width, height);
        move(window->mapToGlobal(QPoint(0, (window->height() - height) / 2)));
    }
    open();
    raise();
}

TouchMessage::TouchMessage(QWidget *window)
    : TouchDialog(window)
{
    setObjectName(QStringLiteral("touchMessage"));
    connect(addButton(QStringLiteral("OK"), "touchMessageOk"), &QPushButton::clicked, this,
            &QDialog::accept);
}

void TouchMessage::showMessage(const QString &text)
{
    m_text->setText(text);
    openOverWindow();
}

TouchQuestion::TouchQuestion(QWidget *window)
    : TouchDialog(window)
{
    setObjectName(QStringLiteral("touchQuestion"));
    QPushButton *yes = addButton(QString(), "touchQuestionYes");
    QPushButton *no = addButton(QString(), "touchQuestionNo");
    // Closing first matters: if the signal went out first and its receiver asked the next
    // question, accept() would then close that one.
    connect(yes, &QPushButton::clicked, this, [this] { accept(); emit answered(true); });
    connect(no, &QPushButton::clicked, this, [this] { reject(); emit answered(false); });
}

void TouchQuestion::ask(const QString &text, const QString &yes, const QString &no)
{
    m_text->setText(text);
    // Looks the buttons up by the object names given in the constructor. The names must match, as
    // the result is used without a null check.
    findChild<QPushButton *>(QStringLiteral("touchQuestionYes"))->setText(yes);
    findChild<QPushButton *>(QStringLiteral("touchQuestionNo"))->setText(no);
    openOverWindow();
}

ConflictSheet::ConflictSheet(QWidget *window)
    : TouchDialog(window)
{
    setObjectName(QStringLiteral("conflictSheet"));
    using C = TransferQueue::Choice;
    connect(addButton(QStringLiteral("Replace"), "conflictReplace"), &QPushButton::clicked, this,
            [this] { choose(C::Replace); });
    connect(addButton(QStringLiteral("Skip"), "conflictSkip"), &QPushButton::clicked, this,
            [this] { choose(C::Skip); });
    m_keepBoth = addButton(QStringLiteral("Keep both"), "conflictKeepBoth");
    connect(m_keepBoth, &QPushButton::clicked, this, [this] { choose(C::KeepBoth); });
    m_newer = addButton(QStringLiteral("Replace if newer"), "conflictNewer");
    connect(m_newer, &QPushButton::clicked, this, [this] { choose(C::ReplaceIfNewer); });
    m_applyToAll = addButton(QStringLiteral("Apply to all in this queue: off"), "conflictApplyToAll");
    m_applyToAll->setCheckable(true);
    connect(m_applyToAll, &QPushButton::toggled, this, [this](bool on) {
        m_applyToAll->setText(on ? QStringLiteral("Apply to all in this queue: on")
                                 : QStringLiteral("Apply to all in this queue: off"));
    });
    // Closes the sheet without emitting decided(), so the receiver is told of no choice.
    connect(addButton(QStringLiteral("Decide later"), "conflictLater"), &QPushButton::clicked, this,
            &QDialog::reject);
}

void ConflictSheet::ask(const TransferRow &row)
{
    m_rowId = row.id;
    // The sheet can be used for one row after another; switching this off keeps an earlier "all"
    // from carrying over. The toggled handler also resets the button's wording.
    m_applyToAll->setChecked(false);
    auto stamp = [](qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    };
    // Drops the leading slash that row names carry: "/photo.jpg" is shown as "photo.jpg".
    const QString name = row.name.mid(1);
    const QString into = row.toText;
    // A transfer with the FTP server keeps the item's name and knows no date of the far side.
    const bool remote = row.kind != TransferRow::Kind::Local;
    // Set in both directions, because a local row may follow a remote one on the same sheet.
    m_keepBoth->setVisible(!remote);
    m_newer->setVisible(!remote);
    QString text;
    // The order of the cases matters. A clash with a queued transfer is told as such for local and
    // remote rows alike, before the folder case, and shows no "There" line.
    if (remote && !row.conflictQueued) {
        text = row.kind == TransferRow::Kind::Upload
                ? QStringLiteral("\"%1\" is already on the FTP server in %2.").arg(name, into)
                : QStringLiteral("\"%1\" is already in %2.").arg(name, into);
        // A negative size means there is nothing to show about the existing item, so the line is
        // left out.
        if (row.kind == TransferRow::Kind::Download && row.existingSize >= 0)
            text += QStringLiteral("\nThere: %1, %2").arg(formatBytes(row.existingSize), stamp(row.existingMtime));
        text += QStringLiteral("\nNew: from %1").arg(row.fromText);
    } else if (row.conflictQueued) {
        text = QStringLiteral("\"%1\" is already queued into %2.").arg(name, into);
        text += QStringLiteral("\nNew: %1, %2").arg(formatBytes(row.bytesTotal), stamp(row.sourceMtime));
    } else if (row.folder) {
        // With 3 clashes among 10 files the text reads "3 of its 10 files".
        text = QStringLiteral("The folder \"%1\" is already in %2: %3 of its %4 files have names "
                              "that are there.\nThe choice applies to each of them.")
                       .arg(name, into)
                       .arg(row.clashes)
                       .arg(row.filesTotal);
    } else {
        text = QStringLiteral("\"%1\" is already in %2.").arg(name, into);
        text += QStringLiteral("\nThere: %1, %2").arg(formatBytes(row.existingSize), stamp(row.existingMtime));
        text += QStringLiteral("\nNew: %1, %2").arg(formatBytes(row.bytesTotal), stamp(row.sourceMtime));
    }
    m_text->setText(text);
    openOverWindow();
}

void ConflictSheet::choose(TransferQueue::Choice choice)
{
    // Read before the sheet closes and a receiver can call ask(), which would switch it off.
    const bool all = m_applyToAll->isChecked();
    accept();
    emit decided(m_rowId, choice, all);
}

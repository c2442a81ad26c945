/*
 * Lays message, question and conflict sheets over the application window as frameless,
 * window-modal dialogs. TouchDialog supplies the text label, the stacked buttons and the
 * placement; a subclass sets its texts and then calls openOverWindow(), which does not wait for an
 * answer. Questions and conflicts report the operator's tap later by signal. ConflictSheet keeps
 * the row it asks about, so that applyTexts() can word the question again at any time and the
 * decision carries the row's id.
 */
#include "touchdialogs.h"

#include "retranslator.h"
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
    // The label's own wish for width is ignored, so a long file name wraps instead of asking for a
    // wider sheet.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_layout->addWidget(m_text);
}

void TouchDialog::setFrameLess()
{
    // A QWidget subclass may not paint a style sheet's border without this attribute. The rule
    // names the sheet classes so that the labels and buttons inside get no border.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("TouchDialog, TouchMessage, TouchQuestion, ConflictSheet "
                                 "{ border: 2px solid #555; }"));
}

QPushButton *TouchDialog::addButton(const QString &text, const char *objectName)
{
    auto *button = new QPushButton(text);
    // TouchQuestion::ask() finds its buttons by these names.
    button->setObjectName(QLatin1String(objectName));
    button->setMinimumHeight(kButtonHeight);
    button->setFocusPolicy(Qt::NoFocus);
    m_layout->addWidget(button);
    return button;
}

void TouchDialog::openOverWindow()
{
    QWidget *window = parentWidget() ? parentWidget()->window() : nullptr;
    const int width = window ? window->width() : 320;
    setFixedWidth(width);
    // The width is fixed before adjustSize() because the height of wrapped text depends on it. 16
    // is the left and right margin of 8 each: a window 320 wide leaves 304 for the text.
    m_text->setFixedWidth(width - 16);
    adjustSize();
    if (window) {
        // Asks for no more than the window's height, then centres the sheet: 200 high in a window
        // of 480 puts its top at 140.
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
    QPushButton *ok = addButton(QString(), "touchMessageOk");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    retranslateTexts(this, [ok] { ok->setText(tr("확인")); });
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
    // Closed before the signal goes out, so a slot may call ask() again at once; in the other
    // order accept() would close the new question.
    connect(yes, &QPushButton::clicked, this, [this] { accept(); emit answered(true); });
    connect(no, &QPushButton::clicked, this, [this] { reject(); emit answered(false); });
}

void TouchQuestion::ask(const QString &text, const QString &yes, const QString &no)
{
    m_text->setText(text);
    findChild<QPushButton *>(QStringLiteral("touchQuestionYes"))->setText(yes);
    findChild<QPushButton *>(QStringLiteral("touchQuestionNo"))->setText(no);
    openOverWindow();
}

ConflictSheet::ConflictSheet(QWidget *window)
    : TouchDialog(window)
{
    setObjectName(QStringLiteral("conflictSheet"));
    using C = TransferQueue::Choice;
    m_replace = addButton(QString(), "conflictReplace");
    connect(m_replace, &QPushButton::clicked, this, [this] { choose(C::Replace); });
    m_skip = addButton(QString(), "conflictSkip");
    connect(m_skip, &QPushButton::clicked, this, [this] { choose(C::Skip); });
    m_keepBoth = addButton(QString(), "conflictKeepBoth");
    connect(m_keepBoth, &QPushButton::clicked, this, [this] { choose(C::KeepBoth); });
    m_newer = addButton(QString(), "conflictNewer");
    connect(m_newer, &QPushButton::clicked, this, [this] { choose(C::ReplaceIfNewer); });
    m_applyToAll = addButton(QString(), "conflictApplyToAll");
    m_applyToAll->setCheckable(true);
    // The button's words say on or off, so a toggle has to rewrite them.
    connect(m_applyToAll, &QPushButton::toggled, this, &ConflictSheet::applyTexts);
    m_later = addButton(QString(), "conflictLater");
    // Closes without sending decided, so no choice is made for the row.
    connect(m_later, &QPushButton::clicked, this, &QDialog::reject);
    retranslateTexts(this, [this] { applyTexts(); });
}

void ConflictSheet::applyTexts()
{
    m_replace->setText(tr("바꾸기"));
    m_skip->setText(tr("건너뛰기"));
    m_keepBoth->setText(tr("둘 다 두기"));
    m_newer->setText(tr("새 파일일 때만 바꾸기"));
    m_applyToAll->setText(m_applyToAll->isChecked() ? tr("이 대기열 모두에 적용: 켬")
                                                    : tr("이 대기열 모두에 적용: 끔"));
    m_later->setText(tr("나중에 정하기"));
    // Also runs before a row was given, when there is no question to word.
    if (m_row.id >= 0)
        m_text->setText(question());
}

void ConflictSheet::ask(const TransferRow &row)
{
    // Stored before the check is cleared: if it was on, that toggles the button and runs
    // applyTexts(), which must already word the new row. Clearing it keeps one question's "apply
    // to all" from carrying over to the next.
    m_row = row;
    m_applyToAll->setChecked(false);
    // A transfer with the FTP server keeps the item's name and knows no date of the far side.
    const bool remote = row.kind != TransferRow::Kind::Local;
    m_keepBoth->setVisible(!remote);
    m_newer->setVisible(!remote);
    applyTexts();
    openOverWindow();
}

QString ConflictSheet::question() const
{
    auto stamp = [](qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    };
    const TransferRow &row = m_row;
    const QString name = row.name.mid(1);
    const QString into = row.toText;
    const bool remote = row.kind != TransferRow::Kind::Local;
    const QString there = tr("있는 것: %1, %2");
    const QString coming = tr("새 것: %1, %2");
    QString text;
    // The order of the branches matters. A clash with a queued transfer gets its own words whether
    // the row is remote, a folder or a single file, so it is tested before the folder; what
    // remains at the end is a single local file.
    if (remote && !row.conflictQueued) {
        text = row.kind == TransferRow::Kind::Upload ? tr("\"%1\": FTP 서버의 %2에 같은 이름이 이미 있습니다.").arg(name, into)
                                                     : tr("\"%1\": %2에 같은 이름이 이미 있습니다.").arg(name, into);
        // Size and date of the existing file are shown for a download only, and left out when the
        // size is negative.
        if (row.kind == TransferRow::Kind::Download && row.existingSize >= 0)
            text += u'\n' + there.arg(formatBytes(row.existingSize), stamp(row.existingMtime));
        text += u'\n' + tr("새 것: %1에서").arg(row.fromText);
    } else if (row.conflictQueued) {
        text = tr("\"%1\": %2(으)로 가는 같은 이름이 이미 대기열에 있습니다.").arg(name, into);
        text += u'\n' + coming.arg(formatBytes(row.bytesTotal), stamp(row.sourceMtime));
    } else if (row.folder) {
        // arg() fills the lowest number left, not the first marker in the text: clashes goes to %3
        // and filesTotal to %4, although %4 stands first. With 2 clashes in 10 files the sentence
        // names 10, then 2.
        text = tr("폴더 \"%1\": %2에 이미 있습니다. 파일 %4개 중 %3개가 같은 이름입니다.\n"
                  "선택은 그 파일마다 적용됩니다.")
                       .arg(name, into)
                       .arg(row.clashes)
                       .arg(row.filesTotal);
    } else {
        text = tr("\"%1\": %2에 같은 이름이 이미 있습니다.").arg(name, into);
        text += u'\n' + there.arg(formatBytes(row.existingSize), stamp(row.existingMtime));
        text += u'\n' + coming.arg(formatBytes(row.bytesTotal), stamp(row.sourceMtime));
    }
    return text;
}

void ConflictSheet::choose(TransferQueue::Choice choice)
{
    // Read before the sheet closes and the signal goes out, since a slot that calls ask() for the
    // next row clears the check. Closing first also keeps accept() from shutting a sheet just
    // opened again.
    const bool all = m_applyToAll->isChecked();
    accept();
    emit decided(m_row.id, choice, all);
}

// Dialogs sized for a finger on the 320x480 screen: the width of the window, buttons
// at least 48 px tall, word-wrapped text. They open over the window without blocking
// the event loop and report through signals. Their own words follow the language
// (QEvent::LanguageChange); a caller's text is the caller's to translate.
#pragma once

#include "transferqueue.h"

#include <QDialog>

class QLabel;
class QPushButton;

class TouchDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kButtonHeight = 56;

    explicit TouchDialog(QWidget *window);
    // Opens over the window, as wide as it, centred in its height.
    void openOverWindow();

protected:
    void setFrameLess();
    QPushButton *addButton(const QString &text, const char *objectName);
    QLabel *m_text = nullptr;
    class QVBoxLayout *m_layout = nullptr;
};

// A message with one "확인".
class TouchMessage : public TouchDialog
{
    Q_OBJECT
public:
    explicit TouchMessage(QWidget *window);
    void showMessage(const QString &text);
};

// A question with two answers named by the caller; answered(true) for the first.
class TouchQuestion : public TouchDialog
{
    Q_OBJECT
public:
    explicit TouchQuestion(QWidget *window);
    void ask(const QString &text, const QString &yes, const QString &no);

signals:
    void answered(bool yes);
};

// The question for a transfer whose target name exists: both files, and what to do.
// An open sheet is redrawn in the new language when the language changes.
class ConflictSheet : public TouchDialog
{
    Q_OBJECT
public:
    explicit ConflictSheet(QWidget *window);
    void ask(const TransferRow &row);
    int rowId() const { return m_row.id; }

signals:
    void decided(int rowId, TransferQueue::Choice choice, bool applyToAll);

private:
    void choose(TransferQueue::Choice choice);
    void applyTexts();
    QString question() const;

    TransferRow m_row;
    QPushButton *m_replace = nullptr;
    QPushButton *m_skip = nullptr;
    QPushButton *m_later = nullptr;
    QPushButton *m_applyToAll = nullptr;
    QPushButton *m_keepBoth = nullptr;
    QPushButton *m_newer = nullptr;
};

// Re-applies a page's texts when the language changes.
#pragma once

#include <QObject>
#include <functional>

class QWidget;

// Calls <apply> at once and again whenever <watched> receives QEvent::LanguageChange
// (sent to every widget when a translator is installed or removed). Owned by
// <watched>. Usage: retranslateTexts(page, [=] { button->setText(tr("취소")); });
class Retranslator : public QObject
{
    Q_OBJECT
public:
    Retranslator(QWidget *watched, std::function<void()> apply);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> applyTexts;
};

inline Retranslator *retranslateTexts(QWidget *watched, std::function<void()> apply)
{
    return new Retranslator(watched, std::move(apply));
}

// The pairing question on the screen: a panel over the top of the window with the
// question, the passkey and 48-pixel answer buttons. It is not modal: the rest of the
// window works while it is up.
#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

class PairingPrompt : public QFrame
{
    Q_OBJECT

public:
    explicit PairingPrompt(QWidget *window);

    // Shows `text`; with `yesNo` the answer buttons "예" and "아니오", else "확인".
    void ask(const QString &text, bool yesNo);
    QString text() const;

Q_SIGNALS:
    void accepted();
    void rejected();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QLabel *m_text = nullptr;
    QPushButton *m_yes = nullptr;
    QPushButton *m_no = nullptr;
    QPushButton *m_ok = nullptr;
};

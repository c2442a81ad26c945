// Closes every message box as soon as it is shown and records what it said, so that
// code which shows a modal box (for instance during a window's construction) can
// run under a test without anyone there to press OK.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>

class ModalBoxCloser : public QObject
{
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
    };

    // Watches the whole application while the closer exists.
    ModalBoxCloser();
    ~ModalBoxCloser() override;

    const QList<Box> &boxes() const { return m_boxes; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<Box> m_boxes;
};

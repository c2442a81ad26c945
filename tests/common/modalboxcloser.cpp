/*
 * An event filter on the application object sees a message box's Show event, copies its texts and
 * buttons into the list, and queues done(OK) on the box. The queued call runs after the show has
 * finished.
 */
#include "modalboxcloser.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

ModalBoxCloser::ModalBoxCloser()
{
    QCoreApplication::instance()->installEventFilter(this);
}

ModalBoxCloser::~ModalBoxCloser()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool ModalBoxCloser::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        if (auto *box = qobject_cast<QMessageBox *>(watched)) {
            m_boxes << Box{box->windowTitle(), box->text(), box->standardButtons()};
            // Once the box's own event loop runs, press its default (OK) button.
            QMetaObject::invokeMethod(
                box, [box] { box->done(QMessageBox::Ok); }, Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

/*
 * A label that shows the last server state it was told. The constructor reports "not running" to
 * itself, so text and style property are set before any real report. Each report is stored, which
 * lets a language change rebuild the text without asking the server.
 */
#include "ftpserverstatuslabel.h"

#include <QEvent>
#include <QStyle>

FtpServerStatusLabel::FtpServerStatusLabel(QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("ftpServerStatus"));
    setFrameStyle(QFrame::Box | QFrame::Sunken);
    setLineWidth(1);
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setAutoFillBackground(true);
    ftpServerStatusChanged(false, 0);
}

QString FtpServerStatusLabel::describe(bool running, int clients)
{
    if (!running)
        return tr("FTP 서버: 꺼짐");
    return tr("FTP 서버: 실행 중 (접속 %1)").arg(clients);
}

void FtpServerStatusLabel::ftpServerStatusChanged(bool running, int clients)
{
    m_running = running;
    m_clients = clients;
    setText(describe(running, clients));
    // An unset property also reads as false, so isValid lets the constructor's first report
    // through. Later only a flip of running restyles; a new client count changes just the text.
    if (property("running").toBool() == running && property("running").isValid())
        return;
    // The style sheet colours a running server's line; a changed property needs a new polish.
    setProperty("running", running);
    style()->unpolish(this);
    style()->polish(this);
}

void FtpServerStatusLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        setText(describe(m_running, m_clients));
    QLabel::changeEvent(event);
}

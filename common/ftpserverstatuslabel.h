// A line that says whether the FTP server runs and how many clients it serves.
#pragma once

#include "ftpserverstatusinterface.h"

#include <QLabel>

class FtpServerStatusLabel : public QLabel, public FtpServerStatusListener
{
    Q_OBJECT
public:
    explicit FtpServerStatusLabel(QWidget *parent = nullptr);

    // "FTP 서버: 실행 중 (접속 2)" or "FTP 서버: 꺼짐".
    static QString describe(bool running, int clients);

    void ftpServerStatusChanged(bool running, int clients) override;

protected:
    void changeEvent(QEvent *event) override;   // the words follow the language

private:
    bool m_running = false;
    int m_clients = 0;
};

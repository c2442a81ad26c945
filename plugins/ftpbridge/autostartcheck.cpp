#include "autostartcheck.h"

#include "config.h"

#include <QThread>

AutoStartCheck::AutoStartCheck(QObject *parent)
    : QObject(parent)
{
}

AutoStartCheck::~AutoStartCheck()
{
    if (m_thread)
        m_thread->wait();
}

bool AutoStartCheck::readAutoStart(const std::string &configDir)
{
    oruftpd::LoginInfo login;
    oruftpd::Messages messages;   // a missing file means no auto start, nothing to say
    return login.m_ReadUserInfo(configDir, false, messages) == 0 && login.s_autoStart;
}

void AutoStartCheck::start(const std::string &configDir)
{
    if (m_thread && !m_thread->isFinished())
        return;
    if (m_thread)
        m_thread->wait();
    m_thread.reset(QThread::create([this, configDir] {
        const bool autoStart = readAutoStart(configDir);
        // Delivered on this object's thread; dropped if the object is gone by then.
        QMetaObject::invokeMethod(this, [this, autoStart] { emit decided(autoStart); }, Qt::QueuedConnection);
    }));
    m_thread->setObjectName(QStringLiteral("ftp auto start"));
    m_thread->start();
}

#include "autostartcheck.h"

#include "config.h"

#include <pthread.h>

AutoStartCheck::AutoStartCheck(QObject *parent)
    : QObject(parent)
{
}

AutoStartCheck::~AutoStartCheck()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool AutoStartCheck::readAutoStart(const std::string &configDir)
{
    oruftpd::LoginInfo login;
    oruftpd::Messages messages;   // a missing file means no auto start, nothing to say
    return login.m_ReadUserInfo(configDir, false, messages) == 0 && login.s_autoStart;
}

void AutoStartCheck::start(const std::string &configDir)
{
    if (m_thread.joinable() && !m_done)
        return;
    if (m_thread.joinable())
        m_thread.join();
    m_done = false;
    m_thread = std::thread([this, configDir] {
        const bool autoStart = readAutoStart(configDir);
        // Delivered on this object's thread; dropped if the object is gone by then.
        QMetaObject::invokeMethod(this, [this, autoStart] { emit decided(autoStart); }, Qt::QueuedConnection);
        m_done = true;
    });
    pthread_setname_np(m_thread.native_handle(), "ftp auto start");
}

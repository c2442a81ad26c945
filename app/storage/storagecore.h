// The storage engine behind the window: the transfer queue with its copy worker, the
// sticks of the last scan, the hot-plug watch and the mounter of sticks nobody mounts,
// wired to one another. Qt Core only: main builds it before the window, which shows
// what it reports and forwards the operator's taps to it.
#pragma once

#include <QObject>

class AutoMounter;
class DeviceWatch;
class TransferQueue;
class UsbDevices;

class StorageCore : public QObject
{
    Q_OBJECT
public:
    explicit StorageCore(QObject *parent = nullptr);
    ~StorageCore() override;

    TransferQueue *queue() const { return m_queue; }
    UsbDevices *devices() const { return m_devices; }
    DeviceWatch *watch() const { return m_watch; }
    AutoMounter *mounter() const { return m_mounter; }

    // Starts following sticks that come and go (a scan after each burst of events).
    void startWatching();

private:
    TransferQueue *m_queue = nullptr;
    UsbDevices *m_devices = nullptr;
    DeviceWatch *m_watch = nullptr;
    AutoMounter *m_mounter = nullptr;
};

#include "storagecore.h"

#include "automount.h"
#include "devicewatch.h"
#include "transferqueue.h"
#include "usbdevices.h"

StorageCore::StorageCore(QObject *parent)
    : QObject(parent)
    , m_queue(new TransferQueue(this))
    , m_devices(new UsbDevices(this))
    , m_watch(new DeviceWatch(this))
    , m_mounter(new AutoMounter(this))
{
    // From the start of an unmount no copy may start on the stick: umount could take
    // the device away under it.
    connect(m_devices, &UsbDevices::removalStarting, m_queue, &TransferQueue::withdrawDirectory);
    // Sticks plugged in, pulled out, mounted or unmounted are scanned without a tap.
    connect(m_watch, &DeviceWatch::changed, m_devices, &UsbDevices::scan);
    // A stick nobody mounts is mounted after 2 s; the mount-table change then scans.
    connect(m_watch, &DeviceWatch::deviceEvent, m_mounter, &AutoMounter::deviceEvent);
}

StorageCore::~StorageCore() = default;

void StorageCore::startWatching()
{
    if (!m_watch->watchesDevices() && !m_watch->watchesMounts())
        m_watch->start();
}

// Follows the sticks coming and going without polling: the kernel's block-device
// events (libudev's monitor on the "kernel" source, which needs no udev daemon) and
// the mount table (poll() on /proc/self/mounts wakes on every mount and unmount).
// A burst of events becomes one changed() signal, kQuietMs after its last event
// and never later than kLatestMs after its first; the window then runs the same
// device scan as on page entry. Without either source the scan on page entry is
// all there is.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QString>
#include <QTimer>

#include <memory>
#include <mutex>
#include <thread>

class DeviceWatch : public QObject
{
    Q_OBJECT
public:
    static constexpr int kQuietMs = 250;
    static constexpr int kLatestMs = 900;

    explicit DeviceWatch(QObject *parent = nullptr);
    ~DeviceWatch() override;

    // Opens the sources and starts waiting on them; false when neither is there.
    // mountTable: the file polled for mount changes.
    bool start(const QString &mountTable = QStringLiteral("/proc/self/mounts"));
    void stop();
    bool watchesDevices() const { return m_udevFd >= 0; }
    bool watchesMounts() const { return m_mountsFd >= 0; }

    // One event, as the sources report them ("add block sdb1", "mounts"); the tests
    // feed recorded sequences through here.
    void noteEvent(const QString &event);

signals:
    // A burst of events is over: scan the devices.
    void changed();
    // One kernel block event, as it comes: "add", "change" or "remove" of "sdb1".
    void deviceEvent(const QString &action, const QString &name);

private:
    void waitForEvents();
    void drainDeviceEvents();
    // Hands an event from the waiting thread to this object's thread.
    void post(const QString &event);
    void takePosted();

    struct Udev;
    std::unique_ptr<Udev> m_udev;
    int m_udevFd = -1;
    int m_mountsFd = -1;
    int m_stopFd = -1;   // an eventfd that ends the waiting thread
    int m_wakeFd = -1;   // an eventfd the waiting thread wakes this thread with
    std::unique_ptr<QSocketNotifier> m_wake;
    std::mutex m_postedMutex;
    QStringList m_posted;   // under m_postedMutex
    std::thread m_waiter;
    QTimer m_quiet;
    QElapsedTimer m_burst;   // since the first event of the burst
};

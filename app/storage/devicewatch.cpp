/*
 * A second thread sleeps in poll() on a stop eventfd, the udev monitor and the mount table, and
 * turns what wakes it into short event strings. post() queues them under a mutex and writes the
 * wake eventfd; takePosted() then empties the queue on this object's thread into noteEvent(),
 * which restarts the timer behind changed(). The descriptors are set before the thread starts and
 * closed only after it is joined, so it reads them without a lock.
 */
#include "devicewatch.h"

#include "storagelog.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#if FILEHUB_HAVE_LIBUDEV
#include <libudev.h>
#endif

struct DeviceWatch::Udev
{
#if FILEHUB_HAVE_LIBUDEV
    struct udev *context = nullptr;
    struct udev_monitor *monitor = nullptr;
    ~Udev()
    {
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }
#endif
};

DeviceWatch::DeviceWatch(QObject *parent)
    : QObject(parent)
{
    m_quiet.setSingleShot(true);
    // The burst ends before changed() goes out, so an event noted by a slot starts a new burst
    // with its own kLatestMs.
    connect(&m_quiet, &QTimer::timeout, this, [this] {
        m_burst.invalidate();
        emit changed();
    });
}

DeviceWatch::~DeviceWatch()
{
    stop();
}

bool DeviceWatch::start(const QString &mountTable)
{
    // Assigning to m_waiter while an earlier thread is still joinable would end the program.
    stop();
#if FILEHUB_HAVE_LIBUDEV
    m_udev = std::make_unique<Udev>();
    m_udev->context = udev_new();
    if (m_udev->context)
        m_udev->monitor = udev_monitor_new_from_netlink(m_udev->context, "kernel");
    if (m_udev->monitor && udev_monitor_filter_add_match_subsystem_devtype(m_udev->monitor, "block", nullptr) >= 0
        && udev_monitor_enable_receiving(m_udev->monitor) >= 0) {
        m_udevFd = udev_monitor_get_fd(m_udev->monitor);
    } else {
        qCWarning(lcUsb) << "no kernel device events:" << std::strerror(errno);
        m_udev.reset();
    }
#endif
    m_mountsFd = ::open(QFile::encodeName(mountTable).constData(), O_RDONLY | O_CLOEXEC);
    if (m_mountsFd < 0)
        qCWarning(lcUsb).noquote() << "no mount table to watch:" << mountTable << std::strerror(errno);
    if (m_udevFd < 0 && m_mountsFd < 0)
        return false;
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    // Non-blocking, so that a read in takePosted() with no count pending cannot hang the event
    // loop.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_stopFd < 0 || m_wakeFd < 0) {
        stop();
        return false;
    }
    // Events cross over through a plain mutex and an eventfd this thread's event loop
    // watches, not through posted events.
    m_wake = std::make_unique<QSocketNotifier>(m_wakeFd, QSocketNotifier::Read);
    connect(m_wake.get(), &QSocketNotifier::activated, this, &DeviceWatch::takePosted);
    m_waiter = std::thread([this] { waitForEvents(); });
    return true;
}

void DeviceWatch::stop()
{
    if (m_waiter.joinable()) {
        const uint64_t one = 1;
        // Nobody reads this eventfd, so it stays readable: a thread busy with events still finds
        // it at its next poll().
        if (::write(m_stopFd, &one, sizeof one) != sizeof one)
            qCWarning(lcUsb) << "cannot stop the device watch:" << std::strerror(errno);
        m_waiter.join();
    }
    // The notifier goes before m_wakeFd is closed, or it would watch a dead descriptor number.
    m_wake.reset();
    m_quiet.stop();   // no scan for events taken before the stop
    {
        std::lock_guard lock(m_postedMutex);
        m_posted.clear();
    }
    for (int *fd : {&m_mountsFd, &m_stopFd, &m_wakeFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    m_udevFd = -1;   // belongs to the monitor
    m_udev.reset();
}

// The waiting thread: blocks in poll() until something changes, so an idle box
// wakes for nothing. Events reach the GUI thread queued.
void DeviceWatch::waitForEvents()
{
    // poll() skips a negative descriptor, so a missing source needs no case of its own. The mount
    // table always counts as readable; only POLLPRI lets the thread sleep until it changes.
    struct pollfd fds[3] = {{m_stopFd, POLLIN, 0}, {m_udevFd, POLLIN, 0}, {m_mountsFd, POLLPRI, 0}};
    for (;;) {
        const int n = ::poll(fds, 3, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            qCWarning(lcUsb) << "device watch stops:" << std::strerror(errno);
            return;
        }
        if (fds[0].revents)
            return;
        if (fds[1].revents & POLLIN)
            drainDeviceEvents();
        if (fds[2].revents & (POLLPRI | POLLERR))
            post(QStringLiteral("mounts"));
    }
}

void DeviceWatch::drainDeviceEvents()
{
#if FILEHUB_HAVE_LIBUDEV
    while (struct udev_device *device = udev_monitor_receive_device(m_udev->monitor)) {
        const char *action = udev_device_get_action(device);
        const char *name = udev_device_get_sysname(device);
        const QString event = QStringLiteral("%1 block %2").arg(QLatin1String(action ? action : "?"),
                                                                QLatin1String(name ? name : "?"));
        // The action and name belong to the device, so the event text is built before this.
        udev_device_unref(device);
        post(event);
    }
#endif
}

void DeviceWatch::post(const QString &event)
{
    {
        std::lock_guard lock(m_postedMutex);
        m_posted.append(event);
    }
    // Written after the append, so a wake-up always finds its event. EAGAIN means the counter is
    // full, and a wake-up is then pending anyway.
    const uint64_t one = 1;
    if (::write(m_wakeFd, &one, sizeof one) != sizeof one && errno != EAGAIN)
        qCWarning(lcUsb) << "device watch cannot wake the window:" << std::strerror(errno);
}

void DeviceWatch::takePosted()
{
    uint64_t count = 0;
    // One read resets the counter, however many posts it sums up. Reading before the swap means a
    // post in between costs at most an empty pass, never a lost event.
    if (::read(m_wakeFd, &count, sizeof count) < 0 && errno != EAGAIN)
        qCWarning(lcUsb) << "device watch:" << std::strerror(errno);
    QStringList events;
    {
        std::lock_guard lock(m_postedMutex);
        events.swap(m_posted);
    }
    for (const QString &event : std::as_const(events))
        noteEvent(event);
}

void DeviceWatch::noteEvent(const QString &event)
{
    qCDebug(lcUsb).noquote() << "device event:" << event;
    const QStringList words = event.split(u' ');
    if (words.size() == 3 && words[1] == QLatin1String("block"))
        emit deviceEvent(words[0], words[2]);
    if (!m_burst.isValid())
        m_burst.start();
    // Later events move the scan on, but a burst that never ends still gets one.
    const qint64 left = kLatestMs - m_burst.elapsed();
    // Restarts the timer: an event 100 ms into the burst waits the full 250 ms, one at 800 ms only
    // the 100 left, and one past 900 ms gets 0.
    m_quiet.start(int(qBound(qint64(0), left, qint64(kQuietMs))));
}

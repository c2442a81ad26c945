// The hot-plug watch in a mount namespace of its own (other programs' mounts do not
// reach it): scans started while nothing changes, and the time from a stick's mount to
// the scan that lists it, through the stand-in board tools and a real tmpfs.
//
//   bench_hotplug [--idle-seconds N] [--rounds N]
#include "devicewatch.h"
#include "fakeboard.h"
#include "testmounts.h"
#include "usbdevices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("filehub.*=false"));
    int idleSeconds = 60;
    int rounds = 20;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--idle-seconds"))
            idleSeconds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--rounds"))
            rounds = args[i + 1].toInt();
    }
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::fprintf(stderr, "needs root (a mount namespace of its own): %s\n", std::strerror(errno));
        return 2;
    }

    FakeBoard board;
    board.addDisk('a', FakeBoard::usbAttributes("SanDisk", "Cruzer"));
    board.mountStick('a', QStringLiteral("usb0"));
    UsbDevices devices;
    DeviceWatch watch;
    int scans = 0;
    int deviceEvents = 0;
    QObject::connect(&watch, &DeviceWatch::changed, &devices, [&] {
        ++scans;
        devices.scan();
    });
    QObject::connect(&watch, &DeviceWatch::deviceEvent, &devices, [&] { ++deviceEvents; });
    if (!watch.start()) {
        std::fprintf(stderr, "no event source\n");
        return 2;
    }

    // Idle: nothing is mounted or plugged in; kernel block events from elsewhere on
    // the machine (loop devices of other programs) are counted apart.
    QTimer::singleShot(idleSeconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    std::printf("idle %d s: %d scans, %d kernel block events seen\n", idleSeconds, scans, deviceEvents);

    // Mount to row: a second stick the board reports, mounted and unmounted in turn;
    // its df answer follows the mount as a real df's would.
    board.addDisk('b', FakeBoard::usbAttributes("Kingston", "DataTraveler"));
    const QString stick = board.mountStick('b', QStringLiteral("usb1"));
    const QByteArray unmounted = "Filesystem 1K-blocks Used Available Use% Mounted on\n";
    board.setDfReport(QStringLiteral("sdb1"), unmounted);
    bool mountedRow = false;
    QEventLoop loop;
    QObject::connect(&devices, &UsbDevices::scanned, &loop, [&](const QList<UsbDevice> &found) {
        mountedRow = std::any_of(found.begin(), found.end(), [](const UsbDevice &d) {
            return d.node == QLatin1String("/dev/sdb1") && !d.mountDir.isEmpty();
        });
        loop.quit();
    });
    auto waitFor = [&](bool wanted, QElapsedTimer &clock) {
        while (mountedRow != wanted && clock.elapsed() < 10000) {
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return mountedRow == wanted;
    };
    QList<qint64> times;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        board.mountStick('b', QStringLiteral("usb1"));
        clock.start();
        ScopedMount mounted = ScopedMount::tmpfs(stick, 1024);
        times.append(waitFor(true, clock) ? clock.elapsed() : -1);
        board.setDfReport(QStringLiteral("sdb1"), unmounted);
        mounted.release();
        clock.start();
        waitFor(false, clock);
    }
    std::sort(times.begin(), times.end());
    std::printf("mount to scanned row, %d rounds: median %lld ms, min %lld ms, max %lld ms\n", rounds,
                times[times.size() / 2], times.front(), times.back());
    return 0;
}

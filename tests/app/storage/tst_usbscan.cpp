/*
 * Puts made-up disks on a FakeBoard, runs the stick scan against it and compares the devices found
 * with tables of expected keys and nodes. A scan test adds its disks, labels, mounts and tool
 * reports before it scans, and may then read the board's call log to see which udev, df or blkid
 * commands were run. Two tests run shell commands through runTool and runInBackground instead, to
 * pin down a missing program, a time limit, a failure and an early end of the context object.
 */
#include "background.h"
#include "fakeboard.h"
#include "toolrunner.h"
#include "usbscan.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QFile>
#include <QTest>

#include <atomic>
#include <memory>

using storage::ToolResult;
using storage::runTool;

// A disk of the table: "<letter> <vendor>/<model>[/nopart]"; a vendor or model of
// "-" leaves that attribute out, as a non-USB disk's report does.
static void addDisks(FakeBoard &board, const QStringList &disks)
{
    for (const QString &disk : disks) {
        // The letter and its blank take two characters and the rest is cut at slashes only, so
        // blanks in a model survive: "b Verbatim/Store n Go/nopart" gives Verbatim, Store n Go and
        // nopart. An entry needs a slash, as parts[1] is read without a check.
        const char letter = disk.at(0).toLatin1();
        const QStringList parts = disk.mid(2).split(QLatin1Char('/'));
        QByteArray lines;
        if (parts[0] != QLatin1String("-"))
            lines += "    ATTRS{vendor}==\"" + parts[0].toUtf8() + "\"\n";
        if (parts[1] != QLatin1String("-"))
            lines += "    ATTRS{model}==\"" + parts[1].toUtf8() + "\"\n";
        // With nopart the disk gets no first partition, and the scan is expected to name /dev/sdb
        // instead of /dev/sdb1.
        board.addDisk(letter, lines, !parts.contains(QLatin1String("nopart")));
    }
}

static QStringList describe(const QList<UsbDevice> &devices)
{
    QStringList out;
    for (const UsbDevice &device : devices)
        out << device.key + QLatin1Char('|') + device.node;
    return out;
}

// Qt Test fills a test's table from the slot of the same name with _data added, so the two have to
// be renamed together.
class tst_UsbScan : public QObject
{
    Q_OBJECT
private slots:
    void discovery_data();
    void discovery();
    void probesEveryLetterOnce();
    void udevadmWhenUdevinfoIsMissing();
    void labelAndUuidFromTheProbe_data();
    void labelAndUuidFromTheProbe();
    void mountDirectories();
    void namesAsTheOperatorKnowsThem_data();
    void namesAsTheOperatorKnowsThem();
    void everyPartitionOfADisk();
    void failingToolsCountAsSilent();
    void toolTimeLimit();
    void unmountTakesTheDirectoryWhole();
    void backgroundToolEndsBeforeItsContext();
};

void tst_UsbScan::discovery_data()
{
    QTest::addColumn<QStringList>("disks");
    QTest::addColumn<QStringList>("expected");   // key|node, in list order
    QTest::newRow("nothing plugged in") << QStringList{} << QStringList{};
    QTest::newRow("sda and sdb")
            << QStringList{"a SanDisk/Cruzer", "b Kingston/DataTraveler"}
            << QStringList{"SanDisk Cruzer USB Device|/dev/sda1",
                           "Kingston DataTraveler USB Device|/dev/sdb1"};
    QTest::newRow("sda and sdc, nothing at sdb")
            << QStringList{"a SanDisk/Cruzer", "c Kingston/DataTraveler"}
            << QStringList{"SanDisk Cruzer USB Device|/dev/sda1",
                           "Kingston DataTraveler USB Device|/dev/sdc1"};
    // No size or label is known here, so equal names are told apart by the partition name, and
    // both sticks get the suffix, not just the second.
    QTest::newRow("two identical sticks")
            << QStringList{"a Generic/Flash Disk", "b Generic/Flash Disk"}
            << QStringList{"Generic Flash Disk USB Device · sda1|/dev/sda1",
                           "Generic Flash Disk USB Device · sdb1|/dev/sdb1"};
    // The probe letter no longer stalls behind a disk without a model.
    QTest::newRow("stick behind a disk without model")
            << QStringList{"a ATA/-", "b SanDisk/Cruzer"}
            << QStringList{"SanDisk Cruzer USB Device|/dev/sdb1"};
    QTest::newRow("disk without vendor is not listed")
            << QStringList{"a -/QEMU HARDDISK"} << QStringList{};
    QTest::newRow("stick without partition table")
            << QStringList{"a SanDisk/Cruzer", "b Verbatim/Store n Go/nopart"}
            << QStringList{"SanDisk Cruzer USB Device|/dev/sda1",
                           "Verbatim Store n Go USB Device|/dev/sdb"};
    QTest::newRow("more than four sticks on a hub")
            << QStringList{"a A/1", "b B/2", "c C/3", "d D/4", "e E/5", "z Z/26"}
            << QStringList{"A 1 USB Device|/dev/sda1", "B 2 USB Device|/dev/sdb1",
                           "C 3 USB Device|/dev/sdc1", "D 4 USB Device|/dev/sdd1",
                           "E 5 USB Device|/dev/sde1", "Z 26 USB Device|/dev/sdz1"};
    // SCSI vendor and model fields are padded with blanks. The padding goes, the blank inside
    // "Cruzer Blade" stays.
    QTest::newRow("trailing blanks in vendor and model")
            << QStringList{"a SanDisk   /Cruzer Blade  "}
            << QStringList{"SanDisk Cruzer Blade USB Device|/dev/sda1"};
}

void tst_UsbScan::discovery()
{
    QFETCH(QStringList, disks);
    FakeBoard board;
    addDisks(board, disks);
    const QList<UsbDevice> devices = scanUsbDevices();
    QTEST(describe(devices), "expected");
    for (const UsbDevice &device : devices)
        QVERIFY(device.key.startsWith(device.displayName));
}

void tst_UsbScan::namesAsTheOperatorKnowsThem_data()
{
    // Per stick: "letter vendor/model label size-in-1K-blocks" ("-": none).
    QTest::addColumn<QStringList>("sticks");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("labels where given")
            << QStringList{"a SanDisk/Cruzer CAMERA 7811072", "b Kingston/DataTraveler - 3900000"}
            << QStringList{"SanDisk Cruzer USB Device (CAMERA)", "Kingston DataTraveler USB Device"};
    QTest::newRow("two identical sticks, told apart by label")
            << QStringList{"a Generic/Flash PHOTOS 7811072", "b Generic/Flash MUSIC 7811072"}
            << QStringList{"Generic Flash USB Device (PHOTOS)", "Generic Flash USB Device (MUSIC)"};
    // The sizes are in 1024-byte blocks and get divided by 1024 twice: 7811072 gives 7.449, shown
    // as 7.4, and 15622144 gives 14.898, shown as 15 without a decimal.
    QTest::newRow("two identical sticks, told apart by size")
            << QStringList{"a Generic/Flash - 7811072", "b Generic/Flash - 15622144"}
            << QStringList{"Generic Flash USB Device 7.4 GB", "Generic Flash USB Device 15 GB"};
    // Size is tried before the partition name and stays in the key even when it does not help, so
    // both parts appear.
    QTest::newRow("the same in every way: by their port")
            << QStringList{"a Generic/Flash - 7811072", "b Generic/Flash - 7811072"}
            << QStringList{"Generic Flash USB Device 7.4 GB · sda1", "Generic Flash USB Device 7.4 GB · sdb1"};
}

void tst_UsbScan::namesAsTheOperatorKnowsThem()
{
    QFETCH(QStringList, sticks);
    FakeBoard board;
    for (const QString &stick : std::as_const(sticks)) {
        const QStringList parts = stick.split(u' ');
        const QStringList make = parts[1].split(u'/');
        const char letter = parts[0].at(0).toLatin1();
        board.addDisk(letter, FakeBoard::usbAttributes(make[0].toUtf8(), make[1].toUtf8()));
        // Mounting is what gives the scan a size to show, so each stick is mounted although the
        // test looks at names only.
        board.mountStick(letter, QStringLiteral("stick-") + parts[0], parts[3].toLongLong(), 100);
        if (parts[2] != QLatin1String("-"))
            board.setLabel(QStringLiteral("sd") + parts[0] + QStringLiteral("1"), parts[2].toUtf8());
    }
    QStringList names;
    for (const UsbDevice &device : scanUsbDevices())
        names << device.key;
    QTEST(names, "names");
}

void tst_UsbScan::everyPartitionOfADisk()
{
    // A stick with three partitions (the kernel's table names them) and one without a
    // partition table: each partition with a file system is a device; the table's
    // other disks (the board's own) are asked about but not listed.
    FakeBoard board;
    const QByteArray attributes = FakeBoard::usbAttributes("Generic", "Flash");
    board.addDisk('b', attributes);
    board.addPartition('b', 2, attributes);
    board.addPartition('b', 5, attributes);
    board.addDisk('c', FakeBoard::usbAttributes("Verbatim", "Store n Go"), false);
    board.setLabel(QStringLiteral("sdb1"), "BOOT");
    board.setLabel(QStringLiteral("sdb2"), "DATA");
    board.mountStick('b', QStringLiteral("boot"));
    QTemporaryDir dir;
    QFile table(dir.filePath(QStringLiteral("partitions")));
    QVERIFY(table.open(QIODevice::WriteOnly));
    // Each sd disk owns 16 minor numbers, so sdb starts at 16 and sdb5 is 16 + 5 = 21. The board
    // knows no sda, and the table alone must not get it listed.
    table.write("major minor  #blocks  name\n\n"
                "   8        0  250059096 sda\n   8        1  250058072 sda1\n   8        2      1024 sda2\n"
                "   8       16    7823360 sdb\n   8       17     262144 sdb1\n   8       18    7000000 sdb2\n"
                "   8       19          1 sdb3\n   8       21     500000 sdb5\n   8       32    3900000 sdc\n");
    // Closing flushes the buffered lines. The scan opens the table by name and could otherwise
    // find it empty or cut short.
    table.close();
    QCOMPARE(describe(scanUsbDevices(table.fileName())),
             (QStringList{"Generic Flash USB Device (BOOT)|/dev/sdb1", "Generic Flash USB Device (DATA)|/dev/sdb2",
                          "Generic Flash USB Device|/dev/sdb5", "Verbatim Store n Go USB Device|/dev/sdc"}));
    // The log holds whole argument strings as the default board's tool gets them. A Udevadm board
    // has "info" in front, so the two checks below must change along with the board.
    const QStringList calls = board.calls(QStringLiteral("udev"));
    QVERIFY(!calls.contains(QStringLiteral("-q path -n /dev/sdb3")));   // an extended partition: nothing there
    QVERIFY(!calls.contains(QStringLiteral("-q path -n /dev/sda2")));   // sda itself was not found
}

void tst_UsbScan::probesEveryLetterOnce()
{
    FakeBoard board;
    addDisks(board, {"a SanDisk/Cruzer"});
    QElapsedTimer timer;
    timer.start();
    scanUsbDevices();
    const QStringList calls = board.calls(QStringLiteral("udev"));
    // Letter a answers at sda1 and costs one path query, the other 25 letters cost two each: 1 +
    // 50, plus the attribute query further down, makes the 52 probes of the message.
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        const QString node = QStringLiteral("/dev/sd%1").arg(QLatin1Char(letter));
        // count compares whole strings, so the query for /dev/sda1 is not counted as one for
        // /dev/sda.
        QCOMPARE(calls.count(QStringLiteral("-q path -n ") + node + QLatin1Char('1')), 1);
        // The whole disk is asked only when the first partition is missing.
        QCOMPARE(calls.count(QStringLiteral("-q path -n ") + node), letter == 'a' ? 0 : 1);
    }
    // The path found by the first query goes into this one. Its -a walks up through the parent
    // devices, where vendor and model are found.
    QCOMPARE(calls.count(QStringLiteral("-a -p /sys/devices/usb1/1-1/block/sda/sda1")), 1);
    qInfo() << "scan with 52 probes took" << timer.elapsed() << "ms";
}

void tst_UsbScan::labelAndUuidFromTheProbe_data()
{
    QTest::addColumn<QByteArray>("label");   // "-": none set
    QTest::addColumn<QByteArray>("uuid");
    QTest::addColumn<QString>("key");
    QTest::newRow("vfat label and serial") << QByteArray("CAMERA") << QByteArray("1234-ABCD")
                                           << QStringLiteral("SanDisk Cruzer USB Device (CAMERA)");
    QTest::newRow("blank and quote in the label, ext4 uuid")
            << QByteArray("My \"Stick\"") << QByteArray("0b6c1c52-7d67-4b8e-9bd1-24f3c0fa9e10")
            << QStringLiteral("SanDisk Cruzer USB Device (My \"Stick\")");
    QTest::newRow("Korean label") << QByteArray("사진") << QByteArray("-") << QStringLiteral("SanDisk Cruzer USB Device (사진)");
    QTest::newRow("uuid only") << QByteArray("-") << QByteArray("5E2F-0A11") << QStringLiteral("SanDisk Cruzer USB Device");
    QTest::newRow("neither") << QByteArray("-") << QByteArray("-") << QStringLiteral("SanDisk Cruzer USB Device");
}

void tst_UsbScan::labelAndUuidFromTheProbe()
{
    QFETCH(QByteArray, label);
    QFETCH(QByteArray, uuid);
    FakeBoard board;
    addDisks(board, {"a SanDisk/Cruzer"});
    board.mountStick('a', QStringLiteral("stick"));
    if (label != "-")
        board.setLabel(QStringLiteral("sda1"), label);
    if (uuid != "-")
        board.setUuid(QStringLiteral("sda1"), uuid);
    const QList<UsbDevice> devices = scanUsbDevices();
    QCOMPARE(devices.size(), 1);
    QTEST(devices[0].key, "key");
    QCOMPARE(devices[0].label, label == "-" ? QString() : QString::fromUtf8(label));
    QCOMPARE(devices[0].uuid, uuid == "-" ? QString() : QString::fromUtf8(uuid));
    // blkid's low-level probe of the node, as the mounting code asks it.
    QCOMPARE(board.calls(QStringLiteral("blkid")), QStringList{QStringLiteral("-o export -p /dev/sda1")});
}

void tst_UsbScan::udevadmWhenUdevinfoIsMissing()
{
    FakeBoard board(FakeBoard::Udevadm);
    addDisks(board, {"a SanDisk/Cruzer"});
    QCOMPARE(describe(scanUsbDevices()), QStringList{"SanDisk Cruzer USB Device|/dev/sda1"});
    QVERIFY(board.calls(QStringLiteral("udev")).contains(QStringLiteral("info -q path -n /dev/sda1")));
}

void tst_UsbScan::mountDirectories()
{
    FakeBoard board;
    addDisks(board, {"a SanDisk/Cruzer", "b Kingston/DT/nopart", "c Generic/Flash"});
    const QString first = board.mountStick('a', QStringLiteral("usb0"));
    // The blanks in this mount point show that df's last column is taken to the end of the line.
    // The false goes with the missing partition: the df log below has /dev/sdb, not /dev/sdb1.
    const QString second = board.mountStick('b', QStringLiteral("My Stick 2"), 100, 10, false);
    // Asked about an unmounted node, df succeeds and reports the file system the node itself lies
    // on, so a well-formed report alone does not mean a mounted stick.
    board.setDfReport(QStringLiteral("sdc1"),
                      "Filesystem 1K-blocks Used Available Use% Mounted on\n"
                      "udev 10240 0 10240 0% /dev\n");
    const QList<UsbDevice> devices = scanUsbDevices();
    QCOMPARE(devices.size(), 3);
    QCOMPARE(devices[0].mountDir, first);
    QCOMPARE(devices[1].mountDir, second);
    QCOMPARE(devices[2].mountDir, QString());   // df names /dev: not mounted
    QStringList dfCalls = board.calls(QStringLiteral("df"));   // made side by side
    dfCalls.sort();
    QCOMPARE(dfCalls, (QStringList{"/dev/sda1", "/dev/sdb", "/dev/sdc1"}));
    // This asks df again for sdb, which is why the log was read before it.
    QCOMPARE(mountDirectoryOf(QStringLiteral("/dev/sdb")), second);
}

// A failing df costs the device its mount directory, not its place in the list.
void tst_UsbScan::failingToolsCountAsSilent()
{
    FakeBoard board;
    addDisks(board, {"a SanDisk/Cruzer"});
    // No df report for sda1: the stand-in fails like df on a missing node.
    const QList<UsbDevice> devices = scanUsbDevices();
    QCOMPARE(devices.size(), 1);
    QCOMPARE(devices[0].mountDir, QString());
    QVERIFY(!readDfReport(QStringLiteral("/dev/sda1")).valid);
}

void tst_UsbScan::toolTimeLimit()
{
    const ToolResult missing = runTool({QStringLiteral("no-such-tool-here"), {}});
    QVERIFY(!missing.ok);
    QVERIFY(!missing.error.isEmpty());
    QVERIFY(missing.out.isEmpty());

    // A tool that hangs is killed at the limit and counts as having printed nothing.
    QElapsedTimer timer;
    timer.start();
    // exec puts sleep in the shell's place, so the kill reaches the process that hangs. A sleep
    // left as a child could survive the shell and hold the output pipe open. The echo gives the
    // tool some output before the limit, which has to be dropped.
    const ToolResult hung = runTool(
            {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo partial; exec sleep 30")}},
            300);
    QVERIFY(!hung.ok);
    QCOMPARE(hung.error, QStringLiteral("timed out"));
    QVERIFY(hung.out.isEmpty());
    QVERIFY(timer.elapsed() < 5000);

    // A non-zero exit keeps its code but loses its output, just like a timeout: "out" was printed
    // and is not handed on.
    const ToolResult failed = runTool({QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo out; exit 3")}});
    QVERIFY(!failed.ok);
    QCOMPARE(failed.exitCode, 3);
    QVERIFY(failed.out.isEmpty());
}

void tst_UsbScan::unmountTakesTheDirectoryWhole()
{
    FakeBoard board;
    // The blank in the directory's name would split it in two on a joined command line.
    // umountCalls keeps each call's arguments as a list, so {dir} proves a single argument.
    const QString dir = board.mountStick('a', QStringLiteral("My Stick"));
    QVERIFY(unmountDirectory(dir).ok);
    board.setUmountExitStatus(32);
    const ToolResult busy = unmountDirectory(dir);
    QVERIFY(!busy.ok);
    // Unlike out, err is kept when a tool fails, as it holds the reason for the refusal.
    QCOMPARE(busy.err.trimmed(), QByteArray("umount: target is busy."));
    QCOMPARE(board.umountCalls(), (QList<QStringList>{{dir}, {dir}}));

    // Writing back what is still cached for the stick may outlast a query's limit:
    // the unmount is waited for, not killed half-way and reported as failed.
    board.setUmountExitStatus(0);
    board.setUmountSeconds("3.5");
    const ToolResult slow = unmountDirectory(dir);
    QVERIFY2(slow.ok, qPrintable(slow.error));
}

// A tool still running when its window goes: the window's end waits for it (a tool
// left running would outlive the application object) and its answer is dropped.
void tst_UsbScan::backgroundToolEndsBeforeItsContext()
{
    // The work sets these two from another thread, hence the atomics; the answer comes through
    // this thread's event loop, so a plain bool does. The context is declared after the flags, so
    // on an early return it is destroyed first and waits for the work that still writes to them.
    std::atomic<bool> started = false;
    std::atomic<bool> ended = false;
    bool answered = false;
    auto context = std::make_unique<QObject>();
    runInBackground(
            context.get(),
            [&] {
                started = true;
                const ToolResult slow = runTool({QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.3")}});
                ended = true;
                return slow.ok;
            },
            [&](bool) { answered = true; });
    // Without this wait the context could go before the work has begun, and the case of a running
    // tool would not be tested.
    QTRY_VERIFY(started);
    context.reset();
    // Checked with no wait in between: destroying the context must itself have blocked for the
    // rest of the 0.3 s.
    QVERIFY(ended);
    // Delivers what may still be queued, so an answer that was not dropped would show up in the
    // check below.
    QCoreApplication::processEvents();
    QVERIFY(!answered);
}

QTEST_GUILESS_MAIN(tst_UsbScan)
#include "tst_usbscan.moc"

/*
 * Checks how the text printed by df becomes a DfReport, and how such a report answers whether a
 * device node is mounted. The slots ending in _data supply rows that Qt Test feeds one at a time
 * to the slot of the same name, which parses the row's bytes and compares the result. The mounted
 * rows go through the parser too, so they rest on the behaviour that the parse rows pin down.
 */
#include "dfreport.h"

#include <QTest>

class tst_DfReport : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void mounted_data();
    void mounted();
};

void tst_DfReport::parse_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("used");
    QTest::addColumn<qint64>("available");
    QTest::addColumn<QString>("mountDir");
    // The counts are expected back as printed, in 1K blocks: 7811072 in the text stays 7811072 in
    // total.
    const QByteArray header = "Filesystem     1K-blocks    Used Available Use% Mounted on\n";
    QTest::newRow("plain") << header + "/dev/sda1        7811072 1234560   6576512  16% /mnt/usb0\n"
                           << true << qint64(7811072) << qint64(1234560) << qint64(6576512)
                           << QStringLiteral("/mnt/usb0");
    // Both blanks before the 2 must survive, so the directory is the rest of the line after the
    // percentage, not words joined again.
    QTest::newRow("blanks in the directory")
            << header + "/dev/sdb1   3900000 100 3899900   1% /media/op/My Stick  2\n" << true
            << qint64(3900000) << qint64(100) << qint64(3899900)
            << QStringLiteral("/media/op/My Stick  2");
    QTest::newRow("wrapped after a long name")
            << header + "/dev/disk/by-id/usb-Generic_Flash_Disk-0:0-part1\n"
                        "                 15000000  500000  14500000   4% /mnt/usb1\n"
            << true << qint64(15000000) << qint64(500000) << qint64(14500000)
            << QStringLiteral("/mnt/usb1");
    QTest::newRow("no line break at the end")
            << header + "/dev/sdc1 10 5 5 50% /mnt/c" << true << qint64(10) << qint64(5)
            << qint64(5) << QStringLiteral("/mnt/c");
    QTest::newRow("utf-8 directory")
            << header + QByteArray("/dev/sdd1 10 5 5 50% /media/\xec\x82\xac\xec\xa7\x84\n") << true
            << qint64(10) << qint64(5) << qint64(5) << QStringLiteral("/media/사진");
    // Rows that are not valid still fill the other columns, as Qt Test wants a value for each;
    // parse() returns before comparing them.
    QTest::newRow("header only") << header << false << qint64(0) << qint64(0) << qint64(0)
                                 << QString();
    QTest::newRow("empty output") << QByteArray() << false << qint64(0) << qint64(0) << qint64(0)
                                  << QString();
    QTest::newRow("directory missing")
            << header + "/dev/sda1 10 5 5 50%\n" << false << qint64(0) << qint64(0) << qint64(0)
            << QString();
    QTest::newRow("not numbers") << header + "/dev/sda1 ten 5 5 50% /mnt\n" << false << qint64(0)
                                 << qint64(0) << qint64(0) << QString();
}

void tst_DfReport::parse()
{
    QFETCH(QByteArray, report);
    QFETCH(bool, valid);
    const DfReport parsed = parseDfReport(report);
    QCOMPARE(parsed.valid, valid);
    if (!valid)
        return;
    QTEST(parsed.total, "total");
    QTEST(parsed.used, "used");
    QTEST(parsed.available, "available");
    QTEST(parsed.mountDir, "mountDir");
}

void tst_DfReport::mounted_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("node");
    QTest::addColumn<bool>("mounted");
    const QByteArray header = "Filesystem 1K-blocks Used Available Use% Mounted on\n";
    QTest::newRow("mounted") << header + "/dev/sda1 10 5 5 50% /mnt/usb0\n"
                             << QStringLiteral("/dev/sda1") << true;
    QTest::newRow("other name for the same device")
            << header + "/dev/disk/by-uuid/1234 10 5 5 50% /mnt/usb0\n"
            << QStringLiteral("/dev/sda1") << true;
    // Asked about a node that is not mounted, df describes the file system that holds the node
    // itself. A valid report is therefore no proof; the directory /dev or / gives it away. The
    // name cannot decide, as the by-uuid row shows.
    QTest::newRow("not mounted: the file system of /dev")
            << header + "udev 10 0 10 0% /dev\n" << QStringLiteral("/dev/sdb1") << false;
    QTest::newRow("not mounted: the root file system")
            << header + "/dev/root 10 5 5 50% /\n" << QStringLiteral("/dev/sdb1") << false;
    QTest::newRow("no report") << QByteArray() << QStringLiteral("/dev/sdb1") << false;
    // The name equals the node here, yet -f does not start with a slash, so the answer is no.
    QTest::newRow("directory that is no absolute path")
            << header + "/dev/sdb1 10 5 5 50% -f\n" << QStringLiteral("/dev/sdb1") << false;
}

void tst_DfReport::mounted()
{
    QFETCH(QByteArray, report);
    QFETCH(QString, node);
    QTEST(reportsDeviceMounted(parseDfReport(report), node), "mounted");
}

QTEST_APPLESS_MAIN(tst_DfReport)
#include "tst_dfreport.moc"

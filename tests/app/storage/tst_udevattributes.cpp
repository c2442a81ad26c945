/*
 * Checks how udev attribute reports are read, on two levels. GetUSBModelName() takes a single line
 * and a tag, and its rows settle how quotes, blanks and foreign tags are treated.
 * parseUdevAttributes() takes a whole report, and its rows settle how several lines combine and
 * when the result counts as complete. All input is literal text, so the tests need neither a
 * device nor an application object.
 */
#include "udevattributes.h"

#include <QTest>

class tst_UdevAttributes : public QObject
{
    Q_OBJECT
private slots:
    void value_data();
    void value();
    void report_data();
    void report();
};

void tst_UdevAttributes::value_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QByteArray>("value");
    // The tag comes from the parser's own constant, so the rows look for exactly what the parser
    // looks for.
    const QByteArray vendor = kVendorTag.toByteArray();
    QTest::newRow("vendor") << QByteArray("    ATTRS{vendor}==\"SanDisk\"\n") << vendor << true
                            << QByteArray("SanDisk");
    QTest::newRow("trailing blanks") << QByteArray("    ATTRS{vendor}==\"Kingston \"\n") << vendor
                                     << true << QByteArray("Kingston");
    QTest::newRow("blanks inside kept") << QByteArray("ATTRS{model}==\"Cruzer Blade    \"")
                                        << kModelTag.toByteArray() << true
                                        << QByteArray("Cruzer Blade");
    // A value made only of blanks is not trimmed to nothing: four blanks come back as one, which
    // keeps it distinct from the empty value in the next row.
    QTest::newRow("only blanks keep the first") << QByteArray("ATTRS{vendor}==\"    \"") << vendor
                                                << true << QByteArray(" ");
    // An attribute that is present but empty counts as found. The result holds an empty array,
    // unlike a line without the tag, which gives no result at all.
    QTest::newRow("empty value") << QByteArray("ATTRS{vendor}==\"\"") << vendor << true
                                 << QByteArray();
    // Without a closing quote the value runs to the end of the line, and the line break is not
    // part of it.
    QTest::newRow("no closing quote") << QByteArray("ATTRS{vendor}==\"Generic\n") << vendor << true
                                      << QByteArray("Generic");
    QTest::newRow("other tag") << QByteArray("    ATTRS{model}==\"Flash\"") << vendor << false
                               << QByteArray();
    QTest::newRow("device attribute is not ATTRS") << QByteArray("    ATTR{vendor}==\"X\"")
                                                   << vendor << false << QByteArray();
}

void tst_UdevAttributes::value()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, tag);
    QFETCH(bool, found);
    QFETCH(QByteArray, value);
    // Returns the value of whichever attribute the tag names, the vendor as well as the model.
    const auto result = GetUSBModelName(line, tag);
    QCOMPARE(result.has_value(), found);
    // Reading an empty optional is undefined behaviour. The comparison above ends the test on a
    // mismatch, so a value is present whenever this branch runs.
    if (found)
        QCOMPARE(*result, value);
}

void tst_UdevAttributes::report_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QByteArray>("vendor");
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<bool>("complete");
    // The first two lines carry neither tag and have to be passed over.
    const QByteArray disk = "  looking at device '/devices/pci0000:00/usb1/1-1/host6/block/sdb':\n"
                            "    KERNEL==\"sdb\"\n"
                            "    ATTRS{vendor}==\"SanDisk \"\n"
                            "    ATTRS{model}==\"Cruzer Blade    \"\n";
    QTest::newRow("usb stick") << disk << QByteArray("SanDisk") << QByteArray("Cruzer Blade") << true;
    // The parent's section follows the disk's own, so its vendor replaces "SanDisk". It has no
    // model line, so the disk's model stays and the result mixes both sections.
    QTest::newRow("last vendor line wins")
            << disk + "  looking at parent device '/devices/pci0000:00/usb1':\n"
                      "    ATTRS{vendor}==\"0x8086\"\n"
            << QByteArray("0x8086") << QByteArray("Cruzer Blade") << true;
    // Half a report still hands over the attribute it has; complete() is what tells the caller
    // that the other one is absent.
    QTest::newRow("no model") << QByteArray("    ATTRS{vendor}==\"ATA     \"\n") << QByteArray("ATA")
                              << QByteArray() << false;
    QTest::newRow("no vendor") << QByteArray("    ATTRS{model}==\"QEMU HARDDISK\"\n") << QByteArray()
                               << QByteArray("QEMU HARDDISK") << false;
    // The last line has to be read even if no line break ends it, otherwise the model "B" would be
    // lost.
    QTest::newRow("no line break at the end")
            << QByteArray("ATTRS{vendor}==\"A\"\nATTRS{model}==\"B\"") << QByteArray("A")
            << QByteArray("B") << true;
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray() << false;
}

void tst_UdevAttributes::report()
{
    QFETCH(QByteArray, report);
    QFETCH(QByteArray, vendor);
    QFETCH(QByteArray, model);
    QFETCH(bool, complete);
    const UdevAttributes attributes = parseUdevAttributes(report);
    QCOMPARE(attributes.vendor, vendor);
    QCOMPARE(attributes.model, model);
    QCOMPARE(attributes.complete(), complete);
}

QTEST_APPLESS_MAIN(tst_UdevAttributes)
#include "tst_udevattributes.moc"

// The clean-shutdown records of FAT12/16/32, exFAT and NTFS read from crafted boot
// sectors and MFT records: what each flag means, and that short, garbage or
// inconsistent bytes give Unknown without reading outside what was given.
#include "volumestate.h"

#include <QRandomGenerator>
#include <QTest>

Q_DECLARE_METATYPE(VolumeState)

namespace {

// Writes the low width bytes of value with the lowest first, as these on-disk formats want: 0xAA55
// at 510 puts 0x55 there and 0xAA at 511. Callers pass ranges that lie inside bytes.
void put(QByteArray &bytes, qsizetype at, quint64 value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

QByteArray sector()
{
    QByteArray bytes(512, '\0');
    put(bytes, 510, 0xAA55, 2);
    return bytes;
}

// Boot sectors laid out as mkfs.fat writes them for a 1.44 MB floppy (FAT12), a
// 64 MiB stick (FAT16) and a 128 MiB stick (FAT32).
QByteArray fatBoot(int bits)
{
    QByteArray boot = sector();
    boot[0] = char(0xEB);
    boot.replace(3, 8, "mkfs.fat");
    put(boot, 11, 512, 2);
    // The FAT width follows from the cluster count, not from a field. Here 2880 sectors less 1
    // reserved, 2 x 9 for the FATs and 14 for 224 root entries leave 2847 clusters, below the 4085
    // where FAT16 begins.
    if (bits == 12) {
        boot[13] = 1;
        put(boot, 14, 1, 2);
        boot[16] = 2;
        put(boot, 17, 224, 2);
        put(boot, 19, 2880, 2);
        boot[21] = char(0xF0);
        put(boot, 22, 9, 2);
    } else if (bits == 16) {
        // 131072 - 4 - 2 x 128 - 32 leaves 130780 sectors, at 4 a cluster 32695 clusters, which is
        // FAT16. The total is too big for the 16-bit field at 19, so it goes to 32.
        boot[13] = 4;
        put(boot, 14, 4, 2);
        boot[16] = 2;
        put(boot, 17, 512, 2);
        boot[21] = char(0xF8);
        put(boot, 22, 128, 2);
        put(boot, 32, 131072, 4);
    } else {
        // 262144 - 32 - 2 x 2048 leaves 258016 one-sector clusters, above the 65525 where FAT32
        // begins. The root entry count at 17 and the 16-bit FAT size at 22 stay zero, as FAT32
        // requires.
        boot[13] = 1;
        put(boot, 14, 32, 2);
        boot[16] = 2;
        boot[21] = char(0xF8);
        put(boot, 32, 262144, 4);
        put(boot, 36, 2048, 4);
        put(boot, 44, 2, 4);   // root folder cluster
    }
    boot[bits == 32 ? 66 : 38] = 0x29;   // extended boot signature
    return boot;
}

QByteArray fatStart(int bits, quint8 media = 0xF8)
{
    // Eight bytes hold the first two entries even at 32 bits each. The low byte of FAT[0] repeats
    // the media byte of the boot sector; the top bits of FAT[1], when set, mean a clean shutdown
    // and no hard error, so all ones is the clean case.
    QByteArray fat(8, char(0xFF));
    fat[0] = char(media);
    if (bits == 32)
        put(fat, 4, 0x0FFFFFFF, 4);
    return fat;
}

QByteArray exfatBoot(quint16 flags)
{
    QByteArray boot = sector();
    boot[0] = char(0xEB);
    boot.replace(3, 8, "EXFAT   ");
    put(boot, 106, flags, 2);
    boot[108] = 9;    // 512-byte sectors
    boot[109] = 3;    // 4 KiB clusters
    boot[110] = 1;    // one FAT
    return boot;
}

QByteArray ntfsBoot()
{
    QByteArray boot = sector();
    boot.replace(3, 8, "NTFS    ");
    put(boot, 11, 512, 2);
    boot[13] = 8;
    put(boot, 48, 4, 8);        // $MFT at cluster 4
    boot[64] = char(-10);       // 1024-byte records
    return boot;
}

// $Volume's 1024-byte record with its update sequence applied as on disk. flagsAt:
// where the $VOLUME_INFORMATION flags go; at 510 they sit under the first sector's
// update sequence number and only the array holds them.
QByteArray ntfsVolumeRecord(quint16 volumeFlags, qsizetype flagsAt = 138)
{
    QByteArray record(1024, '\0');
    record.replace(0, 4, "FILE");
    put(record, 4, 48, 2);      // update sequence array at 48, 3 entries
    put(record, 6, 3, 2);
    put(record, 20, 56, 2);     // first attribute
    put(record, 22, 1, 2);      // in use
    // A padding attribute ($STANDARD_INFORMATION) puts $VOLUME_INFORMATION's flags
    // at flagsAt: the flags are 34 bytes into the attribute.
    const qsizetype volumeAt = flagsAt - 34;
    // With flagsAt 138 the volume attribute starts at 104, so the padding is 48 bytes long: a
    // 24-byte header and a 24-byte value. With 510 it starts at 476 and runs across the sector
    // boundary at 512.
    put(record, 56, 0x10, 4);
    put(record, 60, quint64(volumeAt - 56), 4);
    put(record, 56 + 16, quint64(volumeAt - 56 - 24), 4);
    put(record, 56 + 20, 24, 2);
    put(record, volumeAt, 0x70, 4);
    put(record, volumeAt + 4, 40, 4);
    put(record, volumeAt + 16, 12, 4);
    put(record, volumeAt + 20, 24, 2);
    record[volumeAt + 24 + 8] = 3;   // NTFS 3.1
    record[volumeAt + 24 + 9] = 1;
    put(record, flagsAt, volumeFlags, 2);
    put(record, volumeAt + 40, 0xFFFFFFFF, 4);
    put(record, 24, quint64(volumeAt + 48), 4);   // bytes in use
    put(record, 28, 1024, 4);
    // The update sequence: each sector's last two bytes into the array, the number
    // in their place.
    const quint16 sequence = 7;
    // This comes last, as a field written later at a sector's end would wipe out the number. For i
    // = 1 bytes 510 and 511 move to 50 and 51, for i = 2 bytes 1022 and 1023 move to 52 and 53.
    // With flagsAt 510 the volume flags thus end up at 50.
    put(record, 48, sequence, 2);
    for (int i = 1; i <= 2; ++i) {
        record[48 + 2 * i] = record[i * 512 - 2];
        record[48 + 2 * i + 1] = record[i * 512 - 1];
        put(record, i * 512 - 2, sequence, 2);
    }
    return record;
}

// Takes the bytes by value, so the caller's sector stays as it was and calls can be nested to
// change several bytes.
QByteArray withByte(QByteArray bytes, qsizetype at, quint8 value)
{
    bytes[at] = char(value);
    return bytes;
}

} // namespace

class tst_VolumeState : public QObject
{
    Q_OBJECT
private slots:
    void fat_data();
    void fat();
    void fatLayoutFollowsTheActiveFat();
    void exfat_data();
    void exfat();
    void ntfsRecordPlace();
    void ntfsRecord_data();
    void ntfsRecord();
    void damagedBytesAreUnknown();
};

void tst_VolumeState::fat_data()
{
    QTest::addColumn<QByteArray>("boot");
    QTest::addColumn<QByteArray>("fat");
    QTest::addColumn<VolumeState>("state");
    // The width fatLayout finds, 0 for no layout. Unknown with 16 means the boot sector was
    // accepted and the FAT was not.
    QTest::addColumn<int>("bits");

    const QByteArray fat12 = fatBoot(12), fat16 = fatBoot(16), fat32 = fatBoot(32);
    QTest::newRow("nothing read") << QByteArray() << QByteArray() << VolumeState::Unknown << 0;
    QTest::newRow("short boot sector") << fat16.left(100) << fatStart(16) << VolumeState::Unknown << 0;
    QTest::newRow("no boot signature") << withByte(fat16, 511, 0) << fatStart(16) << VolumeState::Unknown << 0;
    QTest::newRow("zeros and a signature") << sector() << fatStart(16) << VolumeState::Unknown << 0;
    // Only the low byte changes, so 0x0200 becomes 0x0203, 515 bytes, which is no power of two.
    QTest::newRow("sector size 3") << withByte(fat16, 11, 3) << fatStart(16) << VolumeState::Unknown << 0;
    QTest::newRow("3 sectors a cluster") << withByte(fat16, 13, 3) << fatStart(16) << VolumeState::Unknown << 0;
    QTest::newRow("no FAT") << withByte(fat16, 16, 0) << fatStart(16) << VolumeState::Unknown << 0;
    // 131072 is 0x00020000, so clearing its third byte makes the total zero.
    QTest::newRow("no sectors beyond the FATs") << withByte(fat16, 34, 0) << fatStart(16) << VolumeState::Unknown << 0;
    QTest::newRow("FAT[0] is not the media byte") << fat16 << fatStart(16, 0x00) << VolumeState::Unknown << 16;
    QTest::newRow("FAT not read") << fat16 << QByteArray() << VolumeState::Unknown << 16;

    QTest::newRow("FAT12 clean") << fat12 << fatStart(12, 0xF0) << VolumeState::Clean << 12;
    QTest::newRow("FAT12 volume dirty") << withByte(fat12, 37, 0x01) << fatStart(12, 0xF0) << VolumeState::NeedsCheck << 12;
    // FAT12 has no bits in FAT[1]: zeros there say nothing.
    QTest::newRow("FAT12 FAT[1] zero") << fat12 << withByte(withByte(fatStart(12, 0xF0), 2, 0), 3, 0)
                                       << VolumeState::Clean << 12;

    QTest::newRow("FAT16 clean") << fat16 << fatStart(16) << VolumeState::Clean << 16;
    QTest::newRow("FAT16 volume dirty") << withByte(fat16, 37, 0x01) << fatStart(16) << VolumeState::NeedsCheck << 16;
    QTest::newRow("FAT16 surface scan bit only") << withByte(fat16, 37, 0x02) << fatStart(16) << VolumeState::Clean << 16;
    // Byte 37 counts only with the 0x29 signature at 38. Without it the 0x01 there is taken for
    // boot code, not for a dirty flag.
    QTest::newRow("FAT16 without extended boot record: boot code there")
            << withByte(withByte(fat16, 38, 0x00), 37, 0x01) << fatStart(16) << VolumeState::Clean << 16;
    // Byte 3 is the high byte of FAT[1]: 0x7F clears bit 15, the clean shutdown flag, and 0xBF in
    // the next row clears bit 14, the no-error flag.
    QTest::newRow("FAT16 not shut down cleanly") << fat16 << withByte(fatStart(16), 3, 0x7F) << VolumeState::NeedsCheck << 16;
    QTest::newRow("FAT16 hard error") << fat16 << withByte(fatStart(16), 3, 0xBF) << VolumeState::NeedsCheck << 16;

    QTest::newRow("FAT32 clean") << fat32 << fatStart(32) << VolumeState::Clean << 32;
    QTest::newRow("FAT32 volume dirty") << withByte(fat32, 65, 0x01) << fatStart(32) << VolumeState::NeedsCheck << 32;
    // FAT32 entries have 28 bits, so the flags sit at 27 and 26 in byte 7: 0x0F becomes 0x07 here
    // and 0x0B in the next row.
    QTest::newRow("FAT32 not shut down cleanly") << fat32 << withByte(fatStart(32), 7, 0x07) << VolumeState::NeedsCheck << 32;
    QTest::newRow("FAT32 hard error") << fat32 << withByte(fatStart(32), 7, 0x0B) << VolumeState::NeedsCheck << 32;
    QTest::newRow("FAT32 top nibble is no flag") << fat32 << withByte(fatStart(32), 7, 0xFF) << VolumeState::Clean << 32;
    QTest::newRow("FAT32 with a root folder table") << withByte(fat32, 17, 16) << fatStart(32) << VolumeState::Unknown << 0;
}

void tst_VolumeState::fat()
{
    QFETCH(QByteArray, boot);
    QFETCH(QByteArray, fat);
    QFETCH(VolumeState, state);
    QFETCH(int, bits);
    QCOMPARE(fatState(boot, fat), state);
    const std::optional<FatLayout> layout = fatLayout(boot);
    QCOMPARE(layout ? layout->bits : 0, bits);
}

void tst_VolumeState::fatLayoutFollowsTheActiveFat()
{
    QCOMPARE(fatLayout(fatBoot(12))->fatOffset, 512);
    QCOMPARE(fatLayout(fatBoot(16))->fatOffset, 4 * 512);
    QCOMPARE(fatLayout(fatBoot(32))->fatOffset, 32 * 512);
    // Mirroring off, the second FAT active: its flags are the ones that count.
    QByteArray second = fatBoot(32);
    // Bit 7 turns mirroring off and the low four bits number the active FAT. With 0x81 the second
    // FAT counts, one FAT length of 2048 sectors past the 32 reserved ones; with two FATs the
    // highest valid number is 1.
    put(second, 40, 0x81, 2);
    QCOMPARE(fatLayout(second)->fatOffset, (32 + 2048) * 512);
    put(second, 40, 0x82, 2);   // a FAT the volume does not have
    QVERIFY(!fatLayout(second));
}

void tst_VolumeState::exfat_data()
{
    QTest::addColumn<QByteArray>("boot");
    QTest::addColumn<VolumeState>("state");
    QTest::newRow("clean") << exfatBoot(0) << VolumeState::Clean;
    QTest::newRow("second FAT active") << exfatBoot(0x0001) << VolumeState::Clean;
    QTest::newRow("clear to zero") << exfatBoot(0x0008) << VolumeState::Clean;
    QTest::newRow("volume dirty") << exfatBoot(0x0002) << VolumeState::NeedsCheck;
    QTest::newRow("media failure") << exfatBoot(0x0004) << VolumeState::NeedsCheck;
    // The flags at 106 are within the 200 bytes and say dirty, but a short sector gives Unknown
    // whatever they hold.
    QTest::newRow("short") << exfatBoot(0x0002).left(200) << VolumeState::Unknown;
    QTest::newRow("not exFAT") << fatBoot(16) << VolumeState::Unknown;
    // 2^8 = 256 is below the 512 bytes exFAT asks for and 2^13 = 8192 above its 4096. Two rows on,
    // 2^(9 + 17) is 64 MiB, over its cluster limit of 32 MiB.
    QTest::newRow("sector shift 8") << withByte(exfatBoot(0), 108, 8) << VolumeState::Unknown;
    QTest::newRow("sector shift 13") << withByte(exfatBoot(0), 108, 13) << VolumeState::Unknown;
    QTest::newRow("64 MiB clusters") << withByte(exfatBoot(0), 109, 17) << VolumeState::Unknown;
    QTest::newRow("no FAT") << withByte(exfatBoot(0), 110, 0) << VolumeState::Unknown;
}

void tst_VolumeState::exfat()
{
    QFETCH(QByteArray, boot);
    QFETCH(VolumeState, state);
    QCOMPARE(exfatState(boot), state);
}

void tst_VolumeState::ntfsRecordPlace()
{
    const std::optional<NtfsRecordPlace> place = ntfsVolumeRecordPlace(ntfsBoot());
    QVERIFY(place);
    // $Volume is record 3 of the MFT, so three records of 1024 bytes lie between the table's start
    // at 4 x 4096 and it: 19456.
    QCOMPARE(place->offset, 4 * 4096 + 3 * 1024);
    QCOMPARE(place->size, 1024);
    // Records given in clusters, and clusters of 2^12 sectors.
    QByteArray inClusters = withByte(ntfsBoot(), 64, 1);
    QCOMPARE(ntfsVolumeRecordPlace(inClusters)->size, 4096);
    // Read as signed, 0xF4 is -12: 2^12 sectors of 512 bytes make a 2 MiB cluster. The -12 at 64
    // makes 4096-byte records.
    QByteArray huge = withByte(withByte(ntfsBoot(), 13, 0xF4), 64, char(-12));
    QCOMPARE(ntfsVolumeRecordPlace(huge)->offset, qint64(4) * 4096 * 512 + 3 * 4096);

    // Beyond a short or misnamed sector these break a range: 3 is no power of two, -8 gives
    // 256-byte records and -30 gives 1 GiB, 64 clusters make 262144 bytes, and 0x7F in the top
    // byte of the $MFT cluster overflows 64 bits once turned into a byte offset.
    for (const QByteArray &bad : {ntfsBoot().left(511), withByte(ntfsBoot(), 3, 'X'), withByte(ntfsBoot(), 13, 3),
                                  withByte(ntfsBoot(), 13, 0x90), withByte(ntfsBoot(), 64, 0),
                                  withByte(ntfsBoot(), 64, char(-8)), withByte(ntfsBoot(), 64, char(-30)),
                                  withByte(ntfsBoot(), 64, 64), withByte(ntfsBoot(), 48, 0),
                                  withByte(ntfsBoot(), 55, 0x7F)})
        QVERIFY(!ntfsVolumeRecordPlace(bad));
}

void tst_VolumeState::ntfsRecord_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<VolumeState>("state");
    // The rows below change bytes at fixed places, which hold for the default flagsAt: the volume
    // attribute starts at 104, its non-resident mark is at 112 and its value offset at 124.
    const QByteArray clean = ntfsVolumeRecord(0);
    QTest::newRow("clean") << clean << VolumeState::Clean;
    QTest::newRow("dirty") << ntfsVolumeRecord(0x0001) << VolumeState::NeedsCheck;
    QTest::newRow("other flags only") << ntfsVolumeRecord(0x0024) << VolumeState::Clean;
    QTest::newRow("dirty, the flag under the update sequence") << ntfsVolumeRecord(0x0001, 510) << VolumeState::NeedsCheck;
    QTest::newRow("clean, the flag under the update sequence") << ntfsVolumeRecord(0, 510) << VolumeState::Clean;
    QTest::newRow("torn: second sector not written") << withByte(clean, 1022, 9) << VolumeState::Unknown;
    QTest::newRow("not a record") << withByte(clean, 0, 'B') << VolumeState::Unknown;
    QTest::newRow("not in use") << withByte(clean, 22, 0) << VolumeState::Unknown;
    QTest::newRow("short") << clean.left(1000) << VolumeState::Unknown;
    QTest::newRow("nothing") << QByteArray() << VolumeState::Unknown;
    QTest::newRow("update sequence count wrong") << withByte(clean, 6, 2) << VolumeState::Unknown;
    // The array would start at 0x01FE = 510 and its three entries run to 516, over the end of the
    // first sector.
    QTest::newRow("update sequence past the sector") << withByte(withByte(clean, 4, 0xFE), 5, 0x01) << VolumeState::Unknown;
    QTest::newRow("first attribute past the end") << withByte(clean, 21, 0x10) << VolumeState::Unknown;
    // An attribute of length 0 would be read forever.
    QTest::newRow("attribute of no length") << withByte(withByte(clean, 60, 0), 61, 0) << VolumeState::Unknown;
    QTest::newRow("attribute longer than the record") << withByte(clean, 62, 0x10) << VolumeState::Unknown;
    QTest::newRow("no volume information") << withByte(clean, 104, 0x80) << VolumeState::Unknown;
    QTest::newRow("volume information not resident") << withByte(clean, 112, 1) << VolumeState::Unknown;
    // An offset of 40 plus 12 bytes of value ends at 52, past the attribute's 40.
    QTest::newRow("value past its attribute") << withByte(clean, 124, 40) << VolumeState::Unknown;
}

void tst_VolumeState::ntfsRecord()
{
    QFETCH(QByteArray, record);
    QFETCH(VolumeState, state);
    QCOMPARE(ntfsVolumeState(record), state);
}

void tst_VolumeState::damagedBytesAreUnknown()
{
    // Random damage and cuts to valid sectors: whatever comes out, nothing is read
    // outside the bytes (the sanitizer builds watch that) and all ends.
    const QList<QByteArray> valid{fatBoot(12), fatBoot(16), fatBoot(32), exfatBoot(2), ntfsBoot(),
                                  ntfsVolumeRecord(1), ntfsVolumeRecord(1, 510)};
    // The fixed seed gives the same damage in each run, so a failure can be repeated.
    QRandomGenerator random(20240601);
    int decided = 0;
    for (int round = 0; round < 4000; ++round) {
        QByteArray bytes = valid[round % valid.size()];
        for (int n = random.bounded(1, 8); n > 0; --n)
            bytes[random.bounded(int(bytes.size()))] = char(random.bounded(256));
        if (random.bounded(4) == 0)
            bytes.truncate(random.bounded(int(bytes.size())));
        const QByteArray detached = bytes;   // heap copy exactly as long as the bytes
        // Each parser gets the bytes of the other formats too, and the sector's own first eight
        // bytes serve as the start of the FAT.
        const VolumeState states[] = {fatState(detached, detached.left(8)), exfatState(detached),
                                      ntfsVolumeState(detached), extSuperblockState(detached)};
        for (VolumeState state : states)
            decided += state != VolumeState::Unknown;
        if (const std::optional<NtfsRecordPlace> place = ntfsVolumeRecordPlace(detached)) {
            QVERIFY(place->offset > 0);
            QVERIFY(place->size >= 512 && place->size <= 65536);
        }
        if (const std::optional<FatLayout> layout = fatLayout(detached))
            QVERIFY(layout->fatOffset > 0);
    }
    QVERIFY(decided > 0);   // the damage left some sectors readable, so they were parsed
}

QTEST_GUILESS_MAIN(tst_VolumeState)
#include "tst_volumestate.moc"

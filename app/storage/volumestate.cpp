/*
 * Answers from a few raw bytes of a block device whether its file system was left unclean.
 * readVolumeState opens the node, picks the reads by type name and passes the bytes to a parser
 * that does no I/O. FAT and NTFS take two reads: the boot sector is checked first, and only then
 * is it used to compute where the second read goes. A failed read yields an empty array, which the
 * parsers' size checks turn into Unknown. The parsers share no state, so each can be called with
 * bytes from elsewhere.
 */
#include "volumestate.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Little-endian fields; the callers check that the bytes are there.
quint64 field(QByteArrayView bytes, qsizetype at, int width)
{
    // Runs from the highest byte down, so bytes 00 02 give 0x0200 = 512. The quint8 cast matters:
    // a plain char of 0xAA may be negative and would set all the higher bits.
    quint64 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes[at + i]);
    return value;
}
quint32 u8(QByteArrayView b, qsizetype at) { return quint32(field(b, at, 1)); }
quint32 u16(QByteArrayView b, qsizetype at) { return quint32(field(b, at, 2)); }
quint32 u32(QByteArrayView b, qsizetype at) { return quint32(field(b, at, 4)); }
quint64 u64(QByteArrayView b, qsizetype at) { return field(b, at, 8); }

// Zero needs its own test, since 0 & (0 - 1) is 0 too. For 512, 512 & 511 is 0; for 768, 768 & 767
// is 512.
bool isPowerOfTwo(quint64 value) { return value != 0 && (value & (value - 1)) == 0; }

// Also serves as the length check: once it returns true, the boot sector parsers may read at any
// offset below 512.
bool hasBootSignature(QByteArrayView sector)
{
    return sector.size() >= 512 && u8(sector, 510) == 0x55 && u8(sector, 511) == 0xAA;
}

bool validSectorSize(quint32 bytes) { return bytes >= 512 && bytes <= 4096 && isPowerOfTwo(bytes); }

// The BIOS parameter block of a FAT volume, checked for sense.
struct FatBpb
{
    quint32 bytesPerSector = 0;
    quint32 reservedSectors = 0;
    quint32 fats = 0;
    quint64 fatSectors = 0;
    quint8 media = 0;
    int bits = 0;
    qsizetype stateByte = 0;   // offset of the "reserved" byte that holds the dirty bit
    bool hasExtendedBpb = false;
    quint32 activeFat = 0;
};

// Gives a value only when the fields agree with each other, so fatLayout and fatState can compute
// with them without further tests.
std::optional<FatBpb> readFatBpb(QByteArrayView boot)
{
    if (!hasBootSignature(boot))
        return std::nullopt;
    FatBpb bpb;
    bpb.bytesPerSector = u16(boot, 11);
    const quint32 sectorsPerCluster = u8(boot, 13);
    bpb.reservedSectors = u16(boot, 14);
    bpb.fats = u8(boot, 16);
    const quint32 rootEntries = u16(boot, 17);
    const quint32 totalSectors16 = u16(boot, 19);
    bpb.media = quint8(u8(boot, 21));
    const quint32 fatSectors16 = u16(boot, 22);
    const quint32 totalSectors32 = u32(boot, 32);
    const quint32 fatSectors32 = u32(boot, 36);
    // A cluster size of zero fails the power-of-two test here, which keeps the division by
    // sectorsPerCluster below from dividing by zero.
    if (!validSectorSize(bpb.bytesPerSector) || !isPowerOfTwo(sectorsPerCluster) || bpb.reservedSectors == 0
        || bpb.fats == 0 || bpb.fats > 4 || bpb.media < 0xF0)
        return std::nullopt;
    // The 16-bit count wins when it is set; zero means that the 32-bit field holds the number. The
    // total sector count works the same way.
    bpb.fatSectors = fatSectors16 ? fatSectors16 : fatSectors32;
    const quint64 totalSectors = totalSectors16 ? totalSectors16 : totalSectors32;
    // Root entries take 32 bytes each, rounded up to whole sectors: 512 entries in 512-byte
    // sectors give 32 sectors. FAT32 has no fixed root area, so 0 entries give 0.
    const quint64 rootSectors = (quint64(rootEntries) * 32 + bpb.bytesPerSector - 1) / bpb.bytesPerSector;
    const quint64 metadata = bpb.reservedSectors + bpb.fats * bpb.fatSectors + rootSectors;
    // The unsigned subtraction below would wrap round if the metadata were larger than the volume.
    if (bpb.fatSectors == 0 || totalSectors <= metadata)
        return std::nullopt;
    // The FAT's width follows from the count of clusters alone.
    const quint64 clusters = (totalSectors - metadata) / sectorsPerCluster;
    // 4084 clusters are FAT12, 4085 are FAT16 and 65525 are FAT32.
    bpb.bits = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
    if (bpb.bits == 32) {
        if (rootEntries != 0 || fatSectors16 != 0)
            return std::nullopt;
        const quint32 extFlags = u16(boot, 40);
        if (extFlags & 0x80)   // mirroring off: only the FAT the low bits name is used
            bpb.activeFat = extFlags & 0x0F;
        // The low four bits can name a FAT up to 15, but the volume has at most four; one beyond
        // the count would lead to a read outside the FATs.
        if (bpb.activeFat >= bpb.fats)
            return std::nullopt;
        // FAT32 puts 28 more bytes before these fields, hence 65 and 66 here against 37 and 38 for
        // FAT12 and FAT16.
        bpb.stateByte = 65;
        bpb.hasExtendedBpb = u8(boot, 66) == 0x28 || u8(boot, 66) == 0x29;
    } else {
        bpb.stateByte = 37;
        bpb.hasExtendedBpb = u8(boot, 38) == 0x28 || u8(boot, 38) == 0x29;
    }
    return bpb;
}

// pread may return fewer bytes than asked for, so the loop goes on from where it stopped. A signal
// only repeats the call; end of device (0) counts as failure, so a partly filled buffer is never
// reported as read.
bool readFully(int fd, char *into, qsizetype size, qint64 offset)
{
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, into + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QByteArray readAt(int fd, qint64 offset, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    if (offset < 0 || !readFully(fd, bytes.data(), size, offset))
        return QByteArray();
    return bytes;
}

} // namespace

VolumeState extSuperblockState(QByteArrayView super)
{
    // The size test comes first, so the magic number and the fields below are read only from a
    // full superblock.
    if (super.size() < 1024 || u16(super, 56) != 0xEF53)
        return VolumeState::Unknown;
    const quint32 state = u16(super, 58);
    const quint32 incompat = u32(super, 96);
    const bool clean = (state & 1) != 0;
    const bool errors = (state & 2) != 0;
    const bool journalToReplay = (incompat & 0x4) != 0;
    // One bad sign is enough: state 1 with incompat bit 0x4 set is marked clean but still gives
    // NeedsCheck, because the journal has to be replayed.
    return !clean || errors || journalToReplay ? VolumeState::NeedsCheck : VolumeState::Clean;
}

std::optional<FatLayout> fatLayout(QByteArrayView boot)
{
    const std::optional<FatBpb> bpb = readFatBpb(boot);
    if (!bpb)
        return std::nullopt;
    // With 32 reserved sectors, 1000 sectors per FAT and FAT 1 active, this is sector 1032, or
    // byte 528384 at 512 bytes a sector. The 64-bit arithmetic keeps large volumes from
    // overflowing.
    const quint64 sector = bpb->reservedSectors + quint64(bpb->activeFat) * bpb->fatSectors;
    return FatLayout{bpb->bits, qint64(sector * bpb->bytesPerSector)};
}

VolumeState fatState(QByteArrayView boot, QByteArrayView fatStart)
{
    const std::optional<FatBpb> bpb = readFatBpb(boot);
    if (!bpb)
        return VolumeState::Unknown;
    // FAT[0] repeats the media byte: anything else is not this volume's FAT.
    if (fatStart.size() < 8 || quint8(u8(fatStart, 0)) != bpb->media)
        return VolumeState::Unknown;
    // Without the extended signature the byte at stateByte has no defined meaning, so it is not
    // consulted.
    const bool bootSaysDirty = bpb->hasExtendedBpb && (u8(boot, bpb->stateByte) & 0x01);
    // Stays false for FAT12, whose entries have no such bits; there the boot sector alone decides.
    bool fatSaysDirty = false;
    if (bpb->bits == 16) {
        const quint32 entry = u16(fatStart, 2);
        // These bits are set when all is well, the reverse of the boot sector's bit: 0xFFFF is
        // clean, 0x7FFF was not shut down properly.
        fatSaysDirty = !(entry & 0x8000) || !(entry & 0x4000);   // clean shutdown, no hard error
    } else if (bpb->bits == 32) {
        // A FAT32 entry uses 28 bits, so the two flags are bits 27 and 26 instead of 15 and 14.
        const quint32 entry = u32(fatStart, 4) & 0x0FFFFFFF;
        fatSaysDirty = !(entry & 0x08000000) || !(entry & 0x04000000);
    }
    return bootSaysDirty || fatSaysDirty ? VolumeState::NeedsCheck : VolumeState::Clean;
}

VolumeState exfatState(QByteArrayView boot)
{
    if (!hasBootSignature(boot) || boot.sliced(3, 8) != QByteArrayView("EXFAT   "))
        return VolumeState::Unknown;
    const quint32 sectorShift = u8(boot, 108);
    const quint32 clusterShift = u8(boot, 109);
    // The order counts: sectorShift is limited to 9..12 before it is subtracted from 25, so the
    // unsigned result cannot wrap. Clusters may reach 2^25 bytes, so 512-byte sectors allow a
    // clusterShift up to 16.
    if (sectorShift < 9 || sectorShift > 12 || clusterShift > 25 - sectorShift || u8(boot, 110) == 0)
        return VolumeState::Unknown;
    const quint32 flags = u16(boot, 106);
    const bool dirty = flags & 0x0002;
    const bool mediaFailure = flags & 0x0004;
    return dirty || mediaFailure ? VolumeState::NeedsCheck : VolumeState::Clean;
}

std::optional<NtfsRecordPlace> ntfsVolumeRecordPlace(QByteArrayView boot)
{
    if (!hasBootSignature(boot) || boot.sliced(3, 8) != QByteArrayView("NTFS    "))
        return std::nullopt;
    const quint32 bytesPerSector = u16(boot, 11);
    const quint32 sectorsCode = u8(boot, 13);
    if (!validSectorSize(bytesPerSector))
        return std::nullopt;
    // Up to 128 sectors a cluster as such; larger clusters as 2^(256 - code).
    quint64 sectorsPerCluster = 0;
    if (sectorsCode <= 0x80 && isPowerOfTwo(sectorsCode))
        sectorsPerCluster = sectorsCode;
    else if (sectorsCode >= 0xF4)
        sectorsPerCluster = quint64(1) << (256 - sectorsCode);
    else
        return std::nullopt;
    const quint64 clusterSize = sectorsPerCluster * bytesPerSector;
    // Signed on purpose: a positive code counts clusters, a negative one is a power of two in
    // bytes. 0xF6 is -10, so 1024 bytes. Code 0 leaves recordSize at 0, which the range check
    // rejects.
    const qint8 recordCode = qint8(u8(boot, 64));
    quint64 recordSize = 0;
    if (recordCode > 0)
        recordSize = quint64(recordCode) * clusterSize;
    else if (recordCode >= -16 && recordCode < 0)
        recordSize = quint64(1) << -recordCode;
    if (recordSize < 512 || recordSize > 65536 || recordSize % 512)
        return std::nullopt;
    const quint64 mftCluster = u64(boot, 48);
    // Half the range leaves room to add three records to the product without overflowing qint64.
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) / 2;
    if (mftCluster == 0 || mftCluster > limit / clusterSize)
        return std::nullopt;
    // Cluster 786432 of 4096 bytes with 1024-byte records gives 3221225472 + 3072 = 3221228544.
    return NtfsRecordPlace{qint64(mftCluster * clusterSize + 3 * recordSize), int(recordSize)};
}

VolumeState ntfsVolumeState(QByteArrayView onDisk)
{
    const qsizetype size = onDisk.size();
    if (size < 512 || size % 512 || onDisk.first(4) != QByteArrayView("FILE"))
        return VolumeState::Unknown;
    // A copy of its own, because the loop below patches bytes in it.
    QByteArray record = onDisk.toByteArray();
    // The update sequence: the last two bytes of every 512 must hold its number; the
    // array keeps what belongs there. A record torn half-way is not read further.
    const quint32 usaOffset = u16(record, 4);
    const quint32 usaCount = u16(record, 6);
    // One entry for the number itself and one for each 512 bytes, so a 1024-byte record needs 3.
    // The array must lie wholly within the first 512 bytes.
    if (usaCount != size / 512 + 1 || usaOffset < 42 || (usaOffset & 1) || usaOffset + 2 * usaCount > 512)
        return VolumeState::Unknown;
    const quint32 sequence = u16(record, usaOffset);
    // With the array at 48, bytes 50 and 51 go to 510 and 511, and bytes 52 and 53 to 1022 and
    // 1023. This must precede the attribute walk, which may read across those places.
    for (quint32 i = 1; i < usaCount; ++i) {
        const qsizetype end = qsizetype(i) * 512 - 2;
        if (u16(record, end) != sequence)
            return VolumeState::Unknown;
        record[end] = record[usaOffset + 2 * i];
        record[end + 1] = record[usaOffset + 2 * i + 1];
    }
    if (!(u16(record, 22) & 0x0001))   // record not in use
        return VolumeState::Unknown;
    const quint64 inUse = u32(record, 24);
    // The record's own length is not relied on beyond the bytes that were read.
    const qsizetype limit = qsizetype(qMin<quint64>(inUse, quint64(size)));
    qsizetype at = u16(record, 20);
    while (at + 8 <= limit) {
        const quint32 type = u32(record, at);
        if (type == 0xFFFFFFFF)
            break;
        const quint64 length = u32(record, at + 4);
        // At least 24 bytes keeps the header reads below in range and makes the walk advance; a
        // length of 0 would loop for ever.
        if (length < 24 || length > quint64(limit - at))
            return VolumeState::Unknown;
        if (type == 0x70) {   // $VOLUME_INFORMATION, always resident
            if (u8(record, at + 8) != 0)
                return VolumeState::Unknown;
            const quint64 valueLength = u32(record, at + 16);
            const quint64 valueOffset = u16(record, at + 20);
            // Twelve bytes are needed because the flags are the two at offset 10 of the value. The
            // sum is 64-bit, so it cannot wrap.
            if (valueLength < 12 || valueOffset + valueLength > length)
                return VolumeState::Unknown;
            const quint32 flags = u16(record, at + qsizetype(valueOffset) + 10);
            return flags & 0x0001 ? VolumeState::NeedsCheck : VolumeState::Clean;
        }
        at += qsizetype(length);
    }
    return VolumeState::Unknown;
}

VolumeState readVolumeState(const QString &node, const QString &type)
{
    const int fd = ::open(QFile::encodeName(node).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return VolumeState::Unknown;
    // Remains the answer for an unlisted type and for a boot sector from which no second offset
    // can be computed.
    VolumeState state = VolumeState::Unknown;
    if (type.startsWith(QLatin1String("ext"))) {
        state = extSuperblockState(readAt(fd, 1024, 1024));
    } else if (type == QLatin1String("vfat") || type == QLatin1String("msdos")) {
        const QByteArray boot = readAt(fd, 0, 512);
        if (const std::optional<FatLayout> layout = fatLayout(boot))
            state = fatState(boot, readAt(fd, layout->fatOffset, 8));
    } else if (type == QLatin1String("exfat")) {
        state = exfatState(readAt(fd, 0, 512));
    } else if (type == QLatin1String("ntfs") || type == QLatin1String("ntfs3")) {
        const QByteArray boot = readAt(fd, 0, 512);
        if (const std::optional<NtfsRecordPlace> place = ntfsVolumeRecordPlace(boot))
            state = ntfsVolumeState(readAt(fd, place->offset, place->size));
    }
    ::close(fd);
    return state;
}

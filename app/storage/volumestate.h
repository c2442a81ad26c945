// Whether a file system says it was left unclean, from its own on-disk records, read
// from the block device before it is mounted: a stick pulled out without an eject, or
// one that recorded errors, must not be written before a check. The parsers are pure
// functions over the bytes read; anything short, out of range or inconsistent is
// Unknown, never a guess. Nothing here writes to a device.
#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

enum class VolumeState { Clean, NeedsCheck, Unknown };

// ext2/3/4: the 1024-byte superblock (at byte 1024 of the device). Not marked
// cleanly unmounted, errors recorded, or a journal left to replay: NeedsCheck.
VolumeState extSuperblockState(QByteArrayView superblock);

// FAT12/16/32: where the active FAT starts, from the boot sector.
struct FatLayout
{
    int bits = 0;             // 12, 16 or 32, from the count of clusters
    qint64 fatOffset = 0;     // byte offset of the active FAT on the device
};
std::optional<FatLayout> fatLayout(QByteArrayView bootSector);
// The boot sector's "volume dirty" bit (Windows NT and Linux set it while mounted)
// and, on FAT16/32, FAT[1]'s clean-shutdown and hard-error bits. fatStart: the first
// bytes of the active FAT (8 are enough).
VolumeState fatState(QByteArrayView bootSector, QByteArrayView fatStart);

// exFAT: the boot sector's VolumeFlags (VolumeDirty, MediaFailure).
VolumeState exfatState(QByteArrayView bootSector);

// NTFS: where $Volume's MFT record lies (record 3, in the MFT's first extent).
struct NtfsRecordPlace
{
    qint64 offset = 0;
    int size = 0;
};
std::optional<NtfsRecordPlace> ntfsVolumeRecordPlace(QByteArrayView bootSector);
// $Volume's record as it is on the disk (update sequence not yet applied): the
// dirty flag of its $VOLUME_INFORMATION attribute.
VolumeState ntfsVolumeState(QByteArrayView record);

// Reads node (read-only, by descriptor) and tells what type's records say; Unknown
// for a type without such records or a device that cannot be read.
VolumeState readVolumeState(const QString &node, const QString &type);

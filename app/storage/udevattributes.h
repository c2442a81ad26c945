// Reading the device manager's attribute report (udevinfo -a / udevadm info -a).
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

inline constexpr QByteArrayView kVendorTag = "ATTRS{vendor}==";
inline constexpr QByteArrayView kModelTag = "ATTRS{model}==";

// The quoted value after tag in line, trailing spaces removed (never its first
// character); nothing when the line does not carry the tag.
std::optional<QByteArray> GetUSBModelName(QByteArrayView line, QByteArrayView tag);

struct UdevAttributes
{
    QByteArray vendor;
    QByteArray model;
    bool complete() const { return !vendor.isEmpty() && !model.isEmpty(); }
};

// Vendor and model of a report; the last line carrying each tag wins, so a parent
// device printed further down overrides the disk itself.
UdevAttributes parseUdevAttributes(QByteArrayView report);

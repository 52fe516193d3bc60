#pragma once

#include "Wording.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class USBDeviceKind { hid, bulk };

/// "HID" or "Bulk".
std::string_view text(USBDeviceKind kind);
/// The kind for exactly "HID" or "Bulk"; nothing for any other text.
std::optional<USBDeviceKind> usbDeviceKindFromText(std::string_view text);

/// One USB device as the listings report it and the channels find it again.
struct USBDeviceInfo {
    std::int64_t vendorID = 0;
    std::int64_t productID = 0;
    std::string product;
    /// Which bus and port the device sits on; tells identical devices apart. 0 when unknown.
    std::int64_t locationID = 0;
    USBDeviceKind kind = USBDeviceKind::bulk;

    /// "%04X:%04X:%08X" of vendor, product and location: the identity in lists and selections.
    std::string id() const;
    /// "%@ (%04X:%04X) [%@]" of product (or "USB 设备"), vendor, product and kind.
    std::string displayName() const;
    /// The display name for messages in either language: a device that names no product is
    /// "USB 设备 (...)" in Chinese and "USB device (...)" in English.
    Wording displayWording() const;

    bool operator==(const USBDeviceInfo&) const = default;
};

/// Whether a device object (USB or HID) is the device a record was made from: the same vendor
/// and product ID, both known, and the same location, an unknown one counting as 0.
template <typename DeviceObject>
bool isDeviceOf(const DeviceObject& object, const USBDeviceInfo& info) {
    const std::optional<std::int64_t> vendor = object.vendorID();
    const std::optional<std::int64_t> product = object.productID();
    return vendor && product && *vendor == info.vendorID && *product == info.productID &&
           object.locationID().value_or(0) == info.locationID;
}

/// Sorts records by id; records with the same id keep their order.
void sortByID(std::vector<USBDeviceInfo>& records);

/// Combines the five fields in field order (the kind by its text), so equal records hash alike.
template <> struct std::hash<USBDeviceInfo> {
    std::size_t operator()(const USBDeviceInfo& info) const noexcept;
};

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

    bool operator==(const USBDeviceInfo&) const = default;
};

/// Combines the five fields in field order (the kind by its text), so equal records hash alike.
template <> struct std::hash<USBDeviceInfo> {
    std::size_t operator()(const USBDeviceInfo& info) const noexcept;
};

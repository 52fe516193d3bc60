/*
 * Turns USB device kinds to and from their text, and formats a device record as its id and display
 * name.
 */
#include "USBDeviceInfo.h"

#include <cstdio>

std::string_view text(USBDeviceKind kind) {
    // Any kind other than hid gives "Bulk".
    return kind == USBDeviceKind::hid ? "HID" : "Bulk";
}

std::optional<USBDeviceKind> usbDeviceKindFromText(std::string_view value) {
    if (value == "HID") {
        return USBDeviceKind::hid;
    }
    if (value == "Bulk") {
        return USBDeviceKind::bulk;
    }
    return std::nullopt;
}

std::string USBDeviceInfo::id() const {
    char buffer[64];
    // Vendor 0x0483, product 0x5720, location 0 gives "0483:5720:00000000"; wider values simply
    // print more digits.
    std::snprintf(
        buffer, sizeof buffer, "%04llX:%04llX:%08llX", static_cast<unsigned long long>(vendorID),
        static_cast<unsigned long long>(productID), static_cast<unsigned long long>(locationID));
    return buffer;
}

std::string USBDeviceInfo::displayName() const {
    char ids[48];
    std::snprintf(ids, sizeof ids, " (%04llX:%04llX) [", static_cast<unsigned long long>(vendorID),
                  static_cast<unsigned long long>(productID));
    // An empty product name is shown as "USB 设备".
    return (product.empty() ? std::string("USB 设备") : product) + ids + std::string(text(kind)) +
           "]";
}

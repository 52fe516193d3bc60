/*
 * Turns a USB device record into text: its kind as "HID" or "Bulk" and back, a hex id of vendor,
 * product and location, and a display wording in two languages. It also sorts records by that id
 * and hashes them over all five fields.
 */
#include "USBDeviceInfo.h"

#include <algorithm>
#include <cstdio>

namespace {

/// A device without a product name: " (0485:5741) [HID]" follows.
constexpr Phrase unnamedDevice{"USB 设备{0}", "USB device{0}"};

} // namespace

std::string_view text(USBDeviceKind kind) {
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
    // Each field takes at least four or eight hex digits and grows past that, so vendor 0x0485,
    // product 0x5741 and location 0x14200000 give "0485:5741:14200000". The 64-byte buffer holds
    // even three 16-digit values.
    std::snprintf(
        buffer, sizeof buffer, "%04llX:%04llX:%08llX", static_cast<unsigned long long>(vendorID),
        static_cast<unsigned long long>(productID), static_cast<unsigned long long>(locationID));
    return buffer;
}

std::string USBDeviceInfo::displayName() const {
    return displayWording().chinese();
}

Wording USBDeviceInfo::displayWording() const {
    char ids[48];
    std::snprintf(ids, sizeof ids, " (%04llX:%04llX) [", static_cast<unsigned long long>(vendorID),
                  static_cast<unsigned long long>(productID));
    // With product "Printer" and kind hid this gives "Printer (0485:5741) [HID]". With no product,
    // the phrase puts the same tail after "USB device".
    const std::string rest = ids + std::string(text(kind)) + "]";
    if (product.empty()) {
        return Wording(unnamedDevice, {rest});
    }
    return Wording(product + rest);
}

void sortByID(std::vector<USBDeviceInfo>& records) {
    std::stable_sort(
        records.begin(), records.end(),
        [](const USBDeviceInfo& a, const USBDeviceInfo& b) { return a.id() < b.id(); });
}

std::size_t std::hash<USBDeviceInfo>::operator()(const USBDeviceInfo& info) const noexcept {
    std::size_t seed = 0;
    auto combine = [&seed](std::size_t value) {
        seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
    };
    combine(std::hash<std::int64_t>{}(info.vendorID));
    combine(std::hash<std::int64_t>{}(info.productID));
    combine(std::hash<std::string>{}(info.product));
    combine(std::hash<std::int64_t>{}(info.locationID));
    combine(std::hash<std::string_view>{}(text(info.kind)));
    return seed;
}

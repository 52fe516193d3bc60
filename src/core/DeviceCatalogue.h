#pragma once

#include "ChannelSystem.h"
#include "USBDeviceInfo.h"

#include <cstdint>
#include <optional>
#include <vector>

/// The USB printers a machine offers, as both front ends list and choose them.
namespace DeviceCatalogue {

/// Bulk-endpoint devices followed by HID devices, each device once (as its bulk record).
std::vector<USBDeviceInfo> usbDevices(ChannelSystem& system);

/// The first listed USB device with these IDs, if any.
std::optional<USBDeviceInfo> findUSBDevice(ChannelSystem& system, std::int64_t vendorID,
                                           std::int64_t productID);

} // namespace DeviceCatalogue

#pragma once

#include "ChannelAddress.h"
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

/// The device an address names, as a channel to open: a USB address is looked up in the listing
/// of its kind (the first with its IDs, at its location when it names one), "cups:" alone is the
/// default queue. Throws deviceNotFound ("找不到指定 USB 设备：" and the address) when no such
/// USB printer is there, invalidArgument when there is no default queue, commandFailed when the
/// scheduler cannot be reached.
ChannelDescription describe(ChannelSystem& system, const ChannelAddress& address);

/// The default CUPS queue; throws invalidArgument "没有默认打印机，请指定 --printer" without one,
/// commandFailed when the scheduler cannot be reached.
std::string defaultQueue(ChannelSystem& system);

} // namespace DeviceCatalogue

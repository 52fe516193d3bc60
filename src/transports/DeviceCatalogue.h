#pragma once

#include "CUPSClient.h"
#include "ChannelDescription.h"
#include "USBDeviceInfo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// The serial ports, USB printers and CUPS queues this machine offers, read through the
/// sources an environment names. Both front ends list and choose devices through it.
namespace DeviceCatalogue {

/// Serial device paths in display order.
std::vector<std::string> serialPorts(const ChannelEnvironment& environment);

/// Bulk-endpoint devices followed by HID devices, each device once (as its bulk record).
std::vector<USBDeviceInfo> usbDevices(const ChannelEnvironment& environment);

/// The first listed USB device with these IDs, if any.
std::optional<USBDeviceInfo> findUSBDevice(const ChannelEnvironment& environment,
                                           std::int64_t vendorID, std::int64_t productID);

/// The CUPS queues sorted by name; throws commandFailed when they cannot be listed.
std::vector<SystemPrinter> printers(const ChannelEnvironment& environment);

/// The CUPS default queue (lpstat -d), if there is one; throws commandFailed when lpstat
/// cannot be started.
std::optional<std::string> defaultPrinterName(const ChannelEnvironment& environment);

} // namespace DeviceCatalogue

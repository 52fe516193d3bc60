#pragma once

#include "USBPlatform.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

/// The USB and HID access of a Linux machine: libusb-1.0 for USB devices, hidapi (hidraw) for
/// HID devices. systemUSBPlatform() is one of these; tests make their own after setting up a
/// mock device tree.
std::unique_ptr<USBPlatform> makeLinuxUSBPlatform();

namespace LinuxUSB {

/// The location of a device as this program reports it: the bus number in the top byte and each
/// port of the path from the root hub in the following nibbles (bus 1, ports 2 then 3 give
/// 0x01230000), like the location IDs of other systems. Ports above 15 are shown as 15. The HID
/// interfaces of a device get the same value as the device.
std::int64_t locationID(int busNumber, const std::vector<int>& portNumbers);

/// The largest report of each kind a HID report descriptor defines, in bytes, without the
/// report ID byte; `usesReportIDs` tells whether the descriptor numbers its reports.
struct ReportSizes {
    std::int64_t input = 0;
    std::int64_t output = 0;
    bool usesReportIDs = false;
};
std::optional<ReportSizes> parseReportDescriptor(const std::uint8_t* descriptor, std::size_t size);

/// IOReturn for a libusb error code (LIBUSB_ERROR_*) and for an errno value.
IOReturn statusForLibusbError(int error);
IOReturn statusForErrno(int error);

} // namespace LinuxUSB

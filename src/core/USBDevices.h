#pragma once

#include "PrinterTransport.h"
#include "ReceiveLoop.h"
#include "USBDeviceInfo.h"
#include "USBPlatform.h"
#include "Wording.h"

#include <chrono>

#include <memory>
#include <vector>

/// What both USB channels say when the record's device is no longer on the bus; {0} is its
/// display wording.
inline constexpr Phrase usbDeviceGone{"USB 设备已断开或不可见：{0}",
                                      "USB device disconnected or not visible: {0}"};

/// Bulk-endpoint devices followed by HID devices; an entry whose id repeats an earlier one is
/// dropped, so a printer both listings report is offered once, as its bulk record.
std::vector<USBDeviceInfo> allUSBDevices(USBPlatform& platform);

/// Opens the channel the record's kind names: USBBulkTransport or USBHIDTransport.
std::unique_ptr<PrinterTransport>
openUSBChannel(USBPlatform& platform, const USBDeviceInfo& info,
               std::chrono::milliseconds stallLimit = PrinterTransport::defaultStallLimit);

/// What a USB read's status means to a reader thread.
inline ReceiveLoop::ReadResult readResultOf(IOReturn status) {
    switch (status) {
    case IOReturnCode::success:
        return ReceiveLoop::ReadResult::received;
    case IOReturnCode::timeout:
        return ReceiveLoop::ReadResult::nothing;
    case IOReturnCode::noDevice:
        return ReceiveLoop::ReadResult::gone;
    default:
        return ReceiveLoop::ReadResult::failed;
    }
}

#pragma once

#include "PrinterTransport.h"
#include "ReceiveLoop.h"
#include "USBDeviceInfo.h"
#include "USBPlatform.h"

#include <chrono>

#include <memory>
#include <vector>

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

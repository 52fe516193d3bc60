#pragma once

#include "PrinterTransport.h"
#include "USBDeviceInfo.h"

#include <memory>
#include <vector>

class USBPlatform;

/// Bulk-endpoint devices followed by HID devices; an entry whose id repeats an earlier one is
/// dropped, so a printer both listings report is offered once, as its bulk record.
std::vector<USBDeviceInfo> allUSBDevices(USBPlatform& platform);

/// Opens the channel the record's kind names: USBBulkTransport or USBHIDTransport.
std::unique_ptr<PrinterTransport> openUSBChannel(USBPlatform& platform, const USBDeviceInfo& info);

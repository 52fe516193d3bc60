/*
 * Gives one process-wide USB platform object; listing finds no devices, and opening a device
 * throws deviceNotFound naming it.
 */
#include "USBDevices.h"

#include "PrinterError.h"

// Placeholder until the USB channels land.
class USBPlatform {};

USBPlatform& systemUSBPlatform() {
    static USBPlatform platform;
    return platform;
}

std::vector<USBDeviceInfo> allUSBDevices(USBPlatform&) { return {}; }

std::unique_ptr<PrinterTransport> openUSBChannel(USBPlatform&, const USBDeviceInfo& info) {
    throw PrinterError::deviceNotFound("USB 设备已断开或不可见：" + info.displayName());
}

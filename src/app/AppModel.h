#pragma once

#include "USBDeviceInfo.h"

#include <vector>

/// The desktop window's model. For now only its type-level device list exists.
class AppModel {
public:
    /// Bulk-endpoint devices followed by HID devices, each device once.
    static std::vector<USBDeviceInfo> allUSBDevices();
};

/*
 * Provides the machine's USB platform as one function-local static built on first call; it lists
 * no bulk devices and returns nullopt for the HID listing.
 */
#include "USBDevices.h"
#include "USBPlatform.h"

namespace {
class LinuxUSBPlatform final : public USBPlatform {
public:
    std::vector<std::unique_ptr<USBDeviceObject>> usbDevices() override { return {}; }
    std::optional<std::vector<std::unique_ptr<HIDDeviceObject>>> hidDevices() override {
        return std::nullopt;
    }
};
} // namespace

USBPlatform& systemUSBPlatform() {
    static LinuxUSBPlatform platform;
    return platform;
}

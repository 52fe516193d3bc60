#include "DeviceCatalogue.h"

#include "USBDevices.h"

namespace DeviceCatalogue {

std::vector<USBDeviceInfo> usbDevices(ChannelSystem& system) {
    return allUSBDevices(system.usb());
}

std::optional<USBDeviceInfo> findUSBDevice(ChannelSystem& system, std::int64_t vendorID,
                                           std::int64_t productID) {
    for (USBDeviceInfo& device : usbDevices(system)) {
        if (device.vendorID == vendorID && device.productID == productID) {
            return std::move(device);
        }
    }
    return std::nullopt;
}

} // namespace DeviceCatalogue

#include "AppModel.h"

#include "DeviceCatalogue.h"

std::vector<USBDeviceInfo> AppModel::allUSBDevices() {
    return DeviceCatalogue::usbDevices(ChannelEnvironment{});
}

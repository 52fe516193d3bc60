#include "AppModel.h"

#include "USBDevices.h"

std::vector<USBDeviceInfo> AppModel::allUSBDevices() {
    return ::allUSBDevices(systemUSBPlatform());
}

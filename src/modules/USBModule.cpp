// USB and HID access (libusb, hidapi) for listing and opening USB printers.

#include "LinuxUSBPlatform.h"
#include "ModuleEntry.h"
#include "RuntimeModules.h"

#include <type_traits>

QZ_MODULE_ENTRY USBPlatform* qzUSBPlatform() {
    static const std::unique_ptr<USBPlatform> platform = makeLinuxUSBPlatform();
    return platform.get();
}

static_assert(std::is_same_v<decltype(qzUSBPlatform), RuntimeModules::USBPlatformFunction>);

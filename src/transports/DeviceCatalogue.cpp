/*
 * Reads the machine's devices through a ChannelEnvironment: each function uses the source the
 * environment supplies (serial lister, USB platform, lpstat path) or, where that is empty or null,
 * the system's own. Every USB lookup lists the devices again.
 */
#include "DeviceCatalogue.h"

#include "ProcessRunner.h"
#include "SerialPortTransport.h"
#include "USBDevices.h"

namespace DeviceCatalogue {

std::vector<std::string> serialPorts(const ChannelEnvironment& environment) {
    return environment.listSerialPorts ? environment.listSerialPorts()
                                       : SerialPortTransport::listPorts();
}

std::vector<USBDeviceInfo> usbDevices(const ChannelEnvironment& environment) {
    return allUSBDevices(environment.usbPlatform());
}

std::optional<USBDeviceInfo> findUSBDevice(const ChannelEnvironment& environment,
                                           std::int64_t vendorID, std::int64_t productID) {
    // The list is a temporary that lives for the whole loop, so the match can be moved out; with a
    // vendor and product pair listed twice, the first one wins.
    for (USBDeviceInfo& device : usbDevices(environment)) {
        if (device.vendorID == vendorID && device.productID == productID) {
            return std::move(device);
        }
    }
    return std::nullopt;
}

std::vector<SystemPrinter> printers(const ChannelEnvironment& environment) {
    return CUPSClient::listPrinters(environment.lpstatPath);
}

std::optional<std::string> defaultPrinterName(const ChannelEnvironment& environment) {
    // lpstat's status is not looked at: "no system default destination" also exits 0, and a
    // failing scheduler simply names no default.
    const CommandResult result = ProcessRunner::run(environment.lpstatPath, {"-d"});
    // Only standard output is parsed, so whatever lpstat wrote to standard error is ignored.
    return CUPSClient::defaultPrinterName(result.standardOutput);
}

} // namespace DeviceCatalogue

/*
 * Answers this machine's channel queries and opens its channels. Each query uses the injected
 * replacement when one is set and otherwise the machine's own source: the sysfs scan for serial
 * ports, one shared USB platform, and lpstat at lpstatPath. open picks the transport for the
 * description's alternative through std::visit.
 */
#include "SystemChannels.h"

#include "CUPSClient.h"
#include "CUPSTransport.h"
#include "LinuxUSBPlatform.h"
#include "NetworkTransport.h"
#include "ProcessRunner.h"
#include "SerialPortTransport.h"
#include "USBDevices.h"

namespace {

USBPlatform& machineUSB() {
    // Built once on first use as a function-local static and kept for the rest of the process, so
    // every caller without an injected platform shares it.
    static const std::unique_ptr<USBPlatform> platform = makeLinuxUSBPlatform();
    return *platform;
}

} // namespace

std::vector<std::string> SystemChannels::serialPorts() {
    // An empty std::function tests false, so the hook replaces the device scan only once it is
    // set.
    return listSerialPorts ? listSerialPorts() : SerialPortTransport::listPorts();
}

USBPlatform& SystemChannels::usb() {
    return usbPlatform != nullptr ? *usbPlatform : machineUSB();
}

std::vector<SystemPrinter> SystemChannels::printers() {
    return CUPSClient::listPrinters(lpstatPath);
}

std::optional<std::string> SystemChannels::defaultPrinterName() {
    // lpstat's status is not looked at: "no system default destination" also exits 0, and a
    // failing scheduler simply names no default.
    const CommandResult result = ProcessRunner::run(lpstatPath, {"-d"});
    return CUPSClient::defaultPrinterName(result.standardOutput);
}

bool SystemChannels::isSchedulerRunning() {
    return CUPSClient::isSchedulerRunning(lpstatPath);
}

std::unique_ptr<SerialPortTransport> SystemChannels::openSerial(const SerialChannel& description) {
    // Opening can throw openFailed or invalidArgument; nothing stays held when it does.
    return std::make_unique<SerialPortTransport>(description.path, description.baudRate);
}

std::unique_ptr<PrinterTransport> SystemChannels::open(const ChannelDescription& description) {
    struct Opener {
        SystemChannels& channels;

        std::unique_ptr<PrinterTransport> operator()(const SerialChannel& serial) const {
            return channels.openSerial(serial);
        }
        std::unique_ptr<PrinterTransport> operator()(const USBChannel& usb) const {
            return openUSBChannel(channels.usb(), usb.device);
        }
        std::unique_ptr<PrinterTransport> operator()(const CUPSChannel& cups) const {
            return std::make_unique<CUPSTransport>(cups.queueName, channels.lpPath);
        }
        std::unique_ptr<PrinterTransport> operator()(const NetworkChannel& network) const {
            return std::make_unique<NetworkTransport>(network);
        }
    };
    // Each alternative of the description reaches exactly one overload; an alternative added
    // without one fails to compile here.
    return std::visit(Opener{*this}, description);
}

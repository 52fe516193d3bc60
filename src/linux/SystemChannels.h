#pragma once

#include "ChannelSystem.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class SerialPortTransport;

/// This machine's printer channels: serial ports through termios, USB printers through libusb
/// and hidapi, network printers over TCP, CUPS queues through the lp and lpstat tools. Every
/// piece can be replaced, for tests.
class SystemChannels final : public ChannelSystem {
public:
    /// nullptr means the machine's own USB and HID access.
    USBPlatform* usbPlatform = nullptr;
    std::string lpPath = "/usr/bin/lp";
    std::string lpstatPath = "/usr/bin/lpstat";
    /// Empty means SerialPortTransport::listPorts.
    std::function<std::vector<std::string>()> listSerialPorts;

    std::vector<std::string> serialPorts() override;
    USBPlatform& usb() override;
    std::vector<SystemPrinter> printers() override;
    std::optional<std::string> defaultPrinterName() override;
    bool isSchedulerRunning() override;
    std::unique_ptr<PrinterTransport> open(const ChannelDescription& description) override;

    /// The serial case alone, for owners that also read replies (readAvailable) from the port.
    std::unique_ptr<SerialPortTransport> openSerial(const SerialChannel& description);
};

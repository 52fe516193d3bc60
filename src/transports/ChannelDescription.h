#pragma once

#include "PrinterTransport.h"
#include "USBDeviceInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

class SerialPortTransport;
class USBPlatform;

/// A serial device at a line speed (the speed is checked by the channel when it opens).
struct SerialChannel {
    std::string path;
    std::int64_t baudRate = 115200;
};

/// A USB printer as a listing reported it; its kind decides bulk or HID.
struct USBChannel {
    USBDeviceInfo device;
};

/// A CUPS queue taking raw jobs.
struct CUPSChannel {
    std::string queueName;
};

/// Which printer channel to open: the one way both front ends name a channel.
using ChannelDescription = std::variant<SerialChannel, USBChannel, CUPSChannel>;

/// What channels and device listings talk to. The defaults are the machine's own; tests and
/// front ends replace single pieces.
struct ChannelEnvironment {
    /// nullptr means the machine's own USB and HID access.
    USBPlatform* usb = nullptr;
    std::string lpPath = "/usr/bin/lp";
    std::string lpstatPath = "/usr/bin/lpstat";
    /// Empty means SerialPortTransport::listPorts.
    std::function<std::vector<std::string>()> listSerialPorts;

    USBPlatform& usbPlatform() const;
};

/// Opens the described channel; throws the channel's PrinterError. A CUPS channel holds
/// nothing open and cannot fail here.
std::unique_ptr<PrinterTransport> openChannel(const ChannelDescription& description,
                                              const ChannelEnvironment& environment);

/// The serial case alone, for owners that also read replies (readAvailable) from the port.
std::unique_ptr<SerialPortTransport> openSerialChannel(const SerialChannel& description);

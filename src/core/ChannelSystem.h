#pragma once

#include "ChannelDescription.h"
#include "PrinterTransport.h"
#include "SystemPrinter.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class USBPlatform;

/// What a machine offers to print to, and how its channels open. The platform layer implements
/// it for this machine (SystemChannels); the front ends get one passed in and reach devices only
/// through it and the DeviceCatalogue.
class ChannelSystem {
public:
    virtual ~ChannelSystem() = default;

    /// Serial device paths in display order.
    virtual std::vector<std::string> serialPorts() = 0;
    /// USB and HID access.
    virtual USBPlatform& usb() = 0;
    /// The CUPS queues sorted by name; throws commandFailed when they cannot be listed.
    virtual std::vector<SystemPrinter> printers() = 0;
    /// The CUPS default queue, if there is one; throws commandFailed when it cannot be asked.
    virtual std::optional<std::string> defaultPrinterName() = 0;
    /// Whether the CUPS scheduler answers at all.
    virtual bool isSchedulerRunning() = 0;
    /// Opens the described channel; throws the channel's PrinterError.
    virtual std::unique_ptr<PrinterTransport> open(const ChannelDescription& description) = 0;
};

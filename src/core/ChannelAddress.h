#pragma once

#include "ChannelDescription.h"
#include "NetworkAddress.h"
#include "USBDeviceInfo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

/// A USB printer by its IDs, and where more than one has them, by its location.
struct USBAddress {
    USBDeviceKind kind = USBDeviceKind::bulk;
    std::int64_t vendorID = 0;
    std::int64_t productID = 0;
    std::optional<std::int64_t> locationID;

    bool operator==(const USBAddress&) const = default;
};

/// One text form for every channel, parsed in one place: what `list` prints for each device,
/// what `--to` takes, what the window keeps.
///
///   serial:/dev/ttyUSB0?baud=9600   a serial port (the rate may be left out: 115200)
///   usb:0485:5741@01200000          a USB printer with a bulk or interrupt OUT endpoint; the
///                                   location picks one of identical printers and may be left out
///   hid:0485:5741@01200000          the same printer reached through HID output reports
///   tcp:192.168.1.50:9100           a network printer (the port may be left out: 9100)
///   cups:Receipt                    a CUPS queue; "cups:" alone for the default queue
///
/// IDs and locations are hexadecimal, as `list` and lsusb show them.
struct ChannelAddress {
    /// A queue name; empty for the default queue.
    struct Queue {
        std::string name;
        bool operator==(const Queue&) const = default;
    };
    using Target = std::variant<SerialChannel, USBAddress, NetworkAddress, Queue>;

    Target target;

    /// Reads the text form; throws invalidArgument with one line saying what is wrong.
    static ChannelAddress parse(const std::string& text);
    /// The text form, which parse() reads back.
    std::string text() const;

    static ChannelAddress of(const SerialChannel& port) { return {port}; }
    /// A listed USB device, with its location: `usb:` for bulk records, `hid:` for HID ones.
    static ChannelAddress of(const USBDeviceInfo& device);
    static ChannelAddress of(const NetworkAddress& printer) { return {printer}; }
    static ChannelAddress ofQueue(std::string name) { return {Queue{std::move(name)}}; }
    /// The address of a channel about to be opened.
    static ChannelAddress of(const ChannelDescription& description);
};

bool operator==(const SerialChannel& a, const SerialChannel& b);

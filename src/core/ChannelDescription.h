#pragma once

#include "NetworkAddress.h"
#include "USBDeviceInfo.h"

#include <cstdint>
#include <string>
#include <variant>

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

/// A printer taking raw jobs on a TCP port: its host and port.
using NetworkChannel = NetworkAddress;

/// Which printer channel to open: the one way both front ends name a channel.
using ChannelDescription = std::variant<SerialChannel, USBChannel, CUPSChannel, NetworkChannel>;

#pragma once

#include "ChannelAddress.h"
#include "ChannelSystem.h"
#include "PrinterTransport.h"

#include <pappl/pappl.h>

#include <string>

/// This program's channels as PAPPL devices. A printer's device URI is "qz:" and its channel
/// address (qz:usb:0485:5741@01200000, qz:serial:/dev/ttyUSB0?baud=9600, qz:tcp:192.168.1.50);
/// "socket://HOST:PORT", which PAPPL's page for adding a network printer makes, is a network
/// channel too. These are the only device schemes: PAPPL adds its own only when none exists, so
/// its USB scheme never claims a printer behind this program's back.
namespace ChannelDevices {

/// Registers the schemes over `channels`, which must outlive every device. Call it before
/// anything asks PAPPL for devices.
void registerSchemes(ChannelSystem& channels);

/// The device URI of a channel address.
std::string deviceURI(const ChannelAddress& address);

/// The channel of a device these schemes opened.
PrinterTransport& channelOf(pappl_device_t* device);

} // namespace ChannelDevices

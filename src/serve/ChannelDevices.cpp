/*
 * Puts this program's channels behind two PAPPL device schemes whose C callbacks all reach one
 * shared ChannelSystem pointer, which registerSchemes sets and which must therefore be set before
 * any callback runs. Opening turns a device URI into a ChannelAddress, has the catalogue describe
 * it and opens it into a PrinterTransport held in an OpenChannel as the device's data. Writes and
 * status queries find that transport through channelOf, and closing deletes it. Every callback
 * turns exceptions into a PAPPL error report, false, -1 or an offline reason, so none escapes into
 * PAPPL's C code.
 */
#include "ChannelDevices.h"

#include "DeviceCatalogue.h"
#include "PrinterError.h"
#include "PrinterReasons.h"
#include "USBBulkTransport.h"
#include "USBHIDTransport.h"

#include <array>
#include <cstring>
#include <memory>
#include <string_view>

namespace ChannelDevices {
namespace {

// deviceURI prepends this and addressOf strips it before parsing the rest, so
// "qz:usb:0485:5741@01200000" is parsed as "usb:0485:5741@01200000".
constexpr std::string_view ourScheme = "qz:";

/// PAPPL's callbacks carry no data of their own: the channels all devices open through.
ChannelSystem* channelSystem = nullptr;

/// What a device holds while it is open.
struct OpenChannel {
    // Owned here; closeDevice deletes the OpenChannel and with it the transport.
    std::unique_ptr<PrinterTransport> channel;
};

/// Serial printers are set to one of these rates; the list offers each port at both.
constexpr std::array<std::int64_t, 2> listedRates = {115200, 9600};

/// The channel address a device URI names; throws PrinterError for one that names none.
ChannelAddress addressOf(std::string_view uri) {
    // URIs this program made itself carry the prefix and are parsed without it.
    if (uri.starts_with(ourScheme)) {
        return ChannelAddress::parse(std::string(uri.substr(ourScheme.size())));
    }
    // socket://HOST[:PORT][/], as PAPPL's page for a network printer makes it.
    char scheme[32];
    char userPass[256];
    char host[256];
    char resource[256];
    int port = 0;
    // A status below OK, a scheme other than "socket" or an empty host sends the whole URI to
    // ChannelAddress::parse, which throws for it.
    if (httpSeparateURI(HTTP_URI_CODING_ALL, std::string(uri).c_str(), scheme, sizeof scheme,
                        userPass, sizeof userPass, host, sizeof host, &port, resource,
                        sizeof resource) < HTTP_URI_STATUS_OK ||
        std::strcmp(scheme, "socket") != 0 || host[0] == '\0') {
        return ChannelAddress::parse(std::string(uri)); // says what an address looks like
    }
    NetworkAddress printer;
    printer.host = host;
    // A port of 0 or above 65535 leaves printer.port at NetworkAddress's own default.
    if (port > 0 && port <= 65535) {
        printer.port = static_cast<std::uint16_t>(port);
    }
    return ChannelAddress::of(printer);
}

// The device's data is set only after the channel has opened, so a failed open leaves none and a
// later channelOf throws notConnected.
bool openDevice(pappl_device_t* device, const char* uri, const char* /*name*/) {
    try {
        const ChannelDescription description =
            DeviceCatalogue::describe(*channelSystem, addressOf(uri));
        auto open = std::make_unique<OpenChannel>();
        open->channel = channelSystem->open(description);
        // Ownership passes to the device's data here and comes back in closeDevice; had open
        // thrown, the unique_ptr would have freed the OpenChannel.
        papplDeviceSetData(device, open.release());
        return true;
    } catch (const PrinterError& error) {
        papplDeviceError(device, "%s", error.errorDescription().c_str());
    } catch (const std::exception& error) {
        papplDeviceError(device, "%s", error.what());
    } catch (...) {
        // An exception of unknown type carries no text, so the URI is all the report can name.
        papplDeviceError(device, "%s", uri);
    }
    return false;
}

void closeDevice(pappl_device_t* device) {
    // Deleting a null pointer does nothing, so closing a device that never opened is harmless;
    // clearing the data afterwards makes channelOf throw notConnected instead of using freed
    // memory.
    delete static_cast<OpenChannel*>(papplDeviceGetData(device));
    papplDeviceSetData(device, nullptr);
}

// Reports every byte as written when send returns and -1 when it throws, never a partial count.
ssize_t writeDevice(pappl_device_t* device, const void* buffer, size_t bytes) {
    try {
        const auto* data = static_cast<const std::uint8_t*>(buffer);
        channelOf(device).send(Bytes(data, data + bytes));
        return static_cast<ssize_t>(bytes);
    } catch (const PrinterError& error) {
        papplDeviceError(device, "%s", error.errorDescription().c_str());
    } catch (const std::exception& error) {
        papplDeviceError(device, "%s", error.what());
    } catch (...) {
    }
    return -1;
}

// A printer that gives no reply in time counts as having no reasons; any exception, such as a
// channel that is not open, counts as offline.
pappl_preason_t deviceStatus(pappl_device_t* device) {
    try {
        if (const auto conditions = PrinterReasons::ask(channelOf(device))) {
            return PrinterReasons::of(*conditions);
        }
        return PAPPL_PREASON_NONE;
    } catch (...) {
        return PAPPL_PREASON_OFFLINE;
    }
}

/// Offers one device; true when the listener wants no more.
bool offer(pappl_device_cb_t callback, void* data, const std::string& info,
           const ChannelAddress& address) {
    // The empty string is the device ID passed to the listener.
    const std::string uri = deviceURI(address);
    return callback(info.c_str(), uri.c_str(), "", data);
}

bool listDevices(pappl_device_cb_t callback, void* data, pappl_deverror_cb_t errorCallback,
                 void* errorData) {
    try {
        // Each port is offered twice, e.g. "/dev/ttyUSB0 (115200 baud)" and then "/dev/ttyUSB0
        // (9600 baud)".
        for (const std::string& port : channelSystem->serialPorts()) {
            for (const std::int64_t rate : listedRates) {
                const std::string info = port + " (" + std::to_string(rate) + " baud)";
                if (offer(callback, data, info, ChannelAddress::of(SerialChannel{port, rate}))) {
                    return true;
                }
            }
        }
        // Both USB lists are built before either is offered, so an exception from either ends the
        // listing before any USB device is offered.
        for (const auto& list : {USBBulkTransport::listDevices(channelSystem->usb()),
                                 USBHIDTransport::listDevices(channelSystem->usb())}) {
            for (const USBDeviceInfo& device : list) {
                if (offer(callback, data, device.displayName(), ChannelAddress::of(device))) {
                    return true;
                }
            }
        }
    } catch (const PrinterError& error) {
        // Devices offered before the failure stay offered; the listener is told the error and the
        // result is false, as when the listing ends normally.
        errorCallback(error.errorDescription().c_str(), errorData);
    } catch (const std::exception& error) {
        errorCallback(error.what(), errorData);
    } catch (...) {
    }
    return false;
}

} // namespace

// The pointer is kept for the whole program, so `channels` must outlive every device. The socket
// scheme reuses the same callbacks but has no listing callback.
void registerSchemes(ChannelSystem& channels) {
    channelSystem = &channels;
    papplDeviceAddScheme2("qz", PAPPL_DEVTYPE_CUSTOM_LOCAL, listDevices, openDevice, closeDevice,
                          nullptr, writeDevice, deviceStatus, nullptr, nullptr);
    // Network printers are found by address, not listed.
    papplDeviceAddScheme2("socket", PAPPL_DEVTYPE_SOCKET, nullptr, openDevice, closeDevice, nullptr,
                          writeDevice, deviceStatus, nullptr, nullptr);
}

std::string deviceURI(const ChannelAddress& address) {
    return std::string(ourScheme) + address.text();
}

// Throws notConnected when the device has no data or its transport is empty.
PrinterTransport& channelOf(pappl_device_t* device) {
    auto* open = static_cast<OpenChannel*>(papplDeviceGetData(device));
    if (open == nullptr || !open->channel) {
        throw PrinterError::notConnected();
    }
    return *open->channel;
}

} // namespace ChannelDevices

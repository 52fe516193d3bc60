/*
 * Maps the channel system's USB listings, and the addresses users give, onto channels to open.
 * describe visits the address's variant target with a visitor that holds the system and the
 * address. Serial and network targets pass through unchanged, an unnamed CUPS queue becomes the
 * default queue, and a USB target is searched for in the HID or bulk listing its kind selects.
 * Failures become PrinterError values with two-language wording.
 */
#include "DeviceCatalogue.h"

#include "PrinterError.h"
#include "USBBulkTransport.h"
#include "USBDevices.h"
#include "USBHIDTransport.h"

namespace {

constexpr Phrase schedulerNotRunning{"无法连接 CUPS 调度程序，请确认打印服务正在运行",
                                     "Cannot connect to the CUPS scheduler; make sure the print "
                                     "service is running"};
constexpr Phrase noDefaultQueue{"没有默认打印机，请指定 --printer",
                                "There is no default printer; name one with --printer"};
constexpr Phrase noSuchUSBDevice{"找不到指定 USB 设备：{0}", "USB device not found: {0}"};

} // namespace

namespace DeviceCatalogue {

std::vector<USBDeviceInfo> usbDevices(ChannelSystem& system) {
    return allUSBDevices(system.usb());
}

std::optional<USBDeviceInfo> findUSBDevice(ChannelSystem& system, std::int64_t vendorID,
                                           std::int64_t productID) {
    for (USBDeviceInfo& device : usbDevices(system)) {
        if (device.vendorID == vendorID && device.productID == productID) {
            // Moving out is fine here: the returned list is a temporary that lives only for this
            // loop.
            return std::move(device);
        }
    }
    return std::nullopt;
}

std::string defaultQueue(ChannelSystem& system) {
    if (auto name = system.defaultPrinterName()) {
        return *name;
    }
    // This is checked only when no default name comes back, so a running scheduler without a
    // default queue is an argument error, not a failed command.
    if (!system.isSchedulerRunning()) {
        throw PrinterError::commandFailed(Wording(schedulerNotRunning));
    }
    throw PrinterError::invalidArgument(Wording(noDefaultQueue));
}

ChannelDescription describe(ChannelSystem& system, const ChannelAddress& address) {
    struct Describer {
        ChannelSystem& system;
        const ChannelAddress& address;

        ChannelDescription operator()(const SerialChannel& port) const { return port; }
        ChannelDescription operator()(const NetworkAddress& printer) const { return printer; }
        ChannelDescription operator()(const ChannelAddress::Queue& queue) const {
            return CUPSChannel{queue.name.empty() ? defaultQueue(system) : queue.name};
        }
        ChannelDescription operator()(const USBAddress& usb) const {
            const std::vector<USBDeviceInfo> listed =
                usb.kind == USBDeviceKind::hid ? USBHIDTransport::listDevices(system.usb())
                                               : USBBulkTransport::listDevices(system.usb());
            // Listing order decides: the first device with both IDs wins, and when the address
            // names a location, that must match too.
            for (const USBDeviceInfo& device : listed) {
                if (device.vendorID == usb.vendorID && device.productID == usb.productID &&
                    (!usb.locationID || device.locationID == *usb.locationID)) {
                    return USBChannel{device};
                }
            }
            throw PrinterError::deviceNotFound(Wording(noSuchUSBDevice, {address.text()}));
        }
    };
    return std::visit(Describer{system, address}, address.target);
}

} // namespace DeviceCatalogue

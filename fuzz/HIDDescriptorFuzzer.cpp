// HID report descriptors as a device presents them: parsing them, then opening a HID printer
// with the sizes found and sending a job and receiving a report through it, as the Linux
// platform would with that device behind hidraw.

#include "LinuxUSBPlatform.h"
#include "PrinterError.h"
#include "SimulatedUSB.h"
#include "USBHIDTransport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<LinuxUSB::ReportSizes> sizes = LinuxUSB::parseReportDescriptor(data, size);
    if (!sizes) {
        return 0;
    }
    if (sizes->input < 0 || sizes->output < 0) {
        std::abort();
    }

    SimulatedUSBBus bus;
    auto device = bus.add(SimulatedHIDDevice::printer(0x0485, 0x5741, 0x01100000));
    // What LinuxUSBPlatform reports for these sizes: numbered input reports come with their ID.
    device->maxOutputReportSize = sizes->output;
    device->maxInputReportSize = sizes->input + (sizes->usesReportIDs ? 1 : 0);
    device->queueInputReport(Bytes(data, data + std::min<std::size_t>(size, 64)));
    const USBDeviceInfo info{0x0485, 0x5741, "Thermal Printer", 0x01100000, USBDeviceKind::hid};
    try {
        const std::unique_ptr<USBHIDTransport> channel = USBHIDTransport::open(bus, info);
        const Bytes job(100, 0x1B);
        channel->send(job);
        for (const Bytes& report : device->reports()) {
            if (report.size() != channel->reportSize()) {
                std::abort();
            }
        }
        // Ends the reader at once instead of after its read timeout.
        device->unplug();
        channel->close();
    } catch (const PrinterError&) {
        // A device the channel refuses is fine; what it refuses is the channel tests' business.
    }
    return 0;
}

/*
 * Turns a ChannelDescription into an open PrinterTransport by visiting the variant: a serial path
 * and speed go to openSerialChannel, a USB record to openUSBChannel over the environment's USB
 * platform, and a CUPS queue to a CUPSTransport that runs the environment's lp.
 */
#include "ChannelDescription.h"

#include "CUPSTransport.h"
#include "SerialPortTransport.h"
#include "USBDevices.h"

USBPlatform& ChannelEnvironment::usbPlatform() const {
    // A null pointer falls back to the machine's own platform, so tests can put their own in its
    // place.
    return usb != nullptr ? *usb : systemUSBPlatform();
}

std::unique_ptr<SerialPortTransport> openSerialChannel(const SerialChannel& description) {
    return std::make_unique<SerialPortTransport>(description.path, description.baudRate);
}

std::unique_ptr<PrinterTransport> openChannel(const ChannelDescription& description,
                                              const ChannelEnvironment& environment) {
    // The visitor holds the environment by reference; it only lives for the single std::visit
    // call.
    struct Opener {
        const ChannelEnvironment& environment;

        std::unique_ptr<PrinterTransport> operator()(const SerialChannel& serial) const {
            return openSerialChannel(serial);
        }
        std::unique_ptr<PrinterTransport> operator()(const USBChannel& usb) const {
            return openUSBChannel(environment.usbPlatform(), usb.device);
        }
        std::unique_ptr<PrinterTransport> operator()(const CUPSChannel& cups) const {
            return std::make_unique<CUPSTransport>(cups.queueName, environment.lpPath);
        }
    };
    return std::visit(Opener{environment}, description);
}

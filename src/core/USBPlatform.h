#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// The small set of USB and HID services the USB channels use. The machine's own access
/// (libusb and hidapi) implements it in LinuxUSBPlatform.cpp; tests plug in a simulated bus.
///
/// Every operation that can fail returns an IOReturn: 0 for success, otherwise one of the
/// codes below. Error texts show it as "IOReturn=0x%08X", so the codes follow the values
/// printers' users and vendors know from other systems; LinuxUSBPlatform.cpp maps the
/// libusb and errno values onto them in one table.
using IOReturn = std::uint32_t;

namespace IOReturnCode {
inline constexpr IOReturn success = 0;
inline constexpr IOReturn error = 0xE00002BC;           // general error (I/O, other)
inline constexpr IOReturn noMemory = 0xE00002BD;        // out of memory
inline constexpr IOReturn noResources = 0xE00002BE;     // out of resources
inline constexpr IOReturn noDevice = 0xE00002C0;        // the device is gone
inline constexpr IOReturn notPrivileged = 0xE00002C1;   // no permission for the device node
inline constexpr IOReturn badArgument = 0xE00002C2;     // invalid parameter
inline constexpr IOReturn exclusiveAccess = 0xE00002C5; // another driver or program holds it
inline constexpr IOReturn unsupported = 0xE00002C7;     // operation not supported
inline constexpr IOReturn timeout = 0xE00002D6;         // the transfer timed out
inline constexpr IOReturn overrun = 0xE00002E8;         // the device sent more than asked
inline constexpr IOReturn aborted = 0xE00002EB;         // the transfer was cancelled
inline constexpr IOReturn notResponding = 0xE00002ED;   // the device does not answer
inline constexpr IOReturn notFound = 0xE00002F0;        // no such interface or endpoint
inline constexpr IOReturn pipeStalled = 0xE000404F;     // the endpoint stalled
} // namespace IOReturnCode

/// "IOReturn=0x%08X": how every USB error text ends.
inline std::string ioReturnText(IOReturn status) {
    char text[32];
    std::snprintf(text, sizeof text, "IOReturn=0x%08X", static_cast<unsigned>(status));
    return text;
}

enum class USBDirection : std::uint8_t { out = 0, in = 1 };
enum class USBTransferType : std::uint8_t { control = 0, isochronous = 1, bulk = 2, interrupt = 3 };

/// One endpoint ("pipe") of an interface.
struct USBEndpoint {
    /// bEndpointAddress, direction bit included (0x81 is IN endpoint 1).
    std::uint8_t address = 0;
    USBDirection direction = USBDirection::out;
    USBTransferType transferType = USBTransferType::bulk;
    std::uint16_t maxPacketSize = 0;

    bool operator==(const USBEndpoint&) const = default;
};

/// One interface of the active configuration (alternate setting 0).
struct USBInterfaceDescription {
    int number = 0;
    int interfaceClass = 0;
    std::vector<USBEndpoint> endpoints;
};

/// A claimed interface. Destroying it releases the interface and gives a kernel driver that
/// was detached for it back to the kernel.
class USBInterfaceHandle {
public:
    virtual ~USBInterfaceHandle() = default;

    virtual IOReturn clearHalt(const USBEndpoint& endpoint) = 0;
    /// One transfer of `length` bytes (0 is a zero-length packet) within `timeoutMs`;
    /// `transferred` is set to how many the device took, also when the transfer failed or timed
    /// out part-way. A device that went away gives noDevice, whatever the transfer reported.
    virtual IOReturn write(const USBEndpoint& endpoint, const std::uint8_t* data,
                           std::size_t length, unsigned timeoutMs, std::size_t& transferred) = 0;
    /// One transfer of at most `size` bytes within `timeoutMs`; `received` is set to the count.
    /// May be called from another thread than write().
    virtual IOReturn read(const USBEndpoint& endpoint, std::uint8_t* buffer, std::size_t size,
                          std::size_t& received, unsigned timeoutMs) = 0;
};

/// An opened USB device. Destroying it closes the device; release every interface first.
class USBDeviceHandle {
public:
    virtual ~USBDeviceHandle() = default;

    /// Selects the device's first configuration if another one is active.
    virtual IOReturn selectConfiguration() = 0;
    virtual IOReturn interfaces(std::vector<USBInterfaceDescription>& result) = 0;
    /// Claims the interface, detaching a kernel driver bound to it; nullptr and a status if not.
    virtual std::unique_ptr<USBInterfaceHandle>
    claimInterface(const USBInterfaceDescription& interface, IOReturn& status) = 0;
};

/// One USB device present on the bus, not opened. Destroying it drops the reference.
class USBDeviceObject {
public:
    virtual ~USBDeviceObject() = default;

    virtual std::optional<std::int64_t> vendorID() const = 0;
    virtual std::optional<std::int64_t> productID() const = 0;
    /// Which bus and port path; the same value for the device's HID interfaces.
    virtual std::optional<std::int64_t> locationID() const = 0;
    /// Empty when the device names none.
    virtual std::string productName() const = 0;
    /// The interfaces of the device's configuration, read without opening it; nothing when the
    /// descriptors cannot be read.
    virtual std::optional<std::vector<USBInterfaceDescription>> interfaces() const = 0;
    virtual std::unique_ptr<USBDeviceHandle> open(IOReturn& status) = 0;
};

/// An opened HID device. Destroying it closes the device.
class HIDDeviceHandle {
public:
    virtual ~HIDDeviceHandle() = default;

    /// Sends one output report with report ID 0; `report` holds the report without the ID.
    virtual IOReturn setOutputReport(const std::uint8_t* report, std::size_t length) = 0;
    /// Waits up to `timeoutMs` for one input report; `received` 0 means none came (timeout).
    /// Called from a background thread while setOutputReport() may run on another: waiting
    /// never holds up a write. noDevice once the device is gone.
    virtual IOReturn readInputReport(std::uint8_t* buffer, std::size_t size, std::size_t& received,
                                     unsigned timeoutMs) = 0;
    /// Makes a waiting readInputReport() return at once, and every later one; for closing.
    virtual void cancelReads() = 0;
};

/// One HID device present, not opened. Destroying it drops the reference.
class HIDDeviceObject {
public:
    virtual ~HIDDeviceObject() = default;

    virtual std::optional<std::int64_t> vendorID() const = 0;
    virtual std::optional<std::int64_t> productID() const = 0;
    virtual std::optional<std::int64_t> locationID() const = 0;
    virtual std::string productName() const = 0;
    /// Largest output and input report in bytes, without the report ID; nothing when unknown.
    virtual std::optional<std::int64_t> maxOutputReportSize() const = 0;
    virtual std::optional<std::int64_t> maxInputReportSize() const = 0;
    virtual std::unique_ptr<HIDDeviceHandle> open(IOReturn& status) = 0;
};

class USBPlatform {
public:
    virtual ~USBPlatform() = default;

    /// Every USB device present, in enumeration order, without the system's virtual root hubs.
    /// Empty when USB access fails.
    virtual std::vector<std::unique_ptr<USBDeviceObject>> usbDevices() = 0;
    /// Every HID device present; nothing when HID access itself is unavailable.
    virtual std::optional<std::vector<std::unique_ptr<HIDDeviceObject>>> hidDevices() = 0;
};

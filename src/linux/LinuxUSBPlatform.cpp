// The only place that talks to libusb and hidapi.

#include "LinuxUSBPlatform.h"

#include "USBDevices.h"
#include "Utf8.h"

#include <hidapi/hidapi.h>
#include <libusb-1.0/libusb.h>
#include <linux/hidraw.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace LinuxUSB {

// ---- Status codes ---------------------------------------------------------------------------
// Every libusb and errno failure becomes the IOReturn code nearest in meaning; error texts show
// it as "IOReturn=0x%08X". packaging/udev/README.md explains the common ones to users.

IOReturn statusForLibusbError(int error) {
    switch (error) {
    case LIBUSB_SUCCESS:
        return IOReturnCode::success;
    case LIBUSB_ERROR_INVALID_PARAM:
        return IOReturnCode::badArgument;
    case LIBUSB_ERROR_ACCESS:
        return IOReturnCode::notPrivileged;
    case LIBUSB_ERROR_NO_DEVICE:
        return IOReturnCode::noDevice;
    case LIBUSB_ERROR_NOT_FOUND:
        return IOReturnCode::notFound;
    case LIBUSB_ERROR_BUSY:
        return IOReturnCode::exclusiveAccess;
    case LIBUSB_ERROR_TIMEOUT:
        return IOReturnCode::timeout;
    case LIBUSB_ERROR_OVERFLOW:
        return IOReturnCode::overrun;
    case LIBUSB_ERROR_PIPE:
        return IOReturnCode::pipeStalled;
    case LIBUSB_ERROR_INTERRUPTED:
        return IOReturnCode::aborted;
    case LIBUSB_ERROR_NO_MEM:
        return IOReturnCode::noMemory;
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return IOReturnCode::unsupported;
    default: // LIBUSB_ERROR_IO, LIBUSB_ERROR_OTHER
        return IOReturnCode::error;
    }
}

IOReturn statusForErrno(int error) {
    switch (error) {
    case 0:
        return IOReturnCode::success;
    case EINVAL:
        return IOReturnCode::badArgument;
    case EACCES:
    case EPERM:
        return IOReturnCode::notPrivileged;
    case ENODEV:
    case ENXIO:
    case ESHUTDOWN:
        return IOReturnCode::noDevice;
    case ENOENT:
        return IOReturnCode::notFound;
    case EBUSY:
        return IOReturnCode::exclusiveAccess;
    case ETIMEDOUT:
        return IOReturnCode::timeout;
    case EOVERFLOW:
        return IOReturnCode::overrun;
    case EPIPE:
        return IOReturnCode::pipeStalled;
    case EINTR:
        return IOReturnCode::aborted;
    case ENOMEM:
        return IOReturnCode::noMemory;
    case ENOTTY:
    case EOPNOTSUPP:
        return IOReturnCode::unsupported;
    default: // EIO and the rest
        return IOReturnCode::error;
    }
}

// ---- Locations and report descriptors -------------------------------------------------------

std::int64_t locationID(int busNumber, const std::vector<int>& portNumbers) {
    std::uint32_t location = static_cast<std::uint32_t>(busNumber & 0xFF) << 24;
    int shift = 20;
    for (int port : portNumbers) {
        if (shift < 0) {
            break;
        }
        location |= static_cast<std::uint32_t>(std::clamp(port, 0, 15)) << shift;
        shift -= 4;
    }
    return location;
}

std::optional<ReportSizes> parseReportDescriptor(const std::uint8_t* descriptor, std::size_t size) {
    struct Globals {
        std::uint32_t reportSize = 0;
        std::uint32_t reportCount = 0;
        std::uint32_t reportID = 0;
    };
    Globals globals;
    std::vector<Globals> stack;
    // Bits per report ID, for input and output reports.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> inputBits;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> outputBits;
    auto add = [](std::vector<std::pair<std::uint32_t, std::uint64_t>>& table, std::uint32_t id,
                  std::uint64_t bits) {
        for (auto& entry : table) {
            if (entry.first == id) {
                // Saturates: a hostile descriptor must not wrap a huge report round to a small one.
                entry.second = bits > UINT64_MAX - entry.second ? UINT64_MAX : entry.second + bits;
                return;
            }
        }
        table.emplace_back(id, bits);
    };
    ReportSizes sizes;

    std::size_t position = 0;
    while (position < size) {
        const std::uint8_t prefix = descriptor[position];
        if (prefix == 0xFE) { // long item: data size, tag, data
            if (position + 1 >= size) {
                return std::nullopt;
            }
            position += 3 + descriptor[position + 1];
            continue;
        }
        const std::size_t dataSize = (prefix & 0x03) == 3 ? 4 : (prefix & 0x03);
        if (position + 1 + dataSize > size) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < dataSize; ++i) {
            value |= static_cast<std::uint32_t>(descriptor[position + 1 + i]) << (8 * i);
        }
        const int type = (prefix >> 2) & 0x03;
        const int tag = (prefix >> 4) & 0x0F;
        if (type == 0) { // main item
            const std::uint64_t bits =
                static_cast<std::uint64_t>(globals.reportSize) * globals.reportCount;
            if (tag == 0x8) {
                add(inputBits, globals.reportID, bits);
            } else if (tag == 0x9) {
                add(outputBits, globals.reportID, bits);
            }
        } else if (type == 1) { // global item
            if (tag == 0x7) {
                globals.reportSize = value;
            } else if (tag == 0x8) {
                globals.reportID = value;
                sizes.usesReportIDs = true;
            } else if (tag == 0x9) {
                globals.reportCount = value;
            } else if (tag == 0xA) {
                stack.push_back(globals);
            } else if (tag == 0xB && !stack.empty()) {
                globals = stack.back();
                stack.pop_back();
            }
        }
        position += 1 + dataSize;
    }
    auto bytesOf = [](std::uint64_t bits) {
        return static_cast<std::int64_t>(bits / 8 + (bits % 8 != 0 ? 1 : 0));
    };
    for (const auto& [id, bits] : inputBits) {
        sizes.input = std::max(sizes.input, bytesOf(bits));
    }
    for (const auto& [id, bits] : outputBits) {
        sizes.output = std::max(sizes.output, bytesOf(bits));
    }
    return sizes;
}

} // namespace LinuxUSB

namespace {

using namespace LinuxUSB;

/// The whole content of a small (sysfs) file; nothing when it cannot be read.
std::optional<std::string> readFile(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return content;
}

/// How long a failed transfer waits for the system to report its device gone.
constexpr std::chrono::milliseconds unplugGrace{250};

/// Whether `gone` becomes true within the grace, looked at every few milliseconds.
template <typename Check> bool goneWithinGrace(Check gone) {
    const auto until = std::chrono::steady_clock::now() + unplugGrace;
    while (!gone()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\0')) {
        text.pop_back();
    }
    return text;
}

// ---- libusb ---------------------------------------------------------------------------------

/// The interfaces (alternate setting 0) of the active configuration, else of the first one.
/// libusb reads the descriptors the kernel cached, so the device need not be open.
IOReturn describeInterfaces(libusb_device* device, std::vector<USBInterfaceDescription>& result) {
    libusb_config_descriptor* config = nullptr;
    int status = libusb_get_active_config_descriptor(device, &config);
    if (status != LIBUSB_SUCCESS) {
        status = libusb_get_config_descriptor(device, 0, &config);
    }
    if (status != LIBUSB_SUCCESS) {
        return statusForLibusbError(status);
    }
    result.clear();
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        if (interface.num_altsetting < 1) {
            continue;
        }
        const libusb_interface_descriptor& setting = interface.altsetting[0];
        USBInterfaceDescription description;
        description.number = setting.bInterfaceNumber;
        description.interfaceClass = setting.bInterfaceClass;
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
            description.endpoints.push_back(
                {endpoint.bEndpointAddress,
                 (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0 ? USBDirection::in
                                                                       : USBDirection::out,
                 static_cast<USBTransferType>(endpoint.bmAttributes & 0x03),
                 endpoint.wMaxPacketSize});
        }
        result.push_back(std::move(description));
    }
    libusb_free_config_descriptor(config);
    return IOReturnCode::success;
}

/// One libusb context, kept alive by every object made from it.
class LibusbContext {
public:
    LibusbContext() {
        if (libusb_init(&context_) != LIBUSB_SUCCESS) {
            context_ = nullptr;
        }
    }
    ~LibusbContext() {
        if (context_ != nullptr) {
            libusb_exit(context_);
        }
    }
    LibusbContext(const LibusbContext&) = delete;
    LibusbContext& operator=(const LibusbContext&) = delete;
    libusb_context* get() const { return context_; }

private:
    libusb_context* context_ = nullptr;
};

/// A claimed interface; gives a kernel driver it detached back when released.
class LinuxUSBInterface final : public USBInterfaceHandle {
public:
    LinuxUSBInterface(libusb_device_handle* handle, int number, bool reattachDriver)
        : handle_(handle), number_(number), reattachDriver_(reattachDriver) {}
    ~LinuxUSBInterface() override {
        libusb_release_interface(handle_, number_);
        if (reattachDriver_) {
            libusb_attach_kernel_driver(handle_, number_);
        }
    }
    LinuxUSBInterface(const LinuxUSBInterface&) = delete;
    LinuxUSBInterface& operator=(const LinuxUSBInterface&) = delete;

    IOReturn clearHalt(const USBEndpoint& endpoint) override {
        return statusForLibusbError(libusb_clear_halt(handle_, endpoint.address));
    }

    IOReturn write(const USBEndpoint& endpoint, const std::uint8_t* data, std::size_t length,
                   unsigned timeoutMs, std::size_t& transferred) override {
        transferred = 0;
        if (length > INT_MAX) {
            return IOReturnCode::badArgument;
        }
        std::uint8_t none = 0;
        int count = 0;
        const int result = transfer(endpoint, const_cast<std::uint8_t*>(length == 0 ? &none : data),
                                    static_cast<int>(length), count, timeoutMs);
        transferred = static_cast<std::size_t>(std::max(count, 0));
        if (result == LIBUSB_SUCCESS && transferred != length) {
            return IOReturnCode::error;
        }
        return statusOf(result);
    }

    IOReturn read(const USBEndpoint& endpoint, std::uint8_t* buffer, std::size_t size,
                  std::size_t& received, unsigned timeoutMs) override {
        int transferred = 0;
        const int result =
            transfer(endpoint, buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)),
                     transferred, timeoutMs);
        received = static_cast<std::size_t>(std::max(transferred, 0));
        // Bytes that came before a timeout are real data: hand them on.
        if (result == LIBUSB_ERROR_TIMEOUT && received > 0) {
            return IOReturnCode::success;
        }
        return statusOf(result);
    }

private:
    int transfer(const USBEndpoint& endpoint, std::uint8_t* data, int length, int& transferred,
                 unsigned timeoutMs) {
        if (endpoint.transferType == USBTransferType::interrupt) {
            return libusb_interrupt_transfer(handle_, endpoint.address, data, length, &transferred,
                                             timeoutMs);
        }
        return libusb_bulk_transfer(handle_, endpoint.address, data, length, &transferred,
                                    timeoutMs);
    }

    /// A transfer cut off by an unplug often ends as a plain I/O error: the host controller
    /// reports a protocol error or a shutdown some milliseconds before the system reports the
    /// device gone. Whether the device is still there a moment later tells which it was; libusb
    /// answers that from sysfs.
    IOReturn statusOf(int result) {
        if (result != LIBUSB_SUCCESS && result != LIBUSB_ERROR_TIMEOUT &&
            result != LIBUSB_ERROR_NO_DEVICE && goneWithinGrace([this] {
                int configuration = 0;
                return libusb_get_configuration(handle_, &configuration) == LIBUSB_ERROR_NO_DEVICE;
            })) {
            return IOReturnCode::noDevice;
        }
        return statusForLibusbError(result);
    }

    libusb_device_handle* handle_;
    int number_;
    bool reattachDriver_;
};

class LinuxUSBHandle final : public USBDeviceHandle {
public:
    LinuxUSBHandle(std::shared_ptr<LibusbContext> context, libusb_device_handle* handle)
        : context_(std::move(context)), handle_(handle) {}
    ~LinuxUSBHandle() override { libusb_close(handle_); }
    LinuxUSBHandle(const LinuxUSBHandle&) = delete;
    LinuxUSBHandle& operator=(const LinuxUSBHandle&) = delete;

    IOReturn selectConfiguration() override {
        libusb_config_descriptor* config = nullptr;
        int result = libusb_get_config_descriptor(libusb_get_device(handle_), 0, &config);
        if (result != LIBUSB_SUCCESS) {
            return statusForLibusbError(result);
        }
        const int wanted = config->bConfigurationValue;
        libusb_free_config_descriptor(config);
        int active = 0;
        result = libusb_get_configuration(handle_, &active);
        // Setting the active configuration again would reset the device: only switch.
        if (result == LIBUSB_SUCCESS && active != wanted) {
            result = libusb_set_configuration(handle_, wanted);
        }
        return statusForLibusbError(result);
    }

    IOReturn interfaces(std::vector<USBInterfaceDescription>& result) override {
        return describeInterfaces(libusb_get_device(handle_), result);
    }

    std::unique_ptr<USBInterfaceHandle> claimInterface(const USBInterfaceDescription& interface,
                                                       IOReturn& status) override {
        // A kernel driver (usblp, usbhid) is detached only while we hold the interface.
        bool detached = false;
        if (libusb_kernel_driver_active(handle_, interface.number) == 1) {
            const int result = libusb_detach_kernel_driver(handle_, interface.number);
            if (result != LIBUSB_SUCCESS) {
                status = statusForLibusbError(result);
                return nullptr;
            }
            detached = true;
        }
        const int result = libusb_claim_interface(handle_, interface.number);
        if (result != LIBUSB_SUCCESS) {
            if (detached) {
                libusb_attach_kernel_driver(handle_, interface.number);
            }
            status = statusForLibusbError(result);
            return nullptr;
        }
        status = IOReturnCode::success;
        return std::make_unique<LinuxUSBInterface>(handle_, interface.number, detached);
    }

private:
    std::shared_ptr<LibusbContext> context_;
    libusb_device_handle* handle_;
};

/// UTF-16LE string descriptor text as UTF-8.
std::string stringDescriptor(libusb_device_handle* handle, std::uint8_t index) {
    unsigned char buffer[256];
    int length = libusb_get_string_descriptor(handle, 0, 0, buffer, sizeof buffer);
    if (length < 4) {
        return {};
    }
    const std::uint16_t language = static_cast<std::uint16_t>(buffer[2] | (buffer[3] << 8));
    length = libusb_get_string_descriptor(handle, index, language, buffer, sizeof buffer);
    if (length < 2 || buffer[1] != LIBUSB_DT_STRING) {
        return {};
    }
    std::u16string text;
    for (int i = 2; i + 1 < std::min<int>(length, buffer[0]); i += 2) {
        text.push_back(static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8)));
    }
    return Utf8::fromUtf16(text);
}

constexpr std::uint16_t linuxFoundationVendor = 0x1D6B;

class LinuxUSBObject final : public USBDeviceObject {
public:
    LinuxUSBObject(std::shared_ptr<LibusbContext> context, libusb_device* device)
        : context_(std::move(context)), device_(libusb_ref_device(device)) {
        hasDescriptor_ = libusb_get_device_descriptor(device_, &descriptor_) == LIBUSB_SUCCESS;
        std::uint8_t ports[8];
        const int count = libusb_get_port_numbers(device_, ports, sizeof ports);
        for (int i = 0; i < count; ++i) {
            ports_.push_back(ports[i]);
        }
    }
    ~LinuxUSBObject() override { libusb_unref_device(device_); }
    LinuxUSBObject(const LinuxUSBObject&) = delete;
    LinuxUSBObject& operator=(const LinuxUSBObject&) = delete;

    std::optional<std::int64_t> vendorID() const override {
        return hasDescriptor_ ? std::optional<std::int64_t>(descriptor_.idVendor) : std::nullopt;
    }
    std::optional<std::int64_t> productID() const override {
        return hasDescriptor_ ? std::optional<std::int64_t>(descriptor_.idProduct) : std::nullopt;
    }
    std::optional<std::int64_t> locationID() const override {
        return LinuxUSB::locationID(libusb_get_bus_number(device_), ports_);
    }
    /// A root hub: the host controller's own virtual device, at no port.
    bool isRootHub() const {
        return hasDescriptor_ && descriptor_.idVendor == linuxFoundationVendor && ports_.empty();
    }

    std::optional<std::vector<USBInterfaceDescription>> interfaces() const override {
        std::vector<USBInterfaceDescription> result;
        if (describeInterfaces(device_, result) != IOReturnCode::success) {
            return std::nullopt;
        }
        return result;
    }

    /// The product string from the device when we may open it, else the one the kernel read
    /// at enumeration (sysfs "product", readable by everyone).
    std::string productName() const override {
        if (!hasDescriptor_ || descriptor_.iProduct == 0) {
            return {};
        }
        libusb_device_handle* handle = nullptr;
        if (libusb_open(device_, &handle) == LIBUSB_SUCCESS) {
            std::string name = stringDescriptor(handle, descriptor_.iProduct);
            libusb_close(handle);
            if (!name.empty()) {
                return name;
            }
        }
        return trimmed(readFile(sysfsPath() + "/product").value_or(""));
    }

    std::unique_ptr<USBDeviceHandle> open(IOReturn& status) override {
        libusb_device_handle* handle = nullptr;
        const int result = libusb_open(device_, &handle);
        status = statusForLibusbError(result);
        if (result != LIBUSB_SUCCESS) {
            return nullptr;
        }
        return std::make_unique<LinuxUSBHandle>(context_, handle);
    }

private:
    std::string sysfsPath() const {
        const int bus = libusb_get_bus_number(device_);
        if (ports_.empty()) {
            return "/sys/bus/usb/devices/usb" + std::to_string(bus);
        }
        std::string path = "/sys/bus/usb/devices/" + std::to_string(bus) + "-";
        for (std::size_t i = 0; i < ports_.size(); ++i) {
            if (i > 0) {
                path += '.';
            }
            path += std::to_string(ports_[i]);
        }
        return path;
    }

    std::shared_ptr<LibusbContext> context_;
    libusb_device* device_;
    libusb_device_descriptor descriptor_{};
    bool hasDescriptor_ = false;
    std::vector<int> ports_;
};

// ---- hidapi ---------------------------------------------------------------------------------

/// An open hidraw node. hidapi finds the nodes; the I/O is the few calls its hidraw backend
/// makes, on our own descriptor, so that the reader can wait in poll() without any lock: a
/// write never queues behind a read. An eventfd wakes the reader for close.
class LinuxHIDHandle final : public HIDDeviceHandle {
public:
    LinuxHIDHandle(int descriptor, int wake) : descriptor_(descriptor), wake_(wake) {}
    ~LinuxHIDHandle() override {
        ::close(descriptor_);
        ::close(wake_);
    }
    LinuxHIDHandle(const LinuxHIDHandle&) = delete;
    LinuxHIDHandle& operator=(const LinuxHIDHandle&) = delete;

    /// Called by one thread at a time (the channel sends under its own lock).
    IOReturn setOutputReport(const std::uint8_t* report, std::size_t length) override {
        report_.assign(length + 1, 0); // report ID 0 first
        std::copy(report, report + length, report_.begin() + 1);
        ssize_t written = -1;
        do {
            written = ::write(descriptor_, report_.data(), report_.size());
        } while (written < 0 && errno == EINTR);
        if (written < 0) {
            const int error = errno;
            // ENODEV once the device is gone; a protocol or I/O error just before, while the
            // system has not yet noticed: hidraw reports the hang-up once it has.
            if (error != ENODEV && error != ETIMEDOUT && goneWithinGrace([this] {
                    pollfd check{descriptor_, POLLOUT, 0};
                    return ::poll(&check, 1, 0) > 0 && (check.revents & (POLLHUP | POLLERR)) != 0;
                })) {
                return IOReturnCode::noDevice;
            }
            return statusForErrno(error);
        }
        return static_cast<std::size_t>(written) == report_.size() ? IOReturnCode::success
                                                                   : IOReturnCode::error;
    }

    IOReturn readInputReport(std::uint8_t* buffer, std::size_t size, std::size_t& received,
                             unsigned timeoutMs) override {
        received = 0;
        pollfd fds[2] = {{descriptor_, POLLIN, 0}, {wake_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(std::min<unsigned>(timeoutMs, INT_MAX)));
        if (ready < 0) {
            return errno == EINTR ? IOReturnCode::timeout : statusForErrno(errno);
        }
        if (ready == 0 || fds[1].revents != 0) {
            return IOReturnCode::timeout; // nothing yet, or woken for close
        }
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return IOReturnCode::noDevice; // hidraw reports an unplug as a hang-up
        }
        const ssize_t count = ::read(descriptor_, buffer, size);
        if (count >= 0) {
            received = static_cast<std::size_t>(count);
            return IOReturnCode::success;
        }
        if (errno == EAGAIN || errno == EINTR) {
            return IOReturnCode::timeout;
        }
        // hidraw answers a read of a device that went away with EIO.
        return errno == EIO ? IOReturnCode::noDevice : statusForErrno(errno);
    }

    void cancelReads() override {
        const std::uint64_t one = 1;
        static_cast<void>(::write(wake_, &one, sizeof one));
    }

private:
    int descriptor_;
    int wake_;
    std::vector<std::uint8_t> report_;
};

/// Where a hidraw node sits in sysfs: the bus number and port path of its USB device, and the
/// directory of its HID device, which holds the report descriptor. Both are found by walking up
/// from the node's own directory (…/usb1/1-2/1-2:1.0/0003:0485:5741.0001/hidraw/hidraw0).
struct HidrawSysfs {
    std::optional<int> busNumber;
    std::vector<int> ports;
    std::string hidDirectory;
};

HidrawSysfs hidrawSysfs(const std::string& node) {
    HidrawSysfs result;
    char resolved[PATH_MAX];
    const std::string classPath = "/sys/class/hidraw/" + node;
    if (::realpath(classPath.c_str(), resolved) == nullptr) {
        return result;
    }
    std::string directory = resolved;
    while (directory.size() > 1 && !result.busNumber) {
        if (result.hidDirectory.empty() &&
            ::access((directory + "/report_descriptor").c_str(), F_OK) == 0) {
            result.hidDirectory = directory;
        }
        const std::optional<std::string> bus = readFile(directory + "/busnum");
        const std::optional<std::string> devpath = readFile(directory + "/devpath");
        if (bus && devpath) {
            result.busNumber = std::atoi(bus->c_str());
            const std::string path = trimmed(*devpath);
            std::size_t start = 0;
            while (start < path.size()) {
                std::size_t end = path.find('.', start);
                if (end == std::string::npos) {
                    end = path.size();
                }
                const int port = std::atoi(path.substr(start, end - start).c_str());
                if (port > 0) {
                    result.ports.push_back(port);
                }
                start = end + 1;
            }
        }
        directory.erase(directory.rfind('/'));
    }
    return result;
}

/// The report sizes of a hidraw node: from the sysfs descriptor (readable by everyone), else
/// through the node itself (HIDIOCGRDESC).
std::optional<ReportSizes> reportSizesOf(const std::string& hidDirectory, const std::string& path) {
    if (!hidDirectory.empty()) {
        if (const std::optional<std::string> descriptor =
                readFile(hidDirectory + "/report_descriptor");
            descriptor && !descriptor->empty()) {
            return parseReportDescriptor(reinterpret_cast<const std::uint8_t*>(descriptor->data()),
                                         descriptor->size());
        }
    }
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return std::nullopt;
    }
    std::optional<ReportSizes> sizes;
    int size = 0;
    hidraw_report_descriptor report{};
    if (::ioctl(descriptor, HIDIOCGRDESCSIZE, &size) == 0 && size > 0 &&
        size <= HID_MAX_DESCRIPTOR_SIZE) {
        report.size = static_cast<std::uint32_t>(size);
        if (::ioctl(descriptor, HIDIOCGRDESC, &report) == 0) {
            sizes = parseReportDescriptor(report.value, report.size);
        }
    }
    ::close(descriptor);
    return sizes;
}

class LinuxHIDObject final : public HIDDeviceObject {
public:
    explicit LinuxHIDObject(const hid_device_info& info)
        : vendorID_(info.vendor_id), productID_(info.product_id),
          path_(info.path != nullptr ? info.path : "") {
        if (info.product_string != nullptr) {
            // wchar_t holds UTF-32 here.
            std::u32string codePoints;
            for (const wchar_t* c = info.product_string; *c != 0; ++c) {
                codePoints.push_back(static_cast<char32_t>(*c));
            }
            product_ = Utf8::encode(codePoints);
        }
        HidrawSysfs sysfs = hidrawSysfs(path_.substr(path_.rfind('/') + 1));
        if (sysfs.busNumber) {
            locationID_ = LinuxUSB::locationID(*sysfs.busNumber, sysfs.ports);
        }
        hidDirectory_ = std::move(sysfs.hidDirectory);
    }

    std::optional<std::int64_t> vendorID() const override { return vendorID_; }
    std::optional<std::int64_t> productID() const override { return productID_; }
    std::optional<std::int64_t> locationID() const override { return locationID_; }
    std::string productName() const override { return product_; }
    std::optional<std::int64_t> maxOutputReportSize() const override {
        const std::optional<ReportSizes>& sizes = reportSizes();
        return sizes ? std::optional<std::int64_t>(sizes->output) : std::nullopt;
    }
    std::optional<std::int64_t> maxInputReportSize() const override {
        // hidraw hands numbered input reports over with their ID byte in front.
        const std::optional<ReportSizes>& sizes = reportSizes();
        return sizes ? std::optional<std::int64_t>(sizes->input + (sizes->usesReportIDs ? 1 : 0))
                     : std::nullopt;
    }

    std::unique_ptr<HIDDeviceHandle> open(IOReturn& status) override {
        // As hid_open_path does: read and write, blocking (reads only follow poll()).
        const int descriptor = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
        if (descriptor < 0) {
            status = statusForErrno(errno);
            return nullptr;
        }
        // hidraw lets any number of programs write reports at once: hold the device for this
        // channel, as the USB layer holds a claimed interface, so a second one is refused.
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(descriptor);
            status = IOReturnCode::exclusiveAccess;
            return nullptr;
        }
        const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            status = statusForErrno(errno);
            ::close(descriptor);
            return nullptr;
        }
        status = IOReturnCode::success;
        return std::make_unique<LinuxHIDHandle>(descriptor, wake);
    }

private:
    /// Only opening a channel needs the sizes; listing every HID device does not, and without a
    /// sysfs copy of the descriptor finding them means opening the node.
    const std::optional<ReportSizes>& reportSizes() const {
        if (!sizes_) {
            sizes_ = reportSizesOf(hidDirectory_, path_);
        }
        return *sizes_;
    }

    std::int64_t vendorID_;
    std::int64_t productID_;
    std::string path_;
    std::string product_;
    std::optional<std::int64_t> locationID_;
    std::string hidDirectory_;
    mutable std::optional<std::optional<ReportSizes>> sizes_; // looked up on first use
};

// ---- Platform -------------------------------------------------------------------------------

class LinuxUSBPlatform final : public USBPlatform {
public:
    std::vector<std::unique_ptr<USBDeviceObject>> usbDevices() override {
        std::vector<std::unique_ptr<USBDeviceObject>> objects;
        std::shared_ptr<LibusbContext> context = this->context();
        if (context->get() == nullptr) {
            return objects;
        }
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(context->get(), &list);
        for (ssize_t i = 0; i < count; ++i) {
            auto object = std::make_unique<LinuxUSBObject>(context, list[i]);
            // Other systems do not show a host controller's root hub as a device.
            if (!object->isRootHub()) {
                objects.push_back(std::move(object));
            }
        }
        if (list != nullptr) {
            libusb_free_device_list(list, 1);
        }
        return objects;
    }

    std::optional<std::vector<std::unique_ptr<HIDDeviceObject>>> hidDevices() override {
        if (hid_init() != 0) {
            return std::nullopt;
        }
        std::vector<std::unique_ptr<HIDDeviceObject>> objects;
        hid_device_info* list = hid_enumerate(0, 0);
        // hidapi gives one entry per top-level usage; one per hidraw node is what we offer.
        std::vector<std::string> seen;
        for (hid_device_info* info = list; info != nullptr; info = info->next) {
            const std::string path = info->path != nullptr ? info->path : "";
            if (std::find(seen.begin(), seen.end(), path) != seen.end()) {
                continue;
            }
            seen.push_back(path);
            objects.push_back(std::make_unique<LinuxHIDObject>(*info));
        }
        hid_free_enumeration(list);
        return objects;
    }

private:
    std::shared_ptr<LibusbContext> context() {
        std::lock_guard lock(mutex_);
        if (!context_) {
            context_ = std::make_shared<LibusbContext>();
        }
        return context_;
    }

    std::mutex mutex_;
    std::shared_ptr<LibusbContext> context_;
};

} // namespace

std::unique_ptr<USBPlatform> makeLinuxUSBPlatform() {
    return std::make_unique<LinuxUSBPlatform>();
}

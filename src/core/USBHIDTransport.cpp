/*
 * Finds, opens and drives an HID printer. open() matches a record against the platform's HID
 * devices and refuses oversized reports before opening anything. It then hands the opened handle
 * to the private constructor, which starts the reader thread at once. Each piece of a job goes out
 * through writeSome() as one zero-padded output report. Timeouts return 0 so the base class sends
 * it again, and other failures throw.
 */
#include "USBHIDTransport.h"

#include "PrinterError.h"
#include "USBDevices.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr Phrase hidWriteFailed{"USB HID 写入失败", "USB HID write failed"};
constexpr Phrase output{"输出", "output"};
constexpr Phrase input{"输入", "input"};
constexpr Phrase reportTooLarge{"USB HID 设备的{0}报告过大：{1} 字节，超过 {2} 字节的上限",
                                "The USB HID device's {0} report is too large: {1} bytes, over "
                                "the limit of {2} bytes"};
constexpr Phrase cannotListHID{"无法枚举 USB HID 设备", "Cannot list the USB HID devices"};
constexpr Phrase cannotOpenHID{"无法打开 USB HID 设备，{0}", "Cannot open the USB HID device, {0}"};

/// A size property as the channel uses it: `fallback` when unknown, 1 below 2.
std::size_t reportLength(std::optional<std::int64_t> property, std::int64_t fallback) {
    const std::int64_t value = property.value_or(fallback);
    // An unknown size takes the fallback, so unknown gives 64. A size of 0 or 1 gives 1, and 128
    // stays 128.
    return value < 2 ? 1 : static_cast<std::size_t>(value);
}

/// Refuses a device whose descriptor declares a report larger than any the system can carry.
void checkReportSize(std::optional<std::int64_t> size, const Phrase& direction) {
    // An unknown size passes. The check runs before the device is opened, so throwing leaves
    // nothing open.
    if (size && *size > USBHIDTransport::maxReportSize) {
        throw PrinterError::openFailed(
            Wording(reportTooLarge, {Wording(direction), Wording::number(*size),
                                     Wording::number(USBHIDTransport::maxReportSize)}));
    }
}

} // namespace

std::unique_ptr<USBHIDTransport> USBHIDTransport::open(USBPlatform& platform,
                                                       const USBDeviceInfo& info,
                                                       std::chrono::milliseconds stallLimit) {
    std::optional<std::vector<std::unique_ptr<HIDDeviceObject>>> objects = platform.hidDevices();
    if (!objects) {
        // Only unavailable HID access fails here; an empty list falls through to deviceNotFound
        // below.
        throw PrinterError::openFailed(Wording(cannotListHID));
    }
    for (const std::unique_ptr<HIDDeviceObject>& object : *objects) {
        // The first object that matches vendor, product and location is used.
        if (!isDeviceOf(*object, info)) {
            continue;
        }
        const std::optional<std::int64_t> outputSize = object->maxOutputReportSize();
        const std::optional<std::int64_t> inputSize = object->maxInputReportSize();
        checkReportSize(outputSize, output);
        checkReportSize(inputSize, input);
        IOReturn status = IOReturnCode::success;
        // open() sets status, which names the cause in the message when no handle comes back.
        std::unique_ptr<HIDDeviceHandle> device = object->open(status);
        if (!device) {
            throw PrinterError::openFailed(Wording(cannotOpenHID, {ioReturnText(status)}));
        }
        return std::unique_ptr<USBHIDTransport>(new USBHIDTransport(
            info.displayWording(), std::move(device), reportLength(outputSize, defaultReportSize),
            reportLength(inputSize, defaultReportSize), stallLimit));
    }
    throw PrinterError::deviceNotFound(Wording(usbDeviceGone, {info.displayWording()}));
}

std::vector<USBDeviceInfo> USBHIDTransport::listDevices(USBPlatform& platform) {
    std::vector<USBDeviceInfo> records;
    std::optional<std::vector<std::unique_ptr<HIDDeviceObject>>> objects = platform.hidDevices();
    if (!objects) {
        return records;
    }
    for (const std::unique_ptr<HIDDeviceObject>& object : *objects) {
        const std::optional<std::int64_t> vendor = object->vendorID();
        const std::optional<std::int64_t> product = object->productID();
        // Devices that lack either ID are left out, since isDeviceOf() could never find them
        // again. An unknown location is stored as 0, the same value isDeviceOf() compares against.
        if (vendor && product) {
            records.push_back({*vendor, *product, object->productName(),
                               object->locationID().value_or(0), USBDeviceKind::hid});
        }
    }
    sortByID(records);
    return records;
}

// report_ is allocated once here and reused by every writeSome(). The reader lambdas capture this
// and read through device_.
USBHIDTransport::USBHIDTransport(Wording displayName, std::unique_ptr<HIDDeviceHandle> device,
                                 std::size_t reportSize, std::size_t inputBufferSize,
                                 std::chrono::milliseconds stallLimit)
    : PrinterTransport(stallLimit), displayName_(std::move(displayName)),
      device_(std::move(device)), reportSize_(reportSize), report_(reportSize) {
    // The reader waits without any lock the writer needs; close() wakes it.
    receiver_.start(
        inputBufferSize, readTimeoutMs,
        [this](std::uint8_t* buffer, std::size_t size, std::size_t& received) {
            return readResultOf(device_->readInputReport(buffer, size, received, readTimeoutMs));
        },
        [this] { device_->cancelReads(); });
}

USBHIDTransport::~USBHIDTransport() {
    close();
}

void USBHIDTransport::setReceiveHandler(ReceiveHandler handler) {
    receiver_.setReceiveHandler(std::move(handler));
}

std::size_t USBHIDTransport::writeSome(std::span<const std::uint8_t> bytes,
                                       Clock::time_point deadline) {
    (void)deadline; // the system bounds a report's wait itself
    // Zeroing first matters for a short last piece: without it, the report's tail would repeat
    // bytes of the previous report.
    std::fill(report_.begin(), report_.end(), 0);
    // Relies on the piece being no longer than pieceSize(), which is reportSize_.
    std::memcpy(report_.data(), bytes.data(), bytes.size());
    const IOReturn status = device_->setOutputReport(report_.data(), report_.size());
    if (status == IOReturnCode::success) {
        // Success counts the piece's own bytes, not the padded report length.
        return bytes.size();
    }
    if (status == IOReturnCode::timeout) {
        return 0; // not taken: the same report again, until the stall limit
    }
    // Any other status ends the job with a WriteFault carrying the IOReturn text.
    throw WriteFault{Wording(Punctuation::comma, {ioReturnText(status)})};
}

Wording USBHIDTransport::failurePrefix() const {
    return Wording(hidWriteFailed);
}

Wording USBHIDTransport::stallCause() const {
    // Adds the timeout's IOReturn text after the base class's stall cause, since a timeout is the
    // only status for which writeSome() returns 0 here.
    return Wording(Punctuation::joined,
                   {PrinterTransport::stallCause(),
                    Wording(Punctuation::comma, {ioReturnText(IOReturnCode::timeout)})});
}

/*
 * A USB channel that writes through a bulk or interrupt OUT endpoint. open() finds the platform
 * device object matching the record and opens it. It then hands the device to a new transport
 * whose claimInterface() picks an interface and clears halts. It also probes the OUT pipe with a
 * zero-length write and starts the reader thread when an IN pipe exists. listDevices() builds
 * records, skipping devices without IDs, HID-only devices and repeated ids. After opening,
 * writeSome moves each piece of a job before the deadline it is given, and closeChannel drops the
 * interface before the device.
 */
#include "USBBulkTransport.h"

#include "PrinterError.h"
#include "SecondsText.h"
#include "USBDevices.h"

#include <algorithm>
#include <set>

namespace {

constexpr Phrase bulkWriteFailed{"USB 批量写入失败", "USB bulk write failed"};
constexpr Phrase interfaceBusy{"USB 打印接口正被其他程序或驱动占用，{0}",
                               "The USB printer interface is held by another program or driver, "
                               "{0}"};
constexpr Phrase cannotClaim{"无法占用 USB 打印接口，{0}",
                             "Cannot claim the USB printer interface, {0}"};
constexpr Phrase cannotOpen{"无法打开 USB 设备，{0}", "Cannot open the USB device, {0}"};
constexpr Phrase cannotListInterfaces{"无法枚举 USB 接口，{0}",
                                      "Cannot list the USB device's interfaces, {0}"};
constexpr Phrase noOutPipe{"USB 设备没有可用的批量输出端点",
                           "The USB device has no usable bulk OUT endpoint"};
constexpr Phrase probeUntaken{"USB 打印机 {0} 秒内没有接收数据，{1}",
                              "The USB printer took nothing for {0} seconds, {1}",
                              "The USB printer took nothing for {0} second, {1}"};
constexpr Phrase heldByDriver{"USB 接口被其他驱动占用，无法写入，{0}",
                              "The USB interface is held by another driver and cannot be written "
                              "to, {0}"};
constexpr Phrase noInPipe{"USB 打印接口没有输入端点，不能回传打印机的回复",
                          "The USB printer interface has no IN endpoint, so the printer's replies "
                          "cannot come back"};

// USB interface class codes: 3 is HID, 7 is printer.
constexpr int hidInterfaceClass = 3;
constexpr int printerInterfaceClass = 7;

// Bulk and interrupt endpoints carry data; every other transfer type is skipped.
bool isDataPipe(const USBEndpoint& endpoint) {
    return endpoint.transferType == USBTransferType::bulk ||
           endpoint.transferType == USBTransferType::interrupt;
}

/// An interface this channel may print through: any class but HID (a HID interface takes
/// output reports, which the HID channel sends), with an OUT pipe.
struct PrintableInterface {
    const USBInterfaceDescription* description = nullptr;
    USBEndpoint outPipe;
    std::optional<USBEndpoint> inPipe;
};

// Keeps the interfaces' order. Within one interface the first OUT data endpoint and the first IN
// one are taken, and later ones are ignored. description points into the argument vector, so the
// result is usable only while that vector lives.
std::vector<PrintableInterface>
printableInterfaces(const std::vector<USBInterfaceDescription>& interfaces) {
    std::vector<PrintableInterface> result;
    for (const USBInterfaceDescription& description : interfaces) {
        if (description.interfaceClass == hidInterfaceClass) {
            continue;
        }
        PrintableInterface printable{&description, {}, std::nullopt};
        bool hasOutPipe = false;
        for (const USBEndpoint& endpoint : description.endpoints) {
            if (!isDataPipe(endpoint)) {
                continue;
            }
            if (endpoint.direction == USBDirection::out && !hasOutPipe) {
                printable.outPipe = endpoint;
                hasOutPipe = true;
            } else if (endpoint.direction == USBDirection::in && !printable.inPipe) {
                printable.inPipe = endpoint;
            }
        }
        if (hasOutPipe) {
            result.push_back(printable);
        }
    }
    return result;
}

/// A device that offers nothing to print through but HID interfaces: the HID channel reaches
/// it, so the bulk listing leaves it to the HID listing.
bool isHIDOnly(const std::vector<USBInterfaceDescription>& interfaces) {
    // A device with no HID interface is never HID-only, even when nothing on it prints, so it
    // stays in the bulk listing.
    const bool hasHID = std::any_of(interfaces.begin(), interfaces.end(), [](const auto& i) {
        return i.interfaceClass == hidInterfaceClass;
    });
    return hasHID && printableInterfaces(interfaces).empty();
}

/// The platform's one timeout per transfer, in whole milliseconds, at least 1.
unsigned millisecondsUntil(PrinterTransport::Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - PrinterTransport::Clock::now());
    // A deadline already passed still gives a 1 ms transfer, and anything beyond a minute is
    // capped at 60000 ms.
    return static_cast<unsigned>(std::clamp<long long>(left.count(), 1, 60000));
}

Wording claimFailure(IOReturn status) {
    // exclusiveAccess means the interface is held elsewhere and is worded as busy; any other
    // status is a plain claim failure.
    if (status == IOReturnCode::exclusiveAccess) {
        return Wording(interfaceBusy, {ioReturnText(status)});
    }
    return Wording(cannotClaim, {ioReturnText(status)});
}

} // namespace

std::unique_ptr<USBBulkTransport> USBBulkTransport::open(USBPlatform& platform,
                                                         const USBDeviceInfo& info,
                                                         std::chrono::milliseconds stallLimit) {
    std::unique_ptr<USBDeviceObject> match;
    {
        // Every object passed over is released when this list goes.
        std::vector<std::unique_ptr<USBDeviceObject>> objects = platform.usbDevices();
        // The first matching object wins; the list, with every other object, goes at the end of
        // this block.
        for (std::unique_ptr<USBDeviceObject>& object : objects) {
            if (isDeviceOf(*object, info)) {
                match = std::move(object);
                break;
            }
        }
    }
    if (!match) {
        throw PrinterError::deviceNotFound(Wording(usbDeviceGone, {info.displayWording()}));
    }

    IOReturn status = IOReturnCode::success;
    std::unique_ptr<USBDeviceHandle> device = match->open(status);
    if (!device) {
        throw PrinterError::openFailed(Wording(cannotOpen, {ioReturnText(status)}));
    }
    // The result is discarded; opening goes on whether or not selecting the configuration
    // succeeded.
    static_cast<void>(device->selectConfiguration());

    // From here the channel owns the device: if claiming fails, destroying it closes the
    // device once.
    std::unique_ptr<USBBulkTransport> channel(
        new USBBulkTransport(info.displayWording(), std::move(device), stallLimit));
    channel->claimInterface();
    return channel;
}

std::vector<USBDeviceInfo> USBBulkTransport::listDevices(USBPlatform& platform) {
    std::vector<USBDeviceInfo> records;
    std::set<std::string> seen;
    for (const std::unique_ptr<USBDeviceObject>& object : platform.usbDevices()) {
        const std::optional<std::int64_t> vendor = object->vendorID();
        const std::optional<std::int64_t> product = object->productID();
        if (!vendor || !product) {
            continue;
        }
        // A device whose interfaces cannot be read is kept, not treated as HID-only.
        if (const auto interfaces = object->interfaces(); interfaces && isHIDOnly(*interfaces)) {
            continue;
        }
        USBDeviceInfo record{
            *vendor, *product, {}, object->locationID().value_or(0), USBDeviceKind::bulk};
        // A later object with an id already seen is dropped, and the first one is kept.
        if (!seen.insert(record.id()).second) {
            continue;
        }
        record.product = object->productName();
        records.push_back(std::move(record));
    }
    sortByID(records);
    return records;
}

USBBulkTransport::USBBulkTransport(Wording displayName, std::unique_ptr<USBDeviceHandle> device,
                                   std::chrono::milliseconds stallLimit)
    : PrinterTransport(stallLimit), displayName_(std::move(displayName)),
      device_(std::move(device)) {}

USBBulkTransport::~USBBulkTransport() {
    // This covers a channel destroyed without an explicit close, including one whose claim threw
    // inside open().
    close();
}

void USBBulkTransport::claimInterface() {
    std::vector<USBInterfaceDescription> interfaces;
    const IOReturn listStatus = device_->interfaces(interfaces);
    if (listStatus != IOReturnCode::success) {
        throw PrinterError::openFailed(Wording(cannotListInterfaces, {ioReturnText(listStatus)}));
    }
    const std::vector<PrintableInterface> printable = printableInterfaces(interfaces);
    if (printable.empty()) {
        throw PrinterError::openFailed(Wording(noOutPipe));
    }

    // The interface that prints: a printer-class one when the device has it, else the first
    // with an OUT pipe. When it is held by someone else the job must not go to an interface of
    // another class, which would take the bytes and print nothing.
    const bool hasPrinterClass =
        std::any_of(printable.begin(), printable.end(), [](const PrintableInterface& p) {
            return p.description->interfaceClass == printerInterfaceClass;
        });
    // Say a device offers a vendor-class interface and a printer-class one, both with OUT pipes.
    // wantedClass is 7 and the vendor one is never claimed. Without a printer-class interface,
    // every interface of the first one's class is tried in order.
    const int wantedClass =
        hasPrinterClass ? printerInterfaceClass : printable.front().description->interfaceClass;
    std::optional<IOReturn> refusal;
    for (const PrintableInterface& candidate : printable) {
        if (candidate.description->interfaceClass != wantedClass) {
            continue; // left alone, so its kernel driver stays bound
        }
        IOReturn claimStatus = IOReturnCode::success;
        interface_ = device_->claimInterface(*candidate.description, claimStatus);
        if (interface_) {
            outPipe_ = candidate.outPipe;
            inPipe_ = candidate.inPipe;
            break;
        }
        // The first refusal is kept, so the error names why the preferred interface was refused.
        refusal = refusal.value_or(claimStatus);
    }
    if (!interface_) {
        // At least one interface has wantedClass, so a refusal is always recorded when nothing was
        // claimed.
        throw PrinterError::openFailed(claimFailure(refusal.value_or(IOReturnCode::error)));
    }

    // Clears any stalled state on both pipes before first use; failures here are ignored.
    static_cast<void>(interface_->clearHalt(outPipe_));
    if (inPipe_) {
        static_cast<void>(interface_->clearHalt(*inPipe_));
    }

    // A zero-length write shows whether the pipe takes data at all.
    std::size_t none = 0;
    const IOReturn probeStatus = interface_->write(outPipe_, nullptr, 0, probeTimeoutMs, none);
    // A timeout means the device took nothing within probeTimeoutMs. Closing first releases the
    // claim, and the destructor's later close finds it already done.
    if (probeStatus == IOReturnCode::timeout) {
        close();
        throw PrinterError::openFailed(
            Wording(probeUntaken, {secondsText(std::chrono::milliseconds(probeTimeoutMs)),
                                   ioReturnText(probeStatus)}));
    }
    // Any other failure is reported as the interface being held by another driver.
    if (probeStatus != IOReturnCode::success) {
        close();
        throw PrinterError::openFailed(Wording(heldByDriver, {ioReturnText(probeStatus)}));
    }
    if (inPipe_) {
        // The reader starts only after the probe passes, so a failed open never leaves a thread
        // running.
        startReading();
    }
}

void USBBulkTransport::startReading() {
    // Each read fills up to readBufferSize bytes and waits at most readTimeoutMs. The lambda reads
    // through interface_, which is why receiver_ is destroyed before it.
    receiver_.start(readBufferSize, readTimeoutMs,
                    [this](std::uint8_t* buffer, std::size_t size, std::size_t& received) {
                        return readResultOf(
                            interface_->read(*inPipe_, buffer, size, received, readTimeoutMs));
                    });
}

void USBBulkTransport::setReceiveHandler(ReceiveHandler handler) {
    receiver_.setReceiveHandler(std::move(handler));
}

std::unique_ptr<PrinterReplies> USBBulkTransport::collectReplies() {
    // Without an IN pipe no reply can arrive, so this fails at once, before any query is sent.
    if (!inPipe_) {
        throw PrinterError::readFailed(Wording(noInPipe));
    }
    return receiver_.collect();
}

std::size_t USBBulkTransport::writeSome(std::span<const std::uint8_t> bytes,
                                        Clock::time_point deadline) {
    std::size_t transferred = 0;
    const IOReturn status = interface_->write(outPipe_, bytes.data(), bytes.size(),
                                              millisecondsUntil(deadline), transferred);
    // Clamped so a platform reporting more than the piece cannot push send past the bytes it was
    // given.
    transferred = std::min(transferred, bytes.size());
    // What the device took before a timeout is progress; the next piece goes on from there.
    if (status == IOReturnCode::success || status == IOReturnCode::timeout) {
        // A success that moved nothing becomes a fault with the generic error text, so send never
        // counts a transfer that made no progress.
        if (status == IOReturnCode::success && transferred == 0) {
            throw WriteFault{Wording(Punctuation::comma,
                                     {ioReturnText(IOReturnCode::error)})}; // no error, no data
        }
        return transferred;
    }
    // Other failures carry how many bytes the device took before them.
    throw WriteFault{Wording(Punctuation::comma, {ioReturnText(status)}), transferred};
}

Wording USBBulkTransport::failurePrefix() const {
    return Wording(bulkWriteFailed);
}

Wording USBBulkTransport::stallCause() const {
    // The base class's cause, followed by the platform's timeout text after a comma.
    return Wording(Punctuation::joined,
                   {PrinterTransport::stallCause(),
                    Wording(Punctuation::comma, {ioReturnText(IOReturnCode::timeout)})});
}

void USBBulkTransport::closeChannel() {
    // The interface is released, giving back any detached kernel driver, before the device it was
    // claimed from is closed. The reader was already stopped through stopReceiving.
    interface_.reset();
    device_.reset();
}

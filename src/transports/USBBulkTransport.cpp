/*
 * Drives a USB printer over raw pipes. open() finds the platform object matching a USBDeviceInfo
 * and opens it. claimInterface() claims every interface with an OUT data pipe and keeps one,
 * preferring the printer class. A zero-length write then proves the pipe accepts data, and a
 * background reader starts when an IN pipe exists. send() writes each buffer in one transfer under
 * deviceMutex_. close() first stops the reader, then drops the interface and device under that
 * same mutex.
 */
#include "USBBulkTransport.h"

#include "PrinterError.h"

#include <algorithm>
#include <set>

namespace {

// The USB printer device class.
constexpr int printerInterfaceClass = 7;

// Interrupt pipes count as well as bulk ones; control and isochronous endpoints are never used for
// data.
bool isDataPipe(const USBEndpoint& endpoint) {
    return endpoint.transferType == USBTransferType::bulk ||
           endpoint.transferType == USBTransferType::interrupt;
}

/// A claimed interface while opening: every interface with an OUT pipe is one.
struct Candidate {
    std::unique_ptr<USBInterfaceHandle> interface;
    int interfaceClass = 0;
    USBEndpoint outPipe;
    std::optional<USBEndpoint> inPipe;
};

} // namespace

std::unique_ptr<USBBulkTransport> USBBulkTransport::open(USBPlatform& platform,
                                                         const USBDeviceInfo& info) {
    std::unique_ptr<USBDeviceObject> match;
    {
        // Every object passed over is released when this list goes.
        std::vector<std::unique_ptr<USBDeviceObject>> objects = platform.usbDevices();
        // The first object that matches is kept; every other object in the list is released when
        // the list goes.
        for (std::unique_ptr<USBDeviceObject>& object : objects) {
            if (isDeviceOf(*object, info)) {
                match = std::move(object);
                break;
            }
        }
    }
    if (!match) {
        throw PrinterError::deviceNotFound("USB 设备已断开或不可见：" + info.displayName());
    }

    IOReturn status = IOReturnCode::success;
    std::unique_ptr<USBDeviceHandle> device = match->open(status);
    if (!device) {
        throw PrinterError::openFailed("无法打开 USB 设备，" + ioReturnText(status));
    }
    // The configuration result is ignored; a failure shows up later as no claimable interface.
    static_cast<void>(device->selectConfiguration());

    // From here the channel owns the device: if claiming fails, destroying it closes the
    // device once.
    std::unique_ptr<USBBulkTransport> channel(
        new USBBulkTransport(info.displayName(), std::move(device)));
    channel->claimInterface();
    return channel;
}

std::vector<USBDeviceInfo> USBBulkTransport::listDevices(USBPlatform& platform) {
    std::vector<USBDeviceInfo> records;
    std::set<std::string> seen;
    // Objects without a vendor or product ID are skipped. A missing location becomes 0, so two
    // identical devices without locations share one id and only the first is listed.
    for (const std::unique_ptr<USBDeviceObject>& object : platform.usbDevices()) {
        const std::optional<std::int64_t> vendor = object->vendorID();
        const std::optional<std::int64_t> product = object->productID();
        if (!vendor || !product) {
            continue;
        }
        USBDeviceInfo record{
            *vendor, *product, {}, object->locationID().value_or(0), USBDeviceKind::bulk};
        if (!seen.insert(record.id()).second) {
            continue;
        }
        // The product name is fetched only for records that survived the duplicate check.
        record.product = object->productName();
        records.push_back(std::move(record));
    }
    sortByID(records);
    return records;
}

USBBulkTransport::USBBulkTransport(std::string displayName, std::unique_ptr<USBDeviceHandle> device)
    : displayName_(std::move(displayName)), device_(std::move(device)) {}

USBBulkTransport::~USBBulkTransport() {
    close();
}

void USBBulkTransport::claimInterface() {
    std::vector<USBInterfaceDescription> interfaces;
    const IOReturn listStatus = device_->interfaces(interfaces);
    if (listStatus != IOReturnCode::success) {
        throw PrinterError::openFailed("无法枚举 USB 接口，" + ioReturnText(listStatus));
    }

    std::vector<Candidate> candidates;
    for (const USBInterfaceDescription& description : interfaces) {
        Candidate candidate;
        candidate.interfaceClass = description.interfaceClass;
        bool hasOutPipe = false;
        for (const USBEndpoint& endpoint : description.endpoints) {
            if (!isDataPipe(endpoint)) {
                continue;
            }
            // Only the first OUT and the first IN data pipe of each interface are kept.
            if (endpoint.direction == USBDirection::out && !hasOutPipe) {
                candidate.outPipe = endpoint;
                hasOutPipe = true;
            } else if (endpoint.direction == USBDirection::in && !candidate.inPipe) {
                candidate.inPipe = endpoint;
            }
        }
        // Interfaces without an OUT pipe are left alone, so their kernel drivers stay bound.
        if (!hasOutPipe) {
            continue;
        }
        IOReturn claimStatus = IOReturnCode::success;
        // An interface that refuses to be claimed is skipped silently; only when none remain does
        // opening fail.
        candidate.interface = device_->claimInterface(description, claimStatus);
        if (candidate.interface) {
            candidates.push_back(std::move(candidate));
        }
    }
    if (candidates.empty()) {
        throw PrinterError::openFailed("USB 设备没有可用的批量输出端点");
    }

    // A printer-class interface wins; otherwise the first claimed interface in descriptor order is
    // used.
    auto chosen = std::find_if(candidates.begin(), candidates.end(), [](const Candidate& c) {
        return c.interfaceClass == printerInterfaceClass;
    });
    if (chosen == candidates.end()) {
        chosen = candidates.begin();
    }
    interface_ = std::move(chosen->interface);
    outPipe_ = chosen->outPipe;
    inPipe_ = chosen->inPipe;
    candidates.clear(); // releases every other claimed interface

    // Stalls left by an earlier session are cleared; failures here are ignored.
    static_cast<void>(interface_->clearHalt(outPipe_));
    if (inPipe_) {
        static_cast<void>(interface_->clearHalt(*inPipe_));
    }

    // A zero-length write shows whether the pipe takes data at all.
    const IOReturn probeStatus = interface_->write(outPipe_, nullptr, 0, probeTimeoutMs);
    if (probeStatus != IOReturnCode::success) {
        // The device is released before the error leaves, so the channel does not keep it claimed.
        close();
        throw PrinterError::openFailed("USB 接口被其他驱动占用，无法写入，" +
                                       ioReturnText(probeStatus));
    }
    if (inPipe_) {
        startReading();
    }
}

void USBBulkTransport::startReading() {
    // The reader reads up to readBufferSize bytes at a time, each read waiting at most
    // readTimeoutMs.
    receiver_.start(readBufferSize, readTimeoutMs,
                    [this](std::uint8_t* buffer, std::size_t size, std::size_t& received) {
                        return interface_->read(*inPipe_, buffer, size, received, readTimeoutMs);
                    });
}

void USBBulkTransport::setReceiveHandler(ReceiveHandler handler) {
    receiver_.setReceiveHandler(std::move(handler));
}

void USBBulkTransport::send(const Bytes& bytes, const SendProgress& progress) {
    if (receiver_.isClosed()) {
        throw PrinterError::notConnected();
    }
    // An empty send on an open channel returns without touching the device.
    if (bytes.empty()) {
        return;
    }
    // Holding the mutex keeps close() from resetting the interface in the middle of a write.
    std::lock_guard lock(deviceMutex_);
    if (!interface_) {
        throw PrinterError::notConnected();
    }
    const IOReturn status = interface_->write(outPipe_, bytes.data(), bytes.size(), writeTimeoutMs);
    if (status != IOReturnCode::success) {
        throw PrinterError::writeFailed("USB 批量写入失败，" + ioReturnText(status));
    }
    if (progress) {
        // The whole buffer goes in one call, so progress is reported once, as done equal to total.
        progress(bytes.size(), bytes.size());
    }
}

void USBBulkTransport::close() {
    // Once this returns true the reader no longer uses the interface (called from the receive
    // handler, it stops as soon as the handler returns).
    if (!receiver_.close()) {
        return;
    }
    std::lock_guard lock(deviceMutex_);
    interface_.reset();
    device_.reset();
}

#pragma once

#include "PrinterTransport.h"
#include "USBDeviceInfo.h"
#include "USBPlatform.h"
#include "USBReceiveLoop.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

/// A printer that takes its jobs as HID output reports.
///
/// Every job is cut into output reports of exactly reportSize() bytes (the device's largest
/// output report, 64 when unknown), the last one filled up with zero bytes, each sent with
/// report ID 0. A background thread reads input reports and hands each one to the receive
/// handler on that thread; a holder that wants them elsewhere wraps its handler (deliverOn).
class USBHIDTransport final : public PrinterTransport {
public:
    static constexpr std::int64_t defaultReportSize = 64;
    /// The largest report the kernel's HID layer carries (HID_MAX_BUFFER_SIZE).
    static constexpr std::int64_t maxReportSize = 16384;
    /// How often send() reports progress, in bytes of the job.
    static constexpr std::size_t progressPieceSize = 16384;
    /// How long one wait for an input report lasts; close() cuts it short.
    static constexpr unsigned readTimeoutMs = 1000;

    /// Finds the record's HID device again (vendor, product and location) and opens it.
    /// Throws openFailed (also for a device that declares a report above maxReportSize) or
    /// deviceNotFound; nothing stays open when it throws.
    static std::unique_ptr<USBHIDTransport> open(USBPlatform& platform, const USBDeviceInfo& info);
    /// Every HID device present as a record of kind hid, sorted by id; not de-duplicated.
    static std::vector<USBDeviceInfo> listDevices(USBPlatform& platform);

    ~USBHIDTransport() override;
    USBHIDTransport(const USBHIDTransport&) = delete;
    USBHIDTransport& operator=(const USBHIDTransport&) = delete;

    std::string displayName() const override { return displayName_; }
    /// Sends the reports in order and stops at the first one refused (writeFailed, saying how
    /// many bytes of the job went out before it): the reports before it have gone out, the ones
    /// after it are not sent. Progress is reported every progressPieceSize bytes and at the end.
    using PrinterTransport::send;
    void send(const Bytes& bytes, const SendProgress& progress) override;
    void close() override;

    /// Input reports that arrive while no handler is set are dropped. close() waits for a
    /// running call. The handler may close or drop the channel itself. Closing waits for a send
    /// in progress on another thread; dropping is for a holder that sends from no other thread.
    void setReceiveHandler(ReceiveHandler handler) override;
    std::size_t reportSize() const { return reportSize_; }
    /// Whether the reader thread runs: until close() or an unplug ends it.
    bool isReading() const { return receiver_.isRunning(); }

private:
    USBHIDTransport(std::string displayName, std::unique_ptr<HIDDeviceHandle> device,
                    std::size_t reportSize, std::size_t inputBufferSize);

    std::string displayName_;
    std::unique_ptr<HIDDeviceHandle> device_;
    std::size_t reportSize_;
    /// Held by send() while it writes and by close() while it closes the device: a receive
    /// handler that closes the channel on the reader thread waits for a send in progress.
    std::mutex deviceMutex_;
    /// Declared last, so it is destroyed first: its thread reads through device_.
    USBReceiveLoop receiver_;
};
